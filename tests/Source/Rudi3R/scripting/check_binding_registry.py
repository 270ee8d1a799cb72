"""Judges what the script engine holds after the binding templates ran, from script_runner --registered.

Usage: check_binding_registry.py TESTBED_RUNNER PRODUCT_RUNNER DECLARATIONS

TESTBED_RUNNER is the test build of script_runner (the product's API, then the test hierarchy); DECLARATIONS the
checked-in lists of binding_declarations.txt. Every listed type must hold exactly the listed behaviours, factories
and methods, in order (handle conversions as a set, and those to classes the lists do not name, which later
registrations add, left out); no type may convert to itself; registration must report nothing (beyond the notices of
registration steps this build does not have yet); every listed type is a plain reference type of size 0. The
product runner must hold none of the test's types and stand-ins.

Declarations are compared as the script engine writes them back: whitespace only between two words, "@+" as "@"
(the engine keeps no trace of auto-handles in its declarations), a reference without a direction as "&inout" (what
the language makes of it), and behaviour and factory names left out.
"""
import json
import re
import subprocess
import sys

AS_OBJ_REF = 1
PENDING_STEP = re.compile(r"^WARNING: script API registration step \d+ \(.*\) is not available$")
# The core value types ("StringHash", "Variant", "VariantMap", "AttributeInfo"), the I/O types ("File",
# "VectorBuffer"), the resource types ("XMLElement", "JSONValue") and the scene types ("Node", "WrapMode",
# "ObjectAnimation", "ValueAnimation", "DebugRenderer") are the product's own now; the testbed adds only its helpers.
CAST = re.compile(r"^([A-Za-z0-9_]+)@ ?opImplCast\(\)$")
TEST_NAMES = ["TestAlpha", "TestBeta", "TestResource", "TestComponent", "TestBareComponent"]


def normalise(declaration):
    text = declaration.replace("@+", "@")
    text = re.sub(r"&(?!in\b|out\b|inout\b)", "&inout", text)
    tokens = re.findall(r"[A-Za-z0-9_$.]+|\S", text)
    out = ""
    for token in tokens:
        if out and re.match(r"[A-Za-z0-9_$.]", out[-1]) and re.match(r"[A-Za-z0-9_$.]", token[0]):
            out += " "
        out += token
    return out


def unnamed(declaration):
    """A behaviour or factory without its function name."""
    return re.sub(r"[A-Za-z0-9_$]+\(", "f(", normalise(declaration), count=1)


def read_declarations(path):
    blocks, types = {}, {}
    current, kind = None, None
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if current is None:
            kind, _, name = line.partition(" ")
            if kind not in ("block", "type"):
                raise SystemExit("bad line outside a block or type: " + line)
            current = (kind, name, [])
            continue
        if line == "end":
            (blocks if current[0] == "block" else types)[current[1]] = current[2]
            current = None
            continue
        current[2].append(line)
    if current is not None:
        raise SystemExit("unterminated " + current[1])

    def expand(lines, class_name):
        out = []
        for line in lines:
            word, _, rest = line.partition(" ")
            rest = rest.replace("{class}", class_name)
            if word == "use":
                out += expand(blocks[rest], class_name)
            elif word == "upcast":
                if rest != class_name:
                    out.append(("method", normalise(rest + "@+ opImplCast()")))
            elif word == "downcast":
                out.append(("method", normalise(rest + "@+ opImplCast()")))
            elif word == "behaviour":
                behaviour, _, declaration = rest.partition(" ")
                out.append(("behaviour " + behaviour, unnamed(declaration)))
            elif word == "factory":
                out.append(("factory", unnamed(rest)))
            elif word == "method":
                out.append(("method", normalise(rest)))
            else:
                raise SystemExit("bad line: " + line)
        return out

    return {name: expand(lines, name) for name, lines in types.items()}


def registered(runner):
    result = subprocess.run([runner, "--registered"], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise SystemExit("%s --registered exited %d: %s" % (runner, result.returncode, result.stderr[-2000:]))
    return json.loads(result.stdout)


def held(type_json):
    out = [("behaviour " + b["behaviour"], unnamed(b["declaration"])) for b in type_json["behaviours"]]
    out += [("factory", unnamed(d)) for d in type_json["factories"]]
    out += [("method", normalise(d)) for d in type_json["methods"]]
    return out


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    testbed, product, declarations = sys.argv[1:]
    expected = read_declarations(declarations)
    registry = registered(testbed)
    types = {t["name"]: t for t in registry["objectTypes"]}
    faults = []

    # The classes the lists name; conversions to any other class come from registrations after the layers'.
    named = set(expected)
    for lines in expected.values():
        named |= {CAST.match(d).group(1) for _, d in lines if CAST.match(d)}

    for name, lines in expected.items():
        if name not in types:
            faults.append("%s: not registered" % name)
            continue
        found = [(kind, d) for kind, d in held(types[name]) if not CAST.match(d) or CAST.match(d).group(1) in named]
        # Behaviours come in the engine's own order, conversions in the order the other classes were registered:
        # compared as sets. Factories and the other methods each in order.
        for kind in ("behaviour", "cast", "factory", "method"):
            def of_kind(entries):
                if kind == "cast":
                    return sorted(e for e in entries if e[0] == "method" and CAST.match(e[1]))
                if kind == "method":
                    return [e for e in entries if e[0] == "method" and not CAST.match(e[1])]
                return [e for e in entries if e[0].startswith(kind)]
            want, got = of_kind(lines), of_kind(found)
            if kind == "behaviour":
                want, got = sorted(want), sorted(got)
            for i in range(max(len(want), len(got))):
                w = want[i] if i < len(want) else None
                g = got[i] if i < len(got) else None
                if w != g:
                    faults.append("%s: %s %d is %s, expected %s" % (name, kind, i, g, w))
                    break
        if types[name]["flags"] != AS_OBJ_REF or types[name]["size"] != 0:
            faults.append("%s: flags %d size %d, expected a reference type of size 0 with asOBJ_REF alone"
                          % (name, types[name]["flags"], types[name]["size"]))

    for t in registry["objectTypes"]:
        if normalise(t["name"] + "@+ opImplCast()") in [normalise(d) for d in t["methods"]]:
            faults.append("%s converts to itself" % t["name"])

    messages = [m for m in registry["messages"] if not PENDING_STEP.match(m["text"])]
    if messages or registry["registrationErrors"]:
        faults.append("registration reported %d errors and %s" % (registry["registrationErrors"], messages))

    product_names = {t["name"] for t in registered(product)["objectTypes"]}
    product_names |= {e["name"] for e in registered(product)["enums"]}
    leaked = sorted(product_names & set(TEST_NAMES))
    if leaked:
        faults.append("the product runner registers test types or stand-ins: %s" % leaked)

    checked = sum(len(lines) for lines in expected.values())
    if faults:
        print("\n".join(faults))
        return 1
    print("%d types, %d declarations as listed, in order; no self-conversion; nothing reported" % (len(expected), checked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
