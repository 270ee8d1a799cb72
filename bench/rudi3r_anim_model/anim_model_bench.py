#!/usr/bin/python3
"""Per frame, a 10k-vertex, 64-bone animated model with two states and three morphs over all vertices, the engine
(animation, skinning, morphs and the GPU-skinned draw to glFinish) beside numpy computing the same skin matrices,
morphed vertices and linear-blend-skinned positions, same run.

  anim_model_bench.py BUILD_DIR/bench/rudi3r_anim_model/rudi3r_anim_model_bench [FRAMES]

numpy, per frame: samples the 64 tracks of both animations (key pair by searchsorted, lerp of positions and scales,
slerp of rotations with the linear fallback), blends the second additively at weight 0.5 over the first at 0.5,
chains the 64 local transforms into world matrices, multiplies by the offsets, adds the three weighted morph deltas
to all 10,000 positions and skins them with four weighted bones each. Prints microseconds per frame and the ratio
numpy / engine (the goal is at least 5), and the same without the draw."""
import subprocess
import sys
import time

import numpy as np

frames = int(sys.argv[2]) if len(sys.argv) > 2 else 500
out = subprocess.run([sys.argv[1], str(frames)], stdout=subprocess.PIPE, text=True, check=True)
lines = out.stdout.splitlines()
engine_ns = float(lines[0].split()[0])
engine_cpu_ns = float(lines[1].split()[0])

BONES, VERTICES, KEYS, LENGTH = 64, 10000, 5, 2.0
rng = np.random.default_rng(1)
times = np.linspace(0, LENGTH, KEYS)
pos = rng.uniform(-0.01, 0.01, (2, BONES, KEYS, 3))
rot = rng.normal(size=(2, BONES, KEYS, 4))
rot /= np.linalg.norm(rot, axis=-1, keepdims=True)
scale = rng.uniform(0.99, 1.01, (2, BONES, KEYS, 3))
rest_pos = np.tile([0.01, 0, 0], (BONES, 1))
offsets = np.tile(np.eye(4), (BONES, 1, 1))
vertices = rng.uniform(-1, 1, (VERTICES, 3))
deltas = rng.uniform(-0.01, 0.01, (3, VERTICES, 3))
indices = ((np.arange(VERTICES) % 100) * (BONES - 2) // 99)[:, None] + np.arange(4)[None, :] % 2
weights = np.full((VERTICES, 4), 0.25)


def slerp(a, b, f):
    cos = np.einsum("ij,ij->i", a, b)
    b = np.where(cos[:, None] < 0, -b, b)
    cos = np.abs(cos)
    angle = np.arccos(np.clip(cos, -1, 1))
    sin = np.sin(angle)
    safe = sin > 0.001
    w1 = np.where(safe, np.sin(angle * (1 - f)) / np.where(safe, sin, 1), 1 - f)
    w2 = np.where(safe, np.sin(angle * f) / np.where(safe, sin, 1), f)
    return a * w1[..., None] + b * w2[..., None]


def quat_mul(a, b):
    aw, ax, ay, az = np.moveaxis(a, -1, 0)
    bw, bx, by, bz = np.moveaxis(b, -1, 0)
    return np.stack([aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw], -1)


def matrices(p, q, s):
    w, x, y, z = np.moveaxis(q, -1, 0)
    m = np.zeros((len(p), 4, 4))
    m[:, 0, 0], m[:, 0, 1], m[:, 0, 2] = 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)
    m[:, 1, 0], m[:, 1, 1], m[:, 1, 2] = 2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)
    m[:, 2, 0], m[:, 2, 1], m[:, 2, 2] = 2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)
    m[:, :3, :3] *= s[:, None, :]
    m[:, :3, 3] = p
    m[:, 3, 3] = 1
    return m


def sample(state, t):
    i = min(np.searchsorted(times, t, side="right") - 1, KEYS - 2)
    f = (t - times[i]) / (times[i + 1] - times[i])
    return (pos[state, :, i] * (1 - f) + pos[state, :, i + 1] * f, slerp(rot[state, :, i], rot[state, :, i + 1], f),
            scale[state, :, i] * (1 - f) + scale[state, :, i + 1] * f)


def frame(t, n):
    p0, q0, s0 = sample(0, t)
    p1, q1, s1 = sample(1, t)
    ident = np.tile([1.0, 0, 0, 0], (BONES, 1))
    p = rest_pos * 0.5 + p0 * 0.5
    q = slerp(ident, q0, 0.5)
    s = 0.5 + s0 * 0.5
    p = p + (p1 - rest_pos) * 0.5
    target = quat_mul(q1, q)
    target /= np.linalg.norm(target, axis=-1, keepdims=True)
    q = slerp(q, target, 0.5)
    s = s + (s1 - 1) * 0.5
    local = matrices(p, q, s)
    world = np.empty_like(local)
    world[0] = local[0]
    for b in range(1, BONES):
        world[b] = world[b - 1] @ local[b]
    skin = world @ offsets
    morph_w = 0.5 + 0.4 * np.sin(0.1 * n + np.arange(3))
    morphed = vertices + np.tensordot(morph_w, deltas, 1)
    blended = np.einsum("vk,vkij->vij", weights, skin[indices])
    return np.einsum("vij,vj->vi", blended[:, :3, :3], morphed) + blended[:, :3, 3]


t = 0.0
start = time.perf_counter()
for n in range(frames):
    t = (t + 1 / 60) % LENGTH
    frame(t, n)
numpy_ns = (time.perf_counter() - start) / frames * 1e9
print("engine animation+skinning+morphs+GPU draw: %9.2f us per frame" % (engine_ns / 1000))
print("engine without the draw:                   %9.2f us per frame" % (engine_cpu_ns / 1000))
print("numpy skin matrices+morphs+LBS positions:  %9.2f us per frame" % (numpy_ns / 1000))
print("ratio (numpy / engine): %.1fx (goal at least 5)" % (numpy_ns / engine_ns))
print("ratio without the draw (llvmpipe's vertex and pixel work): %.1fx" % (numpy_ns / engine_cpu_ns))
