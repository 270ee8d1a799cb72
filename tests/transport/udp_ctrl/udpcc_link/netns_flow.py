"""One video flow of udpcc_link between two network namespaces made here:
the sender in namespace A sends through a userspace delay relay (also in A,
both directions delayed), out of A's veth end through a tbf bottleneck, to
the receiver in namespace B. dumpcap records A's loopback (packets as the
sender wrote them, before the delay and the bottleneck) and B's veth end
(what came through); tshark reads both. Everything is removed on every exit
path."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "corvane"))
from netns_lib import sh, wait_for  # noqa: E402
A_IP, B_IP = "10.79.1.1", "10.79.1.2"
SENDER, RELAY_FRONT, RELAY_OUT, RECEIVER = 4000, 5000, 5001, 6000


class Pair:
    def __init__(self, tag):
        self.a, self.b = tag + "A", tag + "B"
        self.va, self.vb = "v" + tag + "a", "v" + tag + "b"
        self.procs = []

    def __enter__(self):
        self.drop()
        for ns in (self.a, self.b):
            sh("ip", "netns", "add", ns)
            sh("ip", "-n", ns, "link", "set", "lo", "up")
        sh("ip", "link", "add", self.va, "netns", self.a, "type", "veth", "peer", "name", self.vb, "netns", self.b)
        sh("ip", "-n", self.a, "addr", "add", A_IP + "/24", "dev", self.va)
        sh("ip", "-n", self.b, "addr", "add", B_IP + "/24", "dev", self.vb)
        sh("ip", "-n", self.a, "link", "set", self.va, "up")
        sh("ip", "-n", self.b, "link", "set", self.vb, "up")
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            stop(p)
        self.drop()

    def drop(self):
        for ns in (self.a, self.b):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)

    def ex(self, ns):
        return ["ip", "netns", "exec", ns]

    def shape(self, kbps, queue_ms):
        """tbf on A's veth end: `kbps` with room for `queue_ms` of queue."""
        sh("ip", "netns", "exec", self.a, "tc", "qdisc", "add", "dev", self.va, "root", "tbf", "rate",
           "%dkbit" % kbps, "burst", "3000", "latency", "%dms" % queue_ms)

    def delay_ip(self, delay_ms, seconds, work):
        """Delays every IP packet A sends to B by `delay_ms` (a TUN device and
        tun_delay.py; the packets then go out of A's veth, through the tbf),
        for protocols the UDP relay cannot carry."""
        log = open(os.path.join(work, "tun_delay.log"), "w+")
        self.start(self.a, [sys.executable, os.path.join(HERE, "tun_delay.py"), "tdly", str(delay_ms), "7",
                            str(seconds)], out=log)
        if not wait_for(lambda: "tun ready" in open(log.name).read(), 10):
            raise RuntimeError("the TUN delay did not start: " + open(log.name).read())
        for cmd in (["sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0"],
                    ["sysctl", "-qw", "net.ipv4.conf.%s.rp_filter=0" % self.va],
                    ["ip", "link", "set", "tdly", "up"],
                    ["ip", "route", "replace", B_IP + "/32", "dev", "tdly", "src", A_IP],
                    ["ip", "rule", "add", "fwmark", "7", "table", "107"],
                    ["ip", "route", "replace", B_IP + "/32", "dev", self.va, "table", "107"]):
            sh(*(self.ex(self.a) + cmd))

    def start(self, ns, args, out=None):
        p = subprocess.Popen(self.ex(ns) + args, stdout=out or subprocess.DEVNULL, stderr=subprocess.STDOUT,
                             text=True)
        self.procs.append(p)
        return p

    def capture(self, ns, iface, port, path, log):
        p = subprocess.Popen(self.ex(ns) + ["dumpcap", "-B", "32", "-i", iface, "-f", "udp port %d" % port,
                                            "-w", path, "-q"], stdout=subprocess.DEVNULL, stderr=open(log, "w"))
        self.procs.append(p)
        if not wait_for(lambda: "Capturing on" in open(log).read(), 10):
            raise RuntimeError("dumpcap did not start on %s: %s" % (iface, open(log).read()))
        time.sleep(0.5)
        return p


