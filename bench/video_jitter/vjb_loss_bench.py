#!/usr/bin/python3
"""The video jitter buffer under random loss with 30 ms jitter, the sender
resending NACKed packets after a 50 ms round trip: pictures handed out beside
the lossless stream measured in the same run, and key-frame requests (none
should come while repairs succeed). The goal at 5 % loss is 95 % of the
lossless stream's pictures. H.264 pictures not kept as references may be
skipped by design when their repair comes after the next picture is whole.

usage: vjb_loss_bench.py <vjb_sim> [pictures]
"""
import os
import shutil
import subprocess
import sys
import tempfile

SIM = sys.argv[1]
N = int(sys.argv[2]) if len(sys.argv) > 2 else 600
work = tempfile.mkdtemp(prefix="vjb_bench_")
src = os.path.join(work, "src.yuv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=30", "-frames:v", str(N),
                "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)


def sim(codec, *args):
    out = os.path.join(work, "run")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    res = subprocess.run([SIM, "--codec", codec, "--size", "640x480", "--yuv", src, "--out", out, "--frames",
                          str(N), "--kbps", "1000", "--key-every", "300"] + list(args),
                         capture_output=True, text=True, check=True)
    summary = dict(line.split("=", 1) for line in res.stdout.splitlines() if "=" in line)
    # Requests once pictures flow; before the first one the buffer asks while
    # the key frame that starts the stream is still incomplete.
    summary["late_keys"] = sum(1 for line in open(os.path.join(out, "events.txt"))
                               if line.split()[5] == "1" and line.split()[7] != "-1")
    return summary


print(f"{N} pictures 640x480 at 30/s, 1000 kbit/s, jitter 30 ms, round trip 50 ms")
print(f"{'codec':6} {'loss':>5} {'out':>5} {'of clean':>9} {'key req':>8} {'after start':>12} {'resent':>7} "
      f"{'unrepaired':>10}")
for codec in ("vp8", "h264"):
    clean = int(sim(codec, "--scenario", "clean")["frames_out"])
    for loss in (0.01, 0.05, 0.10):
        s = sim(codec, "--scenario", "link", "--loss", str(loss), "--jitter", "30", "--rtt", "50", "--seed", "11")
        out = int(s["frames_out"])
        print(f"{codec:6} {loss * 100:4.0f}% {out:5} {out / clean:9.3f} {s['key_requests']:>8} {s['late_keys']:>12} "
              f"{s['resent']:>7} {len(s['unrepaired'].split()):>10}")
shutil.rmtree(work)
