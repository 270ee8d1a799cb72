#!/usr/bin/python3
"""GenerateTangents on a 1000 x 1000 vertex grid (1,000,000 vertices, 1,996,002 triangles, 32-bit indices) beside numpy
computing the same tangents (per-triangle directions, np.add.at accumulation, Gram-Schmidt, handedness), same run.
Prints milliseconds per call for both and the ratio numpy / engine (the goal is at least 3).

  tangents_bench.py BUILD_DIR/bench/rudi3r_tangents/rudi3r_tangents_bench [REPEATS]"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
N = 1000
rng = np.random.default_rng(3)
gx, gy = np.meshgrid(np.arange(N, dtype=np.float32), np.arange(N, dtype=np.float32))
gx, gy = gx.ravel(), gy.ravel()
vertices = np.zeros((N * N, 12), dtype=np.float32)
vertices[:, 0], vertices[:, 1], vertices[:, 2] = gx, gy, rng.uniform(-0.2, 0.2, N * N)
vertices[:, 5] = 1
vertices[:, 6], vertices[:, 7] = gx / N, gy / N
cell = (np.arange(N - 1)[None, :] + N * np.arange(N - 1)[:, None]).ravel()
tris = np.stack([cell, cell + 1, cell + N, cell + 1, cell + N + 1, cell + N], 1).reshape(-1, 3).astype(np.int64)


def numpy_tangents(v, t):
    p, n, w = v[:, 0:3], v[:, 3:6], v[:, 6:8]
    i1, i2, i3 = t[:, 0], t[:, 1], t[:, 2]
    e1, e2 = p[i2] - p[i1], p[i3] - p[i1]
    d1, d2 = w[i2] - w[i1], w[i3] - w[i1]
    det = d1[:, 0] * d2[:, 1] - d2[:, 0] * d1[:, 1]
    ok = det != 0
    r = np.where(ok, 1 / np.where(ok, det, 1), 0)
    sdir = (d2[:, 1:2] * e1 - d1[:, 1:2] * e2) * r[:, None]
    tdir = (d1[:, 0:1] * e2 - d2[:, 0:1] * e1) * r[:, None]
    tan = np.zeros((len(v), 3), np.float32)
    bit = np.zeros((len(v), 3), np.float32)
    for k in range(3):
        np.add.at(tan, t[:, k], sdir)
        np.add.at(bit, t[:, k], tdir)
    xyz = tan - n * np.einsum("ij,ij->i", n, tan)[:, None]
    length = np.sqrt(np.einsum("ij,ij->i", xyz, xyz))
    out = np.empty((len(v), 4), np.float32)
    out[:, 0:3] = xyz / np.where(length > 0, length, 1)[:, None]
    out[:, 3] = np.where(np.einsum("ij,ij->i", np.cross(n, tan), bit) < 0, -1, 1)
    return out


with tempfile.TemporaryDirectory() as folder:
    vpath, ipath, opath = (os.path.join(folder, name) for name in ("v", "i", "o"))
    vertices.tofile(vpath)
    tris.astype(np.uint32).tofile(ipath)
    out = subprocess.run([sys.argv[1], vpath, ipath, "4", "0", str(tris.size), opath, str(repeats)],
                         stdout=subprocess.PIPE, text=True, check=True)
    engine_ms = float(out.stdout.split()[0]) / 1e6
    engine = np.fromfile(opath, np.float32).reshape(-1, 12)[:, 8:12]

begin = time.perf_counter()
for _ in range(repeats):
    expected = numpy_tangents(vertices, tris)
numpy_ms = (time.perf_counter() - begin) * 1000 / repeats
worst = np.abs(engine - expected).max()
print(f"engine {engine_ms:.1f} ms per call, numpy {numpy_ms:.1f} ms, numpy / engine {numpy_ms / engine_ms:.1f}x "
      f"(goal >= 3), worst difference {worst:.2g}")
