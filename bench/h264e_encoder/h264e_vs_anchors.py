#!/usr/bin/python3
"""The engine's H.264 encoder beside libopenh264's encoder (real-time camera
mode, bit-rate control, baseline) and x264 (through ffmpeg: baseline,
ultrafast, zero latency) on the same testsrc2 clips at 640x480 and 1280x720,
each at one target bit rate: frames per second (whole process, best of 3),
bit rate, PSNR, and time against libopenh264 with the same thread count,
all measured in this run. Ours runs as the engine runs it (the H.264
wrapper: speed 3, QP 16-36, the machine's slice threads, two temporal
layers) and as the bare encoder with 1 and 4 slice threads at the same
target and a wide QP range.

usage: h264e_vs_anchors.py <h264e_encode> <h264_encode> <openh264_encode> [frames]
  (Release builds of the tools)
"""
import os
import re
import subprocess
import sys
import tempfile
import time

OWN, WRAP, OH264 = sys.argv[1], sys.argv[2], sys.argv[3]
FRAMES = int(sys.argv[4]) if len(sys.argv) > 4 else 150
FPS = 30
work = tempfile.mkdtemp(prefix="h264e_bench_")


def psnr(size, raw, src):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", raw,
                          "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-i", src, "-lavfi", "psnr", "-f",
                          "null", "-"], capture_output=True, text=True).stderr
    return float(re.search(r"average:([0-9.]+)", out).group(1))


def decode(stream):
    raw = stream + ".yuv"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw],
                   check=True)
    return raw


def timed(cmd, runs=3):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        d = time.perf_counter() - t
        best = d if best is None or d < best else best
    return best


for size, kbps in (("640x480", 800), ("1280x720", 1800)):
    src = os.path.join(work, f"{size}.yuv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={size}:r={FPS}", "-frames:v",
                    str(FRAMES), "-pix_fmt", "yuv420p", "-f", "rawvideo", src], check=True)
    target = kbps * 1000 // 8 // FPS
    rows = []  # name, threads, seconds, stream

    def run(name, threads, cmd, stream):
        rows.append((name, threads, timed(cmd), stream))

    for threads in (1, 4):
        s = os.path.join(work, f"oh{threads}.264")
        run("libopenh264", threads, [OH264, size, str(FPS), str(kbps), src, s, str(threads)], s)
        s = os.path.join(work, f"x264_{threads}.264")
        run("x264 ultrafast", threads,
            ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-s", size, "-pix_fmt", "yuv420p", "-r", str(FPS), "-i",
             src, "-c:v", "libx264", "-profile:v", "baseline", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v",
             f"{kbps}k", "-maxrate", f"{kbps}k", "-bufsize", f"{kbps // 32}k", "-threads", str(threads), "-f", "h264",
             s], s)
        for speed in (3, 8):
            s = os.path.join(work, f"own{speed}_{threads}.264")
            run(f"own speed {speed}", threads,
                [OWN, size, src, s, os.devnull, "--speed", str(speed), "--qp-range", "10:51", "--target", str(target),
                 "--vbv", str(kbps * 1000 // 32), "--threads", str(threads)], s)
    s = os.path.join(work, "wrapper.264")
    out = subprocess.run([WRAP, size, str(FPS), str(kbps), src, s], check=True, capture_output=True,
                         text=True).stdout.split()
    wrap_threads = int(out[5]) if len(out) > 5 else 1
    run("own as the engine", wrap_threads, [WRAP, size, str(FPS), str(kbps), src, s], s)

    anchors = {r[1]: r[2] for r in rows if r[0] == "libopenh264"}
    print(f"\n{size}, {FRAMES} frames, target {kbps} kbit/s (whole process, best of 3)")
    print(f"{'encoder':<18} {'threads':>7} {'fps':>7} {'kbit/s':>7} {'PSNR dB':>8} {'time / libopenh264':>19}")
    for name, threads, t, stream in rows:
        anchor = anchors.get(threads, anchors[1])
        p = psnr(size, decode(stream), src)
        kb = os.path.getsize(stream) * 8 * FPS / FRAMES / 1000
        print(f"{name:<18} {threads:>7} {FRAMES / t:7.1f} {kb:7.0f} {p:8.2f} {t / anchor:19.2f}")
