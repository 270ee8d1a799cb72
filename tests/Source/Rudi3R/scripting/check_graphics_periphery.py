#!/usr/bin/env python3
"""Custom geometry, terrain, decal sets and ribbon trails from a script, judged by tools nobody here wrote.

periphery.as, run by script_runner --call-all t_ under the sanitizers:
- custom geometry: six vertices with normals and texture coordinates on a moved, turned node, committed and
  exported with WriteDrawablesToOBJ; pywavefront reads exactly numpy's transform of the positions, the turned
  normals and the UVs; moving vertex 2 through its handle and committing moves that vertex alone in a second
  export. Definitions before the first vertex or past the current geometry do nothing, indices out of range give
  null or 0 with the engine's error lines, more than 65,536 geometries are refused with an error line, and handles
  kept across the release of their vertex list (numGeometries = 0, the node removed) stay clean under ASan; the
  vertex type as registered (--registered): a reference type with no factory and its five fields in order;
- terrain of ImageMagick's 17x17 black-to-white gradient, spacing (1, 10, 1), patch size 8: GetHeight at every grid
  point against numpy on PIL's pixels, the patch grid and both patch lookups, the size and LOD rules, and the
  drawable settings reaching every patch;
- decals on a box: eight-argument AddDecal, counts, RemoveDecals past the count, the vertex and index limits (an
  index limit past 393,216 refused with an error line);
- ribbon trail: tail column clamps with the warning, bone mode without a parent refused with the warning.

render.as draws the custom geometry unlit in one colour (script_runner --graphics egl --viewport-from-setup --png);
ImageMagick draws the same triangles, projected by numpy, and `compare -metric AE -fuzz 2%` finds differing pixels
only on a three-pixel stroke of their outlines.

usage: check_graphics_periphery.py SCRIPT_RUNNER DATA_FOLDER ASSETS
"""
import json
import logging
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import pywavefront
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
from render_check import box_model  # noqa: E402

RUNNER, DATA, ASSETS = sys.argv[1:4]
SCRIPT = os.path.join(DATA, "periphery.as")
GL_ENV = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", MESA_SHADER_CACHE_DISABLE="true")
W, H, FOV = 640, 480, 45.0
RENDER_NODE = np.array([-0.6, -0.5, 3.0])
RENDER_MOVED = (2, np.array([1.4, -0.2, 0.0]))
RENDER_COLOUR = "rgb(255,128,64)"
FAILURES = []
CORNERS = np.array([(0, 0, 0), (0, 1, 0), (1, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.5)], dtype=float)
UVS = np.array([(0, 1), (0, 0), (1, 1), (1, 1), (0, 0), (1, 0)], dtype=float)
NODE_POSITION = np.array([0.5, -1.0, 2.0])
MOVED = (2, np.array([2.0, -0.5, 0.25]))


def messages(log):
    """The logged lines without their level prefixes."""
    return [line.partition(": ")[2] for line in log.split("|")] if log else []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)[-2000:]), flush=True)
    if not ok:
        FAILURES.append(what)


def turn_y(points, degrees):
    """The engine's rotation about +Y (left-handed: +X turns towards -Z)."""
    a = math.radians(degrees)
    m = np.array([[math.cos(a), 0, math.sin(a)], [0, 1, 0], [-math.sin(a), 0, math.cos(a)]])
    return points @ m.T


def read_obj(path):
    logging.getLogger("pywavefront").setLevel(logging.ERROR)
    scene = pywavefront.Wavefront(path, collect_faces=True, parse=True)
    positions = np.array(scene.vertices, dtype=float)
    normals = np.array(scene.parser.normals, dtype=float)
    uvs = np.array(scene.parser.tex_coords, dtype=float)
    faces = [face for mesh in scene.mesh_list for face in mesh.faces]
    return positions, normals, uvs, faces


def closest(a, b):
    return float(np.abs(a - b).max()) if a.shape == b.shape else math.inf


