#!/usr/bin/python3
"""The snap recorder at 1280x720, 30 fps, on two cores, beside x264.

snapwriter_demo (the recorder: scaling to 960x528, the engine's H.264
encoder at 1900 kbit/s, AAC 128 kbit/s, the muxer) is fed ffmpeg's testsrc2
at 1, 2, 4 and 8 times real time under `taskset -c 0,1`: the highest speed
at which the pools drop nothing, and the recording's length over the wall
time of that run (close included), are its real-time factor (the goal is 1
or more with nothing dropped). Printed beside it: the output bit rates
(ffprobe), the PSNR of the recorded pictures against the source scaled to
960x528, and x264 --preset ultrafast --tune zerolatency at the same size and
bit rate on the same two cores: its frames per second (real-time factor)
and PSNR.

usage: writer_vs_x264.py <snapwriter_demo (a Release build)> [seconds]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DEMO = sys.argv[1]
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
CORES = ["taskset", "-c", "0,1"]
work = tempfile.mkdtemp(prefix="mp4writer_bench_")
src, ref = os.path.join(work, "src.y4m"), os.path.join(work, "ref.y4m")
subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                "-t", str(SECONDS), "-pix_fmt", "yuv420p", src], check=True)
subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", src, "-vf", "scale=960:528:flags=bilinear",
                "-pix_fmt", "yuv420p", ref], check=True)


def psnr(f):
    err = subprocess.run(["ffmpeg", "-nostdin", "-i", f, "-i", ref, "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    m = re.search(r"average:([0-9.inf]+)", err)
    return m.group(1) if m else "?"


def kbps(f, kind):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", kind, "-show_entries", "stream=bit_rate",
                          "-of", "csv=p=0", f], capture_output=True, text=True).stdout.strip()
    return int(out) // 1000 if out.isdigit() else 0


factor, first, fastest = 0, None, 0.0
for speed in (1, 2, 4, 8):
    out = os.path.join(work, f"ours{speed}.mp4")
    start = time.monotonic()
    run = subprocess.run(CORES + [DEMO, "--yuv", src, "-o", out, "--mode", "1", "--speed", str(speed)],
                         capture_output=True, text=True)
    wall = time.monotonic() - start
    f = dict(zip(run.stdout.split()[0::2], run.stdout.split()[1::2]))
    print(f"speed {speed}x: {wall:.1f} s, video dropped {f.get('video_dropped')}, audio dropped "
          f"{f.get('audio_dropped')}, size {f.get('size')}")
    if first is None:
        first = out
    if f.get("video_dropped") == "0" and f.get("audio_dropped") == "0":
        factor = speed
        # The pools hide a lag of up to 100 pictures: the wall time, close
        # (the drain) included, says how fast the recorder really went.
        fastest = max(fastest, SECONDS / wall)
ours_psnr = psnr(first)
print(f"recorder: nothing dropped up to {factor}x real time on 2 cores (0: drops even in real time), "
      f"{fastest:.1f}x real time measured end to end; "
      f"video {kbps(first, 'v')} kbit/s, audio {kbps(first, 'a')} kbit/s, PSNR {ours_psnr} dB")

x264 = os.path.join(work, "x264.264")
err = subprocess.run(CORES + ["x264", "--preset", "ultrafast", "--tune", "zerolatency", "--bitrate", "1900",
                              "-o", x264, ref], capture_output=True, text=True).stderr
fps = float(re.search(r"encoded \d+ frames, ([0-9.]+) fps", err).group(1))
print(f"x264 ultrafast zerolatency 960x528 at 1900 kbit/s: {fps:.0f} fps (real-time factor {fps / 30:.1f}), "
      f"PSNR {psnr(x264)} dB")
shutil.rmtree(work)
