"""One run of rtp_session_pair over the real transports inside a network
namespace made here, whose loopback is shaped by tbf: side A sends the
engine's H.264 coding of 2 s of ffmpeg's testsrc (320x240, read in a loop)
to two peers, with NACK, and everything (both directions, both peers,
RTCP) shares the one bottleneck. dumpcap records lo behind the qdisc (what
the link carried); tshark reads the capture back, and every UDP payload
longer than 400 bytes is a video packet, first-time the first time its
(SSRC, sequence number) is seen and resent after that. `tc -s qdisc`
samples the tbf backlog every 100 ms. The namespace and every process are
removed on each exit path."""
import os
import re
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "corvane"))
from netns_lib import stop, wait_for  # noqa: E402

VIDEO_MIN_BYTES = 400
WINDOW_S = 5


def sh(*args, timeout=120):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout)


def make_source(path):
    """2 s of testsrc at 30 fps as raw I420 pictures of 320x240."""
    if not os.path.exists(path):
        sh("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "2",
           "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", path)
    return path


class Namespace:
    def __init__(self, name, kbps, burst=4000, limit=100000, mtu=None):
        self.name, self.kbps, self.burst, self.limit, self.mtu = name, kbps, burst, limit, mtu
        self.procs = []

    def __enter__(self):
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)
        sh("ip", "netns", "add", self.name)
        if self.mtu:
            sh("ip", "-n", self.name, "link", "set", "lo", "mtu", str(self.mtu))
        sh("ip", "-n", self.name, "link", "set", "lo", "up")
        sh("ip", "netns", "exec", self.name, "tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate",
           "%dkbit" % self.kbps, "burst", str(self.burst), "limit", str(self.limit))
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            stop(p)
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)

    def ex(self, *args):
        return ["ip", "netns", "exec", self.name] + list(args)

    def start(self, args, out):
        p = subprocess.Popen(self.ex(*args), stdout=out, stderr=subprocess.STDOUT, text=True)
        self.procs.append(p)
        return p

    def backlog_bytes(self):
        out = subprocess.run(self.ex("tc", "-s", "qdisc", "show", "dev", "lo"), capture_output=True,
                             text=True).stdout
        m = re.search(r"backlog (\d+)b", out)
        return int(m.group(1)) if m else None


class Sampler(threading.Thread):
    """(time, backlog bytes) every 100 ms until stopped."""

    def __init__(self, ns):
        super().__init__(daemon=True)
        self.ns, self.samples, self.done = ns, [], threading.Event()

    def run(self):
        while not self.done.is_set():
            b = self.ns.backlog_bytes()
            if b is not None:
                self.samples.append((time.time(), b))
            self.done.wait(0.1)


def video_packets(pcap):
    """(time, SSRC, sequence number, UDP payload bytes) of every UDP payload
    over VIDEO_MIN_BYTES, read by tshark (the RTP header of SRTP is clear)."""
    out = sh("tshark", "-r", pcap, "-Y", "udp.length > %d" % (VIDEO_MIN_BYTES + 8), "-T", "fields",
             "-e", "frame.time_epoch", "-e", "udp.length", "-e", "udp.payload", timeout=300).stdout
    rows = []
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) != 3 or len(f[2]) < 24:
            continue
        head = bytes.fromhex(f[2][:24])
        if head[0] >> 6 != 2:
            continue
        rows.append((float(f[0]), int.from_bytes(head[8:12], "big"), int.from_bytes(head[2:4], "big"),
                     int(f[1]) - 8))
    return rows


def run(tool, work, tag, kbps, seconds, limit=100000):
    """Runs the pair for `seconds` through a tbf of `kbps` and returns the
    per-window first-time and resent video (kbit/s) from the first video
    packet on, the backlog samples as ms of link time (time from the first
    video packet, ms), and the tool's output."""
    os.makedirs(work, exist_ok=True)
    source = make_source(os.path.join(work, "..", "testsrc_320x240.yuv"))
    pcap = os.path.join(work, "lo.pcapng")
    out_dir = os.path.join(work, "dumps")
    os.makedirs(out_dir, exist_ok=True)
    with Namespace(tag, kbps, limit=limit) as ns:
        cap_log = open(os.path.join(work, "dumpcap.log"), "w+")
        # Headers are enough: a short snap length keeps the capture small and
        # dumpcap light on a busy machine.
        ns.start(["dumpcap", "-q", "-i", "lo", "-f", "udp", "-s", "96", "-B", "16", "-w", pcap], cap_log)
        if not wait_for(lambda: "Capturing on" in open(cap_log.name).read(), 10):
            raise RuntimeError("dumpcap did not start: " + open(cap_log.name).read())
        time.sleep(0.5)  # the filter is in place a moment after dumpcap announces itself
        sampler = Sampler(ns)
        sampler.start()
        tool_log = open(os.path.join(work, "tool.txt"), "w+")
        pair = ns.start([tool, "--network", "--encode", "320x240", source, "--seconds", str(seconds),
                         "--out", out_dir], tool_log)
        try:
            pair.wait(timeout=seconds + 120)
        except subprocess.TimeoutExpired:
            raise RuntimeError("rtp_session_pair did not finish")
        sampler.done.set()
        sampler.join()
        time.sleep(0.5)
        for p in ns.procs:
            stop(p)
        output = open(tool_log.name).read()
        if pair.returncode != 0:
            raise RuntimeError("rtp_session_pair exited with %d: %s" % (pair.returncode, output[-1500:]))
    rows = video_packets(pcap)
    if not rows:
        raise RuntimeError("no video in the capture")
    t0 = rows[0][0]
    windows = int(seconds // WINDOW_S)
    first = [0] * windows
    resent = [0] * windows
    seen = set()
    for t, ssrc, seq, n in rows:
        w = int((t - t0) // WINDOW_S)
        key = (ssrc, seq)
        repeat = key in seen
        seen.add(key)
        if 0 <= w < windows:
            (resent if repeat else first)[w] += n
    to_kbps = lambda b: b * 8 / 1000.0 / WINDOW_S
    backlog = [((t - t0) * 1000.0, b * 8.0 / kbps) for t, b in sampler.samples]
    return {"first_kbps": [to_kbps(b) for b in first], "resent_kbps": [to_kbps(b) for b in resent],
            "backlog_ms": backlog, "output": output}


def median_backlog(result, since_s, until_s):
    values = [ms for t, ms in result["backlog_ms"] if since_s * 1000 <= t < until_s * 1000]
    return statistics.median(values) if values else float("nan")


if __name__ == "__main__":
    # By hand: bottleneck_run.py TOOL KBPS SECONDS [WORK [TBF_LIMIT_BYTES]]
    import tempfile
    tool, kbps, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    work = sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix="rtx")
    limit = int(sys.argv[5]) if len(sys.argv) > 5 else 100000
    r = run(tool, os.path.join(work, "k%d" % kbps), "rx%d" % (os.getpid() % 100000), kbps, seconds, limit)
    for i, (f, s) in enumerate(zip(r["first_kbps"], r["resent_kbps"])):
        print("%3d-%3d s: first %6.1f kbit/s, resent %6.1f kbit/s, backlog median %6.0f ms" %
              (i * WINDOW_S, (i + 1) * WINDOW_S, f, s, median_backlog(r, i * WINDOW_S, (i + 1) * WINDOW_S)))
    print("work", work)
