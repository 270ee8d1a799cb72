#!/usr/bin/python3
"""The effect drawables' per-frame work beside numpy doing the same work vectorised, same run.

  fx_bench.py BUILD_DIR/bench/rudi3r_fx/rudi3r_fx_bench [ROUNDS]

- billboards: the vertex update of 16,384 enabled, rotated billboards (32-byte vertices: position, packed colour,
  texture coordinate, rotated corner offset), in record order and sorted farthest first from a camera (numpy:
  np.argsort of the squared distances, then the same vertex array built with array operations);
- particles: one emitter update of 10,000 live particles with a constant force, damping, size growth and two colour
  frames (numpy: the same steps on whole arrays).
Prints microseconds per update for both sides and the ratio numpy / engine (the goal is at least 1.0)."""
import subprocess
import sys
import time

import numpy as np

tool = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
f32 = np.float32


def engine(*args):
    out = subprocess.run([tool] + [str(a) for a in args], stdout=subprocess.PIPE, text=True, check=True).stdout
    return float(out.split()[0]) / 1000.0


def timed(step, count):
    step()
    start = time.perf_counter()
    for _ in range(count):
        step()
    return (time.perf_counter() - start) / count * 1e6


N = 16384
i = np.arange(N)
pos = np.stack([i % 128, i // 128 % 128, i * 7919 % 100], 1).astype(f32)
size = np.stack([0.5 + (i % 5) * 0.1, 0.25 + (i % 3) * 0.1], 1).astype(f32)
color = np.stack([(i % 7) / 6.0, (i % 11) / 10.0, (i % 13) / 12.0, np.ones(N)], 1).astype(f32)
rotation = (i % 360).astype(f32)
uv = np.tile(np.array([0, 0, 1, 1], dtype=f32), (N, 1))
camera = np.array([0, 0, -50], dtype=f32)


def billboard_vertices(sorted_):
    order = np.argsort(-((pos - camera) ** 2).sum(1)) if sorted_ else slice(None)
    p, s, c, r, u = pos[order], size[order], color[order], rotation[order], uv[order]
    ang = r * f32(np.pi / 180)
    sn, cs = np.sin(ang), np.cos(ang)
    w, h = s[:, 0], s[:, 1]
    packed = np.clip(c * 255, 0, 255).astype(np.uint8).view(np.uint32).reshape(-1)
    out = np.empty((len(p), 4, 8), dtype=f32)
    out[:, :, 0:3] = p[:, None, :]
    out[:, :, 3] = packed.view(f32)[:, None]
    out[:, 0, 4:6] = u[:, [0, 1]]
    out[:, 1, 4:6] = u[:, [2, 1]]
    out[:, 2, 4:6] = u[:, [2, 3]]
    out[:, 3, 4:6] = u[:, [0, 3]]
    for k, (sx, sy) in enumerate(((-1, 1), (1, 1), (1, -1), (-1, -1))):
        x, y = sx * w, sy * h
        out[:, k, 6] = x * cs + y * sn
        out[:, k, 7] = -x * sn + y * cs
    return out


M = 10000
rng = np.random.default_rng(1)
state = {
    "v": rng.normal(size=(M, 3)).astype(f32), "p": np.zeros((M, 3), f32), "timer": np.zeros(M, f32),
    "ttl": np.full(M, 1e6, f32), "scale": np.ones(M, f32), "size": np.full((M, 2), 0.1, f32),
    "rot": np.zeros(M, f32), "rotspeed": np.zeros(M, f32), "alive": np.ones(M, bool),
    "color": np.zeros((M, 4), f32), "index": np.zeros(M, np.int64),
}
frame_times = np.array([0.0, 1e5], f32)
frame_colors = np.array([[1, 1, 1, 1], [1, 0, 0, 0]], f32)
force = np.array([0, -9.81, 0], f32)
dt = f32(0.016)


def particle_step():
    s = state
    dies = s["alive"] & (s["timer"] >= s["ttl"])
    s["alive"] &= ~dies
    live = s["alive"]
    s["timer"][live] += dt
    v = s["v"]
    v += force * dt
    v += -f32(0.5) * v * dt
    s["p"] += v * dt
    length = np.sqrt((v * v).sum(1))
    direction = v / np.where(length > 0, length, 1)[:, None]
    s["rot"] += s["rotspeed"] * dt
    s["scale"] = np.maximum(s["scale"] + f32(0.1) * dt, 0) * ((f32(1.5) - 1) * dt + 1)
    billboard_size = s["size"] * s["scale"][:, None]
    k = s["index"]
    advance = (k < len(frame_times) - 1) & (s["timer"] >= frame_times[np.minimum(k + 1, len(frame_times) - 1)])
    k += advance
    nxt = np.minimum(k + 1, len(frame_times) - 1)
    span = frame_times[nxt] - frame_times[k]
    t = np.where(span > 0, (s["timer"] - frame_times[k]) / np.where(span > 0, span, 1), 1)[:, None]
    s["color"] = frame_colors[k] * (1 - t) + frame_colors[nxt] * t
    return direction, billboard_size


rows = []
for sorted_ in (0, 1):
    ours = engine("billboards", sorted_, rounds)
    theirs = timed(lambda: billboard_vertices(bool(sorted_)), rounds)
    rows.append(("16,384 billboards, %s" % ("sorted" if sorted_ else "unsorted"), ours, theirs))
ours = engine("particles", rounds)
theirs = timed(particle_step, rounds)
rows.append(("10,000 particles, one update", ours, theirs))
for name, ours, theirs in rows:
    print("%-36s engine %9.1f us  numpy %9.1f us  ratio %.2f (goal >= 1.0)" % (name, ours, theirs, theirs / ours))
