#!/usr/bin/python3
"""GenerateTangents against numpy: a seeded irregular mesh (a jittered 60 x 40 grid with bumpy heights, tilted
normals and jittered texture coordinates, shuffled triangles, a few triangles with parallel texture edges and vertices
no triangle uses) run through tangent_probe, against numpy accumulating the same per-triangle directions with
np.add.at, Gram-Schmidt against the stored normal and the handedness from the raw sum. 16- and 32-bit indices and an
index range that starts past the first triangle must agree within 1e-5, and every tangent must be finite.

  tangent_check.py PATH/TO/tangent_probe"""
import os
import subprocess
import sys
import tempfile

import numpy as np

PROBE = sys.argv[1]
rng = np.random.default_rng(20261217)
COLS, ROWS = 60, 40

gx, gy = np.meshgrid(np.arange(COLS, dtype=np.float64), np.arange(ROWS, dtype=np.float64))
gx, gy = gx.ravel(), gy.ravel()
count = gx.size
positions = np.stack([gx + rng.uniform(-0.3, 0.3, count), gy + rng.uniform(-0.3, 0.3, count),
                      rng.uniform(-0.5, 0.5, count)], 1)
normals = np.stack([rng.uniform(-0.3, 0.3, count), rng.uniform(-0.3, 0.3, count), rng.uniform(0.8, 1.2, count)], 1)
uvs = np.stack([gx / COLS + rng.uniform(-0.004, 0.004, count), gy / ROWS + rng.uniform(-0.004, 0.004, count)], 1)

triangles = []
for r in range(ROWS - 1):
    for c in range(COLS - 1):
        i = r * COLS + c
        triangles += [(i, i + 1, i + COLS), (i + 1, i + COLS + 1, i + COLS)]
triangles = np.array(triangles, dtype=np.int64)
rng.shuffle(triangles)
# Skip one row's worth of cells entirely so vertices inside the used span belong to no triangle.
unused_row = 17
keep = ~np.any((triangles // COLS == unused_row), axis=1)
triangles = triangles[keep]
# Parallel texture edges, exactly so in float32: two triangles with a repeated texture coordinate and three with all
# three on one row of v.
degenerate = triangles[:5].copy()
for k, (a, b, c) in enumerate(degenerate):
    if k < 2:
        uvs[b] = uvs[a]
    else:
        uvs[b, 1] = uvs[c, 1] = uvs[a, 1]
triangles = np.concatenate([triangles, degenerate])

vertices = np.zeros((count, 12), dtype=np.float32)
vertices[:, 0:3] = positions
vertices[:, 3:6] = normals
vertices[:, 6:8] = uvs
vertices[:, 8:12] = 7.0


def numpy_tangents(v, tris):
    v = v.astype(np.float64)
    p, n, w = v[:, 0:3], v[:, 3:6], v[:, 6:8]
    i1, i2, i3 = tris[:, 0], tris[:, 1], tris[:, 2]
    e1, e2 = p[i2] - p[i1], p[i3] - p[i1]
    s1, s2 = w[i2, 0] - w[i1, 0], w[i3, 0] - w[i1, 0]
    t1, t2 = w[i2, 1] - w[i1, 1], w[i3, 1] - w[i1, 1]
    det = s1 * t2 - s2 * t1
    # Collinear texture coordinates in float32 give a zero determinant; such triangles add nothing.
    ok = np.abs(det) > 1e-9
    r = np.where(ok, 1.0 / np.where(ok, det, 1.0), 0.0)
    sdir = (t2[:, None] * e1 - t1[:, None] * e2) * r[:, None]
    tdir = (s1[:, None] * e2 - s2[:, None] * e1) * r[:, None]
    largest = tris.max()
    tan = np.zeros((largest + 1, 3))
    bit = np.zeros((largest + 1, 3))
    for k in range(3):
        np.add.at(tan, tris[:, k], sdir)
        np.add.at(bit, tris[:, k], tdir)
    lo = tris.min()
    out = v[:, 8:12].copy()
    span = np.arange(lo, largest + 1)
    nn, tt, bb = n[span], tan[span], bit[span]
    xyz = tt - nn * np.einsum("ij,ij->i", nn, tt)[:, None]
    length2 = np.einsum("ij,ij->i", xyz, xyz)
    scale = np.where((np.abs(length2 - 1) > 2.0 ** -23) & (length2 > 0), 1 / np.sqrt(np.where(length2 > 0, length2, 1)),
                     1.0)
    out[span, 0:3] = xyz * scale[:, None]
    out[span, 3] = np.where(np.einsum("ij,ij->i", np.cross(nn, tt), bb) < 0, -1.0, 1.0)
    return out


def run(indices, index_size, start, count_):
    with tempfile.TemporaryDirectory() as folder:
        vpath, ipath, opath = (os.path.join(folder, name) for name in ("v", "i", "o"))
        vertices.tofile(vpath)
        indices.astype(np.uint16 if index_size == 2 else np.uint32).tofile(ipath)
        subprocess.run([PROBE, vpath, ipath, str(index_size), str(start), str(count_), opath], check=True)
        return np.fromfile(opath, dtype=np.float32).reshape(-1, 12)


failures = []
flat = triangles.ravel()
skip = 30  # ten triangles before the range
for name, size in (("16-bit", 2), ("32-bit", 4)):
    for start in (0, skip):
        got = run(flat, size, start, flat.size - start)
        expected = numpy_tangents(vertices, triangles[start // 3:])
        if not np.all(np.isfinite(got[:, 8:12])):
            failures.append(f"{name} start {start}: non-finite tangents")
        if not np.array_equal(got[:, 0:8], vertices[:, 0:8]):
            failures.append(f"{name} start {start}: fields other than the tangent changed")
        worst = np.abs(got[:, 8:12] - expected).max()
        if worst > 1e-5:
            bad = np.argmax(np.abs(got[:, 8:12] - expected).max(axis=1))
            failures.append(f"{name} start {start}: worst difference {worst} at vertex {bad}: "
                            f"{got[bad, 8:12]} against {expected[bad]}")
        unused = np.arange(unused_row * COLS + 1, (unused_row + 1) * COLS - 1)
        if not np.all(got[unused, 8:12] == [0, 0, 0, 1]):
            failures.append(f"{name} start {start}: unused vertices in the span are not (0, 0, 0, +1)")
        print(f"{name} start {start}: worst difference {worst:.3g}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("tangents agree with numpy")
