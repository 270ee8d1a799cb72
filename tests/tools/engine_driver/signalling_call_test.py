#!/usr/bin/python3
"""Two product engines hold a voice call, each driven as an application
drives it (file sound devices, signalling as JSON lines), with a Python
stand-in of the messenger service between them written from the wire
formats alone; what bob hears of alice's keys is judged by multimon-ng.

lorrow: the web API. Every request is decoded with urllib.parse.parse_qsl and
must come back byte for byte from urlencode(quote_plus); allocations get
JSON replies, messages reach the peer as fetched event lists with the
sequence numbers shuffled, and every list is delivered a second time under
its session id (the engine must drop it as stale). A second call reaches bob
as the compact push the signalling tool makes of the invite event, checked
with Python's json. Hostile lists and pushes ahead of it give no event.

tarn and fennet: the binary families, decoded by struct readers written from
their tables. Tarn allocations are empty bodies answered with six strings;
offers and acknowledgements are forwarded behind the service's 44-byte header
with its time marker. Fennet allocations are URL-encoded and answered in JSON;
each packet is delivered with a sender block of two TLVs the engine skips.
Their byte fixtures are read with xxd.

Every family: after the call, alice calls again and bob declines as busy;
alice's call ends as the family maps the decline (Tarn: declined, 128; the
others: busy, 130).

usage: signalling_call_test.py ENGINE_DRIVER SIGNALLING_TOOL WORK_DIR FAMILY"""
import base64
import json
import os
import queue
import random
import re
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "media", "voice"))
from voice_test_lib import Checks, dtmf, sh  # noqa: E402

RATE = 48000
KEYS = "1593#0*"
TONES = {"1": (697, 1209), "2": (697, 1336), "3": (697, 1477), "4": (770, 1209), "5": (770, 1336),
         "6": (770, 1477), "7": (852, 1209), "8": (852, 1336), "9": (852, 1477), "0": (941, 1336),
         "*": (941, 1209), "#": (941, 1477)}
WAIT = 30.0
SAFE = "-_.!~*'()"
# Nothing answers there; the second server's port cannot travel in a push.
STUN = "127.0.0.1:3478;127.0.0.1:70000"

# Session events the drivers report.
OUTGOING, INCOMING, ACCEPTED_BY_PEER, ACCEPTED_WITH_VIDEO, ACCEPTED_HERE, CONNECTED = 0, 2, 4, 5, 6, 21
DECLINED_BY_PEER, PEER_BUSY, DECLINED_BUSY_HERE, STOPPED_HERE = 128, 130, 141, 142


def keys_input(path, lead):
    """`lead` seconds of silence, then the keys (100 ms each, 100 ms apart) and a
    second of silence: every piece made by sox."""
    work = os.path.dirname(path)
    pieces = [os.path.join(work, "lead.wav")]
    sh("sox", "-n", "-r", RATE, "-b", 16, "-c", 1, pieces[0], "trim", 0, lead)
    gap = os.path.join(work, "gap.wav")
    sh("sox", "-n", "-r", RATE, "-b", 16, "-c", 1, gap, "trim", 0, 0.1)
    for i, key in enumerate(KEYS):
        low, high = TONES[key]
        tone = os.path.join(work, "key%d.wav" % i)
        sh("sox", "-n", "-r", RATE, "-b", 16, tone, "synth", 0.1, "sine", low, "sine", high, "remix", "-", "gain", -8)
        pieces += [tone, gap]
    tail = os.path.join(work, "tail.wav")
    sh("sox", "-n", "-r", RATE, "-b", 16, "-c", 1, tail, "trim", 0, 1.0)
    sh("sox", *pieces, tail, path)


class Driver:
    """One engine_driver process; its output lines arrive on a queue."""

    def __init__(self, tool, name, account_type, work, mic):
        self.name = name
        self.speaker = os.path.join(work, name + "_speaker.wav")
        data = os.path.join(work, name + "_data")
        os.makedirs(data, exist_ok=True)
        env = dict(os.environ, CORVANE_ICE_LOOPBACK="1")
        self.proc = subprocess.Popen([tool, "--account", name, "--type", str(account_type), "--data", data,
                                      "--mic", mic, "--speaker", self.speaker],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(work, name + ".err"), "w"), text=True, env=env)
        self.lines = queue.Queue()
        self.events = []
        self.bad = []
        self.noise = []  # what the engine's libraries print on stdout
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("{"):
                self.lines.put(json.loads(line))
            else:
                self.noise.append(line)
        self.lines.put(None)

    def send(self, **op):
        self.proc.stdin.write(json.dumps(op) + "\n")
        self.proc.stdin.flush()

    def message(self, kind, data, **extra):
        self.send(op="msg", kind=kind, data=base64.b64encode(data).decode(), **extra)

    def quit(self):
        try:
            self.send(op="quit")
            self.proc.stdin.close()
            return self.proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            return -1