def check_geometry(g, out_dir):
    check(g["exports"] == [True, True], "both custom geometry exports succeed", g["exports"])
    want = turn_y(CORNERS, 90) + NODE_POSITION
    positions, normals, uvs, faces = read_obj(os.path.join(out_dir, "first.obj"))
    check(closest(positions, want) <= 1e-5, "the export holds numpy's transform of the six vertices",
          (positions, want))
    check(closest(normals, np.tile(turn_y(np.array([[0, 0, -1.0]]), 90), (6, 1))) <= 1e-5,
          "the normals are turned with the node", normals)
    check(closest(uvs, UVS) <= 1e-6, "the texture coordinates are the defined ones", uvs)
    check(faces == [[0, 1, 2], [3, 4, 5]], "two triangles in definition order", faces)

    moved, _, _, _ = read_obj(os.path.join(out_dir, "second.obj"))
    want[MOVED[0]] = turn_y(MOVED[1][None, :], 90)[0] + NODE_POSITION
    check(closest(moved, want) <= 1e-5, "the second export moves vertex 2 alone", moved - want)

    check(g["earlyDefine"] == "0 0 -1;0 1", "definitions before the first vertex set nothing", g["earlyDefine"])
    check(g["copiedHandleSame"], "a copied vertex handle is the same vertex")
    check(g["definedFields"] == "true,0.5 0.25 0 1", "DefineColor and DefineTangent reach the handle's fields",
          g["definedFields"])
    check(g["vertexColor"] == 0x80402010 and g["vertexTangent"] == [1.0, 2.0, 3.0, -1.0],
          "colour and tangent written in place", (g["vertexColor"], g["vertexTangent"]))
    rows = g["outOfRange"].split(";")
    check(rows[0] == "true,true,true,0,false", "out-of-range vertex, material and count reads", rows[0])
    check(rows[1] == "6", "an out-of-bounds Begin or Define leaves geometry 0 alone", rows[1])
    check(messages(rows[2]) == ["Material index out of bounds", "Geometry index out of bounds",
                                "Geometry index out of bounds"], "the engine's error lines", rows[2:])
    check(g["tooMany"] == 1 and "Too many geometries" in g["tooManyLog"],
          "65,537 geometries are refused with an error line", (g["tooMany"], g["tooManyLog"]))
    check(g["pastCurrent"] == "6,0", "a dropped current geometry takes no vertex", g["pastCurrent"])
    check(g["staleRead"] == 8.0 and g["numGeometriesAfterStale"] == 0,
          "kept handles read and write recycled vertices", (g["staleRead"], g["numGeometriesAfterStale"]))


def check_vertex_type():
    """The vertex type as registered: a plain reference type without factories, the five fields in record order."""
    result = subprocess.run([RUNNER, "--registered"], capture_output=True, text=True, timeout=60)
    types = next((json.loads(line)["objectTypes"] for line in result.stdout.splitlines() if line.startswith("{")),
                 [])
    vertex = next((t for t in types if t["name"] == "CustomGeometryVertex"), {})
    check(vertex.get("flags") == 0x1 and vertex.get("size") == 0 and not vertex.get("factories")
          and [b["behaviour"] for b in vertex.get("behaviours", [])] == ["ADDREF", "RELEASE"]
          and vertex.get("properties") == ["Vector3 position", "Vector3 normal", "uint color", "Vector2 texCoord",
                                           "Vector4 tangent"],
          "CustomGeometryVertex: asOBJ_REF, no factory, no-op counting, five fields in order", vertex)


