#!/usr/bin/env python3
"""The first scripted mask scene, without the mask host: Python writes face.xml as the mask renderer prepares its
scene (an octree, an orthographic camera of 640x480 at the origin with near 0 and far 1000, a zone with fog at
100000, the face nodes "Face" and "Face1") and places "Face" as the renderer does for a fixed face result;
script_runner --scene face.xml runs Load.as's MaskEngine::LoadMask, which adds under the face node a static model
(the unit box, an unlit red material) set only through attributes, and saves the scene; r3d-frame draws the saved
scene through RenderPaths/init_pass.xml with the camera flipped, under a private Xvfb; ImageMagick finds the red
blob's centroid within 2 pixels of Python's projection of the face node.

usage: check_scene_mask.py SCRIPT_RUNNER R3D_FRAME ASSETS DATA_DIR
"""
import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
from gfxcheck import Xvfb  # noqa: E402
from render_check import box_model  # noqa: E402

RUNNER, FRAME, ASSETS, DATA = sys.argv[1:5]
W, H = 640, 480
# The face result of slot 0: the face's rendering extents (left, right, bottom, top), its translation and its
# rotation in radians; the frame's angle is 0.
EXTENTS = (-4.0, 4.0, -3.0, 3.0)
TRANSLATION = (0.75, -0.5)
ROTATION = (0.2, 0.3, 0.1)
FAILURES = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + detail))
    if not ok:
        FAILURES.append(what)


def euler_quaternion(x, y, z):
    """The engine's Euler angles in degrees (Z, then X, then Y applied to the vector) as w x y z."""
    x, y, z = (math.radians(a) * 0.5 for a in (x, y, z))
    sx, cx, sy, cy, sz, cz = math.sin(x), math.cos(x), math.sin(y), math.cos(y), math.sin(z), math.cos(z)
    return (cy * cx * cz + sy * sx * sz, cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz,
            cy * cx * sz - sy * sx * cz)


def qmul(a, b):
    w1, x1, y1, z1 = a
    w2, x2, y2, z2 = b
    return (w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2, w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2,
            w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2, w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2)


def face_node():
    """The renderer's placement of a face node: scale (sx, sy, sx), position and the rotation P x Y x R."""
    left, right, bottom, top = EXTENTS
    ex, ey = right - left, top - bottom
    sx, sy = W / ex, H / ey
    position = (W * TRANSLATION[0] / ex, H * TRANSLATION[1] / ey, 500.0 * sx)
    degrees = [r * 57.29578 for r in ROTATION]
    rotation = qmul(qmul(euler_quaternion(-degrees[0], 0, 0), euler_quaternion(0, -degrees[1], 0)),
                    euler_quaternion(0, 0, degrees[2]))
    return position, rotation, (sx, sy, sx)


def attr(name, value):
    return '<attribute name="%s" value="%s" />' % (name, value)


def face_scene():
    position, rotation, scale = face_node()
    vec = lambda v: " ".join("%.9g" % c for c in v)  # noqa: E731
    return ('<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />'
            '<node id="2">%s<component type="Camera" id="2">%s%s%s%s</component></node>'
            '<node id="3">%s<component type="Zone" id="3">%s%s%s%s</component></node>'
            '<node id="4">%s%s%s%s</node><node id="5">%s%s</node></scene>\n' % (
                attr("Name", "Camera"), attr("Near Clip", 0),
                # The renderer's far clip follows the largest face scale.
                attr("Far Clip", 1000 * scale[0]), attr("Orthographic", "true"), attr("Orthographic Size", H),
                attr("Name", "Zone"), attr("Bounding Box Min", "-100000 -100000 -100000"),
                attr("Bounding Box Max", "100000 100000 100000"), attr("Fog Start", 100000), attr("Fog End", 100000),
                attr("Name", "Face"), attr("Position", vec(position)), attr("Rotation", vec(rotation)),
                attr("Scale", vec(scale)), attr("Is Enabled", "false"), attr("Name", "Face1")))


