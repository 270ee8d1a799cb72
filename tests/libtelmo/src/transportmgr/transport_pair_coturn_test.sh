#!/usr/bin/env bash
# End-to-end check of the transport manager: transport_pair runs two
# managers on their own owner threads, relays their transport messages as
# the page would (each saved to a file) and gives both a session allocation
# naming a real coturn this script starts as STUN and TURN server, under a
# tshark capture of loopback. Checked from outside:
#   jq        the information block (versions, caps 3847, codecs with "cap",
#             "jb_flags" 3, "zrtp-hash") only in each side's first message
#             and in the one asked for in full; "useragent.state" 7 for audio
#             on and video off, 15 with video; candidates in every message
#             that has new ones
#   events    in order on each side: initialised before message available,
#             connection and ZRTP state (the peer's message may come first); the
#             peer's flags and media state; connection state once (on
#             change only); ZRTP secure once
#   tshark    the cleartext RTP dump of alice holds the 20-byte APP packet
#             (name "TEST", length field 4, subtype 3) and, once the channel is
#             destroyed, the end markers of both of bob's interfaces; the wire shows STUN
#             to coturn and between the peers, ZRTP, and no APP in the clear
#   SAS equal on both sides
# Usage: transport_pair_coturn_test.sh PATH/TO/transport_pair
set -euo pipefail
pair_bin=$1
. "$(dirname "${BASH_SOURCE[0]}")/../../../platform/jingle/net/coturn_lib.sh"
need_tools turnserver tshark jq python3
[ "$(id -u)" -eq 0 ] || fail "capturing needs root"

read -r port relay_min < <(free_ports 1 0)
start_pair_turn turn "$port" "$relay_min" tm
port=$turn_port

capture_filter="udp"
start_capture wire udp "$port"
rc=0
"$pair_bin" --dir "$work" --stun "127.0.0.1:$port" --turn "127.0.0.1:$port" --user "$user" \
  --password-file "$work/password" >"$work/pair.out" 2>"$work/pair.err" || rc=$?
