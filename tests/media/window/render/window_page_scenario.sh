#!/usr/bin/env bash
# The page's window commands against the plug-in under the host on Mesa: two
# instances shake hands, the main and the secondary window are added
# (voip_viewAdded with the count and the instance type) and painted by their
# draw threads; a view change is answered by voip_resizeDone from the main
# window's draw thread; the removal hand-off runs its steps on the right
# threads, a second removal meanwhile is refused, the page hears
# voip_viewRemoved once and the element is left black; an instance destroyed
# with its window still shown takes the window out of the engine first.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

"$pphost" --plugin "$plugin" --page-log "$D/page.log" > "$D/out.txt" 2> "$D/err.txt" <<EOF || { cat "$D/out.txt" "$D/err.txt"; exit 1; }
create 1
create 2
view 1 640 480
view 2 320 240
handshake 1 {"instance_type":"main","voip_path":"$D/data"}
handshake 2 {"instance_type":"secondary"}
call 1 {"command":"voip_mainWindowRemove"}
expect-out '^instance_windows\.cpp:[0-9]+: \[1\] removeView$'
call 1 {"command":"voip_mainWindowAdd"}
expect-out '^instance_windows\.cpp:[0-9]+: \[1\] addView$'
expect-page '"command":"voip_viewAdded"' '"type":1' '"views":1'
call 1 {"command":"voip_secondaryWindowAdd"}
expect-page '"command":"voip_viewAdded"' '"type":2' '"views":2'
sleep 600
view 1 800 600
expect-out '^instance_surface_gles2\.cpp:[0-9]+: MyInstance::ResizeBuffersInDrawingThreadContext$'
expect-page '"command":"voip_resizeDone"' '"type":1' '"thread":"#draw"'
call 1 {"command":"voip_mainWindowRemove"}
call 1 {"command":"voip_mainWindowRemove"}
expect-out '^instance_windows\.cpp:[0-9]+: \[1\] removeView: a removal is already under way$'
expect-out '^instance_common\.cpp:[0-9]+: \[1\] PrepareMainWindowRemove$'
expect-out '^instance_common\.cpp:[0-9]+: \[1\] MainWindowRemove$'
expect-out '^instance_windows\.cpp:[0-9]+: \[1\] MainWindowRemove_MainThread$'
expect-page '"command":"voip_viewRemoved"' '"type":1' '"views":1'
expect-quiet 300
stats
dump 1 $D/after.png
destroy 2
destroy 1
expect-out '^voip_wrapper\.cpp:[0-9]+: voip destroyed$'
EOF
grep -q " 0 failed$" "$D/out.txt" || { cat "$D/out.txt" "$D/err.txt"; exit 1; }

# One removal reached the page, and the steps ran where they belong.
/usr/bin/python3 - "$D/page.log" <<'PY'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
def sent(command):
    return [r for r in records if r["dir"] == "out" and isinstance(r.get("payload"), dict)
            and r["payload"].get("command") == command]
removed = sent("voip_viewRemoved")
assert len(removed) == 1 and removed[0]["payload"] == {"command": "voip_viewRemoved", "type": 1, "views": 1}, removed
resized = [r for r in sent("voip_resizeDone") if r["payload"].get("type") == 1]
assert resized and all(r["thread"] == "#draw" for r in resized), resized
added = [r["payload"] for r in sent("voip_viewAdded")]
assert added == [{"command": "voip_viewAdded", "type": 1, "views": 1},
                 {"command": "voip_viewAdded", "type": 2, "views": 2}], added
PY
# The element is left black: ImageMagick's brightest channel value is 0.
max=$(convert "$D/after.png" -alpha off -format '%[fx:maxima]' info:)
[ "$max" = 0 ] || { echo "element not black after the removal: maxima $max"; exit 1; }
# Both windows were painted and swapped by their draw threads meanwhile,
# frame after frame (how many a loaded machine allows is no matter here: the
# pace is measured alone, in window_pace_mesa).
for i in 1 2; do
  grep -qE "^instance $i: [0-9]+ swaps\$" "$D/out.txt" || { echo "no swap count for instance $i"; exit 1; }
  grep -E "^instance $i: [0-9]+ swaps\$" "$D/out.txt" | awk '{ if ($3 < 3) { print "too few swaps: " $0; exit 1 } }'
done
echo "window commands OK"
