#!/usr/bin/env python3
"""Checks the signalling tool's formats with Python's json module.

usage: signalling_tool_test.py TOOL FIXTURES_DIR
"""
import json
import os
import subprocess
import sys

TOOL, FIXTURES = sys.argv[1], sys.argv[2]
GUID = "00112233445566778899aabbccddeeff"
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args, stdin=b""):
    p = subprocess.run([TOOL, *args], input=stdin, capture_output=True, check=True)
    return p.stdout, p.stderr


def fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return json.load(f)


def compact(obj):
    # What the engine's compact writer must produce: sorted members, no blanks,
    # ASCII-only escapes, one closing line feed. JSON lets DEL stand as it is,
    # which the engine does and Python does not.
    text = json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=True) + "\n"
    return text.replace("\\u007f", "\x7f")


# ---- native messages: members, JSON types, escaping ----
NAMES = [
    "bob@example.org",
    'quote"in',
    "back\\slash",
    "ctl\x01\x02\x1f\t\r\n\b\x0cend",
    "caf\u00e9 \u6f22\u5b57 \U0001F600",
    "slash/and\x7fdel",
]
SIGNALING_DATA = '{"timeoutSec":60}\n'
MEMBERS = {
    "alloc": {"type", "user_id", "sessionGuid"},
    "invite": {"type", "user_id", "sessionGuid", "signaling_data", "video"},
    "accept": {"type", "user_id", "sessionGuid", "signaling_data", "video"},
    "decline": {"type", "user_id", "sessionGuid", "signaling_data"},
    "busy": {"type", "user_id", "sessionGuid", "signaling_data", "subtype"},
    "transport": {"type", "user_id", "sessionGuid", "signaling_data"},
}
WIRE_TYPE = {"alloc": "ice_config_request", "invite": "invite", "accept": "accept", "decline": "decline",
             "busy": "decline", "transport": "transport_msg"}
READ_TYPE = {"invite": 1, "accept": 2, "decline": 3, "busy": 3, "transport": 5, "alloc": -1}

for name in NAMES:
    for kind, members in MEMBERS.items():
        args = ["native-write", "decline" if kind == "busy" else kind, "--peer", name, "--guid", GUID,
                "--video", "true", "--data", SIGNALING_DATA + name]
        if kind == "busy":
            args.append("--busy")
        out, err = run(*args)
        label = f"{kind} {name!r}"
        text = out.decode("ascii")  # non-ASCII must leave as \u escapes
        check(text.endswith("\n") and text.count("\n") == 1, f"{label}: one line with a closing line feed")
        msg = json.loads(text)
        check(set(msg) == members, f"{label}: members {sorted(msg)}")
        check(text == compact(msg), f"{label}: compact sorted form\n  got  {text!r}\n  want {compact(msg)!r}")
        check(msg["type"] == WIRE_TYPE[kind] and msg["user_id"] == name, f"{label}: type and peer survive")
        check(msg["sessionGuid"] == GUID, f"{label}: sessionGuid")
        if "signaling_data" in members:
            check(msg["signaling_data"] == SIGNALING_DATA + name, f"{label}: signaling_data survives")
        if "video" in members:
            check(msg["video"] is True, f"{label}: video is a JSON boolean")
        if kind == "busy":
            check(msg["subtype"] == "busy", f"{label}: subtype")
        meta = json.loads(err)
        check(meta["kind"] == 30 and meta["calls"] == 1, f"{label}: one message of kind 30")
        check(meta["last"] == (kind in ("decline", "busy")), f"{label}: last-message flag only on declines")
        check(meta["length"] == len(out), f"{label}: length")

        # And back through the reader: the peer's name and data come out unchanged.
        rec_out, _ = run("native-read", stdin=out)
        result = json.loads(rec_out)
        check(result["ok"] and len(result["records"]) == 1, f"{label}: reads back")
        if result["records"]:
            rec = result["records"][0]
            check(rec["type"] == READ_TYPE[kind] and rec["peer"] == name and rec["guid"] == GUID,
                  f"{label}: read back as {rec}")
            check(rec["declineEx"] == (2 if kind == "busy" else 0 if kind == "decline" else -1),
                  f"{label}: decline reason")

out, _ = run("native-write", "alloc", "--peer", "bob")
check(set(json.loads(out)) == {"type", "user_id"}, "ice_config_request for the zero GUID has no sessionGuid")

# ---- ICE URLs: each case alone in one "ice_configuration" ----
for case in fixture("ice_urls.json"):
    msg = {"type": "ice_configuration", "user_id": "srv", "sessionGuid": GUID,
           "ice_servers": [{"urls": [case["url"]], "username": "u", "credentialType": "password", "credential": "c"}]}
    out, _ = run("native-read", stdin=json.dumps(msg).encode())
    result = json.loads(out)
    check(result["ok"], f"url {case['url']!r}: decodes")
    rec = result["records"][0]
    lists = {"stun": rec["stun"], "udp": rec["udpRelays"], "tcp": rec["tcpRelays"]}
    for key, got in lists.items():
        want = [case["address"]] if case["list"] == key else []
        check(got == want, f"url {case['url']!r}: {key} list {got} != {want}")
    check(rec["allocGuid"] == GUID and rec["iceUsername"] == "u" and rec["iceCredential"] == "c",
          f"url {case['url']!r}: allocation id and credentials")

