#!/usr/bin/python3
"""Feeds the RTP receiver with the streams of rtp_writer_check (PCMU, H.264
from x264, VP8 from vpxenc) after a scripted, seeded impairment (arrival
jitter, loss, reordering, duplicates), and compares what it counts with
tshark's own RFC 3550 analysis of the same packets at the same arrival
times (`-z rtp,streams`): packets lost, the highest extended sequence
number, and the maximum and mean jitter. The VP8 and H.264 fields the
receiver reads must match tshark's dissectors. Fraction lost is checked
against the RFC 3550 formula computed here."""
import glob
import os
import random
import struct
import subprocess
import sys
import tempfile

PORTS = {"h264": 5004, "vp8": 5006, "pcmu": 5010}


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, timeout=300, **kw)


def ip_checksum(header):
    s = sum(struct.unpack("!10H", header))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def write_pcap(path, packets):
    """packets: (arrival ms, dst port, RTP bytes); raw IPv4 link type."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 228))
        for ms, port, rtp in packets:
            udp = struct.pack("!HHHH", 40000, port, 8 + len(rtp), 0) + rtp
            ip = bytearray(struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                                       bytes([127, 0, 0, 1]), bytes([127, 0, 0, 2])))
            ip[10:12] = struct.pack("!H", ip_checksum(bytes(ip)))
            frame = bytes(ip) + udp
            f.write(struct.pack("<IIII", ms // 1000, (ms % 1000) * 1000, len(frame), len(frame)) + frame)


def tshark_stream(pcap, port):
    out = run(["tshark", "-r", pcap, "-d", "udp.port==%d,rtp" % port, "-q", "-z", "rtp,streams"], text=True).stdout
    for line in out.splitlines():
        f = line.split()
        if len(f) > 10 and f[5] == str(port):
            # ... SSRC, payload name(s), Pkts, Lost (pct), deltas x3, jitter min/mean/max
            # After the SSRC (whose hex digits may all be decimal ones).
            rest = line.split("0x", 1)[1].split()[1:]
            nums = [x for x in rest if x.replace(".", "", 1).lstrip("-").isdigit()]
            return {"pkts": int(nums[0]), "lost": int(nums[1]), "mean_jitter": float(nums[-2]),
                    "max_jitter": float(nums[-1])}
    fail("tshark lists no stream to port %d:\n%s" % (port, out))


def receiver(tool, kind, rtt, packets):
    text = "".join("%d %s\n" % (ms, rtp.hex()) for ms, _, rtp in packets)
    out = run([tool, "--" + kind, "--rtt", str(rtt)], input=text, text=True).stdout.splitlines()
    per_packet = [dict(kv.split("=") for kv in l.split()[1:]) for l in out if l.startswith("pkt ")]
    stats = dict(kv.split("=") for kv in out[-1].split()[1:])
    return per_packet, {k: int(v) for k, v in stats.items()}


def impair(stream, period_ms, seed, loss, reorder, duplicate, jitter_ms, per_timestamp):
    """stream: list of RTP bytes in send order. Returns (arrival, port, bytes)."""
    rng = random.Random(seed)
    out = []
    t = 1000
    last_ts = None
    for rtp in stream:
        ts = struct.unpack("!I", rtp[4:8])[0]
        if per_timestamp and ts != last_ts:
            t += period_ms
            last_ts = ts
        elif not per_timestamp:
            t += period_ms
        if rng.random() < loss:
            continue
        arrival = t + (rng.randint(0, jitter_ms) if jitter_ms else 0)
        arrival = max(arrival, out[-1][0] + 1 if out else arrival)
        out.append([arrival, rtp])
        if rng.random() < duplicate:
            out.append([arrival + 1, rtp])
    if reorder:
        i = 1
        while i < len(out) - 1:
            if rng.random() < reorder:
                # The later packet overtakes: it arrives first, the other 1 ms
                # later (a reordering, which the receiver must not take for a
                # retransmission).
                out[i][1], out[i + 1][1] = out[i + 1][1], out[i][1]
                out[i + 1][0] = out[i][0] + 1
                i += 2
            else:
                i += 1
    return [(a, None, r) for a, r in out]


def main():
    tool_writer, tool_receiver = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        y4m, h264, ivf = (os.path.join(tmp, n) for n in ("in.y4m", "in.264", "in.ivf"))
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30", "-t", "2",
             "-pix_fmt", "yuv420p", y4m])
        run(["x264", "--quiet", "--threads", "1", "--profile", "baseline", "--keyint", "30", "--bitrate", "1500", "-o", h264, y4m])
        run(["vpxenc", "--quiet", "--codec=vp8", "--ivf", "--target-bitrate=1500", "--kf-max-dist=30",
             "-o", ivf, y4m])
        run([tool_writer, "--out", tmp, "--h264", h264, "--vp8", ivf, "--pcmu", "400"])
        dump = glob.glob(os.path.join(tmp, "*.pcapng"))[0]
        streams = {}
        fields = {}
        for name, port in PORTS.items():
            cmd = ["tshark", "-r", dump, "-d", "udp.port==%d,rtp" % port, "-d", "rtp.pt==122,h264",
                   "-d", "rtp.pt==120,vp8", "-Y", "udp.dstport==%d" % port, "-T", "fields", "-E", "occurrence=f",
                   "-e", "udp.payload", "-e", "rtp.seq", "-e", "vp8.pld.pictureid", "-e", "vp8.pld.keyidx",
                   "-e", "vp8.pld.partid", "-e", "vp8.pld.s", "-e", "h264.nal_unit_hdr", "-e", "h264.nal_unit_type"]
            rows = [l.split("\t") for l in run(cmd, text=True).stdout.splitlines()]
            streams[name] = [bytes.fromhex(r[0].replace(":", "")) for r in rows]
            fields[name] = {int(r[1]): r[2:] for r in rows}

        scenarios = [
            # name, stream, kind, seed, loss, reorder, duplicate, jitter, compare jitter
            ("pcmu jitter and loss", "pcmu", "audio", 1, 0.05, 0, 0, 15, True),
            ("pcmu reorder, duplicates, loss", "pcmu", "audio", 2, 0.05, 0.04, 0.03, 0, False),
            ("h264 reorder, duplicates, loss", "h264", "video", 3, 0.05, 0.04, 0.03, 0, False),
            ("vp8 reorder, duplicates, loss", "vp8", "video", 4, 0.05, 0.04, 0.03, 0, False),
        ]
        for name, stream, kind, seed, loss, reorder, dup, jitter, check_jitter in scenarios:
            period = 20 if kind == "audio" else 33
            packets = impair(streams[stream], period, seed, loss, reorder, dup, jitter, kind == "video")
            port = PORTS[stream]
            pcap = os.path.join(tmp, "%s-%d.pcap" % (stream, seed))
            write_pcap(pcap, [(a, port, r) for a, _, r in packets])
            ts = tshark_stream(pcap, port)
            per_packet, stats = receiver(tool_receiver, kind, 100, packets)
            if stats["retransmitted"] != 0:
                fail("%s: %d packets taken for retransmissions" % (name, stats["retransmitted"]))
            if stats["cumulative"] != ts["lost"]:
                fail("%s: cumulative lost %d, tshark %d" % (name, stats["cumulative"], ts["lost"]))
            extseq = run(["tshark", "-r", pcap, "-d", "udp.port==%d,rtp" % port, "-T", "fields", "-e", "rtp.extseq"],
                         text=True).stdout.split()
            # Wireshark starts its extended numbers one cycle up (at 65536).
            if stats["extmax"] != max(int(x) for x in extseq) - 65536:
                fail("%s: extended highest %d, tshark %s" % (name, stats["extmax"], max(map(int, extseq))))
            sent = len(streams[stream])
            received = len(set(r for _, _, r in packets))
            expected = stats["extmax"] - struct.unpack("!H", packets[0][2][2:4])[0] + 1
            want_fraction = max(0, stats["cumulative"]) * 255 // expected if stats["cumulative"] > 0 else 0
            if stats["fraction"] != want_fraction:
                fail("%s: fraction lost %d, RFC 3550 gives %d" % (name, stats["fraction"], want_fraction))
            if check_jitter:
                ours = [float(p["jitter_ms"]) for p in per_packet]
                if abs(max(ours) - ts["max_jitter"]) > 0.13 or abs(sum(ours) / len(ours) - ts["mean_jitter"]) > 0.13:
                    fail("%s: jitter max/mean %.3f/%.3f ms, tshark %.3f/%.3f" %
                         (name, max(ours), sum(ours) / len(ours), ts["max_jitter"], ts["mean_jitter"]))
            if kind == "video":
                for p, (_, _, rtp) in zip(per_packet, packets):
                    seq = struct.unpack("!H", rtp[2:4])[0]
                    f = fields[stream][seq]
                    if stream == "vp8":
                        if (p["pid"], p["keyidx"], p["part"], p["s"]) != (f[0], f[1] or "-1", f[2],
                                                                          "1" if f[3] in ("1", "True") else "0"):
                            fail("%s: VP8 fields of %d: ours %s, tshark %s" % (name, seq, p, f))
                    else:
                        nal = int(f[4])
                        inner = int(f[5]) if nal == 28 else nal
                        key = inner in (5, 7, 8)
                        if (p["type"] == "3") != key:
                            fail("%s: H.264 packet %d (NAL %d) read as frame type %s" % (name, seq, inner, p["type"]))
            print("%s: %d sent, %d arrived, lost %d (tshark %d), extended highest %d%s" %
                  (name, sent, len(packets), stats["cumulative"], ts["lost"], stats["extmax"],
                   ", jitter max %.3f mean %.3f ms (tshark %.3f %.3f)" % (
                       max(float(p["jitter_ms"]) for p in per_packet),
                       sum(float(p["jitter_ms"]) for p in per_packet) / len(per_packet),
                       ts["max_jitter"], ts["mean_jitter"]) if check_jitter else ""))
    print("rtp receiver: ok")


if __name__ == "__main__":
    main()
