#!/usr/bin/python3
"""The recording adapter's cost per byte at 10 Mbit/s, 30 fps, beside
ffmpeg's h264_metadata bitstream filter (which also parses and rewrites
parameter sets and copies every unit) and a memory copy, same run.

A 1280x720 x264 baseline stream at 10 Mbit/s (2 slices a picture) goes
through mp4mux_demo --bench (adapter and muxer into a file, non-sequential);
ns per input byte of its put time against ffmpeg's -benchmark rtime for
`-c copy -bsf:v h264_metadata` into the null muxer, and numpy's copy of the
same number of bytes (the floor).

usage: adapter_vs_bsf.py <mp4mux_demo (a Release build)> [seconds] [rounds]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

DEMO = sys.argv[1]
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
work = tempfile.mkdtemp(prefix="mp4adapter_bench_")
h264 = os.path.join(work, "in.264")
subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                "-t", str(SECONDS), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "baseline",
                "-preset", "ultrafast", "-b:v", "10M", "-maxrate", "10M", "-bufsize", "5M", "-slices", "2",
                "-f", "h264", h264], check=True)
size = os.path.getsize(h264)

ours = min(float(re.search(r"put_s ([0-9.]+)", subprocess.run(
    [DEMO, "--h264", h264, "--fps", "30", "--size", "1280x720", "--sequential", "0", "-o",
     os.path.join(work, "out.mp4"), "--bench"], capture_output=True, text=True, check=True).stdout).group(1))
    for _ in range(ROUNDS))
bsf = min(float(re.search(r"rtime=([0-9.]+)s", subprocess.run(
    ["ffmpeg", "-nostdin", "-benchmark", "-i", h264, "-c", "copy", "-bsf:v", "h264_metadata=level=4.1", "-f", "null",
     "-"], capture_output=True, text=True, check=True).stderr).group(1)) for _ in range(ROUNDS))
data = np.frombuffer(open(h264, "rb").read(), dtype=np.uint8)
copies = []
for _ in range(ROUNDS):
    start = time.perf_counter()
    data.copy()
    copies.append(time.perf_counter() - start)
copy = min(copies)
print(f"{size / 1e6:.1f} MB, {SECONDS} s at 10 Mbit/s; ns per byte, best of {ROUNDS}")
print(f"adapter + muxer: {ours * 1e9 / size:.2f}; ffmpeg h264_metadata: {bsf * 1e9 / size:.2f}; "
      f"memory copy: {copy * 1e9 / size:.3f}")
print(f"ratio (ffmpeg / ours): {bsf / ours:.2f}x; ours / memory copy: {ours / copy:.0f}x")
shutil.rmtree(work)
