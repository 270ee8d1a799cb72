#!/usr/bin/env bash
# The page drives the engine, under the host on Mesa. First run: the
# handshake starts the engine, the microphone mute round-trips through the
# engine's worker, GL is available, a call's session event comes back from
# the engine's callback thread, device-type names outside the table are
# refused, the plug-in's own call-and-wait is answered by the page and
# logged, destroying the main instance destroys the engine. Second run: the
# data folder cannot be made, so there is no engine; every command fails
# with its line, nothing crashes, and the window and GL paths still answer.
# The replies in the page log are checked with Python's json.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

run() {  # run NAME [host options...]: plays $D/NAME.txt, logs to $D/NAME.*
  local name=$1
  shift
  "$pphost" --plugin "$plugin" --page-log "$D/$name.log" --script "$D/$name.txt" "$@" \
    > "$D/$name.out" 2> "$D/$name.err" || { cat "$D/$name.out" "$D/$name.err"; exit 1; }
  grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/$name.out" || { cat "$D/$name.out" "$D/$name.err"; exit 1; }
}

long=$(printf 'u%.0s' {1..600})
cat > "$D/engine.txt" <<EOF
create 1
create 2
view 1 640 480
handshake 1 {"instance_type":"main","voip_path":"$D/data"}
expect-out '^voip_wrapper\.cpp:[0-9]+: VoipWrapper init$'
expect-out '^voip_wrapper\.cpp:[0-9]+: successfully initialized Voip2 instance\. path: $D/data$'
handshake 2 {"instance_type":"secondary"}
callwait 1 {"command":"voip_isMicMuted"}
call 1 {"command":"voip_muteMic","mute":true}
callwait 1 {"command":"voip_isMicMuted"}
callwait 1 {"command":"voip_muteMic","mute":"false"}
callwait 1 {"command":"voip_muteMic"}
callwait 1 {"command":"voip_isGLAvailable"}
callwait 1 {"command":"voip_enumDevices","device_type":"audio_playback"}
callwait-none 1 {"command":"voip_enumDevices","device_type":"speaker"} 300
expect-out '^page_commands\.cpp:[0-9]+: device_type is not supported$'
call 1 {"command":"voip_setDevice","device_type":"speaker","uid":"x"}
expect-out '^page_commands\.cpp:[0-9]+: device_type .speaker. is not supported$'
call 1 {"command":"voip_setDevice","device_type":"audio_playback","uid":"$long"}
expect-out '^page_commands\.cpp:[0-9]+: uid of 600 bytes is longer than 511, no device set$'
call 1 {"command":"voip_isMicMuted"}
callwait-none 1 {"command":"voip_getSAS","id":"nobody"} 300
callwait 1 {"command":"reply_something"}
autoreply reply_something {"ok":true}
call 1 {"command":"test_callandwait"}
expect-out '^reply received; seq=[0-9]+, message=\{"ok":true\}$'
call 1 {"command":"voip_setSound","sound_event":3.9,"filename":"ring.wav"}
call 1 {"command":"voip_setSound","sound_event":13,"filename":"ring.wav"}
expect-out '^page_commands\.cpp:[0-9]+: sound_event 13 is outside 0\.\.12, ignored$'
call 1 {"command":"voip_setAccount","id":"alice@example.org"}
expect-out '^page_commands\.cpp:[0-9]+: voip_setAccount done, user_id=alice@example\.org$'
call 1 {"command":"voip_callStart","id":"bob","video":false}
expect-out '^page_commands\.cpp:[0-9]+: voip_callStart id=bob done$'
expect-page "command":"voip_sessionEvent" "session_event":0, "user_id":"bob" "account_uid":"alice@example\.org"
call 1 {"command":"voip_callStop"}
call 1 {"command":"test_int","int":"12"}
expect-out '^page_commands\.cpp:[0-9]+: s_int=12, i_int=0$'
call 1 {"command":"test_int"}
expect-out '^page_commands\.cpp:[0-9]+: s_int=, i_int=0$'
destroy 2
call 1 {"command":"voip_secondaryWindowAdd"}
expect-out '^page_commands\.cpp:[0-9]+: secondary instance not found$'
callwait 1 {"command":"voip_isMicMuted"}
destroy 1
expect-out '^voip_wrapper\.cpp:[0-9]+: voip destroyed$'
EOF
run engine

