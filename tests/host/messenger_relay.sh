#!/usr/bin/env bash
# Two host programs exchange signalling through the messenger: alice's host
# serves (on a free loopback port), bob's connects. Checked with Python's json
# on both page logs: every message reaches the account its "user_id" named,
# arrives with "user_id" naming the sender, one sender's messages keep their
# order, unknown recipients are dropped with a log line, invites are answered
# with "ringing", and an injected "missed" decline arrives as it was written.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$D"' EXIT
G=00112233445566778899aabbccddeeff

{
  echo 'create 1'
  echo 'call 1 {"command":"voip_setAccount","id":"alice"}'
  echo 'wait-account bob 20000'
  echo "call 1 {\"command\":\"send\",\"data\":\"[{\\\"type\\\":\\\"invite\\\",\\\"user_id\\\":\\\"bob\\\",\\\"sessionGuid\\\":\\\"$G\\\",\\\"signaling_data\\\":\\\"{}\\\\n\\\",\\\"video\\\":false},{\\\"type\\\":\\\"transport_msg\\\",\\\"user_id\\\":\\\"carol\\\",\\\"sessionGuid\\\":\\\"$G\\\"}]\"}"
  echo "expect-relay 'RELAY alice->bob invite $G\$'"
  echo "expect-relay 'RELAY alice->carol transport_msg $G: no such account'"
  echo "expect-relay 'RELAY bob->alice ringing $G'"
  for i in $(seq 0 19); do
    echo "call 1 {\"command\":\"send\",\"data\":\"{\\\"type\\\":\\\"transport_msg\\\",\\\"user_id\\\":\\\"bob\\\",\\\"sessionGuid\\\":\\\"$G\\\",\\\"signaling_data\\\":\\\"$i\\\"}\"}"
  done
  echo "call 1 {\"command\":\"send\",\"data\":\"not json\"}"
  echo "expect-relay 'RELAY refused from alice: data is not JSON'"
  echo "expect-page '\"command\":\"received\"' 'accept' 20000"
  echo "expect-page '\"command\":\"received\"' 'missed' 20000"
  echo 'wait-account-gone bob 20000'
} > "$D/alice.page"

{
  echo 'create 1'
  echo 'call 1 {"command":"voip_setAccount","id":"bob"}'
  echo 'wait-account alice'
  echo "expect-page '\"command\":\"received\"' 'invite' 20000"
  echo "call 1 {\"command\":\"send\",\"data\":\"{\\\"type\\\":\\\"accept\\\",\\\"user_id\\\":\\\"alice\\\",\\\"sessionGuid\\\":\\\"$G\\\",\\\"signaling_data\\\":\\\"\\\",\\\"video\\\":true}\"}"
  echo "expect-relay 'SENT bob->alice accept $G'"
  echo "expect-page '\"command\":\"received\"' 'signaling_data.....19' 20000"
  echo "messenger-deliver alice {\"type\":\"decline\",\"subtype\":\"missed\",\"user_id\":\"bob\",\"sessionGuid\":\"$G\",\"signaling_data\":\"\"}"
  # The messenger hands it on before it reads our closing connection.
  echo 'sleep 200'
} > "$D/bob.page"

"$pphost" --plugin "$plugin" --account alice --messenger-serve 127.0.0.1:0 --messenger-port-file "$D/port" \
  --messenger-ringing --page-log "$D/alice.log" --quiet-page --script "$D/alice.page" > "$D/alice.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$D/port" ] && break; sleep 0.05; done
[ -s "$D/port" ] || { echo "alice's host wrote no port"; cat "$D/alice.out"; exit 1; }
port=$(cat "$D/port")

rc=0
"$pphost" --plugin "$plugin" --account bob --messenger-connect "127.0.0.1:$port" --page-log "$D/bob.log" --quiet-page \
  --script "$D/bob.page" > "$D/bob.out" 2>&1 || rc=$?
wait "${pids[0]}" || rc=$?
pids=()
echo "--- alice"; cat "$D/alice.out"; echo "--- bob"; cat "$D/bob.out"
[ $rc -eq 0 ] || exit 1
grep -q "^[0-9]* passed, 0 failed$" "$D/alice.out"
grep -q "^[0-9]* passed, 0 failed$" "$D/bob.out"

/usr/bin/python3 - "$D/alice.log" "$D/bob.log" "$G" <<'PY'
import json, sys
def received(path):
    out = []
    for line in open(path):
        m = json.loads(line)
        if m["dir"] == "in" and m["payload"] and m["payload"].get("command") == "voip_data":
            text = m["payload"]["data"]
            assert text.endswith("\n"), text
            out.append(json.loads(text))
    return out
alice, bob, guid = received(sys.argv[1]), received(sys.argv[2]), sys.argv[3]
assert [m["type"] for m in alice] == ["ringing", "accept", "decline"], alice
assert all(m["user_id"] == "bob" and m["sessionGuid"] == guid for m in alice), alice
assert alice[1]["video"] is True and alice[2]["subtype"] == "missed", alice
assert bob[0] == {"type": "invite", "user_id": "alice", "sessionGuid": guid, "signaling_data": "{}\n",
                  "video": False}, bob[0]
rest = bob[1:]
assert [m["signaling_data"] for m in rest] == [str(i) for i in range(20)], rest
assert all(m["user_id"] == "alice" and m["type"] == "transport_msg" for m in rest), rest
print("messenger relay OK:", len(alice), "to alice,", len(bob), "to bob")
PY
