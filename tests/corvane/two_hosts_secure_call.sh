#!/usr/bin/env bash
# Two plug-ins, each in its own host program, call each other through the
# host messenger with the real transport (gathering on loopback,
# CORVANE_ICE_LOOPBACK=1), under a tshark capture of loopback:
#   alice calls, bob accepts; each engine's log shows its transport to the
#   other connected over UDP (audio 2, video 2) and ZRTP secure (1);
#   voip_getSAS answers each page; alice then has the messenger hand bob a
#   marker (a missed-call notice) so that bob hangs up only after both asked.
# Checked afterwards: the same non-empty SAS on both pages; on the wire,
# between the ports the two invites/acceptances announced, STUN checks and the
# whole ZRTP handshake (tshark's ZRTP dissector).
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
command -v tshark >/dev/null || fail "tshark is not installed (scripts/deps.sh)"
[ "$(id -u)" -eq 0 ] || fail "capturing on loopback needs root"
marker=fedcba9876543210fedcba9876543210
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
secure() {  # $1 peer: the engine's own lines for the transport to the peer
  echo "expect-out '$1: transport connection state audio 2 video 2' $wait_ms"
  echo "expect-out '$1: ZRTP state 1\$' $wait_ms"
}

{
  page_start alice
  echo "wait-account bob $wait_ms"
  echo 'call 1 {"command":"voip_callStart","id":"bob","video":false}'
  event bob 0; event bob 4
  secure bob
  echo 'callwait 1 {"command":"voip_getSAS","id":"bob"}'
  echo "messenger-deliver bob {\"type\":\"decline\",\"subtype\":\"missed\",\"user_id\":\"alice\",\"sessionGuid\":\"$marker\",\"signaling_data\":\"\"}"
  event bob 128
  echo "wait-account-gone bob $wait_ms"
  echo 'destroy 1'
} > "$D/alice.page"

{
  page_start bob
  echo "wait-account alice $wait_ms"
  event alice 2
  echo 'call 1 {"command":"voip_callAccept","id":"alice"}'
  event alice 6
  secure alice
  echo 'callwait 1 {"command":"voip_getSAS","id":"alice"}'
  echo "expect-page '\"command\":\"missed_call\"' '\"call_id\":\"$marker\"' $wait_ms"
  echo 'call 1 {"command":"voip_callStop"}'
  event alice 142
  echo 'destroy 1'
} > "$D/bob.page"

# A large capture buffer: other tests share lo and may flood it at the same time.
tshark -i lo -B 64 -f udp -w "$D/lo.pcapng" -q >"$D/tshark.log" 2>&1 &
cap=$!
pids+=($cap)
for _ in $(seq 100); do grep -q "Capturing on" "$D/tshark.log" && break; sleep 0.1; done
grep -q "Capturing on" "$D/tshark.log" || { cat "$D/tshark.log"; fail "tshark did not start"; }
sleep 0.5  # the filter is in place a moment after tshark announces itself

export CORVANE_ICE_LOOPBACK=1
"$pphost" --plugin "$plugin" --account alice --messenger-serve 127.0.0.1:0 --messenger-port-file "$D/port" \
  --page-log "$D/alice.log" --quiet-page --script "$D/alice.page" > "$D/alice.out" 2> "$D/alice.err" &
alice_pid=$!
pids+=($alice_pid)
for _ in $(seq 1 400); do [ -s "$D/port" ] && break; sleep 0.05; done
[ -s "$D/port" ] || { cat "$D/alice.out" "$D/alice.err"; fail "alice's host wrote no port"; }
rc=0
"$pphost" --plugin "$plugin" --account bob --messenger-connect "127.0.0.1:$(cat "$D/port")" \
  --page-log "$D/bob.log" --quiet-page --script "$D/bob.page" > "$D/bob.out" 2> "$D/bob.err" || rc=$?
wait "$alice_pid" || rc=$?
sleep 0.5
kill -INT "$cap"; wait "$cap" || true
show() { for s in alice bob; do echo "--- $s"; cat "$D/$s.out" "$D/$s.err"; done; }
[ $rc -eq 0 ] || { show; fail "a host failed"; }
for s in alice bob; do grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/$s.out" || { show; fail "$s's script"; }; done

/usr/bin/python3 - "$D" <<'PY' || { show; exit 1; }
import json, re, subprocess, sys
D = sys.argv[1]
fails = []
def check(ok, what):
    print(("ok " if ok else "FAIL ") + what)
    if not ok: fails.append(what)

def log(side):
    return [json.loads(l) for l in open(f"{D}/{side}.log", encoding="utf-8")]

sas, ports = {}, set()
for side in ("alice", "bob"):
    lines = log(side)
    replies = [l["payload"] for l in lines if l["dir"] == "out" and isinstance(l.get("payload"), dict) and "sas" in l["payload"]]
    sas[side] = replies[0]["sas"] if replies else ""
    for l in lines:
        p = l.get("payload")
        if l["dir"] == "out" and isinstance(p, dict) and p.get("command") == "voip_data":
            data = json.loads(json.loads(p["data"]).get("signaling_data") or "{}")
            for c in (data.get("candidate", []) if isinstance(data, dict) else []):
                if c["proto"] == "udp":
                    ports.add(int(c["port"]))
check(sas["alice"] != "" and sas["alice"] == sas["bob"], "voip_getSAS: the same SAS on both sides (%r, %r)" % (sas["alice"], sas["bob"]))
check(len(ports) >= 2, "the candidates' UDP ports: %s" % sorted(ports))
flt = " || ".join("udp.port == %d" % p for p in sorted(ports)) or "udp.port == 0"
def fields(*args):
    r = subprocess.run(["tshark", "-r", f"{D}/lo.pcapng", "--enable-heuristic", "rtp_udp"] + list(args),
                       capture_output=True, text=True)
    return [l for l in r.stdout.splitlines() if l]
stun = fields("-Y", "stun && (%s)" % flt)
check(len(stun) > 0, "tshark: STUN checks between the plug-ins (%d)" % len(stun))
zrtp = set(fields("-Y", "zrtp && (%s)" % flt, "-T", "fields", "-e", "zrtp.type"))
# A Commit may stand in for the HelloACK of a Hello (the side that already
# holds the peer's Hello commits at once), so a HelloACK need not cross.
want = {"Hello", "Commit", "DHPart1", "DHPart2", "Confirm1", "Confirm2", "Conf2ACK"}
check(want <= {z.strip() for z in zrtp}, "tshark: the ZRTP handshake between the plug-ins %s" % sorted(zrtp))
sys.exit(1 if fails else 0)
PY
echo "two hosts, secure call: checked"
