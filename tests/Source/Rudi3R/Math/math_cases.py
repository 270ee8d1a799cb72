#!/usr/bin/python3
"""Seeded cases for the 3D engine's math, answered by rudi3r_check and judged with scipy and numpy.

  math_cases.py gen SEED COUNT > cases.txt
  rudi3r_check math < cases.txt > answers.txt
  math_cases.py check cases.txt answers.txt
  math_cases.py run TOOL [SEED COUNT]       all three steps

The references are scipy.spatial.transform (rotations, slerp), numpy (inverses, products, corner boxes),
colorsys (colour models), Python's '%g' (text forms) and geometric facts (a look rotation maps forward onto the
direction, frustum planes face inward). Floats are compared within 1e-5 (relative for large values).
"""
import colorsys
import subprocess
import sys

import numpy as np
from scipy.spatial.transform import Rotation, Slerp

TOL = 1e-5


def f32(values):
    return [float(np.float32(v)) for v in values]


def fmt(values):
    return " ".join("%.9g" % v for v in values)


def random_rotation(rng):
    return Rotation.from_quat(rng.normal(size=4))


def random_transform(rng, mirror=False):
    """3x4 rows of a rotation, a positive scale (one axis mirrored when asked) and a translation."""
    rot = random_rotation(rng).as_matrix()
    scale = rng.uniform(0.5, 2.0, size=3)
    if mirror:
        scale[rng.integers(3)] *= -1
    m = rot @ np.diag(scale)
    t = rng.uniform(-10, 10, size=3)
    return np.hstack([m, t[:, None]])


def well_conditioned(rng, n):
    while True:
        m = rng.uniform(-3, 3, size=(n, n))
        if np.linalg.cond(m) < 50:
            return m


def generate(seed, count):
    rng = np.random.default_rng(seed)
    kinds = ["euler", "axis", "look", "rotto", "slerp", "nlerp", "inv3", "inv34", "inv4", "mul34", "mul4", "mulv4",
             "decompose", "box", "frustum", "hsv", "hsl", "fromhsv", "fromhsl", "text2", "text3", "text4", "textm4"]
    lines = []
    for i in range(count):
        kind = kinds[i % len(kinds)]
        if kind == "euler":
            # Pitch stays inside the range where the angles come back (|sin pitch| below 0.995).
            v = [rng.uniform(-80, 80), rng.uniform(-180, 180), rng.uniform(-180, 180)]
        elif kind == "axis":
            v = [rng.uniform(-360, 360)] + list(rng.normal(size=3)) + list(rng.uniform(-5, 5, size=3))
        elif kind == "look":
            d = rng.normal(size=3)
            up = rng.normal(size=3) if rng.random() < 0.7 else np.array([0.0, 1.0, 0.0])
            v = list(d) + list(up)
        elif kind == "rotto":
            s = rng.normal(size=3)
            e = rng.normal(size=3) if rng.random() < 0.9 else -s * rng.uniform(0.5, 2)
            v = list(s) + list(e)
        elif kind in ("slerp", "nlerp"):
            a = random_rotation(rng).as_quat()
            b = random_rotation(rng).as_quat()
            if rng.random() < 0.5:
                b = -b
            v = [a[3], a[0], a[1], a[2], b[3], b[0], b[1], b[2], rng.uniform(0, 1)]
        elif kind == "inv3":
            v = list(well_conditioned(rng, 3).ravel())
        elif kind == "inv34":
            v = list(random_transform(rng, mirror=rng.random() < 0.3).ravel())
        elif kind == "inv4":
            v = list(well_conditioned(rng, 4).ravel())
        elif kind == "mul34":
            v = list(random_transform(rng).ravel()) + list(random_transform(rng).ravel())
        elif kind == "mul4":
            v = list(rng.uniform(-2, 2, size=32))
        elif kind == "mulv4":
            m = rng.uniform(-2, 2, size=(4, 4))
            m[3] = [rng.uniform(-0.2, 0.2), rng.uniform(-0.2, 0.2), rng.uniform(-0.2, 0.2), rng.uniform(2, 4)]
            v = list(m.ravel()) + list(rng.uniform(-2, 2, size=3)) + [rng.uniform(0.5, 2)]
        elif kind == "decompose":
            v = list(random_transform(rng).ravel())
        elif kind == "box":
            lo = rng.uniform(-5, 5, size=3)
            v = list(lo) + list(lo + rng.uniform(0, 4, size=3)) + list(random_transform(rng, rng.random() < 0.3).ravel())
        elif kind == "frustum":
            m = random_transform(rng, mirror=rng.random() < 0.3)
            # Unit scale apart from the mirroring keeps the plane normals comparable.
            m[:, :3] /= np.linalg.norm(m[:, :3], axis=0)
            v = [rng.uniform(20, 120), rng.uniform(0.5, 2), rng.uniform(0.5, 2), rng.uniform(0.1, 2),
                 rng.uniform(3, 50)] + list(m.ravel())
        elif kind in ("hsv", "hsl"):
            v = list(rng.uniform(0, 1, size=3))
        elif kind in ("fromhsv", "fromhsl"):
            v = [rng.uniform(0, 0.999), rng.uniform(0, 1), rng.uniform(0, 1)]
        elif kind == "text2":
            v = [rng.normal() * 10.0 ** rng.integers(-9, 9), rng.normal()]
        elif kind == "text3":
            v = [rng.normal() * 10.0 ** rng.integers(-9, 9) for _ in range(3)]
        elif kind == "text4":
            v = [float(rng.integers(-1000, 1000)) / 8 for _ in range(2)] + [rng.normal() * 1e-5, rng.normal() * 1e7]
        else:
            v = [rng.normal() * 10.0 ** rng.integers(-4, 6) for _ in range(16)]
        lines.append(kind + " " + fmt(f32(v)))
    return lines


