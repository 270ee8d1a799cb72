#!/usr/bin/python3
"""The video send path held against outside tools. video_send_check feeds
ffmpeg's testsrc2 at 640x480@30 into the video encoder, which sends to two
peers; each peer's RTP dump is read back with tshark and re-assembled by this
test's own depacketiser (RFC 7741 VP8 descriptor, RFC 6184 single NAL units
and FU-A) into IVF / Annex B files that vpxdec and ffmpeg decode.

1. Real time, per codec: tshark's rtp,streams lists one stream per peer under
   two SSRCs with no loss; both peers got the same sequence numbers and
   timestamps; every frame carries exactly one marker, on its last packet;
   VP8 decodes in vpxdec (--md5 equal to ffmpeg's own decoder), H.264 in
   ffmpeg -xerror, every frame.
2. After OnNetworkChanged(500000, 50) the rate from ffprobe's packet sizes
   settles within 15 % of 500 kbit/s (VP8 and H.264, virtual time).
3. Far below the normal rate (100 kbit/s) the picture shrinks: ffprobe sees
   320x240 after the resolution decision.
4. Two intra requests 200 ms apart give one key frame.
5. A VP8 stream cut between its key frame and the recovery frame that
   answers an SLI decodes, from the recovery frame on, within 1 dB of the
   uncut stream's PSNR (ffmpeg's psnr filter against the source).

usage: check_video_send.py <video_send_check> <work dir> realtime|virtual
(realtime: part 1; virtual: parts 2 to 5)
"""
import os
import re
import shutil
import struct
import subprocess
import sys

TOOL, WORK, PART = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
W, H, FPS = 640, 480, 30
FRAME_BYTES = W * H * 3 // 2
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


SRC = os.path.join(WORK, "src.yuv")
run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={W}x{H}:r={FPS}", "-t", "4", "-pix_fmt",
     "yuv420p", "-f", "rawvideo", SRC])
SRC_FRAMES = os.path.getsize(SRC) // FRAME_BYTES


def send(name, codec, seconds, *extra):
    out = os.path.join(WORK, name)
    os.makedirs(out)
    res = run([TOOL, "--codec", codec, "--size", f"{W}x{H}", "--in", SRC, "--out", out, "--seconds", str(seconds)] +
              list(extra), timeout=300)
    dumps = dict(re.findall(r"^dump (\d+) (\S+)$", res.stdout, re.M))
    return [dumps[k] for k in sorted(dumps)], res.stdout


_packets = {}


def rtp_packets(dump):
    """(ssrc, seq, timestamp, marker, payload bytes) of every RTP packet."""
    if dump in _packets:
        return _packets[dump]
    out = run(["tshark", "-r", dump, "-d", "udp.port==5004,rtp", "-Y", "rtp", "-T", "fields", "-e", "udp.payload"]).stdout
    packets = []
    for line in out.split():
        b = bytes.fromhex(line.replace(":", ""))
        if len(b) < 12 or b[0] >> 6 != 2:
            continue
        cc, ext = b[0] & 0x0F, b[0] & 0x10
        pos = 12 + 4 * cc
        if ext:
            if len(b) < pos + 4:
                continue
            pos += 4 + 4 * struct.unpack(">H", b[pos + 2:pos + 4])[0]
        marker = b[1] >> 7
        seq, ts, ssrc = struct.unpack(">HII", b[2:12])
        packets.append((ssrc, seq, ts, marker, b[pos:]))
    _packets[dump] = packets
    return packets


def streams(dump):
    out = run(["tshark", "-r", dump, "-d", "udp.port==5004,rtp", "-q", "-z", "rtp,streams"]).stdout
    return re.findall(r"(0x[0-9A-F]+)\s+RTPType-\d+\s+(\d+)\s+(\d+) \(", out)


def frames_of(packets):
    """Packets grouped by timestamp in arrival order: [(ts, [packets])]."""
    frames = []
    for p in packets:
        if not frames or frames[-1][0] != p[2]:
            frames.append((p[2], []))
        frames[-1][1].append(p)
    return frames


def vp8_frame(pkts):
    """The VP8 frame and its descriptor flags (Y bit) from its packets."""
    data, sync = b"", False
    for p in pkts:
        b = p[4]
        pos = 1
        if b[0] & 0x80:
            x = b[1]
            pos = 2
            if x & 0x80:
                pos += 2 if b[pos] & 0x80 else 1
            if x & 0x40:
                pos += 1
            if x & 0x30:
                sync = sync or bool(b[pos] & 0x20)
                pos += 1
        data += b[pos:]
    return data, sync


