#!/usr/bin/env python3
"""Judges the graphics helper methods through script_runner (its graphics test build).

Usage: check_helpers.py RUNNER DATA_FOLDER

Writes Box.mdl (a unit cube), Boned.mdl and Morph.mdl with the model format's own writer, and Pattern.png (a seeded
RGBA pattern, numpy and PIL) into a folder of its own beside helpers.as. Without a device (t_h_): the octree's ray
casts over two boxes nearest first with distances, hit points and normals from numpy's slab intersection (1e-5), a
miss at infinite distance with null drawable and node, the volume queries, no drawable for flags or view mask 0, the
octree found on the scene node only; a result kept past its scene reads null; clones with one reference each and pass
names kept or suffixed; shader parameter names in byte order; entries and triggers by index, past the end "Index out
of bounds"; morph names empty past the end; an animated model's model with bone nodes; bone weights for one bone
only; a model set through a StaticModel handle on an animated model logs one warning and gives it its bone
nodes; the three viewports; a texture never made on a device reads back null. On Mesa llvmpipe under a private Xvfb
(GLX, t_gl_): the pattern texture read back and saved as PNG equals the pattern (ImageMagick compare -metric AE 0),
a cube face too; depth and compressed textures and faces outside the six give null.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
sys.path.insert(0, HERE)
from model_format import write_model  # noqa: E402
from gfxcheck import Xvfb  # noqa: E402
from check_skeleton import BONES, model as boned_model  # noqa: E402

FAILURES = []
ERRORS = ["t_h_err_technique_entry", "t_h_err_trigger"]
REDIRECT_WARNING = ("WARNING: StaticModel::SetModel() called on AnimatedModel. Redirecting to "
                    "AnimatedModel::SetModel()")


def fail(what):
    FAILURES.append(what)


CORNERS = [(x, y, z) for z in (-0.5, 0.5) for y in (-0.5, 0.5) for x in (-0.5, 0.5)]
# Two triangles a face, outward.
FACES = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]


def box_model(morphs=()):
    vertices = np.array(CORNERS, dtype="<f4").tobytes()
    indices = []
    for a, b, c, d in FACES:
        indices += [a, b, c, a, c, d]
    return write_model({
        "vbs": [{"count": 8, "mask": 1, "data": vertices, "start": 0, "range": 8 if morphs else 0}],
        "ibs": [{"count": len(indices), "size": 2, "data": np.array(indices, dtype="<u2").tobytes()}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, len(indices))]}],
        "morphs": [{"name": name, "buffers": [(0, 1, 1, np.array([0], "<u4").tobytes() +
                                               np.array([0.1, 0, 0], "<f4").tobytes())]} for name in morphs],
        "bones": [],
        "box": (-0.5, -0.5, -0.5, 0.5, 0.5, 0.5),
        "centres": [(0, 0, 0)],
    })


def slab(origin, direction, lo, hi):
    """Entry distance and the entered face's normal of a ray into a box, or None."""
    o, d = np.array(origin, np.float64), np.array(direction, np.float64)
    d = d / np.linalg.norm(d)
    with np.errstate(divide="ignore"):
        t1, t2 = (np.array(lo) - o) / d, (np.array(hi) - o) / d
    near, far = np.minimum(t1, t2), np.maximum(t1, t2)
    t = near.max()
    if t > far.min() or far.min() < 0:
        return None
    axis = int(near.argmax())
    normal = [0.0, 0.0, 0.0]
    normal[axis] = -math.copysign(1.0, d[axis])
    return t, tuple(o + d * t), tuple(normal)


def parse_hit(text):
    distance, position, normal, drawable, node, sub = text.split("|")
    return float(distance), tuple(map(float, position.split(","))), tuple(map(float, normal.split(","))), \
        drawable, node, sub


def check_hit(name, text, want, who):
    if text is None:
        fail("%s: no row" % name)
        return
    distance, position, normal, drawable, node, sub = parse_hit(text)
    t, p, n = want
    if not (abs(distance - t) <= 1e-5 * max(1, t) and np.allclose(position, p, atol=1e-5) and
            np.allclose(normal, n, atol=1e-5) and drawable == who and node == who and sub == "0"):
        fail("%s: %s, want %.7g %r %r %s" % (name, text, t, p, n, who))


def run(runner, folder, prefix, env=None):
    done = subprocess.run([runner, "--resource-dir", folder, "--file", os.path.join(folder, "helpers.as"),
                           "--call-all", prefix, "--json"], capture_output=True, text=True, timeout=180, env=env)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        raise SystemExit("script_runner failed (%d):\n%s%s" % (done.returncode, done.stdout[-3000:],
                                                              done.stderr[-3000:]))
    results = {}
    for call in json.loads(lines[-1])["call_all"]:
        function = call["decl"].split("(")[0].split()[-1]
        if function in ERRORS:
            if call["state"] != "exception" or call.get("exception") != "Index out of bounds":
                fail("%s: want 'Index out of bounds', got %r" % (function, call))
        elif call["state"] != "finished":
            fail("%s did not finish: %r" % (function, call))
        else:
            results[function] = dict(row.split("=", 1) for row in call["result"])
    return results, done.stdout + done.stderr