# A regular file where the data folder's parent should be: no engine.
touch "$D/file"
cat > "$D/none.txt" <<EOF
create 1
view 1 64 48
handshake 1 {"instance_type":"main","voip_path":"$D/file/data"}
expect-out '^voip_wrapper\.cpp:[0-9]+: VoipWrapper init$'
expect-out '^voip_wrapper\.cpp:[0-9]+: no voip engine: data folder .$D/file/data. is missing or cannot be made$'
callwait-none 1 {"command":"voip_isMicMuted"} 200
expect-out '^page_commands\.cpp:[0-9]+: command voip_isMicMuted failed: no voip engine$'
call 1 {"command":"voip_callStart","id":"bob","video":true}
expect-out '^page_commands\.cpp:[0-9]+: command voip_callStart failed: no voip engine$'
call 1 {"command":"call_start"}
expect-out '^page_commands\.cpp:[0-9]+: command call_start failed: no voip engine$'
call 1 {"command":"voip_data","data":"{}"}
expect-out '^page_commands\.cpp:[0-9]+: command voip_data failed: no voip engine$'
callwait 1 {"command":"voip_isGLAvailable"}
callwait 1 {"command":"reply_something"}
call 1 {"command":"voip_mainWindowRemove"}
destroy 1
EOF
run none --gl=null
# The host copies the plug-in's lines to its standard error.
grep -q "plugin| .*VoipWrapper init" "$D/none.err" || { echo "the plug-in's lines are not where they are looked for"; exit 1; }
if grep -q "voip destroyed\|successfully initialized" "$D/none.out" "$D/none.err"; then
  echo "an engine was reported without one"
  exit 1
fi

/usr/bin/python3 - "$D/engine.log" "$D/none.log" <<'EOF'
import json, sys

def replies(path):
    lines = [json.loads(l) for l in open(path, encoding="utf-8")]
    bad = [l for l in lines if "error" in l]
    assert not bad, bad
    asked = {l["seq"]: l["payload"]["command"] for l in lines if l["dir"] == "in" and l["type"] == 1}
    return lines, [(asked[l["seq"]], l["payload"]) for l in lines if l["dir"] == "out" and l["type"] == 2]

lines, got = replies(sys.argv[1])
# The playout devices are this machine's (the sound server's or the sound
# card's): each one named, with an id to select it by.
devices = [p for c, p in got if c == "voip_enumDevices"]
assert len(devices) == 1 and isinstance(devices[0], list), got
assert all(set(d) == {"name", "uid"} and d["name"] and d["uid"] for d in devices[0]), devices
got = [(c, None if c == "voip_enumDevices" else p) for c, p in got]
assert got == [
    ("voip_isMicMuted", {"muted": False}),
    ("voip_isMicMuted", {"muted": True}),         # a plain voip_muteMic still mutes
    ("voip_muteMic", {"muted": False}),           # "false" as text is no boolean: false
    ("voip_muteMic", {"muted": False}),
    ("voip_isGLAvailable", {"available": True}),  # Mesa
    ("voip_enumDevices", None),
    ("reply_something", {"id": 1, "name": "corvane plug-in", "text": "this is reply from nacl"}),
    ("voip_isMicMuted", {"muted": False}),
], got
# The plug-in's own request and the page's answer carry the same number.
request = [l for l in lines if l["dir"] == "out" and l["type"] == 1]
assert [r["payload"] for r in request] == [{"command": "reply_something"}], request
answer = [l for l in lines if l["dir"] == "in" and l["type"] == 2]
assert [(a["seq"], a["payload"]) for a in answer] == [(request[0]["seq"], {"ok": True})], answer
# Engine events reach the page from the engine's callback thread.
events = [l for l in lines if l["dir"] == "out" and l["type"] == 0 and l["payload"].get("command") == "voip_sessionEvent"]
assert events and all(e["thread"].endswith("voip.s") for e in events), events
assert events[0]["payload"] == {"account_uid": "alice@example.org", "command": "voip_sessionEvent",
                                "session_event": 0, "user_id": "bob"}, events[0]

_, got = replies(sys.argv[2])
assert got == [
    ("voip_isGLAvailable", {"available": False}),  # --gl=null: the host gives no context
    ("reply_something", {"id": 1, "name": "corvane plug-in", "text": "this is reply from nacl"}),
], got
print("engine and no-engine scenarios OK")
EOF
