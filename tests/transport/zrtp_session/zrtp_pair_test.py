#!/usr/bin/env python3
"""Two ZRTP sessions on two network threads joined by UDP on loopback (the
zrtp_pair tool), checked from outside: tshark captures what really went over
lo, and a checker linked with libsrtp2 decrypts every captured SRTP/SRTCP
packet with the keys the sessions agreed and compares it with the cleartext.

Runs: ours with libsrtp2 protecting side b's media (70,000 RTP packets and
RTCP each way, crossing roll-overs, with damaged, replayed, wrong-key and
forged-SSRC packets thrown at side a and side a's own streams evicted and
continued); ours/ours with AES3 and HS80; libbzrtp with libsrtp2 on side b
with the standard and the AES3/HS80 choice."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

pair, checker = sys.argv[1], sys.argv[2]
failures = []
ci = os.environ.get("CI") == "true"


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def fields(line):
    return dict(re.findall(r"(\w+)=(\S+)", line))


class Capture:
    """tshark on lo for two ports; the run starts only once a marker sent
    after tshark reported capturing is in the file, and the capture stops
    only once a marker sent after the run is in it, so nothing the run sent
    is missing. Both waits end as soon as their marker is seen: a loaded
    machine only makes them longer, up to the deadline."""

    DEADLINE_S = 120

    def __init__(self, work, name, ports):
        self.file = os.path.join(work, name + ".pcapng")
        self.log = open(os.path.join(work, name + ".tshark"), "w+")
        self.ports = ports
        filt = "udp and (" + " or ".join("port %d" % p for p in ports) + ")"
        self.proc = subprocess.Popen(["tshark", "-i", "lo", "-B", "64", "-f", filt, "-w", self.file, "-q"],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + self.DEADLINE_S
        while True:
            self.log.seek(0)
            if "Capturing on" in self.log.read():
                break
            if self.proc.poll() is not None or time.monotonic() > end:
                self.log.seek(0)
                raise RuntimeError("tshark did not start capturing: " + self.log.read()[-500:])
            time.sleep(0.1)
        self.mark("capture-start")

    def seen(self, text):
        # The capture file holds each frame's bytes as they were sent.
        try:
            with open(self.file, "rb") as f:
                return (b"\xff" + text.encode()) in f.read()
        except FileNotFoundError:
            return False

    def mark(self, text):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        end = time.monotonic() + self.DEADLINE_S
        try:
            while time.monotonic() < end:
                s.sendto(b"\xff" + text.encode(), ("127.0.0.1", self.ports[0]))
                time.sleep(0.1)
                if self.seen(text):
                    return
        finally:
            s.close()
        raise RuntimeError("the capture never saw the marker " + text)

    def stop(self):
        # Loopback frames reach the capture in the order they were sent:
        # once the end marker is in the file, so is everything before it.
        self.mark("capture-end")
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=60)

    def datagrams(self, out):
        subprocess.run(["editcap", "-F", "pcap", self.file, out], check=True, timeout=600)


def run(name, args, work, capture):
    ports = free_ports(2)
    keys = os.path.join(work, name + ".keys")
    cap = None
    if capture:
        cap = Capture(work, name, ports)
    p = subprocess.run([pair, "--port-a", str(ports[0]), "--port-b", str(ports[1]), "--keys-out", keys] + args,
                       capture_output=True, text=True, timeout=900)
    print("==", name, " ".join(args), "\n" + p.stdout + p.stderr)
    check(p.returncode == 0, name + ": pair tool exit %d" % p.returncode)
    lines = p.stdout.splitlines()
    agree = next((fields(l) for l in lines if l.startswith("agreement")), {})
    sides = {f.get("side"): f for f in (fields(l) for l in lines if l.startswith("side="))}
    check(agree.get("secure") == "1", name + ": both sides secure")
    check(agree.get("sas_equal") == "1", name + ": same SAS on both sides")
    a, b = sides.get("a", {}), sides.get("b", {})
    for me, peer in ((a, b), (b, a)):
        label = "%s side %s" % (name, me.get("side"))
        for k in ("wrong", "duplicates", "protect_failed"):
            check(me.get(k) == "0", "%s: %s=%s" % (label, k, me.get(k)))
        sent = int(peer.get("rtp_out", "0"))
        got = int(me.get("rtp_in", "0"))
        # Loopback may drop a datagram under load; the payload checks are exact.
        check(sent > 0 and got >= sent * 0.99 and got <= sent, "%s: received %d of %d RTP" % (label, got, sent))
        check(int(me.get("rtcp_in", "0")) >= int(peer.get("rtcp_out", "1")) * 0.99, label + ": RTCP received")
    check(a.get("state") == "1" and a.get("events") == "1/0,", name + ": side a reports (1, 0) once")
    result = {"a": a, "b": b, "keys": keys, "capture": None}
    if cap:
        cap.stop()
        pcap = os.path.join(work, name + ".pcap")
        cap.datagrams(pcap)
        c = subprocess.run([checker, keys, pcap], capture_output=True, text=True, timeout=600)
        print(c.stdout + c.stderr)
        result["capture"] = {f.get("from"): f for f in (fields(l) for l in c.stdout.splitlines())}
        check("end_marker=1" in c.stdout, name + ": the capture ran until after the end marker")
        for side in ("a", "b"):
            d = result["capture"].get(side, {})
            check(int(d.get("zrtp", "0")) > 0, "%s: ZRTP from %s on the wire" % (name, side))
            check(d.get("clear") == "0", "%s: no media from %s in clear on the wire" % (name, side))
            media = int(d.get("srtp", "0")) + int(d.get("srtcp", "0"))
            sent = int(sides.get(side, {}).get("rtp_out", "0")) + int(sides.get(side, {}).get("rtcp_out", "0"))
            check(media >= sent * 0.99, "%s: capture holds %d of %d media packets from %s" % (name, media, sent, side))
    return result


work = tempfile.mkdtemp()
try:
    can_capture = os.geteuid() == 0 and shutil.which("tshark") is not None
    if not can_capture:
        print("capture needs root and tshark")
        check(not ci, "the capture checks cannot run here")

    r = run("libsrtp-sender", ["--packets", "70000", "--attacks", "--b-sender", "libsrtp2"], work, can_capture)
    a, b = r["a"], r["b"]
    # Everything thrown at side a was counted and nothing of it delivered.
    check(a.get("in_auth_failed") == b.get("injected_auth") == "35",
          "damaged, wrong-key and forged packets refused as unauthentic: %s" % a.get("in_auth_failed"))
    check(a.get("in_replayed") == b.get("injected_replay") == "6",
          "replays refused, also after 25 forged SSRCs: %s" % a.get("in_replayed"))
    check(a.get("evicted") == "1", "side a's outgoing streams were evicted and continued")
    if r["capture"]:
        ca, cb = r["capture"]["a"], r["capture"]["b"]
        check(ca.get("failed") == "0" and int(ca.get("decrypted", "0")) >= 70000,
              "libsrtp2 decrypts all of our side a's media: %s" % ca)
        check(int(ca.get("wrapped_streams", "0")) >= 2, "side a's streams crossed a roll-over on the wire")
        check(int(cb.get("wrapped_streams", "0")) >= 2, "side b's streams crossed a roll-over on the wire")
        # What libsrtp2 refuses of side b's traffic is exactly what was injected.
        check(int(cb.get("failed", "-1")) == int(b.get("injected_auth", "0")) + int(b.get("injected_replay", "0")),
              "only the injected packets of side b fail with libsrtp2: %s" % cb)

    r = run("aes3-hs80", ["--packets", "20000", "--cipher", "AES3", "--auth", "HS80"], work, can_capture)
    keys = open(r["keys"]).read().split()
    check(len(keys) == 10 and len(keys[2]) == 64 and keys[4] == "10" and len(keys[7]) == 64 and keys[9] == "10",
          "AES3/HS80: 256-bit keys and 10-byte tags: %s" % keys[2::5])
    if r["capture"]:
        for side in ("a", "b"):
            d = r["capture"][side]
            check(d.get("failed") == "0", "AES3/HS80: libsrtp2 decrypts everything from %s" % side)

    for extra in ([], ["--cipher", "AES3", "--auth", "HS80"]):
        run("bzrtp" + "".join(extra), ["--b", "bzrtp", "--packets", "6000"] + extra, work, can_capture)
finally:
    shutil.rmtree(work)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all pair checks passed")
