#!/usr/bin/python3
"""Call records as protoc reads them.

stat_replay feeds scripted reports into a real call record on a kit thread
under a virtual clock and writes its message; protoc --decode with the
project's schemas shows the events, which each case compares in full.
Then the signalling summaries: every signalling-data text of a real two-host
call (page logs, fixtures/two_hosts_signalling.jsonl) and a few conference
texts are summarised by the record and by the Python reading below, written
from the signalling-data format, and the two must agree.

  call_record_test.py STAT_REPLAY SCHEMA_DIR FIXTURES
"""
import json
import os
import re
import subprocess
import sys
import tempfile

replay, schema_dir, fixtures = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="stat_record.")
subprocess.run(["protoc", "-I", schema_dir, "--python_out=" + work, "call_rec.proto"], check=True)
sys.path.insert(0, work)
import call_rec_pb2  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(script, peer="bob", wall=None):
    out = os.path.join(work, "rec.bin")
    args = [replay, "--peer", peer, "-o", out] + (["--wall", str(wall)] if wall else [])
    r = subprocess.run(args, input=script, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("stat_replay failed: " + r.stderr)
    with open(out, "rb") as f:
        decoded = subprocess.run(["protoc", "-I", schema_dir, "--decode=voip_stat_proto.CallRecord",
                                  "call_rec.proto"], stdin=f, capture_output=True, text=True, check=True).stdout
    with open(out, "rb") as f:
        parsed = call_rec_pb2.CallRecord.FromString(f.read())
    return r.stdout.strip(), decoded, parsed


def events_text(decoded):
    """The events of protoc's text as one line: 'event: eX field: v | ...'."""
    blocks = re.findall(r"^events \{\n(.*?)^\}", decoded, re.S | re.M)
    return " | ".join(" ".join(line.strip() for line in b.splitlines()) for b in blocks)


# name, peer, script, the events as protoc shows them (values outside an
# enum come last, as unknown fields), the signals emitted after creation
CASES = [
    ("relay through a turn candidate", "bob",
     "ConnectionStateUpdated 4 turn 1 local\nAdvance 600000\n",
     "event: eConnectionStateUpdated audio_connection: TURN video_connection: NotConnected",
     "changed 1 urgent 0 terminated 0"),
    ("unconnected twice: one event, watchdog re-armed", "bob",
     "CallStart\nConnectionStateUpdated 1 local 1 local\nAdvance 300000\n"
     "ConnectionStateUpdated 1 local 1 local\nAdvance 599999\nAdvance 1\n",
     "event: eCallStart | event: eConnectionStateUpdated audio_connection: NotConnected "
     "video_connection: NotConnected | ts_delta: 900000 event: eCallDestroyed reason: TR_AssumedDeadlock",
     "changed 3 urgent 1 terminated 1"),
    ("the mask preview has no watchdog", "@zambrel",
     "CallStart\nConnectionStateUpdated 1 local 1 local\nAdvance 6000000\n",
     "event: eCallStart | event: eConnectionStateUpdated audio_connection: NotConnected "
     "video_connection: NotConnected", "changed 2 urgent 1 terminated 0"),
    ("zrtp states", "bob",
     "ZrtpStateChanged 2 0\nZrtpStateChanged 11 305\nZrtpStateChanged 0 0\n",
     "event: eZRTP zrtp_state: Established sub_code: 307 | event: eZRTP zrtp_state: Failed sub_code: 305 | "
     "event: eZRTP zrtp_state: Trying", "changed 3 urgent 0 terminated 0"),
    ("an unnamed end code", "bob", "CallDestroyed 7\n",
     "event: eCallDestroyed 102: 1007", "changed 1 urgent 0 terminated 1"),
    ("named end codes", "bob", "CallDestroyed 128\nCallDestroyed 141\nCallDestroyed 133\nCallDestroyed 129\n",
     "event: eCallDestroyed reason: TR_Hangup | event: eCallDestroyed reason: TR_Busy | "
     "event: eCallDestroyed reason: TR_AcceptTimeout | event: eCallDestroyed reason: TR_HandledByAnotherInstance",
     "changed 4 urgent 0 terminated 4"),
    ("permissions found walking back", "bob",
     "MicrophonePermission 1\nMicrophonePermission 0\nMicrophonePermission 0\nMicrophonePermission 1\n"
     "CameraPermission 7\n",
     "event: eMicrophonePermission os_permission_status: Denied | "
     "event: eMicrophonePermission os_permission_status: Granted | "
     "event: eCameraPermission os_permission_status: Undefined", "changed 3 urgent 0 terminated 0"),
    ("stun addresses", "bob",
     "ConfigureStun stun:1.2.3.4:3478\nConfigureStun stun:0.1.2.3:3478\nConfigureStun 1.2.3.4\n"
     "ConfigureStun server 1.2.3.4\n",
     "event: eConfigureStun stun_ip: 16909060 | event: eConfigureStun | event: eConfigureStun | "
     "event: eConfigureStun", "changed 4 urgent 0 terminated 0"),
    ("relay and proxy", "bob", "ConfigureRelay 10.0.0.9:3478\nConfigureRelay none\nConfigureProxy 0\n"
     "ConfigureProxy 4\n",
     "event: eConfigureRelay relay_ip: 167772169 | event: eConfigureRelay | event: eConfigureProxy proxy: SOCKS5",
     "changed 3 urgent 0 terminated 0"),
    ("external events cut at 256", "bob", "SetExternalEvent y*256\nSetExternalEvent x*300\nSetExternalEvent \n",
     'event: eExternalEvent external_event: "%s" | event: eExternalEvent external_event: "%s$" | '
     "event: eExternalEvent" % ("y" * 256, "x" * 255), "changed 3 urgent 0 terminated 0"),
    ("levels", "bob", "AudioLevel 3 5500\nAudioLevel 0 5500\nAudioLevel 3 999\nAudioLevel 3 -2500\n",
     "event: eAudioStat audio_stat { tx_lvl { count: 5 } } | "
     "event: eAudioStat audio_stat { tx_lvl { count: 4294967294 } }", "changed 2 urgent 0 terminated 0"),
    ("jitter moments only when all four are measured", "bob",
     "AudioNet 50 2 1.0 2.0 0.0 4.0\nAudioNet 0 0 1.0 2.0 3.0 4.0\nAudioNet 0 0 0 0 0 0\n",
     "event: eAudioStat audio_stat { net { received: 50 lost: 2 } } | "
     "event: eAudioStat audio_stat { net { j_moments: 1 j_moments: 2 j_moments: 3 j_moments: 4 } }",
     "changed 2 urgent 0 terminated 0"),
    ("media repeat filters", "bob",
     "IncomingMediaUpdated 1 0\nIncomingMediaUpdated 1 1\nIncomingMediaUpdated 1 1\nOutgoingAudio 1\n"
     "OutgoingAudio 1\nOutgoingVideo 0\nActiveNetworkChanged 2 0\nActiveNetworkChanged 2 0\n"
     "ActiveNetworkChanged 3 13\nLowMemoryWarning 2 1\nLowMemoryWarning 2 0\n"
     "SetSendCodecA 121 48000 0\nSetSendCodecA 121 48000 0\nSetSendCodecA 96 16000 1\n"
     "SetSendCodecV 122 15 640 480 -4 0\nSetSendCodecV 122 15 640 480 -4 0\n",
     "event: eIncomingMediaUpdated audio_enabled: true video_enabled: false | "
     "event: eIncomingMediaUpdated video_enabled: true | event: eOutgoingMediaUpdated audio_enabled: true | "
     "event: eOutgoingMediaUpdated video_enabled: false | event: eNetworkChanged network_type: WiFi | "
     "event: eNetworkChanged network_type: Cellular network_subtype: LTE | "
     "event: eLowMemory warn_level: 2 bg_process_closed: true | "
     "event: eTxCodecA codec { pl: opus srate: 48000 lbm: false } | "
     "event: eTxCodecA codec { srate: 16000 lbm: true 1: 96 } | "
     "event: eTxCodecV codec { pl: H264 srate: 15 width: 640 height: 480 complexity: -4 lbm: false }",
     "changed 10 urgent 0 terminated 0"),
    ("devices and masks", "bob",
     "VideoDeviceStatus 1 0 1\nVideoDeviceStatus 9 0 0\nAudioDeviceStatus 3\nAudioDevicePath 2\n"
     "AudioDeviceError \nMaskLoadStatusUpdate 1 cat\nMaskLoadStatusUpdate 0 dog\nMaskLoadStatusUpdate 1 \n"
     "ReportHwEncoderError -5 \nAppCrashed boom\n",
     "event: eVideoDevStatus device_status: Stopped video_device_type: VirtualCamera | "
     "event: eVideoDevStatus device_status: Started 130: 18446744073709551615 | "
     "event: eAudioDevStatus device_status: InterruptEnd | event: eAudioDevPath audio_device_path: Bluetooth | "
     'event: eAudioDevError error_str: "" | event: eMaskLoad mask_name: "cat" | '
     'event: eMaskFail mask_name: "dog" | event: eMaskClear | event: eHWCodecError hwc_error_code: -5 | '
     'event: eAppCrash crash_info: "boom"', "changed 10 urgent 0 terminated 0"),
    ("conference creation", "bob",
     "CreateByAddMe carol 1 0 60\nCreateByInvitedPeer - 30\nCounterInviteReceived 00ff\n"
     "CounterInviteReceived \n",
     'event: eCreateByAddMe audio_enabled: true video_enabled: false inviter: "carol" timeout: 60 | '
     'event: eCreateByInvitedPeer inviter: "-" timeout: 30 | event: eInviteReceived relay_guid: "\\000\\377" | '
     'event: eInviteReceived relay_guid: "%s"' % ("\\000" * 16), "changed 4 urgent 2 terminated 0"),
    ("the 401st event is dropped, the end still ends the call", "bob",
     "Repeat 400 RingingReceived\nCallDestroyed 128\nAdvance 600000\n",
     None, "changed 400 urgent 0 terminated 1"),
    ("histograms: 1..200 entries, labels to match, at most 50", "bob",
     "Histogram a 200\nHistogram b 201\nHistogram c 3 2\nHistogram d 0\nRepeat 60 Histogram e 2\n",
     "", "changed 0 urgent 0 terminated 0"),
    ("signalling events", "bob@pstn",
     'InviteReceived 1 1 {"useragent":{"voip_ver":"3.4 date: 2026","ua_ver":"%s","caps":1}}\n'
     'AnswerOrHangupReceived 2 0 {"useragent":{"voip_ver":"9.9","ua_ver":"x","caps":1}}\n'
     "AnswerOrHangupReceived 2 0 {}\nAnswerOrHangupReceived 1 0 {}\nTransportMsgSent {}\n"
     'TransportMsgReceived {"candidate":[7]}\nTransportMsgSent {"mbm":5}\n' % ("u" * 65),
     'event: eInviteReceived transport_msg_info { peer_app_ver: "%s$" peer_voip_ver: "3.4 " } is_video: true '
     "push: true | event: eAnswerOrHangupReceived is_video: false answer_code: Busy | "
     "event: eAnswerOrHangupReceived is_video: false answer_code: DeclineOrHangup | "
     "event: eTransportMsgReceived transport_msg_info { } | "
     "event: eTransportMsgSent transport_msg_info { lbm: true }" % ("u" * 63),
     "changed 5 urgent 0 terminated 0"),
]

for name, peer, script, want, signals in CASES:
    got_signals, decoded, rec = run(script, peer)
    check(got_signals == signals, "%s: signals %r, want %r" % (name, got_signals, signals))
    if want is not None:
        got = events_text(decoded)
        check(got == want, "%s:\n got  %s\n want %s" % (name, got, want))
    check(rec.peer == peer and rec.account == "alice", name + ": account and peer")
    check(len(rec.guid) == 18 and rec.guid[:2] == b"\xba\xad", name + ": provisional GUID 0xBA 0xAD + 16 bytes")

_, decoded, rec = run("Repeat 400 RingingReceived\nCallDestroyed 128\n")
check(len(rec.events) == 400 and rec.events[-1].event == call_rec_pb2.Event.eRingingRecv, "400 events at most")
_, decoded, rec = run("Histogram a 200\nHistogram b 201\nHistogram c 3 2\nHistogram d 0\nRepeat 60 Histogram e 2\n")
check([h.name for h in rec.histograms] == ["a"] + ["e"] * 49 and len(rec.histograms[0].values) == 200,
      "histograms kept: %s" % [h.name for h in rec.histograms][:3])

# The first event sets ucs_time from the (virtual) wall clock; later ones
# carry the milliseconds since the one before, signed.
_, decoded, rec = run("CallStart\nAdvance 1500\nCallAccept\nAdvance 0\nRingingReceived\nSetFirstEventOffset 77\n",
                      wall=1797352858)
check(rec.ucs_time == (126 << 40 | 11 << 32 | 15 << 24 | 16 << 16 | 40 << 8 | 58), "ucs_time of the first event")
check([e.ts_delta for e in rec.events] == [77, 1500, 0] and not rec.events[2].HasField("ts_delta"),
      "ts_delta: %s" % [e.ts_delta for e in rec.events])
_, decoded, rec = run("UserRate 4 fine\nUserRate -1 \nSetAppKeys k=v\nAssignGuid 0102\n")
check(rec.score == -1 and rec.survey_data == "fine" and rec.app_keys == "k=v" and rec.guid == b"\x01\x02"
      and len(rec.events) == 0, "rating, keys and GUID")


# ---- summaries: the record beside a reading written from the format ----

def uint(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool) and v == int(v) and 0 <= v <= 0xFFFFFFFF


BITS = {("local", "udp"): 1, ("local", "tcp"): 8, "stun": 2, "relay": 4, "relaypeer": 4, "turn": 16}


def summarise(text):
    try:
        doc = json.loads(text)
    except ValueError:
        doc = {}
    if not isinstance(doc, dict):
        doc = {}
    s = {}
    ua = doc.get("useragent")
    if isinstance(ua, dict) and uint(ua.get("caps")):
        voip = ua.get("voip_ver") if isinstance(ua.get("voip_ver"), str) else ""
        app = ua.get("ua_ver") if isinstance(ua.get("ua_ver"), str) else ""
        voip = voip.split("date:")[0]
        if voip:
            s["peer_voip_ver"] = voip
        if len(app) > 64:
            app = app[:63] + "$"
        if app:
            s["peer_app_ver"] = app
    cands = doc.get("candidate")
    if isinstance(cands, list) and cands:
        gen, bits = -1, {"audio": 0, "video": 0}
        for c in cands:
            if not isinstance(c, dict):
                continue
            gen = max(gen, int(c.get("generation") or 0))
            b = BITS.get((c.get("type"), c.get("proto"))) or BITS.get(c.get("type"), 0)
            bits["audio" if "audio" in str(c.get("name", "")) else "video"] |= b
        video = doc.get("video")
        if isinstance(video, dict) and isinstance(video.get("codecs"), list):
            audio = doc.get("audio")
            if isinstance(audio, dict) and any(isinstance(n, str) for n in audio.get("codecs") or []):
                bits["audio"] |= 128
            if any(isinstance(n, str) for n in video["codecs"]):
                bits["video"] |= 128
        s["present"] = True
        if gen >= 0:
            s["generation"] = gen
        for k in ("audio", "video"):
            if bits[k]:
                s[k + "_bits"] = bits[k]
    peers = doc.get("peerList")
    if isinstance(peers, list) and peers:
        s["peers"] = sorted((p["email"], bool(p["confirmed"] and p["audio"]), bool(p["confirmed"] and p["video"]),
                             bool(p["confirmed"] and p["support_conf"])) for p in peers)
    if isinstance(doc.get("fast_connect"), (int, float)) and not isinstance(doc["fast_connect"], bool):
        s["fast_connect"] = doc["fast_connect"] == 2
    if uint(doc.get("mbm")):
        s["lbm"] = doc["mbm"] != 0
    if isinstance(doc.get("already_invited"), bool):
        s["already_invited"] = doc["already_invited"]
    return s


def from_record(hexbytes):
    if hexbytes == "-":
        return {}
    m = call_rec_pb2.Event.TransportMsgInfo.FromString(bytes.fromhex(hexbytes))
    s = {"present": True}
    for f in ("generation", "audio_bits", "video_bits", "peer_voip_ver", "peer_app_ver", "fast_connect", "lbm",
              "already_invited"):
        if m.HasField(f):
            s[f] = getattr(m, f)
    if m.peers:
        s["peers"] = [(p.user, p.audio, p.video, p.has_conf) for p in m.peers]
    return s


texts = []
with open(os.path.join(fixtures, "two_hosts_signalling.jsonl"), encoding="utf-8") as f:
    texts = [json.loads(line)["signaling_data"] for line in f if line.strip()]
check(len(texts) >= 10 and any("candidate" in t for t in texts), "the fixture holds a call's signalling")
texts += [
    json.dumps({"peerList": [{"email": "z@x", "confirmed": True, "invited_by": "a", "support_conf": True,
                              "audio": True, "video": False},
                             {"email": "b@x", "confirmed": False, "invited_by": "a"}],
                "fast_connect": 2, "timeoutSec": 60}),
    json.dumps({"fast_connect": 1}), json.dumps({"mbm": 5}), "{}", "not json",
    json.dumps({"candidate": [{"name": "audio_rtp", "type": "local", "proto": "udp", "generation": 0},
                              {"name": "audio_rtp", "type": "stun", "proto": "udp", "generation": 2},
                              {"name": "video_rtp", "type": "relay", "proto": "udp", "generation": 1}]}),
]
r = subprocess.run([replay, "--summarise"], input="\n".join(t.replace("\n", " ") for t in texts) + "\n",
                   capture_output=True, text=True, check=True)
lines = r.stdout.split()
check(len(lines) == len(texts), "one summary per text")
for text, hexbytes in zip(texts, lines):
    ours, theirs = from_record(hexbytes), summarise(text)
    if "present" in ours and "present" not in theirs and len(ours) > 1:
        theirs["present"] = True
    if ours != theirs:
        check(False, "summary of %s:\n record %s\n python %s" % (text[:200], ours, theirs))
check(from_record(lines[-1]) == {"present": True, "generation": 2, "audio_bits": 3, "video_bits": 4},
      "audio_rtp local+stun, video_rtp relay: bits 3 and 4, generation 2")

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("call records: %d cases and %d signalling summaries agree" % (len(CASES), len(texts)))
