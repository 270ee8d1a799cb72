#!/usr/bin/env python3
"""Runs geometry.as through script_runner --file --call-all t_ --json and judges the rotations against
scipy.spatial.transform.Rotation (the script's w, x, y, z mapped to scipy's x, y, z, w; Euler angles as intrinsic
Y, X, Z turns) and the matrices, rectangles, planes, volumes and rays against numpy, within 1e-5; and, from
--registered, the order, flags, fields and behaviours of the types."""
import json
import subprocess
import sys

import numpy as np
from scipy.spatial.transform import Rotation, Slerp

TOLERANCE = 1e-5
FAILURES = []
ROWS = 1000


def fail(what):
    FAILURES.append(what)


def close(name, got, want, tolerance=TOLERANCE):
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    if got.shape != want.shape or not np.allclose(got, want, rtol=tolerance, atol=tolerance):
        fail("%s: got %r, want %r" % (name, got.tolist(), want.tolist()))


def rotation(wxyz):
    w, x, y, z = wxyz
    return Rotation.from_quat([x, y, z, w])


def same_rotation(name, wxyz, want):
    """A quaternion and its negation are the same rotation."""
    w = want.as_quat()
    want_wxyz = np.array([w[3], w[0], w[1], w[2]])
    got = np.asarray(wxyz, dtype=np.float64)
    if np.dot(got, want_wxyz) < 0:
        want_wxyz = -want_wxyz
    close(name, got, want_wxyz)


def euler(angles):
    x, y, z = angles
    return Rotation.from_euler("YXZ", [y, x, z], degrees=True)


def affine(m12):
    return np.vstack([np.reshape(m12, (3, 4)), [0, 0, 0, 1]])


def look(direction, up=(0.0, 1.0, 0.0)):
    z = np.asarray(direction) / np.linalg.norm(direction)
    x = np.cross(up, z)
    x /= np.linalg.norm(x)
    return Rotation.from_matrix(np.column_stack([x, np.cross(z, x), z]))


def check_quat_fixed(f):
    close("default quaternion", f[0:4], [1, 0, 0, 0], 0)
    close("Quaternion(90) * (1, 0, 0)", f[4:7], [0, 1, 0])
    close("Quaternion(0, 0, 0), Quaternion(Vector3(0, 0, 0))", f[7:15], [1, 0, 0, 0] * 2, 0)
    close("w, x, y, z order", f[15:19], [1, 2, 3, 4], 0)
    close("pitch, yaw, roll and eulerAngles of (10, 20, 30)", f[19:25], [10, 20, 30] * 2)
    same_rotation("90 degrees about an unnormalised axis", f[25:29], Rotation.from_rotvec([0, np.pi / 2, 0]))
    close("FromLookRotation((1, 0, 0)) with the default up succeeds", f[29], 1, 0)
    same_rotation("FromLookRotation((1, 0, 0))", f[30:34], look([1.0, 0.0, 0.0]))
    close("FromLookRotation(NaN) refused, value kept", f[34:39], [0, 0.5, 0.5, 0.5, 0.5], 0)


def check_quat_seeded(rows):
    if len(rows) != ROWS:
        fail("t_quat_seeded: %d rows, want %d" % (len(rows), ROWS))
    for i, f in enumerate(rows):
        f = np.array(f, dtype=np.float64)
        r = euler(f[0:3])
        other = rotation(f[31:35])
        t = f[35]
        checks = [
            lambda: same_rotation("Euler constructor", f[3:7], r),
            lambda: close("rotationMatrix", f[7:16], r.as_matrix().ravel()),
            lambda: close("rotating (1, 2, 3)", f[16:19], r.apply([1, 2, 3])),
            lambda: same_rotation("from its rotation matrix", f[19:23], r),
            lambda: close("FromLookRotation result", f[26], 1, 0),
            lambda: same_rotation("FromLookRotation", f[27:31], look(f[23:26])),
            lambda: same_rotation("the second Euler rotation", f[31:35], other),
            lambda: same_rotation("Slerp", f[36:40], Slerp([0, 1], Rotation.concatenate([r, other]))([t])[0]),
            lambda: same_rotation("Nlerp", f[40:44], nlerp(f[3:7], f[31:35], t)),
            lambda: same_rotation("eulerAngles", rotation(f[3:7]).as_quat()[[3, 0, 1, 2]], euler(f[44:47])),
            lambda: same_rotation("Inverse", f[47:51], r.inv()),
            lambda: same_rotation("composition", f[51:55], r * other),
        ]
        before = len(FAILURES)
        for check in checks:
            check()
        if len(FAILURES) > before:
            FAILURES[before:] = ["rotation %d (Euler %r): %s" % (i, f[0:3].tolist(), m) for m in FAILURES[before:]]
            return