def close(a, b, tol=TOL):
    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    return a.shape == b.shape and bool(np.all(np.abs(a - b) <= tol * np.maximum(1.0, np.abs(b))))


def same_rotation(q_wxyz, rotation):
    """Our quaternion (w first) against a scipy rotation, either sign."""
    q = np.asarray(q_wxyz, dtype=float)
    ref = rotation.as_quat()
    ref = np.array([ref[3], ref[0], ref[1], ref[2]])
    return close(q, ref) or close(q, -ref)


def quat(wxyz):
    w, x, y, z = wxyz
    return Rotation.from_quat([x, y, z, w])


def check_case(kind, v, out):
    """None when the answer is right, else a description."""
    v = np.asarray(v, dtype=float)
    if kind == "euler":
        x, y, z = v
        ref = Rotation.from_euler("YXZ", [y, x, z], degrees=True)
        if not same_rotation(out[0:4], ref):
            return "quaternion"
        if not close(np.reshape(out[4:13], (3, 3)), ref.as_matrix()):
            return "rotation matrix"
        back = Rotation.from_euler("YXZ", [out[14], out[13], out[15]], degrees=True)
        if not close(back.as_matrix(), ref.as_matrix(), 1e-4):
            return "Euler angles back"
    elif kind == "axis":
        axis = v[1:4] / np.linalg.norm(v[1:4])
        ref = Rotation.from_rotvec(axis * np.radians(v[0]))
        if not same_rotation(out[0:4], ref):
            return "quaternion"
        if not close(out[4:7], ref.apply(v[4:7])):
            return "rotated vector"
    elif kind == "look":
        d = v[0:3] / np.linalg.norm(v[0:3])
        if out[0] != 1:
            return "refused"
        m = quat(out[1:5]).as_matrix()
        if not close(m @ [0, 0, 1], d):
            return "forward does not reach the direction"
        up_image = m @ [0, 1, 0]
        if abs(np.dot(up_image, d)) > TOL or np.dot(up_image, v[3:6]) < -TOL:
            return "up axis"
        if not close(np.linalg.det(m), 1.0):
            return "not a rotation"
    elif kind == "rotto":
        s = v[0:3] / np.linalg.norm(v[0:3])
        e = v[3:6] / np.linalg.norm(v[3:6])
        if not close(quat(out[0:4]).apply(s), e, 1e-4):
            return "start does not reach end"
    elif kind in ("slerp", "nlerp"):
        a, b, t = v[0:4], v[4:8], v[8]
        if kind == "slerp":
            ref = Slerp([0, 1], Rotation.concatenate([quat(a), quat(b)]))([t])[0]
            if not same_rotation(np.asarray(out) / np.linalg.norm(out), ref) or not close(np.linalg.norm(out), 1.0, 1e-4):
                return "slerp"
        else:
            bb = -b if np.dot(a, b) < 0 else b
            ref = a + (bb - a) * t
            ref /= np.linalg.norm(ref)
            if not close(out, ref, 1e-4):
                return "nlerp"
    elif kind == "inv3":
        if not close(np.reshape(out, (3, 3)), np.linalg.inv(np.reshape(v, (3, 3))), 1e-4):
            return "inverse"
    elif kind == "inv34":
        m = np.vstack([np.reshape(v, (3, 4)), [0, 0, 0, 1]])
        if not close(np.reshape(out, (3, 4)), np.linalg.inv(m)[:3], 1e-4):
            return "inverse"
    elif kind == "inv4":
        if not close(np.reshape(out, (4, 4)), np.linalg.inv(np.reshape(v, (4, 4))), 1e-4):
            return "inverse"
    elif kind == "mul34":
        a = np.vstack([np.reshape(v[0:12], (3, 4)), [0, 0, 0, 1]])
        b = np.vstack([np.reshape(v[12:24], (3, 4)), [0, 0, 0, 1]])
        if not close(np.reshape(out, (3, 4)), (a @ b)[:3]):
            return "product"
    elif kind == "mul4":
        if not close(np.reshape(out, (4, 4)), np.reshape(v[0:16], (4, 4)) @ np.reshape(v[16:32], (4, 4))):
            return "product"
    elif kind == "mulv4":
        m = np.reshape(v[0:16], (4, 4))
        p4 = m @ v[16:20]
        p3 = m @ np.append(v[16:19], 1.0)
        if not close(out[0:4], p4) or not close(out[4:7], p3[:3] / p3[3]):
            return "matrix times vector"
    elif kind == "decompose":
        m = np.reshape(v, (3, 4))
        scale = np.linalg.norm(m[:, :3], axis=0)
        if not close(out[0:3], m[:, 3]) or not close(out[7:10], scale):
            return "translation or scale"
        if not same_rotation(out[3:7], Rotation.from_matrix(m[:, :3] / scale)):
            return "rotation"
    elif kind == "box":
        lo, hi = v[0:3], v[3:6]
        m = np.reshape(v[6:18], (3, 4))
        corners = np.array([[x, y, z, 1] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])])
        moved = corners @ m.T
        if not close(out[0:3], moved.min(axis=0), 1e-4) or not close(out[3:6], moved.max(axis=0), 1e-4):
            return "transformed box is not the corners' box"
    elif kind == "frustum":
        fov, aspect, zoom, near, far = v[0:5]
        m = np.reshape(v[5:17], (3, 4))
        half = np.tan(np.radians(fov) / 2) / zoom
        n = np.array([near * half * aspect, near * half, near])
        fa = np.array([far * half * aspect, far * half, far])
        local = [n * [1, 1, 1], n * [1, -1, 1], n * [-1, -1, 1], n * [-1, 1, 1],
                 fa * [1, 1, 1], fa * [1, -1, 1], fa * [-1, -1, 1], fa * [-1, 1, 1]]
        verts = np.array([m @ np.append(p, 1.0) for p in local])
        if not close(np.reshape(out[0:24], (8, 3)), verts, 1e-4):
            return "vertices"
        planes = np.reshape(out[24:48], (6, 4))
        on_plane = [(2, 1, 0, 3), (3, 7, 6, 2), (1, 5, 4, 0), (0, 4, 7, 3), (6, 5, 1, 2), (5, 6, 7, 4)]
        centre = verts.mean(axis=0)
        for index, plane in enumerate(planes):
            normal, d = plane[:3], plane[3]
            if not close(np.linalg.norm(normal), 1.0, 1e-4):
                return "plane %d normal not unit" % index
            dist = verts @ normal + d
            if np.any(dist < -1e-3 * max(1.0, far)):
                return "plane %d faces outward" % index
            if np.any(np.abs(dist[list(on_plane[index])]) > 1e-3 * max(1.0, far)):
                return "plane %d misses its corners" % index
            if np.dot(centre, normal) + d <= 0:
                return "plane %d has the centre behind it" % index
    elif kind in ("hsv", "hsl"):
        r, g, b = v
        if kind == "hsv":
            ref = colorsys.rgb_to_hsv(r, g, b)
        else:
            h, l, s = colorsys.rgb_to_hls(r, g, b)
            ref = (h, s, l)
        if not close(out[1:3], ref[1:3], 1e-4):
            return "saturation or value"
        # Hue 0 and 1 are the same colour.
        dh = abs(out[0] - ref[0])
        if min(dh, 1 - dh) > 1e-4 and max(ref[1], 0) > 1e-4:
            return "hue"
    elif kind in ("fromhsv", "fromhsl"):
        h, s, x = v
        ref = colorsys.hsv_to_rgb(h, s, x) if kind == "fromhsv" else colorsys.hls_to_rgb(h, x, s)
        if not close(out, ref, 1e-4):
            return "colour"
    return None