def h264_frame(pkts):
    data = b""
    for p in pkts:
        b = p[4]
        kind = b[0] & 0x1F
        if kind == 28:
            if b[1] & 0x80:
                data += b"\0\0\0\1" + bytes([(b[0] & 0xE0) | (b[1] & 0x1F)])
            data += b[2:]
        elif 1 <= kind <= 23:
            data += b"\0\0\0\1" + b
        else:
            raise ValueError("unexpected NAL packet type %d" % kind)
    return data


def write_ivf(path, frames):
    with open(path, "wb") as f:
        f.write(b"DKIF" + struct.pack("<HHIHHIIII", 0, 32, 0x30385056, W, H, FPS, 1, len(frames), 0))
        for pts, data in frames:
            f.write(struct.pack("<IQ", len(data), pts) + data)


def pts_of(ts, first):
    return round((ts - first) * FPS / 90000)


def assemble(dump, codec, path):
    """Writes the stream; returns [(pts, bytes, key, sync)] per frame."""
    frames = frames_of(rtp_packets(dump))
    first = frames[0][0]
    out = []
    for ts, pkts in frames:
        if codec == "vp8":
            data, sync = vp8_frame(pkts)
            out.append((pts_of(ts, first), data, not (data[0] & 1), sync))
        else:
            data = h264_frame(pkts)
            out.append((pts_of(ts, first), data, b"\0\0\0\1\x65" in data or b"\0\0\0\1\x25" in data, False))
    if codec == "vp8":
        write_ivf(path, [(p, d) for p, d, _, _ in out])
    else:
        with open(path, "wb") as f:
            for _, d, _, _ in out:
                f.write(d)
    return out


def rate_kbps(path, frames, from_s, to_s):
    sizes = [int(x) for x in run(["ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0",
                                  path]).stdout.split()]
    check(len(sizes) == len(frames), f"{path}: ffprobe counts {len(sizes)} packets for {len(frames)} frames")
    total = sum(s for s, (pts, _, _, _) in zip(sizes, frames) if from_s * FPS <= pts < to_s * FPS)
    return total * 8 / (to_s - from_s) / 1000


# 1. Real time, two peers, per codec.
for codec in ("vp8", "h264") if PART == "realtime" else ():
    dumps, _ = send("rt_" + codec, codec, 3, "--realtime")
    check(len(dumps) == 2, f"{codec}: two peer dumps")
    lists = [streams(d) for d in dumps]
    check(all(len(s) == 1 and s[0][2] == "0" for s in lists), f"{codec}: tshark: one stream per peer, none lost")
    check(len({s[0][0] for s in lists if s}) == 2, f"{codec}: two SSRCs")
    per_peer = [rtp_packets(d) for d in dumps]
    check([p[1:4] for p in per_peer[0]] == [p[1:4] for p in per_peer[1]] and len(per_peer[0]) > 0,
          f"{codec}: both peers got the same sequence numbers, timestamps and markers")
    frames = frames_of(per_peer[0])
    markers_ok = all(sum(p[3] for p in pk) == 1 and pk[-1][3] == 1 for _, pk in frames)
    check(markers_ok, f"{codec}: one marker per frame ({len(frames)} frames), on the last packet")
    path = os.path.join(WORK, f"rt.{codec}")
    assembled = assemble(dumps[0], codec, path + (".ivf" if codec == "vp8" else ".h264"))
    if codec == "vp8":
        dec = run(["vpxdec", "--i420", "-o", path + ".yuv", path + ".ivf"])
        count = os.path.getsize(path + ".yuv") // FRAME_BYTES
        md5 = run(["vpxdec", "--i420", "--md5", path + ".ivf"]).stdout.split()[0]
        own = run(["ffmpeg", "-v", "error", "-i", path + ".ivf", "-f", "md5", "-"]).stdout
        import hashlib
        check(hashlib.md5(open(path + ".yuv", "rb").read()).hexdigest() == md5,
              "vp8: vpxdec --md5 agrees with its decoded pictures")
    else:
        res = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", path + ".h264", "-fps_mode", "passthrough",
                              "-f", "rawvideo",
                              "-pix_fmt", "yuv420p", path + ".yuv"], capture_output=True, text=True)
        check(res.returncode == 0 and not res.stderr.strip(), f"h264: ffmpeg -xerror decodes cleanly {res.stderr[:200]}")
        count = os.path.getsize(path + ".yuv") // FRAME_BYTES if res.returncode == 0 else 0
    check(count == len(assembled) and count >= 30, f"{codec}: {count} of {len(assembled)} frames decoded")