def nlerp(a, b, t):
    a, b = np.asarray(a), np.asarray(b)
    if np.dot(a, b) < 0:
        b = -b
    q = a + (b - a) * t
    return rotation(q / np.linalg.norm(q))


def check_matrix_fixed(f):
    full = np.arange(1, 17, dtype=np.float64).reshape(4, 4)
    m3 = np.arange(1, 10, dtype=np.float64).reshape(3, 3)
    m4_of_m3 = np.eye(4)
    m4_of_m3[:3, :3] = m3
    a = affine(np.arange(1, 13))
    close("Matrix3x4 from (1, 2, 3), identity, (2, 3, 4)", f[0:12], [2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3], 0)
    close("Matrix3x4 uniform scale 2", f[12:24], [2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3], 0)
    close("Matrix3x4(Matrix4) drops the fourth row", f[24:36], full[:3].ravel(), 0)
    close("Matrix4(Matrix3)", f[36:52], m4_of_m3.ravel(), 0)
    close("Matrix3x4(Matrix3)", f[52:64], m4_of_m3[:3].ravel(), 0)
    close("identities", f[64:101], list(np.eye(3).ravel()) + list(np.eye(4)[:3].ravel()) + list(np.eye(4).ravel()), 0)
    close("Matrix4 = Matrix3", f[101:117], m4_of_m3.ravel(), 0)
    close("Matrix3x4 = Matrix4", f[117:129], full[:3].ravel(), 0)
    close("Matrix3x4 = Matrix3", f[129:141], m4_of_m3[:3].ravel(), 0)
    close("Matrix4 * Matrix3x4", f[141:157], (full @ a).ravel(), 0)
    close("Matrix3x4 * Matrix4", f[157:173], (a @ full).ravel(), 0)
    close("Matrix3x4 * Vector4", f[173:176], (a @ [1, 2, 3, 0])[:3], 0)


def check_matrix_seeded(rows):
    if len(rows) != ROWS:
        fail("t_matrix_seeded: %d rows, want %d" % (len(rows), ROWS))
    for i, f in enumerate(rows):
        f = np.array(f, dtype=np.float64)
        t, r, s = f[0:3], euler(f[3:6]), f[6:9]
        want = np.eye(4)
        want[:3, :3] = r.as_matrix() * s
        want[:3, 3] = t
        inverse = np.linalg.inv(want)
        point = want @ [1, -2, 3, 1]
        before = len(FAILURES)
        close("transform", f[9:21], want[:3].ravel())
        close("Inverse", f[21:33], inverse[:3].ravel())
        close("times its inverse", f[33:45], np.eye(4)[:3].ravel())
        close("Decompose translation, scale", np.r_[f[45:48], f[52:55]], np.r_[t, s])
        same_rotation("Decompose rotation", f[48:52], r)
        close("Matrix4 Inverse", f[55:71], inverse.ravel())
        close("Matrix4 Decompose translation, scale", np.r_[f[71:74], f[78:81]], np.r_[t, s])
        same_rotation("Matrix4 Decompose rotation", f[74:78], r)
        close("transformed point", np.r_[f[81:84], f[84:87]], np.r_[point[:3], point[:3]])
        if len(FAILURES) > before:
            FAILURES[before:] = ["transform %d: %s" % (i, m) for m in FAILURES[before:]]
            return


def check_matrix2(f):
    a = np.array([[1, 2], [3, 4]], dtype=np.float64)
    b = np.array([[5, 6], [7, 8]], dtype=np.float64)
    want = [np.eye(2), a @ b, a * 2, a + b, a - b, a.T, np.linalg.inv(a), a @ np.diag([2, 3])]
    close("Matrix2 operations", f[0:32], np.ravel(want))
    close("Matrix2 * Vector2", f[32:34], a @ [1, 1], 0)
    close("differ in m11: ==, Equals; equal copy", f[34:37], [0, 0, 1], 0)


