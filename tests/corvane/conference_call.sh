#!/usr/bin/env bash
# A conference of three plug-ins, each in its own host program, with the real
# transport on loopback (CORVANE_ICE_LOOPBACK=1); alice's host is the
# messenger, bob, carol and mallory connect to it:
#   alice calls bob, bob accepts; alice calls carol, carol accepts. Carol's
#   invite lists bob; alice tells bob of carol ("invitedPeer", then
#   "acceptedPeer"); carol asks bob to take her in ("addMe"). Every pair ends
#   connected (event 21 on both sides), bob and carol hear of each other as
#   members (event 8).
#   mallory, in no call with bob, sends bob a conference record naming eve:
#   bob's engine logs it as ignored and no session to eve appears.
# Then alice hangs up (bob and carol get 128 from her) and bob hangs up
# (carol gets 128 from him). The messenger's log must show the conference
# records on their way.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$D"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
wait_ms=30000
zero=30303030303030303030303030303030
to_mallory=11111111111111111111111111111111
to_alice=22222222222222222222222222222222
to_bob=33333333333333333333333333333333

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
marker() {  # $1 to, $2 from, $3 GUID: a missed-call notice used as a signal between pages
  echo "messenger-deliver $1 {\"type\":\"decline\",\"subtype\":\"missed\",\"user_id\":\"$2\",\"sessionGuid\":\"$3\",\"signaling_data\":\"\"}"
}
heard() {  # $1 GUID
  echo "expect-page '\"command\":\"missed_call\"' '\"call_id\":\"$1\"' $wait_ms"
}

{
  page_start alice
  for p in bob carol mallory; do echo "wait-account $p $wait_ms"; done
  echo 'call 1 {"command":"voip_callStart","id":"bob","video":false}'
  event bob 0; event bob 4; event bob 21
  echo 'call 1 {"command":"voip_callStart","id":"carol","video":false}'
  event carol 0; event carol 4; event carol 21
  heard "$to_alice"
  echo 'call 1 {"command":"voip_callStop"}'
  event bob 142; event carol 142
  for p in bob carol mallory; do echo "wait-account-gone $p $wait_ms"; done
  echo 'destroy 1'
} > "$D/alice.page"

{
  page_start bob
  echo "wait-account alice $wait_ms"
  event alice 2
  echo 'call 1 {"command":"voip_callAccept","id":"alice"}'
  event alice 6; event alice 21
  event carol 8; event carol 21
  marker mallory bob "$to_mallory"
  echo "expect-out '\"invitedPeer\" from \"mallory\" ignored: not a member of our conference' $wait_ms"
  # Carol may finish her side of the agreement with bob a little after bob
  # does: bob hangs up only once she says she is connected to him.
  heard "$to_bob"
  marker alice bob "$to_alice"
  event alice 128
  echo 'call 1 {"command":"voip_callStop"}'
  event carol 142
  echo 'destroy 1'
} > "$D/bob.page"

{
  page_start carol
  echo "wait-account alice $wait_ms"
  event alice 2
  echo 'call 1 {"command":"voip_callAccept","id":"alice"}'
  event alice 6; event alice 21
  event bob 8; event bob 21
  marker bob carol "$to_bob"
  event alice 128; event bob 128
  echo 'destroy 1'
} > "$D/carol.page"

{
  page_start mallory
  heard "$to_mallory"
  echo "messenger-deliver bob {\"type\":\"transport_msg\",\"user_id\":\"bob\",\"sessionGuid\":\"$zero\",\"signaling_data\":\"{\\\"invitedPeer\\\":{\\\"email\\\":\\\"eve\\\",\\\"timeoutSec\\\":60,\\\"video\\\":false}}\\n\"}"
  echo 'sleep 300'
  echo 'destroy 1'
} > "$D/mallory.page"

export CORVANE_ICE_LOOPBACK=1
"$pphost" --plugin "$plugin" --account alice --messenger-serve 127.0.0.1:0 --messenger-port-file "$D/port" \
  --page-log "$D/alice.log" --quiet-page --script "$D/alice.page" > "$D/alice.out" 2> "$D/alice.err" &
alice_pid=$!
pids+=($alice_pid)
for _ in $(seq 1 400); do [ -s "$D/port" ] && break; sleep 0.05; done
[ -s "$D/port" ] || { cat "$D/alice.out" "$D/alice.err"; fail "alice's host wrote no port"; }
others=()
for s in bob carol mallory; do
  "$pphost" --plugin "$plugin" --account "$s" --messenger-connect "127.0.0.1:$(cat "$D/port")" \
    --page-log "$D/$s.log" --quiet-page --script "$D/$s.page" > "$D/$s.out" 2> "$D/$s.err" &
  others+=($!)
  pids+=($!)
done
rc=0
for p in "${others[@]}" "$alice_pid"; do wait "$p" || rc=$?; done
pids=()
show() {
  for s in alice bob carol mallory; do echo "--- $s"; tail -c 8000 "$D/$s.out"; tail -c 8000 "$D/$s.err"; done
  # Repeated last, where a shortened log still shows them.
  echo "--- failed script lines:"; grep -h "FAIL" "$D"/*.out "$D"/*.err || true
}
[ $rc -eq 0 ] || { show; fail "a host failed"; }
for s in alice bob carol mallory; do grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/$s.out" || { show; fail "$s's script"; }; done

/usr/bin/python3 - "$D" <<'PY' || { show; exit 1; }
import json, re, sys
D = sys.argv[1]
fails = []
def check(ok, what):
    print(("ok " if ok else "FAIL ") + what)
    if not ok: fails.append(what)

def events(side):
    out = []
    for l in open(f"{D}/{side}.log", encoding="utf-8"):
        l = json.loads(l)
        p = l.get("payload")
        if l["dir"] == "out" and isinstance(p, dict) and p.get("command") == "voip_sessionEvent":
            out.append((p["user_id"], p["session_event"]))
    return out

peers = {"alice": ("bob", "carol"), "bob": ("alice", "carol"), "carol": ("alice", "bob")}
for side, others in peers.items():
    ev = events(side)
    for other in others:
        check((other, 21) in ev, f"{side} connected to {other}")
    check(not any(p == "eve" for p, _ in ev), f"{side}: no call with eve")
check(("carol", 8) in events("bob") and ("bob", 8) in events("carol"), "bob and carol joined each other as members")
relay = open(f"{D}/alice.out", encoding="utf-8").read()
for what in (r"alice->bob transport_msg \S+ invitedPeer=carol", r"carol->bob transport_msg 3030\S* addMe",
             r"alice->bob transport_msg \S+ acceptedPeer=carol"):
    check(re.search(r"^(RELAY|SENT) " + what, relay, re.M) is not None, "the messenger relayed " + what)
check(re.search(r"injected by mallory ->bob invitedPeer=eve", relay) is not None,
      "the messenger relayed mallory's forged record")
sys.exit(1 if fails else 0)
PY
echo "conference of three plug-ins: checked"
