#!/usr/bin/env python3
"""Animations, animated models and animation controllers from a script (animation/animation.as), on a two-bone
strip written by the model format's Python writer (Bone2 a child of Bone1, both at the pivot):

- the rows (--call-all t_ --json): channel bits; tracks made once per name, key frames kept in time order, indices
  past the end changing nothing, a negative length stored as 0, RemoveAllTracks answering true; triggers placed by
  fraction, replaced and re-ordered, a count above 65,536 refused with the engine's error line; key frames and
  triggers read past the end raising "Index out of bounds" (the caught read yields a default record); a clone
  keeping name, length, tracks and triggers with its only reference, its edits not reaching the source; a track
  handle kept across RemoveAllTracks (clean under the sanitizer); factory states with one reference, states kept
  past their removal, bone weights by name for one bone only, the non-master refusal with its error line; controller
  setters on an animation never played answering false; LoadXML through a Drawable handle running the animated
  model's own.
- Play("walk", 0, true) over 30 frames of 0.04 s: each frame's Bone2 rotation equals numpy's slerp of the two key
  frames at the controller's time within 1e-5, and the trigger at time 1 arrives exactly once, with 7.

- drawn (script_runner --graphics --viewport-from-setup on Mesa llvmpipe under a private Xvfb), each bar a geometry
  of its own material, through an orthographic camera whose units are the back buffer's pixels: after 25 frames
  (time 1, the quarter turn) the picture equals ImageMagick's two rectangles, the tip standing above the pivot
  (AE 0); after 30 frames (the turn going back) it differs.

  check_graphics_animation.py SCRIPT_RUNNER ASSETS DATA"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
from gfxcheck import Xvfb  # noqa: E402
from model_format import write_model  # noqa: E402
from quat_oracle import slerp  # noqa: E402

FAILURES = []
FRAMES, STEP = 30, 0.04
# Legacy mask: position, blend weights, blend indices.
SKIN_MASK = 0x1 | 0x100 | 0x200
VIEW = (640, 480)


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)[-3000:]), flush=True)
    if not ok:
        FAILURES.append(what)


def strip_model(split=False):
    """Bone1's bar left of the pivot and Bone2's right of it, their edges on whole units (the drawn view's pixel
    corners), rigidly weighted; one geometry, or one per bar (split) for a material each."""
    def vertex(x, y, bone):
        return struct.pack("<3f", x, y, 0.0) + struct.pack("<4f", 1, 0, 0, 0) + bytes([bone, 0, 0, 0])

    def bar(x0, x1, bone):
        return b"".join(vertex(x, y, bone) for x, y in ((x0, -16), (x1, -16), (x1, 16), (x0, 16)))
    vertices = bar(-96, -16, 0) + bar(0, 96, 1)
    bone = {"pos": (0, 0, 0), "rot": (1, 0, 0, 0)}
    levels = [[(0.0, 0, 0, 0, 0, 6)], [(0.0, 0, 0, 0, 6, 6)]] if split else [[(0.0, 0, 0, 0, 0, 12)]]
    return write_model({
        "vbs": [{"count": 8, "mask": SKIN_MASK, "data": vertices}],
        "ibs": [{"count": 12, "size": 2, "data": struct.pack("<12H", 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7)}],
        "geometries": [{"mapping": [], "levels": level} for level in levels],
        "morphs": [],
        "bones": [dict(bone, name="Bone1", parent=0), dict(bone, name="Bone2", parent=0)],
        "box": (-100, -100, -1, 100, 100, 1),
        "centres": [(0, 0, 0)] * len(levels),
    })


def pose(time):
    """Bone2's rotation at a time of the looped walk: key frames at 0 and 1 (90 degrees about z), length 2; past
    the last key frame the track turns back towards the first over the rest of the length."""
    start, end = np.array([1.0, 0, 0, 0]), np.array([np.cos(np.pi / 4), 0, 0, np.sin(np.pi / 4)])
    if time < 1.0:
        return slerp(start, end, time)
    return slerp(end, start, (time - 1.0) / (2.0 - 1.0))


def run(runner, res, *args, env=None):
    result = subprocess.run([runner, "--resource-dir", res, "--file", "animation.as", "--json"] + list(args),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120, env=env)
    start = result.stdout.find("{")
    try:
        report = json.loads(result.stdout[start:]) if start >= 0 else {}
    except json.JSONDecodeError:
        report = {}
    return result, report


ROWS = {
    "t_channels": "1 2 4",
    "t_tracks": "1 true 2 Bone2 true false 0.5 1 3 3 0 true 0",
    "t_triggers": "1 1 7 2 late 2 3 0",
    "t_out_of_bounds": "2 1",
    "t_clone": "c walk 2 1 2 1 1 2 1 2",
    "t_kept_track": "|0 1 Other |0",
    "t_states": "1 true true 1 true true 0.5 1 0 0.25 4294967295 0 1 2 true 0 [] 0 true true 0 1 2 true true",
    "t_controller_unknown": "false false false false [] 0 false false true",
    "t_load_through_drawable": "true true 2",
}


def material(colour):
    return ('<material><technique name="Techniques/NoTextureUnlit.xml" /><cull value="none" />'
            '<parameter name="MatDiffColor" value="%s 1" /></material>\n' % colour)


def compare(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=60)
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        return -1


def drawn(runner, res, tmp):
    """The walk drawn after 25 and 30 frames against the quarter turn's rectangles."""
    expected = os.path.join(tmp, "expected.png")
    # View pixel (320 + x, 240 - y) for unit (x, y): Bone1's bar stays put, Bone2's stands above the pivot.
    subprocess.run(["convert", "-size", "%dx%d" % VIEW, "xc:black", "-fill", "#ff0000", "-draw",
                    "rectangle 224,224 303,255", "-fill", "#00ff00", "-draw", "rectangle 304,144 335,239",
                    "-depth", "8", expected], check=True)
    with Xvfb() as x:
        env = dict(os.environ, DISPLAY=x.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                   LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=tmp)
        pictures = {}
        for frames in (25, 30):
            png = os.path.join(tmp, "walk%d.png" % frames)
            result, _ = run(runner, res, "--graphics", "--viewport-from-setup", "--frames", str(frames),
                            "--timestep", str(STEP), "--png", png, env=env)
            errors = [line for line in result.stdout.splitlines() if "ERROR" in line]
            check(result.returncode == 0 and not errors and os.path.exists(png),
                  "script_runner draws the walk for %d frames" % frames, result.stdout)
            pictures[frames] = png
    ae = compare(pictures[25], expected)
    check(ae == 0, "the quarter turn equals ImageMagick's rectangles (AE %d)" % ae)
    ae = compare(pictures[30], expected)
    check(ae > 0, "the turn going back differs (AE %d)" % ae)


