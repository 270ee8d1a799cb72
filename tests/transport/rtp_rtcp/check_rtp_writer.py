#!/usr/bin/python3
"""Packetises an H.264 stream made by x264 and a VP8 stream made by vpxenc
with rtp_writer_check, plus RED audio and DTMF events, and judges the RTP
dump with tshark's RTP, H.264, VP8, RFC 2198 and RTP-event dissectors. The
H.264 packets are reassembled here and decoded by ffmpeg: the frame hashes
must equal those of the original stream; the VP8 frames must come back
byte for byte."""
import glob
import os
import subprocess
import sys
import tempfile

PORTS = {"h264": 5004, "vp8": 5006, "red": 5008, "dtmf": 5010}
FIELDS = ["udp.dstport", "rtp.seq", "rtp.marker", "rtp.p_type", "rtp.timestamp", "rtp.ext.profile",
          "h264.nal_unit_hdr", "h264.nal_unit_type", "h264.start.bit", "h264.end.bit", "vp8.pld.s", "vp8.pld.partid",
          "vp8.pld.pictureid", "vp8.pld.keyidx", "rtp.timestamp-offset", "rtp.block-length",
          "rtpevent.event_id", "rtpevent.end_of_event", "rtp.payload"]


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, timeout=300, **kw)


def framemd5(path, fmt=None):
    cmd = ["ffmpeg", "-v", "error"] + (["-f", fmt] if fmt else []) + ["-i", path, "-f", "framemd5", "-"]
    lines = run(cmd, text=True).stdout.splitlines()
    return [l.split(",")[-1].strip() for l in lines if l and not l.startswith("#")]


def ivf_frames(path):
    data = open(path, "rb").read()
    pos = data[6] | data[7] << 8
    frames = []
    while pos + 12 <= len(data):
        size = int.from_bytes(data[pos:pos + 4], "little")
        frames.append(data[pos + 12:pos + 12 + size])
        pos += 12 + size
    return frames


