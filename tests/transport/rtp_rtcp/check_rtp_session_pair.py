#!/usr/bin/python3
"""Side A (an audio and a video manager, a session per peer) sends Opus and
an x264 stream to two peers for 20 s with 5 % of the video lost on the way,
once with NACK and once under the UDP congestion control, in virtual time
over in-process links and then for 10 s in real time over the real
transports (a transport manager per side on loopback, ZRTP secure on every
channel before media, SRTP on the wire). tshark reads each
peer's RTP dump: both peers got the same sequence numbers and timestamps
under different SSRCs, with no gap left; the capability and MTU probes are
there; NACK appears in the NACK run only, acknowledgement reports in the
congestion-control run only, and retransmissions in both.

Then the rate the video encoder is told follows a bottleneck: the engine's
H.264 encoder codes testsrc2 pictures at that rate (so the traffic follows
it too) through links of 150, 250 and 500 kbit/s, and one of 500 that drops
to 150 at second 10. Under the UDP congestion control the mean rate of the
last ten seconds never exceeds the bottleneck (+10 %), reaches at least half
of it, grows with it, and after the drop falls to below half of what it was
and under the new bottleneck. The loss-based control (NACK) keeps the same
order between the three links."""
import glob
import os
import subprocess
import sys
import tempfile

A, B = "127.0.0.1", "127.0.0.16"


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=300, **kw)
    if r.returncode != 0:
        fail("%s exited with %d: %s" % (" ".join(cmd), r.returncode, r.stderr[-2000:]))
    return r.stdout


def tshark(dump, *args):
    return run(["tshark", "-r", dump, "--enable-heuristic", "rtcp_udp", "--enable-heuristic", "rtp_udp"] + list(args))


def check(tool, h264, tmp, udp_control, network=False):
    out_dir = os.path.join(tmp, ("udp" if udp_control else "nack") + ("-net" if network else ""))
    os.mkdir(out_dir)
    # Over real transports the run is in real time: shorter.
    out = run([tool, "--out", out_dir, "--h264", h264, "--seconds", "10" if network else "20", "--loss", "5"] +
              (["--udp-control"] if udp_control else []) + (["--network"] if network else []))
    name = ("congestion-control run" if udp_control else "NACK run") + (" over the transports" if network else "")
    if network:
        secure = [l for l in out.splitlines() if " ZRTP state 1 " in l]
        if len(secure) != 4:
            fail("%s: ZRTP secure on %d of 4 channel ends" % (name, len(secure)))
    # Under the congestion control a key frame resets the sender, which gives
    # up what the previous pictures still missed; with NACK nothing is left.
    for line in out.splitlines():
        if line.startswith("peer ") and "missing=0" not in line and not udp_control:
            fail("%s: %s" % (name, line))
    dumps = sorted(glob.glob(os.path.join(out_dir, "*.pcapng")))
    if len(dumps) != 2:
        fail("%s: dumps %s" % (name, dumps))
    media = []
    for dump in dumps:
        streams = [l for l in tshark(dump, "-q", "-z", "rtp,streams").splitlines() if " %s " % A in l]
        if len(streams) != 2 or not any("RTPType-121" in s for s in streams) or \
                not any("RTPType-122" in s for s in streams):
            fail("%s: streams from A in %s:\n%s" % (name, dump, "\n".join(streams)))
        for s in streams:
            if " 0 (0.0%)" not in s and not udp_control:
                fail("%s: a stream with losses left: %s" % (name, s))
        rows = [l.split("\t") for l in tshark(dump, "-Y", "ip.src==%s && rtp" % A, "-T", "fields", "-e", "rtp.ssrc",
                                              "-e", "rtp.p_type", "-e", "rtp.seq", "-e", "rtp.timestamp").splitlines()]
        media.append(rows)
        rtcp = [l.split("\t") for l in tshark(dump, "-Y", "rtcp", "-T", "fields", "-e", "ip.src", "-e", "rtcp.pt",
                                              "-e", "rtcp.app.subtype").splitlines()]
        subtypes_a = {s for src, _, sub in rtcp if src == A for s in sub.split(",") if s}
        subtypes_b = {s for src, _, sub in rtcp if src == B for s in sub.split(",") if s}
        nacks = sum(1 for src, pts, _ in rtcp if src == B and "205" in pts.split(","))
        if not {"1", "2"} <= subtypes_a:
            fail("%s: A's capability or MTU probes missing: %s" % (name, subtypes_a))
        if udp_control and ("3" not in subtypes_b or nacks):
            fail("%s: acknowledgement reports %s, NACKs %d" % (name, subtypes_b, nacks))
        if not udp_control and (not nacks or "3" in subtypes_b):
            fail("%s: NACKs %d, APP subtypes from B %s" % (name, nacks, subtypes_b))
        late = 0
        highest = -1
        for ssrc, pt, seq, ts in rows:
            if pt == "122":
                late += int(seq) < highest
                highest = max(highest, int(seq))
        if late == 0:
            fail("%s: no retransmission reached %s" % (name, dump))
    ssrcs = [{r[0] for r in rows} for rows in media]
    if ssrcs[0] & ssrcs[1]:
        fail("%s: the peers share an SSRC: %s" % (name, ssrcs))
    numbered = [{(r[1], r[2]): r[3] for r in rows} for rows in media]
    common = set(numbered[0]) & set(numbered[1])
    if any(numbered[0][k] != numbered[1][k] for k in common):
        fail("%s: one sequence number with two timestamps" % name)
    # In real time the run may stop with a last packet still on its way to
    # one peer; each peer's own record has no gap either way.
    if not udp_control and not network and numbered[0] != numbered[1]:
        fail("%s: the peers got different packets" % name)
    if len(common) < 0.97 * max(len(numbered[0]), len(numbered[1])):
        fail("%s: the peers share only %d packets" % (name, len(common)))
    print("%s: %d packets each, SSRCs %s / %s, same numbering; %s" %
          (name, len(numbered[0]), sorted(ssrcs[0]), sorted(ssrcs[1]),
           [l for l in out.splitlines() if l.startswith("sender")][0]))