class Service:
    """Routes what each engine sends to the other the way one messenger
    service would; subclasses speak a family's formats."""
    # The event alice hears when bob accepts her audio call.
    ACCEPTED_BY_PEER = ACCEPTED_BY_PEER

    def __init__(self, checks, drivers):
        self.c = checks
        self.d = drivers
        self.peer = {"alice": "bob", "bob": "alice"}
        self.hold_invite = False
        self.held = None
        self.calls = 0

    def pump(self, until, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            if until():
                return True
            for side, driver in self.d.items():
                try:
                    line = driver.lines.get(timeout=0.02)
                except queue.Empty:
                    continue
                if line is None:
                    return until()
                self.handle(side, line)
        return until()

    def handle(self, side, line):
        driver = self.d[side]
        if line["out"] == "event":
            driver.events.append((line["peer"], line["event"]))
        elif line["out"] == "bad":
            driver.bad.append(line["line"])
        elif line["out"] == "msg":
            self.on_message(side, line["kind"], base64.b64decode(line["data"]))
            if line["index"]:
                driver.send(op="ack", index=line["index"], delivered=True)

    def saw(self, side, peer, event, times=1):
        return self.d[side].events.count((peer, event)) >= times


class Lorrow(Service):
    ACCOUNT_TYPE = 0
    DECLINED_BUSY_HEARS = PEER_BUSY

    def __init__(self, checks, drivers):
        super().__init__(checks, drivers)
        self.seq = {"alice": 100, "bob": 500}
        self.kelsid = {"alice": "fa11ce", "bob": "b0b5e55"}
        self.requests = []
        self.round_trip_ok = True
        self.stale_lists = 0

    def decode(self, data):
        text = data.decode("latin-1")
        pairs = urllib.parse.parse_qsl(text, keep_blank_values=True, strict_parsing=True, encoding="latin-1")
        again = urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote_plus, safe=SAFE, encoding="latin-1")
        if again != text or [k for k, _ in pairs] != sorted(k for k, _ in pairs):
            self.round_trip_ok = False
            print("not rebuilt by urlencode:", text, again)
        return dict(pairs)

    def on_message(self, side, kind, data):
        request = self.decode(data)
        self.requests.append((side, kind, request))
        if kind == 0:
            self.d[side].message(1, alloc_reply())
            return
        to = request.pop("t")
        if to != self.peer[side]:
            self.c.check(False, "%s's request goes to %r" % (side, to))
            return
        request.pop("version", None)
        event = dict(request, source={"kelId": side}, timestamp=int(time.time()))
        if self.hold_invite and event.get("subtype") == "INVITE":
            self.held = event
            return
        self.deliver(to, [event])

    def event_list(self, to, events, status=200, kelsid=None):
        batch = []
        for e in events:
            self.seq[to] += 1
            batch.append({"seqNum": self.seq[to], "type": "webrtcMsg", "eventData": e})
        # A foreign event in the list is skipped by the engine.
        batch.append({"seqNum": self.seq[to], "type": "buddyList", "eventData": {}})
        random.shuffle(batch)
        return json.dumps({"response": {"statusCode": status, "data": {
            "fetchBaseURL": "https://api.example/fetch?first=1&kelsid=%s&timeout=60" % (kelsid or self.kelsid[to]),
            "events": batch}}}).encode()

    def deliver(self, to, events):
        listed = self.event_list(to, events)
        self.d[to].message(0, listed)
        # The same list again, as a long poll that is answered twice would:
        # stale under its session id.
        self.d[to].message(0, listed)
        self.stale_lists += 1

    def verdict(self):
        self.c.check(self.round_trip_ok and self.requests,
                     "urllib decodes all %d requests and urlencode rebuilds them byte for byte" % len(self.requests))
        incoming = [e for p, e in self.d["bob"].events if e == INCOMING]
        self.c.check(len(incoming) == self.calls,
                     "stale lists (%d delivered twice) ring bob once a call" % self.stale_lists)


def alloc_reply():
    return json.dumps({"response": {"statusCode": 200, "data": {
        "guid": "%032x" % random.getrandbits(128), "stun_addresses": STUN, "relay_udp_addresses": "",
        "relay_tcp_addresses": "", "to": "", "type": "voip"}}}).encode()


