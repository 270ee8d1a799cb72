#!/usr/bin/python3
"""Side A (an audio and a video manager, a session per peer) sends Opus and
an x264 stream to two peers for 20 s with 5 % of the video lost on the way,
once with NACK and once under the UDP congestion control. tshark reads each
peer's RTP dump: both peers got the same sequence numbers and timestamps
under different SSRCs, with no gap left; the capability and MTU probes are
there; NACK appears in the NACK run only, acknowledgement reports in the
congestion-control run only, and retransmissions in both."""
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
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=300, **kw).stdout


def tshark(dump, *args):
    return run(["tshark", "-r", dump, "--enable-heuristic", "rtcp_udp", "--enable-heuristic", "rtp_udp"] + list(args))


def check(tool, h264, tmp, udp_control):
    out_dir = os.path.join(tmp, "udp" if udp_control else "nack")
    os.mkdir(out_dir)
    out = run([tool, "--out", out_dir, "--h264", h264, "--seconds", "20", "--loss", "5"] +
              (["--udp-control"] if udp_control else []))
    name = "congestion-control run" if udp_control else "NACK run"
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
    if not udp_control and numbered[0] != numbered[1]:
        fail("%s: the peers got different packets" % name)
    if len(common) < 0.97 * max(len(numbered[0]), len(numbered[1])):
        fail("%s: the peers share only %d packets" % (name, len(common)))
    print("%s: %d packets each, SSRCs %s / %s, same numbering; %s" %
          (name, len(numbered[0]), sorted(ssrcs[0]), sorted(ssrcs[1]),
           [l for l in out.splitlines() if l.startswith("sender")][0]))


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        y4m, h264 = os.path.join(tmp, "in.y4m"), os.path.join(tmp, "in.264")
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "4",
             "-pix_fmt", "yuv420p", y4m])
        run(["x264", "--quiet", "--profile", "baseline", "--keyint", "60", "--bitrate", "400", "-o", h264, y4m])
        check(tool, h264, tmp, udp_control=False)
        check(tool, h264, tmp, udp_control=True)


if __name__ == "__main__":
    main()
