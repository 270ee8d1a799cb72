#!/usr/bin/env bash
# End-to-end check of the peer transport: jtransport_pair runs two
# transports on loopback against a real coturn this script starts (as STUN
# and TURN server), under tshark captures. Checked:
#   init   time to "channel initialised" without servers, with STUN only and
#          with relays, each within its time-out (printed)
#   hold   "initialised" but no candidate-ready until the peer's first
#          message or a forced connect
#   media  ZRTP secure with the same SAS, 1,000 packets of each kind each way
#          arriving byte for byte; the cleartext dumps read by tshark: video
#          RTCP leaves with its second byte rewritten (bit 7 cleared) and is
#          restored on arrival; one 5-tuple carries everything
#   media --video-channel: a peer that names "video_rtp" gets video on a
#          second channel: two 5-tuples on the wire
#   pstn   initialised at once, an audio RTCP channel, no TURN port, no
#          candidate-ready, and nothing sent to the synthetic candidates'
#          address (a capture on every interface for 0.0.0.0/8 stays empty)
# Usage: jtransport_pair_coturn_test.sh PATH/TO/jtransport_pair
set -euo pipefail
pair_bin=$1
. "$(dirname "${BASH_SOURCE[0]}")/../../platform/jingle/net/coturn_lib.sh"
need_tools turnserver tshark python3
[ "$(id -u)" -eq 0 ] || fail "capturing needs root"

read -r port relay_min < <(free_ports 1 0)
start_pair_turn turn "$port" "$relay_min" jt
port=$turn_port
servers=(--stun "127.0.0.1:$port" --turn "127.0.0.1:$port" --user "$user" --password-file "$work/password")

# run NAME ARGS...: one scenario; its output in $work/NAME.out.
run() {
  local name=$1; shift
  local rc=0
  "$pair_bin" "$@" --dump-dir "$work/$name" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  sed "s/^/$name| /" "$work/$name.out"
  [ "$rc" -eq 0 ] || { cat "$work/$name.err"; fail "jtransport_pair $name exited with $rc"; }
  if grep -qF -- "$password" "$work/$name.out" "$work/$name.err"; then fail "jtransport_pair printed the password"; fi
}

mkdir -p "$work/init" "$work/hold" "$work/media" "$work/video" "$work/pstn"
run init --scenario init "${servers[@]}"
run hold --scenario hold
capture_filter="udp"
start_capture media udp "$port"
run media --scenario media
stop_capture
start_capture video udp "$port"
run video --scenario media --video-channel
stop_capture
# The synthetic candidates sit at 0.0.0.1: a capture on every interface
# would see anything sent there.
tshark -i any -f "net 0.0.0.0/8" -w "$work/pstn.pcapng" -q >"$work/pstn.tshark" 2>&1 &
pstn_capture=$!
pids+=($pstn_capture)
for _ in $(seq 100); do grep -q "Capturing on" "$work/pstn.tshark" && break; sleep 0.1; done
grep -q "Capturing on" "$work/pstn.tshark" || { cat "$work/pstn.tshark"; fail "tshark (any) did not start"; }
run pstn --scenario pstn "${servers[@]}"
sleep 0.5
kill -INT "$pstn_capture"; wait "$pstn_capture" || true

for name in media video; do
  tshark -r "$work/$name.pcapng" -T fields -e udp.srcport -e udp.dstport -e udp.length \
    2>/dev/null > "$work/$name.flows" || true
done
for side in caller callee; do
  tshark -r "$(ls "$work/media/$side"/*.pcapng)" --enable-heuristic rtcp_udp -T fields \
    -e frame.interface_id -e frame.comment -e rtcp.pt -e udp.payload 2>/dev/null > "$work/media-$side.dump" \
    || fail "tshark cannot read the $side dump"
done

python3 - "$work" <<'PY'
import re, sys
work = sys.argv[1]
failures = []