def expect(results, function, rows):
    got = results.get(function, {})
    for key, want in rows.items():
        if got.get(key) != want:
            fail("%s %s: %r, want %r" % (function, key, got.get(key), want))


def check_octree(results):
    got = results.get("t_h_octree", {})
    origin, direction = (0.1, 0.2, 0.0), (0.05, -0.02, 1.0)
    near = slab(origin, direction, (-0.5, -0.5, 4.5), (0.5, 0.5, 5.5))
    far = slab(origin, direction, (-1, -1, 11), (1, 1, 13))
    expect(results, "t_h_octree", {"noScene": "true", "noOctree": "true,true", "found": "true,true",
                                   "hits": "2", "missAll": "0", "miss": "inf|0,0,0|0,0,0|null|null|0",
                                   "short": "1,inf", "point": "Far", "box": "Near", "sphere": "Far,Near",
                                   "frustum": "Near", "all": "Far,Near", "noFlags": "0,0", "noView": "0",
                                   "onChild": "true,true", "kept": got.get("kept", "x").split("|")[0] +
                                   "|%s|%s|null|null|0" % tuple(got.get("kept", "|a|b|").split("|")[1:3])})
    check_hit("hit0", got.get("hit0"), near, "Near")
    check_hit("hit1", got.get("hit1"), far, "Far")
    check_hit("single", got.get("single"), near, "Near")
    box_level = got.get("boxLevel", "0,0").split(",")
    if box_level[0] != "2" or abs(float(box_level[1]) - near[0]) > 1e-5 * near[0]:
        fail("boxLevel %r, want 2 hits, the nearest at %.7g" % (got.get("boxLevel"), near[0]))


def check_headless(results):
    check_octree(results)
    # The material's own defaults, and the script's names hashed without case ("b" then "B": one entry, "B").
    defaults = ["MatDiffColor", "MatEmissiveColor", "MatEnvMapColor", "MatSpecColor", "Metallic", "Roughness",
                "UOffset", "VOffset"]
    names = sorted(defaults + ["B", "alpha", "Zeta", "a", "_x"], key=lambda s: s.encode())
    expect(results, "t_h_clones", {
        "techniques": "1,1,Same,Suffixed", "passNames": "base,alpha|base,alpha|base_lit,alpha_lit",
        "passes": "2,true,2", "material": "1,Copy," + ",".join(names), "parameters": ",".join(names),
        "entries": "1,7,true", "animation": "1,0,0.5,7", "effect": "1,Effect", "model": "1,BoxCopy"})
    expect(results, "t_h_models", {
        "morphs": "Smile|Frown|", "boneNodes": "1", "redirected": "true,1,1", "weights": "0.25,1,1", "notRecursive": "0.5,1",
        "viewports": "null,null,null,0 0 0 0|scene,camera,null,0 0 0 0|scene,camera,path,1 2 30 40|1",
        "objNoFile": "false", "noDevice": "true,true", "unreadable": "null"})


def compare(a, b):
    done = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return done.stderr.strip()


def main():
    runner, data = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="check_helpers_")
    try:
        with open(os.path.join(data, "helpers.as")) as source, open(os.path.join(folder, "helpers.as"), "w") as out:
            out.write(source.read().replace("@OUT@", folder))
        for name, content in (("Box.mdl", box_model()), ("Morph.mdl", box_model(("Smile", "Frown"))),
                              ("Boned.mdl", boned_model(BONES))):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(content)
        pattern = np.random.default_rng(20261219).integers(0, 256, size=(8, 16, 4), dtype=np.uint8)
        Image.fromarray(pattern, "RGBA").save(os.path.join(folder, "Pattern.png"))
        cube = (np.arange(64, dtype=np.uint32) * 7 + 3).astype(np.uint8).reshape(4, 4, 4)
        Image.fromarray(cube, "RGBA").save(os.path.join(folder, "face_expected.png"))

        results, log = run(runner, folder, "t_h_")
        check_headless(results)
        if "Failed to read texture" not in log:
            fail("the failed read logged no ERROR")
        redirects = [line for line in log.splitlines() if "Redirecting" in line]
        if redirects != [REDIRECT_WARNING]:
            fail("a StaticModel handle's model set on an animated model: %r, want one %r" % (redirects,
                                                                                                REDIRECT_WARNING))
        with Xvfb() as x:
            env = dict(os.environ, DISPLAY=x.display, SCRIPT_RUNNER_GRAPHICS="glx")
            gl, _ = run(runner, folder, "t_gl_", env)
        expect(gl, "t_gl_textures", {"device": "true,true", "pattern": "16,8,4,2,true", "depth": "null",
                                     "compressed": "null", "face": "4,4,4,2,true", "badFace": "null,null",
                                     "resolutions": "0,true"})
        for got, want in (("read.png", "Pattern.png"), ("face.png", "face_expected.png")):
            path = os.path.join(folder, got)
            metric = compare(path, os.path.join(folder, want)) if os.path.exists(path) else "missing"
            if metric != "0":
                fail("%s against %s: %s differing pixels" % (got, want, metric))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for line in FAILURES[:40]:
        print("FAIL", line)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