def check_rect(f):
    close("default Rect is zero and defined; cleared it is not", f[0:6], [0, 0, 0, 0, 1, 0], 0)
    close("Rect(Vector4(1, 2, 3, 4)): aliases, min, max", f[6:14], [1, 2, 3, 4, 1, 2, 3, 4], 0)
    close("center, size, halfSize", f[14:20], [2, 3, 2, 2, 1, 1], 0)
    close("IsInside: INSIDE, OUTSIDE", f[20:22], [2, 0], 0)
    close("Merge, then Clip", f[22:30], [0, -1, 3, 1, 0.5, 0.5, 3, 1], 0)
    close("left writes min.x", f[30:32], [-2, 0.5], 0)
    close("== and Equals", f[32:34], [1, 0], 0)


def plane(normal, d):
    n = np.asarray(normal, dtype=np.float64)
    return list(n) + list(np.abs(n)) + [d]


def check_plane(f):
    n = np.array([1.0, 2.0, 2.0]) / 3
    m4 = np.diag([2.0, 1.0, 1.0, 1.0])
    transformed = np.linalg.inv(m4).T @ np.r_[n, -n.sum()]
    reflection = np.eye(4)[:3] - 2 * np.outer([0, 0, 1], [0, 0, 1, -5])
    want = (plane([0, 0, 1], 0) + plane([0, 0, -1], 0) + plane([0, 0, 1], -5) + plane([0, 0, 2], 1) +
            plane([0, 0, 0], 0) + plane([0, 0, 0], 0) + plane([0, 0, 1], -5) + [-2, 1, 2, 5, 1, 2, -3] +
            plane([0, 0, 1], -6) + list(reflection.ravel()) + plane(transformed[:3], transformed[3]) +
            list(n) + [-n.sum()])
    close("planes: point orders, normal and point, Vector4, zero, degenerate, copy, measures, transforms", f, want)


INF = float("inf")
OUTSIDE, INTERSECTS, INSIDE = 0, 1, 2


class Reader:
    """The values of one call in order, as float64 (the runner writes infinities as text)."""

    def __init__(self, values):
        self.values = [float(v) for v in values]
        self.at = 0

    def take(self, count=1):
        taken = self.values[self.at:self.at + count]
        self.at += count
        return np.array(taken) if count != 1 else taken[0]

    def end(self, name):
        if self.at != len(self.values):
            fail("%s: %d values read of %d" % (name, self.at, len(self.values)))


def exact(name, got, want):
    """Equality that also holds for infinities."""
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    if got.shape != want.shape or not np.array_equal(got, want):
        fail("%s: got %r, want %r" % (name, got.tolist(), want.tolist()))


def box_around(points):
    points = np.asarray(points, dtype=np.float64)
    return np.r_[points.min(axis=0), points.max(axis=0)]


def corners(box):
    lo, hi = box[:3], box[3:]
    return np.array([[hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]]
                     for i in range(8)])


def apply(m12, points):
    m = affine(m12)
    points = np.asarray(points, dtype=np.float64)
    return (m[:3, :3] @ points.T).T + m[:3, 3]


def check_bbox(f):
    r = Reader(f)
    exact("default box undefined, min +inf, max -inf", r.take(7), [0, INF, INF, INF, -INF, -INF, -INF])
    exact("BoundingBox(-1, 1)", r.take(6), [-1, -1, -1, 1, 1, 1])
    exact("BoundingBox(Rect(1, 2, 3, 4))", r.take(6), [1, 2, 0, 3, 4, 0])
    exact("center, size, halfSize", r.take(9), [2.5, 4, 5.5, 3, 4, 5, 1.5, 2, 2.5])
    exact("IsInside point, point, box, IsInsideFast box, IsInside sphere", r.take(5),
          [INSIDE, OUTSIDE, INTERSECTS, INSIDE, INSIDE])
    exact("merged points", r.take(6), box_around([[1, -1, 2], [-3, 5, 0]]))
    exact("merged sphere", r.take(6), box_around([[1, -1, 2], [-3, 5, 0], [-1, -1, 9], [1, 1, 11]]))
    exact("clipped by (0, 4)", r.take(6), [0, 0, 0, 1, 4, 4])
    exact("BoundingBox(Sphere)", r.take(6), [-1, 0, 1, 3, 4, 5])
    exact("== copy, == other", r.take(2), [1, 0])
    exact("Define(point)", r.take(6), [1, 1, 1, 1, 1, 1])
    exact("cleared", r.take(), 0)
    r.end("t_bbox")


