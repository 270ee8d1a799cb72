#!/usr/bin/env bash
# The demo's video call: two plug-ins, each in its own host program, alice
# on corvane (the host's GLES2), bob on corvane_cpu (software EGL into a
# host 2D image); alice's camera an emulated pan over python3-skimage's
# astronaut.png, bob's an emulated test pattern (mandelbrot); alice calls
# with video and bob accepts with video, a few seconds with H.264 and then
# with VP8. Each page's handshake asks for the preview in its call window:
# the peer fills the window, its own camera floats in a corner. With MASKs
# (mask.json files, one for each codec's call in turn: the last for the
# calls after), alice's plug-in loads the call's mask from the mask engine
# folder (CORVANE_MASK_ENGINE, CORVANE_MASK). Prints, per side, the pictures a
# second its window got, how alike they are to the peer's camera (ffmpeg
# PSNR, the mask's own pixels left out) and the delay from the peer's
# camera to the window (the emulator's frame stamps), and how far the mask
# on alice's pictures at bob's sits from her nose (dlib's landmark 30);
# then the PNGs of both sides' windows, a contact sheet of them (alice's
# on the left, bob's on the right; ImageMagick montage) and a strip of six
# of alice's pictures as bob received them.
# then where each step's time went.
# usage: demo_video.sh PPHOST PLUGIN CPU_PLUGIN FACE_LANDMARKS MASK_ENGINE_DIR OUT_DIR [MASK...] [--seconds=N] [--demo]
# (--demo, as the demo runs it: figures that move with load are printed, not judged)
set -euo pipefail
if [ $# -lt 6 ] || [ "$1" = "--help" ]; then
  echo "usage: demo_video.sh PPHOST PLUGIN CPU_PLUGIN FACE_LANDMARKS MASK_ENGINE_DIR OUT_DIR [MASK...] [--seconds=N] [--demo]"
  [ "${1:-}" = "--help" ] && exit 0 || exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
pphost=$1
plugin=$2
cpu_plugin=$3
landmarks=$4
engine=$5
out=$6
shift 6
mask=()
display=()
masks=$engine
while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do
  masks+=",$1"
  shift
done
if [ "$masks" != "$engine" ]; then
  mask=("--alice-mask=$masks")
  # The mask renderer draws on its own GLX context: a private X display.
  display=(xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp")
fi
rm -rf "$out"
mkdir -p "$out"
# The camera emulator is a test stand-in (never part of the plug-in): built here for the demo alone.
emulator="$out/libv4l2_emulator.so"
cc -shared -fPIC -O2 -o "$emulator" "$root/tests/media/video/capture/v4l2_emulator.c" -ldl -lpthread
rc=0
"${display[@]}" /usr/bin/python3 "$root/tests/corvane/video_call.py" "$pphost" "$plugin" "$emulator" "$out" \
  --bob-plugin="$cpu_plugin" --preview --window=640x480 --alice-pan="$root/scripts/skimage_photos.sh" "${mask[@]}" \
  --landmarks="$landmarks,$engine/model/shape_predictor_68_face_landmarks.dat" "$@" >"$out/checks.txt" 2>&1 || rc=$?
# What each side's window got, in words.
sed -nE 's/^(ok   |FAIL |note )//; /pictures a second|PSNR|camera to window|preview at|from the nose|no mask drawn|^time /p' \
  "$out/checks.txt" | sed 's/^/   /'
for codec in H264 VP8; do
  [ -f "$out/$codec/alice_window.png" ] && [ -f "$out/$codec/bob_window.png" ] || continue
  montage "$out/$codec/alice_window.png" "$out/$codec/bob_window.png" -tile 2x -geometry +8+8 \
    -background '#202020' "$out/$codec/contact_sheet.png"
  echo "   $codec windows: $out/$codec/alice_window.png (corvane: alice sees bob, her own camera in the corner)," \
    "$out/$codec/bob_window.png (corvane_cpu: bob sees alice, his own camera in the corner)"
  echo "   $codec contact sheet: $out/$codec/contact_sheet.png"
  [ -f "$out/$codec/alice_at_bob_strip.png" ] &&
    echo "   $codec six of alice's pictures as bob received them: $out/$codec/alice_at_bob_strip.png"
done
if [ $rc -eq 0 ]; then
  # What the checks compared, a few hundred MB a call: the PNGs, clips, dumps and logs stay.
  rm -f "$out"/*/*_got.y4m "$out"/*/*_ref.y4m "$out"/*/*_tap/*.y4m
else
  echo "   the video call's checks failed: $out/checks.txt"
  tail -n 20 "$out/checks.txt" | sed 's/^/   | /'
fi
exit $rc
