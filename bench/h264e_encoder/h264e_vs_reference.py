#!/usr/bin/python3
"""The engine's H.264 encoder beside the reference encoder (real-time camera
mode, bit-rate control, baseline; bench/h264e_encoder/openh264_encode.cc)
with the same target rate, on testsrc2 and a camera-like clip (a slow zoom
into soft detail with temporal noise) at 640x480 and 1280x720, with one and
with four threads, all measured in this run.

Per case: frames per second (whole process, best of 3, at the middle rate),
CPU seconds, and the speed ratio (reference time / our time: above 1 we are
faster); PSNR and kbit/s at each of three rates, and the Bjontegaard rate
difference (BD-rate, negative: we need fewer bits for the same PSNR).
Ours runs at the engine's default speed 3 with QP 10-51 and the engine's
buffer (kbit/s x 1000 / 32 bytes).

usage: h264e_vs_reference.py <h264e_encode> <openh264_encode> [frames]
  (Release builds of the tools)
"""
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

OWN, REF = sys.argv[1], sys.argv[2]
FRAMES = int(sys.argv[3]) if len(sys.argv) > 3 else 150
FPS = 30
CLIPS = {
    "testsrc2": "testsrc2=s={size}:r=30",
    "camera": "mandelbrot=s={size}:r=30:start_scale=0.8:end_scale=0.3:maxiter=48:end_pts=600,"
              "gblur=sigma=3,noise=alls=5:allf=t",
}
RATES = {"640x480": (400, 800, 1600), "1280x720": (900, 1800, 3600)}


def psnr(size, stream, src):
    raw = stream + ".yuv"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw],
                   check=True)
    out = subprocess.run(["ffmpeg", "-hide_banner", "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", raw,
                          "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", src, "-lavfi", "psnr", "-f",
                          "null", "-"], capture_output=True, text=True).stderr
    return float(re.search(r"average:([0-9.]+)", out).group(1))


def timed(cmd, runs):
    """Best wall time of the runs and the CPU seconds of the best run."""
    best = None
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d = time.perf_counter() - t
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        if best is None or d < best[0]:
            best = (d, cpu)
    return best


def bd_rate(ref, own):
    """Average bit-rate difference of own against ref over their common PSNR
    range, from fits (cubic, or of the degree the points allow) of log rate against PSNR."""
    r1, p1 = (np.array(v) for v in zip(*ref))
    r2, p2 = (np.array(v) for v in zip(*own))
    lo, hi = max(p1.min(), p2.min()), min(p1.max(), p2.max())
    if hi <= lo:
        return float("nan")
    deg = min(3, len(p1) - 1)
    f1, f2 = np.polyint(np.polyfit(p1, np.log(r1), deg)), np.polyint(np.polyfit(p2, np.log(r2), deg))
    avg = ((np.polyval(f2, hi) - np.polyval(f2, lo)) - (np.polyval(f1, hi) - np.polyval(f1, lo))) / (hi - lo)
    return (np.exp(avg) - 1) * 100


def main(work):
    print(f"{FRAMES} frames per clip at {FPS} fps; speed ratio = reference time / our time (whole process, best of 3)")
    print(f"{'clip':<9} {'size':>9} {'thr':>3} {'own fps':>8} {'ref fps':>8} {'speed':>6} {'own cpu s':>9} "
          f"{'ref cpu s':>9}  {'PSNR own/ref dB at kbit/s own/ref':<52} {'BD-rate':>8}")
    for kind, graph in CLIPS.items():
        for size, rates in RATES.items():
            src = os.path.join(work, f"{kind}_{size}.yuv")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph.format(size=size), "-frames:v",
                            str(FRAMES), "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)
            for threads in (1, 4):
                points = {"own": [], "ref": []}
                times = {}
                for kbps in rates:
                    runs = 3 if kbps == rates[1] else 1
                    s_ref = os.path.join(work, f"ref_{kind}_{size}_{threads}_{kbps}.264")
                    t_ref = timed([REF, size, str(FPS), str(kbps), src, s_ref, str(threads)], runs)
                    s_own = os.path.join(work, f"own_{kind}_{size}_{threads}_{kbps}.264")
                    t_own = timed([OWN, size, src, s_own, "-", "--speed", "3", "--qp-range", "10:51", "--target",
                                   str(kbps * 1000 // 8 // FPS), "--vbv", str(kbps * 1000 // 32), "--threads",
                                   str(threads)], runs)
                    if kbps == rates[1]:
                        times = {"own": t_own, "ref": t_ref}
                    for name, stream in (("own", s_own), ("ref", s_ref)):
                        rate = os.path.getsize(stream) * 8 * FPS / FRAMES / 1000
                        points[name].append((rate, psnr(size, stream, src)))
                cells = " ".join(f"{o[1]:.2f}/{r[1]:.2f}@{o[0]:.0f}/{r[0]:.0f}"
                                 for o, r in zip(points["own"], points["ref"]))
                own_t, ref_t = times["own"], times["ref"]
                print(f"{kind:<9} {size:>9} {threads:>3} {FRAMES / own_t[0]:8.1f} {FRAMES / ref_t[0]:8.1f} "
                      f"{ref_t[0] / own_t[0]:6.2f} {own_t[1]:9.2f} {ref_t[1]:9.2f}  "
                      f"{cells:<52} {bd_rate(points['ref'], points['own']):7.1f}%", flush=True)


# The raw clips and streams come to several GB: gone at exit, also when a run fails or is stopped.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
work = tempfile.mkdtemp(prefix="h264e_bench_")
try:
    main(work)
finally:
    shutil.rmtree(work, ignore_errors=True)