def check_bbox_seeded(rows):
    if len(rows) != ROWS:
        fail("t_bbox_seeded: %d rows, want %d" % (len(rows), ROWS))
    for i, row in enumerate(rows):
        r = Reader(row)
        box, m = r.take(6), r.take(12)
        m3 = np.reshape(m, (3, 4)).copy()
        m3[:, 3] = 0
        want, want3 = box_around(apply(m, corners(box))), box_around(apply(m3.ravel(), corners(box)))
        before = len(FAILURES)
        close("Transformed(Matrix3x4)", r.take(6), want)
        close("Transformed(Matrix3)", r.take(6), want3)
        close("Transform(Matrix3x4)", r.take(6), want)
        close("Transform(Matrix3)", r.take(6), want3)
        r.end("t_bbox_seeded")
        if len(FAILURES) > before:
            FAILURES[before:] = ["box %d: %s" % (i, m) for m in FAILURES[before:]]
            return


def encloses(name, sphere, points):
    center, radius = sphere[:3], sphere[3]
    reach = np.linalg.norm(np.asarray(points) - center, axis=1).max()
    if not reach <= radius * (1 + 1e-6) or radius > 2 * reach:
        fail("%s: %r does not enclose the points tightly (farthest %g)" % (name, sphere.tolist(), reach))


def check_sphere(f):
    r = Reader(f)
    exact("default sphere undefined, centre 0, radius -inf", r.take(5), [0, 0, 0, 0, -INF])
    exact("Sphere((1, 2, 3), 4) defined", r.take(), 1)
    exact("point inside, on the surface (outside)", r.take(2), [INSIDE, OUTSIDE])
    exact("Distance", r.take(), 3)
    exact("spheres inside, outside, intersecting, fast", r.take(4), [INSIDE, OUTSIDE, INTERSECTS, INSIDE])
    exact("boxes inside, outside", r.take(2), [INSIDE, OUTSIDE])
    exact("== equal, == other radius", r.take(2), [1, 0])
    exact("grown from nothing by a point", r.take(4), [1, 0, 0, 0])
    exact("grown by the opposite point", r.take(4), [0, 0, 0, 1])
    cube = corners(np.array([-1, -2, -3, 1, 2, 3]))
    encloses("Sphere(BoundingBox)", r.take(4), cube)
    encloses("Sphere(Polyhedron)", r.take(4), cube)
    exact("Define(BoundingBox) == Sphere(BoundingBox)", r.take(), 1)
    exact("cleared", r.take(5), [0, 0, 0, 0, -INF])
    r.end("t_sphere")


def frustum_vertices(near, far, offset=(0, 0, 0)):
    """The corners in the stored order, then the one past them, which reads zero."""
    out = []
    for x, y, z in (near, far):
        out += [[x, y, z], [x, -y, z], [-x, -y, z], [-x, y, z]]
    return np.r_[(np.array(out) + offset).ravel(), [0, 0, 0]]


def check_frustum(f):
    r = Reader(f)
    exact("default corners, the ninth and the last index", r.take(30), [0] * 30)
    exact("default frustum holds every point", r.take(), INSIDE)
    half = np.tan(np.radians(45))
    near, far = np.array([2 * half, half, 1]), np.array([20 * half, 10 * half, 10])
    close("Define(90, 2, 1, 1, 10)", r.take(27), frustum_vertices(near, far))
    exact("points inside, past far, beside", r.take(3), [INSIDE, OUTSIDE, OUTSIDE])
    exact("boxes inside, across far, fast", r.take(3), [INSIDE, INTERSECTS, INSIDE])
    exact("spheres inside, outside, fast", r.take(3), [INSIDE, OUTSIDE, INSIDE])
    close("Distance behind far, inside", r.take(2), [2, 0])
    close("Transformed by a translation", r.take(27), frustum_vertices(near, far, (1, 2, 3)))
    close("DefineOrtho(4, 1.5, 2, 1, 5) moved by z 1", r.take(27), frustum_vertices([1.5, 1, 1], [1.5, 1, 5], (0, 0, 1)))
    boxed = [[1, 2, -3], [1, -2, -3], [-1, -2, -3], [-1, 2, -3], [1, 2, 3], [1, -2, 3], [-1, -2, 3], [-1, 2, 3]]
    exact("Define(BoundingBox)", r.take(27), np.r_[np.ravel(boxed), [0, 0, 0]])
    close("BoundingBox(Frustum)", r.take(6), box_around(np.reshape(frustum_vertices(near, far)[:24], (8, 3))))
    exact("Polyhedron(Frustum) faces", r.take(), 6)
    close("a copy scaled, the original kept", r.take(6), np.r_[far * 2, far])
    r.end("t_frustum")


