#!/usr/bin/env bash
# The plug-in's video engine under the host: the invite offers the engine's
# codecs ("h264", "vp8"), the engine's camera thread runs while the engine
# lives, and once the page's instance is destroyed (DestroyVoip2) no thread
# of the video engine is left in the process (its task list, as ps -T reads
# it).
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
host=""
trap '[ -n "$host" ] && kill "$host" 2>/dev/null; rm -rf "$D"' EXIT

cat > "$D/call.txt" <<SCRIPT
create 1
view 1 640 480
handshake 1 {"instance_type":"main","voip_path":"$D/data"}
expect-out '^voip_wrapper\.cpp:[0-9]+: successfully initialized Voip2 instance'
call 1 {"command":"voip_setAccount","id":"alice"}
call 1 {"command":"voip_callStart","id":"bob","video":true}
expect-page '"command":"voip_data"' 'invite'
sleep 1500
call 1 {"command":"voip_callStop"}
callwait 1 {"command":"voip_isMicMuted"}
destroy 1
expect-out '^voip_wrapper\.cpp:[0-9]+: voip destroyed$'
sleep 3000
SCRIPT

threads() { { cat /proc/"$host"/task/*/comm 2>/dev/null || true; } | sort | uniq -c | tr '\n' ';'; }
CORVANE_ICE_LOOPBACK=1 "$pphost" --plugin "$plugin" --page-log "$D/call.log" --script "$D/call.txt" \
  > "$D/call.out" 2> "$D/call.err" &
host=$!
# Snapshots of the task list until the host ends: one while the call is set
# up, and the last one taken, within the script's final pause after
# DestroyVoip2 (the host's own output is only read once it has ended).
live=""
last=""
while kill -0 "$host" 2>/dev/null; do
  now=$(threads)
  if [ -n "$now" ]; then last=$now; fi
  case "$now" in *v.capturer*) if [ -z "$live" ]; then live=$now; fi ;; esac
  sleep 0.1
done
gone=$last
wait "$host" || { cat "$D/call.out" "$D/call.err"; exit 1; }
host=""
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/call.out" || { cat "$D/call.out" "$D/call.err"; exit 1; }
echo "threads while the engine lives: $live"
echo "threads after DestroyVoip2:    $gone"
case "$live" in *v.capturer*) ;; *) echo "FAIL: no camera thread while the engine lives"; exit 1;; esac
case "$live" in *voip.net*) ;; *) echo "FAIL: no media thread while the engine lives"; exit 1;; esac
if echo "$gone" | grep -Eq 'v\.|render\.buf|voip\.net'; then
  echo "FAIL: video threads left after DestroyVoip2"; exit 1
fi

/usr/bin/python3 - "$D/call.log" <<'PYEOF'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
out = [l["payload"] for l in lines if l.get("dir") == "out" and isinstance(l.get("payload"), dict)]
invites = [json.loads(p["data"]) for p in out if p.get("command") == "voip_data" and '"invite"' in p.get("data", "")]
assert invites, out
data = json.loads(invites[0]["signaling_data"])
assert data["video"]["codecs"] == ["h264", "vp8"], data["video"]
print("invite offers", data["video"]["codecs"])
PYEOF