def check_terrain(g, height_map):
    pixels = np.array(Image.open(height_map).convert("L"), dtype=np.float64)
    n = pixels.shape[0]
    # Vertex row z takes the image row counted from the bottom; heights are pixel values times spacing.y.
    want = np.array([[pixels[n - 1 - z, x] * 10.0 for x in range(n)] for z in range(n)]).ravel()
    got = np.array(g["heights"], dtype=np.float64)
    check(got.shape == want.shape and float(np.abs(got - want).max()) <= 1e-4,
          "GetHeight at every grid point is numpy's height from PIL's pixels",
          float(np.abs(got - want).max()) if got.shape == want.shape else got.shape)
    grid = np.array(g["expectedGrid"]).reshape(-1, 2)
    want_grid = np.array([(x, n - 1 - z) for z in range(n) for x in range(n)])
    check(np.array_equal(grid, want_grid), "WorldToHeightMap names each grid point's pixel", grid[:4])
    check(g["patches"] == "17 17;2 2;true;true,true,true,true,true;TerrainPatch",
          "17x17 vertices in 2x2 patches, both lookups agree, outside the grid null", g["patches"])
    check(g["patchRules"] == "8,4,1", "patch size 6 ignored, LOD levels clamped to 1..4", g["patchRules"])
    check(g["settings"] == "true;true,15,42,3,true,false", "the drawable settings reach every patch",
          g["settings"])
    check(g["noNode"] == "0 0,0 0", "no grid before a height map; ApplyHeightMap without one changes nothing",
          g["noNode"])


def check_decals(g):
    rows = g["decals"].split(";")
    check(rows[0] == "true,true", "eight-argument AddDecal on the box is true", rows[0])
    before = [int(v) for v in rows[1].split(",")]
    after = [int(v) for v in rows[2].split(",")]
    check(before == [0, 0, 0] and after[0] == 2 and after[1] >= 6 and after[2] >= 6 and after[2] % 3 == 0,
          "the decal, vertex and index counts rise", rows[1:3])
    check(rows[3] == "false,ERROR: Null target drawable for decal", "a null target is refused with the error", rows[3])
    check(rows[4] == "0,0,0", "RemoveDecals(5) removes every decal", rows[4])
    limits, _, log = g["decalLimits"].partition(";")
    check(limits == "4,65536,6,393216,393216", "vertex limit 4..65536, index limit 6..393216", limits)
    check("393217" in log and "refused" in log, "an index limit past 393,216 logs its refusal", log)


def check_trail(g):
    rows = g["trail"].split(";")
    check(rows[0:2] == ["1", ""], "tail column 0 stores 1", rows[0:2])
    check(rows[2] == "16" and messages(rows[3]) == ["Max ribbon trail tail column is 16"], "tail column 40 stores 16 with the warning",
          rows[2:4])
    check(rows[4] == "0" and messages(rows[5]) == ["No parent node found, revert back to Face Camera type"],
          "bone mode without a parent keeps the face-camera type with the warning", rows[4:6])
    check(rows[6] == "1,0,1", "bone mode with a parent node is taken; TT_ values 0 and 1", rows[6])
    check(rows[7] == "0,false,true,true", "negative LOD bias stores 0, emitting and sorted read back, no zone",
          rows[7])


def project(points):
    """Pixels of camera-space points (camera at the origin looking along +Z, +Y up), top row first."""
    f = 1.0 / math.tan(math.radians(FOV) / 2)
    return [((p[0] * f / (W / H) / p[2] + 1) * W / 2, (1 - p[1] * f / p[2]) * H / 2) for p in points]


