#!/usr/bin/python3
"""Script instance attributes checked from outside.

script_runner lists one Holder instance's attributes: the six registered ones, then exactly its four public members
of attribute types. A writer of the delayed-call layout here (VLE count; per call float period, float remaining
delay, repeat byte, zero-terminated declaration, variant vector) builds the bytes of the one pending call and of
none; the engine's must be equal. The scene is saved as binary, XML and JSON: xmllint and json read the members and
the calls, the scene checker's reader of the binary layout finds the instance's record with the same members and
pending calls; loading each restores them (the calls set before the object exists survive its creation) and saving
again gives the same bytes. The script file replaced while the scene runs keeps the members of the same name and
type, gives a renamed one its initial value, refuses a retyped one with the attribute system's error and drops the
pending calls; a replacement that does not compile keeps the values for the next one that does. Every truncation and 200 bit-flipped
copies of the binary scene load cleanly or fail cleanly under the sanitizer, with allocations capped at 64 MB.

usage: check_script_attributes.py SCRIPT_RUNNER DATA_DIR
"""
import concurrent.futures
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Scene"))
import uscn_check  # noqa: E402  (the scene checker's reader of the binary layout)

RUNNER, DATA = sys.argv[1], sys.argv[2]
failures = []
ENV = dict(os.environ, ASAN_OPTIONS="max_allocation_size_mb=64:allocator_may_return_null=1:detect_leaks=1")


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args, expect_json=True):
    result = subprocess.run([RUNNER, "--scene", "--json", "--resource-dir", DATA] + list(args), env=ENV,
                            capture_output=True, text=True, errors="replace", timeout=60)
    check("AddressSanitizer" not in result.stderr and "runtime error" not in result.stderr,
          "sanitizer report for %s: %s" % (args, result.stderr[-400:]))
    if not expect_json:
        return result
    check(result.returncode == 0, "%s exited %d: %s" % (args, result.returncode, result.stderr[-400:]))
    return json.loads(result.stdout)


def vle(value):
    out = bytearray()
    for _ in range(3):
        if value < 0x80:
            return bytes(out + bytes([value]))
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out + bytes([value & 0xFF]))


def delayed_calls(calls):
    out = bytearray(vle(len(calls)))
    for period, delay, repeat, declaration in calls:
        out += struct.pack("<ffB", period, delay, 1 if repeat else 0) + declaration.encode() + b"\0" + vle(0)
    return bytes(out)


EXPECTED = [("Is Enabled", "Bool", 3), ("Delayed Method Calls", "Buffer", 9), ("Script File", "ResourceRef", 3),
            ("Class Name", "String", 3), ("Script Data", "Buffer", 9), ("Script Network Data", "Buffer", 10),
            ("i", "Int", 1), ("f", "Float", 1), ("v", "Vector3", 1), ("n", "Int", 17)]
ONE_CALL = delayed_calls([(1.0, 0.25, True, "void Tick()")])


# The instance's attributes a file holds, in order: the registered ones of the file, then the members.
FILE_ATTRIBUTES = [("Is Enabled", "Bool"), ("Delayed Method Calls", "Buffer"), ("Script File", "ResourceRef"),
                   ("Class Name", "String"), ("Script Data", "Buffer"), ("i", "Int"), ("f", "Float"), ("v", "Vector3"),
                   ("n", "Int")]


def read_calls(buffer):
    """The delayed calls of a "Delayed Method Calls" buffer: (period, delay, repeat, declaration, parameters)."""
    reader = uscn_check.Reader(bytes(buffer))
    calls = []
    for _ in range(reader.vle()):
        period, delay, repeat = reader.take("ffB")
        declaration = reader.string()
        parameters = [reader.value(uscn_check.VARIANT_TYPES[reader.take("B")[0]]) for _ in range(reader.vle())]
        calls.append((period, delay, repeat, declaration, parameters))
    check(reader.pos == len(buffer), "%d bytes after the delayed calls" % (len(buffer) - reader.pos))
    return calls


