#!/usr/bin/env bash
# An outgoing call driven by the page, under the host, with the plug-in's
# transport gathering on loopback (CORVANE_ICE_LOOPBACK=1): voip_setAccount
# and voip_callStart give session event 0 and an invite whose signalling data
# is checked with Python's json; an acceptance naming another call's GUID
# changes nothing, the acceptance with the invite's GUID gives session event
# 4, and starting a second call to the same peer changes nothing.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

stale=0123456789abcdef0123456789abcdef
cat > "$D/call.txt" <<EOF
create 1
view 1 640 480
handshake 1 {"instance_type":"main","voip_path":"$D/data"}
expect-out '^voip_wrapper\.cpp:[0-9]+: successfully initialized Voip2 instance'
call 1 {"command":"voip_setAccount","id":"alice"}
call 1 {"command":"voip_callStart","id":"bob","video":false}
expect-page '"command":"voip_sessionEvent"' '"session_event":0' '"user_id":"bob"'
expect-page '"command":"voip_data"' 'invite'
capture G voip_data /data/sessionGuid
voipdata 1 {"type":"accept","user_id":"bob","sessionGuid":"$stale","video":false,"signaling_data":"{\"timeoutSec\":45}\n"}
# The worker has handled the stale acceptance once a getter returns; its
# reports would reach the page well within the pause.
callwait 1 {"command":"voip_isMicMuted"}
sleep 200
# \$G is the capture, substituted when the line is played.
voipdata 1 {"type":"accept","user_id":"bob","sessionGuid":"\$G","video":false,"signaling_data":"{\"timeoutSec\":45}\n"}
expect-page '"command":"voip_sessionEvent"' '"session_event":4' '"user_id":"bob"'
call 1 {"command":"voip_callStart","id":"bob","video":false}
callwait 1 {"command":"voip_isMicMuted"}
sleep 300
destroy 1
expect-out '^voip_wrapper\.cpp:[0-9]+: voip destroyed$'
EOF

CORVANE_ICE_LOOPBACK=1 "$pphost" --plugin "$plugin" --page-log "$D/call.log" --script "$D/call.txt" \
  > "$D/call.out" 2> "$D/call.err" || { cat "$D/call.out" "$D/call.err"; exit 1; }
grep -q "^[1-9][0-9]* passed, 0 failed$" "$D/call.out" || { cat "$D/call.out" "$D/call.err"; exit 1; }

/usr/bin/python3 - "$D/call.log" "$stale" <<'EOF'
import json, sys

lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
stale = sys.argv[2]
payloads = [(l["dir"], l["payload"]) for l in lines if isinstance(l.get("payload"), dict)]
out = [p for d, p in payloads if d == "out"]

# Call progress only; connection and media reports (20..49) follow the transport.
events = [(p["user_id"], p["session_event"]) for p in out
          if p.get("command") == "voip_sessionEvent" and not 20 <= p["session_event"] < 128]
assert events == [("bob", 0), ("bob", 4)], events

sent = [p for p in out if p.get("command") == "voip_data"]
messages = [json.loads(p["data"]) for p in sent]
invites = [m for m in messages if m["type"] == "invite"]
assert len(invites) == 1, messages
invite = invites[0]
assert invite["user_id"] == "bob" and invite["video"] is False, invite
guid = invite["sessionGuid"]
assert len(guid) == 32 and all(c in "0123456789abcdef" for c in guid) and guid != stale, guid
data = json.loads(invite["signaling_data"])
assert data["timeoutSec"] == 60, data
assert data["fast_connect"] == 2, data
assert data["peerList"] == [], data
# The transport message of the real transport: its loopback candidates and
# the information block (versions, caps, jitter-buffer flags, hello hash).
cands = data["candidate"]
assert cands and all(c["ip"] == "127.0.0.1" for c in cands), data
assert ("audio_rtp", "udp") in [(c["name"], c["proto"]) for c in cands], data
ua = data["useragent"]
assert ua["caps"] == 3847 and ua["state"] == 7 and ua["ua_ver"] == "ZLX_PP_build_10", ua
assert ua["voip_ver"].startswith("voip linux release version:0.0.0.0 date:"), ua
assert data["jb_flags"] == 3 and len(data["zrtp-hash"].split(" ")[1]) == 64, data
first = sent[messages.index(invite)]
assert first["from"] == "alice" and first["voipOutgoingMsg"] == 30, first

# The acceptance with the invite's GUID, not the stale one, made the call
# active: event 4 follows the second accept, and the transport message that
# activation sends carries the same GUID.
order = [(d, p.get("command"), p.get("data", "")) for d, p in payloads]
accepts = [i for i, (d, c, text) in enumerate(order) if d == "in" and c == "voip_data" and '"accept"' in text]
assert len(accepts) == 2 and stale in order[accepts[0]][2] and guid in order[accepts[1]][2], accepts
event4 = next(i for i, (d, p) in enumerate(payloads) if d == "out" and p.get("session_event") == 4)
assert event4 > accepts[1], (event4, accepts)
transport = [m for m in messages if m["type"] == "transport_msg"]
assert len(transport) == 1 and transport[0]["sessionGuid"] == guid, messages
print("outgoing call checked:", guid)
EOF
