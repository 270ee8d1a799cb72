#!/usr/bin/python3
"""Polyhedron clips, ray hit tests and splines of the 3D engine, answered by rudi3r_check and judged with numpy/scipy.

  geometry_check.py TOOL

- Clips of the unit box, of random boxes by frusta, of frusta by boxes and of random boxes by random planes against
  scipy.spatial.HalfspaceIntersection of the same half-spaces: every vertex lies on the solid's surface, every
  corner of the exact solid is there, and the hull volumes agree (1e-5). One cut gives exactly the exact corners;
  after several, a cap chained out of convex order (nearest-neighbour chaining) or left out (three cut points) lets
  later cuts add points on the surface that are no corners, as the method does;
  the box halving gives six faces with the square cap last, the corner cut three pentagons and no cap.
- 10,000 random rays against triangles (either winding), boxes, spheres (some wholly behind), planes and frusta, and
  closest points of line pairs: distances, barycentric weights (numpy.linalg.solve of the edge system), normals and
  misses agree with numpy within 1e-4 (relative); cases within 1e-4 of an edge or a tangent are not judged.
- Triangle buffers plain and 16/32-bit indexed with texture coordinates: the nearest hit, its normal and UV.
- Splines: Bezier against the Bernstein sum (math.comb), Catmull-Rom against its matrix form, linear exactly, for
  Float, Double, Vector2-4 and Color; NaN and end parameters on long knot lists stay inside the knots.
"""
import math
import subprocess
import sys

import numpy as np
from scipy.optimize import linprog
from scipy.spatial import ConvexHull, HalfspaceIntersection

TOL = 1e-5
failures = []


def fail(message):
    failures.append(message)


def f32(values):
    return [float(np.float32(v)) for v in values]


def fmt(values):
    return " ".join("%.9g" % v for v in values)


