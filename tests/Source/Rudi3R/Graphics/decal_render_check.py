#!/usr/bin/python3
"""Decals drawn by the engine (r3d-frame, a top orthographic camera, 640x480), judged by tools nobody here wrote. The
decals are made by decal_probe (AddDecal on the target, then the target's drawable removed so only the decal set is
drawn) and reach r3d-frame through the scene file's "Decals" buffer.

- plane: a 1 x 2 decal with a four-colour quadrant texture (red top-left, green top-right, blue bottom-left, yellow
  bottom-right) straight down onto a plane equals ImageMagick's drawing of the rectangle with red at the top-left UV
  corner: `compare -fuzz 2%` finds at most the pixels of its outline and quadrant seams, and numpy finds every
  differing pixel on them.
- sphere: a 1 x 1 decal 3 deep straight down onto a sphere with the cut-off 0.85: the decal pixels ImageMagick
  counts are within 1 % of numpy rasterising the sphere's triangles that face the projector by more than the cut-off,
  clipped to the box (the triangles from the same model file, the projection written here from the box).
- skinned: a 1 x 1 decal on the right half of a two-bone plane (an animated model, each half weighted to one bone)
  sits on "Bone1"; turning that bone 30 degrees about y after the decal was made moves the decal's pixel centroid
  (PIL) to where numpy puts the turned square's centroid, within a pixel.

  decal_render_check.py PATH/TO/r3d-frame PATH/TO/decal_probe ASSETS"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gfxcheck import Xvfb  # noqa: E402
from model_format import write_model  # noqa: E402

FRAME, PROBE, ASSETS = sys.argv[1], sys.argv[2], sys.argv[3]
W, H = 640, 480
ORTHO = 4.0  # world units across the frame's height
PX = H / ORTHO
DOWN = (0.7071068, 0.7071068, 0.0, 0.0)  # forward to -y, up to +z

SHADER = """#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"
#ifdef COMPILEVS
VERTEX_IN vec2 iTexCoord;
VARYING_OUT vec2 vTexCoord;
#else
uniform sampler2D sDiffMap;
VARYING_IN vec2 vTexCoord;
#endif
void VS()
{
    gl_Position = GetWorldPos(GetModelMatrix()) * cViewProj;
    vTexCoord = iTexCoord;
}
void PS()
{
    fragColor = cMatDiffColor * SAMPLE2D(sDiffMap, vTexCoord);
}
"""


def model_file(vertices, normals, indices):
    data = b"".join(struct.pack("<6f", *p, *n) for p, n in zip(vertices, normals))
    lo, hi = np.min(vertices, 0), np.max(vertices, 0)
    return write_model({
        "vbs": [{"count": len(vertices), "mask": 3, "data": data}],
        "ibs": [{"count": len(indices), "size": 2, "data": struct.pack("<%dH" % len(indices), *indices)}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, len(indices))]}],
        "morphs": [], "bones": [], "box": (*lo, *hi), "centres": [tuple((lo + hi) / 2)],
    })


def plane():
    v = [(-3, 0, -3), (3, 0, -3), (3, 0, 3), (-3, 0, 3)]
    return np.array(v, float), np.tile([0.0, 1.0, 0.0], (4, 1)), [0, 3, 2, 0, 2, 1]


def sphere(rings=24, segments=48):
    vertices, normals, indices = [], [], []
    for r in range(rings + 1):
        theta = np.pi * r / rings
        for s in range(segments + 1):
            phi = 2 * np.pi * s / segments
            n = (np.sin(theta) * np.cos(phi), np.cos(theta), np.sin(theta) * np.sin(phi))
            vertices.append(n)
            normals.append(n)
    for r in range(rings):
        for s in range(segments):
            i0 = r * (segments + 1) + s
            i1, i2 = i0 + 1, i0 + segments + 1
            i3 = i2 + 1
            indices += [i0, i1, i2, i1, i3, i2]
    return np.array(vertices, np.float32).astype(float), np.array(normals, np.float32).astype(float), indices


def skinned_plane():
    """Two quads in y = 0, x in [-2, 0] on Bone0 and [0, 2] on Bone1 (a child of Bone0), both bones at the origin."""
    data, indices = b"", []
    for half, (x0, x1) in enumerate(((-2.0, 0.0), (0.0, 2.0))):
        base = half * 4
        for x, z in ((x0, -2.0), (x1, -2.0), (x1, 2.0), (x0, 2.0)):
            data += struct.pack("<10f4B", x, 0, z, 0, 1, 0, 1, 0, 0, 0, half, 0, 0, 0)
        indices += [base, base + 3, base + 2, base, base + 2, base + 1]
    return write_model({
        "vbs": [{"count": 8, "mask": 1 | 2 | 256 | 512, "data": data}],
        "ibs": [{"count": len(indices), "size": 2, "data": struct.pack("<%dH" % len(indices), *indices)}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, len(indices))]}],
        "morphs": [],
        "bones": [{"name": "Bone0", "parent": 0, "mask": 2, "box": (-2, -0.1, -2, 0, 0.1, 2)},
                  {"name": "Bone1", "parent": 0, "mask": 2, "box": (0, -0.1, -2, 2, 0.1, 2)}],
        "box": (-2, -0.1, -2, 2, 0.1, 2), "centres": [(0, 0, 0)],
    })


def attr(name, value):
    return '<attribute name="%s" value="%s" />' % (name, value)


def scene_xml(target_model, animated=False):
    return ('<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />'
            '<node id="2">%s<component type="Zone" id="2">%s%s%s%s%s</component></node>'
            '<node id="3">%s%s%s<component type="Camera" id="3">%s%s%s%s</component></node>'
            '<node id="4">%s<component type="%s" id="4">%s</component>'
            '<component type="DecalSet" id="5">%s%s%s</component></node></scene>\n' % (
                attr("Name", "Zone"), attr("Bounding Box Min", "-1000 -1000 -1000"),
                attr("Bounding Box Max", "1000 1000 1000"), attr("Ambient Color", "1 1 1 1"),
                attr("Fog Color", "0 0 0 1"), attr("Fog End", "100000"),
                attr("Name", "Camera"), attr("Position", "0 10 0"), attr("Rotation", "%g %g %g %g" % DOWN),
                attr("Near Clip", 0), attr("Far Clip", 100), attr("Orthographic", "true"),
                attr("Orthographic Size", ORTHO),
                attr("Name", "Decals"), "AnimatedModel" if animated else "StaticModel",
                attr("Model", "Model;Models/%s" % target_model), attr("Material", "Material;Materials/Decal.xml"), attr("Max Vertices", 65536),
                attr("Max Indices", 200000)))


class Check:
    def __init__(self, display):
        self.display = display
        self.failures = 0
        self.tmp = tempfile.mkdtemp(prefix="decal_render_")
        self.res = os.path.join(self.tmp, "res")
        for sub in ("Models", "Materials", "Scenes", "Techniques", "Textures", "Shaders/GLSL"):
            os.makedirs(os.path.join(self.res, sub))
        with open(os.path.join(self.res, "Models/Plane.mdl"), "wb") as out:
            out.write(model_file(*plane()))
        with open(os.path.join(self.res, "Models/Sphere.mdl"), "wb") as out:
            out.write(model_file(*sphere()))
        with open(os.path.join(self.res, "Shaders/GLSL/DecalUnlit.glsl"), "w") as out:
            out.write(SHADER)
        with open(os.path.join(self.res, "Techniques/DecalUnlit.xml"), "w") as out:
            out.write('<technique vs="DecalUnlit" ps="DecalUnlit"><pass name="base" /></technique>\n')
        with open(os.path.join(self.res, "Materials/Decal.xml"), "w") as out:
            out.write('<material><technique name="Techniques/DecalUnlit.xml" />'
                      '<texture unit="diffuse" name="Textures/Quadrants.png" /><cull value="none" /></material>\n')
        subprocess.run(["convert", "-size", "64x64", "xc:yellow", "-fill", "red", "-draw", "rectangle 0,0 31,31",
                        "-fill", "lime", "-draw", "rectangle 32,0 63,31", "-fill", "blue", "-draw",
                        "rectangle 0,32 31,63", os.path.join(self.res, "Textures/Quadrants.png")], check=True)
        # Clamped, so the decal's edges do not filter in the opposite side of the texture.
        with open(os.path.join(self.res, "Textures/Quadrants.xml"), "w") as out:
            out.write('<texture><address coord="u" mode="clamp" /><address coord="v" mode="clamp" />'
                      '<mipmap enable="false" /></texture>\n')
        with open(os.path.join(self.res, "Models/Skinned.mdl"), "wb") as out:
            out.write(skinned_plane())
        for name, model, animated in (("plane", "Plane.mdl", False), ("sphere", "Sphere.mdl", False),
                                      ("skinned", "Skinned.mdl", True), ("turned", "Skinned.mdl", True)):
            with open(os.path.join(self.res, "Scenes/%s_in.xml" % name), "w") as out:
                out.write(scene_xml(model, animated))

    def check(self, ok, what, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + detail))
        if not ok:
            self.failures += 1

    def decal(self, name, params):
        out = os.path.join(self.res, "Scenes/%s.xml" % name)
        result = subprocess.run([PROBE, self.res, "Scenes/%s_in.xml" % name, out, "Decals"] +
                                [str(p) for p in params], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=120)
        self.check(result.returncode == 0, "decal_probe %s exits 0" % name, result.stderr[-2000:])
        lines = result.stdout.split("\n")
        counts = [int(x) for x in lines[0].split()]
        tris = np.array([[float(x) for x in line.split()] for line in lines[1:] if line.strip()]).reshape(-1, 3, 3)
        return counts, tris

    def render(self, name):
        png = os.path.join(self.tmp, name + ".png")
        command = [FRAME, "--resources", self.res, "--resources", ASSETS, "--scene", "Scenes/%s.xml" % name,
                   "--camera", "Camera", "--renderpath", "RenderPaths/Forward.xml", "--size", "%dx%d" % (W, H),
                   "--png", png]
        env = dict(os.environ, DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                   LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=self.tmp)
        result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
        self.check(result.returncode == 0, "r3d-frame %s exits 0" % name, result.stdout[-2000:])
        opaque = os.path.join(self.tmp, name + "_rgb.png")
        subprocess.run(["convert", png, "-background", "black", "-alpha", "remove", "-alpha", "off", opaque],
                       check=True, timeout=60)
        return opaque

    def plane(self):
        # 1 high, 2 wide (aspect 2), 1 deep, straight down at the origin.
        self.decal("plane", [0, 0, 0, *DOWN, 1.0, 2.0, 1.0, 0, 0, 1, 1, 0.1])
        png = self.render("plane")
        x0, x1 = int(W / 2 - 1.0 * PX), int(W / 2 + 1.0 * PX)
        y0, y1 = int(H / 2 - 0.5 * PX), int(H / 2 + 0.5 * PX)
        xm, ym = (x0 + x1) // 2, (y0 + y1) // 2
        expected = os.path.join(self.tmp, "plane_expected.png")
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black",
                        "-fill", "red", "-draw", "rectangle %d,%d %d,%d" % (x0, y0, xm - 1, ym - 1),
                        "-fill", "lime", "-draw", "rectangle %d,%d %d,%d" % (xm, y0, x1 - 1, ym - 1),
                        "-fill", "blue", "-draw", "rectangle %d,%d %d,%d" % (x0, ym, xm - 1, y1 - 1),
                        "-fill", "yellow", "-draw", "rectangle %d,%d %d,%d" % (xm, ym, x1 - 1, y1 - 1),
                        "-alpha", "off", expected], check=True, timeout=60)
        # The outline (a pixel either side) and the seams where the texture's quadrants are filtered together.
        band = np.zeros((H, W), bool)
        band[y0 - 1:y1 + 1, x0 - 1:x1 + 1] = True
        band[y0 + 1:y1 - 1, x0 + 1:x1 - 1] = False
        band[y0 - 1:y1 + 1, xm - 3:xm + 3] = True
        band[ym - 3:ym + 3, x0 - 1:x1 + 1] = True
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", png, expected,
                                 os.path.join(self.tmp, "plane_diff.png")], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=60)
        ae = int(float(result.stderr.split()[0]))
        got = np.asarray(Image.open(png).convert("RGB")).astype(int)
        want = np.asarray(Image.open(expected).convert("RGB")).astype(int)
        differs = (np.abs(got - want) > 0.02 * 255).any(axis=2)
        outside = differs & ~band
        self.check(ae <= int(band.sum()) and not outside.any() and (got[ym - 20, x0 + 20] == [255, 0, 0]).all(),
                   "plane: ImageMagick finds %d differing pixels, outline and seams hold %d, %d differ elsewhere; "
                   "red at the top-left" % (ae, int(band.sum()), int(outside.sum())),
                   "first at %s" % list(zip(*np.nonzero(outside)))[:5])

    def sphere(self):
        # The kept cap (normals within about 32 degrees of up) reaches past the box sides but not its corners.
        size, depth, cutoff = 1.0, 3.0, 0.85
        counts, tris = self.decal("sphere", [0, 0, 0, *DOWN, size, 1.0, depth, 0, 0, 1, 1, cutoff])
        png = self.render("sphere")
        got = np.asarray(Image.open(png).convert("RGB")).astype(int)
        pixels = int((got.sum(axis=2) > 60).sum())
        # ImageMagick's own count of the non-black pixels.
        result = subprocess.run(["convert", png, "-fuzz", "10%", "-fill", "white", "+opaque", "black", "-fill",
                                 "black", "-opaque", "black", "-format", "%[fx:mean*w*h]", "info:"],
                                stdout=subprocess.PIPE, text=True, timeout=60)
        im_pixels = float(result.stdout.strip())

        # numpy, from the model's own triangles: keep those facing the projector by more than the cut-off with a
        # vertex inside the box, clip each to the box's square across, and add the projected areas.
        v, n, idx = sphere()
        t = np.array(idx).reshape(-1, 3)
        keep = (n[t].mean(axis=1) @ np.array([0, 1, 0])) >= cutoff
        half = size / 2

        def clip(poly, axis, sign):
            out = []
            for i in range(len(poly)):
                a, b = poly[i - 1], poly[i]
                da, db = half - sign * a[axis], half - sign * b[axis]
                if db >= 0:
                    if da < 0:
                        out.append(a + (b - a) * (da / (da - db)))
                    out.append(b)
                elif da >= 0:
                    out.append(a + (b - a) * (da / (da - db)))
            return out

        area = 0.0
        for tri in t[keep]:
            poly = [v[i][[0, 2]] for i in tri]
            for axis in (0, 1):
                for sign in (1, -1):
                    if poly:
                        poly = clip(poly, axis, sign)
            for i in range(1, len(poly) - 1):
                e1, e2 = poly[i] - poly[0], poly[i + 1] - poly[0]
                area += abs(e1[0] * e2[1] - e1[1] * e2[0]) / 2
        expected = area * PX * PX
        self.check(abs(im_pixels - expected) <= 0.01 * expected and abs(pixels - im_pixels) <= 0.01 * expected,
                   "sphere: ImageMagick counts %d decal pixels, numpy's cut-off and clip give %.0f, PIL %d" %
                   (im_pixels, expected, pixels))
        # The far side is gone: every decal vertex lies on the upper half.
        self.check(len(tris) > 0 and tris[:, :, 1].min() > 0, "sphere: %d decal triangles, all on the near side" %
                   len(tris))


def centroid(png):
    got = np.asarray(Image.open(png).convert("RGB")).astype(int)
    rows, cols = np.nonzero(got.sum(axis=2) > 60)
    return np.array([cols.mean() + 0.5, rows.mean() + 0.5]), len(rows)


def skinned(check):
    params = [1, 0, 0, *DOWN, 1.0, 1.0, 1.0, 0, 0, 1, 1, 0.1]
    check.decal("skinned", params)
    still, still_count = centroid(check.render("skinned"))
    check.decal("turned", params + [0, "Bone1", 30])
    turned, turned_count = centroid(check.render("turned"))
    # numpy: the square's corners about the bone's origin by Ry(30 degrees) (right-handed, as the engine's
    # quaternions turn), to the screen (x right, z up, PX pixels a unit, the origin at the frame's centre).
    a = np.radians(30)
    ry = np.array([[np.cos(a), 0, np.sin(a)], [0, 1, 0], [-np.sin(a), 0, np.cos(a)]])
    centre = ry @ np.array([1.0, 0.0, 0.0])
    screen = lambda p: np.array([W / 2 + p[0] * PX, H / 2 - p[2] * PX])  # noqa: E731
    check.check(np.abs(still - screen(np.array([1.0, 0, 0]))).max() <= 1.0 and
                np.abs(turned - screen(centre)).max() <= 1.0 and abs(turned_count - still_count) <= 0.02 * still_count,
                "skinned: the decal's centroid %s moves to %s with Bone1 turned 30 degrees; numpy puts it at %s and %s" %
                (np.round(still, 2), np.round(turned, 2), screen(np.array([1.0, 0, 0])), np.round(screen(centre), 2)))


def main():
    with Xvfb() as x:
        check = Check(x.display)
        check.plane()
        check.sphere()
        skinned(check)
    if check.failures:
        print("kept %s" % check.tmp)
        sys.exit(1)
    shutil.rmtree(check.tmp)


main()
