#!/usr/bin/python3
"""AddDecal on a 20,000-triangle sphere (100 rings, 100 segments, radius 1) straight down through the pole with a 1 x 1
box 3 deep and the cut-off 0.5, beside numpy running the same work on the same triangles, same run: the normal
cut-off and the frustum rejection over all triangles (vectorised), then the survivors clipped against the box's four
side planes (the depth planes cut nothing here) and triangulated as fans. Prints microseconds per decal for both and
the ratio numpy / engine (the goal is at least 1).

  decals_bench.py BUILD_DIR/bench/rudi3r_decals/rudi3r_decals_bench [REPEATS]"""
import subprocess
import sys
import time

import numpy as np

repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 200
out = subprocess.run([sys.argv[1], str(repeats)], stdout=subprocess.PIPE, text=True, check=True).stdout.split()
engine_us = float(out[0]) / 1000

RINGS = SEGMENTS = 100
theta = np.pi * np.arange(RINGS + 1) / RINGS
phi = 2 * np.pi * np.arange(SEGMENTS + 1) / SEGMENTS
n = np.stack([np.outer(np.sin(theta), np.cos(phi)), np.outer(np.cos(theta), np.ones_like(phi)),
              np.outer(np.sin(theta), np.sin(phi))], -1).reshape(-1, 3).astype(np.float32)
i0 = (np.arange(RINGS)[:, None] * (SEGMENTS + 1) + np.arange(SEGMENTS)[None, :]).ravel()
tris = np.stack([i0, i0 + 1, i0 + SEGMENTS + 1, i0 + 1, i0 + SEGMENTS + 2, i0 + SEGMENTS + 1], 1).reshape(-1, 3)
HALF, CUTOFF = 0.5, 0.5
# Box planes in the sphere's space: |x| <= 0.5, |z| <= 0.5, -1.5 <= y <= 1.5, as (normal, constant).
planes = np.array([[1, 0, 0, HALF], [-1, 0, 0, HALF], [0, 0, 1, HALF], [0, 0, -1, HALF], [0, 1, 0, 1.5],
                   [0, -1, 0, 1.5]], np.float32)


def decal():
    p = n[tris]  # positions equal normals on the unit sphere
    keep = p.mean(axis=1)[:, 1] >= CUTOFF
    d = p @ planes[:, :3].T + planes[:, 3]  # (triangles, 3 corners, 6 planes)
    keep &= ~(d < 0).all(axis=1).any(axis=1)
    welded = {}
    indices = []
    for tri in p[keep]:
        poly = list(tri)
        for plane in planes[:4]:
            dist = [float(v @ plane[:3] + plane[3]) for v in poly]
            clipped = []
            for k in range(len(poly)):
                a, b, da, db = poly[k - 1], poly[k], dist[k - 1], dist[k]
                if db >= 0:
                    if da < 0:
                        clipped.append(a + (b - a) * (da / (da - db)))
                    clipped.append(b)
                elif da >= 0:
                    clipped.append(a + (b - a) * (da / (da - db)))
            poly = clipped
            if not poly:
                break
        for j in range(2, len(poly)):
            for v in (poly[0], poly[j - 1], poly[j]):
                key = tuple(np.round(v, 6))
                indices.append(welded.setdefault(key, len(welded)))
    return len(welded)


begin = time.perf_counter()
for _ in range(max(1, repeats // 10)):
    vertices = decal()
numpy_us = (time.perf_counter() - begin) * 1e6 / max(1, repeats // 10)
print(f"engine {engine_us:.0f} us per decal ({out[4]} vertices), numpy {numpy_us:.0f} us ({vertices} vertices), "
      f"numpy / engine {numpy_us / engine_us:.1f}x (goal >= 1)")
