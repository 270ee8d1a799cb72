#!/usr/bin/env python3
"""Judges the scene script API in what script_runner --registered shows against scene_api_declarations.txt: every
listed type holds exactly the listed behaviours, factories and methods in order (downcasts to types outside the
list, and the script-object methods of nodes, which later registrations add, left out), each a plain reference type of size 0; every listed enumeration
its values in order; the listed global properties and functions in order among the engine's own; no type converts
to itself; registration reported nothing.

usage: check_scene_registry.py SCRIPT_RUNNER LAYER_DECLARATIONS SCENE_DECLARATIONS
"""
import os
import re
import subprocess
import sys
import tempfile
import json

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_binding_registry import AS_OBJ_REF, PENDING_STEP, held, normalise, read_declarations  # noqa: E402

CAST = re.compile(r"^([A-Za-z0-9_]+)@ ?opImplCast\(\)$")
# Types the graphics step goes on to add members to (the debug renderer's drawing methods, the scene's debug
# renderer and octree accessors): their listed members come first, the later ones after them.
LATER_MEMBERS = {"DebugRenderer", "Scene"}
# What the script API's step adds at the end of "Node" and "Scene" (script_api_globals.txt lists them).
LATER_NODE_METHODS = {normalise(d) for d in (
    "ScriptObject@+ CreateScriptObject(ScriptFile@+, const String&in, CreateMode mode = REPLICATED)",
    "ScriptObject@+ CreateScriptObject(const String&in, const String&in, CreateMode mode = REPLICATED)",
    "ScriptObject@+ GetScriptObject() const", "ScriptObject@+ GetScriptObject(const String&in) const",
    "ScriptObject@+ get_scriptObject() const")}


def sections(path):
    """The enum and globals sections of the scene list, and its text without them."""
    enums, globals_, rest = {}, [], []
    current = None
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if current is None and (line.startswith("enum ") or line == "globals"):
            current = line
            if line != "globals":
                enums[line[5:]] = []
            continue
        if current is not None:
            if line == "end":
                current = None
            elif line and not line.startswith("#"):
                (globals_ if current == "globals" else enums[current[5:]]).append(line)
            continue
        rest.append(raw)
    return enums, globals_, "".join(rest)


def arrays(declaration):
    """The engine writes the default array template "Array<T>" as "T[]"."""
    while "Array<" in declaration:
        start = declaration.index("Array<")
        depth, end = 0, start + len("Array")
        for end in range(start + len("Array"), len(declaration)):
            depth += {"<": 1, ">": -1}.get(declaration[end], 0)
            if depth == 0:
                break
        declaration = declaration[:start] + declaration[start + len("Array<"):end] + "[]" + declaration[end + 1:]
    return declaration


def tabs(declaration):
    """A tab inside a default argument as the list writes it."""
    return declaration.replace("\t", "\\t")


def registered(runner):
    result = subprocess.run([runner, "--registered"], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise SystemExit("%s --registered exited %d: %s" % (runner, result.returncode, result.stderr[-2000:]))
    return json.loads(result.stdout)


def judge(registry, expected, enums, globals_):
    """The faults of one runner's registry against the lists."""
    types = {t["name"]: t for t in registry["objectTypes"]}
    faults = []
    for name, lines in expected.items():
        if name not in types:
            faults.append("%s: not registered" % name)
            continue
        t = dict(types[name])
        t["methods"] = [tabs(d) for d in t["methods"]
                        if not (CAST.match(normalise(d)) and CAST.match(normalise(d)).group(1) not in expected
                                and CAST.match(normalise(d)).group(1) not in ("RefCounted", "Object", "Resource"))
                        and normalise(d) not in LATER_NODE_METHODS]
        found = held(t)
        for kind in ("behaviour", "factory", "method"):
            want = [line for line in lines if line[0].startswith(kind)]
            got = [line for line in found if line[0].startswith(kind)]
            if kind == "behaviour":
                want, got = sorted(want), sorted(got)
            if kind == "method" and name in LATER_MEMBERS:
                got = got[:len(want)]
            for i in range(max(len(want), len(got))):
                w = want[i] if i < len(want) else None
                g = got[i] if i < len(got) else None
                if w != g:
                    faults.append("%s: %s %d is %s, expected %s" % (name, kind, i, g, w))
                    break
        if t["flags"] != AS_OBJ_REF or t["size"] != 0:
            faults.append("%s: flags %d size %d" % (name, t["flags"], t["size"]))

    registered_enums = {e["name"]: ["%s %d" % (v["name"], v["value"]) for v in e["values"]] for e in registry["enums"]}
    for name, values in enums.items():
        if registered_enums.get(name) != values:
            faults.append("enum %s is %s, expected %s" % (name, registered_enums.get(name), values))

    properties = [normalise(p["declaration"]) for p in registry["globalProperties"]]
    functions = [normalise(f["declaration"]) for f in registry["globalFunctions"]]
    for kind, held_list in (("property", properties), ("function", functions)):
        want = [normalise(arrays(line.split(" ", 1)[1])) for line in globals_ if line.startswith(kind + " ")]
        got = [d for d in held_list if d in want]
        if got != want:
            faults.append("global %s list %s, expected %s" % (kind, got, want))

    for t in registry["objectTypes"]:
        if normalise(t["name"] + "@+ opImplCast()") in [normalise(d) for d in t["methods"]]:
            faults.append("%s converts to itself" % t["name"])
    # Steps of other script APIs that this build does not have yet say so, and only that.
    messages = [m for m in registry["messages"] if not PENDING_STEP.match(m["text"])]
    if messages or registry["registrationErrors"]:
        faults.append("registration reported %d errors and %s" % (registry["registrationErrors"], messages))

    return faults


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    product, layers, scene = sys.argv[1:]
    enums, globals_, scene_text = sections(scene)
    layer_blocks = "".join(line for line in open(layers, encoding="utf-8"))
    layer_blocks = layer_blocks[:layer_blocks.index("\ntype ")]
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as merged:
        merged.write(layer_blocks + "\n" + scene_text)
    try:
        expected = {name: [(kind, normalise(arrays(d))) for kind, d in lines]
                    for name, lines in read_declarations(merged.name).items()}
    finally:
        os.unlink(merged.name)

    registry = registered(product)
    faults = ["the scene step did not run"] if any("(RegisterSceneAPI)" in m["text"] for m in registry["messages"]) \
        else judge(registry, expected, enums, globals_)
    if faults:
        print("\n".join(faults))
        return 1
    print("%d scene types, %d declarations, %d enumerations and %d globals as listed; nothing reported" % (
        len(expected), sum(len(v) for v in expected.values()), len(enums), len(globals_)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
