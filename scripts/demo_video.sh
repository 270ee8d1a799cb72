#!/usr/bin/env bash
# The demo's video call: two plug-ins, each in its own host program, alice
# on corvane (the host's GLES2), bob on corvane_cpu (software EGL into a
# host 2D image), each camera an emulated test pattern (testsrc2 for alice,
# mandelbrot for bob); alice calls with video and bob accepts with video, a
# few seconds with H.264 and then with VP8. Each page has a main window (the
# peer) and a secondary window (its own camera). Prints, per side, the
# pictures a second its main window got, how alike they are to the peer's
# camera (ffmpeg PSNR) and the delay from the peer's camera to the window;
# then the PNGs of both sides' windows and a contact sheet of them, alice's
# on the left, bob's on the right (ImageMagick montage).
# usage: demo_video.sh PPHOST PLUGIN CPU_PLUGIN OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pphost=$1
plugin=$2
cpu_plugin=$3
out=$4
rm -rf "$out"
mkdir -p "$out"
# The camera emulator is a test stand-in (never part of the plug-in): built here for the demo alone.
emulator="$out/libv4l2_emulator.so"
cc -shared -fPIC -O2 -o "$emulator" "$root/tests/media/video/capture/v4l2_emulator.c" -ldl -lpthread
rc=0
/usr/bin/python3 "$root/tests/corvane/video_call.py" "$pphost" "$plugin" "$emulator" "$out" \
  --bob-plugin="$cpu_plugin" --secondary >"$out/checks.txt" 2>&1 || rc=$?
# What each side's window got, in words.
sed -nE 's/^(ok   |FAIL )//; /pictures a second|PSNR|camera to window/p' "$out/checks.txt" | sed 's/^/   /'
for codec in H264 VP8; do
  [ -f "$out/$codec/alice_window.png" ] && [ -f "$out/$codec/bob_window.png" ] || continue
  # Main windows on top, each side's secondary window under its main one.
  sheet=("$out/$codec/alice_window.png" "$out/$codec/bob_window.png")
  [ -f "$out/$codec/alice_secondary.png" ] && [ -f "$out/$codec/bob_secondary.png" ] &&
    sheet+=("$out/$codec/alice_secondary.png" "$out/$codec/bob_secondary.png")
  montage "${sheet[@]}" -tile 2x -geometry +8+8 \
    -background '#202020' "$out/$codec/contact_sheet.png"
  echo "   $codec main windows: $out/$codec/alice_window.png (corvane: alice sees bob)," \
    "$out/$codec/bob_window.png (corvane_cpu: bob sees alice)"
  echo "   $codec secondary windows: $out/$codec/alice_secondary.png (alice's own camera)," \
    "$out/$codec/bob_secondary.png (bob's own camera)"
  echo "   $codec contact sheet: $out/$codec/contact_sheet.png"
done
[ $rc -eq 0 ] || { echo "   the video call's checks failed: $out/checks.txt"; tail -n 20 "$out/checks.txt" | sed 's/^/   | /'; }
exit $rc