def read_faces(r):
    faces = []
    for _ in range(int(r.take())):
        count = int(r.take())
        faces.append(np.reshape(r.take(3 * count), (count, 3)))
    return faces


def same_faces(name, got, want, tolerance=TOLERANCE):
    if len(got) != len(want):
        fail("%s: %d faces, want %d" % (name, len(got), len(want)))
        return
    for i, (g, w) in enumerate(zip(got, want)):
        close("%s face %d" % (name, i), g, w, tolerance)


def box_faces(box):
    """The faces +x, -x, +y, -y, +z, -z, each the four corners on that side."""
    c = corners(box)
    out = []
    for axis in range(3):
        for high in (True, False):
            out.append([tuple(p) for p in c if (p[axis] == box[3 + axis]) == high])
    return out


def check_polyhedron(f):
    r = Reader(f)
    exact("default polyhedron faces", r.take(), 0)
    unit = np.array([0, 0, 0, 1, 1, 1])
    box = read_faces(r)
    if len(box) != 6:
        fail("Polyhedron(BoundingBox): %d faces" % len(box))
    for i, (face, want) in enumerate(zip(box, box_faces(unit))):
        if sorted(map(tuple, face)) != sorted(want):
            fail("Polyhedron(BoundingBox) face %d: %r, want the corners %r" % (i, face.tolist(), want))
    exact("faces 6 and 0xFFFFFFFF empty", r.take(2), [0, 0])
    exact("the original after the copy grew", r.take(), 6)
    copy = read_faces(r)
    same_faces("the copy's first six", copy[:6], box, 0)
    same_faces("the face from an array, the array changed afterwards", copy[6:],
               [np.arange(1, 10).reshape(3, 3)], 0)
    exact("assigned, then the source cleared", r.take(2), [7, 0])
    exact("a changed face array leaves the face", r.take(3), box[0][0])
    exact("clipped by a box", r.take(6), [1, 0, 0, 2, 1, 2])
    exact("clipped by a frustum", r.take(6), [0.5, 0.5, 0.5, 2, 2, 2])
    m = [0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3]
    m3 = [0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0]
    same_faces("Transformed(Matrix3x4)", read_faces(r), [apply(m, face) for face in box])
    same_faces("Transformed(Matrix3)", read_faces(r), [apply(m3, face) for face in box])
    same_faces("Transform(Matrix3x4)", read_faces(r), [apply(m, face) for face in box])
    same_faces("AddFace of three and four vertices", read_faces(r),
               [[[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]]], 0)
    exact("Define(BoundingBox) replaces the faces", r.take(7), [6, -1, -1, -1, 1, 1, 1])
    r.end("t_polyhedron")


def check_polyhedron_hostile(f):
    exact("empty, null and two-vertex faces; clipped away; 10^4 faces; far indices; the last face; a clip", f,
          [3, 0, 2, 0, 10000, 0, 0, 0, 0, 9999, 0, 1, 5])


def check_ray(f):
    r = Reader(f)
    exact("default ray", r.take(6), [0] * 6)
    exact("direction normalised", r.take(6), [1, 2, 3, 0, 0, 1])
    exact("zero direction stays zero (constructor, Define)", r.take(12), [1, 2, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0])
    exact("plane ahead, behind", r.take(2), [4, INF])
    exact("sphere ahead, around the origin, beside", r.take(3), [5, 0, INF])
    exact("box ahead, undefined box", r.take(2), [2, INF])
    exact("frustum ahead; from inside solid and hollow", r.take(3), [5, 0, 0.5])
    exact("triangle clockwise along the ray, the reverse winding", r.take(2), [2, INF])
    exact("Project, Distance, ClosestPoint", r.take(7), [1, 2, 5, 5, 1, 2, 7])
    m = [0, -2, 0, 1, 2, 0, 0, 1, 0, 0, 2, 1]
    close("Transformed: origin as a point, direction as a vector", r.take(6),
          np.r_[apply(m, [[1, 2, 3]])[0], np.reshape(m, (3, 4))[:, :3] @ [0, 0, 1]])
    exact("== copy, == other", r.take(2), [1, 0])
    r.end("t_ray")


