#!/usr/bin/env bash
# Two instances under the host on Mesa: a resize queued before the handshake
# and flushed after it with its original number, the malformed envelopes and
# handshakes with their diagnostic lines, a context loss that re-creates the
# surface. The page log is then checked with Python's json and the surface
# with PIL (Debian's python3, which has python3-pil).
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

deep=$(printf '[%.0s' {1..129})$(printf ']%.0s' {1..129})
cat > "$D/page.txt" <<EOF
expect-out '^module\.cpp:[0-9]+: pid = [1-9][0-9]*$'
create 1
create 2
create 3
view 1 640 480
expect-out '^instance_surface_gles2\.cpp:[0-9]+: \[0\] GL context initialized$'
view 1 800 600
expect-quiet 100
handshake 1 {"instance_type":"main","voip_path":"$D/data"}
expect-out '^instance_common\.cpp:[0-9]+: voip_path = $D/data$'
expect-page-exact [0,1,"{\"command\":\"voip_resizeDone\",\"type\":0}"]
handshake 2 {"instance_type":"secondary"}
expect-out '^instance_common\.cpp:[0-9]+: voip_path = $'
call 2 {"command":"voip_muteMic","mute":true}
expect-page '"command":"device_list_changed","device_type":0' 10000
expect-out '^voip_wrapper\.cpp:[0-9]+: \[VoipObserver\] DeviceListChanged, deviceType=0$' 10000
expect-quiet 100
raw 1 [0,2]
expect-out '^nacl_bridge\.cpp:[0-9]+: json payload parser error: .*out_of_range'
raw 1 [0,3,"[1,2]"]
expect-out '^nacl_bridge\.cpp:[0-9]+: data is expected to be object$'
raw 1 [0,3,"{oops"]
expect-out '^nacl_bridge\.cpp:[0-9]+: json data parse error: '
raw 1 [3,4,"{}"]
expect-out '^nacl_bridge\.cpp:[0-9]+: unknown payload type 3$'
raw 1 [2,9,"{\"a\":1}"]
expect-out '^\[2,9,"\{\\\\"a\\\\":1\}"\]$'
expect-out '^reply received; seq=9, message=\{"a":1\}$'
raw 1 [2,7.9,"{\"b\":[1,\"x\"]}","ignored"]
expect-out '^reply received; seq=7, message=\{"b":\[1,"x"\]\}$'
raw 1 [1e300,1,"{}"]
expect-out '^nacl_bridge\.cpp:[0-9]+: json payload parser error: envelope number out of range'
raw 1 ["0",1,"{}"]
expect-out '^nacl_bridge\.cpp:[0-9]+: json payload parser error: .*type must be number'
raw 1 [2,1,"$deep"]
expect-out '^nacl_bridge\.cpp:[0-9]+: json data parse error: nesting deeper than 128$'
rawvar 1 int
expect-out '^nacl_bridge\.cpp:[0-9]+: message is expected to be string$'
handshake 1 {"instance_type":"main","voip_path":"/elsewhere"}
expect-out '^nacl_bridge\.cpp:[0-9]+: json payload parser error: '
callwait-none 1 {"command":"voip_getSAS","id":"nobody"} 200
voipdata 1 {"type":"invite","user_id":"bob"}
rawvar 3 null
expect-out '^instance_common\.cpp:[0-9]+: \[MyInstance::HandleMessage\] message is not string$'
handshake 3 {"instance_type":
expect-out '^instance_common\.cpp:[0-9]+: \[MyInstance::HandleMessage\] json payload parser error: '
handshake 3 {"instance_type":1,"voip_path":2.5}
expect-out '^instance_common\.cpp:[0-9]+: voip_path = 2.500000$'
handshake 3 [1,2]
expect-out '^instance_common\.cpp:[0-9]+: voip_path = $'
view 1 800 600
expect-page '"command":"voip_resizeDone","type":1' 
lose-context 1
expect-out '^instance_surface_gles2\.cpp:[0-9]+: \[1\] GL context initialized$'
view 1 0 0
expect-quiet 200
input 1
dump 1 $D/surface.png
destroy 3
destroy 1
view 2 100 100
expect-out '^instance_surface_gles2\.cpp:[0-9]+: \[2\] GL context initialized$'
view 2 120 90
# Queued: the main instance that could post it is gone.
expect-quiet 200
destroy 2
EOF

"$pphost" --plugin "$plugin" --page-log "$D/page.log" --script "$D/page.txt" > "$D/out.txt" 2> "$D/err.txt" &
host_pid=$!
wait "$host_pid" || {
  cat "$D/out.txt" "$D/err.txt"
  exit 1
}
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/out.txt" || { cat "$D/out.txt" "$D/err.txt"; exit 1; }
# The module names the process it lives in: the host's own.
grep -q "module\.cpp:[0-9]*: pid = $host_pid\$" "$D/err.txt" || { echo "no pid = $host_pid line"; cat "$D/err.txt"; exit 1; }

/usr/bin/python3 - "$D/page.log" "$D/surface.png" <<'EOF'
import json, sys
from PIL import Image

lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
out = [l for l in lines if l["dir"] == "out"]
# The resize made before the handshake is posted only after it, with the
# number it got when it was made; the one after the handshake takes the next.
handshake = next(l["n"] for l in lines if l["dir"] == "in" and '"main"' in l["raw"])
# The engine's first device lists and its first loudspeaker state (off: no
# call) come between the two and take their own numbers.
devices = [m for m in out if m["payload"].get("command") in ("device_list_changed",
                                                             "audio_device_speakerphone_changed")]
out = [m for m in out if m not in devices]
assert [(m["type"], m["seq"], m["payload"]) for m in out] == [
    (0, 1, {"command": "voip_resizeDone", "type": 0}),
    (0, 2 + len(devices), {"command": "voip_resizeDone", "type": 1}),
], out
assert sorted(m["seq"] for m in devices) == list(range(2, 2 + len(devices))), devices
assert out[0]["n"] > handshake
assert all("error" not in m for m in out)
# The page numbers its own messages; "voipdata" wraps a signalling message.
sent = [l for l in lines if l["dir"] == "in" and l["type"] is not None]
assert [(l["inst"], l["type"], l["seq"]) for l in sent] == [(2, 0, 1), (1, 1, 2), (1, 0, 3)], sent
assert sent[2]["payload"] == {"command": "voip_data", "data": '{"type":"invite","user_id":"bob"}'}, sent[2]

img = Image.open(sys.argv[2])
assert img.size == (800, 600), img.size
assert img.convert("RGBA").getextrema() == ((0, 0), (0, 0), (0, 0), (255, 255)), img.convert("RGBA").getextrema()
print("page log and surface OK")
EOF
