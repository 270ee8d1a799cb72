#!/usr/bin/env python3
"""Judges bones, skeletons and the debug renderer through script_runner (its graphics test build).

Usage: check_skeleton.py RUNNER DATA_FOLDER

Writes two models with the model format's own writer (model_format.py) into a folder of its own beside the
scripts: Boned.mdl (Root, Arm under Root, Hand under Arm, collision shapes) and Other.mdl (one bone). skeleton.as:
every bone's fields as the file holds them, bones[numBones] null without an exception, fields written through a
handle, nodes set, cleared and destroyed (read null), and a bone and the skeleton kept across a model change and the
model's node going (readable, under the sanitizer). debug.as: the debug renderer found on the scene only (null when
absent or on a child node, nothing created by asking), and the lines AddBoundingBox and AddSphere queue in both
depth lists against a numpy transcription of their corner and sphere orders in float32, with the packed colours;
the declared defaults (scale 1, depth test on, 64 circle steps).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Graphics"))
from model_format import write_model  # noqa: E402

FAILURES = []
F = np.float32


def fail(what):
    FAILURES.append(what)


BONES = [
    {"name": "Root", "parent": 0, "pos": (0, 0, 0), "rot": (1, 0, 0, 0), "scale": (1, 1, 1), "mask": 0},
    {"name": "Arm", "parent": 0, "pos": (1, 2, 3), "rot": (0.5, 0.5, 0.5, 0.5), "scale": (2, 2, 2), "mask": 1,
     "radius": 0.75},
    {"name": "Hand", "parent": 1, "pos": (0, 1.5, 0), "rot": (1, 0, 0, 0), "scale": (1, 1, 0.5), "mask": 3,
     "radius": 0.25, "box": (-1, -2, -3, 1, 2, 3)},
]


def model(bones):
    vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], dtype="<f4").tobytes()
    return write_model({
        "vbs": [{"count": 3, "mask": 1, "data": vertices}],
        "ibs": [{"count": 3, "size": 2, "data": np.array([0, 1, 2], dtype="<u2").tobytes()}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, 3)]}],
        "morphs": [],
        "bones": bones,
        "box": (-1, -1, -1, 1, 1, 1),
        "centres": [(0, 0, 0)],
    })


def text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return "%g" % value


def joined(values):
    return ",".join(text(v) for v in values)


def bone_row(bone):
    # A bone without a box keeps the undefined box (inverted infinities).
    inf = float("inf")
    box = bone["box"] if bone["mask"] & 2 else (inf, inf, inf, -inf, -inf, -inf)
    radius = bone.get("radius", 0) if bone["mask"] & 1 else 0
    return "|".join([bone["name"], joined(bone["pos"]), joined(bone["rot"]), joined(bone["scale"]), "true",
                     text(radius), joined(box[:3]), joined(box[3:]), bone["name"]])


def packed(r, g, b, a=1.0):
    channels = [min(255, max(0, int(F(c) * F(255)))) for c in (r, g, b, a)]
    return channels[0] | channels[1] << 8 | channels[2] << 16 | channels[3] << 24


def box_lines(lo, hi, color):
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    c = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z1), (x1, y0, z1), (x1, y1, z1),
         (x0, y1, z1)]
    edges = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]
    return [(c[a] + c[b], color) for a, b in edges]


def point_on_sphere(center, radius, theta, phi):
    t, p = F(theta) * F(0.017453292), F(phi) * F(0.017453292)
    r = F(radius)
    return (F(center[0]) + r * np.sin(t) * np.sin(p), F(center[1]) + r * np.cos(p),
            F(center[2]) + r * np.cos(t) * np.sin(p))


def sphere_lines(center, radius, color):
    lines = []
    for phi in range(0, 180, 45):
        for theta in range(0, 360, 45):
            p1 = point_on_sphere(center, radius, theta, phi)
            p2 = point_on_sphere(center, radius, theta + 45, phi)
            p3 = point_on_sphere(center, radius, theta, phi + 45)
            p4 = point_on_sphere(center, radius, theta + 45, phi + 45)
            lines += [(p1 + p2, color), (p3 + p4, color), (p1 + p3, color), (p2 + p4, color)]
    return lines


def parse_lines(value):
    out = []
    for row in filter(None, value.split(";")):
        parts = row.split()
        out.append((tuple(float(v) for v in parts[:6]), int(parts[6])))
    return out


def compare_lines(name, got, want):
    if len(got) != len(want):
        fail("%s: %d lines, want %d" % (name, len(got), len(want)))
        return
    for i, ((gp, gc), (wp, wc)) in enumerate(zip(got, want)):
        if gc != wc or not np.allclose(np.array(gp), np.array(wp, dtype=np.float64), rtol=1e-6, atol=2e-6):
            fail("%s line %d: %r %d, want %r %d" % (name, i, gp, gc, tuple(float(v) for v in wp), wc))
            return


def expect(results, function, key, want):
    got = results.get(function, {}).get(key)
    if got != want:
        fail("%s %s: %r, want %r" % (function, key, got, want))


def run(runner, folder, name):
    done = subprocess.run([runner, "--resource-dir", folder, "--file", os.path.join(folder, name), "--call-all",
                           "t_", "--json"], capture_output=True, text=True, timeout=120)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        raise SystemExit("script_runner failed on %s (%d):\n%s%s" % (name, done.returncode, done.stdout[-3000:],
                                                                     done.stderr[-3000:]))
    results = {}
    for call in json.loads(lines[-1])["call_all"]:
        function = call["decl"].split("(")[0].split()[-1]
        if call["state"] != "finished":
            fail("%s did not finish: %r" % (function, call))
            continue
        results[function] = dict(row.split("=", 1) for row in call["result"])
    return results


def main():
    runner, data = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="check_skeleton_")
    try:
        for script in ("skeleton.as", "debug.as"):
            shutil.copy(os.path.join(data, script), folder)
        with open(os.path.join(folder, "Boned.mdl"), "wb") as out:
            out.write(model(BONES))
        with open(os.path.join(folder, "Other.mdl"), "wb") as out:
            out.write(model([{"name": "Single", "parent": 0, "mask": 0}]))
        results = run(runner, folder, "skeleton.as")
        results.update(run(runner, folder, "debug.as"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    expect(results, "t_bones", "numBones", "3")
    for i, bone in enumerate(BONES):
        expect(results, "t_bones", "bone%d" % i, bone_row(bone))
    for key, want in [("pastEnd", "true"), ("farPastEnd", "true"), ("root", "Root"), ("byName", "Hand"),
                      ("missing", "true"), ("written", "false|2.5|7,8,9"), ("same", "true")]:
        expect(results, "t_bones", key, want)
    for key, want in [("cleared", "null"), ("moved", "Arm"), ("again", "Arm"), ("destroyed", "null,null,Root")]:
        expect(results, "t_bone_nodes", key, want)
    # The old bone nodes went with the old skeleton; the kept record is the file's.
    for key, want in [("keptBone", "Hand|0,1.5,0|null"), ("newBones", "1|Single"), ("noModel", "0|Hand"),
                      ("nodeGone", "0|Hand|true")]:
        expect(results, "t_bone_kept_across_model", key, want)

    for key, want in [("absent", "true,true"), ("absentAgain", "true,true"), ("onChild", "true,true"),
                      ("onScene", "true,true")]:
        expect(results, "t_debug_lookup", key, want)
    shapes = results.get("t_debug_shapes", {})
    depth = box_lines((-1, -2, -3), (4, 5.5, 6.25), packed(1, 0, 0)) + \
        sphere_lines((1, 2, 3), 2.5, packed(0.25, 0.5, 0.75))
    no_depth = box_lines((0, 0, 0), (1, 1, 1), packed(0, 1, 0, 0.5)) + \
        sphere_lines((-4, 0.5, 0), 0.75, packed(0.1, 0.2, 0.3, 0.4))
    compare_lines("depth lines", parse_lines(shapes.get("depth", "")), depth)
    compare_lines("no-depth lines", parse_lines(shapes.get("noDepth", "")), no_depth)
    axes = [((0, 0, 0, 1, 0, 0), packed(1, 0, 0)), ((0, 0, 0, 0, 1, 0), packed(0, 1, 0)),
            ((0, 0, 0, 0, 0, 1), packed(0, 0, 1))]
    compare_lines("node axes", parse_lines(results.get("t_debug_defaults", {}).get("node", "")), axes)
    # A circle of 64 steps is 65 lines, a cross 3, a quad 4, one line: all with the depth test, none without.
    expect(results, "t_debug_defaults", "counts", "%d,0" % (65 + 3 + 4 + 1))

    for line in FAILURES[:40]:
        print("FAIL", line)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
