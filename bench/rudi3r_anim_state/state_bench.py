#!/usr/bin/python3
"""A 64-track node animation state's AddTime and Apply per frame beside numpy's vectorised lerp and slerp of the
same frames, same run.

  state_bench.py BUILD_DIR/bench/rudi3r_anim_state/rudi3r_anim_state_bench [FRAMES]

Both sides: 64 tracks of 30 key frames (key k at k / 29 s; position (j, k, 0.5 k); rotation about y by 0.1 (j + k);
scale 1 + 0.01 k), looped, stepped by 1/60 s. numpy finds the key pair of all tracks at once (searchsorted), lerps
positions and scales and slerps rotations (shortest arc, linear below a sine of 0.001) for every track in one set
of array operations per frame. Prints microseconds per frame and the ratio numpy / engine (the goal is at least 5)."""
import subprocess
import sys
import time

import numpy as np

frames = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
out = subprocess.run([sys.argv[1], "--state-frames", str(frames)], stdout=subprocess.PIPE, text=True, check=True)
engine_ns = float(out.stdout.split()[0])

j = np.arange(64)[:, None]
k = np.arange(30)[None, :]
times = np.arange(30) / 29.0
pos = np.stack([np.broadcast_to(j, (64, 30)), np.broadcast_to(k, (64, 30)), np.broadcast_to(0.5 * k, (64, 30))], -1)
half = 0.05 * (j + k)
rot = np.stack([np.cos(half), np.zeros_like(half), np.sin(half), np.zeros_like(half)], -1)
scale = np.repeat((1 + 0.01 * k)[..., None], 3, -1).repeat(64, 0)
rows = np.arange(64)


def frame(t):
    i = min(np.searchsorted(times, t, side="right") - 1, 28)
    f = (t - times[i]) / (times[i + 1] - times[i])
    p = pos[:, i] * (1 - f) + pos[:, i + 1] * f
    s = scale[:, i] * (1 - f) + scale[:, i + 1] * f
    a, b = rot[:, i], rot[:, i + 1]
    cos = np.einsum("ij,ij->i", a, b)
    b = np.where(cos[:, None] < 0, -b, b)
    cos = np.abs(cos)
    angle = np.arccos(np.clip(cos, -1, 1))
    sin = np.sin(angle)
    safe = sin > 0.001
    w1 = np.where(safe, np.sin(angle * (1 - f)) / np.where(safe, sin, 1), 1 - f)
    w2 = np.where(safe, np.sin(angle * f) / np.where(safe, sin, 1), f)
    r = a * w1[:, None] + b * w2[:, None]
    return p, r, s


t = 0.0
start = time.perf_counter()
for _ in range(frames):
    t = (t + 1 / 60) % 1.0
    frame(t)
numpy_ns = (time.perf_counter() - start) / frames * 1e9
print("engine AddTime+Apply, 64 tracks: %8.2f us per frame" % (engine_ns / 1000))
print("numpy lerp+slerp, 64 tracks:     %8.2f us per frame" % (numpy_ns / 1000))
print("ratio (numpy / engine): %.1fx (goal at least 5)" % (numpy_ns / engine_ns))