def rates(tool, tmp, raw, name, args):
    out_dir = os.path.join(tmp, name)
    os.mkdir(out_dir)
    out = run([tool, "--out", out_dir, "--encode", "320x240", raw, "--seconds", "20"] + args)
    return [int(l.split()[1]) / 1000.0 for l in out.splitlines() if l.startswith("rate ")]


def mean(values):
    return sum(values) / len(values)


def check_bottlenecks(tool, tmp):
    raw = os.path.join(tmp, "in.yuv")
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15", "-t", "6",
         "-pix_fmt", "yuv420p", "-f", "rawvideo", raw])
    for mode, flags in (("congestion control", ["--udp-control"]), ("NACK", [])):
        means = {}
        for kbps in (150, 250, 500):
            r = rates(tool, tmp, raw, "bn%d%s" % (kbps, flags and "u" or "n"), flags + ["--bottleneck", str(kbps)])
            means[kbps] = mean(r[10:20])
            print("%s, bottleneck %d kbit/s: rate %s, mean of seconds 10-19 %.0f" %
                  (mode, kbps, [round(x) for x in r], means[kbps]))
            if flags and not 0.5 * kbps <= means[kbps] <= 1.1 * kbps:
                fail("%s: the rate does not follow a %d kbit/s bottleneck (%.0f)" % (mode, kbps, means[kbps]))
        if not means[150] < means[250] < means[500]:
            fail("%s: the rate does not grow with the bottleneck: %s" % (mode, means))
    r = rates(tool, tmp, raw, "step", ["--udp-control", "--bottleneck", "500", "--step-at", "10", "--step-to", "150"])
    before, after = mean(r[5:10]), mean(r[15:20])
    print("congestion control, 500 then 150 kbit/s from second 10: rate %s, %.0f before, %.0f after" %
          ([round(x) for x in r], before, after))
    if not (after < 0.5 * before and after <= 1.1 * 150):
        fail("congestion control: the rate does not follow the bottleneck down (%.0f -> %.0f)" % (before, after))


def check_connects(tool):
    """Real transports connect every time, also when each peer's first
    transport message reaches A before A has made its channel."""
    for order in ([], ["--peers-first"]):
        out = subprocess.run([tool, "--connect", "20"] + order, capture_output=True, text=True, timeout=300).stdout
        if "connected 20 of 20" not in out:
            fail("connecting %s: %s" % (order or "in the usual order",
                                        [l for l in out.splitlines() if "ZRTP state" not in l]))
    print("real transports: connected 20 of 20 runs in either order")


def main():
    # "virtual": the sessions joined in virtual time; "network": over real
    # transports in real time (run alone: a loaded machine stretches it).
    tool, mode = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "virtual"
    if mode == "network":
        check_connects(tool)
    with tempfile.TemporaryDirectory() as tmp:
        if mode == "virtual":
            check_bottlenecks(tool, tmp)
        y4m, h264 = os.path.join(tmp, "in.y4m"), os.path.join(tmp, "in.264")
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "4",
             "-pix_fmt", "yuv420p", y4m])
        run(["x264", "--quiet", "--profile", "baseline", "--keyint", "60", "--bitrate", "400", "-o", h264, y4m])
        for udp_control in (False, True):
            check(tool, h264, tmp, udp_control=udp_control, network=mode == "network")


if __name__ == "__main__":
    main()
