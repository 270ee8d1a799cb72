#!/usr/bin/env bash
# Two plug-ins call each other, each in its own host program, with the
# messenger relaying their signalling (alice's host serves on a free loopback
# port, bob's connects) and the plug-ins' transports gathering on loopback
# (CORVANE_ICE_LOOPBACK=1). In one run, in order:
#   1. alice calls, bob accepts, alice hangs up   alice 0 4 142   bob 2 6 128
#   2. alice calls, bob declines as busy          alice 0 130     bob 2 141
#   3. alice calls and cancels before the answer  alice 0 142     bob 2 128
#   4. a "missed" decline for a call bob never saw gives bob a "missed_call"
#      naming the call's GUID
# Both page logs are then checked with Python's json: the session events of
# each side in order, the GUIDs of the three calls in each side's signalling,
# bob's busy decline and the "missed_call" payload.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$D"' EXIT
missed=0123456789abcdef0123456789abcdef
wait_ms=20000

page_start() {  # $1 account
  echo 'create 1'
  echo 'view 1 320 240'
  echo "handshake 1 {\"instance_type\":\"main\",\"voip_path\":\"$D/$1\"}"
  echo "expect-out 'successfully initialized Voip2 instance' $wait_ms"
  echo "call 1 {\"command\":\"voip_setAccount\",\"id\":\"$1\"}"
}
event() {  # $1 peer, $2 code
  echo "expect-page '\"command\":\"voip_sessionEvent\"' '\"session_event\":$2,' '\"user_id\":\"$1\"' $wait_ms"
}

{
  page_start alice
  echo "wait-account bob $wait_ms"
  echo '# 1: accepted, then alice hangs up'
  echo 'call 1 {"command":"voip_callStart","id":"bob","video":false}'
  event bob 0; event bob 4
  echo 'call 1 {"command":"voip_callStop"}'
  event bob 142
  echo '# 2: bob is busy'
  echo 'call 1 {"command":"voip_callStart","id":"bob","video":false}'
  event bob 0; event bob 130
  echo '# 3: alice gives up once the invite is on its way'
  echo 'call 1 {"command":"voip_callStart","id":"bob","video":false}'
  event bob 0
  for _ in 1 2 3; do echo "expect-relay 'RELAY alice->bob invite' $wait_ms"; done
  echo 'call 1 {"command":"voip_callStop"}'
  event bob 142
  echo '# 4: the messenger tells bob of a call he missed'
  echo "messenger-deliver bob {\"type\":\"decline\",\"subtype\":\"missed\",\"user_id\":\"alice\",\"sessionGuid\":\"$missed\",\"signaling_data\":\"\"}"
  echo "wait-account-gone bob $wait_ms"
  echo 'destroy 1'
} > "$D/alice.page"

{
  page_start bob
  echo "wait-account alice $wait_ms"
  event alice 2
  echo 'call 1 {"command":"voip_callAccept","id":"alice"}'
  event alice 6; event alice 128
  event alice 2
  echo 'call 1 {"command":"voip_callDecline","id":"alice","busy":true}'
  event alice 141
  event alice 2; event alice 128
  echo "expect-page '\"command\":\"missed_call\"' '\"call_id\":\"$missed\"' $wait_ms"
  echo 'destroy 1'
} > "$D/bob.page"

export CORVANE_ICE_LOOPBACK=1
"$pphost" --plugin "$plugin" --account alice --messenger-serve 127.0.0.1:0 --messenger-port-file "$D/port" \
  --page-log "$D/alice.log" --quiet-page --script "$D/alice.page" > "$D/alice.out" 2> "$D/alice.err" &
pids+=($!)
for _ in $(seq 1 400); do [ -s "$D/port" ] && break; sleep 0.05; done
[ -s "$D/port" ] || { echo "alice's host wrote no port"; cat "$D/alice.out" "$D/alice.err"; exit 1; }

rc=0
"$pphost" --plugin "$plugin" --account bob --messenger-connect "127.0.0.1:$(cat "$D/port")" \
  --page-log "$D/bob.log" --quiet-page --script "$D/bob.page" > "$D/bob.out" 2> "$D/bob.err" || rc=$?
wait "${pids[0]}" || rc=$?
pids=()
show() { for s in alice bob; do echo "--- $s"; cat "$D/$s.out" "$D/$s.err"; done; }
[ $rc -eq 0 ] || { show; exit 1; }
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/alice.out" || { show; exit 1; }
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/bob.out" || { show; exit 1; }

/usr/bin/python3 - "$D/alice.log" "$D/bob.log" "$missed" <<'PY' || { show; exit 1; }
import json, sys

def out(path):
    return [l["payload"] for l in map(json.loads, open(path, encoding="utf-8"))
            if l["dir"] == "out" and isinstance(l.get("payload"), dict)]

alice, bob, missed = out(sys.argv[1]), out(sys.argv[2]), sys.argv[3]
# Call progress only; connection and media reports (20..49) follow the transport.
ev = lambda msgs: [(p["user_id"], p["session_event"]) for p in msgs
                   if p.get("command") == "voip_sessionEvent" and not 20 <= p["session_event"] < 128]
a, b = ev(alice), ev(bob)
assert a == [("bob", c) for c in (0, 4, 142, 0, 130, 0, 142)], a
assert b == [("alice", c) for c in (2, 6, 128, 2, 141, 2, 128)], b
# The signalling each side sent: three calls with three GUIDs, each answer
# naming the call it answers.
sent = lambda msgs: [json.loads(p["data"]) for p in msgs if p.get("command") == "voip_data"]
alice_sent, bob_sent = sent(alice), sent(bob)
guids = [m["sessionGuid"] for m in alice_sent if m["type"] == "invite"]
assert len(guids) == 3 and len(set(guids)) == 3 and all(len(g) == 32 for g in guids), guids
assert [(m["type"], m["sessionGuid"]) for m in bob_sent if m["type"] in ("accept", "decline")] == \
    [("accept", guids[0]), ("decline", guids[1])], bob_sent
assert [m.get("subtype") for m in bob_sent if m["type"] == "decline"] == ["busy"], bob_sent
assert [m["sessionGuid"] for m in alice_sent if m["type"] == "decline"] == [guids[0], guids[2]], alice_sent
assert all(m["user_id"] == "alice" for m in bob_sent) and all(m["user_id"] == "bob" for m in alice_sent)
m = [p for p in bob if p.get("command") == "missed_call"]
assert len(m) == 1 and m[0]["call_id"] == missed and m[0]["user_id"] == "alice", m
print("two hosts: alice", [e for _, e in a], "bob", [e for _, e in b], "missed", m[0]["call_id"])
PY
