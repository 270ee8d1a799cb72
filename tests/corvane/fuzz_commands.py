#!/usr/bin/python3
"""Sends the plug-in, through pphost with a running engine, every page
command with malformed and hostile arguments (wrong types, huge numbers,
over-long ids, zero bytes, broken UTF-8, deep nesting), as plain calls and as
call-and-wait requests. The plug-in must answer with its error lines, keep
running and still drive the engine afterwards; every envelope it posted
must follow the envelope rules (checked by pphost) and parse with Python's
json."""
import json
import random
import subprocess
import sys
import tempfile

pphost, plugin = sys.argv[1], sys.argv[2]
rng = random.Random(20261216)

COMMANDS = [
    "voip_setAccount", "voip_data", "voip_callStart", "voip_callStop", "voip_callAccept", "voip_callDecline",
    "voip_enableOutgoingVideo", "voip_enableOutgoingAudio", "voip_enableRtpDump", "voip_setDevice",
    "voip_muteMic", "voip_isMicMuted", "voip_isGLAvailable", "voip_enumDevices", "voip_getSAS",
    "voip_mainWindowAdd", "voip_secondaryWindowAdd", "voip_mainWindowRemove", "voip_secondaryWindowRemove",
    "voip_setSound", "reply_something", "test_callandwait", "test_int", "enum_devices",
    "voip_", "VOIP_MUTEMIC", "voip_muteMic ", "", "x" * 5000,
]
KEYS = ["id", "data", "video", "busy", "enable", "device_type", "uid", "mute", "filename", "sound_event", "int"]
LONG = "p" * 200000
VALUES = [
    None, True, False, 0, -1, 1, 3.9, -0.5, 12, 13, 2**31, 2**63, 2**64 - 1, -2**63, 1e300, -1e300, 1e-300,
    "", "true", "1", "audio_recording", "audio_playback", "video_capturing", "speaker", "@zambrel", "@pstn",
    "bob\u0000evil", "\u00e9\u540d\U0001f600", "../../etc/passwd", "%s%n%x", LONG, "u" * 511, "u" * 512,
    [], [1, "x"], {}, {"a": {"b": [None]}}, [[[[[[[[[[]]]]]]]]]],
    '{"type":"invite","user_id":"bob","session_guid":"' + "f" * 32 + '"}', "{" * 1000,
]


def envelope(kind, seq, payload_text):
    return "raw 1 " + json.dumps([kind, seq, payload_text], separators=(",", ":"))


def hostile_payload():
    obj = {"command": rng.choice(COMMANDS)}
    for key in rng.sample(KEYS, rng.randint(0, 4)):
        obj[key] = rng.choice(VALUES)
    if rng.random() < 0.1:
        obj["command"] = rng.choice(VALUES)
    return json.dumps(obj, separators=(",", ":"))


lines = ["create 1", "create 2", "view 1 320 240"]
with tempfile.TemporaryDirectory() as d:
    lines.append('handshake 1 {"instance_type":"main","voip_path":"%s/data"}' % d)
    lines.append("expect-out 'successfully initialized Voip2 instance'")
    lines.append('handshake 2 {"instance_type":"secondary"}')
    seq = 1000
    cases = 0
    for command in COMMANDS[:24]:
        for value in VALUES:
            for key in KEYS:
                if rng.random() > 0.25:
                    continue
                seq += 1
                lines.append(envelope(rng.randint(0, 1), seq,
                                      json.dumps({"command": command, key: value}, separators=(",", ":"))))
                cases += 1
    for _ in range(1500):
        seq += 1
        lines.append(envelope(rng.randint(0, 1), seq, hostile_payload()))
        cases += 1
    # Broken UTF-8 and lone surrogates inside the payload text.
    for raw in ['[1,5,"{\\"command\\":\\"voip_setAccount\\",\\"id\\":\\"\xff\\"}"]',
                '[1,5,"{\\"command\\":\\"voip_callStart\\",\\"id\\":\\"\\\\ud800\\"}"]',
                '[1,5,"{\\"command\\":\\"voip_getSAS\\",\\"id\\":\\"\\\\udfff\\\\ud800\\"}"]']:
        lines.append("raw 1 " + raw)
        cases += 1
    # The error lines the hostile arguments call for.
    lines += [
        envelope(0, 1, json.dumps({"command": "voip_setDevice", "device_type": "audio_playback", "uid": LONG})),
        "expect-out '^page_commands\\.cpp:[0-9]+: uid of 200000 bytes is longer than 511, no device set$'",
        envelope(0, 2, json.dumps({"command": "voip_setSound", "sound_event": -1e300, "filename": "x"})),
        "expect-out '^page_commands\\.cpp:[0-9]+: sound_event -9223372036854775808 is outside 0\\.\\.12, ignored$'",
        envelope(0, 3, json.dumps({"command": "voip_callAccept", "id": "bob\u0000evil"})),
        "expect-out '^page_commands\\.cpp:[0-9]+: command voip_callAccept failed: \"id\" holds a zero byte$'",
        envelope(1, 4, json.dumps({"command": "voip_enumDevices", "device_type": ["audio_playback"]})),
        "expect-out '^page_commands\\.cpp:[0-9]+: device_type is not supported$'",
        envelope(0, 5, json.dumps({"command": "voip_callStart", "id": LONG, "video": True})),
        # Still alive and still driving the engine.
        'call 1 {"command":"voip_muteMic","mute":true}',
        'callwait 1 {"command":"voip_isMicMuted"}',
        "destroy 2",
        "destroy 1",
        "expect-out '^voip_wrapper\\.cpp:[0-9]+: voip destroyed$'",
    ]
    script = d + "/fuzz.txt"
    with open(script, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines) + "\n")
    run = subprocess.run([pphost, "--plugin", plugin, "--script", script, "--page-log", d + "/page.log",
                          "--quiet-plugin", "--quiet-page"], capture_output=True)
    out = run.stdout.decode(errors="replace")
    err = run.stderr.decode(errors="replace")
    if run.returncode != 0 or " passed, 0 failed" not in out:
        print(out[-4000:])
        print(err[-4000:])
        sys.exit("the plug-in did not survive %d hostile commands" % cases)
    log = [json.loads(l) for l in open(d + "/page.log", encoding="utf-8")]
    posted = [m for m in log if m["dir"] == "out"]
    assert all("error" not in m for m in posted), [m for m in posted if "error" in m][:3]
    last = [m["payload"] for m in posted if m["type"] == 2][-1]
    assert last == {"muted": True}, last
    print("%d hostile commands, %d page messages, plug-in alive" % (cases, len(posted)))