# ---- GUIDs against values computed here ----
def guid_text(data: bytes) -> str:
    return data.hex()


for text in ["", "ab", "0123456789ABCDEFabcdef0123456789", GUID + "trailing", "30" * 16, "fFfF"]:
    out, _ = run("guid", "--from-string", text)
    got = json.loads(out)
    want = bytes.fromhex((text[:32] + "0" * 32)[:32]).hex()
    check(got["ok"] and got["hex"] == want, f"guid from {text!r}: {got['hex']} != {want}")
    check(got["zero"] == (bytes.fromhex(want) == b"0" * 16), f"guid from {text!r}: zero flag")
out, _ = run("guid", "--from-string", "12zz")
got = json.loads(out)
check(not got["ok"] and got["hex"] == "12" + "30" * 15, f"guid stops at a bad digit: {got}")

for chat in ["255@chat.example", "16", "0@x", "@1", "18446744073709551615", "18446744073709551617@c",
             "99999999999999999999999999", "123456789012345678"]:
    out, _ = run("guid", "--chat", chat)
    got = json.loads(out)
    value = 0
    for ch in chat.split("@")[0].encode():
        value = (value * 10 + ch - ord("0")) % 2**64
    want = guid_text(b"0" * 16) if value == 0 else guid_text(format(value, "016x").encode())
    check(got["hex"] == want, f"chat {chat!r}: {got['hex']} != {want}")
    check(got["zero"] == (value == 0), f"chat {chat!r}: zero flag")

out, _ = run("guid", "--random", "500")
randoms = json.loads(out)["random"]
check(len(set(randoms)) == 500, "random GUIDs are distinct")
check(all(len(g) == 32 and g == g.lower() and int(g, 16) >= 0 for g in randoms), "random GUID text form")
ones = sum(bin(int(g, 16)).count("1") for g in randoms)
check(abs(ones / (500 * 128) - 0.5) < 0.02, f"random GUID bits look uniform ({ones} ones)")

# ---- relay configuration text ----
for case in fixture("relay_cases.json"):
    out, _ = run("relay", case["text"], "user \"1\"", "pa\\ss")
    got = json.loads(out)
    entries = [[[p["proto"], p["ip"], p["host"], p["port"]] for p in e["ports"]] for e in got]
    check(entries == case["entries"], f"relay {case['text']!r}: {entries} != {case['entries']}")
    check(all(e["username"] == 'user "1"' and e["password"] == "pa\\ss" for e in got),
          f"relay {case['text']!r}: credentials on every entry")

# ---- signalling data: writer -> text -> reader over the fixture set ----
def expect_type(doc, path, kind, label):
    value = doc
    for key in path:
        value = value[key]
    ok = {"uint": isinstance(value, int) and not isinstance(value, bool) and value >= 0,
          "int": isinstance(value, int) and not isinstance(value, bool),
          "float": isinstance(value, float), "str": isinstance(value, str),
          "bool": isinstance(value, bool), "null": value is None}[kind]
    check(ok, f"{label}: {'.'.join(map(str, path))} is {kind} (got {value!r})")