def binary_instances(data):
    """The attributes of every script instance in a binary scene, by name."""
    found = []

    def walk(node):
        for (type_hash, _), record in zip(node["components"], node["records"]):
            if type_hash == uscn_check.str_hash("ScriptInstance"):
                reader = uscn_check.Reader(record)
                reader.take("II")
                found.append({name: reader.value(kind) for name, kind in FILE_ATTRIBUTES})
                check(reader.pos == len(record), "%d bytes after the instance's members" % (len(record) - reader.pos))
        for child in node["children"]:
            walk(child)

    walk(uscn_check.read_scene(data))
    return found


def check_reload():
    """The script file replaced before frame 2 (a call queued at frame 1 would run at frame 3)."""
    original, listing = open(os.path.join(DATA, "Attr.as"), "rb").read(), sorted(os.listdir(DATA))
    base = ["--node-script", "Attr.as:Holder", "--print-attributes", "--frames", "4", "--timestep", "0.75"]
    kept = run(*base)
    check(kept["trace"] and all(t["text"] == "Tick" for t in kept["trace"]),
          "without a reload the call runs: %s" % kept["trace"])
    v2 = os.path.join(DATA, "Attr_v2.as")
    for label, replacements in (("replaced", ["2:Attr.as:" + v2]),
                                ("broken, then replaced", ["2:Attr.as:" + os.path.join(DATA, "Attr_broken.as"),
                                                           "3:Attr.as:" + v2])):
        args = list(base)
        for replacement in replacements:
            args += ["--replace-file", replacement]
        report = run(*args)
        got = values(report)
        check(got.get("i") == "7", "%s: the changed member of the same name and type: %s" % (label, got))
        check(got.get("g") == "2.5" and "f" not in got, "%s: the renamed member has its initial value: %s" % (label, got))
        check(got.get("v") == "4", "%s: the retyped member keeps its initial value: %s" % (label, got))
        refused = [p for p in report["problems"] if "Could not set attribute v" in p]
        check(len(refused) == 1, "%s: the retyped member refused once: %s" % (label, report["problems"]))
        check(report["trace"] == [] and got.get("Delayed Method Calls") == "00",
              "%s: the pending call is gone: %s, %s" % (label, report["trace"], got.get("Delayed Method Calls")))
    for bad in ("2", "0:Attr.as:" + v2, "2:../Attr.as:" + v2, "2:/tmp/Attr.as:" + v2, "2:Attr.as:" + v2 + ".none"):
        refused = run("--node-script", "Attr.as:Holder", "--frames", "3", "--replace-file", bad, expect_json=False)
        check(refused.returncode == 2, "--replace-file %s exited %d" % (bad, refused.returncode))
    check(open(os.path.join(DATA, "Attr.as"), "rb").read() == original and sorted(os.listdir(DATA)) == listing,
          "the replacement wrote into the resource folder")


def values(report):
    check(len(report["attributes"]) == 1, "one instance expected, got %d" % len(report["attributes"]))
    return {a["name"]: a["value"] for a in report["attributes"][0]} if report["attributes"] else {}


