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

  check_graphics_animation.py SCRIPT_RUNNER DATA"""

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
from model_format import write_model  # noqa: E402

FAILURES = []
FRAMES, STEP = 30, 0.04
# Legacy mask: position, colour, blend weights, blend indices.
SKIN_MASK = 0x1 | 0x4 | 0x100 | 0x200


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)[-3000:]), flush=True)
    if not ok:
        FAILURES.append(what)


def strip_model():
    def vertex(x, y, bone):
        return struct.pack("<3f", x, y, 0.0) + bytes((255, 255, 255, 255)) + struct.pack("<4f", 1, 0, 0, 0) + \
            bytes([bone, 0, 0, 0])
    corners = ((-0.75, -0.125), (0.0, -0.125), (0.0, 0.125), (-0.75, 0.125))
    vertices = b"".join(vertex(x, y, 0) for x, y in corners) + b"".join(vertex(x + 0.75, y, 1) for x, y in corners)
    bone = {"pos": (0, 0, 0), "rot": (1, 0, 0, 0)}
    return write_model({
        "vbs": [{"count": 8, "mask": SKIN_MASK, "data": vertices}],
        "ibs": [{"count": 12, "size": 2, "data": struct.pack("<12H", 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7)}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, 12)]}],
        "morphs": [],
        "bones": [dict(bone, name="Bone1", parent=0), dict(bone, name="Bone2", parent=0)],
        "box": (-1, -1, -1, 1, 1, 1),
        "centres": [(0, 0, 0)],
    })


def slerp(a, b, t):
    cos = float(np.dot(a, b))
    if cos < 0:
        cos, b = -cos, -b
    angle = np.arccos(min(cos, 1.0))
    s = np.sin(angle)
    if s > 0.001:
        return a * (np.sin(angle * (1 - t)) / s) + b * (np.sin(angle * t) / s)
    return a * (1 - t) + b * t


def pose(time):
    """Bone2's rotation at a time of the looped walk: key frames at 0 and 1 (90 degrees about z), length 2; past
    the last key frame the track turns back towards the first over the rest of the length."""
    start, end = np.array([1.0, 0, 0, 0]), np.array([np.cos(np.pi / 4), 0, 0, np.sin(np.pi / 4)])
    if time < 1.0:
        return slerp(start, end, time)
    return slerp(end, start, (time - 1.0) / (2.0 - 1.0))


def run(runner, res, *args):
    result = subprocess.run([runner, "--resource-dir", res, "--file", "animation.as", "--json"] + list(args),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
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


def main():
    runner, data = sys.argv[1:3]
    res = tempfile.mkdtemp(prefix="anim_check_")
    try:
        shutil.copy(os.path.join(data, "animation", "animation.as"), res)
        with open(os.path.join(res, "Strip.mdl"), "wb") as f:
            f.write(strip_model())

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
    finally:
        shutil.rmtree(res, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
