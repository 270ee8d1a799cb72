#!/usr/bin/python3
"""The engine's VP8 encoder beside vpxenc with the same libvpx settings (real
time, CBR, speed -6, one thread, error resilient, q 8-56, buffers
1000/500/600 ms, static threshold 800, noise sensitivity 2, max intra 300 %,
no automatic key frames) on the same testsrc2 clip: frames per second, bit
rate and PSNR of each, and the speed ratio measured in this run.

usage: vp8_vs_vpxenc.py <vp8_encode (a Release build)> [frames]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ENC = sys.argv[1]
FRAMES = int(sys.argv[2]) if len(sys.argv) > 2 else 300
FPS = 30
work = tempfile.mkdtemp(prefix="vp8_bench_")


def psnr(size, ivf, src):
    dec = ivf + ".yuv"
    subprocess.run(["vpxdec", "--i420", "-o", dec, ivf], check=True)
    err = subprocess.run(["ffmpeg", "-hide_banner", "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", dec,
                          "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", src, "-lavfi", "psnr", "-f",
                          "null", "-"], capture_output=True, text=True).stderr
    return float(re.search(r"average:([0-9.]+)", err).group(1))


def timed(cmd, runs=3):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d = time.perf_counter() - t
        best = d if best is None or d < best else best
    return best


def kbps(ivf):
    return (os.path.getsize(ivf) - 32 - 12 * FRAMES) * 8 / (FRAMES / FPS) / 1000


print(f"{'size':>9} {'kbit/s':>6} | {'own fps':>8} {'kbit/s':>7} {'PSNR':>6} | {'vpxenc fps':>10} {'kbit/s':>7} "
      f"{'PSNR':>6} | speed ratio own/vpxenc")
for size in ("640x480", "1280x720"):
    w, h = map(int, size.split("x"))
    src = os.path.join(work, f"{size}.yuv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={size}:r={FPS}", "-frames:v",
                    str(FRAMES), "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)
    for rate in (300, 800, 1200):
        own = os.path.join(work, f"own_{size}_{rate}.ivf")
        ref = os.path.join(work, f"ref_{size}_{rate}.ivf")
        t_own = timed([ENC, size, str(FPS), str(rate), src, own])
        t_ref = timed(["vpxenc", "--codec=vp8", "--rt", "--cpu-used=-6", "--threads=1", "--end-usage=cbr",
                       "--error-resilient=1", "--lag-in-frames=0", "--min-q=8", "--max-q=56", "--undershoot-pct=100",
                       "--overshoot-pct=15", "--buf-sz=1000", "--buf-initial-sz=500", "--buf-optimal-sz=600",
                       "--static-thresh=800", "--noise-sensitivity=2", "--max-intra-rate=300",
                       f"--target-bitrate={rate}", "--kf-max-dist=100000", "--drop-frame=0", "--resize-allowed=0",
                       "-w", str(w), "-h", str(h), f"--fps={FPS}/1", "--i420", "-q", "-o", ref, src])
        print(f"{size:>9} {rate:>6} | {FRAMES / t_own:8.1f} {kbps(own):7.1f} {psnr(size, own, src):6.2f} | "
              f"{FRAMES / t_ref:10.1f} {kbps(ref):7.1f} {psnr(size, ref, src):6.2f} | {t_ref / t_own:.2f}")
shutil.rmtree(work, ignore_errors=True)