class Cursor:
    """A bounds-checked reader of one packet, in either byte order."""

    def __init__(self, data, order):
        self.data, self.at, self.order = data, 0, order

    def take(self, n):
        if n > len(self.data) - self.at:
            raise ValueError("%d bytes wanted, %d left" % (n, len(self.data) - self.at))
        self.at += n
        return self.data[self.at - n:self.at]

    def u(self, fmt):
        return struct.unpack(self.order + fmt, self.take(struct.calcsize(fmt)))[0]

    def rest(self):
        return self.take(len(self.data) - self.at)


def tarn_string(b):
    return struct.pack("<I", len(b)) + b


def tarn_read_string(cur):
    return cur.take(cur.u("I"))


def tarn_read_list(cur):
    """Total length T, count N, N strings; exactly T bytes."""
    inner = Cursor(cur.take(cur.u("I")), "<")
    entries = [tarn_read_string(inner) for _ in range(inner.u("I"))]
    if inner.rest():
        raise ValueError("bytes after the list's entries inside T")
    return entries


class Tarn(Service):
    """Allocation bodies must be empty; replies are six strings; offers and
    acknowledgements are decoded and forwarded, the recipient's id replaced
    by the sender's, behind a 44-byte header with the time marker."""
    ACCOUNT_TYPE = 1
    DECLINED_BUSY_HEARS = DECLINED_BY_PEER  # the family has no busy decline

    def __init__(self, checks, drivers):
        super().__init__(checks, drivers)
        self.decoded = []

    def on_message(self, side, kind, data):
        if kind == 10:
            self.c.check(data == b"", "%s's allocation request has no body (%d bytes)" % (side, len(data)))
            reply = b"".join(tarn_string(s) for s in (random.randbytes(16), b"", STUN.encode(), b"", b"", b""))
            self.d[side].message(10, reply)
            return
        try:
            cur = Cursor(data, "<")
            to = tarn_read_string(cur).decode()
            if kind == 11:
                rnd, eight = cur.u("I"), cur.u("I")
                entries = tarn_read_list(cur)
                inner = Cursor(entries[3], "<")
                servers = [tarn_read_string(inner) for _ in range(inner.u("I"))]
                ok = (eight == 8 and len(entries) == 5 and entries[0] == struct.pack("<I", 1) and
                      len(entries[1]) == 16 and struct.unpack("<I", entries[2])[0] in (1, 2) and
                      len(servers) == 5 and len(servers[0]) == 16 and servers[2] == STUN.encode() and
                      isinstance(json.loads(entries[4]), dict) and not cur.rest())
            else:
                status, rnd, eight = cur.u("I"), cur.u("I"), cur.u("I")
                entries = tarn_read_list(cur)
                code = struct.unpack("<I", entries[2])[0]
                ok = (eight == 8 and status in (0, 1) and entries[0] == struct.pack("<I", 1) and
                      len(entries[1]) == 16 and not cur.rest() and
                      (len(entries) == 4 and status == 1 and code == 3 or
                       len(entries) == 5 and code in (1, 2) and entries[3] == struct.pack("<I", 0)))
        except (ValueError, struct.error, IndexError) as e:
            ok = False
            print("undecodable kind %d from %s: %s" % (kind, side, e))
        self.decoded.append(ok)
        if not ok or to != self.peer[side]:
            return
        header = b"\xef\xbe\xad\xde" + bytes(24) + struct.pack("<II", 0xEFBECEFA, int(time.time())) + bytes(8)
        self.d[to].message(kind, header + tarn_string(side.encode()) + data[4 + len(to):])

    def verdict(self):
        self.c.check(self.decoded and all(self.decoded),
                     "the stand-in decodes all %d offers and acknowledgements" % len(self.decoded))


