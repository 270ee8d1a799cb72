#!/usr/bin/python3
"""Ray queries of the 3D engine beside numpy, same arrays, same run.

  geometry_bench.py BUILD_DIR/bench/rudi3r_geometry/rudi3r_geometry_bench

A seeded soup of 10^6 triangles (3x10^6 vertices with texture coordinates, a shuffled 32-bit index list and a
shuffled 16-bit one over the first 21,845 triangles) and a few rays: the engine's nearest hit over the soup per ray
(plain, 16-bit and 32-bit indexed) against numpy's vectorised Moller-Trumbore over the same arrays; 10^6 rays
against one frustum against numpy's vectorised plane tests. Prints seconds and the ratio (numpy time / engine time; the goal is at least 3)."""
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

TRIANGLES = 1_000_000
RAYS = 8
FRUSTUM_RAYS = 1_000_000


def moller_trumbore(o, d, a, b, c, uv0, uv1, uv2):
    """Nearest one-sided hit of one ray over arrays of triangles, with its normal and UV (as the engine answers)."""
    e1, e2 = b - a, c - a
    p = np.cross(d, e2)
    det = np.einsum("ij,ij->i", e1, p)
    t = o - a
    u = np.einsum("ij,ij->i", t, p)
    q = np.cross(t, e1)
    v = q @ d
    dist = np.einsum("ij,ij->i", e2, q) / np.where(det >= 1e-6, det, 1.0)
    ok = (det >= 1e-6) & (u >= 0) & (u <= det) & (v >= 0) & (u + v <= det) & (dist >= 0)
    dist = np.where(ok, dist, np.inf)
    k = int(np.argmin(dist))
    if not np.isfinite(dist[k]):
        return math.inf, 0.0
    w1, w2 = u[k] / det[k], v[k] / det[k]
    uv = uv0[k] * (1 - w1 - w2) + uv1[k] * w1 + uv2[k] * w2
    np.cross(e1[k], e2[k])
    return float(dist[k]), float(uv[0])


def frustum_planes(f):
    fov, aspect, zoom, near, far = f[:5]
    m = np.vstack([np.reshape(f[5:], (3, 4)), [0, 0, 0, 1]])
    h = math.tan(math.radians(fov) / 2) / zoom
    corners = []
    for z in (near, far):
        x, y = z * h * aspect, z * h
        corners += [(x, y, z), (x, -y, z), (-x, -y, z), (-x, y, z)]
    v = np.array([(m @ np.append(c, 1.0))[:3] for c in corners])
    faces = [(0, 4, 5), (7, 3, 2), (3, 0, 1), (2, 1, 5), (4, 7, 6), (6, 5, 1)]
    centre = v.mean(axis=0)
    planes = []
    for i, j, k in faces:
        n = np.cross(v[j] - v[i], v[k] - v[i])
        n /= np.linalg.norm(n)
        d = -n @ v[i]
        if n @ centre + d < 0:
            n, d = -n, -d
        planes.append(np.append(n, d))
    return np.array(planes, np.float32)


def frustum_hits(planes, o, d):
    """HitDistance(frustum, solid) for every ray at once."""
    s = o @ planes[:, :3].T + planes[:, 3]
    c = d @ planes[:, :3].T
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.where(np.abs(c) >= 1e-6, -s / c, np.inf)
    t = np.where(t >= 0, t, np.inf)
    outside = s < 0
    enter = np.max(np.where(outside, t, 0.0), axis=1)
    leave = np.min(np.where(outside, np.inf, t), axis=1)
    inside = ~outside.any(axis=1)
    return np.where(inside, 0.0, np.where(enter <= leave, enter, np.inf))


def main():
    rng = np.random.default_rng(7)
    centres = rng.uniform(-50, 50, size=(TRIANGLES, 3)).astype(np.float32)
    corners = (centres[:, None, :] + rng.normal(size=(TRIANGLES, 3, 3)).astype(np.float32)).reshape(-1, 3)
    uvs = rng.uniform(0, 1, size=(TRIANGLES * 3, 2)).astype(np.float32)
    vertices = np.hstack([corners, uvs]).astype(np.float32)
    order = rng.permutation(TRIANGLES)
    indices = (order[:, None] * 3 + np.arange(3)).ravel().astype(np.uint32)
    short = 65535 // 3
    indices16 = (rng.permutation(short)[:, None] * 3 + np.arange(3)).ravel().astype(np.uint16)
    rays = np.hstack([rng.uniform(-60, 60, size=(RAYS, 3)), rng.normal(size=(RAYS, 3))]).astype(np.float32)
    frustum = np.array([70, 1.5, 1, 0.5, 40] + [1, 0, 0, 1, 0, 1, 0, -2, 0, 0, 1, 3], np.float32)
    frustum_rays = np.hstack([rng.uniform(-30, 30, size=(FRUSTUM_RAYS, 3)),
                              rng.normal(size=(FRUSTUM_RAYS, 3))]).astype(np.float32)
    with tempfile.TemporaryDirectory() as tmp:
        for name, array in (("vertices.f32", vertices), ("indices.u32", indices), ("indices.u16", indices16),
                            ("rays.f32", rays),
                            ("frustum.f32", frustum), ("frustum_rays.f32", frustum_rays)):
            array.tofile(os.path.join(tmp, name))
        out = subprocess.run([sys.argv[1], tmp], capture_output=True, text=True, check=True).stdout
    engine = {line.split()[0]: float(line.split()[1]) for line in out.splitlines()}

    a, b, c = corners[0::3].astype(np.float64), corners[1::3].astype(np.float64), corners[2::3].astype(np.float64)
    uv0, uv1, uv2 = uvs[0::3], uvs[1::3], uvs[2::3]
    ia, ib, ic = indices[0::3], indices[1::3], indices[2::3]
    sa, sb, sc = indices16[0::3], indices16[1::3], indices16[2::3]
    forms = {
        "soup_plain": lambda o, d: moller_trumbore(o, d, a, b, c, uv0, uv1, uv2),
        "soup_index16": lambda o, d: moller_trumbore(o, d, vertices[sa, :3], vertices[sb, :3], vertices[sc, :3],
                                                     uvs[sa], uvs[sb], uvs[sc]),
        "soup_index32": lambda o, d: moller_trumbore(o, d, vertices[ia, :3], vertices[ib, :3], vertices[ic, :3],
                                                     uvs[ia], uvs[ib], uvs[ic]),
    }
    for name, run in forms.items():
        start = time.perf_counter()
        for r in rays.astype(np.float64):
            d = r[3:] / np.linalg.norm(r[3:])
            run(r[:3], d)
        numpy_seconds = time.perf_counter() - start
        print("%-14s engine %8.3f s  numpy %8.3f s  ratio %5.2fx" % (name, engine[name], numpy_seconds,
                                                                   numpy_seconds / engine[name]))
    planes = frustum_planes(frustum.astype(np.float64))
    directions = frustum_rays[:, 3:] / np.linalg.norm(frustum_rays[:, 3:], axis=1, keepdims=True)
    start = time.perf_counter()
    frustum_hits(planes, frustum_rays[:, :3], directions)
    numpy_seconds = time.perf_counter() - start
    print("%-14s engine %8.3f s  numpy %8.3f s  ratio %5.2fx" % ("frustum", engine["frustum"], numpy_seconds,
                                                               numpy_seconds / engine["frustum"]))


if __name__ == "__main__":
    main()
