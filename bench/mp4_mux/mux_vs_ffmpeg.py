#!/usr/bin/python3
"""The MP4 muxer beside ffmpeg's remuxing of the same data, same run.

A 10-minute recording: 18000 H.264 pictures (testsrc 320x240, 30 fps, x264
baseline) and 28125 AAC frames (48 kHz). mp4mux_demo --bench puts every
sample through the recording adapter and the muxer into a file (both
modes) and reports the time spent putting samples, the close (the index)
and the peak RSS; `ffmpeg -c copy` remuxes the same two streams into an MP4.
Printed: MB/s of put_sample, close time, the speed ratio (ffmpeg's time /
ours: the goal is 1.0 or more) and the RSS ratio (ours / ffmpeg's: the goal
is 1.0 or less), for the muxing itself and for the whole processes.

usage: mux_vs_ffmpeg.py <mp4mux_demo (a Release build)> [seconds] [rounds]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DEMO = sys.argv[1]
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 600
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
work = tempfile.mkdtemp(prefix="mp4mux_bench_")
h264, aac = os.path.join(work, "in.264"), os.path.join(work, "in.aac")
subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
                "-t", str(SECONDS), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "baseline",
                "-preset", "ultrafast",
                "-g", "30", "-f", "h264", h264], check=True)
subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
                "-t", str(SECONDS), "-c:a", "aac", "-b:a", "128k", aac], check=True)


def timed(cmd):
    """Wall time, peak RSS (kB) and output of one process."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    out, err = proc.stdout.read(), proc.stderr.read()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {err}")
    return wall, usage.ru_maxrss, out + err


def ffmpeg():
    best = None
    for _ in range(ROUNDS):
        wall, rss, out = timed(["ffmpeg", "-nostdin", "-benchmark", "-y", "-framerate", "30", "-i", h264, "-i", aac,
                                "-c", "copy", os.path.join(work, "ffmpeg.mp4")])
        rtime = float(re.search(r"rtime=([0-9.]+)s", out).group(1))
        run = {"mux_s": rtime, "wall_s": wall, "rss_kb": rss}
        best = run if best is None or run["mux_s"] < best["mux_s"] else best
    return best


def ours(mode):
    best = None
    for _ in range(ROUNDS):
        wall, rss, out = timed([DEMO, "--h264", h264, "--aac", aac, "--fps", "30", "--size", "320x240",
                                "--sequential", str(mode), "-o", os.path.join(work, f"ours{mode}.mp4"), "--bench"])
        f = dict(re.findall(r"(\w+) ([0-9.]+)", out))
        run = {"put_s": float(f["put_s"]), "close_s": float(f["close_s"]), "bytes": int(f["bytes"]),
               "mux_s": float(f["put_s"]) + float(f["close_s"]), "wall_s": wall,
               # the demo resets its peak before muxing: its own report holds both peaks
               "rss_kb": max(rss, int(f["rss_kb"])),
               "rss_mux_kb": int(f["rss_mux_kb"]), "samples": f"{f['pictures']} + {f['audio']}"}
        best = run if best is None or run["mux_s"] < best["mux_s"] else best
    return best


anchor = ffmpeg()
print(f"{SECONDS} s recording, best of {ROUNDS}; ffmpeg -c copy: mux {anchor['mux_s']:.3f} s, "
      f"process {anchor['wall_s']:.3f} s, peak RSS {anchor['rss_kb']} kB")
for mode in (0, 1):
    r = ours(mode)
    mb = r["bytes"] / 1e6
    print(f"mode {mode} ({r['samples']} samples, {mb:.1f} MB): put_sample {mb / r['put_s']:.0f} MB/s, "
          f"close {r['close_s'] * 1000:.1f} ms, process {r['wall_s']:.3f} s, peak RSS {r['rss_kb']} kB "
          f"(muxing added {r['rss_mux_kb']} kB)")
    print(f"  speed ratio (ffmpeg / ours): mux {anchor['mux_s'] / r['mux_s']:.2f}x, "
          f"process {anchor['wall_s'] / r['wall_s']:.2f}x; RSS ratio (ours / ffmpeg): "
          f"process {r['rss_kb'] / anchor['rss_kb']:.2f}, muxing alone {r['rss_mux_kb'] / anchor['rss_kb']:.2f}")
shutil.rmtree(work)