def check(ok, what):
    print(("ok " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)

def out(name):
    return open(f"{work}/{name}.out").read()

init = out("init")
# The time-outs (20, 50, 5000 ms) plus what a busy machine adds to a timer
# (up to 2 s on a loaded 2-core machine; the time-outs themselves are checked
# to the millisecond in virtual time).
for label, limit in (("none", 2020), ("stun", 2050), ("relay", 7000)):
    m = re.search(rf"^init_ms {label}: (-?\d+)", init, re.M)
    check(m is not None and 0 <= int(m.group(1)) <= limit,
          f"init: initialised with {label} servers after {m.group(1) if m else '?'} ms (limit {limit})")
check("PASSED" in out("hold"), "hold: candidates held until the peer's message or a forced connect")

media = out("media")
check("ok ZRTP secure on both sides" in media and "ok the same SAS on both sides" in media, "media: ZRTP secure, same SAS")
check(media.count("1000 audio RTP, 1000 audio RTCP, 1000 video RTP, 1000 video RTCP") == 2,
      "media: 1,000 packets of each kind arrived on each side")

def dump_rows(side):
    rows = []
    for line in open(f"{work}/media-{side}.dump"):
        f = line.rstrip("\n").split("\t")
        if len(f) < 4 or not f[3]:
            continue
        payload = bytes.fromhex(f[3].replace(":", ""))
        rows.append(dict(out=f[0] == "0", comment=f[1], pt=f[2], b1=payload[1] if len(payload) > 1 else None))
    return rows

for side in ("caller", "callee"):
    rows = dump_rows(side)
    video_out = [r for r in rows if r["out"] and "type:video" in r["comment"]]
    video_in = [r for r in rows if not r["out"] and "type:video" in r["comment"]]
    rewritten = sum(1 for r in video_out if r["b1"] == (201 & 0x7F))
    restored = sum(1 for r in video_in if r["pt"] == "201")
    check(rewritten == 1000 and not any(r["b1"] == 201 for r in video_out),
          f"media: {side}'s dump shows its video RTCP going out rewritten (second byte 0x49) x{rewritten}")
    check(restored == 1000, f"media: {side}'s dump shows the peer's video RTCP restored (tshark: RTCP 201) x{restored}")

def flows(name):
    # Datagrams between the two transports' own ports (other tests may be
    # talking on loopback too), counted per 5-tuple.
    ours = {int(p) for p in re.findall(r"^\w+ candidate: \S+ \S+ udp 127\.0\.0\.1:(\d+)", out(name), re.M)}
    seen = {}
    for line in open(f"{work}/{name}.flows"):
        f = line.split("\t")
        if len(f) < 3 or not f[0] or int(f[0]) not in ours or int(f[1]) not in ours:
            continue
        key = tuple(sorted((int(f[0]), int(f[1]))))
        seen[key] = seen.get(key, 0) + 1
    return {k: v for k, v in seen.items() if v >= 1000}

check(len(flows("media")) == 1, "media: all media of the call on one 5-tuple (%d)" % len(flows("media")))
video = out("video")
check(video.count("1000 audio RTP, 1000 audio RTCP, 1000 video RTP, 1000 video RTCP") == 2,
      "video channel: every packet arrived on each side")
check(len(flows("video")) == 2, "video channel: video on a second 5-tuple (%d busy 5-tuples)" % len(flows("video")))

pstn = out("pstn")
m = re.search(r"^init_ms pstn: (\d+)", pstn, re.M)
check(m is not None and int(m.group(1)) < 2000, "pstn: initialised at once (%s ms)" % (m.group(1) if m else "?"))
check("ok an audio RTCP channel gathers" in pstn and "ok no TURN port" in pstn and "ok no candidate-ready" in pstn,
      "pstn: audio RTCP channel, no TURN port, no candidate-ready")
if failures:
    sys.exit(1)
PY
count=$(tshark -r "$work/pstn.pcapng" 2>/dev/null | wc -l)
[ "$count" -eq 0 ] || fail "pstn: $count packets went to the synthetic candidates' address"
echo "ok pstn: nothing sent to 0.0.0.0/8"