def vp8_descriptor_length(p):
    n = 1
    if p[0] & 0x80:
        x = p[1]
        n = 2
        if x & 0x80:
            n += 2 if p[n] & 0x80 else 1
        if x & 0x40:
            n += 1
        if x & 0x30:
            n += 1
    return n


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        y4m = os.path.join(tmp, "in.y4m")
        h264 = os.path.join(tmp, "in.264")
        ivf = os.path.join(tmp, "in.ivf")
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30", "-t", "2",
             "-pix_fmt", "yuv420p", y4m])
        run(["x264", "--quiet", "--profile", "baseline", "--keyint", "30", "--bitrate", "1500", "-o", h264, y4m])
        run(["vpxenc", "--quiet", "--codec=vp8", "--ivf", "--target-bitrate=1500", "--kf-max-dist=30",
             "--token-parts=2", "-o", ivf, y4m])
        out = run([tool, "--out", tmp, "--h264", h264, "--vp8", ivf, "--rotation", "90", "--red",
                   "--dtmf", "159#"], text=True).stdout
        dump = glob.glob(os.path.join(tmp, "*.pcapng"))
        if len(dump) != 1:
            fail("expected one dump, found %s" % dump)
        counts = dict(l.split()[0:2:1] for l in out.splitlines() if l.endswith(tuple("0123456789")) and
                      l.split()[0] in ("h264", "vp8"))
        cmd = ["tshark", "-r", dump[0]]
        for port in PORTS.values():
            cmd += ["-d", "udp.port==%d,rtp" % port]
        cmd += ["-d", "rtp.pt==122,h264", "-d", "rtp.pt==120,vp8", "-d", "rtp.pt==127,rtp_rfc2198",
                "-d", "rtp.pt==97,rtpevent", "-T", "fields", "-E", "separator=\t", "-E", "occurrence=f"]
        for f in FIELDS:
            cmd += ["-e", f]
        rows = [dict(zip(FIELDS, l.split("\t"))) for l in run(cmd, text=True).stdout.splitlines()]
        by_port = {k: [r for r in rows if r["udp.dstport"] == str(p)] for k, p in PORTS.items()}

        # H.264: extension, FU-A bits as tshark reads them, reassembly.
        stream = bytearray()
        frames = 0
        for r in by_port["h264"]:
            if r["rtp.ext.profile"] != "0xbeeb":
                fail("H.264 packet %s has extension profile %s" % (r["rtp.seq"], r["rtp.ext.profile"]))
            p = bytes.fromhex(r["rtp.payload"].replace(":", ""))
            if len(p) + 20 > 1172:
                fail("H.264 packet longer than the maximum")
            if r["h264.nal_unit_hdr"] != str(p[0] & 0x1F):
                fail("tshark reads NAL header type %s, packet has %d" % (r["h264.nal_unit_hdr"], p[0] & 0x1F))
            if p[0] & 0x1F == 28:
                s, e = p[1] >> 7 & 1, p[1] >> 6 & 1
                if r["h264.nal_unit_type"] != str(p[1] & 0x1F):
                    fail("tshark reads FU-A type %s, packet has %d" % (r["h264.nal_unit_type"], p[1] & 0x1F))
                if r["h264.start.bit"] not in ("1" if s else "0", "True" if s else "False"):
                    fail("FU-A start bit %s vs tshark %s" % (s, r["h264.start.bit"]))
                if r["h264.end.bit"] not in ("1" if e else "0", "True" if e else "False"):
                    fail("FU-A end bit %s vs tshark %s" % (e, r["h264.end.bit"]))
                if s:
                    stream += b"\x00\x00\x00\x01" + bytes([(p[0] & 0xE0) | (p[1] & 0x1F)])
                stream += p[2:]
            else:
                stream += b"\x00\x00\x00\x01" + p
            if r["rtp.marker"] in ("1", "True"):
                frames += 1
        fu = sum(1 for r in by_port["h264"] if r["h264.nal_unit_hdr"] == "28")
        if fu == 0:
            fail("no FU-A packet in the H.264 run")
        out264 = os.path.join(tmp, "out.264")
        open(out264, "wb").write(stream)
        want, got = framemd5(h264, "h264"), framemd5(out264, "h264")
        if not want or want != got:
            fail("reassembled H.264 decodes to other frames (%d vs %d hashes)" % (len(got), len(want)))
        if frames != len(want):
            fail("%d markers for %d frames" % (frames, len(want)))

        # VP8: extension with the rotation code, descriptors, byte-exact frames.
        original = ivf_frames(ivf)
        rebuilt, current, pictures = [], bytearray(), []
        for r in by_port["vp8"]:
            p = bytes.fromhex(r["rtp.payload"].replace(":", ""))
            if r["rtp.ext.profile"] != "0x0000":
                fail("VP8 extension profile %s" % r["rtp.ext.profile"])
            if r["vp8.pld.s"] in ("1", "True") and r["vp8.pld.partid"] not in ("0", "1"):
                fail("VP8 partition id %s" % r["vp8.pld.partid"])
            pictures.append(int(r["vp8.pld.pictureid"]) & 0x7FFF)
            current += p[vp8_descriptor_length(p):]
            if r["rtp.marker"] in ("1", "True"):
                rebuilt.append(bytes(current))
                current = bytearray()
        if rebuilt != original:
            fail("VP8 frames do not come back byte for byte (%d vs %d frames)" % (len(rebuilt), len(original)))
        if sorted(set(pictures)) != list(range(len(original))):
            fail("VP8 picture ids are not one per frame")
        # Each frame opens with the start of partition 0; the larger frames
        # (whose partitions do not share a packet) start partition 1 apart.
        first_of_frame, prev_marker, part1_starts = [], True, 0
        for r in by_port["vp8"]:
            s_bit = r["vp8.pld.s"] in ("1", "True")
            if prev_marker:
                first_of_frame.append(s_bit and r["vp8.pld.partid"] == "0")
            elif s_bit and r["vp8.pld.partid"] == "0":
                fail("partition 0 starts inside a frame")
            if s_bit and r["vp8.pld.partid"] == "1":
                part1_starts += 1
            prev_marker = r["rtp.marker"] in ("1", "True")
        if len(first_of_frame) != len(original) or not all(first_of_frame) or part1_starts == 0:
            fail("VP8 partition starts: %d frames, %d open with partition 0, %d partition-1 starts"
                 % (len(first_of_frame), sum(first_of_frame), part1_starts))

        # RED: RFC 2198 blocks as tshark reads them.
        red = by_port["red"]
        if len(red) != 51 or any(r["rtp.p_type"] != "127" for r in red):
            fail("RED stream: %d packets" % len(red))
        # The tool's frame i carries 60 + i % 7 bytes and the previous frame
        # (40 bytes before the first) as the redundant block, 960 ticks back.
        for i, r in enumerate(red[:50]):
            block = ("1000" if i == 0 else "960", "40" if i == 0 else str(60 + (i - 1) % 7))
            if (r["rtp.timestamp-offset"], r["rtp.block-length"]) != block:
                fail("RED frame %d: offset/length %s, want %s"
                     % (i, (r["rtp.timestamp-offset"], r["rtp.block-length"]), block))
        if red[50]["rtp.timestamp-offset"] != "":
            fail("the frame after the timestamp jump should carry the primary block alone")

        # DTMF: each digit as RTP events with exactly three end packets.
        ends, digits = {}, []
        for r in by_port["dtmf"]:
            if r["rtp.p_type"] != "97":
                continue
            ev = int(r["rtpevent.event_id"])
            if not digits or digits[-1] != ev or ends.get(len(digits), 0) == 3:
                digits.append(ev)
            if r["rtpevent.end_of_event"] in ("1", "True"):
                ends[len(digits)] = ends.get(len(digits), 0) + 1
        if digits != [1, 5, 9, 11] or any(ends.get(i, 0) != 3 for i in range(1, 5)):
            fail("DTMF events %s with end packets %s" % (digits, ends))
        print("h264: %d packets (%d FU-A), %d frames hash-equal; vp8: %d packets, %d frames byte-equal; "
              "red: 51 packets; dtmf: %s" % (len(by_port["h264"]), fu, len(want), len(by_port["vp8"]),
                                             len(original), digits))


if __name__ == "__main__":
    main()
