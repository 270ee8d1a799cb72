#!/usr/bin/env bash
# The main job: builds everything, then plays a page against the plug-in in
# the host program: the plug-in loads, a main and a secondary instance shake
# hands, the main instance's surface is drawn on Mesa and saved as a PNG, and
# the page messages the plug-in posted are listed. Then two plug-ins call each
# other, each in its own host program, with the messenger between them: alice
# calls, bob accepts, each talks in turn through its own PulseAudio devices,
# alice hangs up (scripts/demo_call.sh); each side's session events are
# printed in order (none about a medium the call does not carry), then the
# keys each side heard, the mouth-to-ear delay and the call's set-up time.
# Beside it, a video call between the two builds (alice on corvane, bob on
# corvane_cpu), alice's camera an emulated pan over a photograph with a mask
# drawn on it (the nose-dot mask in the H.264 call, the checker-face mask
# the build assembles in the VP8 call), bob's an emulated test pattern
# (scripts/demo_video.sh): each window shows the peer
# with its own camera as the preview in a corner; what each window got, the
# windows' PNGs, a contact sheet of them and a strip of alice's pictures as
# bob received them. The two calls share nothing but the machine: they run
# at once and each one's report follows the other's. Then the 3D engine draws its lit test scene off
# screen (scripts/demo_frame.py) into PNGs, and a scene a script built
# (scripts/demo_scene.as, run by script_runner) beside them. Everything it writes stays in build/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

out="$root/build/demo"
rm -rf "$out"
mkdir -p "$out/data"
# The compiler's progress goes to a log: what the user reads is what the call did.
echo "== building (compiler output in $out/build.log)"
BUILD_LOG="$out/build.log" bash scripts/build.sh
built=$SECONDS
echo
pphost="$root/build/release/host/pphost"
plugin="$root/build/release/corvane/libcorvane.so"
cpu_plugin="$root/build/release/corvane/libcorvane_cpu.so"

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
if [ "$(file -b --mime-type "$out/main.png" 2>/dev/null)" != image/png ]; then
  echo "== the main instance's surface was not saved as a PNG ($out/main.png)"
  exit 1
fi
echo "== frame of the main instance: $out/main.png ($(file -b "$out/main.png"))"

echo
paged=$SECONDS
echo "== the voice call and the masked video call run side by side (about half a minute); their reports follow"
call="$out/call"
rc=0
voice_rc=0 video_rc=0
started=$SECONDS
bash scripts/demo_call.sh "$pphost" "$plugin" "$call" >"$out/voice_report.txt" 2>&1 &
voice=$!
bash scripts/demo_video.sh "$pphost" "$plugin" "$cpu_plugin" "$root/build/release/tools/face_landmarks/face_landmarks" \
  "$root/build/release/mask_engine" "$out/video" "$root/tests/masks/nose_dot/mask.json" \
  "$root/build/release/masks_shipped/checker_face/mask.json" --demo >"$out/video_report.txt" 2>&1 &
video=$!
wait $voice || voice_rc=$?
voiced=$SECONDS
echo
echo "== alice calls bob and they talk: two host programs, the messenger between them"
echo "   (each plug-in picks its own microphone and speaker of one PulseAudio server; keypad tones, a tone,"
echo "   clicks and a sentence go each way; multimon-ng and numpy judge what the other side heard)"
cat "$out/voice_report.txt"
wait $video || video_rc=$?
videoed=$SECONDS
echo
echo "== alice (corvane) and bob (corvane_cpu) in a masked video call, H.264 and then VP8: alice's camera an emulated"
echo "   pan over python3-skimage's astronaut.png, her plug-in drawing a mask on it: in the H.264 call the"
echo "   nose-dot mask (tests/masks/nose_dot), in the VP8 call the checker-face mask (assets/masks/checker_face:"
echo "   her face painted with a checkerboard, a red box on her nose); bob's camera an emulated test pattern"
echo "   (mandelbrot); each window shows the peer, its own camera in the corner; each window's pictures against"
echo "   the peer's camera (ffmpeg), where the mask sits on alice's face at bob's (dlib), and the windows as drawn"
cat "$out/video_report.txt"
[ $voice_rc -eq 0 ] || rc=$voice_rc
[ $video_rc -eq 0 ] || rc=$video_rc
echo
echo "== the 3D engine draws frames off screen (Mesa, surfaceless EGL) at 640x480: its lit test scene, then a"
echo "   scene scripts/demo_scene.as builds (script_runner runs it on an empty scene and saves what it made)"
/usr/bin/python3 scripts/demo_frame.py "$root/build/release/tools/r3d_frame/r3d-frame" "$out/frame" \
  "$root/build/release/tools/script_runner/script_runner" || rc=$?
framed=$SECONDS
echo
echo "== the demo's files: $out (main.png, page.log, the call in call/, the video call in video/:"
echo "   <codec>/alice_window.png and <codec>/bob_window.png, <codec>/contact_sheet.png both side by side,"
echo "   <codec>/alice_at_bob_strip.png six of alice's pictures as bob got them; the 3D frames in frame/:"
echo "   lit.png, shadowed.png and scripted.png, the scene the script built)"
echo "== where the demo's time went: building $built s, the page $((paged - built)) s, the voice call" \
  "$((voiced - started)) s and the video call $((videoed - started)) s side by side, the 3D frames" \
  "$((framed - videoed)) s; $SECONDS s in all"
exit $rc
