#!/usr/bin/python3
"""The VP8 encoder held against outside tools: ffmpeg's testsrc2 at 640x480@30
for 10 s at 800 kbit/s with key frames forced at three pictures. vpxdec
decodes every picture (its --md5 equals ffmpeg's own VP8 decoder's output),
the PSNR against the source is that of a working encoder, ffprobe's packet
sizes give the bit rate and its key flags exactly the forced pictures. An odd
picture size checks the chroma plane layout.

usage: vp8_encode_test.py <vp8_encode> <work dir>
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys

ENC, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def source(size, seconds, path):
    # testsrc2 makes even sizes only: an odd size is scaled from the next even one.
    w, h = map(int, size.split("x"))
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={w + w % 2}x{h + h % 2}:r=30", "-t",
         str(seconds), "-vf", f"scale={w}:{h}", "-pix_fmt", "yuv420p", "-f", "rawvideo", path])


def psnr(size, a, b):
    err = subprocess.run(["ffmpeg", "-hide_banner", "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", a,
                          "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", b, "-lavfi", "psnr", "-f",
                          "null", "-"], capture_output=True, text=True).stderr
    m = re.search(r"average:([0-9.]+|inf)", err)
    return float(m.group(1)) if m else 0.0


def encode_and_decode(size, seconds, kbps, keys):
    w, h = map(int, size.split("x"))
    src, ivf, dec = (os.path.join(WORK, f"{size}.{x}") for x in ("yuv", "ivf", "dec.yuv"))
    source(size, seconds, src)
    cmd = [ENC, size, "30", str(kbps), src, ivf]
    if keys:
        cmd += ["--key", ",".join(map(str, keys))]
    lines = run(cmd).stdout.split()
    types = {int(lines[i]): int(lines[i + 1]) for i in range(0, len(lines), 3)}
    run(["vpxdec", "--i420", "-o", dec, ivf])
    frame_bytes = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    frames = seconds * 30
    check(os.path.getsize(dec) == frames * frame_bytes, f"{size}: vpxdec decodes all {frames} pictures")
    return src, ivf, dec, types


# The main proof.
KEYS = [100, 200, 250]
src, ivf, dec, types = encode_and_decode("640x480", 10, 800, KEYS)
md5 = run(["vpxdec", "--i420", "--md5", ivf]).stdout.split()[0]
check(md5 == hashlib.md5(open(dec, "rb").read()).hexdigest(), "vpxdec --md5 matches its decoded pictures")
own = subprocess.run(["ffmpeg", "-v", "error", "-c:v", "vp8", "-i", ivf, "-f", "rawvideo", "-pix_fmt", "yuv420p",
                      "-"], check=True, capture_output=True).stdout
check(hashlib.md5(own).hexdigest() == md5, "ffmpeg's own VP8 decoder gives the same pictures as vpxdec")
p = psnr("640x480", dec, src)
check(p > 33.0, f"PSNR against the source {p:.2f} dB > 33")

packets = run(["ffprobe", "-v", "error", "-show_entries", "packet=size,flags", "-of", "csv=p=0", ivf]).stdout.split()
sizes = [int(x.split(",")[0]) for x in packets]
kbit = sum(sizes) * 8 / 10 / 1000
check(len(sizes) == 300, f"ffprobe counts {len(sizes)} packets")
check(abs(kbit - 800) <= 80, f"bit rate {kbit:.1f} kbit/s within 10 % of 800")
keyed = [i for i, x in enumerate(packets) if "K" in x.split(",")[1]]
check(keyed == [0] + KEYS, f"ffprobe key frames {keyed} are the first and the forced ones")
frame_types = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=key_frame", "-of",
                   "csv=p=0", ivf]).stdout.split()
check([i for i, k in enumerate(frame_types) if k == "1"] == [0] + KEYS, "decoded key_frame flags agree")
check(sorted(i for i, t in types.items() if t == 3) == [0] + KEYS and all(t in (3, 4) for t in types.values()),
      "the encoder reports type 3 exactly for the key frames, 4 otherwise")

# Odd size: chroma planes of ceil(W/2) x ceil(H/2).
src, ivf, dec, _ = encode_and_decode("175x143", 1, 300, [])
p = psnr("175x143", dec, src)
check(p > 30.0, f"175x143: PSNR {p:.2f} dB > 30 (planes read where the frame keeps them)")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
shutil.rmtree(WORK, ignore_errors=True)
print("all checks passed")