class Fennet(Service):
    """Allocation requests are decoded with urllib and answered with JSON
    replies; each packet is decoded and delivered with a sender block of two
    TLVs the engine skips."""
    ACCOUNT_TYPE = 3
    DECLINED_BUSY_HEARS = PEER_BUSY
    # An accept always carries the video identifier, so it reads as accepted
    # with video, whatever the call.
    ACCEPTED_BY_PEER = ACCEPTED_WITH_VIDEO
    VIDEO_ID = bytes.fromhex("094613514c7f11d18222444553540000")
    AUDIO_ID = bytes.fromhex("094613504c7f11d18222444553540000")

    def __init__(self, checks, drivers):
        super().__init__(checks, drivers)
        self.decoded = []

    def on_message(self, side, kind, data):
        if kind in (20, 21):
            text = data.decode("latin-1")
            pairs = urllib.parse.parse_qsl(text, keep_blank_values=True, strict_parsing=True)
            again = urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote_plus, safe=SAFE)
            self.c.check(kind == 20 and again == text and dict(pairs).get("type") == "voip",
                         "%s's allocation request %r is rebuilt by urlencode" % (side, text))
            self.d[side].message(20, alloc_reply())
            return
        try:
            cur = Cursor(data, ">")
            to = cur.take(cur.u("B")).decode()
            one, capability, guid, what = cur.u("I"), cur.take(16), cur.take(16), cur.u("I")
            types = []
            while cur.at < len(cur.data):
                t, n = cur.u("H"), cur.u("H")
                cur.take(n)
                types.append((t, n))
            ok = (one == 1 and capability in (self.VIDEO_ID, self.AUDIO_ID) and what in (1, 2, 3, 7, 8) and
                  [t for t, _ in types] == sorted(set(t for t, _ in types)) and all(n > 0 for _, n in types) and
                  all(1 <= t <= 4 for t, _ in types) and (what == 1 or [t for t, _ in types] in ([4], [])))
        except (ValueError, struct.error) as e:
            ok = False
            print("undecodable packet from %s: %s" % (side, e))
        self.decoded.append(ok)
        if not ok or to != self.peer[side]:
            return
        block = (bytes([len(side)]) + side.encode() + struct.pack(">HH", 0, 2) + struct.pack(">HH", 0x20, 3) +
                 b"xyz" + struct.pack(">HH", 0x21, 0))
        self.d[to].message(21, block + data[1 + len(to):])

    def verdict(self):
        self.c.check(self.decoded and all(self.decoded),
                     "the stand-in decodes all %d packets (TLVs in type order, none empty)" % len(self.decoded))


def make_push(c, tool, event):
    """The compact push of an invite event, checked with Python's json."""
    proc = subprocess.run([tool, "push-write"], input=json.dumps(event).encode(), capture_output=True)
    c.check(proc.returncode == 0, "the signalling tool makes a push of the invite event")
    push = json.loads(proc.stdout)
    c.check(set(push) <= {str(k) for k in range(18)} and {"0", "1", "2", "3", "17"} <= set(push),
            "the push has only the keys 0..17, the required ones among them: %s" % sorted(push, key=int))
    c.check(push["0"] == 0 and push["1"] == event["source"]["kelId"] and push["2"] == event["guidSession"],
            "the push names the caller and the invite's GUID")
    sd = json.loads(event["signalling_json"])
    table = push.get("7") or []
    sent = sorted((table[a[0]], a[1]) for a in (x["7"] for x in push.get("15") or []))
    invited = sorted((x["ip"], int(x["port"])) for x in sd.get("candidate", []) if x["type"] != "relay")
    c.check(sent and sent == invited, "the push carries the invite's candidates %s" % sent)
    servers = [(table[push["8"][i]], push["8"][i + 1]) for i in range(0, len(push.get("8") or []), 2)]
    stun = [(h, int(p)) for h, p in (x.rsplit(":", 1) for x in event["stun_ip_list"].split(";") if x)]
    c.check(servers and servers == [x for x in stun if x[1] <= 65535],
            "the push carries the invite's STUN servers but the one on port 70000: %s" % servers)
    c.check(bool(push["17"] & 1) == (event["uuidCapability"][7] == "1"), "the push's video flag matches the invite")
    return proc.stdout


def hostile_pushes(event):
    """Pushes and lists that must give no event."""
    good = dict(json.loads(event))
    out = []
    for n in (31, 33):
        bad = dict(good)
        bad["2"] = ("0123456789abcdef" * 3)[:n]
        out.append(("push", json.dumps(bad).encode()))
    return out


def call(c, service, push_tool=None):
    """alice calls, bob accepts, alice's keys reach bob, alice hangs up."""
    alice, bob = service.d["alice"], service.d["bob"]
    service.hold_invite = push_tool is not None
    alice.send(op="call", peer="bob")
    service.calls += 1
    if push_tool:
        c.check(service.pump(lambda: service.held is not None), "the stand-in holds alice's invite event")
        if service.held is None:
            return
        push = make_push(c, push_tool, service.held)
        for kind, data in hostile_pushes(push):
            bob.send(op=kind, data=base64.b64encode(data).decode())
        bob.message(0, service.event_list("bob", [service.held], status=500))
        # Nothing of these may ring; the true push follows them.
        time.sleep(1.0)
        service.pump(lambda: False, timeout=0.5)
        c.check(not any(e == INCOMING for _, e in bob.events),
                "pushes with a 31/33-character GUID and a list of status 500 ring nothing")
        bob.send(op="push", data=base64.b64encode(push).decode())
    c.check(service.pump(lambda: service.saw("bob", "alice", INCOMING)), "bob rings (event %d)" % INCOMING)
    bob.send(op="accept", peer="alice")
    ok = service.pump(lambda: all(service.saw(s, service.peer[s], CONNECTED) for s in ("alice", "bob")))
    accepted = service.ACCEPTED_BY_PEER
    c.check(ok and service.saw("alice", "bob", accepted) and service.saw("bob", "alice", ACCEPTED_HERE),
            "both sides: accepted (%d / %d) and connected (21)" % (accepted, ACCEPTED_HERE))
    # The keys start a few seconds into alice's microphone file.
    service.pump(lambda: False, timeout=9.0)
    alice.send(op="stop")
    ok = service.pump(lambda: service.saw("alice", "bob", STOPPED_HERE) and service.saw("bob", "alice",
                                                                                       DECLINED_BY_PEER))
    c.check(ok, "alice hangs up (142) and bob hears it (128)")