def write_resources(folder):
    for sub in ("Models", "Materials", "Techniques"):
        os.makedirs(os.path.join(folder, sub))
    with open(os.path.join(folder, "Models/Box.mdl"), "wb") as out:
        out.write(box_model())
    with open(os.path.join(folder, "Techniques/Unlit.xml"), "w") as out:
        out.write('<technique vs="Basic" ps="Basic"><pass name="base" /></technique>\n')
    with open(os.path.join(folder, "Materials/Red.xml"), "w") as out:
        out.write('<material><technique name="Techniques/Unlit.xml" /><cull value="none" />'
                  '<parameter name="MatDiffColor" value="1 0 0 1" /></material>\n')
    with open(os.path.join(folder, "face.xml"), "w") as out:
        out.write(face_scene())
    with open(os.path.join(DATA, "Load.as")) as src, open(os.path.join(folder, "Load.as"), "w") as dst:
        dst.write(src.read())


def centroid(png, folder):
    """The centroid of the red pixels, by ImageMagick's moments of a mask of them."""
    mask = os.path.join(folder, "red.png")
    subprocess.run(["convert", png, "-alpha", "off", "-fuzz", "25%", "-fill", "white", "-opaque", "red",
                    "-fill", "black", "+opaque", "white", mask], check=True, timeout=60)
    out = subprocess.run(["convert", mask, "-colorspace", "gray", "-verbose", "-moments", "info:"],
                         capture_output=True, text=True, timeout=60).stdout
    found = re.search(r"Centroid:\s*([-0-9.e]+),([-0-9.e]+)", out)
    count = subprocess.run(["convert", mask, "-format", "%[fx:mean*w*h]", "info:"], capture_output=True, text=True,
                           timeout=60).stdout
    return (float(found.group(1)), float(found.group(2))) if found else None, float(count or 0)


def main():
    with tempfile.TemporaryDirectory() as folder:
        write_resources(folder)
        saved = os.path.join(folder, "out.xml")
        result = subprocess.run([RUNNER, "--resource-dir", folder, "--scene", os.path.join(folder, "face.xml"),
                                 "--file", "Load.as", "--call", "void MaskEngine::LoadMask(String)", "--arg",
                                 "string:" + folder, "--save-scene", saved], capture_output=True, text=True,
                                timeout=120)
        check(result.returncode == 0 and os.path.exists(saved), "script_runner loads the mask and saves the scene",
              result.stdout[-1500:] + result.stderr[-1500:])
        if not os.path.exists(saved):
            return 1
        root = etree.parse(saved).getroot()
        models = root.xpath('//node[attribute[@name="Name"][@value="Face"]]/node/component[@type="StaticModel"]')
        refs = [a.get("value") for m in models for a in m.findall("attribute")]
        check(len(models) == 1 and "Model;Models/Box.mdl" in refs and "Material;Materials/Red.xml" in refs,
              "the saved scene holds the box under the face node: %s" % refs)

        png = os.path.join(folder, "mask.png")
        with Xvfb() as x:
            env = dict(os.environ, DISPLAY=x.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                       LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=folder)
            drawn = subprocess.run([FRAME, "--resources", folder, "--resources", ASSETS, "--scene", saved,
                                    "--camera", "Camera", "--renderpath", "RenderPaths/init_pass.xml", "--size",
                                    "%dx%d" % (W, H), "--flip", "--png", png], env=env, capture_output=True, text=True,
                                   timeout=120)
        check(drawn.returncode == 0 and os.path.exists(png), "r3d-frame draws the saved scene",
              drawn.stdout[-1500:] + drawn.stderr[-1500:])
        if not os.path.exists(png):
            return 1
        position, _, scale = face_node()
        # One unit per pixel; the flip shows on the backbuffer as y growing upwards.
        want = (W / 2 + position[0] - 0.5, H / 2 + position[1] - 0.5)
        got, count = centroid(png, folder)
        check(got is not None and count > 0.5 * scale[0] * scale[1] and math.dist(got, want) <= 2.0,
              "the red blob (%d pixels) is centred at %s, the face node projects to (%.2f, %.2f)" % (
                  count, got, want[0], want[1]))
    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