def main():
    fresh = run("--node-script", "Attr.as:Holder", "--print-attributes", "--frames", "0")
    listed = [(a["name"], a["type"], a["mode"]) for a in fresh["attributes"][0]]
    check(listed == EXPECTED, "attributes listed: %s" % listed)
    check(values(fresh)["Delayed Method Calls"] == delayed_calls([]).hex(), "no calls: %s" % values(fresh))
    check(delayed_calls([]) == b"\0", "the writer's empty list")

    with tempfile.TemporaryDirectory() as tmp:
        saved = {}
        for ext in ("bin", "xml", "json"):
            path = os.path.join(tmp, "s." + ext)
            report = run("--node-script", "Attr.as:Holder", "--print-attributes", "--frames", "2", "--timestep",
                         "0.75", "--save-scene", path)
            got = values(report)
            check(got["Delayed Method Calls"] == ONE_CALL.hex(), "one call: %s vs %s" % (got, ONE_CALL.hex()))
            check(report["problems"] == [], "problems while saving: %s" % report["problems"])
            loaded = run("--load-scene", path, "--print-attributes", "--frames", "0", "--save-scene",
                         os.path.join(tmp, "t." + ext))
            back = values(loaded)
            for name in ("Delayed Method Calls", "i", "f", "v", "n", "Class Name"):
                check(back.get(name) == got.get(name), "%s after loading %s: %s vs %s" % (name, ext, back, got))
            check(open(path, "rb").read() == open(os.path.join(tmp, "t." + ext), "rb").read(),
                  "save, load, save changed the %s file" % ext)
            saved[ext] = path

        text_calls = " ".join(str(b) for b in ONE_CALL)
        xpath = '//component[@type="ScriptInstance"]/attribute[@name="%s"]/@value'
        for name, want in (("i", "7"), ("v", "1 2 3"), ("Delayed Method Calls", text_calls)):
            out = subprocess.run(["xmllint", "--xpath", "string(%s)" % (xpath % name), saved["xml"]],
                                 capture_output=True, text=True)
            check(out.returncode == 0 and out.stdout.strip() == want, "xmllint %s: %r" % (name, out.stdout))
        scene = json.load(open(saved["json"]))
        components = [c for n in scene.get("children", []) for c in n.get("components", [])
                      if c.get("type") == "ScriptInstance"]
        check(len(components) == 1, "json components: %s" % components)
        if components:
            attrs = components[0]["attributes"]
            check(attrs.get("i") == 7 and attrs.get("v") == "1 2 3" and attrs.get("n") == 0, "json: %s" % attrs)
            check(attrs.get("Delayed Method Calls") == text_calls, "json calls: %s" % attrs)
        # Binary: the instance's record read by the scene checker's reader of the layout.
        binary = open(saved["bin"], "rb").read()
        try:
            instances = binary_instances(binary)
        except (ValueError, struct.error, EOFError) as error:
            instances = []
            check(False, "the binary scene does not read: %s" % error)
        check(len(instances) == 1, "binary instances: %s" % instances)
        for attrs in instances:
            check(attrs["Class Name"] == "Holder" and attrs["Is Enabled"] == 1, "binary: %s" % attrs)
            check(attrs["Script File"] == (uscn_check.str_hash("ScriptFile"), "Attr.as"), "binary file: %s" % attrs)
            check((attrs["i"], attrs["f"], attrs["n"]) == (7, 1.5, 0) and attrs["v"] == [1.0, 2.0, 3.0],
                  "binary members: %s" % attrs)
            check(read_calls(attrs["Delayed Method Calls"]) == [(1.0, 0.25, 1, "void Tick()", [])],
                  "binary calls: %s" % read_calls(attrs["Delayed Method Calls"]))
            check(bytes(attrs["Delayed Method Calls"]) == ONE_CALL, "binary call bytes")

        # Hostile copies of the binary scene.
        rng = random.Random(11)
        copies = [binary[:size] for size in range(len(binary))]
        for _ in range(200):
            damaged = bytearray(binary)
            damaged[rng.randrange(len(damaged))] ^= 1 << rng.randrange(8)
            copies.append(bytes(damaged))

        def load_copy(item):
            i, data = item
            path = os.path.join(tmp, "hostile%d.bin" % i)
            with open(path, "wb") as f:
                f.write(data)
            result = run("--load-scene", path, "--frames", "1", expect_json=False)
            check(result.returncode in (0, 1), "hostile copy %d exited %d: %s" % (i, result.returncode,
                                                                                 result.stderr[-300:]))

        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            list(pool.map(load_copy, enumerate(copies)))

    check_reload()

    for failure in failures[:30]:
        print("FAIL:", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
