#!/usr/bin/python3
"""Terrain::CreateGeometry of ImageMagick's seeded 1025 x 1025 plasma beside numpy computing the same heights (row
flip, spacing), raw normals (eight neighbours) and LOD errors (three coarser levels, per patch maxima) vectorised, same
run. Prints milliseconds per full build for both and the ratio numpy / engine (the goal is at least 1), and the
incremental rebuild after a one-pixel change.

  terrain_bench.py BUILD_DIR/bench/rudi3r_terrain/rudi3r_terrain_bench [REPEATS]"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
P, LEVELS = 32, 4


def numpy_build(pixels):
    heights = (pixels[::-1, :] * np.float32(0.25)).astype(np.float32)
    n = heights.shape[0]
    padded = np.pad(heights, 1, mode="edge")

    def at(dx, dz):
        return padded[1 + dz:1 + dz + n, 1 + dx:1 + dx + n] - heights

    up = np.float32(1.0)
    nn, ne, e, se = at(0, -1), at(1, -1), at(1, 0), at(1, 1)
    s, sw, w, nw = at(0, 1), at(-1, 1), at(-1, 0), at(-1, -1)
    normals = np.stack([-ne - e - se + sw + w + nw, np.full_like(heights, 8 * up), nn + ne - se - s - sw + nw], -1)
    normals /= np.linalg.norm(normals, axis=-1, keepdims=True)

    z, x = np.mgrid[0:n, 0:n]
    errors = np.zeros((n // P, n // P, LEVELS), np.float32)
    for level in range(1, LEVELS):
        o = 1 << level
        big = np.pad(heights, (0, o), mode="edge")
        fx = ((x % o) / np.float32(o)).astype(np.float32)
        fz = ((z % o) / np.float32(o)).astype(np.float32)
        upper = fx + fz >= 1
        h00, h10, h01, h11 = big[:n, :n], big[:n, o:o + n], big[o:o + n, :n], big[o:o + n, o:o + n]
        lod = np.where(upper, h11 * (fx + fz - 1) + h01 * (1 - fx) + h10 * (1 - fz),
                       h00 * (1 - fx - fz) + h10 * fx + h01 * fz)
        gap = np.abs(lod - heights)
        gap[(x % o == 0) & (z % o == 0)] = 0
        # Patch maxima over the inclusive borders: blocks of P, then the shared last row and column.
        core = gap[:-1, :-1].reshape(n // P, P, n // P, P).max(axis=(1, 3))
        right = gap[:-1, P::P].reshape(n // P, P, n // P).max(axis=1)
        top = gap[P::P, :-1].reshape(n // P, n // P, P).max(axis=2)
        corner = gap[P::P, P::P]
        block = np.maximum(np.maximum(core, right), np.maximum(top, corner))
        errors[:, :, level] = np.maximum(block, np.float32(0.5 * o))
    return heights, normals, errors


with tempfile.TemporaryDirectory() as folder:
    hm = os.path.join(folder, "hm.png")
    subprocess.run(["convert", "-seed", "7", "-size", "1025x1025", "plasma:fractal", "-colorspace", "gray", "-depth",
                    "8", hm], check=True)
    out = subprocess.run([sys.argv[1], hm, str(repeats)], stdout=subprocess.PIPE, text=True, check=True).stdout
    result = dict(line.split() for line in out.splitlines())
    engine_ms, pixel_ms = float(result["full"]) / 1e6, float(result["pixel"]) / 1e6
    pixels = np.asarray(Image.open(hm).convert("L"), dtype=np.float32)

times = []
for _ in range(repeats):
    begin = time.perf_counter()
    numpy_build(pixels)
    times.append(time.perf_counter() - begin)
numpy_ms = sorted(times)[len(times) // 2] * 1000
print(f"full build: engine {engine_ms:.1f} ms, numpy {numpy_ms:.1f} ms, numpy / engine {numpy_ms / engine_ms:.2f}x "
      f"(goal >= 1); one-pixel rebuild {pixel_ms:.2f} ms")
