#!/usr/bin/python3
"""The call window's effects beside outside anchors, measured in the same run:
- the post-render filter's cost per 1280x720 paint on Mesa's llvmpipe (paint
  time with "effect=255" less without, downsample 4, sigma 12) beside
  ffmpeg's bilinear scale to 320x180, gblur sigma 12 and scale back of the
  same frame (goal: at most 1.0x);
- the visual effect's picture at 400x400 with 25 live discs
  (window_effect_bench) beside numpy's vectorised compositing of the same
  discs (goal: at least 3x faster).

  window_effects_bench.py PPHOST PROBE_PLUGIN WINDOW_EFFECT_BENCH [PAINTS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

PPHOST, PLUGIN, EFFECT_BENCH = sys.argv[1:4]
PAINTS = int(sys.argv[4]) if len(sys.argv) > 4 else 40
work = tempfile.mkdtemp()
W, H = 1280, 720


def paint_ms(frame_file, effect):
    request = {"command": "show", "file": frame_file, "type": "i420", "width": W, "height": H,
               "frames": 1, "paints": PAINTS, "trace": True, "effect": effect}
    script = f"""create 1
view 1 {W} {H}
raw 1 {{"command":"element","number":1}}
raw 1 {json.dumps(request)}
expect-page '"command":"shown"' 120000
destroy 1
"""
    log = os.path.join(work, "page.log")
    subprocess.run([PPHOST, "--plugin", PLUGIN, "--quiet-plugin", "--page-log", log], input=script, text=True,
                   capture_output=True, check=True)
    steps = []
    for line in open(log):
        payload = json.loads(line).get("payload")
        if isinstance(payload, dict) and payload.get("command") == "shown":
            steps = payload["steps"]
    paints, start = [], None
    for name, t in steps:
        if name == "paint":
            start = t
        elif name == "swap done" and start is not None:
            paints.append(t - start)
            start = None
    # The first paints make the programs and surfaces.
    return statistics.median(paints[3:])


def ffmpeg_blur_ms(frame_file):
    runs = 50
    out = subprocess.run(["ffmpeg", "-v", "info", "-benchmark", "-stream_loop", str(runs - 1), "-f", "rawvideo",
                          "-pix_fmt", "yuv420p", "-s", f"{W}x{H}", "-i", frame_file, "-vf",
                          "scale=320:180:flags=bilinear,gblur=sigma=12,scale=1280:720:flags=bilinear",
                          "-f", "null", "-"], capture_output=True, text=True).stderr
    line = [l for l in out.splitlines() if l.startswith("bench: utime=")][0]
    return float(line.split("rtime=")[1].split("s")[0]) * 1000 / runs


frame = os.path.join(work, "f.yuv")
subprocess.run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={W}x{H}", "-frames:v", "1",
                "-pix_fmt", "yuv420p", "-f", "rawvideo", frame], check=True)
plain = paint_ms(frame, "effect=0")
filtered = paint_ms(frame, "effect=255;blur_downsample=4;blur_radius=12")
anchor = ffmpeg_blur_ms(frame)
cost = filtered - plain
print(f"post filter 1280x720: paint {plain:.2f} ms plain, {filtered:.2f} ms filtered; filter {cost:.2f} ms; "
      f"ffmpeg scale+gblur+scale {anchor:.2f} ms; ratio {cost / anchor:.2f}x (goal <= 1.0x)")

# The visual effect: the same context as window_effect_bench's.
out = subprocess.run([EFFECT_BENCH, "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
ours = {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"]}
SIZE, DISCS, T = 400, 25, 20000
S = 500
scales = [np.float32(0.05) + np.float32(0.95) * np.float32(i) / np.float32(S) for i in range(S)]
colours = [((255 - i // 2) << 24) | 0x30A0F0 for i in range(S)]
INV = np.array([0] + [min(65535, int(65536 / i + 0.5)) for i in range(1, 255)], dtype=np.int64)


def numpy_picture():
    P = 10000 // DISCS
    img = np.zeros((SIZE, SIZE, 4), dtype=np.int64)
    for k in range(T // P + 1):
        age = max(T - k * P, 0)
        if age >= S * 20:
            continue
        e = age // 20
        dw = dh = int(SIZE * float(scales[e]))
        if dw == 0:
            continue
        R = min(dw // 2, dh // 2)
        outer, inner = R * R, (R - 3) ** 2 if R > 3 else 0
        slope, base = (0.0, 1.0) if outer == inner else (-1.0 / (outer - inner), 1.0 / (1.0 - inner / outer))
        hh, hw = dh // 2, dw // 2
        top, left = int(SIZE * 0.5 - hh), int(SIZE * 0.5 - hw)
        dy = (hh - np.arange(hh))[:, None]
        dx = (hw - np.arange(hw))[None, :]
        d = dx * dx + dy * dy
        alpha = colours[e] >> 24
        a = np.where(d <= inner, alpha, (alpha * (d * slope + base)).astype(np.int64) & 255)
        a = np.where(d > outer, 0, a)
        region = img[top:top + hh, left:left + hw]
        A = region[..., 3]
        out_a = (((255 - A) * a) >> 8) + A
        inv = INV[np.minimum(out_a, 254)]
        wd = (((255 - a) * A + 128) >> 8) & 0xFF
        for ch, shift in enumerate((0, 8, 16)):
            cs = (colours[e] >> shift) & 0xFF
            c = np.minimum(((((region[..., ch] * wd + cs * a) & 0xFFFF) * inv) >> 16), 255)
            region[..., ch] = np.where((d > outer) | (out_a == 0), region[..., ch], c)
        region[..., 3] = np.where((d > outer) | (out_a == 0), A, np.minimum(out_a, 255))
    img[: SIZE // 2, SIZE // 2:] = img[: SIZE // 2, SIZE // 2 - 1::-1]
    img[SIZE // 2:] = img[SIZE // 2 - 1::-1]
    return img


runs = 20
start = time.perf_counter()
for _ in range(runs):
    numpy_picture()
numpy_us = (time.perf_counter() - start) * 1e6 / runs
ours_us = ours.get("BM_calculateAnimationFrame/400/25")
for name, us in sorted(ours.items()):
    print(f"{name}: {us:.1f} us")
print(f"visual effect 400x400, 25 discs: {ours_us:.1f} us; numpy {numpy_us:.1f} us; "
      f"{numpy_us / ours_us:.1f}x faster (goal >= 3x)")
