#!/usr/bin/env python3
"""Judges the camera, texture, viewport and render-surface script classes through script_runner --graphics glx on
Mesa llvmpipe under a private Xvfb, running textures.as in a scratch resource folder (the render test's lit scene,
box model and material, ImageMagick images, the engine's assets linked in).

- The camera's setter rules read back (clip distances, fov, zoom and LOD bias clamps, the two ortho-size forms, the
  view-override flags, const plane setters), and the VO_ constants cannot be assigned.
- Projection, view, WorldToScreenPoint, ScreenToWorldPoint, GetScreenRay, halfViewSize and GetDistance of a fixed
  camera equal numpy's within 1e-5, and those with the viewport's three conversions equal camera_twin's C++ run of
  the same calls bit for bit.
- Viewport and render-surface rules: defaults, slots growing and stopping at 64, self links ignored, links and
  scenes read null once gone, a kept surface without its texture reads a null parent; texture rules, casts, formats.
- ImageMagick's gradient through Image, SetSize, SetData, GetImage().SavePNG comes back equal (compare -metric AE 0),
  an RGB one with 3 components, a float texture null; six tiles as a cube give the -Z tile for FACE_NEGATIVE_Z, face 7
  null and SetData false with an error line.
- A 128x128 target with viewport (scene, camera) updated always equals r3d-frame --rt of the same scene (AE 0); one
  degree more fov differs; a manual target differs until QueueUpdate, then equals; a cube target's +Z face equals.
  Frames after the scene is dropped skip the targets' viewports.
- The device-loss members on all five kinds (the graphics test build's LoseTextureData sets them).

Usage: check_graphics_textures.py RUNNER TESTBED_RUNNER CAMERA_TWIN R3D_FRAME DATA_FOLDER ASSETS
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
from gfxcheck import Xvfb  # noqa: E402
from render_check import quat_matrix, write_lit_scene  # noqa: E402

RUNNER, TESTBED, TWIN, FRAME, DATA, ASSETS = sys.argv[1:7]
FAILURES = []

# The camera check's inputs, in camera_twin's order: position, rotation (w x y z), fov, aspect, near, far, zoom, a
# world point, a screen point with depth, a screen ray point, the viewport rectangle, a pixel and its depth.
ROTATION = tuple(np.array((0.95, 0.1, -0.25, 0.15)) / np.linalg.norm((0.95, 0.1, -0.25, 0.15)))
CAMERA = [1.5, -2.0, -10.0, *ROTATION, 50.0, 1.5, 0.5, 200.0, 1.25, 0.5, -0.3, 4.0, 0.3, 0.7, 12.0, 0.25, 0.6,
          100, 50, 300, 250, 150, 120, 20.0]

TILE_COLOURS = ["red-blue", "green-yellow", "white-black", "cyan-magenta", "orange-purple", "navy-gold"]

RULES = {
    "t_camera_rules": {
        "clips": "0.01,0.01", "fov": "0,160", "zoomBias": "1e-06,1e-06", "orthoVector": "4,2,false",
        "orthoFloat": "3,1,true", "aspect": "1.5,false", "flags": "6,0 1 2 4", "state": "true,1,15,0.25 -0.5",
        "planes": "1 -2,1 -3,true,true", "component": "Rules,true,Camera"},
    "t_viewport_rules": {
        "empty": "null,null,null,true", "set": "true,true,true,1 2 30 40,false,set", "pathFromFile": "true",
        "dropped": "null,null,null,0"},
    "t_surface_rules": {
        "new": "1,0,16x8,2,true,null,null", "grown": "3,null,set,null", "limit": "3,64,set", "shrunk": "1",
        "links": "null,null,true,true,0,3", "linkGone": "null", "orphan": "null,0,1", "static": "null"},
    "t_texture_rules": {
        "unsized": "false,false,null", "levels": "7,32x16,1x1,0x0", "mips": "2,0,0", "address": "010,0,0",
        "sampling": "2,0.75,true,true", "format": "true,false,4,0,64x32", "casts": "true,null,true,Texture2D",
        "base": "Named,0,128"},
    "t_gl_images": {
        "gradient": "true,true,64x32x4,true", "rgb": "true,16x8x3,true", "float": "true,null",
        "cube": "truetruetruetruetruetrue,8x8x4,true,null,false", "cubeSurfaces": "set,null,null,true",
        "array": "true,2,true,null", "volume": "true,false,4x4"},
    "t_rt_setup": {"setup": "true,true"},
}
LOG_LINES = ["Illegal cube map face 7", "Viewport index 64 is above the limit of 63",
             "Viewport index 4000000000 is above the limit of 63", "Viewport count 65 is above the limit of 64",
             "Null image, can not set data", "Zero or negative texture dimensions"]
# The script subsystem's notice of the registration step this build does not have.
EXPECTED_WARNINGS = ["registration step 14"]


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + detail))
    if not ok:
        FAILURES.append(what)


def gl_env(folder, display):
    return dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", LP_NUM_THREADS="2",
                MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=folder)


def run_calls(runner, folder, script, env, extra=()):
    """The script file's t_ calls: {function: result} and the whole output."""
    done = subprocess.run([runner, "--graphics", "glx", "--resource-dir", folder, "--file", script, "--call-all",
                           "t_", "--json"] + list(extra), capture_output=True, text=True, timeout=180, env=env)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    check(done.returncode == 0 and lines, "script_runner runs %s (exit %d)" % (script, done.returncode),
          done.stdout[-3000:] + done.stderr[-3000:])
    results = {}
    for call in json.loads(lines[-1])["call_all"] if lines else []:
        function = call["decl"].split("(")[0].split()[-1]
        check(call["state"] == "finished", "%s finishes" % function, repr(call)[:600])
        results[function] = call.get("result")
    return results, done.stdout + done.stderr