def sphere_hit(origin, direction, center, radius):
    offset = origin - center
    if offset @ offset <= radius * radius:
        return 0.0
    b = offset @ direction
    disc = b * b - (offset @ offset - radius * radius)
    if disc < 0:
        return INF
    t = -b - np.sqrt(disc)
    return t if t >= 0 else INF


def box_hit(origin, direction, lo, hi):
    if np.all(origin >= lo) and np.all(origin <= hi):
        return 0.0
    with np.errstate(divide="ignore", invalid="ignore"):
        t1, t2 = (lo - origin) / direction, (hi - origin) / direction
    near, far = np.minimum(t1, t2).max(), np.maximum(t1, t2).min()
    return near if near <= far and near >= 0 else INF


def check_ray_seeded(rows):
    if len(rows) != ROWS:
        fail("t_ray_seeded: %d rows, want %d" % (len(rows), ROWS))
    hits = [0, 0]
    for i, row in enumerate(rows):
        r = Reader(row)
        origin, direction, sphere = r.take(3), r.take(3), r.take(4)
        got = [r.take()]
        want = [sphere_hit(origin, direction, sphere[:3], sphere[3])]
        origin, direction, box = r.take(3), r.take(3), r.take(6)
        got.append(r.take())
        want.append(box_hit(origin, direction, box[:3], box[3:]))
        r.end("t_ray_seeded")
        for k, (g, w, what) in enumerate(zip(got, want, ("sphere", "box"))):
            hits[k] += np.isfinite(w)
            if np.isinf(w) != np.isinf(g) or (np.isfinite(w) and abs(g - w) > 1e-4 * max(1, abs(w))):
                fail("ray %d on the %s: got %r, want %r" % (i, what, g, w))
                return
    print("ray rows with hits (sphere, box): %r of %d" % (hits, ROWS))
    # Both outcomes must be common, or the rows prove little.
    if min(hits) < ROWS // 10 or max(hits) > ROWS - ROWS // 10:
        fail("ray rows with hits: %r of %d" % (hits, ROWS))


VALUE, POD, ALLFLOATS = 1 << 1, 1 << 3, 1 << 17
APP_CLASS_DESTRUCTOR, APP_CLASS_COPY_CONSTRUCTOR = 1 << 10, 1 << 12
# The order the math types are registered in: each names only types before it.
TYPE_ORDER = ["IntVector2", "IntRect", "Vector2", "Vector3", "Vector4", "Matrix2", "Matrix3", "Quaternion", "Matrix4",
              "Matrix3x4", "Rect", "BoundingBox", "Frustum", "Polyhedron", "Sphere", "Plane", "Ray", "Color"]


