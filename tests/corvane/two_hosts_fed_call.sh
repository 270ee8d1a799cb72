#!/usr/bin/env bash
# Two hosts whose pages are fed line by line on standard input, as a page
# that waits for the user would: a shell loop sends one line at a time with
# a pause, and at marked points waits for the other side's page before it
# sends more. Bob's host therefore sits idle right after his accept until
# alice's page shows the call connected: the accept must leave bob's host
# while it waits for its next line. In order: alice calls, bob accepts (alice
# 0 4, bob 2 6), alice hangs up (alice 142, bob 128).
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$D"' EXIT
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
# A feeder line "@until FILE REGEX" is not sent: the feeder waits until FILE
# holds a line matching REGEX.
seen() {  # $1 page log, $2 peer, $3 event code
  echo "@until $D/$1.log \"session_event\":$3,.*\"user_id\":\"$2\""
}

{
  page_start alice
  echo "wait-account bob $wait_ms"
  echo 'call 1 {"command":"voip_callStart","id":"bob","video":false}'
  event bob 0; event bob 4
  seen bob alice 6
  echo 'call 1 {"command":"voip_callStop"}'
  event bob 142
  seen bob alice 128
  echo 'destroy 1'
} > "$D/alice.page"

{
  page_start bob
  echo "wait-account alice $wait_ms"
  event alice 2
  echo 'call 1 {"command":"voip_callAccept","id":"alice"}'
  seen alice bob 4
  event alice 6
  event alice 128
  echo 'destroy 1'
} > "$D/bob.page"

feed() {  # $1 page file: its lines, one at a time
  while IFS= read -r l; do
    if [[ $l == @until\ * ]]; then
      read -r _ file regex <<< "$l"
      for _ in $(seq 1 400); do grep -qE -- "$regex" "$file" 2>/dev/null && break; sleep 0.05; done
      grep -qE -- "$regex" "$file" 2>/dev/null || echo "$file never showed $regex" >> "$D/stuck"
      continue
    fi
    printf '%s\n' "$l"
    sleep 0.2
  done < "$1"
}

export CORVANE_ICE_LOOPBACK=1
feed "$D/alice.page" | "$pphost" --plugin "$plugin" --account alice --messenger-serve 127.0.0.1:0 \
  --messenger-port-file "$D/port" --page-log "$D/alice.log" --quiet-page > "$D/alice.out" 2> "$D/alice.err" &
pids+=($!)
for _ in $(seq 1 400); do [ -s "$D/port" ] && break; sleep 0.05; done
[ -s "$D/port" ] || { echo "alice's host wrote no port"; cat "$D/alice.out" "$D/alice.err"; exit 1; }

rc=0
feed "$D/bob.page" | "$pphost" --plugin "$plugin" --account bob --messenger-connect "127.0.0.1:$(cat "$D/port")" \
  --page-log "$D/bob.log" --quiet-page > "$D/bob.out" 2> "$D/bob.err" || rc=$?
wait "${pids[0]}" || rc=$?
pids=()
show() { for s in alice bob; do echo "--- $s"; cat "$D/$s.out" "$D/$s.err"; done; }
[ $rc -eq 0 ] || { show; exit 1; }
[ ! -s "$D/stuck" ] || { show; echo "the feed stalled: $(cat "$D/stuck")"; exit 1; }
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/alice.out" || { show; exit 1; }
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/bob.out" || { show; exit 1; }

/usr/bin/python3 - "$D/alice.log" "$D/bob.log" <<'PY' || { show; exit 1; }
import json, sys

def events(path):
    return [p["session_event"] for p in (l["payload"] for l in map(json.loads, open(path, encoding="utf-8"))
            if l["dir"] == "out" and isinstance(l.get("payload"), dict))
            if p.get("command") == "voip_sessionEvent" and not 20 <= p["session_event"] < 128]

a, b = events(sys.argv[1]), events(sys.argv[2])
assert a == [0, 4, 142], a
assert b == [2, 6, 128], b
print("fed line by line: alice", a, "bob", b)
PY