stop_capture
cat "$work/pair.out"
[ "$rc" -eq 0 ] || { cat "$work/pair.err"; fail "transport_pair exited with $rc"; }
if grep -qF -- "$password" "$work/pair.out" "$work/pair.err" "$work"/messages/*; then
  fail "the relay password leaked into the output or a transport message"
fi

# --- jq on the saved messages
m="$work/messages"
info='(.useragent | has("caps") and has("voip_ver") and has("ua_ver")) or has("audio") or has("video") or has("jb_flags") or has("zrtp-hash")'
full_block='.useragent.caps == 3847 and .useragent.ua_ver == "ZLX_PP_build_10"
  and (.useragent.voip_ver | test("^voip linux release version:0\\.0\\.0\\.0 date:[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9:]{8}$"))
  and .audio.codecs == ["opus", "PCMU"] and .video.codecs == ["H264", "VP8"]
  and .video.cap == {"width": 640, "height": 480, "fps": 30, "cmpl": -6}
  and .jb_flags == 3 and (."zrtp-hash" | test("^[0-9.]+ [0-9a-f]{64}$"))'
for side in alice bob; do
  files=("$m/$side"-*.json)
  [ "${#files[@]}" -ge 1 ] || fail "$side sent no message"
  first=${files[0]}
  jq -e "$full_block" "$first" >/dev/null || { cat "$first"; fail "$side: first message lacks the information block"; }
  echo "ok jq: $side's first message ($(basename "$first")) carries the information block"
  for f in "${files[@]:1}"; do
    case $f in
      *-full.json)
        jq -e "$full_block" "$f" >/dev/null || { cat "$f"; fail "$(basename "$f"): no information block"; }
        echo "ok jq: $(basename "$f") (asked in full) carries it again" ;;
      *)
        if jq -e "$info" "$f" >/dev/null; then cat "$f"; fail "$(basename "$f") repeats the information block"; fi
        echo "ok jq: $(basename "$f") carries no information block" ;;
    esac
  done
  want=$([ $side = alice ] && echo 7 || echo 15)
  jq -se --argjson w "$want" 'all(.[]; .useragent.state == $w)' "${files[@]}" >/dev/null \
    || fail "$side: useragent.state is not $want in every message"
  echo "ok jq: $side's useragent.state is $want in every message"
  jq -se 'all(.[]; (.candidate // []) | all(.ip == "127.0.0.1"))' "${files[@]}" >/dev/null \
    || fail "$side: a candidate outside loopback"
done
[ -e "$m/alice-03-full.json" ] || fail "the full message was not saved"
jq -e '[.candidate[] | select(.type == "relay" or .type == "turn")] | length > 0' "$m/alice-03-full.json" >/dev/null \
  || { cat "$m/alice-03-full.json"; fail "the full message names no relayed candidate"; }
echo "ok jq: the full message lists every candidate, relayed ones included"

# --- observer events and SAS
python3 - "$work/pair.out" <<'PY'
import re, sys
out = open(sys.argv[1]).read()
fails = []
def check(ok, what):
    print(("ok " if ok else "FAIL ") + what)
    if not ok: fails.append(what)
for side, peer, state in (("alice", "bob", "1 1"), ("bob", "alice", "1 0")):
    ev = re.findall(rf"^{side}: event (\S+)(.*)$", out, re.M)
    names = [e[0] for e in ev]
    own = [n for n in names if n in ("initialised", "message_available", "connection_state", "zrtp_state")]
    check(own and own[0] == "initialised", f"{side}: initialised before the transport's other events")
    check(names.count("initialised") == 1, f"{side}: initialised once")
    check(names.count("jitter_buffer_flags") == 1 and (" " + peer + " 3") in [e[1] for e in ev],
          f"{side}: the peer's jitter-buffer flags 3, once")
    check((" " + peer + " " + state) in [e[1] for e in ev if e[0] == "incoming_media"],
          f"{side}: the peer's media state {state}")
    conn = [e[1] for e in ev if e[0] == "connection_state"]
    check(len(conn) >= 1 and all(a != b for a, b in zip(conn, conn[1:])), f"{side}: connection state on change only {conn}")
    check(conn and conn[-1].endswith(" 2 2"), f"{side}: connected over UDP")
    zrtp = [e[1] for e in ev if e[0] == "zrtp_state"]
    check(zrtp == [" " + peer + " 1"], f"{side}: ZRTP secure reported once {zrtp}")
    order = [n for n in names if n in ("initialised", "connection_state", "zrtp_state")]
    check(order.index("connection_state") < order.index("zrtp_state"), f"{side}: connected before secure")
sas = re.findall(r"^sas (\w+): (.+)$", out, re.M)
check(len(sas) == 2 and sas[0][1] == sas[1][1] and sas[0][1].strip(), "SAS equal: %s" % sas)
sys.exit(1 if fails else 0)
PY

# --- the cleartext dump (alice) and the wire
dump=$(ls "$work"/alice-dump/*.pcapng)
app=$(tshark -r "$dump" --enable-heuristic rtcp_udp -Y 'rtcp.pt == 204' -T fields \
  -e rtcp.app.name -e rtcp.length -e udp.length -e rtcp.app.subtype -e frame.comment 2>/dev/null)
echo "dump APP: $app"
[ "$(echo "$app" | grep -c .)" -eq 1 ] || fail "the dump holds $(echo "$app" | grep -c .) APP packets, not 1"
read -r name length udplen subtype _ <<<"$app"
[ "$name" = TEST ] && [ "$length" = 4 ] && [ "$udplen" = 28 ] && [ "$subtype" = 3 ] \
  || fail "APP packet: name $name, length field $length, UDP length $udplen (20 bytes + 8), subtype $subtype"
echo "ok tshark: the dump's APP packet is 20 bytes, length field 4, name TEST, subtype 3"
ends=$(tshark -r "$dump" -Y 'udp.payload == 08:cb:00:00' -T fields -e frame.comment 2>/dev/null | sort | tr '\n' ';')
[ "$ends" = "type:audio dst:bob host:alice;type:audio src:bob host:alice;" ] \
  || fail "the dump does not end each of bob's interfaces with an end marker: $ends"
echo "ok tshark: destroying the channel ended both of bob's interfaces in the dump"
rtp=$(tshark -r "$dump" --enable-heuristic rtp_udp -Y 'rtp.p_type == 111' 2>/dev/null | wc -l)
[ "$rtp" -ge 190 ] || fail "the dump holds $rtp RTP packets (sent 100 each way)"
echo "ok tshark: the dump holds both directions' RTP ($rtp)"

wire="$work/wire.pcapng"
stun_server=$(tshark -r "$wire" -Y "stun && udp.port == $port" 2>/dev/null | wc -l)
stun_peers=$(tshark -r "$wire" -Y "stun && udp.srcport != $port && udp.dstport != $port" 2>/dev/null | wc -l)
zrtp=$(tshark -r "$wire" --enable-heuristic rtp_udp -Y zrtp -T fields -e zrtp.type 2>/dev/null | sort -u | tr '\n' ' ')
clear_app=$(tshark -r "$wire" --enable-heuristic rtcp_udp -Y 'rtcp.app.name == "TEST"' 2>/dev/null | wc -l)
echo "wire: STUN with coturn $stun_server, STUN between peers $stun_peers, ZRTP messages: $zrtp"
[ "$stun_server" -gt 0 ] || fail "no STUN to coturn on the wire"
[ "$stun_peers" -gt 0 ] || fail "no connectivity checks between the peers on the wire"
for t in Hello Commit DHPart1 DHPart2 Confirm1 Confirm2 Conf2ACK; do
  case " $zrtp " in *" $t"*) ;; *) fail "ZRTP $t is not on the wire" ;; esac
done
echo "ok tshark: STUN with coturn and between the peers, the ZRTP handshake on the wire"
[ "$clear_app" -eq 0 ] || fail "the APP packet went over the wire in the clear"
echo "ok tshark: the APP packet left as SRTCP (not readable on the wire)"
