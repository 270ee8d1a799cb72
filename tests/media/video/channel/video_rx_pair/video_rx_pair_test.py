#!/usr/bin/python3
"""One peer's video receive side in real time (video_rx_pair): a vpxenc VP8
stream of testsrc2 (320x240, 5 s) over an in-process link into a video
channel. Without loss most pictures are shown; each shown picture
equals vpxdec's picture of the same index and stays above 32 dB PSNR against
the source; the frame-interval histogram the channel's histograms upload
equals numpy's from the delivery times and peaks in the 25-45 ms bucket.
With 5 % loss the NACKs the channel's session sends (read back with the
kit's RTCP parser) bring the lost packets back, and the shown pictures are
still vpxdec's.

usage: video_rx_pair_test.py <video_rx_pair> <work dir>
"""
import os
import shutil
import struct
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
ivf = os.path.join(WORK, "in.ivf")
subprocess.run(["vpxenc", "--quiet", "--codec=vp8", "--rt", "--cpu-used=-6", "--target-bitrate=600",
                "--kf-max-dist=1000", "--error-resilient=1", f"--width={W}", f"--height={H}", "--fps=30/1", "--ivf",
                "-o", ivf, src], check=True)
ref_yuv = os.path.join(WORK, "ref.yuv")
subprocess.run(["vpxdec", "--i420", "-o", ref_yuv, ivf], check=True)
source = np.fromfile(src, np.uint8).reshape(N, FRAME)
ref = np.fromfile(ref_yuv, np.uint8).reshape(N, FRAME)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255 * 255 / mse)


def run(name, *args):
    out = os.path.join(WORK, name)
    os.makedirs(out)
    res = subprocess.run([PAIR, ivf, out] + list(args), capture_output=True, text=True, timeout=120)
    check(res.returncode == 0, f"{name}: video_rx_pair ran ({res.stdout.strip()})")
    summary = dict(line.split("=", 1) for line in open(os.path.join(out, "summary.txt")).read().split())
    rows = [list(map(int, line.split())) for line in open(os.path.join(out, "rendered.txt"))]
    shown = np.fromfile(os.path.join(out, "out.yuv"), np.uint8).reshape(-1, FRAME)
    return out, summary, rows, shown


def judge_pictures(name, rows, shown, least):
    idx = [r[0] for r in rows]
    check(len(idx) >= least, f"{name}: {len(idx)} of {N} pictures shown (at least {least})")
    check(idx == sorted(set(idx)), f"{name}: pictures shown in order, none twice")
    same = sum(1 for k, p in enumerate(idx) if np.array_equal(shown[k], ref[p]))
    check(same == len(idx), f"{name}: {same} of {len(idx)} shown pictures equal vpxdec's")
    quality = min(psnr(shown[k], source[p]) for k, p in enumerate(idx)) if idx else 0
    check(quality >= 32, f"{name}: lowest PSNR against the source {quality:.1f} dB (at least 32)")


out, s, rows, shown = run("clean")
# How many are shown is a real-time figure (a burst of late pictures shows
# only the newest): the release build shows 149-150 of 150 and 136-140 with
# loss on an idle machine; the sanitizer build on a loaded one far fewer. The
# test asks for what holds there and judges the pictures themselves.
judge_pictures("clean", rows, shown, int(0.75 * N))
# The uploaded interval histogram against numpy's from the delivery times.
delivered = np.array([r[2] for r in rows], np.int64)
d = np.diff(delivered)
bounds = [min(5 + 20 * j, 1000) for j in range(51)]
expected = np.zeros(52, np.int64)
for x in d:
    expected[0 if x < 5 else (int((x - 5) // 20) + 1 if x < 1000 else 51)] += 1
hist = {}
for line in open(os.path.join(out, "hist.txt")):
    parts = line.split()
    if len(parts) > 1 and ":" in parts[1]:
        hist[parts[0]] = {int(k): int(v) for k, v in (p.split(":") for p in parts[1:])}
counts = hist.get("v.Rx.FrameDelta", {})
got = np.array([counts.get(b, 0) for b in bounds + [9999]], np.int64)
check(np.array_equal(got, expected), f"clean: interval histogram equals numpy's ({got[:4].tolist()}...)")
check(int(np.argmax(got)) == 2, "clean: the interval histogram peaks in the 25-45 ms bucket")
check(hist.get("v.Rx.FrameSize", {}) == {(W << 16) | H: len(rows)}, "clean: one frame size, every picture counted")

out, s, rows, shown = run("loss", "--loss", "0.05", "--jitter", "10", "--seed", "3")
check(int(s["lost"]) > 5 and int(s["nack_packets"]) > 0 and int(s["resent"]) >= int(s["lost"]) * 8 // 10,
      f"loss: NACKs bring the lost packets back (lost {s['lost']}, NACK packets {s['nack_packets']}, "
      f"resent {s['resent']})")
judge_pictures("loss", rows, shown, int(0.6 * N))

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all passed")
