"""The demo's 3D frame: writes the lit test scene (five turned boxes with face normals, a matte material, a
directional light, a zone with ambient 0.2; the same again with a floor and shadows) into a resource folder and has
r3d-frame draw each off screen (surfaceless EGL on Mesa, 640x480, RenderPaths/Forward.xml) into a PNG. Given
script_runner, a third frame's scene is built by a script (scripts/demo_scene.as: a zone, a light, a camera, a floor
and a step of boxes on an empty scene), saved by script_runner and drawn the same way.

usage: demo_frame.py R3D_FRAME OUT_DIR [SCRIPT_RUNNER]"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "Source", "Rudi3R", "Graphics"))
from render_check import DIFFUSE, box_model, scene_xml  # noqa: E402

SCENES = (("lit", "five lit boxes"), ("shadowed", "the boxes over a floor, casting shadows"))
SCRIPTED = ("scripted", "a scene a script built (scripts/demo_scene.as)")


def write_resources(res):
    for sub in ("Models", "Materials", "Scenes"):
        os.makedirs(os.path.join(res, sub), exist_ok=True)
    with open(os.path.join(res, "Models/Box.mdl"), "wb") as out:
        out.write(box_model())
    with open(os.path.join(res, "Materials/Matte.xml"), "w") as out:
        out.write('<material><technique name="Techniques/NoTexture.xml" />'
                  '<parameter name="MatDiffColor" value="%g %g %g 1" /></material>\n' % DIFFUSE)
    with open(os.path.join(res, "Scenes/lit.xml"), "w") as out:
        out.write(scene_xml())
    with open(os.path.join(res, "Scenes/shadowed.xml"), "w") as out:
        out.write(scene_xml(shadows=True))
    with open(os.path.join(res, "Scenes/empty.xml"), "w") as out:
        out.write('<?xml version="1.0"?>\n<scene id="1" />\n')


def tail(output):
    return "".join("   | " + line + "\n" for line in output.splitlines()[-10:])


def build_scripted(runner, res):
    """Runs the demo's scene script on an empty scene and saves what it built as Scenes/scripted.xml."""
    saved = os.path.join(res, "Scenes", "scripted.xml")
    shutil.copy(os.path.join(ROOT, "scripts", "demo_scene.as"), os.path.join(res, "demo_scene.as"))
    result = subprocess.run([runner, "--resource-dir", res, "--scene", os.path.join(res, "Scenes", "empty.xml"),
                             "--file", "demo_scene.as", "--call", "void BuildScene()", "--save-scene", saved],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    if result.returncode != 0 or not os.path.exists(saved):
        print("   the script could not build its scene (exit %d):" % result.returncode)
        print(tail(result.stdout), end="")
        return False
    return True


def main():
    frame, out = sys.argv[1], sys.argv[2]
    runner = sys.argv[3] if len(sys.argv) > 3 else None
    res = os.path.join(out, "resources")
    write_resources(res)
    env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", XDG_RUNTIME_DIR=out)
    failed = 0
    scenes = list(SCENES)
    if runner:
        if build_scripted(runner, res):
            scenes.append(SCRIPTED)
        else:
            failed += 1
    for name, what in scenes:
        png = os.path.join(out, name + ".png")
        result = subprocess.run([frame, "--egl", "--resources", res, "--resources", os.path.join(ROOT, "assets", "rudi3r"),
                                 "--scene", "Scenes/%s.xml" % name, "--camera", "Camera", "--renderpath",
                                 "RenderPaths/Forward.xml", "--size", "640x480", "--png", png],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        if result.returncode != 0 or not os.path.exists(png):
            print("   the 3D engine could not draw %s (exit %d):" % (name, result.returncode))
            print(tail(result.stdout), end="")
            failed += 1
            continue
        print("   %s: %s" % (what, png))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