def busy(c, service):
    """alice calls again and bob declines as busy; alice's end event follows
    the family's decline."""
    alice, bob = service.d["alice"], service.d["bob"]
    alice.send(op="call", peer="bob")
    service.calls += 1
    c.check(service.pump(lambda: service.saw("bob", "alice", INCOMING, 2)), "bob rings for the second call")
    bob.send(op="decline", peer="alice", busy=True)
    heard = service.DECLINED_BUSY_HEARS
    ok = service.pump(lambda: service.saw("alice", "bob", heard) and service.saw("bob", "alice", DECLINED_BUSY_HERE))
    c.check(ok, "bob declines as busy (%d) and alice's call ends with %d" % (DECLINED_BUSY_HERE, heard))


def fixtures(c, sig_tool):
    """The byte fixtures of the binary families, read by xxd."""
    guid = "00112233445566778899aabbccddeeff"
    cases = [("tarn-write", ["alloc", "--peer", "abc", "--pstn"], "0900000003000000616263"),
             ("fennet-write", ["decline", "--peer", "abc", "--guid", guid, "--busy"],
              "03616263" + "00000001" + Fennet.VIDEO_ID.hex() + guid + "00000007")]
    for command, args, want in cases:
        raw = subprocess.run([sig_tool, command] + args, capture_output=True).stdout
        hexed = subprocess.run(["xxd", "-p", "-c", "256"], input=raw, capture_output=True).stdout.decode().strip()
        c.check(hexed == want, "%s %s is %s (xxd: %s)" % (command, " ".join(args), want, hexed))


def run(c, driver_tool, sig_tool, work, family, push):
    mic = os.path.join(work, "alice_mic.wav")
    keys_input(mic, 5.0)
    quiet = os.path.join(work, "quiet.wav")
    sh("sox", "-n", "-r", RATE, "-b", 16, "-c", 1, quiet, "trim", 0, 1.0)
    drivers = {"alice": Driver(driver_tool, "alice", family.ACCOUNT_TYPE, work, mic),
               "bob": Driver(driver_tool, "bob", family.ACCOUNT_TYPE, work, quiet)}
    service = family(c, drivers)
    try:
        ready = {}
        for side, d in drivers.items():
            line = d.lines.get(timeout=WAIT)
            ready[side] = line is not None and line["out"] == "ready"
        c.check(all(ready.values()), "both engines run")
        if all(ready.values()):
            call(c, service, sig_tool if push else None)
            if not push:
                busy(c, service)
            service.verdict()
    finally:
        codes = {side: d.quit() for side, d in drivers.items()}
    c.check(codes == {"alice": 0, "bob": 0}, "both drivers end cleanly %s" % codes)
    for d in drivers.values():
        c.check(not d.bad, "%s took every line %s" % (d.name, d.bad[:2]))
    heard = dtmf(drivers["bob"].speaker)
    c.check(KEYS in heard, "bob hears alice's keys %r (multimon-ng: %r)" % (KEYS, heard))
    return service


def main():
    driver_tool, sig_tool, work, family = sys.argv[1:5]
    c = Checks(work)
    families = {"lorrow": Lorrow, "tarn": Tarn, "fennet": Fennet}
    if family != "lorrow":
        fixtures(c, sig_tool)
    for push in (False, True) if family == "lorrow" else (False,):
        sub = os.path.join(work, "push" if push else "signalled")
        os.makedirs(sub, exist_ok=True)
        print("--- %s call, invite %s" % (family, "by push" if push else "signalled"))
        run(c, driver_tool, sig_tool, sub, families[family], push)
    c.finish()


if __name__ == "__main__":
    main()