def stop(p, timeout=10):
    if p.poll() is not None:
        return
    p.terminate()
    try:
        p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def rtp_packets(pcap, port):
    """(time, seq, udp payload bytes) of every RTP packet (payload type
    below 72, so RTCP is left out) to `port`."""
    out = sh("tshark", "-r", pcap, "-d", "udp.port==%d,rtp" % port, "-Y", "rtp && udp.dstport==%d" % port,
             "-T", "fields", "-e", "frame.time_epoch", "-e", "rtp.seq", "-e", "udp.length").stdout
    rows = []
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) == 3 and f[1]:
            rows.append((float(f[0]), int(f[1]), int(f[2]) - 8))
    return rows


def run_flow(tool, work, tag, kbps, delay_ms, seconds, queue_ms=400, slices=1):
    """Runs one flow; returns what the captures show over the run's second
    half (after the ramp): goodput and repeats in kbit/s, and the queue delay
    at the bottleneck (median and 95th percentile, ms)."""
    os.makedirs(work, exist_ok=True)
    with Pair(tag) as pair:
        pair.shape(kbps, queue_ms)
        lo_pcap, veth_pcap = os.path.join(work, "sent.pcapng"), os.path.join(work, "arrived.pcapng")
        pair.capture(pair.a, "lo", RELAY_FRONT, lo_pcap, os.path.join(work, "dumpcap_a.log"))
        pair.capture(pair.b, pair.vb, RECEIVER, veth_pcap, os.path.join(work, "dumpcap_b.log"))
        relay_log = open(os.path.join(work, "relay.log"), "w+")
        pair.start(pair.a, [sys.executable, os.path.join(HERE, "delay_relay.py"), "127.0.0.1:%d" % RELAY_FRONT,
                            "%s:%d" % (A_IP, RELAY_OUT), "%s:%d" % (B_IP, RECEIVER), str(delay_ms),
                            str(seconds + 5)], out=relay_log)
        if not wait_for(lambda: "relay ready" in open(relay_log.name).read(), 10):
            raise RuntimeError("the relay did not start")
        receiver_out = open(os.path.join(work, "receiver.txt"), "w")
        receiver = pair.start(pair.b, [tool, "--receive", "--local", "%s:%d" % (B_IP, RECEIVER),
                                       "--seconds", str(seconds + 2)], out=receiver_out)
        time.sleep(0.3)
        sender_out = open(os.path.join(work, "sender.txt"), "w")
        sender = pair.start(pair.a, [tool, "--send", "--local", "127.0.0.1:%d" % SENDER,
                                     "--peer", "127.0.0.1:%d" % RELAY_FRONT, "--seconds", str(seconds),
                                     "--slices", str(slices)],
                            out=sender_out)
        sender.wait(timeout=seconds + 30)
        receiver.wait(timeout=30)
        for p in pair.procs:
            stop(p)
        if sender.returncode != 0 or receiver.returncode != 0:
            raise RuntimeError("udpcc_link failed: %s / %s" % (open(sender_out.name).read()[-500:],
                                                                 open(receiver_out.name).read()[-500:]))
        sent, arrived = rtp_packets(lo_pcap, RELAY_FRONT), rtp_packets(veth_pcap, RECEIVER)
    if not sent or not arrived:
        raise RuntimeError("no RTP in the captures (%d sent, %d arrived)" % (len(sent), len(arrived)))
    t0 = sent[0][0]
    half = t0 + seconds / 2.0
    span = seconds / 2.0
    first_sent = {}
    repeats = 0
    for t, seq, n in sent:
        if seq in first_sent:
            if t >= half:
                repeats += n
        else:
            first_sent[seq] = t
    seen, goodput, delays = set(), 0, []
    for t, seq, n in arrived:
        if seq in seen:
            continue
        seen.add(seq)
        if t >= half and t < t0 + seconds:
            goodput += n
            if seq in first_sent:
                delays.append((t - first_sent[seq]) * 1000.0 - delay_ms)
    delays.sort()
    pct = lambda q: delays[min(len(delays) - 1, int(q * len(delays)))] if delays else float("nan")
    return {"goodput_kbps": goodput * 8 / 1000.0 / span, "repeat_kbps": repeats * 8 / 1000.0 / span,
            "first_kbps": sum(n for t, s, n in sent if t >= half and first_sent.get(s) == t) * 8 / 1000.0 / span,
            "queue_p50_ms": pct(0.5), "queue_p95_ms": pct(0.95)}
