#!/usr/bin/python3
"""Value animations sampled by the engine, recomputed with scipy and numpy; playback steps; object animations
through XML, JSON and XML again.

Splines are cubic Hermite segments: per segment a scipy CubicHermiteSpline with the tangent rule (inner keys
(v[i+1] - v[i-1]) x tension; both ends the closing tangent when the first value equals the last, else zero) and
derivatives tangent / key interval. Linear quaternions are compared as rotations with scipy's Slerp (and, before
the first key, the same geodesic extended). Everything else is numpy. Samples run past both ends.

usage: anim_check.py RUDI3R_CHECK FIXTURES_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from lxml import etree
from scipy.spatial.transform import Rotation, Slerp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from anim_model import expected_value, segment  # noqa: E402

CHECK, FIXTURES = sys.argv[1], sys.argv[2]
TOLERANCE = 1e-5
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    result = subprocess.run([CHECK] + [str(a) for a in args], capture_output=True, text=True)
    check(result.returncode == 0, "%s failed: %s" % (args, result.stderr))
    return result.stdout


def read_animation(path):
    root = etree.parse(path).getroot()
    method = (root.get("interpolationmethod") or "Linear").lower()
    tension = float(root.get("splinetension") or 0.5)
    keys = [(float(k.get("time")), k.get("type"), np.array([float(x) for x in k.get("value").split()]))
            for k in root.findall("keyframe")]
    keys.sort(key=lambda k: k[0])
    return method, tension, keys


def expected_rotation(keys, t):
    times = [k[0] for k in keys]
    rotations = Rotation.from_quat([np.roll(k[2], -1) for k in keys])  # scipy keeps w last
    pair = segment(times, t)
    if pair is None:
        return rotations[len(keys) - 1]
    a, b = pair
    if t < times[a]:
        f = (t - times[a]) / (times[b] - times[a])
        relative = rotations[a].inv() * rotations[b]
        return rotations[a] * Rotation.from_rotvec(relative.as_rotvec() * f)
    return Slerp([times[a], times[b]], rotations[[a, b]])([t])[0]


def check_samples(name):
    path = os.path.join(FIXTURES, name)
    method, tension, keys = read_animation(path)
    begin, end = keys[0][0], keys[-1][0]
    lines = [json.loads(line) for line in run("anim-sample", path, begin - 1, end + 1, 0.05).splitlines()]
    check(len(lines) > 20, "%s: %d samples" % (name, len(lines)))
    worst = 0.0
    for line in lines:
        t, got = line["t"], np.array(line["v"])
        if keys[0][1] == "Quaternion" and method == "linear":
            engine = Rotation.from_quat(np.roll(got, -1))
            error = (engine.inv() * expected_rotation(keys, t)).magnitude()
        else:
            # Relative to the value's size: far outside the keys the extrapolated cubic grows large.
            want = expected_value(method, tension, keys, t)
            error = float(np.max(np.abs(got - want) / np.maximum(1.0, np.abs(want))))
        worst = max(worst, error)
        check(error <= TOLERANCE, "%s at %g: engine %s, expected differs by %g" % (name, t, got, error))
    print("%s: %d samples, worst difference %.3g" % (name, len(lines), worst))


def check_playback():
    loop = os.path.join(FIXTURES, "anim_loop_events.xml")
    # FrameZero and FrameTwo by hash: the first step sends frame 0, the wrapping one frame 2 and then frame 0.
    lines = run("anim-play", loop, "Loop", 1.9, 0.15).splitlines()
    events = [line for line in lines if line.startswith("event")]
    check(events == ["event 2080101109", "event 1063703391", "event 2080101109"], "loop events %s" % lines)
    check(lines[1].startswith("value 19 ") and abs(float(lines[-1].split()[1]) - 0.5) < 1e-5, "loop values %s" % lines)

    loop13 = os.path.join(FIXTURES, "anim_loop13.xml")
    lines = run("anim-play", loop13, "Loop", "=3.5", "=0.5").splitlines()
    check(lines == ["value 1.5 records 1", "value 2.5 records 1"], "loop over [1, 3]: %s" % lines)
    lines = run("anim-play", loop13, "Once", 1, 1, 0.5, 0.5).splitlines()
    check(lines == ["value 1 records 1", "value 2 records 1", "value 2.5 records 1", "value 3 records 0"],
          "once: %s" % lines)


def entries_from_xml(path):
    out = []
    for entry in etree.parse(path).getroot().findall("attributeanimation"):
        keys = [(float(k.get("time")), k.get("type"), k.get("value")) for k in entry.findall("keyframe")]
        frames = [(float(e.get("time")), int(e.get("eventtype")),
                   sorted((int(v.get("hash")), v.get("type"), v.get("value")) for v in e.find("eventdata")))
                  for e in entry.findall("eventframe")]
        out.append((entry.get("name"), entry.get("interpolationmethod").lower(), keys, frames, entry.get("wrapmode"),
                    float(entry.get("speed"))))
    return out


def entries_from_json(path):
    out = []
    for name, entry in json.load(open(path))["attributeanimations"].items():
        check(entry["name"] == name, "JSON entry name %s under %s" % (entry["name"], name))
        keys = [(float(k["time"]), k["value"]["type"], k["value"]["value"]) for k in entry["keyframes"]]
        frames = [(float(e["time"]), int(e["eventtype"]),
                   sorted((int(h), v["type"], v["value"]) for h, v in e["eventdata"].items()))
                  for e in entry["eventframes"]]
        out.append((name, entry["interpolationmethod"].lower(), keys, frames, entry["wrapmode"], float(entry["speed"])))
    return out


def check_round_trip():
    source = os.path.join(FIXTURES, "objanim.xml")
    with tempfile.TemporaryDirectory() as scratch:
        json_path, xml_path = os.path.join(scratch, "o.json"), os.path.join(scratch, "o.xml")
        run("anim-roundtrip", source, json_path, xml_path)
        for path in (source, xml_path):
            lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
            check(lint.returncode == 0, "xmllint refused %s: %s" % (path, lint.stderr))
        original = entries_from_xml(source)
        check(len(original) == 3, "fixture entries %d" % len(original))
        check(entries_from_json(json_path) == original, "JSON differs:\n%s\n%s" % (entries_from_json(json_path), original))
        check(entries_from_xml(xml_path) == original, "XML differs:\n%s\n%s" % (entries_from_xml(xml_path), original))


def main():
    for name in ("anim_float_spline_open.xml", "anim_float_spline_closed.xml", "anim_vector3_linear.xml",
                 "anim_color_linear.xml", "anim_quat_linear.xml", "anim_quat_spline.xml"):
        check_samples(name)
    check_playback()
    check_round_trip()
    for failure in failures[:40]:
        print("FAIL:", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