def rows(result):
    return dict(row.split("=", 1) for row in result or [])


def compare(a, b):
    if not (os.path.exists(a) and os.path.exists(b)):
        return "missing"
    done = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True, timeout=60)
    return done.stderr.strip()


def write_resources(folder):
    write_lit_scene(folder)
    for sub in ("Shaders", "Techniques", "RenderPaths", "Textures"):
        os.symlink(os.path.join(ASSETS, sub), os.path.join(folder, sub))
    images = [("gradient.png", ["-size", "64x32", "gradient:red-blue", "-depth", "8", "PNG32:"]),
              ("rgb.png", ["-size", "16x8", "gradient:green-yellow", "-depth", "8", "PNG24:"])]
    images += [("face%d.png" % i, ["-size", "8x8", "gradient:" + c, "-depth", "8", "PNG32:"])
               for i, c in enumerate(TILE_COLOURS)]
    for name, args in images:
        subprocess.run(["convert"] + args[:-1] + [args[-1] + os.path.join(folder, name)], check=True, timeout=60)
    with open(os.path.join(DATA, "textures.as")) as source, open(os.path.join(folder, "textures.as"), "w") as out:
        out.write(source.read().replace("@OUT@", folder).replace("@CAMERA@", ", ".join("%r" % v for v in CAMERA)))
    shutil.copy(os.path.join(DATA, "gpu_members.as"), folder)


def numpy_camera():
    """The camera numbers of the script and twin, from the engine's formulas in float64."""
    p = np.array(CAMERA, np.float64)
    pos, rot = p[0:3], quat_matrix(p[3:7])
    fov, aspect, near, far, zoom = p[7:12]
    world = np.eye(4)
    world[:3, :3], world[:3, 3] = rot, pos
    view = np.linalg.inv(world)
    h = 1.0 / math.tan(math.radians(fov) / 2) * zoom
    projection = np.zeros((4, 4))
    projection[0, 0], projection[1, 1], projection[3, 2] = h / aspect, h, 1.0
    plain = projection.copy()
    projection[2, 2], projection[2, 3] = (far + near) / (far - near), -2 * far * near / (far - near)
    q = far / (far - near)
    plain[2, 2], plain[2, 3] = q, -q * near

    def transform(m, v):
        r = m @ np.append(v, 1.0)
        return r[:3] / r[3]

    eye = transform(view, p[12:15])
    clip = transform(plain, eye)
    screen = [clip[0] * 0.5 + 0.5, 1 - (clip[1] * 0.5 + 0.5)]
    inverse = np.linalg.inv(plain @ view)

    def ray(x, y):
        origin = transform(inverse, [2 * x - 1, 1 - 2 * y, 0.0])
        direction = transform(inverse, [2 * x - 1, 1 - 2 * y, 1.0]) - origin
        return origin, direction / np.linalg.norm(direction)

    origin, direction = ray(*p[15:17])
    depth = (view[:3, :3] @ direction)[2]
    point = origin + direction * max(p[17] - near, 0) / depth
    ray_origin, ray_direction = ray(*p[18:20])
    return list(projection.flatten()) + list(view[:3].flatten()) + screen + list(point) + list(ray_origin) + \
        list(ray_direction) + [math.tan(math.radians(fov) / 2) / zoom, float(np.linalg.norm(p[12:15] - pos))]


