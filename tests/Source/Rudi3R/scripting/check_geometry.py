#!/usr/bin/env python3
"""Runs geometry.as through script_runner --file --call-all t_ --json and judges the rotations against
scipy.spatial.transform.Rotation (the script's w, x, y, z mapped to scipy's x, y, z, w; Euler angles as intrinsic
Y, X, Z turns) and the matrices, rectangles and planes against numpy, within 1e-5; and, from --registered, the
order, flags and fields of the types."""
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


VALUE, POD, ALLFLOATS = 1 << 1, 1 << 3, 1 << 17
# The order the math types are registered in: each names only types before it.
TYPE_ORDER = ["IntVector2", "IntRect", "Vector2", "Vector3", "Vector4", "Matrix2", "Matrix3", "Quaternion", "Matrix4",
              "Matrix3x4", "Rect", "Plane", "Color"]


def check_registered(runner):
    done = subprocess.run([runner, "--registered"], capture_output=True, text=True)
    registry = json.loads([line for line in done.stdout.splitlines() if line.startswith("{")][-1])
    if registry["registrationErrors"]:
        fail("registration errors: %r" % registry["messages"])
    types = {t["name"]: t for t in registry["objectTypes"]}
    order = [t["name"] for t in registry["objectTypes"] if t["name"] in TYPE_ORDER]
    if order != TYPE_ORDER:
        fail("math types registered in the order %r" % order)
    for name in ("Quaternion", "Matrix2", "Matrix3", "Matrix4", "Matrix3x4", "Rect", "Plane"):
        flags = types.get(name, {}).get("flags", 0)
        # Only the 16-byte types come back from natives in registers.
        want = VALUE | POD | (ALLFLOATS if name in ("Quaternion", "Matrix2", "Rect") else 0)
        if flags & (VALUE | POD | ALLFLOATS) != want:
            fail("%s flags %#x" % (name, flags))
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
