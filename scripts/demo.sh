#!/usr/bin/env bash
# The main job: builds everything, then plays a page against the plug-in in
# the host program: the plug-in loads, a main and a secondary instance shake
# hands, the main instance's surface is drawn on Mesa and saved as a PNG, and
# the page messages the plug-in posted are listed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh

out="$root/build/demo"
rm -rf "$out"
mkdir -p "$out/data"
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
