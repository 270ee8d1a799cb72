#!/usr/bin/env python3
"""Value and object animations and the object categories as scripts see them, through script_runner --file
--call-all t_ --json, judged by tools nobody here wrote:

- samples: float and Vector3 animations (linear and spline, uneven keys, open and closed) built by a script from the
  table below and sampled by GetAnimationValue before, between and past the keys, against numpy's float32 lerp and
  scipy's CubicHermiteSpline with the engine's tangent rule (the scene library's own oracle model), within 1e-5;
- object animation: three attributes with WM_LOOP, WM_ONCE, WM_CLAMP and speeds, saved by the script with
  Save(File@+): xmllint reads it, lxml finds every name, key, wrap mode and speed in order, and the animation loaded
  back by the script samples as the one it saved;
- categories: GetObjectCategories and GetObjectsByCategory of "Scene" and of two categories the context holds out of
  order equal Python's sorted() (byte order) of what the runner's context lists, "scene" gives an empty list;
- tables: the lookups of a name without an entry, an animation without key frames (an empty value, begin +inf and
  end -inf), a key at a time already keyed, the named factory, attribute indices out of range.

usage: check_scene_animation.py SCRIPT_RUNNER DATA_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Scene"))
from anim_model import expected_value  # noqa: E402

RUNNER, DATA = sys.argv[1], sys.argv[2]
TOLERANCE = 1e-5
FAILURES = []

# name, value type, method, tension, keys (time, value); "closed" cases end on their first value.
CASES = [
    ("float_linear_uneven", "Float", "linear", 0.5, [(0.0, 1.0), (0.3, 4.0), (2.0, -2.0), (2.25, 0.5)]),
    ("float_spline_open", "Float", "spline", 0.3, [(0.0, 2.0), (1.0, 5.0), (3.0, -1.0), (3.5, 0.0), (5.0, 3.0)]),
    ("float_spline_closed", "Float", "spline", 0.7, [(0.5, 2.0), (1.0, 5.0), (3.0, -1.0), (4.25, 2.0)]),
    ("vector3_linear_closed", "Vector3", "linear", 0.5,
     [(0.0, (1.0, 2.0, 3.0)), (0.7, (-1.0, 0.5, 2.0)), (2.0, (4.0, -3.0, 0.0)), (2.1, (1.0, 2.0, 3.0))]),
    ("vector3_spline_open", "Vector3", "spline", 0.5,
     [(1.0, (0.0, 0.0, 0.0)), (1.5, (2.0, 1.0, -1.0)), (3.5, (-2.0, 4.0, 0.5)), (4.0, (1.0, 1.0, 1.0))]),
]
# Three attributes of the object animation: name, wrap mode, speed, keys.
ENTRIES = [
    ("Position", "WM_LOOP", 1.0, [(0.0, (0.0, 0.0, 0.0)), (1.0, (1.0, 2.0, 3.0))]),
    ("Scale", "WM_ONCE", 2.5, [(0.0, (1.0, 1.0, 1.0)), (0.5, (2.0, 2.0, 2.0)), (2.0, (0.5, 0.5, 0.5))]),
    ("Name", "WM_CLAMP", 0.25, [(0.0, "first"), (1.5, "second")]),
]
WRAP_NAMES = {"WM_LOOP": "Loop", "WM_ONCE": "Once", "WM_CLAMP": "Clamp"}


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def literal(value):
    if isinstance(value, str):
        return 'Variant("%s")' % value
    if isinstance(value, tuple):
        return "Variant(Vector3(%r, %r, %r))" % value
    return "Variant(%rf)" % value


def sample_times(keys):
    begin, end = keys[0][0], keys[-1][0]
    return [float(np.float32(t)) for t in np.arange(begin - 1.0, end + 1.0, 0.05)]


def build_script(folder):
    """The generated part: one builder and one sampler per case, and the object animation's entries."""
    lines = []
    for name, vtype, method, tension, keys in CASES:
        getter = "GetFloat()" if vtype == "Float" else "GetVector3()"
        element = "float" if vtype == "Float" else "Vector3"
        times = sample_times(keys)
        lines.append("Array<float> %s_times = {%s};" % (name, ", ".join("%r" % t for t in times)))
        lines.append("Array<%s> %s_values;" % (element, name))
        lines.append("void t_sample_%s()\n{" % name)
        lines.append("    ValueAnimation@ a = ValueAnimation();")
        lines.append("    a.interpolationMethod = %s;" % ("IM_SPLINE" if method == "spline" else "IM_LINEAR"))
        lines.append("    a.splineTension = %rf;" % tension)
        # Keys out of time order: the animation keeps them sorted.
        for t, v in keys[1:] + keys[:1]:
            lines.append("    a.SetKeyFrame(%rf, %s);" % (t, literal(v)))
        lines.append("    for (uint i = 0; i < %s_times.length; ++i)" % name)
        lines.append("        %s_values.Push(a.GetAnimationValue(%s_times[i]).%s);" % (name, name, getter))
        lines.append("}")
    lines.append("ObjectAnimation@ BuildObjectAnimation()\n{")
    lines.append("    ObjectAnimation@ o = ObjectAnimation();")
    for name, wrap, speed, keys in ENTRIES:
        lines.append("    {\n        ValueAnimation@ a = ValueAnimation();")
        for t, v in keys:
            lines.append("        a.SetKeyFrame(%rf, %s);" % (t, literal(v)))
        lines.append('        o.AddAttributeAnimation("%s", a, %s, %rf);\n    }' % (name, wrap, speed))
    lines.append("    return o;\n}")
    with open(os.path.join(folder, "generated.as"), "w") as out:
        out.write("\n".join(lines) + "\n")


