#!/usr/bin/env python3
"""Judges the graphics interface the product's script subsystem registers, from script_runner --registered.

Usage: check_graphics_registry.py SCRIPT_RUNNER LAYER_DECLARATIONS GRAPHICS_DECLARATIONS

LAYER_DECLARATIONS is binding_declarations.txt (the layer blocks), GRAPHICS_DECLARATIONS graphics_declarations.txt.
Every listed type must hold exactly its behaviours, factories and methods in order (the layers expanded from the
blocks), be a plain reference type of size 0 and never convert to itself; the listed globals must be registered in
order with their declarations (const exactly where listed), the enumerations with their values in order, and the
global functions once each, in the listed order; the types of registrations not built yet must be missing; the
graphics step must have run and registration reported nothing.
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_binding_registry import (AS_OBJ_REF, PENDING_STEP, normalise, read_declarations, registered,  # noqa
                                    type_faults)

RUNNER, LAYERS, GRAPHICS = sys.argv[1:4]
FAULTS = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAULTS.append(what)


def split_list(path):
    """The type and block lines for read_declarations, and the global, function and pending lines."""
    kept, extra = [], []
    for raw in open(path, encoding="utf-8"):
        word = raw.strip().partition(" ")[0]
        (extra if word in ("global", "function", "enum", "pending") else kept).append(raw)
    return "".join(kept), [line.strip().partition(" ")[::2] for line in extra]


def main():
    text, extra = split_list(GRAPHICS)
    layer_blocks = "".join(line for line in open(LAYERS, encoding="utf-8"))
    # Only the layer file's blocks: its types belong to the binding test.
    layer_blocks = re.sub(r"^type .*?^end\n", "", layer_blocks, flags=re.S | re.M)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as merged:
        merged.write(layer_blocks + "\n" + text)
    try:
        expected = read_declarations(merged.name)
    finally:
        os.unlink(merged.name)

    registry = registered(RUNNER)
    types = {t["name"]: t for t in registry["objectTypes"]}
    for name, lines in expected.items():
        if name not in types:
            check(False, "%s is registered" % name)
            continue
        faults = type_faults(name, lines, types[name])
        check(not faults, "%s: %d entries as listed %s" % (name, len(lines), faults))
        check(types[name]["flags"] == AS_OBJ_REF and types[name]["size"] == 0,
              "%s is a reference type of size 0 with asOBJ_REF alone" % name)
        check(normalise(name + "@+ opImplCast()") not in [normalise(d) for d in types[name]["methods"]],
              "%s has no conversion to itself" % name)

    want_globals = [rest for word, rest in extra if word == "global"]
    names = [g.split()[-1] for g in want_globals]
    got_globals = [g["declaration"] for g in registry["globalProperties"] if g["name"] in names]
    check(got_globals == want_globals, "the globals in order: %s" % got_globals)
    functions = [normalise(f["declaration"]) for f in registry["globalFunctions"]]
    enums = {e["name"]: ["%s=%d" % (v["name"], v["value"]) for v in e["values"]] for e in registry["enums"]}
    places = []
    for word, rest in extra:
        if word == "function":
            # The engine writes the default array type in its short form.
            short = normalise(re.sub(r"Array<([^<>]+)>", r"\1[]", rest))
            check(functions.count(short) == 1, "the global function %s" % rest)
            places.append(functions.index(short) if short in functions else -1)
        elif word == "enum":
            name, _, values = rest.partition(" ")
            check(enums.get(name) == values.split(), "the enumeration %s: %s" % (name, enums.get(name)))
        elif word == "pending":
            check(rest not in types, "%s is not registered yet" % rest)

    check(places == sorted(places), "the global functions in the listed order")

    step = [m for m in registry["messages"] if PENDING_STEP.match(m["text"]) and "RegisterGraphicsAPI" in m["text"]]
    check(not step, "the graphics step ran")
    messages = [m for m in registry["messages"] if not PENDING_STEP.match(m["text"])]
    check(not messages and registry["registrationErrors"] == 0,
          "registration reported nothing (%d errors, %s)" % (registry["registrationErrors"], messages[:5]))
    print("%d faults" % len(FAULTS))
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
