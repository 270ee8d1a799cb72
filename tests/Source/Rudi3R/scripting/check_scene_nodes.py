#!/usr/bin/env python3
"""Nodes and scenes as scripts see them, judged by tools nobody here wrote:

- tree: the scene library's node tree fixture (tree.json) built by a script: every world matrix equals the
  transforms3d model's within 1e-5;
- files: a scene saved by SaveXML (xmllint, root "scene") and SaveJSON (Python's json) holds the tree's names,
  tags and IDs; a subtree instantiated twice from its XML gets fresh IDs, each copy's spline path refers inside
  that copy, and a null file gives null and no child;
- animation: node positions animated by value animations (WM_LOOP, WM_ONCE, WM_CLAMP, at their speeds) over
  --frames 40 --timestep 0.05 in the scene mode equal numpy/scipy's model past both ends;
- tables: lower-case type names, base-class names, child counts, index errors, handle conversions, Remove, tags,
  the ID constants, the script-class selections (a node with two matching instances twice, an interface no
  match), the node and scene globals, and the node-only members that a scene handle does not compile.

usage: check_scene_nodes.py SCRIPT_RUNNER DATA_DIR TREE_JSON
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
from node_model import Model, close  # noqa: E402

RUNNER, DATA, TREE = sys.argv[1:4]
TOLERANCE = 1e-5
FAILURES = []
FRAMES, STEP = 40, 0.05
# Position animations of the movers: wrap mode, speed, method, keys (the first key after 0, so the start is before
# it; 40 frames at the speeds run well past the last).
MOVERS = [
    ("WM_LOOP", 1.5, "linear", [(0.3, (0.0, 1.0, 2.0)), (0.8, (4.0, -1.0, 0.5)), (1.6, (1.0, 1.0, 1.0))]),
    ("WM_ONCE", 2.0, "spline", [(0.3, (1.0, 0.0, 0.0)), (1.0, (3.0, 2.0, -1.0)), (1.25, (0.0, 5.0, 2.0)),
                                (2.5, (-2.0, 1.0, 0.0))]),
    ("WM_CLAMP", 0.75, "linear", [(0.3, (2.0, 2.0, 2.0)), (1.1, (-1.0, 0.0, 3.0))]),
]
SPACES = {"local": "TS_LOCAL", "parent": "TS_PARENT", "world": "TS_WORLD"}
NODE_ONLY = ["s.SetDeepEnabled(true)", "s.ResetDeepEnabled()", "s.SetEnabledRecursive(false)", "s.MarkDirty()",
             "s.enabled = false", "bool e = s.enabledSelf", "s.Clone()"]


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def v3(v):
    return "Vector3(%r, %r, %r)" % tuple(float(x) for x in v)


def quat(q):
    return "Quaternion(%r, %r, %r, %r)" % tuple(float(x) for x in q)


def tree_script(fixture, paths):
    lines = ['String %s = "%s";' % item for item in paths.items()]
    lines += ["Array<String> treeNames;", "Array<float> treeWorlds;", "void t_tree()\n{", "    Scene@ root = Scene();"]
    root = fixture["root"]
    lines.append("    root.SetTransform(%s, %s, %s);" % (v3(root["position"]), quat(root["rotation"]),
                                                          v3(root["scale"])))
    names = []

    def ref(name):
        return "root" if name == "root" else 'root.GetChild("%s", true)' % name

    for op in fixture["ops"]:
        kind, name = op["op"], op.get("name")
        if kind == "create":
            names.append(name)
            lines.append('    %s.CreateChild("%s");' % (ref(op["parent"]), name))
        elif kind == "transform":
            lines.append("    %s.SetTransform(%s, %s, %s);" % (ref(name), v3(op["position"]), quat(op["rotation"]),
                                                               v3(op["scale"])))
        elif kind == "translate":
            lines.append("    %s.Translate(%s, %s);" % (ref(name), v3(op["delta"]), SPACES[op["space"]]))
        elif kind == "rotate":
            lines.append("    %s.Rotate(%s, %s);" % (ref(name), quat(op["delta"]), SPACES[op["space"]]))
        elif kind == "setParent":
            lines.append("    @%s.parent = %s;" % (ref(name), ref(op["parent"])))
        elif kind == "lookAt":
            lines.append("    %s.LookAt(%s, %s);" % (ref(name), v3(op["target"]), v3(op["up"])))
    for name in names:
        lines.append('    treeNames.Push("%s");' % name)
        lines.append('    { Array<float> w = WorldOf(%s); for (uint i = 0; i < 12; ++i) treeWorlds.Push(w[i]); }'
                     % ref(name))
    lines.append("}")
    return "\n".join(lines) + "\n"


def scene_script():
    lines = ["const uint MOVER_COUNT = %d;" % len(MOVERS), "ValueAnimation@ MoverAnimation(uint i)\n{",
             "    ValueAnimation@ a = ValueAnimation();"]
    for i, (wrap, speed, method, keys) in enumerate(MOVERS):
        lines.append("    if (i == %d)\n    {" % i)
        lines.append("        a.interpolationMethod = %s;" % ("IM_SPLINE" if method == "spline" else "IM_LINEAR"))
        for t, v in keys:
            lines.append("        a.SetKeyFrame(%rf, Variant(%s));" % (t, v3(v)))
        lines.append("    }")
    lines.append("    return a;\n}")
    lines.append("WrapMode MoverWrap(uint i)\n{\n    Array<WrapMode> modes = {%s};\n    return modes[i];\n}"
                 % ", ".join(m[0] for m in MOVERS))
    lines.append("float MoverSpeed(uint i)\n{\n    Array<float> speeds = {%s};\n    return speeds[i];\n}"
                 % ", ".join("%rf" % m[1] for m in MOVERS))
    return "\n".join(lines) + "\n"


def run(args):
    result = subprocess.run([RUNNER] + args, capture_output=True, text=True, timeout=120)
    return result


def report_of(result):
    for line in result.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    raise SystemExit("no report (%d): %s %s" % (result.returncode, result.stdout[-1500:], result.stderr[-1500:]))


def check_tree(g, fixture):
    model = Model(fixture["root"], check)
    for op in fixture["ops"]:
        model.apply(op)
    worst = 0.0
    for i, name in enumerate(g["treeNames"]):
        engine = np.array(g["treeWorlds"][12 * i:12 * i + 12]).reshape(3, 4)
        want = model.world(name)[:3, :]
        worst = max(worst, float(np.max(np.abs(engine - want) / np.maximum(1.0, np.abs(want)))))
        check(close(engine, want), "tree node %s: world matrix as transforms3d's" % name)
    print("tree: worst difference %.3g" % worst)


def check_files(g, paths):
    lint = subprocess.run(["xmllint", "--noout", paths["sceneXmlPath"]], capture_output=True, text=True)
    root = etree.parse(paths["sceneXmlPath"]).getroot()
    check(lint.returncode == 0 and root.tag == "scene", "xmllint reads the saved scene, root %s" % root.tag)

    def attribute(element, name):
        for a in element.findall("attribute"):
            if a.get("name") == name:
                return a.get("value") if a.get("value") is not None else [s.get("value") for s in a]
        return None

    xml_nodes = [(n.get("id"), attribute(n, "Name"), attribute(n, "Tags")) for n in root.iter("node")]
    want = [(str(i), n) for i, n in zip(g["savedIds"], g["savedNames"])]
    check([(i, n) for i, n, _ in xml_nodes] == want, "XML nodes in order with their IDs: %s" % xml_nodes)
    tags = {n: t for _, n, t in xml_nodes}
    check(tags.get("Rig") == ["face", "mask", "front"] and tags.get("PointA") == ["point"]
          and tags.get("Local") == ["local"], "XML tags: %s" % tags)

    for key in ("sceneXmlPath", "sceneJsonPath", "rigXmlPath"):
        second = next(line for line in open(paths[key]).read().splitlines() if line[:1].isspace())
        check(second.startswith("\t") and not second.startswith("\t\t"), "%s indents with one tab by default: %r"
              % (os.path.basename(paths[key]), second[:12]))

    data = json.load(open(paths["sceneJsonPath"]))

    def walk(node):
        for child in node.get("children", []):
            attrs = child.get("attributes", {})
            yield str(child.get("id")), attrs.get("Name"), attrs.get("Tags")
            yield from walk(child)

    json_nodes = list(walk(data))
    check([(i, n) for i, n, _ in json_nodes] == want and {n: t for _, n, t in json_nodes} == tags,
          "JSON nodes, IDs and tags: %s" % json_nodes)

    ids = g["copyIds"]
    check(len(ids) == 2 and ids[0] != ids[1] and not set(ids) & set(g["savedIds"]),
          "two instances get fresh IDs %s (saved %s)" % (ids, g["savedIds"]))
    check(g["copiesInside"] == [True, True], "each copy's spline path runs through that copy's own points, at its "
          "own position: %s" % g["copiesInside"])
    check(g["nullInstance"] and g["childrenAfterNull"] == 0, "a null file instantiates nothing")


def check_tables(g, calls):
    check(g["componentNames"] == ["SmoothedTransform", "SmoothedTransform", "StaticModel"],
          "exact and lower-case type names make the same component: %s" % g["componentNames"])
    check(g["baseNamesFind"] == [False, False, False, True, True],
          "base-class names match nothing, letter case does not matter, unknown names make nothing: %s"
          % g["baseNamesFind"])
    check(g["childCounts"] == [5, 2] and g["lastChild"], "numAllChildren 5, numChildren 2: %s" % g["childCounts"])
    for name in ("t_child_past_end", "t_component_past_end"):
        check(calls[name].get("exception") == "Index out of bounds", "%s raises: %s" % (name, calls[name]))
    check(g["conversions"] == [True] * 4, "handle conversions up, down and across: %s" % g["conversions"])
    check(g["removal"] == [True] * 5, "after Remove: node null, not effective, own flag kept: %s" % g["removal"])
    check(g["tagsRead"] == ["one", "two", "three", "four", "five;six", "exact"],
          "tags split by their separator only, compared exactly: %s" % g["tagsRead"])
    check(g["freeFunctionNode"], "node in a free function is null")
    check(g["constants"] == [1, 16777215, 16777216, 4294967295, 64], "ID constants: %s" % g["constants"])
    check(g["varNames"] == ["Speed", "", ""], "UnregisterAllVars forgets every name whatever its argument: %s"
          % g["varNames"])


def check_animation(trace):
    values = {}
    for entry in trace:
        name, axis, value = entry["text"].rsplit(" ", 2)
        if name.startswith("Mover"):
            values.setdefault((entry["frame"], name), [0.0, 0.0, 0.0])["xyz".index(axis)] = float(value)
    for i, (wrap, speed, method, keys) in enumerate(MOVERS):
        begin, end = keys[0][0], keys[-1][0]
        model_keys = [(t, "Vector3", np.array(v, float)) for t, v in keys]
        t = np.float32(0)
        worst, before, after = 0.0, 0, 0
        for frame in range(1, FRAMES + 1):
            t = np.float32(t + np.float32(np.float32(STEP) * np.float32(speed)))
            if wrap == "WM_LOOP":
                span = np.float32(end) - np.float32(begin)
                scaled = np.fmod(np.float32(t - np.float32(begin)), span)
                scaled = np.float32(np.float32(begin) + (scaled + span if scaled < 0 else scaled))
            else:
                scaled = min(max(t, np.float32(begin)), np.float32(end))
            before += t < begin
            after += t > end
            want = expected_value(method, 0.5, model_keys, float(scaled))
            got = np.array(values.get((frame, "Mover%d" % i), [np.nan] * 3))
            error = float(np.max(np.abs(got - want) / np.maximum(1.0, np.abs(want))))
            worst = max(worst, error if not np.isnan(error) else np.inf)
        check(worst <= TOLERANCE and before > 0 and after > 0,
              "Mover%d (%s, speed %g): %d frames, %d before the first key and %d past the last, worst difference %.3g"
              % (i, wrap, speed, FRAMES, before, after, worst))


def check_probe(trace):
    texts = [entry["text"] for entry in trace]
    check("class Base: Two,Two,One" in texts, "a node with two matching instances is listed twice: %s" % texts)
    check("class Marker: " in texts, "an interface of that name matches nothing")
    check("any script: Probe,Two,One,Marked" in texts, "without a class each node once")
    check("method node: own" in texts and "free function: null scene" in texts,
          "node and scene in a method and in a free function: %s" % texts)


def check_node_only(folder):
    for statement in NODE_ONLY:
        wrong = run(["--resource-dir", folder, "--define", "void f(Scene@ s, File@ none) { %s; }" % statement])
        right = run(["--resource-dir", folder, "--define",
                     "void f(Scene@ scene, File@ none) { Node@ s = scene; %s; }" % statement])
        check(wrong.returncode == 2 and right.returncode == 0,
              "%s: not on a scene (%d), on the scene as a node (%d)" % (statement, wrong.returncode, right.returncode))


def main():
    fixture = json.load(open(TREE))
    with tempfile.TemporaryDirectory() as folder:
        paths = {"sceneXmlPath": os.path.join(folder, "saved.xml"), "sceneJsonPath": os.path.join(folder, "saved.json"),
                 "rigXmlPath": os.path.join(folder, "rig.xml")}
        for name in ("nodes.as", "scene_probe.as"):
            with open(os.path.join(DATA, name)) as src, open(os.path.join(folder, name), "w") as dst:
                dst.write(src.read())
        with open(os.path.join(folder, "generated.as"), "w") as out:
            out.write(tree_script(fixture, paths))
        with open(os.path.join(folder, "generated_scene.as"), "w") as out:
            out.write(scene_script())

        result = run(["--resource-dir", folder, "--file", "nodes.as", "--call-all", "t_", "--json"])
        report = report_of(result)
        calls = {c["decl"].split(" ")[1].split("(")[0]: c for c in report["call_all"]}
        for name, call in calls.items():
            if not name.endswith("_past_end"):
                check(call["state"] == "finished", "%s finished (%s)" % (name, call.get("exception", call["state"])))
        g = report["globals"]
        check_tree(g, fixture)
        check_files(g, paths)
        check_tables(g, calls)

        result = run(["--resource-dir", folder, "--scene", "--node-script", "scene_probe.as:Probe", "--node-script",
                      "scene_probe.as:Animated", "--frames", str(FRAMES), "--timestep", str(STEP), "--json"])
        scene = report_of(result)
        check(result.returncode == 0 and not scene["problems"], "the scene run reports no problem: %s"
              % scene["problems"][:5])
        check_probe(scene["trace"])
        check_animation(scene["trace"])
        check_node_only(folder)
    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