def main():
    runner, assets, data = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="anim_check_")
    res = os.path.join(tmp, "res")
    try:
        shutil.copytree(assets, res)
        os.makedirs(os.path.join(res, "Materials"), exist_ok=True)
        shutil.copy(os.path.join(data, "animation", "animation.as"), res)
        files = {"Strip.mdl": strip_model(), "Bars.mdl": strip_model(split=True),
                 "Materials/Red.xml": material("1 0 0"), "Materials/Lime.xml": material("0 1 0"),
                 "view.as": "const float VIEW_HEIGHT = %d.0f;\n" % VIEW[1]}
        for name, content in files.items():
            with open(os.path.join(res, name), "wb" if isinstance(content, bytes) else "w") as out:
                out.write(content)

        result, report = run(runner, res, "--call-all", "t_")
        calls = {c["decl"].split()[1].split("(")[0]: c for c in report.get("call_all", [])}
        raising = ("t_raise_trigger", "t_raise_key_frame")
        check(set(calls) == set(ROWS) | set(raising) and
              all(c["state"] == "finished" for name, c in calls.items() if name not in raising),
              "animation.as runs every row", result.stdout)
        for name in raising:
            call = calls.get(name, {})
            check(call.get("state") == "exception" and call.get("exception") == "Index out of bounds",
                  "%s raises Index out of bounds" % name, call)
        for name, want in ROWS.items():
            got = calls.get(name, {}).get("result")
            check(got == want, "%s reads %s" % (name, want), got)
        check("Can not make 70000 animation triggers: at most 65536" in result.stdout, "the trigger cap logs once")
        check("Can not add animation state to non-master model" in result.stdout, "the non-master refusal logs")
        check("ERROR: Heap" not in result.stdout and "AddressSanitizer" not in result.stdout,
              "no sanitizer report", result.stdout)

        result, report = run(runner, res, "--call", "void Play()", "--frames", str(FRAMES), "--timestep", str(STEP))
        check(result.returncode == 0, "the strip plays for %d frames" % FRAMES, result.stdout)
        globals_ = report.get("globals", {})
        poses = np.asarray(globals_.get("poses", []), dtype=np.float64).reshape(-1, 4)
        times = np.asarray(globals_.get("times", []), dtype=np.float64)
        check(times.shape == (FRAMES,) and np.abs(times - STEP * np.arange(1, FRAMES + 1)).max() <= 1e-5,
              "the controller's time advances by %g a frame" % STEP, times)
        want = np.array([pose(t) for t in times])
        check(poses.shape == want.shape and poses.size and np.abs(poses - want).max() <= 1e-5,
              "Bone2 follows numpy's slerp within 1e-5 on each of %d frames" % FRAMES,
              poses[:4] if poses.shape != want.shape else np.abs(poses - want).max())
        check(globals_.get("triggers") == [7], "the trigger at time 1 comes once, with 7", globals_.get("triggers"))
        drawn(runner, res, tmp)
    finally:
        if FAILURES:
            print("kept " + tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
