#!/usr/bin/env python3
"""Drawables from a script, judged by tools nobody here wrote.

Python writes a scene of three unit boxes (the model file from the model format's own writer): "Turned" moved,
turned and scaled, "Off" with its model disabled, "Hidden" in a disabled node. drawable.as, run by script_runner
--call-all t_, converts handles, exports the scene's static models (and a null element) with WriteDrawablesToOBJ
plainly, Z-up and right-handed, and tries an empty array, a null array and a null file. pywavefront reads the
exports (one object; positions against numpy's transform of the box within 1e-5), meshio agrees on the counts, and
the globals read as the engine's values until the script assigns one.

usage: check_graphics_drawable.py SCRIPT_RUNNER DRAWABLE_AS
"""
import json
import logging
import math
import os
import subprocess
import sys
import tempfile

import meshio
import numpy as np
import pywavefront

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
from render_check import FACES, box_model  # noqa: E402

RUNNER, SCRIPT = sys.argv[1:3]
HEADER = "# OBJ file exported from Rudi3R"
POSITION = (1.5, -2.0, 0.75)
AXIS, ANGLE = np.array([1.0, 2.0, 0.5]) / np.linalg.norm([1.0, 2.0, 0.5]), math.radians(35.0)
ROTATION = (math.cos(ANGLE / 2),) + tuple(AXIS * math.sin(ANGLE / 2))
SCALE = (2.0, 0.5, 1.25)
FAILURES = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)))
    if not ok:
        FAILURES.append(what)


def attr(name, value):
    return '<attribute name="%s" value="%s" />' % (name, value)


def vec(values):
    return " ".join("%.9g" % v for v in values)


def box_node(node_id, name, extra_node="", extra_model=""):
    return ('<node id="%d">%s%s<component type="StaticModel" id="%d">%s%s</component></node>'
            % (node_id, attr("Name", name), extra_node, node_id, attr("Model", "Model;Models/Box.mdl"), extra_model))


def scene_xml():
    return ('<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s%s%s</scene>\n' % (
        box_node(2, "Turned", attr("Position", vec(POSITION)) + attr("Rotation", vec(ROTATION))
                 + attr("Scale", vec(SCALE))),
        box_node(3, "Off", attr("Position", "5 0 0"), attr("Is Enabled", "false")),
        box_node(4, "Hidden", attr("Position", "-5 0 0") + attr("Is Enabled", "false"))))


def rotation_matrix(q):
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def expected_positions(z_up, right_handed):
    corners = np.array([c for _, face in FACES for c in face], dtype=float)
    world = corners * np.array(SCALE) @ rotation_matrix(ROTATION).T + np.array(POSITION)
    if right_handed:
        world[:, 0] = -world[:, 0]
    if z_up:
        world = world[:, [0, 2, 1]]
    return world


def read_obj(path):
    logging.getLogger("pywavefront").setLevel(logging.ERROR)
    scene = pywavefront.Wavefront(path, collect_faces=True, create_materials=True)
    return scene, np.array(scene.vertices, dtype=float)


def main():
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "Models"))
        with open(os.path.join(folder, "Models", "Box.mdl"), "wb") as out:
            out.write(box_model())
        scene_path = os.path.join(folder, "boxes.xml")
        with open(scene_path, "w") as out:
            out.write(scene_xml())
        out_dir = os.path.join(folder, "out") + "/"
        os.makedirs(out_dir)
        with open(os.path.join(folder, "paths.as"), "w") as out:
            out.write('const String SCENE_PATH = "%s";\nconst String OUT_DIR = "%s";\n' % (scene_path, out_dir))
        with open(SCRIPT) as src, open(os.path.join(folder, "drawable.as"), "w") as dst:
            dst.write(src.read())
        result = subprocess.run([RUNNER, "--resource-dir", folder, "--allow-path", folder, "--scratch-dir", out_dir,
                                 "--file", "drawable.as", "--call-all", "t_", "--json"],
                                capture_output=True, text=True, timeout=120)
        report = next((json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")), None)
        check(report is not None and result.returncode == 0, "script_runner ran drawable.as",
              result.stdout[-1500:] + result.stderr[-1500:])
        if report is None:
            return 1
        for call in report["call_all"]:
            check(call["state"] == "finished", "%s finished" % call["decl"], call)
        g = report["globals"]

        # Handle conversions: the same object, one more reference, the object's own type name; a node is no
        # drawable; null stays null both ways.
        check(g["refsAfter"] == g["refsBefore"] + 1, "the drawable handle adds one reference",
              (g["refsBefore"], g["refsAfter"]))
        check(g["castTypeName"] == "StaticModel" and g["sameObject"], "the drawable is the same static model",
              (g["castTypeName"], g["sameObject"]))
        check(g["nodeCastNull"] and g["nullCasts"], "a node and null convert to null")
        check(g["collected"] == 3, "the scene has three static models", g["collected"])

        check(g["exports"] == [True, True, True], "the three exports succeed", g["exports"])
        for name, z_up, right_handed in (("plain", False, False), ("zup", True, False),
                                         ("righthanded", False, True)):
            path = os.path.join(out_dir, name + ".obj")
            with open(path, newline="") as obj:
                first = obj.readline()
            check(first == HEADER + "\r\n", "%s: the header comes first" % name, repr(first))
            scene, positions = read_obj(path)
            check(len(scene.mesh_list) == 1, "%s: one object (the disabled boxes left out)" % name,
                  len(scene.mesh_list))
            want = expected_positions(z_up, right_handed)
            worst = float(np.abs(positions - want).max()) if positions.shape == want.shape else math.inf
            check(worst <= 1e-5, "%s: positions are numpy's transform of the box" % name, worst)
            mesh = meshio.read(path, file_format="obj")
            triangles = sum(len(c.data) for c in mesh.cells if c.type == "triangle")
            check(len(mesh.points) == 24 and triangles == 12, "%s: meshio reads 24 points and 12 triangles" % name,
                  (len(mesh.points), triangles))

        for name in ("empty", "nullarray"):
            with open(os.path.join(out_dir, name + ".obj"), newline="") as obj:
                text = obj.read()
            check(text == HEADER + "\r\n", "%s: only the header is written" % name, repr(text[:200]))
        check(not g["emptyResult"] and not g["nullArrayResult"], "an empty or null array gives false")
        check(not g["nullFileResult"], "a null file gives false")
        check(sorted(os.listdir(out_dir)) == sorted(["plain.obj", "zup.obj", "righthanded.obj", "empty.obj",
                                                      "nullarray.obj"]), "nothing else was written",
              os.listdir(out_dir))

        check(g["globalsRead"] == [1, 2, 4, 8, 255, 4294967295, 4294967295] * 2, "the globals read twice",
              g["globalsRead"])
        check(g["anyAfterAssignment"] == 1, "an assignment reaches the script's own copy")

        # A new Script reads the engine's value again.
        with open(os.path.join(folder, "again.as"), "w") as out:
            out.write("uint anyRead = 0;\nvoid t_read() { anyRead = DRAWABLE_ANY; }\n")
        again = subprocess.run([RUNNER, "--resource-dir", folder, "--file", "again.as", "--call-all", "t_", "--json"],
                               capture_output=True, text=True, timeout=60)
        read = next((json.loads(line) for line in again.stdout.splitlines() if line.startswith("{")), {})
        check(read.get("globals", {}).get("anyRead") == 255, "a new Script reads DRAWABLE_ANY as 255",
              again.stdout[-500:])
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