def run(folder, saved):
    command = [RUNNER, "--resource-dir", folder, "--file", "animation.as", "--call-all", "t_", "--json",
               "--categories", "--call", "void SetSavePath(const String&in)", "--arg", "string:" + saved]
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    check(result.returncode in (0, 1), "script_runner ran (%d): %s" % (result.returncode, result.stderr[-1500:]))
    report, categories = None, None
    for line in result.stdout.splitlines():
        if line.startswith("categories "):
            categories = json.loads(line[len("categories "):])
        elif line.startswith("{"):
            report = json.loads(line)
    if report is None:
        raise SystemExit("no report: %s %s" % (result.stdout[-2000:], result.stderr[-2000:]))
    return report, categories


def call_states(report):
    return {c["decl"].split(" ")[1].split("(")[0]: c for c in report["call_all"]}


def check_samples(g):
    for name, vtype, method, tension, keys in CASES:
        times = g[name + "_times"]
        values = g[name + "_values"]
        model_keys = [(t, vtype, np.atleast_1d(np.array(v, dtype=float))) for t, v in keys]
        worst = 0.0
        for t, got in zip(times, values):
            want = expected_value(method, tension, model_keys, t)
            error = float(np.max(np.abs(np.atleast_1d(got) - want) / np.maximum(1.0, np.abs(want))))
            worst = max(worst, error)
        check(len(values) == len(times) and len(times) > 40 and worst <= TOLERANCE,
              "%s: %d samples from %g to %g, worst difference %.3g" % (name, len(values), times[0], times[-1], worst))


