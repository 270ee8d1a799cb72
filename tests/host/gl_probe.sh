#!/usr/bin/env bash
# Graphics3D on Mesa through the plug-in's GL calls: a draw thread with its
# own message loop draws three frames, swap completions arrive on the thread
# that swapped (never inside the call), the surface read back as a PNG shows
# the triangle (checked with PIL). Then a GL call on a lost context must fail
# the run.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

"$pphost" --plugin "$plugin" --page-log "$D/page.log" --quiet-plugin > "$D/out.txt" 2> "$D/err.txt" <<EOF || { cat "$D/out.txt" "$D/err.txt"; exit 1; }
create 1
view 1 96 64
expect-page '"command":"probe_frames"' '"frames":3' '"gl_error":0' 'llvmpipe' '"thread":"draw"'
dump 1 $D/frame.png
raw 1 {"command":"gl_on_main"}
expect-page '"command":"probe_main_swap"' '"on_main":true' '"reentrant":false' '"result":0'
stats
autoreply question_a {"answer":"a"}
raw 1 {"command":"ask","what":"question_a"}
expect-page '"command":"probe_reply"' '"payload":\{"answer":"a"\}'
raw 1 {"command":"ask","what":"question_b"}
expect-page '"type":1' 'question_b'
capture Q question_b /command
reply 5 {"answer":"\$Q"}
expect-page '"command":"probe_reply"' '"payload":\{"answer":"question_b"\}' '"seq":5'
destroy 1
EOF
grep -q "^6 passed, 0 failed$" "$D/out.txt" || { cat "$D/out.txt" "$D/err.txt"; exit 1; }
grep -q "^instance 1: 4 swaps$" "$D/out.txt" || { cat "$D/out.txt"; exit 1; }

/usr/bin/python3 - "$D/frame.png" "$D/page.log" <<'EOF'
import json, sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGBA")
assert img.size == (96, 64), img.size
assert img.getpixel((48, 32)) == (255, 0, 0, 255), img.getpixel((48, 32))
assert img.getpixel((2, 2)) == (0, 255, 0, 255), img.getpixel((2, 2))
# The triangle points up: its tip row is near the top of the image.
assert img.getpixel((48, 20)) == (255, 0, 0, 255) and img.getpixel((20, 20)) == (0, 255, 0, 255)
# Frames were reported from the draw thread, not the host's main thread.
frames = [json.loads(l) for l in open(sys.argv[2]) if "probe_frames" in l][0]
assert frames["thread"] == "draw", frames
print("frame OK")
EOF

# After a loss, the context may not be used: the run must fail and say why.
if "$pphost" --plugin "$plugin" --quiet-plugin > "$D/out2.txt" 2> "$D/err2.txt" <<EOF
create 1
view 1 32 32
expect-page probe_frames
lose-context 1
expect-page probe_context_lost
raw 1 {"command":"gl_call"}
destroy 1
EOF
then
  echo "a GL call on a lost context did not fail the run"; cat "$D/out2.txt" "$D/err2.txt"; exit 1
fi
grep -q "glClear on a lost context" "$D/err2.txt" || { cat "$D/err2.txt"; exit 1; }
grep -q "^2 passed, 1 failed$" "$D/out2.txt" || { cat "$D/out2.txt"; exit 1; }
echo "lost context OK"
