#!/usr/bin/env python3
"""The graphics device and the renderer from a script, on a GL device under a private Xvfb.

renderer.as gives the lit scene of lit.as to the renderer itself (renderer.viewports[0], no harness viewport); the
frame script_runner reads back equals the scene file drawn by r3d-frame (ImageMagick's compare, AE 0), and the
script's own graphics.TakeScreenShot saved as PNG equals that read-back (AE 0). Then the tables: the device's size
and lists, the VSM parameters' limits, the viewport list growing, shrinking and refusing an index past its cap,
the quality constants (assigning one does not compile), the render path kept against null, the counters 0 before
the first frame, the lit frame's after it and a shadowed frame's, and shader dumps refused with one error line each.

usage: check_graphics_renderer.py SCRIPT_RUNNER R3D_FRAME ASSETS DATA_DIR
"""
import os
import shutil
import subprocess
import sys

from check_graphics_scene import FAILURES, Scenes, Xvfb, check, report

DUMP_REFUSED = "Refused to dump shaders to "


def renderer_frame(scenes, data):
    shutil.copy(os.path.join(data, "renderer.as"), scenes.res)
    shot = os.path.join(scenes.tmp, "out", "shot.png")
    os.makedirs(os.path.dirname(shot))
    includes = {"brightness.as": "const float BRIGHTNESS = 1.0f;", "shot.as": 'const String OUT_SHOT = "%s";' % shot}
    for include, text in includes.items():
        with open(os.path.join(scenes.res, include), "w") as out:
            out.write(text + "\n")
    png = os.path.join(os.path.dirname(shot), "renderer.png")
    result = subprocess.run([scenes.runner, "--graphics", "--resource-dir", scenes.res, "--allow-path", scenes.res,
                             "--scratch-dir",
                             os.path.dirname(shot), "--file", "renderer.as", "--call-all", "t_", "--frames", "3",
                             "--png", png, "--json"], env=scenes.env(), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=180)
    run = report(result.stdout)
    errors = [line for line in result.stdout.splitlines() if "ERROR" in line]
    refused = [line for line in errors if DUMP_REFUSED in line]
    capped = [line for line in errors if "iewport" in line]
    check(result.returncode == 0 and run.get("compiled") and os.path.exists(png), "script_runner draws renderer.as",
          result.stdout[-3000:])
    check(len(refused) == 3 and len(errors) == 4 and len(capped) == 1,
          "three dumps refused and the viewport past the cap, one error line each", errors)
    for call in run.get("call_all", []):
        check(call["state"] == "finished", "%s finished" % call["decl"], call)
    loaded = scenes.loaded("renderer_xml", "Scenes/lit.xml")
    ae = scenes.ae(png, loaded)
    check(ae == 0, "the lit scene in the script's own viewport equals its scene file drawn by the loader (AE %d)" % ae)
    ae = scenes.ae(shot, png)
    check(ae == 0, "the script's screenshot equals the runner's read-back (AE %d)" % ae)
    check(not [f for f in os.listdir(os.path.dirname(shot)) if f not in ("shot.png", "renderer.png")]
          and not os.path.exists(os.path.join(scenes.res, "..", "escape.xml")), "no shader dump was written")
    return run.get("globals", {})


def tables(g):
    check(g.get("graphicsTable") == [640, 480, 1, 0], "the device: 640x480, one sample, no display modes",
          g.get("graphicsTable"))
    check(g.get("graphicsChecks") == [True] * 5, "graphics: one object, lists never null and new each read, no "
          "screenshot into null, an initialised device", g.get("graphicsChecks"))
    check(g.get("multiSampleLevels") == [1], "multiSampleLevels is [1]", g.get("multiSampleLevels"))
    check(g.get("vsm") == [0, 1, 0.5, 0.25], "VSM parameters: (-1, 2) stored as (0, 1), the two-value form alike",
          g.get("vsm"))
    check(g.get("viewportChecks") == [True] * 5 and g.get("viewportRefs") == [1, 0],
          "viewports: new entries empty, the renderer holds a reference until the list shrinks, index 64 refused",
          (g.get("viewportChecks"), g.get("viewportRefs")))
    check(g.get("qualities") == [0, 1, 2, 15], "QUALITY_LOW .. QUALITY_MAX read 0, 1, 2, 15", g.get("qualities"))
    check(g.get("rendererChecks") == [True] * 5, "renderer: null render paths ignored, no light materials, "
          "settings kept, one object through a const handle", g.get("rendererChecks"))
    check(g.get("countersBefore") == [0] * 9, "every counter 0 before the first frame", g.get("countersBefore"))
    # One view of five boxes and one light without shadows; the first view is the only one.
    check(g.get("countersAfter") == [1, 5, 5, 1, 1, 0, 0, 0, 0], "the lit frame's counters",
          g.get("countersAfter"))
    check(g.get("countersShadowed") == [1, 5, 5, 1, 1, 1, 1, 0, 0], "a frame with a shadowed light counts its map",
          g.get("countersShadowed"))
    check(g.get("shotTaken") is True and g.get("shotSaved") is True, "the screenshot was taken and saved")


def constants(runner):
    result = subprocess.run([runner, "--line", "int q = QUALITY_MAX;", "--line", "QUALITY_MAX = 3;"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    verdicts = [line.split()[2] for line in result.stdout.splitlines() if line.startswith("line ")]
    check(verdicts == ["true", "false"], "QUALITY_MAX reads, and assigning it does not compile", verdicts)


def main():
    runner, frame, assets, data = sys.argv[1:5]
    with Xvfb() as x:
        scenes = Scenes(runner, frame, assets, data, x.display)
        try:
            tables(renderer_frame(scenes, data))
            constants(runner)
        finally:
            if FAILURES:
                print("kept " + scenes.tmp)
            else:
                shutil.rmtree(scenes.tmp, ignore_errors=True)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