def check_registered(runner):
    done = subprocess.run([runner, "--registered"], capture_output=True, text=True)
    registry = json.loads([line for line in done.stdout.splitlines() if line.startswith("{")][-1])
    if registry["registrationErrors"]:
        fail("registration errors: %r" % registry["messages"])
    types = {t["name"]: t for t in registry["objectTypes"]}
    order = [t["name"] for t in registry["objectTypes"] if t["name"] in TYPE_ORDER]
    if order != TYPE_ORDER:
        fail("math types registered in the order %r" % order)
    for name in ("Quaternion", "Matrix2", "Matrix3", "Matrix4", "Matrix3x4", "Rect", "BoundingBox", "Frustum",
                 "Polyhedron", "Sphere", "Plane", "Ray"):
        flags = types.get(name, {}).get("flags", 0)
        # Only the 16-byte types come back from natives in registers; the frustum and the polyhedron are not plain
        # data, and only the polyhedron is copied and destroyed by its own code.
        want = VALUE | (0 if name in ("Frustum", "Polyhedron") else POD)
        want |= ALLFLOATS if name in ("Quaternion", "Matrix2", "Rect", "Sphere") else 0
        want |= APP_CLASS_DESTRUCTOR | APP_CLASS_COPY_CONSTRUCTOR if name == "Polyhedron" else 0
        mask = VALUE | POD | ALLFLOATS | APP_CLASS_DESTRUCTOR | APP_CLASS_COPY_CONSTRUCTOR
        if flags & mask != want:
            fail("%s flags %#x" % (name, flags))
    for name in ("Frustum", "Polyhedron"):
        if "DESTRUCT" not in [b["behaviour"] for b in types[name]["behaviours"]]:
            fail("%s has no destructor: %r" % (name, types[name]["behaviours"]))
    frustum_inside = [m for m in types["Frustum"]["methods"] if " IsInside(" in m]
    if len(frustum_inside) != 3 or any(m.endswith(" const") for m in frustum_inside):
        fail("Frustum's IsInside declarations %r" % frustum_inside)
    for name, fields in (("BoundingBox", ["Vector3 min", "Vector3 max"]), ("Sphere", ["Vector3 center", "float radius"]),
                         ("Ray", ["Vector3 origin", "Vector3 direction"]), ("Frustum", []), ("Polyhedron", [])):
        if types[name]["properties"] != fields:
            fail("%s fields %r" % (name, types[name]["properties"]))
    # The library writes the array type in its short form.
    if "Vector3[]@ get_face(uint) const" not in types["Polyhedron"]["methods"]:
        fail("Polyhedron methods %r" % types["Polyhedron"]["methods"])
    if types["Quaternion"]["properties"] != ["float w", "float x", "float y", "float z"]:
        fail("Quaternion fields %r" % types["Quaternion"]["properties"])
    if types["Matrix4"]["methods"][-1] != "Matrix4 opMul(const Matrix3x4&inout) const":
        fail("Matrix4's last method %r" % types["Matrix4"]["methods"][-1])
    plane_methods = [m.split("(")[0].split()[-1] for m in types["Plane"]["methods"]]
    if "opAssign" in plane_methods or "opEquals" in plane_methods:
        fail("Plane has opAssign or opEquals: %r" % plane_methods)
    if types["Rect"]["properties"] != ["Vector2 min", "Vector2 max", "float left", "float top", "float right",
                                       "float bottom"]:
        fail("Rect fields %r" % types["Rect"]["properties"])
    for name, count in (("Matrix2", 4), ("Matrix3", 9), ("Matrix4", 16), ("Matrix3x4", 12)):
        if len(types[name]["properties"]) != count:
            fail("%s fields %r" % (name, types[name]["properties"]))


def main():
    runner, script = sys.argv[1], sys.argv[2]
    check_registered(runner)
    done = subprocess.run([runner, "--file", script, "--call-all", "t_", "--json"], capture_output=True, text=True)
    report = json.loads([line for line in done.stdout.splitlines() if line.startswith("{")][-1])
    if not report.get("compiled"):
        print("geometry.as did not compile:\n" + done.stdout + done.stderr)
        return 1
    calls = {c["decl"].split("(")[0].split()[-1]: c for c in report["call_all"]}
    checks = {"t_quat_fixed": check_quat_fixed, "t_quat_seeded": check_quat_seeded,
              "t_matrix_fixed": check_matrix_fixed, "t_matrix_seeded": check_matrix_seeded,
              "t_matrix2": check_matrix2, "t_rect": check_rect, "t_plane": check_plane,
              "t_bbox": check_bbox, "t_bbox_seeded": check_bbox_seeded, "t_sphere": check_sphere,
              "t_frustum": check_frustum, "t_polyhedron": check_polyhedron,
              "t_polyhedron_hostile": check_polyhedron_hostile, "t_ray": check_ray, "t_ray_seeded": check_ray_seeded,
              "t_to_string": lambda text: text == "1 2 3 4|1 2 3 4|1 0 0 0 1 0 0 0 1|1 0 0 0 0 1 0 0 0 0 1 0" or
              fail("ToString: %r" % text)}
    for name, check in checks.items():
        call = calls.get(name)
        if not call or call["state"] != "finished":
            fail("%s did not finish: %r" % (name, call))
            continue
        check(call["result"])
    for line in FAILURES[:40]:
        print("FAIL " + line)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