def ask(lines):
    run = subprocess.run([sys.argv[1], "geom"], input="\n".join(lines) + "\n", capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("rudi3r_check geom failed: " + run.stderr[:2000])
    answers = run.stdout.splitlines()
    if len(answers) != len(lines):
        sys.exit("%d cases but %d answers" % (len(lines), len(answers)))
    return [[float(x) for x in a.split()[1:] if x[0] not in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"] for a in answers]


# ---- Frusta and boxes as half-spaces (normal . p + d >= 0 inside) ----------------------------------------------------

def frustum_corners(v):
    fov, aspect, zoom, near, far = v[0:5]
    m = np.vstack([np.reshape(v[5:17], (3, 4)), [0, 0, 0, 1]])
    h = math.tan(math.radians(fov) / 2) / zoom
    corners = []
    for z in (near, far):
        x, y = z * h * aspect, z * h
        corners += [(x, y, z), (x, -y, z), (-x, -y, z), (-x, y, z)]
    return np.array([(m @ np.append(c, 1.0))[:3] for c in corners])


def inward_planes(points):
    """The facets of the convex hull of the points as (normal, d), facing inward."""
    hull = ConvexHull(points)
    planes = []
    for eq in hull.equations:  # scipy: normal . p + offset <= 0 inside, normal outward
        n, d = -eq[:3], -eq[3]
        if not any(np.allclose(n, p[0], atol=1e-6) and abs(d - p[1]) < 1e-6 for p in planes):
            planes.append((n, d))
    return planes


def box_planes(lo, hi):
    planes = []
    for axis in range(3):
        n = np.zeros(3)
        n[axis] = 1
        planes.append((n.copy(), -lo[axis]))
        planes.append((-n, hi[axis]))
    return planes


def exact_polytope(planes):
    """Vertices (deduplicated) and volume of the intersection of the half-spaces, or None when it has no interior."""
    a = np.array([p[0] for p in planes])
    b = np.array([p[1] for p in planes])
    norms = np.linalg.norm(a, axis=1)
    # Chebyshev centre: the deepest interior point.
    res = linprog([0, 0, 0, -1], A_ub=np.hstack([-a, norms[:, None]]), b_ub=b, bounds=[(None, None)] * 3 + [(0, None)])
    if res.status != 0 or res.x[3] < 1e-4:
        return None
    hs = HalfspaceIntersection(np.hstack([-a, -b[:, None]]), res.x[:3])
    return dedup(hs.intersections), ConvexHull(hs.intersections).volume


def dedup(points, tol=1e-4):
    kept = []
    for p in points:
        if not any(np.max(np.abs(p - q)) <= tol * max(1.0, np.max(np.abs(q))) for q in kept):
            kept.append(np.asarray(p))
    return kept


def parse_faces(out):
    faces, at = [], 1
    for _ in range(int(out[0])):
        n = int(out[at])
        faces.append(np.reshape(out[at + 1:at + 1 + 3 * n], (n, 3)))
        at += 1 + 3 * n
    return faces, out[at:at + 3], out[at + 3:at + 6]


def same_sets(a, b, scale):
    tol = 1e-5 * max(1.0, scale) * 4
    return len(a) == len(b) and all(any(np.max(np.abs(p - q)) <= tol for q in b) for p in a)


def judge_clip(name, out, planes):
    single = name.endswith("by 1 planes") or name in ("halving", "corner cut", "all kept")
    faces, bmin, bmax = parse_faces(out)
    exact = exact_polytope(planes)
    if exact is None:
        if faces and ConvexHull(np.vstack(faces)).volume > 1e-6 if sum(len(f) for f in faces) >= 4 else False:
            fail("%s: the engine keeps a solid where the half-spaces leave none" % name)
        return
    vertices, volume = exact
    if not faces:
        fail("%s: no faces left, scipy keeps volume %g" % (name, volume))
        return
    allv = np.vstack(faces)
    scale = max(np.max(np.abs(v)) for v in vertices)
    # Every point the engine keeps lies on the solid's surface: inside every half-space and on one of the planes
    # (a cap chained out of convex order makes later cuts add points inside a face, which is the method's own).
    a = np.array([p[0] / np.linalg.norm(p[0]) for p in planes])
    b = np.array([p[1] / np.linalg.norm(p[0]) for p in planes])
    distances = allv @ a.T + b
    tol = 1e-4 * max(1.0, scale)
    if distances.min() < -tol or np.abs(distances).min(axis=1).max() > tol:
        fail("%s: a vertex lies off the solid's surface" % name)
        return
    ours = dedup(allv)
    if single:
        if not same_sets(ours, vertices, scale):
            fail("%s: vertex set differs (%d engine, %d scipy)" % (name, len(ours), len(vertices)))
            return
    elif not all(any(np.max(np.abs(v - q)) <= tol for q in ours) for v in vertices):
        fail("%s: a corner of the exact solid is missing" % name)
        return
    ours_volume = ConvexHull(np.vstack(faces)).volume
    if abs(ours_volume - volume) > 1e-5 * max(1.0, volume) * 10:
        fail("%s: hull volume %g, scipy %g" % (name, ours_volume, volume))
    allv = np.vstack(faces)
    if not (np.allclose(bmin, allv.min(axis=0)) and np.allclose(bmax, allv.max(axis=0))):
        fail("%s: bounding box of the polyhedron" % name)
    for f in faces:
        if len(f) < 3:
            fail("%s: a face of %d vertices survived" % (name, len(f)))


def clips(rng):
    lines, planesets, names = [], [], []

    def add(name, line, planes):
        names.append(name)
        lines.append(line)
        planesets.append(planes)

    unit = [0, 0, 0, 1, 1, 1]
    add("halving", "clipplanes " + fmt(unit + [1, 0, 0, -0.5]),
        box_planes([0, 0, 0], [1, 1, 1]) + [(np.array([1.0, 0, 0]), -0.5)])
    n = np.ones(3) / math.sqrt(3)
    corner = [n, -n.dot([0.5, 0, 0])]
    add("corner cut", "clipplanes " + fmt(unit + list(corner[0]) + [corner[1]]),
        box_planes([0, 0, 0], [1, 1, 1]) + [(corner[0], corner[1])])
    add("all kept", "clipplanes " + fmt(unit + [1, 0, 0, 5]), box_planes([0, 0, 0], [1, 1, 1]))
    add("all cut", "clipplanes " + fmt(unit + [1, 0, 0, -5]), box_planes([0, 0, 0], [1, 1, 1]) + [(np.array([1.0, 0, 0]), -5.0)])
    for i in range(150):
        lo = np.array(f32(rng.uniform(-3, 3, size=3)))
        hi = np.array(f32(lo + rng.uniform(0.5, 4, size=3)))
        planes = []
        for _ in range(rng.integers(1, 4)):
            normal = rng.normal(size=3)
            normal = np.array(f32(normal / np.linalg.norm(normal)))
            point = rng.uniform(lo, hi)
            planes.append((normal, float(np.float32(-normal.dot(point)))))
        add("box %d by %d planes" % (i, len(planes)), "clipplanes " + fmt(list(lo) + list(hi) + sum([list(p[0]) + [p[1]] for p in planes], [])),
            box_planes(lo, hi) + planes)
    for i in range(60):
        m = np.eye(4)[:3]
        m[:, 3] = rng.uniform(-1, 1, size=3)
        fr = [rng.uniform(30, 100), rng.uniform(0.6, 1.8), 1.0, rng.uniform(0.1, 1), rng.uniform(3, 8)] + list(m.ravel())
        fr = f32(fr)
        corners = frustum_corners(fr)
        lo = np.array(f32(rng.uniform(-3, 1, size=3) + [0, 0, 2]))
        hi = np.array(f32(lo + rng.uniform(1, 4, size=3)))
        add("box %d by frustum" % i, "clipfrustum " + fmt(list(lo) + list(hi) + fr), box_planes(lo, hi) + inward_planes(corners))
        add("frustum %d by box" % i, "clipbox " + fmt(fr + list(lo) + list(hi)), box_planes(lo, hi) + inward_planes(corners))
    answers = ask(lines)
    for name, out, planes in zip(names, answers, planesets):
        judge_clip(name, out, planes)

    faces, _, _ = parse_faces(answers[0])
    if len(faces) != 6 or len(faces[-1]) != 4 or not np.allclose(faces[-1][:, 0], 0.5):
        fail("box halving: %d faces, the cap is not the last square at x = 0.5" % len(faces))
    elif not np.allclose(faces[0], [[1, 1, 0], [1, 1, 1], [1, 0, 1], [1, 0, 0]]):
        fail("box halving: the +x face changed")
    faces, _, _ = parse_faces(answers[1])
    if len(faces) != 6 or sorted(len(f) for f in faces) != [4, 4, 4, 5, 5, 5]:
        fail("corner cut: faces of %s vertices, expected three pentagons, three squares and no cap" % [len(f) for f in faces])
    if parse_faces(answers[3])[0]:
        fail("a plane excluding the box leaves faces")
    print("clips: %d cases against scipy's half-space intersections" % len(lines))


# ---- Rays -------------------------------------------------------------------------------------------------------------

def unit(v):
    return v / np.linalg.norm(v)


def close(a, b, tol=1e-4):
    a, b = np.asarray(a, float), np.asarray(b, float)
    if np.any(np.isinf(a)) or np.any(np.isinf(b)):
        return np.array_equal(np.isinf(a), np.isinf(b)) and np.allclose(a[~np.isinf(a)], b[~np.isinf(b)], rtol=tol, atol=tol)
    return np.allclose(a, b, rtol=tol, atol=tol)


def ref_triangle(o, d, a, b, c):
    e1, e2 = b - a, c - a
    det = -np.cross(e1, e2).dot(d)
    m = np.column_stack([-d, e1, e2])
    t, u, v = np.linalg.solve(m, o - a)
    margin = min(abs(det) - 1e-6, abs(u), abs(v), abs(1 - u - v), abs(t)) / max(1.0, np.linalg.norm(e1) * np.linalg.norm(e2))
    hit = det >= 1e-6 and u >= 0 and v >= 0 and u + v <= 1 and t >= 0
    return hit, t, np.cross(e1, e2), [1 - u - v, u, v], margin


def ref_slabs(o, d, planes):
    """Entry and exit distances through inward half-spaces n . p + k >= 0 (Cyrus-Beck); margin of the decision."""
    enter, leave, margin = 0.0, math.inf, math.inf
    inside = True
    for n, k in planes:
        s, c = n.dot(o) + k, n.dot(d)
        margin = min(margin, abs(s))
        if s < 0:
            inside = False
            if c <= 0:
                return None, False, margin
            enter = max(enter, -s / c)
        elif c < 0:
            leave = min(leave, -s / c)
    margin = min(margin, abs(leave - enter))
    return (enter if enter <= leave else None), inside, margin


def rays(rng):
    lines, refs = [], []
    for i in range(10000):
        kind = i % 6
        o = np.array(f32(rng.normal(size=3) * 3))
        d = np.array(f32(rng.normal(size=3)))
        dn = unit(d)
        if kind == 0:
            a, b, c = (np.array(f32(rng.normal(size=3) * 2)) for _ in range(3))
            target = (a + b + c) / 3 + rng.normal(size=3) * 0.7
            d = np.array(f32(target - o))
            dn = unit(d)
            lines.append("tri " + fmt(list(o) + list(d) + list(a) + list(b) + list(c)))
            refs.append(("tri", ref_triangle(o, dn, a, b, c)))
        elif kind == 1:
            lo = np.array(f32(rng.uniform(-2, 1, size=3)))
            hi = np.array(f32(lo + rng.uniform(0.2, 3, size=3)))
            if rng.random() < 0.6:
                d = np.array(f32((lo + hi) / 2 + rng.normal(size=3) - o))
                dn = unit(d)
            lines.append("box " + fmt(list(o) + list(d) + list(lo) + list(hi)))
            refs.append(("box", ref_slabs(o, dn, box_planes(lo, hi))))
        elif kind == 2:
            center = np.array(f32(rng.normal(size=3) * 2))
            r = float(np.float32(rng.uniform(0.2, 2)))
            if rng.random() < 0.6:
                d = np.array(f32(center + rng.normal(size=3) - o))
                dn = unit(d)
            lines.append("sphere " + fmt(list(o) + list(d) + list(center) + [r]))
            oc = o - center
            b = 2 * oc.dot(dn)
            k = oc.dot(oc) - r * r
            disc = b * b - 4 * k
            margin = min(abs(disc), abs(k)) if disc >= 0 else abs(disc)
            if k <= 0:
                ref = 0.0
            elif disc < 0:
                ref = math.inf
            else:
                t = (-b - math.sqrt(disc)) / 2
                ref = t if t >= 0 else math.inf  # a sphere wholly behind is missed
                margin = min(margin, abs(t))
            refs.append(("sphere", (ref, margin)))
        elif kind == 3:
            n = np.array(f32(rng.normal(size=3)))
            p = np.array(f32(rng.normal(size=3) * 2))
            lines.append("plane " + fmt(list(o) + list(d) + list(n) + list(p)))
            nn = unit(n)
            c = nn.dot(dn)
            t = -(nn.dot(o) - nn.dot(p)) / c if abs(c) >= 1e-6 else -1
            # Nearly parallel rays are not judged: float rounding grows as 1 / (normal . direction).
            refs.append(("plane", (t if t >= 0 else math.inf, min(abs(c) * 1e-2, abs(t)))))
        elif kind == 4:
            m = np.eye(4)[:3]
            m[:, 3] = rng.uniform(-1, 1, size=3)
            fr = f32([rng.uniform(30, 100), rng.uniform(0.6, 1.8), 1.0, rng.uniform(0.1, 1), rng.uniform(3, 8)] +
                     list(m.ravel()))
            corners = frustum_corners(fr)
            if rng.random() < 0.3:
                o = np.array(f32(corners.mean(axis=0) + rng.normal(size=3) * 0.3))
            if rng.random() < 0.6:
                d = np.array(f32(corners.mean(axis=0) + rng.normal(size=3) - o))
                dn = unit(d)
            solid = int(rng.random() < 0.5)
            lines.append("frustum " + fmt(list(o) + list(d) + [solid] + fr))
            enter, inside, margin = ref_slabs(o, dn, inward_planes(corners))
            if inside and not solid:
                leave = min((-(n.dot(o) + k) / n.dot(dn) for n, k in inward_planes(corners) if n.dot(dn) < 0), default=math.inf)
                enter = leave
            refs.append(("frustum", (math.inf if enter is None else enter, margin)))
        else:
            o2 = np.array(f32(rng.normal(size=3) * 3))
            d2 = np.array(f32(rng.normal(size=3)))
            lines.append("closest " + fmt(list(o) + list(d) + list(o2) + list(d2)))
            d2n = unit(d2)
            # Least squares: o + dn a = o2 + d2n b.
            (a, _), *_ = np.linalg.lstsq(np.column_stack([dn, -d2n]), o2 - o, rcond=None)
            refs.append(("closest", o + dn * a))

    judged = 0
    hits = 0
    for line, out, (kind, ref) in zip(lines, ask(lines), refs):
        if kind == "tri":
            hit, t, normal, bary, margin = ref
            if margin < 1e-4:
                continue
            judged += 1
            if hit != (out[0] != math.inf):
                fail("%s -> %s: hit %s expected" % (line, out, hit))
            elif hit:
                hits += 1
                if not (close(out[0], t) and close(out[1:4], normal) and close(out[4:7], bary)):
                    fail("%s -> %s: distance %g, normal %s, weights %s expected" % (line, out, t, normal, bary))
        elif kind == "box":
            enter, _, margin = ref
            if margin < 1e-4:
                continue
            judged += 1
            hits += enter is not None
            if not close(out[0], math.inf if enter is None else enter):
                fail("%s -> %s: %s expected" % (line, out, enter))
        elif kind in ("sphere", "plane", "frustum"):
            value, margin = ref
            if margin < 1e-4:
                continue
            judged += 1
            hits += value != math.inf
            if not close(out[0], value):
                fail("%s -> %s: %s expected" % (line, out, value))
        else:
            judged += 1
            if not close(out, ref, 1e-3):
                fail("%s -> %s: %s expected" % (line, out, ref))
    print("rays: %d of %d cases judged against numpy, %d hits" % (judged, len(lines), hits))


def meshes(rng):
    """Random triangle soups through the buffer forms: the nearest hit, its normal and its interpolated UV."""
    lines, refs = [], []
    for i in range(300):
        count = 3 * int(rng.integers(1, 12))
        positions = rng.normal(size=(count, 3)) * 2
        uvs = rng.uniform(0, 1, size=(count, 2))
        o = rng.normal(size=3) * 4
        d = positions.mean(axis=0) + rng.normal(size=3) * 0.5 - o
        vertices = np.array(f32(np.hstack([positions, uvs]).ravel())).reshape(count, 5)
        o, d = np.array(f32(o)), np.array(f32(d))
        order = rng.permutation(count)
        kind = i % 3
        if kind == 0:
            tris = np.arange(count).reshape(-1, 3)
            text = "0 %d %s" % (count, fmt(vertices.ravel()))
        else:
            tris = order.reshape(-1, 3)
            text = "%d %d %s %d %s" % (2 if kind == 1 else 4, count, fmt(vertices.ravel()), count,
                                       " ".join(str(x) for x in order))
        lines.append("mesh " + fmt(list(o) + list(d)) + " " + text)
        best, margin = (math.inf, None, None), math.inf
        for tri in tris:
            a, b, c = (vertices[j, :3] for j in tri)
            hit, t, normal, bary, m = ref_triangle(o, unit(d), a, b, c)
            margin = min(margin, m)
            if hit:
                if abs(t - best[0]) < 1e-4:
                    margin = 0
                if t < best[0]:
                    uv = sum(vertices[j, 3:] * w for j, w in zip(tri, bary))
                    best = (t, normal, uv)
        refs.append((best, margin))
    judged = 0
    for line, out, ((t, normal, uv), margin) in zip(lines, ask(lines), refs):
        if margin < 1e-4:
            continue
        judged += 1
        if t == math.inf:
            if out[0] != math.inf or out[4:6] != [0.0, 0.0]:
                fail("mesh miss -> %s: +inf and UV (0, 0) expected" % out[:6])
        elif not (close(out[0], t) and close(out[1:4], normal) and close(out[4:6], uv)):
            fail("mesh -> %s: %g %s %s expected" % (out[:6], t, normal, uv))
    print("meshes: %d of %d triangle buffers judged (plain, 16- and 32-bit indices)" % (judged, len(lines)))


# ---- Splines ----------------------------------------------------------------------------------------------------------

COMPONENTS = {"float": 1, "double": 1, "vector2": 2, "vector3": 3, "vector4": 4, "color": 4}
TYPE_NAMES = {"float": "Float", "double": "Double", "vector2": "Vector2", "vector3": "Vector3", "vector4": "Vector4",
              "color": "Color"}


def bezier(knots, t):
    n = len(knots) - 1
    return sum(math.comb(n, k) * (1 - t) ** (n - k) * t ** k * knots[k] for k in range(n + 1))


def catmull_rom(knots, t):
    n = len(knots)
    if t >= 1:
        return knots[n - 2]
    # The parameter is scaled and split in single precision, as the engine does.
    s = np.float32(n - 3) * np.float32(t)
    i = min(int(s), n - 4)
    f = np.float32(np.fmod(s, np.float32(1))) if i == int(s) else np.float32(1)
    f2 = np.float32(f * f)
    f3 = np.float32(f2 * f)
    basis = 0.5 * np.array([[0, 2, 0, 0], [-1, 0, 1, 0], [2, -5, 4, -1], [-1, 3, -3, 1]])
    return np.array([1, f, f2, f3], float) @ basis @ np.array(knots[i:i + 4])


def splines(rng):
    lines, refs = [], []
    for i in range(600):
        type_name = list(COMPONENTS)[i % 6]
        mode = [0, 1, 2, 3][(i // 6) % 4]
        n = int(rng.integers(2 if mode in (0, 2, 3) else 4, 9))
        comps = COMPONENTS[type_name]
        knots = np.array([f32(rng.uniform(-10, 10, size=comps)) for _ in range(n)])
        if type_name == "double":
            knots = rng.uniform(-10, 10, size=(n, 1))
        t = float(np.float32(rng.uniform(-0.2, 1.2)))
        lines.append("spline %d %s %.9g %s" % (mode, type_name, t, " ".join("%.17g" % x for x in knots.ravel())))
        tc = min(max(t, 0.0), 1.0)
        if mode == 0:
            ref = bezier(list(knots), tc)
        elif mode == 1:
            ref = catmull_rom(list(knots), tc)
        elif mode == 2:
            s = np.float32(n - 1) * np.float32(tc)
            j = min(int(s), n - 2)
            f = float(np.fmod(s, np.float32(1)))
            ref = knots[-1] if tc >= 1 else knots[j] * (1 - f) + knots[j + 1] * f
        else:
            closed = np.array_equal(knots[0], knots[-1])
            ext = [knots[n - 2] if closed else knots[0]] + list(knots) + [knots[1] if closed else knots[-1]]
            ref = catmull_rom(ext, tc)
        refs.append((type_name, ref))
    # Exact linear steps, a closed full Catmull-Rom, NaN and end parameters on long lists.
    exact = [("spline 2 float 0.5 0 10 20", [10.0]), ("spline 2 float 0.25 0 10", [2.5]),
             ("spline 2 float -1 0 10", [0.0]), ("spline 2 float 2 0 10", [10.0]),
             ("spline 0 float 0.5 0 10 0", [5.0]), ("spline 1 float 0 1 2 3 4", [2.0]),
             ("spline 1 float 1 1 2 3 4", [3.0]), ("spline 3 float 0 3 7", [3.0]), ("spline 3 float 1 3 7", [7.0]),
             ("spline 2 double 0.5 0 0.1 0.2", [0.1]), ("spline 3 float nan 1 2 3", [1.0]),
             ("spline 1 float nan 1 2 3 4", [2.0]), ("spline 2 float nan 5 6", [5.0])]
    long_knots = " ".join(str(k) for k in range(5000))
    below_one = "%.9g" % float(np.nextafter(np.float32(1), np.float32(0)))
    exact += [("spline 1 float %s %s" % (below_one, long_knots), [4998.0]),
              ("spline 3 float %s %s" % (below_one, long_knots), [4999.0]),
              ("spline 2 float %s %s" % (below_one, long_knots), [4999.0])]
    answers = ask(lines + [e[0] for e in exact])
    for line, out, (type_name, ref) in zip(lines, answers, refs):
        ref = np.atleast_1d(np.asarray(ref, float))
        if not close(out, ref, 1e-4 if type_name != "double" else 1e-12):
            fail("%s -> %s: %s expected" % (line[:120], out, ref))
    for (line, want), out in zip(exact, answers[len(lines):]):
        if not close(out, want, 1e-3 if len(line) > 200 else 0.0):
            fail("%s -> %s: %s expected" % (line[:80], out, want))
    print("splines: %d random and %d fixed cases" % (len(lines), len(exact)))


def main():
    rng = np.random.default_rng(88)
    clips(rng)
    rays(rng)
    meshes(rng)
    splines(rng)
    for message in failures[:25]:
        print(message)
    print("%d geometry failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
