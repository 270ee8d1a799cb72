#!/usr/bin/python3
"""The engine's H.264 encoder beside x264 (through ffmpeg, baseline profile,
ultrafast, zero latency, one thread) on the same testsrc2 clip: frames per
second, bit rate and PSNR of each, and the speed ratio measured in this run.

usage: h264e_vs_x264.py <h264e_encode (a Release build)> [WxH] [frames] [kbps]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

ENC = sys.argv[1]
SIZE = sys.argv[2] if len(sys.argv) > 2 else "640x480"
FRAMES = int(sys.argv[3]) if len(sys.argv) > 3 else 150
KBPS = int(sys.argv[4]) if len(sys.argv) > 4 else 800
FPS = 30
W, H = map(int, SIZE.split("x"))
work = tempfile.mkdtemp(prefix="h264e_bench_")
src = os.path.join(work, "in.yuv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={SIZE}:r={FPS}", "-frames:v",
                str(FRAMES), "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)


def psnr(raw):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-f", "rawvideo", "-s", SIZE, "-pix_fmt", "yuv420p", "-i", raw,
                          "-f", "rawvideo", "-s", SIZE, "-pix_fmt", "yuv420p", "-i", src, "-lavfi", "psnr", "-f",
                          "null", "-"], capture_output=True, text=True).stderr
    return float(re.search(r"average:([0-9.]+)", out).group(1))


def timed(cmd, runs=3):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        d = time.perf_counter() - t
        best = d if best is None or d < best else best
    return best


results = []
target = KBPS * 1000 // 8 // FPS
for speed in (0, 3, 8):
    out, rec = os.path.join(work, f"own{speed}.264"), os.path.join(work, f"own{speed}.yuv")
    t = timed([ENC, SIZE, src, out, rec, "--speed", str(speed), "--qp-range", "16:40", "--target", str(target),
               "--vbv", str(KBPS * 1000 // 32)])
    results.append((f"own speed {speed}", t, os.path.getsize(out), psnr(rec)))
x = os.path.join(work, "x264.264")
t = timed(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-s", SIZE, "-pix_fmt", "yuv420p", "-r", str(FPS), "-i", src,
           "-c:v", "libx264", "-profile:v", "baseline", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v",
           f"{KBPS}k", "-maxrate", f"{KBPS}k", "-bufsize", f"{KBPS // 32}k", "-threads", "1", "-f", "h264", x])
xdec = os.path.join(work, "x264.yuv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", x, "-f", "rawvideo", "-pix_fmt", "yuv420p", xdec], check=True)
results.append(("x264 ultrafast", t, os.path.getsize(x), psnr(xdec)))

anchor = results[-1][1]
print(f"{SIZE}, {FRAMES} frames, target {KBPS} kbit/s (whole process, best of 3)")
print(f"{'encoder':<16} {'fps':>8} {'kbit/s':>8} {'PSNR dB':>8} {'time / x264':>12}")
for name, t, size, p in results:
    print(f"{name:<16} {FRAMES / t:8.1f} {size * 8 * FPS / FRAMES / 1000:8.0f} {p:8.2f} {t / anchor:12.2f}")
