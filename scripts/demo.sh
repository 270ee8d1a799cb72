#!/usr/bin/env bash
# The main job: builds everything, then plays a page against the plug-in in
# the host program: the plug-in loads, a main and a secondary instance shake
# hands, the main instance's surface is drawn on Mesa and saved as a PNG, and
# the page messages the plug-in posted are listed. Then two plug-ins call each
# other, each in its own host program, with the messenger between them: alice
# calls, bob accepts, each talks in turn through its own PulseAudio devices,
# alice hangs up; each side's session events are printed in order, then the
# keys each side heard, the mouth-to-ear delay and the call's set-up time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

out="$root/build/demo"
rm -rf "$out"
mkdir -p "$out/data"
# The compiler's progress goes to a log: what the user reads is what the call did.
echo "== building (compiler output in $out/build.log)"
BUILD_LOG="$out/build.log" bash scripts/build.sh
echo
pphost="$root/build/release/host/pphost"
plugin="$root/build/release/corvane/libcorvane.so"

echo "== pphost plays the page"
"$pphost" --plugin "$plugin" --page-log "$out/page.log" <<EOF
create 1
create 2
view 1 640 360
view 2 320 180
view 1 640 360
handshake 1 {"instance_type":"main","voip_path":"$out/data"}
expect-out 'voip_path = $out/data'
handshake 2 {"instance_type":"secondary"}
expect-page-exact [0,1,"{\"command\":\"voip_resizeDone\",\"type\":0}"]
raw 1 [2,7,"{\"answer\":\"hello from the page\"}"]
expect-out 'reply received; seq=7'
view 2 320 180
dump 1 $out/main.png
destroy 2
destroy 1
EOF

echo
echo "== page messages the plug-in posted ($out/page.log)"
jq -c 'select(.dir == "out") | {inst, thread, type, seq, payload}' "$out/page.log"
echo "== frame of the main instance: $out/main.png ($(file -b "$out/main.png"))"

echo
echo "== alice calls bob and they talk: two host programs, the messenger between them"
echo "   (each plug-in picks its own microphone and speaker of one PulseAudio server; keypad tones, a tone,"
echo "   clicks and a sentence go each way; multimon-ng and numpy judge what the other side heard)"
call="$out/call"
mkdir -p "$call"
rc=0
heard=$(/usr/bin/python3 tests/corvane/voice_call.py --loopback --demo --keep "$call" "$pphost" "$plugin") || rc=$?

echo "-- the messenger (alice's host) relayed:"
grep '^RELAY' "$call/alice.out" | sed 's/^/   /'
/usr/bin/python3 - "$call/alice.log" "$call/bob.log" <<'PY'
import json, sys
NAMES = {0: "outgoing call started", 1: "outgoing call started with video", 2: "incoming call offered",
         3: "incoming call offered with video", 4: "the peer accepted", 5: "the peer accepted with video",
         6: "accepted here", 7: "accepted here with video", 20: "connection lost", 21: "connected",
         22: "no audio path", 23: "audio over UDP", 24: "audio over TCP", 25: "audio through a relay",
         26: "no video path", 27: "video over UDP", 28: "video over TCP", 29: "video through a relay",
         30: "ZRTP: secure", 31: "ZRTP: the peer has none", 40: "the peer's audio arrives",
         41: "the peer's audio stopped", 42: "the peer's video arrives", 43: "the peer sends no video",
         128: "ended: the peer hung up or declined", 129: "ended: answered elsewhere", 130: "ended: the peer is busy",
         131: "ended: the peer declined", 132: "ended: no answer", 133: "ended: not answered here",
         135: "ended: no allocation", 136: "ended: never connected", 137: "ended: reconnection failed",
         141: "ended: declined here as busy", 142: "ended: hung up here"}
DEVICES = {0: "microphone", 1: "speaker"}
for side, path in (("alice", sys.argv[1]), ("bob", sys.argv[2])):
    print(f"-- {side}'s page heard:")
    for line in open(path, encoding="utf-8"):
        m = json.loads(line)
        p = m.get("payload")
        if m["dir"] != "out" or not isinstance(p, dict):
            continue
        if p.get("command") == "voip_sessionEvent":
            e = p["session_event"]
            print(f"   {e:>3}  {NAMES.get(e, 'event')} (peer {p['user_id']})")
        elif p.get("command") == "missed_call":
            print(f"   missed call from {p['user_id']} ({p['call_id']})")
        elif p.get("command") == "audio_device_volume_changed":
            print(f"        {DEVICES.get(p['device_type'], 'device')} volume {p['volume'] * 100:.0f}%")
        elif p.get("command") == "audio_device_mute_changed":
            print(f"        {DEVICES.get(p['device_type'], 'device')} {'muted' if p['mute'] else 'not muted'}")
PY
for s in alice bob; do
  tail -n 1 "$call/$s.out" | sed "s/^/-- $s's script: /"
done
echo "$heard"
exit $rc
