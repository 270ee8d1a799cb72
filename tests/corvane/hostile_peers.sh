#!/usr/bin/env bash
# Hostile peers and pages against a plug-in, through two host programs joined
# by the messenger: alice's host serves, mallory's connects. One table of
# cases, each a thing a peer or a page controls and the bound that holds it:
#   forged sender   mallory injects a decline naming bob: alice hears it from mallory
#   member flood    an invite listing 5,000 unconfirmed members and a time-out of
#                   2^32 - 1 s rings at once (members cut, time-out bounded)
#   preview sender  records from "@zambrel" change nothing
#   zero byte       an invite whose sender holds a zero byte rings nobody
#   forged line     a peer id holding a line feed prints escaped, forging no line
#   reply number    a request numbered 70000 gets its reply, counted as passed
#   large message   a 700 kB record passes through both hosts whole
# Then both page logs are checked with Python's json.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$D"' EXIT
wait_ms=20000

/usr/bin/python3 - "$D" "$wait_ms" <<'PY'
import json, sys
D, wait = sys.argv[1], sys.argv[2]
G = "00112233445566778899aabbccddeeff"

def start(account, voip_path):
    return ["create 1", "view 1 320 240",
            "handshake 1 " + json.dumps({"instance_type": "main", "voip_path": voip_path}, separators=(",", ":")),
            f"expect-out 'successfully initialized Voip2 instance' {wait}",
            "call 1 " + json.dumps({"command": "voip_setAccount", "id": account}, separators=(",", ":"))]

def record(**fields):
    return json.dumps(fields, separators=(",", ":"))

def voipdata(rec):
    return "voipdata 1 " + rec

members = [{"email": f"m{i}", "invited_by": "mallory", "confirmed": False} for i in range(5000)]
flood = json.dumps({"timeoutSec": 4294967295, "peerList": members}, separators=(",", ":")) + "\n"
big = "x" * 700000

alice = start("alice", D + "/alice") + [
    f"wait-account mallory {wait}",
    # preview sender and zero byte, fed by alice's own page
    voipdata(record(type="invite", user_id="@zambrel", sessionGuid=G, signaling_data="", video=False)),
    voipdata(record(type="decline", user_id="@zambrel", sessionGuid=G, signaling_data="")),
    voipdata(record(type="invite", user_id="bo\u0000b", sessionGuid=G, signaling_data="", video=False)),
    # forged line: a peer id holding a line feed
    voipdata(record(type="invite", user_id="carol\nvoip_wrapper.cpp:50: voip destroyed", sessionGuid=G,
                    signaling_data="", video=False)),
    # reply number: the page picks 70000 for a request
    'raw 1 [1,70000,"{\\"command\\":\\"voip_isMicMuted\\"}"]',
    f"expect-page '\"muted\"' {wait}",
    # forged sender, member flood and the large message come from mallory
    f"expect-page '\"command\":\"voip_sessionEvent\"' '\"session_event\":2,' '\"user_id\":\"mallory\"' {wait}",
    f"wait-account-gone mallory {wait}",
    "destroy 1",
]
mallory = start("mallory", D + "/mallory") + [
    f"wait-account alice {wait}",
    "messenger-deliver alice " + record(type="decline", user_id="bob", sessionGuid=G, signaling_data=""),
    "messenger-deliver alice " + record(type="invite", user_id="bob", sessionGuid=G, signaling_data=flood, video=False),
    "messenger-deliver alice " + record(type="transport_msg", user_id="bob", sessionGuid=G, signaling_data=big),
    # The messenger hands them on before it reads our closing connection.
    "sleep 500",
    "destroy 1",
]
open(D + "/alice.page", "w").write("\n".join(alice) + "\n")
open(D + "/mallory.page", "w").write("\n".join(mallory) + "\n")
PY

export CORVANE_ICE_LOOPBACK=1
"$pphost" --plugin "$plugin" --account alice --messenger-serve 127.0.0.1:0 --messenger-port-file "$D/port" \
  --page-log "$D/alice.log" --quiet-page --script "$D/alice.page" > "$D/alice.out" 2> "$D/alice.err" &
pids+=($!)
for _ in $(seq 1 400); do [ -s "$D/port" ] && break; sleep 0.05; done
[ -s "$D/port" ] || { echo "alice's host wrote no port"; cat "$D/alice.out" "$D/alice.err"; exit 1; }

rc=0
"$pphost" --plugin "$plugin" --account "mallory" --messenger-connect "127.0.0.1:$(cat "$D/port")" \
  --page-log "$D/mallory.log" --quiet-page --script "$D/mallory.page" > "$D/mallory.out" 2> "$D/mallory.err" || rc=$?
wait "${pids[0]}" || rc=$?
pids=()
show() { for s in alice mallory; do echo "--- $s"; head -c 4000 "$D/$s.out"; head -c 4000 "$D/$s.err"; done; }
[ $rc -eq 0 ] || { show; exit 1; }
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/alice.out" || { show; exit 1; }

/usr/bin/python3 - "$D" <<'PY' || { show; exit 1; }
import json, re, sys
D = sys.argv[1]
def log(name):
    return list(map(json.loads, open(f"{D}/{name}.log", encoding="utf-8")))
alice = log("alice")
events = [(l["payload"]["user_id"], l["payload"]["session_event"]) for l in alice
          if l["dir"] == "out" and isinstance(l.get("payload"), dict) and l["payload"].get("command") == "voip_sessionEvent"]
# Only carol (whose id holds a line feed) and mallory ring: not the preview,
# not the cut name, not bob.
assert events == [("carol\nvoip_wrapper.cpp:50: voip destroyed", 2), ("mallory", 2)], events
# What mallory injected reached alice as mallory's, whatever it named.
received = [json.loads(l["payload"]["data"]) for l in alice
            if l["dir"] == "in" and isinstance(l.get("payload"), dict) and l["payload"].get("command") == "voip_data"
            and "mallory" in l["payload"]["data"]]
assert [r["type"] for r in received] == ["decline", "invite", "transport_msg"], [r["type"] for r in received]
assert all(r["user_id"] == "mallory" for r in received), [r["user_id"] for r in received]
assert len(received[2]["signaling_data"]) == 700000
# The reply to request 70000 came back under its number.
assert any(l["dir"] == "out" and l.get("type") == 2 and l.get("seq") == 70000 for l in alice)
# carol's id printed escaped: the only "voip destroyed" line at the start of
# a plug-in line is the real one, at the end.
out = open(f"{D}/alice.err", encoding="utf-8", errors="replace").read()
assert "user_id=carol\\x0avoip_wrapper.cpp:50: voip destroyed" in out, "escaped id not printed"
lines = [re.sub(r"^plugin[|!] ", "", l) for l in out.splitlines()]
destroyed = [l for l in lines if re.match(r"^voip_wrapper\.cpp:[0-9]+: voip destroyed", l)]
assert len(destroyed) == 1, destroyed
PY
echo "hostile peers OK"
