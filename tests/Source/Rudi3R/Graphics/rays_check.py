"""Ray queries on a Geometry over shadowed GPU buffers (gfxprobe rays): 1,000 seeded rays at a closed cube, from
outside and from inside, against numpy's Moller-Trumbore over the same triangles: hit distance, normal, texture
coordinate and inside within 1e-5; a geometry without texture coordinates warns and gives (0, 0); a draw range past
the index buffer is refused with its message."""

import subprocess
import sys

import numpy as np

from gfxcheck import Checker

FACES = [((1, -1, -1), (0, 2, 0), (0, 0, 2)), ((-1, -1, -1), (0, 0, 2), (0, 2, 0)),
         ((-1, 1, -1), (0, 0, 2), (2, 0, 0)), ((-1, -1, -1), (2, 0, 0), (0, 0, 2)),
         ((-1, -1, 1), (2, 0, 0), (0, 2, 0)), ((-1, -1, -1), (0, 2, 0), (2, 0, 0))]


def cube():
    """The probe's triangles as (corners, texture coordinates), written out from the face table."""
    triangles = []
    for f, (c, a, b) in enumerate(FACES):
        c, a, b = (np.array(v, float) for v in (c, a, b))
        quad = [(0, 0), (1, 0), (1, 1), (0, 1)]
        points = [c + a * s + b * t for s, t in quad]
        uvs = [np.array([np.float32(0.1 * f) + np.float32(0.05) * s, 0.5 * t]) for s, t in quad]
        for i, j, k in ((0, 1, 2), (0, 2, 3)):
            triangles.append(((points[i], points[j], points[k]), (uvs[i], uvs[j], uvs[k])))
    return triangles


def moller_trumbore(o, d, corners):
    a, b, c = corners
    e1, e2 = b - a, c - a
    p = np.cross(d, e2)
    det = e1.dot(p)
    if det < 1e-6:
        return None
    t = o - a
    u = t.dot(p)
    q = np.cross(t, e1)
    v = d.dot(q)
    if u < 0 or u > det or v < 0 or u + v > det:
        return None
    dist = e2.dot(q) / det
    if dist < 0:
        return None
    return dist, np.cross(e1, e2), np.array([1 - u / det - v / det, u / det, v / det])


def expected(o, d, triangles):
    best = None
    front, back = np.inf, np.inf
    for corners, uvs in triangles:
        hit = moller_trumbore(o, d, corners)
        if hit and (best is None or hit[0] < best[0]):
            best = (hit[0], hit[1], sum(w * uv for w, uv in zip(hit[2], uvs)))
        if hit and hit[0] > 0:
            front = min(front, hit[0])
        reverse = moller_trumbore(o, d, corners[::-1])
        if reverse and reverse[0] > 0:
            back = min(back, reverse[0])
    inside = (front != np.inf or back != np.inf) and back < front
    return best, inside


def main():
    c = Checker(sys.argv[1])
    rng = np.random.default_rng(105)
    rays = []
    for i in range(1000):
        if i % 4 == 0:
            o = rng.uniform(-0.9, 0.9, size=3)
        else:
            o = rng.normal(size=3)
            o = o / np.linalg.norm(o) * rng.uniform(2, 6)
        target = rng.uniform(-1.3, 1.3, size=3)
        d = target - o
        rays.append(np.array([np.float32(x) for x in list(o) + list(d)], float))
    text = "".join("%.9g %.9g %.9g %.9g %.9g %.9g\n" % tuple(r) for r in rays)
    env = c.env({"EGL_PLATFORM": "surfaceless"})
    result = subprocess.run([c.probe, "rays", "--egl"], input=text, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=120)
    lines = result.stdout.splitlines()
    c.check(result.returncode == 0, "gfxprobe rays exits 0", lines)
    answers = [[float(x) for x in l.split()[1:]] for l in lines if l.startswith("hit ")]
    c.check(len(answers) == len(rays), "one answer per ray (%d)" % len(answers))
    triangles = cube()
    wrong, hits, insides = [], 0, 0
    for ray, out in zip(rays, answers):
        o, d = ray[:3], ray[3:] / np.linalg.norm(ray[3:])
        best, inside = expected(o, d, triangles)
        insides += inside
        if bool(out[6]) != inside:
            wrong.append("%s: inside %s, expected %s" % (ray, out[6], inside))
        if best is None:
            if out[0] != np.inf or out[4:6] != [0.0, 0.0]:
                wrong.append("%s: %s, expected a miss with UV (0, 0)" % (ray, out))
            continue
        hits += 1
        if not (np.allclose(out[0], best[0], rtol=1e-5, atol=1e-5) and np.allclose(out[1:4], best[1], atol=1e-5)
                and np.allclose(out[4:6], best[2], atol=1e-5)):
            wrong.append("%s: %s, expected %s %s %s" % (ray, out, best[0], best[1], best[2]))
    c.check(not wrong, "1,000 rays: distance, normal, UV and inside equal numpy's (%d hits, %d inside)" %
            (hits, insides), wrong[:20])
    c.check(any("Illegal GetHitDistance call: UV return requested on vertex buffer without UV coords" in l
                for l in lines) and "probe: without UV 4 0 0" in lines,
            "a UV asked of a geometry without one: the warning, UV (0, 0), the distance still found", lines[-12:])
    c.check(any("Illegal draw range 30 to 41, index buffer has 36 indices" in l for l in lines) and
            "probe: range 0" in lines, "a draw range past the index buffer is refused", lines[-12:])
    c.finish()


if __name__ == "__main__":
    main()
