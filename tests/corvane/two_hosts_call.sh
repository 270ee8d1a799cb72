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
# bob's busy decline and the "missed_call" payload. Both plug-ins upload their
# call statistics (CORVANE_STAT_HOST="127.0.0.1:FAIL;127.0.0.1:OK") to
# Debian's nginx on two ports it holds itself, which answers 503 on FAIL and
# 200 on OK: each side's first request goes to FAIL, the retry to OK ten
# seconds later; every URI nginx logged is opened with base64,
# openssl and protoc only: version CURRENT, this machine's description
# (processor flags as /proc/cpuinfo says, cores as getconf says), requests
# within 6069 bytes, and one record per call and side, oldest first, each
# with the call's GUID from the signalling, starting and ending as the page
# log says (hang-up: reason 1, busy: 10). Each side's statistics backup
# (vplog.dat, private to its owner, read with protoc) then holds no record:
# delivered records leave it.
set -euo pipefail
pphost=$1
plugin=$2
schemas=$3
uploads=$(cd "$(dirname "${BASH_SOURCE[0]}")/../libtelmo/src/call_stat" && pwd)/upload_log.py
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
  echo "wait-account-gone bob 60000"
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
  echo '# both sides upload a second after the last call ended, to the failing'
  echo '# endpoint; the retry goes to the other ten seconds later'
  echo "wait-file $D/uploaded 45000"
  echo 'destroy 1'
} > "$D/bob.page"

mkdir "$D/web"
/usr/bin/python3 "$uploads" serve "$D/web" > "$D/web/nginx.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 400); do [ -s "$D/web/ports" ] && break; sleep 0.05; done
[ -s "$D/web/ports" ] || { echo "nginx holds no ports"; cat "$D/web/nginx.out"; exit 1; }
read -r ok_port fail_port < "$D/web/ports"
# Creates $D/uploaded once nginx has taken six records (three calls a side).
/usr/bin/python3 "$uploads" wait "$D/web" "$schemas" 6 "$D/uploaded" 120 &
pids+=($!)
export CORVANE_STAT_HOST="127.0.0.1:$fail_port;127.0.0.1:$ok_port"
export CORVANE_ICE_LOOPBACK=1
"$pphost" --plugin "$plugin" --account alice --messenger-serve 127.0.0.1:0 --messenger-port-file "$D/port" \
  --page-log "$D/alice.log" --quiet-page --script "$D/alice.page" > "$D/alice.out" 2> "$D/alice.err" &
pids+=($!)
for _ in $(seq 1 400); do [ -s "$D/port" ] && break; sleep 0.05; done
[ -s "$D/port" ] || { echo "alice's host wrote no port"; cat "$D/alice.out" "$D/alice.err"; exit 1; }

rc=0
"$pphost" --plugin "$plugin" --account bob --messenger-connect "127.0.0.1:$(cat "$D/port")" \
  --page-log "$D/bob.log" --quiet-page --script "$D/bob.page" > "$D/bob.out" 2> "$D/bob.err" || rc=$?
wait "${pids[2]}" || rc=$?
pids=("${pids[0]}" "${pids[1]}")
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
open(sys.argv[1] + ".guids", "w").write(" ".join(guids))
PY

for side in alice bob; do
  f="$D/$side/vplog.dat"
  [ -f "$f" ] || { echo "$side wrote no statistics backup"; show; exit 1; }
  [ "$(stat -c %a "$f")" = 600 ] || { echo "$side's backup is not private: $(stat -c %a "$f")"; exit 1; }
  protoc -I "$schemas" --decode=voip_stat_proto.BackupFile backup_file.proto < "$f" > "$D/$side.backup.txt" ||
    { echo "protoc cannot read $side's backup"; exit 1; }
done
/usr/bin/python3 - "$D" "$(cat "$D/alice.log.guids")" "$schemas" "$uploads" <<'PY' || { cat "$D/web/access.log"; exit 1; }
import os, re, subprocess, sys
d, guids, schemas = sys.argv[1], sys.argv[2].split(), sys.argv[3]
sys.path.insert(0, os.path.dirname(sys.argv[4]))
import upload_log