def rotation_to_cases(tool, seed=11, count=10000):
    """Half random pairs, half pairs 0.01 to 1 degree short of opposite (and a few exactly opposite): the quaternion
    is unit within 1e-6 and takes the start direction onto the end direction within 1e-5."""
    rng = np.random.default_rng(seed)
    lines = []
    for i in range(count):
        s = rng.normal(size=3)
        if i % 2 == 0:
            e = rng.normal(size=3)
        else:
            u = s / np.linalg.norm(s)
            side = np.cross(u, rng.normal(size=3))
            side /= np.linalg.norm(side)
            short = 0.0 if i % 100 == 1 else np.radians(rng.uniform(0.01, 1.0))
            e = (-np.cos(short) * u + np.sin(short) * side) * rng.uniform(0.5, 2)
        lines.append("rotto " + fmt(f32(list(s) + list(e))))
    run = subprocess.run([tool, "math"], input="\n".join(lines) + "\n", capture_output=True, text=True)
    if run.returncode != 0:
        return ["rudi3r_check math failed: " + run.stderr]
    failures = []
    for case, answer in zip(lines, run.stdout.splitlines()):
        v = np.array([float(x) for x in case.split()[1:]])
        q = np.array([float(x) for x in answer.split()[1:]])
        s, e = v[0:3] / np.linalg.norm(v[0:3]), v[3:6] / np.linalg.norm(v[3:6])
        if abs(np.linalg.norm(q) - 1.0) > 1e-6:
            failures.append("%s -> %s: length %.9g" % (case, answer, np.linalg.norm(q)))
        elif np.max(np.abs(quat(q).apply(s) - e)) > 1e-5:
            failures.append("%s -> %s: start does not reach end" % (case, answer))
    if len(run.stdout.splitlines()) != len(lines):
        failures.append("%d rotation cases but %d answers" % (len(lines), len(run.stdout.splitlines())))
    return failures