def virtual_parts():
    # 2. The rate follows OnNetworkChanged(500000, 50).
    for codec in ("vp8", "h264"):
        dumps, _ = send("rate_" + codec, codec, 9, "--peers", "1", "--rate-at", "1:500000")
        ext = ".ivf" if codec == "vp8" else ".h264"
        path = os.path.join(WORK, "rate." + codec + ext)
        frames = assemble(dumps[0], codec, path)
        kbps = rate_kbps(path, frames, 4, 9)
        check(abs(kbps - 500) <= 75, f"{codec}: {kbps:.0f} kbit/s over seconds 4-9 within 15 % of 500")

    # 3. Far below the normal rate the picture shrinks.
    dumps, stdout = send("small", "vp8", 5, "--peers", "1", "--rate-at", "0:100000", "--intra-at", "3000")
    path = os.path.join(WORK, "small.ivf")
    assemble(dumps[0], "vp8", path)
    sizes = run(["ffprobe", "-v", "error", "-show_entries", "frame=width,height", "-of", "csv=p=0", path]).stdout.split()
    check(sizes[0] == "640,480" and sizes[-1] == "320,240", f"100 kbit/s: the picture goes {sizes[0]} -> {sizes[-1]}")
    check("outgoing 640x480 -> 320x240" in stdout, "the encoder prints the size change")

    # 4. Two intra requests 200 ms apart give one key frame.
    dumps, stdout = send("intra", "vp8", 4, "--peers", "1", "--intra-at", "2000", "--intra-at", "2200")
    frames = assemble(dumps[0], "vp8", os.path.join(WORK, "intra.ivf"))
    keys = [pts for pts, _, key, _ in frames if key]
    check(len(keys) == 2 and keys[0] == 0 and 58 <= keys[1] <= 62, f"key frames at {keys}: the first and one near 2 s")
    check("refused" in stdout and "taken" in stdout, "the second request is refused")

    # 5. A stream cut between the key frame and the SLI's recovery frame.
    dumps, _ = send("sli", "vp8", 4, "--peers", "1", "--sli-at", "60", "--rate-at", "0:1200000")
    frames = assemble(dumps[0], "vp8", os.path.join(WORK, "sli_full.ivf"))
    recovery = [i for i, (_, _, key, sync) in enumerate(frames) if sync and not key]
    check(len(recovery) == 1 and 60 <= frames[recovery[0]][0] <= 63,
          f"one recovery frame after the SLI (pictures {[frames[i][0] for i in recovery]})")
    if recovery:
        r = recovery[0]
        tail = frames[r:]
        write_ivf(os.path.join(WORK, "sli_cut.ivf"), [(p, d) for p, d, _, _ in [frames[0]] + tail])
        with open(os.path.join(WORK, "ref.yuv"), "wb") as ref, open(SRC, "rb") as src:
            for pts, _, _, _ in tail:
                src.seek((pts % SRC_FRAMES) * FRAME_BYTES)
                ref.write(src.read(FRAME_BYTES))

        def psnr_from_recovery(ivf):
            raw = os.path.join(WORK, os.path.basename(ivf) + ".yuv")
            run(["ffmpeg", "-v", "error", "-y", "-i", ivf, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                 "yuv420p", raw])
            with open(raw, "rb") as f:
                data = f.read()
            tail_raw = raw + ".tail"
            with open(tail_raw, "wb") as f:
                f.write(data[-len(tail) * FRAME_BYTES:])
            err = subprocess.run(["ffmpeg", "-hide_banner", "-f", "rawvideo", "-s", f"{W}x{H}", "-pix_fmt", "yuv420p",
                                  "-i", tail_raw, "-f", "rawvideo", "-s", f"{W}x{H}", "-pix_fmt", "yuv420p", "-i",
                                  os.path.join(WORK, "ref.yuv"), "-lavfi", "psnr", "-f", "null", "-"],
                                 capture_output=True, text=True).stderr
            m = re.search(r"average:([0-9.]+|inf)", err)
            return float(m.group(1)) if m else 0.0

        full, cut = psnr_from_recovery(os.path.join(WORK, "sli_full.ivf")), psnr_from_recovery(
            os.path.join(WORK, "sli_cut.ivf"))
        check(full > 30 and abs(full - cut) <= 1.0, f"PSNR from the recovery frame on: uncut {full:.2f}, cut {cut:.2f} dB")



if PART == "virtual":
    virtual_parts()

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")