def check_saved(path, g):
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    check(lint.returncode == 0, "xmllint reads the saved object animation: %s" % lint.stderr.strip())
    root = etree.parse(path).getroot()
    entries = root.findall("attributeanimation")
    check([e.get("name") for e in entries] == [e[0] for e in ENTRIES], "entry names in order: %s" %
          [e.get("name") for e in entries])
    for (name, wrap, speed, keys), entry in zip(ENTRIES, entries):
        times = [float(k.get("time")) for k in entry.findall("keyframe")]
        texts = [k.get("value") for k in entry.findall("keyframe")]
        want = [v if isinstance(v, str) else " ".join("%g" % c for c in np.atleast_1d(v)) for _, v in keys]
        got = [t if name == "Name" else " ".join("%g" % float(c) for c in t.split()) for t in texts]
        check(times == [t for t, _ in keys] and got == want and entry.get("wrapmode") == WRAP_NAMES[wrap]
              and abs(float(entry.get("speed")) - speed) < 1e-6,
              "%s: keys %s at %s, wrap mode %s, speed %s" % (name, got, times, entry.get("wrapmode"),
                                                             entry.get("speed")))
    check(g["loadedSamples"] == g["savedSamples"] and len(g["savedSamples"]) == 3 * 10,
          "loaded back, the object animation samples as the one saved (%d values)" % len(g["savedSamples"]))


def check_categories(g, categories):
    check(categories is not None and g["categories"] == sorted(categories),
          "GetObjectCategories is sorted() of the context's %s" % categories)
    names = categories.get("Scene", []) if categories else []
    check(len(names) > 1 and g["sceneObjects"] == sorted(names),
          'GetObjectsByCategory("Scene") %s is sorted() of %s' % (g["sceneObjects"], names))
    check(g["lowerCaseObjects"] == [], 'GetObjectsByCategory("scene") is empty')
    for name, key in (("Logic", "logicObjects"), ("Geometry", "geometryObjects")):
        listed = categories.get(name, []) if categories else []
        check(listed != sorted(listed) and g[key] == sorted(listed),
              "GetObjectsByCategory(%r) sorts the context's order %s" % (name, listed))


def check_tables(g, calls):
    check(g["unknownSpeeds"] == [1.0, 1.0] and g["unknownWrapModes"] == [0, 0] and g["unknownAnimationsNull"],
          "speeds, wrapModes, attributeAnimations and the Get members of an unknown name: 1.0, WM_LOOP, null")
    check(g["keylessEmpty"] and g["keylessTimes"] == ["inf", "-inf"],
          "an animation without key frames: empty value, begin %s, end %s" % tuple(g["keylessTimes"]))
    # Keyed 2 at 0 and 4 at 1, then 9 at 0 again: the first key stays (before it the line through the first two).
    check(g["rekeyed"] == [2.0, 0.0, 1.0], "SetKeyFrame at a time already keyed changes nothing: %s" % g["rekeyed"])
    check(g["factoryNames"] == ["named", ""] and g["factoryCached"] == [False, False],
          "the named factory sets name (%s), neither object is in the cache" % g["factoryNames"])
    raised = calls.get("t_attribute_info_past_end", {})
    check(raised.get("exception") == "Index out of bounds", "attributeInfos past the end raises: %s" % raised)
    check(g["attributePastEnd"], "attributes past the end is an empty Variant and the script goes on")
    check(g["lastAttributeName"] == "Network Parent Node", "attributeInfos[numAttributes - 1] is the node's last attribute: %r"
          % g["lastAttributeName"])


def main():
    with tempfile.TemporaryDirectory() as folder:
        for name in ("animation.as",):
            with open(os.path.join(DATA, name)) as src, open(os.path.join(folder, name), "w") as dst:
                dst.write(src.read())
        build_script(folder)
        saved = os.path.join(folder, "saved_objanim.xml")
        report, categories = run(folder, saved)
        calls = call_states(report)
        g = report["globals"]
        for name, call in calls.items():
            if name != "t_attribute_info_past_end":
                check(call["state"] == "finished", "%s finished (%s)" % (name, call.get("exception", call["state"])))
        check_samples(g)
        if os.path.exists(saved):
            check_saved(saved, g)
        else:
            check(False, "the script saved the object animation to %s" % saved)
        check_categories(g, categories)
        check_tables(g, calls)
    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
