#!/usr/bin/python3
"""The engine's video decoders (depacketise, decode, copy out, one thread)
beside ffmpeg decoding the same streams with one thread, same run: pictures
per second of each and the ratio. The goal is 1.0 or better (the same
libraries do the decoding). Streams: testsrc2 640x480, x264 baseline with
parameter sets before each IDR picture, and vpxenc VP8 real time.

usage: decoder_vs_ffmpeg.py <video_decode_check (a Release build)> [pictures] [rounds]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]
N = int(sys.argv[2]) if len(sys.argv) > 2 else 300
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
work = tempfile.mkdtemp(prefix="dec_bench_")
src = os.path.join(work, "src.yuv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=30", "-frames:v", str(N),
                "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)
h264 = os.path.join(work, "x.264")
subprocess.run(["x264", "--quiet", "--profile", "baseline", "--preset", "ultrafast", "--tune", "zerolatency",
                "--keyint", "1000", "--bitrate", "1000", "--input-res", "640x480", "--fps", "30", "-o", h264, src],
               check=True)
ivf = os.path.join(work, "x.ivf")
subprocess.run(["vpxenc", "--quiet", "--codec=vp8", "--rt", "--cpu-used=-6", "--target-bitrate=1000",
                "--kf-max-dist=1000", "--width=640", "--height=480", "--fps=30/1", "--ivf", "-o", ivf, src], check=True)


def ours(path):
    out = subprocess.run([CHECK, path, os.devnull, os.devnull, "--bench", str(ROUNDS)], capture_output=True,
                         text=True, check=True).stdout
    return float(re.search(r"fps ([0-9.]+)", out).group(1))


def ffmpeg(path, codec_args):
    """ffmpeg's own decoding time (-benchmark rtime: no start-up), best run."""
    best = 0.0
    for _ in range(ROUNDS):
        err = subprocess.run(["ffmpeg", "-benchmark", "-threads", "1"] + codec_args +
                             ["-i", path, "-f", "null", "-"], capture_output=True, text=True, check=True).stderr
        rtime = float(re.search(r"rtime=([0-9.]+)s", err).group(1))
        best = max(best, N / rtime)
    return best


print(f"{N} pictures 640x480, {ROUNDS} rounds; pictures per second")
for name, path, args in (("H.264", h264, []), ("VP8", ivf, ["-c:v", "libvpx"])):
    a, b = ours(path), ffmpeg(path, args)
    print(f"{name:6} engine {a:8.1f}   ffmpeg -threads 1 {b:8.1f}   ratio {a / b:5.2f}")
shutil.rmtree(work)