def check(case_lines, answer_lines):
    if len(case_lines) != len(answer_lines):
        return ["%d cases but %d answers" % (len(case_lines), len(answer_lines))]
    failures = []
    for case, answer in zip(case_lines, answer_lines):
        kind, *numbers = case.split()
        values = [float(x) for x in numbers]
        if not answer.startswith(kind + " "):
            failures.append("%s -> %s: wrong kind" % (case, answer))
            continue
        rest = answer[len(kind) + 1:]
        if kind.startswith("text"):
            # The engine holds 32-bit floats: format the float each number was read as.
            expected = " ".join("%g" % float(np.float32(x)) for x in values)
            if rest != expected:
                failures.append("%s -> %r, Python '%%g' gives %r" % (case, rest, expected))
            continue
        out = [float(x) for x in rest.split()]
        problem = check_case(kind, values, out)
        if problem:
            failures.append("%s -> %s: %s" % (case, rest, problem))
    return failures


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "gen":
        print("\n".join(generate(int(sys.argv[2]), int(sys.argv[3]))))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        cases = open(sys.argv[2]).read().splitlines()
        answers = open(sys.argv[3]).read().splitlines()
    elif len(sys.argv) in (3, 5) and sys.argv[1] == "run":
        seed, count = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (3, 2000)
        cases = generate(seed, count)
        run = subprocess.run([sys.argv[2], "math"], input="\n".join(cases) + "\n", capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr)
            return 1
        answers = run.stdout.splitlines()
        extra = rotation_to_cases(sys.argv[2])
        for failure in extra[:20]:
            print(failure)
        print("%d rotation-to cases, %d wrong" % (10000, len(extra)))
        if extra:
            return 1
    else:
        print(__doc__)
        return 2
    failures = check(cases, answers)
    for failure in failures[:20]:
        print(failure)
    print("%d cases, %d wrong" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
