#!/usr/bin/python3
"""MJPEG camera pictures (1280x720, 4:2:0 and 4:2:2) decoded to I420 by the
capture module's decoder beside ffmpeg's MJPEG decoder on one thread on the
same pictures, in one run: ms per picture of each and the speed ratio
(ffmpeg's time / ours: above 1 means ours is faster). ffmpeg is timed twice:
converting to yuv420p (its JPEG planes are full range, so that includes a
range conversion) and decoding only; both include its start-up.

usage: mjpeg_vs_ffmpeg.py <mjpeg_decode_bench (a Release build)> [pictures]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BENCH = sys.argv[1]
PICTURES = int(sys.argv[2]) if len(sys.argv) > 2 else 150
work = tempfile.mkdtemp(prefix="mjpeg_bench_")
print(f"{'chroma':>8} | {'ours ms':>8} | {'ffmpeg to yuv420p':>17} {'ratio':>5} | {'ffmpeg decode only':>18} {'ratio':>5}")


def ffmpeg_ms(mj, convert):
    best = None
    for _ in range(3):
        cmd = ["ffmpeg", "-hide_banner", "-benchmark", "-threads", "1", "-i", mj]
        cmd += ["-pix_fmt", "yuv420p"] if convert else []
        err = subprocess.run(cmd + ["-f", "null", "-"], capture_output=True, text=True).stderr
        utime = float(re.search(r"utime=([0-9.]+)s", err).group(1))
        best = utime if best is None or utime < best else best
    return best * 1000 / PICTURES


for chroma in ("yuvj420p", "yuvj422p"):
    mj = os.path.join(work, chroma + ".mjpeg")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30", "-frames:v",
                    str(PICTURES), "-pix_fmt", chroma, "-c:v", "mjpeg", "-q:v", "3", "-f", "mjpeg", mj], check=True)
    ours = float(re.search(r"ms_per_picture ([0-9.]+)",
                           subprocess.run([BENCH, mj, "1280x720"], check=True, capture_output=True,
                                          text=True).stdout).group(1))
    conv, native = ffmpeg_ms(mj, True), ffmpeg_ms(mj, False)
    print(f"{chroma:>8} | {ours:8.3f} | {conv:17.3f} {conv / ours:5.2f} | {native:18.3f} {native / ours:5.2f}")
shutil.rmtree(work, ignore_errors=True)