logged = upload_log.requests(d + "/web")
assert logged and all(r[3] == "vpstat" and r[4] == "GET" for r in logged), logged
upload_log.read_ports(d + "/web")
OK, FAIL = upload_log.OK_PORT, upload_log.FAIL_PORT
assert {r[:2] for r in logged} <= {(FAIL, 503), (OK, 200)}, [r[:2] for r in logged]
delivered = [r for r in logged if r[:2] == (OK, 200)]
# Each side's requests in order, with the GUIDs they carry: the first goes to
# the first endpoint and fails; the same records go again only after 10 s
# (new records are sent at once, to the next endpoint).
sides = {}
for port, status, t, *_, uri in logged:
    text = upload_log.decode(uri, schemas)[1]
    blocks = upload_log.record_blocks(text)
    side = re.search(r'^  account: "(.*)"$', blocks[0], re.M).group(1)
    sides.setdefault(side, []).append((port, t, {re.search(r'^  guid: "(.*)"$', b, re.M).group(1) for b in blocks}))
for side, reqs in sides.items():
    assert reqs[0][0] == FAIL, (side, "first request to", reqs[0][0], "not", FAIL)
    assert reqs[1][2] - reqs[0][2] or reqs[1][1] - reqs[0][1] >= 9.9, (side, [r[:2] for r in reqs])
cpuinfo = open("/proc/cpuinfo").read()
flags = set(re.search(r"^flags\s*:(.*)$", cpuinfo, re.M).group(1).split())
want_flags = 1 | (256 if "sse2" in flags else 0) | (512 if "pni" in flags else 0) | \
    (1024 if flags & {"sse4_1", "sse4_2"} else 0)
cores = int(subprocess.check_output(["getconf", "_NPROCESSORS_ONLN"]))
records = {"alice": [], "bob": []}
for *_, uri in delivered:
    clear, text = upload_log.decode(uri, schemas)
    blocks = upload_log.record_blocks(text)
    assert len(blocks) == 1 or len(clear) - clear[-1] <= 6069, len(clear)
    assert text.startswith("version: CURRENT\n"), text[:80]
    for line in ('os_version: "16.4.1000"', 'device_id: "7cnwpaXVd5e/aONzZHQ4MQ"', "cpu_cores: %d\n" % cores,
                 'client: "ZLX_PP_build_10"'):
        assert line in text, (line, text[:400])
    got_flags = int(re.search(r"cpu_flags: (\d+)", text).group(1))
    assert got_flags & ~4096 == want_flags, (got_flags, want_flags)
    for block in blocks:
        account = re.search(r'^  account: "(.*)"$', block, re.M).group(1)
        events = re.findall(r"^    event: (\w+)$", block, re.M)
        reasons = re.findall(r"^    reason: (\w+)$", block, re.M)
        guid = re.search(r'^  guid: "(.*)"$', block, re.M).group(1)
        raw = bytes(guid, "latin-1").decode("unicode_escape").encode("latin-1")
        records[account].append((events, reasons, raw.hex()))

for side, first in (("alice", "eCallStart"), ("bob", "eInviteReceived")):
    recs = records[side]
    assert [r[2] for r in recs] == guids, (side, [r[2] for r in recs], guids)
    assert [r[1] for r in recs] == [["TR_Hangup"], ["TR_Busy"], ["TR_Hangup"]], (side, [r[1] for r in recs])
    for events, _, _ in recs:
        # A signalling message may still be received after the call ended.
        ended = [e for e in events if e != "eTransportMsgReceived"]
        assert events[0] == first and ended[-1] == "eCallDestroyed", (side, events)
    backup = open("%s/%s.backup.txt" % (d, side)).read()
    assert backup == "version: CURRENT\n", "delivered records leave %s's backup: %s" % (side, backup[:200])
print("statistics: %d uploads (each side's first to the failing endpoint), three records a side once each, GUIDs and end reasons as "
      "signalled; backups empty" % len(logged))
PY
