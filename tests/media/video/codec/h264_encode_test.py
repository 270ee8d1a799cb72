#!/usr/bin/python3
"""The H.264 wrapper held against outside tools. testsrc2 at 640x480@30 for
10 s through the encoder interface at 1000 kbit/s (max 1500): ffprobe's frame
sizes follow the wrapper's per-frame byte targets (mean absolute error within
15 % of the target) and a leaky-bucket replay of them at the target rate
stays within the wrapper's buffer (max kbps x 1000 / 32 bytes); ffmpeg and
libopenh264 decode every picture equal to the reconstruction the wrapper
leaves in the frame; trace_headers shows the two temporal layers as
nal_ref_idc alternating 0 and 3 after the key frame, as the wrapper reports
them. The flag bits' long-term slots decode the same way.

usage: h264_encode_test.py <h264_encode> <openh264_decode> <work dir>
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys

ENC, OH264, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def path(name):
    return os.path.join(WORK, name)


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True)


def md5s(raw, w, h):
    data = open(raw, "rb").read()
    n = w * h * 3 // 2
    return [hashlib.md5(data[i:i + n]).hexdigest() for i in range(0, len(data), n)]


def decoded_md5s(stream):
    proc = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", stream, "-f", "framemd5", "-"],
                          capture_output=True, text=True)
    return [l.split(",")[-1].strip() for l in proc.stdout.splitlines() if l and not l.startswith("#")], proc.stderr


def encode(tag, size, fps, kbps, src, *opts):
    w, h = map(int, size.split("x"))
    stream, recon = path(tag + ".264"), path(tag + ".rec.yuv")
    out = run([ENC, size, str(fps), str(kbps), src, stream, "--recon", recon, *map(str, opts)]).stdout
    rows = [l.split() for l in out.splitlines()]
    check(all(len(r) == 6 for r in rows), f"{tag}: every picture coded")
    want = md5s(recon, w, h)
    got, err = decoded_md5s(stream)
    check(not err.strip(), f"{tag}: ffmpeg decodes without complaint {err.strip()[:200]}")
    check(got == want, f"{tag}: ffmpeg's {len(got)} pictures equal the {len(want)} reconstructed "
                       f"({sum(a != b for a, b in zip(got, want))} differ)")
    oh = subprocess.run([OH264, stream, path(tag + ".oh.yuv")], capture_output=True, text=True)
    check(oh.returncode == 0 and md5s(path(tag + ".oh.yuv"), w, h) == want,
          f"{tag}: libopenh264 equals the reconstruction ({oh.stdout.strip()})")
    return stream, [tuple(int(x) for x in r) for r in rows if len(r) == 6]


def slice_ref_idcs(stream):
    """nal_ref_idc of each picture's first slice, from trace_headers."""
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-i", stream, "-c", "copy", "-bsf:v",
                          "trace_headers", "-f", "null", "-"], capture_output=True, text=True).stderr
    idcs, ref = [], None
    for line in err.splitlines():
        m = re.search(r"\s(nal_ref_idc|nal_unit_type|first_mb_in_slice)\s+[01]+ = (\d+)", line)
        if not m:
            continue
        name, v = m.group(1), int(m.group(2))
        if name == "nal_ref_idc":
            ref = v
        elif name == "nal_unit_type":
            kind = v
        elif v == 0 and kind in (1, 5):
            idcs.append(ref)
    return idcs


src = path("clip.yuv")
run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=30", "-t", "10",
     "-pix_fmt", "yuv420p", "-f", "rawvideo", src])

# 1. Rate: sizes against the per-frame targets, and the buffer.
stream, rows = encode("rate", "640x480", 30, 1000, src, "--max-kbps", 1500)
probe = run(["ffprobe", "-v", "error", "-show_frames", "-show_entries", "frame=pkt_size,pict_type", "-of", "csv=p=0",
             stream]).stdout.split()
sizes = [int(l.split(",")[0]) for l in probe]
types = [l.split(",")[1] for l in probe]
targets = [r[4] for r in rows]
check(len(sizes) == 300 and sizes == [r[3] for r in rows], f"ffprobe sees the {len(sizes)} pictures the wrapper made")
check(types[0] == "I" and set(types[1:]) == {"P"}, "one key frame, then P pictures")
mae = sum(abs(s - t) for s, t in zip(sizes, targets)) / len(sizes)
mean_target = sum(targets) / len(targets)
print(f"rate: mean {sum(sizes) / len(sizes):.0f} bytes, target {mean_target:.0f}, mean absolute error "
      f"{100 * mae / mean_target:.1f} %, {8 * sum(sizes) * 30 / len(sizes) / 1000:.0f} kbit/s; threads {rows[0][5]}")
check(mae <= 0.15 * mean_target, f"mean absolute error {mae:.0f} bytes within 15 % of the target")
vbv = 1500 * 1000 // 32
level, peak = 0, 0
for s in sizes:
    level = max(0, level + s - 1000 * 1000 // 8 // 30)
    peak = max(peak, level)
print(f"leaky bucket at 1000 kbit/s: peak {peak} of {vbv} bytes")
check(peak <= vbv, "the leaky-bucket replay stays within the buffer")
check(targets[0] == 3750 and set(targets[1:]) == {4166}, "IDR target 3750 bytes, P target 4166 at 30 fps")

# 2. Temporal layers: not kept, kept, not kept ... after the key frame.
idcs = slice_ref_idcs(stream)
check(idcs[:1] == [3] and idcs[1:] == [0, 3] * 149 + [0], f"nal_ref_idc alternates: {idcs[:9]}")
check([r[2] for r in rows] == [0] + [1, 0] * 149 + [1], "the wrapper's temporal flags match nal_ref_idc 0")

# 3. Flag bits: long-term slots, references to them, recovery and a key
#    frame mid-stream; every picture decodes to the reconstruction.
NO_REF_LAST, NO_REF_GOLDEN, NO_REF_ALT, NO_UPD_GOLDEN, NO_UPD_ALT = 8, 16, 32, 128, 256
flags = [1, 0, 0, NO_REF_LAST, 0, NO_REF_LAST | NO_REF_GOLDEN, 2, 0, NO_REF_LAST | NO_UPD_ALT,
         NO_REF_LAST | NO_REF_GOLDEN | NO_UPD_GOLDEN, 0, 1, 0, NO_REF_LAST | NO_REF_GOLDEN | NO_REF_ALT, 0]
short = path("short.yuv")
with open(src, "rb") as f, open(short, "wb") as o:
    o.write(f.read(640 * 480 * 3 // 2 * 30))
_, rows = encode("flags", "640x480", 30, 800, short, "--flags", ",".join(map(str, flags)))
check([r[1] for r in rows[:14]] == [3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 3, 4, 3], f"frame types {[r[1] for r in rows[:14]]}")

# 4. Recording mode and a size that is not a multiple of 16 (the encoder
#    pads and crops; ffmpeg decodes the picture size).
_, rows = encode("recording", "640x480", 30, 800, short, "--recording")
check(set(r[2] for r in rows) == {0}, "recording mode keeps every picture")
odd = path("odd.yuv")
run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=200x120:r=30", "-frames:v", "6",
     "-pix_fmt", "yuv420p", "-f", "rawvideo", odd])
out = run([ENC, "200x120", "30", "300", odd, path("odd.264")]).stdout.split("\n")
dims = run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path("odd.264")]).stdout
check(dims.strip() == "200,120" and len([l for l in out if l]) == 6, f"200x120 coded and cropped: {dims.strip()}")

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
