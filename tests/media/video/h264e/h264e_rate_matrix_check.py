#!/usr/bin/python3
"""The encoder under its rate control on camera-like content, held against
two outside decoders.

1. Late frames: a 1280x720 clip with soft detail, slow motion and sensor
   noise at 2000 and 3000 bytes per frame (QP 10-51, no buffer model, the
   engine's speed 3). The QP must keep following the target after all-skip
   pictures: the last third of the frames each reach a quarter of the
   target at 30 dB PSNR or more.
2. A matrix of testsrc2 and the camera-like clip at 640x480 and 1280x720,
   speeds 0 and 8, one and four slice threads: ffmpeg's and libopenh264's
   decoded pictures equal the encoder's reconstruction bit for bit.

usage: h264e_rate_matrix_check.py <h264e_encode> <openh264_decode> <work dir>
"""
import hashlib
import os
import re
import subprocess
import sys

import numpy as np

ENC, OH264, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(WORK, exist_ok=True)
failures = []

CLIPS = {
    "testsrc2": "testsrc2=s={size}:r=30",
    # a slow zoom into soft detail with temporal noise, as a camera gives
    "camera": "mandelbrot=s={size}:r=30:start_scale=0.8:end_scale=0.3:maxiter=48:end_pts=600,"
              "gblur=sigma=3,noise=alls=5:allf=t",
}


def path(name):
    return os.path.join(WORK, name)


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def clip(kind, size, frames):
    out = path(f"{kind}_{size}_{frames}.yuv")
    if not os.path.exists(out):
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", CLIPS[kind].format(size=size),
                        "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", out], check=True)
    return out


def frames_of(name, w, h):
    return np.fromfile(name, np.uint8).reshape(-1, w * h * 3 // 2)


def md5s(name, w, h):
    return [hashlib.md5(f.tobytes()).hexdigest() for f in frames_of(name, w, h)]


def encode(tag, src, size, *opts):
    """Codes src; returns the stream, the reconstruction and the bytes of
    every coded frame (start codes included)."""
    stream, recon = path(tag + ".264"), path(tag + ".rec.yuv")
    proc = subprocess.run([ENC, size, src, stream, recon, *map(str, opts)], capture_output=True, text=True)
    if proc.returncode != 0:
        check(False, f"{tag}: encoder exit {proc.returncode}: {proc.stderr.strip()[:300]}")
        return None, None, {}
    sizes = {}
    for line in proc.stdout.splitlines():
        m = re.match(r"frame (\d+) nal \d+ bytes (\d+)", line)
        if m:
            sizes[int(m[1])] = sizes.get(int(m[1]), 0) + int(m[2]) + 4
    return stream, recon, sizes


def psnr_y(a, b, w, h):
    mse = np.mean((a[:w * h].astype(np.float64) - b[:w * h].astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255 ** 2 / mse)


# 1. Late frames at small targets.
w, h = 1280, 720
src = clip("camera", "1280x720", 60)
for target in (2000, 3000):
    tag = f"late_{target}"
    stream, recon, sizes = encode(tag, src, "1280x720", "--qp-range", "10:51", "--target", target, "--speed", 3)
    if not stream:
        continue
    a, b = frames_of(src, w, h), frames_of(recon, w, h)
    check(len(b) == len(a) == len(sizes), f"{tag}: {len(b)} pictures of {len(a)}")
    for n in range(len(b) * 2 // 3, len(b)):
        p = psnr_y(a[n], b[n], w, h)
        check(sizes.get(n, 0) >= target // 4 and p >= 30,
              f"{tag}: frame {n} has {sizes.get(n, 0)} bytes at {p:.1f} dB (want >= {target // 4} bytes, 30 dB)")

# 2. The decode matrix.
for kind in CLIPS:
    for size in ("640x480", "1280x720"):
        w, h = map(int, size.split("x"))
        src = clip(kind, size, 4)
        for speed in (0, 8):
            for threads in (1, 4):
                tag = f"matrix_{kind}_{size}_s{speed}_t{threads}"
                stream, recon, _ = encode(tag, src, size, "--qp-range", "10:51", "--target", w * h // 100,
                                          "--speed", speed, "--threads", threads)
                if not stream:
                    continue
                want = md5s(recon, w, h)
                check(len(want) == 4, f"{tag}: {len(want)} pictures")
                ff = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", stream, "-f", "framemd5", "-"],
                                    capture_output=True, text=True)
                got = [l.split(",")[-1].strip() for l in ff.stdout.splitlines() if l and not l.startswith("#")]
                check(not ff.stderr.strip(), f"{tag}: ffmpeg reports: {ff.stderr.strip()[:300]}")
                check(got == want, f"{tag}: ffmpeg's pictures differ from the reconstruction")
                oh = subprocess.run([OH264, stream, path(tag + ".oh.yuv")], capture_output=True, text=True)
                check(oh.returncode == 0, f"{tag}: libopenh264: {oh.stdout.strip()} {oh.stderr.strip()}")
                check(oh.returncode == 0 and md5s(path(tag + ".oh.yuv"), w, h) == want,
                      f"{tag}: libopenh264's pictures differ from the reconstruction")

print(f"{len(failures)} failures" if failures else "all streams hold")
sys.exit(1 if failures else 0)