def check_camera(numbers, folder, env):
    twin = subprocess.run([TWIN] + ["%r" % v for v in CAMERA], capture_output=True, text=True, timeout=60)
    check(twin.returncode == 0, "camera_twin runs", twin.stderr[-1000:])
    twin_numbers = json.loads(twin.stdout) if twin.returncode == 0 else []
    check(numbers is not None and len(numbers) == 52 and numbers == twin_numbers,
          "the script's %d camera and viewport numbers equal the C++ twin's bit for bit" % len(numbers or []),
          "script %s\ntwin   %s" % (numbers, twin_numbers))
    want = numpy_camera()
    got = (numbers or [])[:len(want)]
    bad = [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if abs(g - w) > 1e-5 * max(1.0, abs(w))]
    check(len(got) == len(want) and not bad, "projection, view and the conversions equal numpy's within 1e-5",
          repr(bad[:6]))
    assign = subprocess.run([RUNNER, "--line", "VO_NONE = 3;"], capture_output=True, text=True, timeout=60)
    check(assign.returncode == 1 and "line 1: false" in assign.stdout, "a script cannot assign VO_NONE",
          assign.stdout[-800:])


def main():
    folder = tempfile.mkdtemp(prefix="check_graphics_textures_")
    try:
        write_resources(folder)
        with Xvfb() as x:
            env = gl_env(folder, x.display)
            results, log = run_calls(RUNNER, folder, "textures.as", env, ["--frames", "3"])
            reference = os.path.join(folder, "reference.png")
            drawn = subprocess.run([FRAME, "--resources", folder, "--scene", "Scenes/lit.xml", "--camera", "Camera",
                                    "--rt", "--size", "128x128", "--png", reference], capture_output=True, text=True,
                                   timeout=120, env=env)
            check(drawn.returncode == 0, "r3d-frame draws the scene into a 128x128 target", drawn.stderr[-1500:])
            gpu, _ = run_calls(TESTBED, folder, "gpu_members.as", env)

        for function, want in RULES.items():
            got = rows(results.get(function))
            for key, value in want.items():
                check(got.get(key) == value, "%s %s is %s" % (function, key, value), repr(got.get(key)))
        for line in LOG_LINES:
            check(line in log, "the log says \"%s\"" % line)
        unexpected = [l for l in log.splitlines() if l.startswith(("ERROR", "WARNING")) and
                      not any(want in l for want in LOG_LINES + EXPECTED_WARNINGS)]
        check(not unexpected, "nothing else is logged as an error or warning", "\n".join(unexpected[:10]))
        check_camera(results.get("t_camera_numbers"), folder, env)

        for got, want in (("gradient_read.png", "gradient.png"), ("rgb_read.png", "rgb.png"),
                          ("negz_read.png", "face5.png")):
            metric = compare(os.path.join(folder, got), os.path.join(folder, want))
            check(metric == "0", "%s read back equals %s (AE %s)" % (got, want, metric))
        for name, same in (("always", True), ("wider", False), ("manual1", False), ("manual2", True),
                           ("cube", True)):
            metric = compare(os.path.join(folder, name + ".png"), reference)
            ok = metric == "0" if same else metric not in ("0", "missing")
            check(ok, "the %s target %s r3d-frame's (AE %s)" % (name, "equals" if same else "differs from", metric))

        got = rows(gpu.get("t_gpu_members"))
        for kind in ("Texture", "Texture2D", "Texture2DArray", "Texture3D", "TextureCube"):
            check(got.get(kind) == "false,true,false", "%s reads its data lost, then cleared" % kind,
                  repr(got.get(kind)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