for case in fixture("sd_roundtrip.json"):
    label, calls = case["name"], case["calls"]
    out, _ = run("sd-write", stdin=json.dumps(calls).encode())
    text = out.decode("ascii")
    check(text.endswith("\n") and text.count("\n") == 1, f"{label}: one line")
    doc = json.loads(text)
    check(text == compact(doc), f"{label}: compact sorted form")
    keys = set(doc)

    rd = json.loads(run("sd-read", stdin=out)[0])
    base = json.loads(calls["base"]) if "base" in calls else {}
    if "timeoutSec" in calls:
        expect_type(doc, ["timeoutSec"], "uint", label)
        check(rd["timeoutSec"] == {"ok": True, "value": calls["timeoutSec"]}, f"{label}: timeoutSec")
    if "fast_connect" in calls:
        expect_type(doc, ["fast_connect"], "int", label)
        check(doc["fast_connect"] == (2 if calls["fast_connect"] else 0), f"{label}: fast_connect 2/0")
        check(rd["fast_connect"] == {"ok": True, "value": calls["fast_connect"]}, f"{label}: fast_connect read")
    if "peerList" in calls:
        for i, peer in enumerate(calls["peerList"]):
            for key, kind in [("email", "str"), ("confirmed", "bool"), ("invited_by", "str")]:
                expect_type(doc, ["peerList", i, key], kind, label)
            flags = {"support_conf", "audio", "video"} & set(doc["peerList"][i])
            check(flags == ({"support_conf", "audio", "video"} if peer["confirmed"] else set()),
                  f"{label}: flags only for confirmed peers")
            got = rd["peerList"]["value"][peer["email"]]
            check(got["confirmed"] == peer["confirmed"] and got["invitedBy"] == peer["invitedBy"] and
                  got["audio"] == (peer.get("audio", False) and peer["confirmed"]), f"{label}: peer {peer['email']!r}")
        check(rd["invite"]["ok"] and rd["invite"]["peers"] == len(calls["peerList"]), f"{label}: invite reader")
    if "already_invited" in calls:
        expect_type(doc, ["already_invited"], "bool", label)
        check(rd["already_invited"] == {"ok": True, "value": True}, f"{label}: already_invited")
    if "addMe" in calls:
        a = calls["addMe"]
        check(rd["addMe"] == {"ok": True, **a}, f"{label}: addMe {rd['addMe']}")
        expect_type(doc, ["addMe", "timeoutSec"], "uint", label)
    if "removePeer" in calls:
        check(rd["removePeer"] == {"ok": True, "email": calls["removePeer"]}, f"{label}: removePeer")
    if "acceptedPeer" in calls:
        check(rd["acceptedPeer"] == {"ok": True, **calls["acceptedPeer"]}, f"{label}: acceptedPeer {rd['acceptedPeer']}")
        check(set(doc["acceptedPeer"]) == {"email", "audio", "video", "support_conf", "timeoutSec"},
              f"{label}: acceptedPeer members")
    if "invitedPeer" in calls:
        check(rd["invitedPeer"] == {"ok": True, **calls["invitedPeer"]}, f"{label}: invitedPeer")
    if "confGUID" in calls:
        check(doc["confGUID"] == calls["confGUID"] and rd["confGUID"]["value"] == calls["confGUID"], f"{label}: confGUID")
    if "tag" in calls:
        check(rd["tag"] == {"ok": True, "value": calls["tag"]}, f"{label}: tag")
    if "mbm" in calls:
        expect_type(doc, ["mbm"], "uint", label)
        check(doc["mbm"] == 1 and rd["mbm"] == {"ok": True, "value": True}, f"{label}: mbm")
    if "candidateBatches" in calls:
        sent = [c for batch in calls["candidateBatches"] for c in batch]
        check(len(doc["candidate"]) == len(sent), f"{label}: every batch appended")
        for i, c in enumerate(sent):
            for key, kind in [("port", "str"), ("priority", "float"), ("generation", "uint"), ("ip", "str"),
                              ("name", "str"), ("proto", "str"), ("type", "str")]:
                expect_type(doc, ["candidate", i, key], kind, label)
            check(("network_name" in doc["candidate"][i]) == bool(c["network_name"]),
                  f"{label}: network_name only when not empty")
            got = rd["candidates"]["value"][i]
            check(got == c, f"{label}: candidate {i} {got} != {c}")
    if "useragentState" in calls:
        expect_type(doc, ["useragent", "state"], "uint", label)
        check(rd["useragentState"] == {"ok": True, "value": calls["useragentState"]}, f"{label}: useragent state")
    if "useragentInfo" in calls:
        check(rd["useragentInfo"] == {"ok": True, **calls["useragentInfo"]}, f"{label}: useragent info")
        check(doc["useragent"]["state"] == calls["useragentState"], f"{label}: info keeps the state")
    if "codecs" in calls:
        c = calls["codecs"]
        if c["audio"]:
            check(doc["audio"] == {"codecs": c["audio"]}, f"{label}: audio codecs")
        else:
            expect_type(doc, ["audio"], "null", label)
        expect_type(doc, ["video", "cap", "cmpl"], "int", label)
        check(rd["codecs"] == {"ok": True, **c}, f"{label}: codecs {rd['codecs']}")
    if "jb_flags" in calls:
        expect_type(doc, ["jb_flags"], "uint", label)
        check(rd["jb_flags"] == {"ok": True, "value": calls["jb_flags"]}, f"{label}: jb_flags")
    if "zrtp-hash" in calls:
        check(rd["zrtp-hash"] == {"ok": True, "value": calls["zrtp-hash"]}, f"{label}: zrtp-hash")
    else:
        check(rd["zrtp-hash"] == {"ok": False, "value": ""}, f"{label}: missing zrtp-hash reads empty")
    for key in base:
        check(key in keys, f"{label}: key {key} of the starting text kept")

# A writer with no key prints "null"; its reader fails every getter.
out, _ = run("sd-write", stdin=b"{}")
check(out == b"null\n", f"empty writer text {out!r}")
rd = json.loads(run("sd-read", stdin=out)[0])
check(not any(v["ok"] for k, v in rd.items() if k != "peerList"), "every getter fails on null")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print(f"signalling tool: all {checks} checks passed")
