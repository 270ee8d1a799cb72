#!/usr/bin/python3
"""CPU per frame of the whole video send path (video encoder, generic encoder
thread, codec, RTP/RTCP manager with pacer and sessions, one or four peers)
beside the bare encoder tools coding the same frames at the same rate, in
one run: ffmpeg's testsrc2 at 640x480@30, 10 s, VP8 (speed -6) and H.264
(complexity -6) at 1200 kbit/s. The send path runs in real time, so its CPU
is what a call would spend (the peers take the packets without writing
them anywhere); the encoder tools code every frame as fast as they can. Prints CPU ms per coded frame of each and the ratios send/bare and
four peers/one peer.

usage: video_send_vs_encoders.py <video_send_check> <vp8_encode> <h264_encode> [seconds]
(Release builds of the three tools)
"""
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

SEND, VP8, H264 = sys.argv[1:4]
SECONDS = int(sys.argv[4]) if len(sys.argv) > 4 else 10
SIZE, FPS, KBPS = "640x480", 30, 1200
work = tempfile.mkdtemp(prefix="video_send_bench_")
src = os.path.join(work, "src.yuv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={SIZE}:r={FPS}", "-t",
                str(SECONDS), "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)


def cpu_of(cmd):
    """CPU seconds (user + system) of a child run and its output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), out


def send_path(codec, peers):
    out_dir = tempfile.mkdtemp(dir=work)
    cpu, out = cpu_of([SEND, "--codec", codec, "--size", SIZE, "--in", src, "--out", out_dir, "--seconds",
                       str(SECONDS), "--peers", str(peers), "--realtime", "--no-dump", "--rate-at", f"0:{KBPS * 1000}"])
    frames = int(re.search(r"^frames (\d+)", out, re.M).group(1))
    return cpu * 1000 / frames, frames


def bare(codec):
    if codec == "vp8":
        cmd = [VP8, SIZE, str(FPS), str(KBPS), src, os.path.join(work, "bare.ivf"), "--speed", "-6"]
    else:
        cmd = [H264, SIZE, str(FPS), str(KBPS), src, os.path.join(work, "bare.264"), "--complexity", "-6"]
    cpu, out = cpu_of(cmd)
    frames = len(out.splitlines())
    return cpu * 1000 / frames, frames


print(f"{'codec':>5} | {'bare ms/frame':>13} | {'send 1 peer':>11} {'ratio':>6} | {'send 4 peers':>12} {'ratio':>6} | "
      f"4 peers / 1")
for codec in ("vp8", "h264"):
    b, _ = bare(codec)
    one, n1 = send_path(codec, 1)
    four, n4 = send_path(codec, 4)
    print(f"{codec:>5} | {b:13.2f} | {one:11.2f} {one / b:6.2f} | {four:12.2f} {four / b:6.2f} | {four / one:.2f}"
          f"   ({n1} and {n4} frames coded)")
shutil.rmtree(work, ignore_errors=True)
