#!/usr/bin/python3
"""Video between two sides of the engine in real time (video_pair): side A's
video encoder codes testsrc2 (320x240, 5 s) with VP8 and sends it through
its channel's RTP/RTCP session; side B's channel receives, decodes and
renders it, and its RTCP goes back to A. Most pictures are shown, in order,
on average above 32 dB PSNR against the source picture its RTP timestamp
names.

usage: video_pair_test.py <video_pair> <work dir>
"""
import os
import shutil
import subprocess
import sys

import numpy as np

PAIR, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
W, H, N = 320, 240, 150
FRAME = W * H * 3 // 2
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


src = os.path.join(WORK, "src.yuv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={W}x{H}:r=30", "-frames:v", str(N),
                "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)
out = os.path.join(WORK, "vp8")
os.makedirs(out)
res = subprocess.run([PAIR, "--codec", "vp8", "--size", f"{W}x{H}", "--in", src, "--out", out, "--seconds", "5"],
                     capture_output=True, text=True, timeout=120)
check(res.returncode == 0, f"video_pair ran ({res.stdout.strip().splitlines()[-1] if res.stdout.strip() else ''})")
rows = [list(map(int, line.split())) for line in open(os.path.join(out, "rendered.txt"))]
shown = np.fromfile(os.path.join(out, "out.yuv"), np.uint8)
source = np.fromfile(src, np.uint8).reshape(N, FRAME)
idx = [r[0] for r in rows]
# A real-time figure: the release build shows 147 of 150 on an idle machine.
check(len(idx) >= int(0.6 * N), f"{len(idx)} of {N} pictures shown (at least {int(0.6 * N)})")
check(idx == sorted(set(idx)) and all(0 <= i < N for i in idx), "pictures shown in order, none twice")
check(all(r[1] == W and r[2] == H for r in rows) and shown.size == len(rows) * FRAME, "every picture 320x240")
psnrs = []
for k, i in enumerate(idx):
    mse = np.mean((shown[k * FRAME:(k + 1) * FRAME].astype(np.float64) - source[i].astype(np.float64)) ** 2)
    psnrs.append(99.0 if mse == 0 else 10 * np.log10(255 * 255 / mse))
# The send rate starts low and climbs: the first pictures are the coarsest.
check(psnrs and np.mean(psnrs) >= 32 and min(psnrs) >= 25,
      f"PSNR against the source: mean {np.mean(psnrs):.1f} dB (at least 32), lowest {min(psnrs):.1f} (at least 25)")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all passed")