def check_render(folder):
    res = os.path.join(folder, "res")
    shutil.copytree(ASSETS, res)
    shutil.copy(os.path.join(DATA, "render.as"), res)
    png = os.path.join(folder, "render.png")
    result = subprocess.run([RUNNER, "--graphics", "egl", "--resource-dir", res, "--file", "render.as",
                             "--viewport-from-setup", "--frames", "1", "--png", png], env=GL_ENV,
                            capture_output=True, text=True, timeout=120)
    errors = [line for line in (result.stdout + result.stderr).splitlines() if "ERROR" in line]
    check(result.returncode == 0 and not errors and os.path.exists(png), "script_runner draws render.as",
          result.stdout[-1500:] + result.stderr[-1500:])
    if not os.path.exists(png):
        return
    corners = CORNERS.copy()
    corners[RENDER_MOVED[0]] = RENDER_MOVED[1]
    pixels = project(corners + RENDER_NODE)
    polygons = ["polygon " + " ".join("%.3f,%.3f" % (x - 0.5, y - 0.5) for x, y in pixels[i:i + 3])
                for i in (0, 3)]
    expected, outline, opaque = (os.path.join(folder, n + ".png") for n in ("expected", "outline", "opaque"))
    draw = sum((["-draw", p] for p in polygons), [])
    subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "+antialias", "-fill", RENDER_COLOUR]
                   + draw + [expected], check=True, timeout=60)
    subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", "none", "-stroke", "white",
                    "-strokewidth", "3"] + draw + [outline], check=True, timeout=60)
    subprocess.run(["convert", png, "-background", "black", "-alpha", "remove", "-alpha", "off", opaque],
                   check=True, timeout=60)
    compared = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", opaque, expected,
                               os.path.join(folder, "diff.png")], capture_output=True, text=True, timeout=60)
    ae = int(float(compared.stderr.split()[0]))
    stroke = np.asarray(Image.open(outline).convert("L")) > 0
    got = np.asarray(Image.open(opaque).convert("RGB")).astype(int)
    want = np.asarray(Image.open(expected).convert("RGB")).astype(int)
    check(got.shape == want.shape, "the frame is %dx%d" % (W, H), got.shape)
    if got.shape != want.shape:
        return
    differs = (np.abs(got - want) > 0.02 * 255).any(axis=2)
    inside = int((want.sum(axis=2) > 0).sum())
    check(ae <= int(stroke.sum()) and not (differs & ~stroke).any() and inside > 20000,
          "the render is ImageMagick's drawing of the triangles: %d of %d pixels differ, on the outline" % (
              ae, inside), "%d off the stroke" % int((differs & ~stroke).sum()))


def main():
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "Models"))
        with open(os.path.join(folder, "Models", "Box.mdl"), "wb") as out:
            out.write(box_model())
        height_map = os.path.join(folder, "hm.png")
        subprocess.run(["convert", "-size", "17x17", "gradient:black-white", "-depth", "8", height_map], check=True)
        out_dir = os.path.join(folder, "out") + "/"
        os.makedirs(out_dir)
        with open(os.path.join(folder, "paths.as"), "w") as out:
            out.write('const String OUT_DIR = "%s";\n' % out_dir)
        with open(SCRIPT) as src, open(os.path.join(folder, "periphery.as"), "w") as dst:
            dst.write(src.read())
        result = subprocess.run([RUNNER, "--resource-dir", folder, "--allow-path", folder, "--scratch-dir", out_dir,
                                 "--file", "periphery.as", "--call-all", "t_", "--json", "--graphics", "egl"],
                                capture_output=True, text=True, timeout=120)
        report = next((json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")), None)
        check(report is not None and result.returncode == 0, "script_runner ran periphery.as",
              result.stdout[-1500:] + result.stderr[-3000:])
        check("Sanitizer" not in result.stderr and "runtime error" not in result.stderr, "no sanitizer report",
              result.stderr[-3000:])
        if report is None or "call_all" not in report:
            return 1
        for call in report["call_all"]:
            check(call["state"] == "finished", "%s finished" % call["decl"], call)
        g = report["globals"]
        for name, part in (("geometry", lambda: check_geometry(g, out_dir)),
                           ("terrain", lambda: check_terrain(g, height_map)),
                           ("decals", lambda: check_decals(g)), ("trail", lambda: check_trail(g))):
            try:
                part()
            except (KeyError, ValueError, IndexError, OSError) as error:
                check(False, name + " results readable", repr(error))
        check_vertex_type()
        check_render(folder)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
