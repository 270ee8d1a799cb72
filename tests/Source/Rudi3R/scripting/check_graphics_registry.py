#!/usr/bin/env python3
"""Judges the graphics interface the product's script subsystem registers, from script_runner --registered.

Usage: check_graphics_registry.py SCRIPT_RUNNER LAYER_DECLARATIONS GRAPHICS_DECLARATIONS

LAYER_DECLARATIONS is binding_declarations.txt (the layer blocks), GRAPHICS_DECLARATIONS graphics_declarations.txt.
Every listed type must hold exactly its behaviours, factories and methods in order (the layers expanded from the
blocks), be a plain reference type of size 0 and never convert to itself; each listed value type must have its
size, exactly its flags, behaviours, methods and properties; the listed globals must be registered in order with
their declarations (const exactly where listed), the enumerations with exactly their values in order, and the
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
# asOBJ_ flags by the names the list uses (angelscript.h).
OBJ_FLAGS = {"VALUE": 0x2, "POD": 0x8, "APP_CLASS": 0x100, "APP_CLASS_C": 0x300, "APP_CLASS_CD": 0x700,
             "APP_CLASS_CDAK": 0x1F00, "APP_CLASS_ALLINTS": 0x10000, "APP_CLASS_ALLFLOATS": 0x20000}


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAULTS.append(what)


def split_list(path):
    """The type and block lines for read_declarations (a value type as a type without its properties), the global,
    function, pending and enum lines, and each value type's size, flags and properties."""
    kept, extra, values = [], [], {}
    current = None
    for raw in open(path, encoding="utf-8"):
        word, _, rest = raw.strip().partition(" ")
        if word == "value":
            name, size, *flags = rest.split()
            current = values[name] = {"size": int(size), "flags": sum(OBJ_FLAGS[f] for f in flags),
                                      "properties": []}
            kept.append("type %s\n" % name)
        elif current is not None and word == "property":
            current["properties"].append(normalise(rest))
        elif word in ("global", "function", "pending", "enum"):
            extra.append(raw)
        else:
            if word == "end":
                current = None
            kept.append(raw)
    return "".join(kept), [line.strip().partition(" ")[::2] for line in extra], values


def short_arrays(declaration):
    return re.sub(r"Array<([^<>]+)>", r"\1[]", declaration)


def value_behaviours(type_json):
    """The script engine writes a value type's constructors as "T(...)" and its destructor as "~T()"."""
    out = []
    for b in type_json["behaviours"]:
        declaration = re.sub(r"^~?[A-Za-z0-9_]+\(", "f(", b["declaration"])
        out.append(("behaviour " + b["behaviour"], normalise("void " + declaration)))
    return out


def main():
    text, extra, values = split_list(GRAPHICS)
    layer_blocks = "".join(line for line in open(LAYERS, encoding="utf-8"))
    # Only the layer file's blocks: its types belong to the binding test.
    layer_blocks = re.sub(r"^type .*?^end\n", "", layer_blocks, flags=re.S | re.M)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as merged:
        merged.write(layer_blocks + "\n" + text)
    try:
        expected = read_declarations(merged.name)
    finally:
        os.unlink(merged.name)
    # The engine writes the default array type in its short form.
    expected = {name: [(kind, normalise(short_arrays(text))) for kind, text in lines]
                for name, lines in expected.items()}

    registry = registered(RUNNER)
    types = {t["name"]: t for t in registry["objectTypes"]}
    for name, lines in expected.items():
        if name not in types:
            check(False, "%s is registered" % name)
            continue
        if name in values:
            want = values[name]
            got = dict(types[name], behaviours=[])
            faults = type_faults(name, [line for line in lines if not line[0].startswith("behaviour")], got)
            if sorted(value_behaviours(types[name])) != sorted(l for l in lines if l[0].startswith("behaviour")):
                faults.append("behaviours %s" % value_behaviours(types[name]))
            check(not faults, "%s: %d entries as listed %s" % (name, len(lines), faults))
            check(types[name]["size"] == want["size"] and types[name]["flags"] == want["flags"],
                  "%s: size %d, flags 0x%x (want %d, 0x%x)" % (name, types[name]["size"], types[name]["flags"],
                                                               want["size"], want["flags"]))
            check([normalise(p) for p in types[name]["properties"]] == want["properties"],
                  "%s: properties %s" % (name, types[name]["properties"]))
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
    places = []
    for word, rest in extra:
        if word == "function":
            short = normalise(short_arrays(rest))
            check(functions.count(short) == 1, "the global function %s" % rest)
            places.append(functions.index(short) if short in functions else -1)
        elif word == "pending":
            check(rest not in types, "%s is not registered yet" % rest)
        elif word == "enum":
            name, *pairs = rest.split()
            enum = [e for e in registry["enums"] if e["name"] == name]
            got = ["%s=%d" % (v["name"], v["value"]) for v in enum[0]["values"]] if enum else None
            check(got == pairs, "the enumeration %s: %s" % (name, got))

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
