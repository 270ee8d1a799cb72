#!/usr/bin/python3
"""OBJ export of drawables, read back by pywavefront and meshio.

Two triangle geometries with normals under a turned, scaled and moved node (the second drawn from vertex 10 with
indices 10..12) beside a line list and a disabled drawable: both readers find six vertices and two triangles, the
positions equal numpy's transform of the fixture vertices (and the normals its inverse-transpose, normalised), under
every combination of the right-handed and Z-up flags; the file has CR LF line ends, the header, the object names,
"f 1//1 2//2 3//3" and "f 4//4 5//5 6//6", and the line list is refused with type 1. The lightmap flag takes the
second texture set. Hostile ranges (an index outside the vertices, a partial triangle, a range beyond the buffers)
write only whole, valid geometries with an error line each; an empty list writes only the header; a file that
refuses the lines makes the export answer false.
"""
import os
import subprocess
import sys
import tempfile

import meshio
import numpy as np
import pywavefront

TOOL = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def export(path, fixture, *flags):
    r = subprocess.run([TOOL, "obj-export", path, fixture, *flags], capture_output=True, text=True)
    check(r.returncode == 0 and "Sanitizer" not in r.stderr, f"{fixture} {flags}: {r.returncode} {r.stderr[-1500:]}")
    lines = r.stdout.splitlines()
    result = next((l for l in lines if l.startswith("result ")), "result ?")
    transform = next((l for l in lines if l.startswith("transform ")), None)
    errors = [l[len("error ERROR: "):] for l in lines if l.startswith("error ") and "Octree" not in l]
    m = np.array([float(v) for v in transform.split()[1:]]).reshape(3, 4) if transform else np.eye(3, 4)
    return result == "result 1", errors, m


def triangle(base):
    return np.array([[base, 0, 0], [base + 1, 0, 0], [base, 1, 0]], dtype=float), \
        np.array([[0, 0, -1], [0.6, 0, -0.8], [0, 1, 0]], dtype=float)


def axes(v, zup, right):
    v = v.copy()
    if right:
        v[:, 0] = -v[:, 0]
    if zup:
        v[:, [1, 2]] = v[:, [2, 1]]
    return v


def records(text, prefix):
    return np.array([[float(x) for x in l.split()[1:]] for l in text.splitlines() if l.startswith(prefix + " ")])


with tempfile.TemporaryDirectory() as tmp:
    for zup, right in ((False, False), (True, False), (False, True), (True, True)):
        flags = (["zup"] if zup else []) + (["righthanded"] if right else [])
        path = os.path.join(tmp, "pair_%d%d.obj" % (zup, right))
        ok, errors, m = export(path, "pair", *flags)
        check(ok, f"pair {flags} answered false")
        check(errors == ["tri (2) GeometryDrawable (1) Geometry 2 contains an unsupported geometry type 1"],
              f"pair {flags}: errors {errors}")
        with open(path, "rb") as f:
            raw = f.read()
        text = raw.decode()
        check(raw.count(b"\r\n") == raw.count(b"\n") and raw.endswith(b"\r\n"), "every line ends in CR LF")
        lines = text.split("\r\n")
        check(lines[0] == "# OBJ file exported from Rudi3R", f"header {lines[0]!r}")
        check("o tri_2_GeometryDrawable_1_Geo_0" in lines and "o tri_2_GeometryDrawable_1_Geo_1" in lines,
              "object names")
        check([l for l in lines if l.startswith("f ")] == ["f 1//1 2//2 3//3", "f 4//4 5//5 6//6"],
              f"faces {[l for l in lines if l.startswith('f ')]}")

        positions, normals = zip(*(triangle(0), triangle(5)))
        positions = np.vstack(positions)
        normals = np.vstack(normals)
        world = positions @ m[:, :3].T + m[:, 3]
        inverse = np.linalg.inv(m[:, :3])
        world_normals = normals @ inverse
        world_normals /= np.linalg.norm(world_normals, axis=1)[:, None]
        want_v = axes(world, zup, right)
        want_n = axes(world_normals, zup, right)
        check(np.allclose(records(text, "v"), want_v, atol=1e-4), f"{flags}: positions {records(text, 'v')}")
        check(np.allclose(records(text, "vn"), want_n, atol=1e-4), f"{flags}: normals {records(text, 'vn')}")

        wave = pywavefront.Wavefront(path, collect_faces=True, create_materials=True)
        faces = [f for mesh in wave.meshes.values() for f in mesh.faces]
        check(len(wave.vertices) == 6 and faces == [[0, 1, 2], [3, 4, 5]], f"pywavefront: {len(wave.vertices)} {faces}")
        check(np.allclose(np.array(wave.vertices), want_v, atol=1e-4), "pywavefront positions")
        mesh = meshio.read(path, file_format="obj")
        cells = [c.data.tolist() for c in mesh.cells]
        check(mesh.points.shape == (6, 3) and cells == [[[0, 1, 2], [3, 4, 5]]], f"meshio: {mesh.points.shape} {cells}")

    # The second texture set with the lightmap flag, the first without.
    for flag, want in (("lightmap", [[0.7, 0.8], [0.9, 1.0], [0.25, 0.75]]),
                       ("-", [[0.1, 0.2], [0.3, 0.4], [0.5, 0.6]])):
        path = os.path.join(tmp, "uv.obj")
        ok, errors, m = export(path, "uv", flag)
        with open(path) as f:
            text = f.read()
        check(ok and np.allclose(records(text, "vt"), want), f"uv {flag}: {records(text, 'vt')}")
        check("f 1/1 2/2 3/3" in text, "faces with texture coordinates only")

    path = os.path.join(tmp, "bad.obj")
    ok, errors, m = export(path, "bad")
    label = "tri (2) GeometryDrawable (1) Geometry "
    check(errors == [label + "0 has indices outside its vertex range",
                     label + "2 has a draw range outside its vertex or index data",
                     label + "3 has a draw range outside its vertex or index data"], f"bad: {errors}")
    with open(path) as f:
        text = f.read()
    check(ok and [l for l in text.splitlines() if l[:2] in ("o ", "f ")] ==
          ["o tri_2_GeometryDrawable_1_Geo_1", "f 1//1 2//2 3//3"], f"bad: only the whole triangle: {text}")

    path = os.path.join(tmp, "none.obj")
    ok, errors, m = export(path, "none")
    with open(path, "rb") as f:
        check(not ok and f.read() == b"# OBJ file exported from Rudi3R\r\n", "empty list: header only, false")

    ok, errors, m = export("/dev/full", "pair")
    check(not ok and any(e.startswith("Could not write the OBJ file") for e in errors), f"refused lines: {ok} {errors}")

for failure in failures:
    print("FAIL:", failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
