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
from runner_batch import run_batch  # noqa: E402

RUNNER, DATA = sys.argv[1], sys.argv[2]
failures = []
ENV = dict(os.environ, ASAN_OPTIONS="max_allocation_size_mb=64:allocator_may_return_null=1:detect_leaks=1")


def check(condition, message):
    if not condition:
        failures.append(message)


def case(*args):
    return ["--scene", "--json", "--resource-dir", DATA] + list(args)


def judge(result, expect_json=True):
    args = result.args[5:]
    check("AddressSanitizer" not in result.stderr and "runtime error" not in result.stderr,
          "sanitizer report for %s: %s" % (args, result.stderr[-400:]))
    if not expect_json:
        return result
    check(result.returncode == 0, "%s exited %d: %s" % (args, result.returncode, result.stderr[-400:]))
    return json.loads(result.stdout)


def run_all(cases):
    """The runs of the cases in one process of the runner, each as a run of its own gives it."""
    results, problem = run_batch(RUNNER, cases, env=ENV, text=True)
    check(problem is None, str(problem))
    return results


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


V2 = os.path.join(DATA, "Attr_v2.as")
RELOAD_BASE = ["--node-script", "Attr.as:Holder", "--print-attributes", "--frames", "4", "--timestep", "0.75"]
REPLACEMENTS = (("replaced", ["2:Attr.as:" + V2]),
                ("broken, then replaced", ["2:Attr.as:" + os.path.join(DATA, "Attr_broken.as"), "3:Attr.as:" + V2]))
BAD_REPLACEMENTS = ("2", "0:Attr.as:" + V2, "2:../Attr.as:" + V2, "2:/tmp/Attr.as:" + V2, "2:Attr.as:" + V2 + ".none")


def reload_cases():
    """The script file replaced before frame 2 (a call queued at frame 1 would run at frame 3): without a
    replacement, with each of REPLACEMENTS, then each of BAD_REPLACEMENTS."""
    cases = [case(*RELOAD_BASE)]
    for _, replacements in REPLACEMENTS:
        args = list(RELOAD_BASE)
        for replacement in replacements:
            args += ["--replace-file", replacement]
        cases.append(case(*args))
    for bad in BAD_REPLACEMENTS:
        cases.append(case("--node-script", "Attr.as:Holder", "--frames", "3", "--replace-file", bad))
    return cases


def check_reload(results):
    kept = judge(results[0])
    check(kept["trace"] and all(t["text"] == "Tick" for t in kept["trace"]),
          "without a reload the call runs: %s" % kept["trace"])
    for (label, _), result in zip(REPLACEMENTS, results[1:]):
        report = judge(result)
        got = values(report)
        check(got.get("i") == "7", "%s: the changed member of the same name and type: %s" % (label, got))
        check(got.get("g") == "2.5" and "f" not in got, "%s: the renamed member has its initial value: %s" % (label, got))
        check(got.get("v") == "4", "%s: the retyped member keeps its initial value: %s" % (label, got))
        refused = [p for p in report["problems"] if "Could not set attribute v" in p]
        check(len(refused) == 1, "%s: the retyped member refused once: %s" % (label, report["problems"]))
        check(report["trace"] == [] and got.get("Delayed Method Calls") == "00",
              "%s: the pending call is gone: %s, %s" % (label, report["trace"], got.get("Delayed Method Calls")))
    for bad, result in zip(BAD_REPLACEMENTS, results[1 + len(REPLACEMENTS):]):
        refused = judge(result, expect_json=False)
        check(refused.returncode == 2, "--replace-file %s exited %d" % (bad, refused.returncode))


def values(report):
    check(len(report["attributes"]) == 1, "one instance expected, got %d" % len(report["attributes"]))
    return {a["name"]: a["value"] for a in report["attributes"][0]} if report["attributes"] else {}


def main():
    original, listing = open(os.path.join(DATA, "Attr.as"), "rb").read(), sorted(os.listdir(DATA))
    check(delayed_calls([]) == b"\0", "the writer's empty list")
    with tempfile.TemporaryDirectory() as tmp:
        # The runs that need nothing made before them, in one process of the runner: the fresh instance, the scene
        # saved in each format, the reloads.
        formats = ("bin", "xml", "json")
        saved = {ext: os.path.join(tmp, "s." + ext) for ext in formats}
        cases = [case("--node-script", "Attr.as:Holder", "--print-attributes", "--frames", "0")]
        cases += [case("--node-script", "Attr.as:Holder", "--print-attributes", "--frames", "2", "--timestep", "0.75",
                       "--save-scene", saved[ext]) for ext in formats]
        cases += reload_cases()
        ran = run_all(cases)

        fresh = judge(ran[0])
        listed = [(a["name"], a["type"], a["mode"]) for a in fresh["attributes"][0]]
        check(listed == EXPECTED, "attributes listed: %s" % listed)
        check(values(fresh)["Delayed Method Calls"] == delayed_calls([]).hex(), "no calls: %s" % values(fresh))
        saved_values = {}
        for ext, result in zip(formats, ran[1:]):
            report = judge(result)
            got = saved_values[ext] = values(report)
            check(got["Delayed Method Calls"] == ONE_CALL.hex(), "one call: %s vs %s" % (got, ONE_CALL.hex()))
            check(report["problems"] == [], "problems while saving: %s" % report["problems"])
        check_reload(ran[1 + len(formats):])
        check(open(os.path.join(DATA, "Attr.as"), "rb").read() == original and sorted(os.listdir(DATA)) == listing,
              "the replacement wrote into the resource folder")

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

        # Each saved scene loaded and saved again, and hostile copies of the binary one: two batches side by side.
        loads = [case("--load-scene", saved[ext], "--print-attributes", "--frames", "0", "--save-scene",
                      os.path.join(tmp, "t." + ext)) for ext in formats]
        rng = random.Random(11)
        copies = [binary[:size] for size in range(len(binary))]
        for _ in range(200):
            damaged = bytearray(binary)
            damaged[rng.randrange(len(damaged))] ^= 1 << rng.randrange(8)
            copies.append(bytes(damaged))
        hostile = []
        for i, data in enumerate(copies):
            path = os.path.join(tmp, "hostile%d.bin" % i)
            with open(path, "wb") as f:
                f.write(data)
            hostile.append(case("--load-scene", path, "--frames", "1"))
        cases = loads + hostile
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            halves = list(pool.map(run_all, (cases[0::2], cases[1::2])))
        ran = [None] * len(cases)
        ran[0::2], ran[1::2] = halves[0], halves[1]

        for ext, result in zip(formats, ran):
            back = values(judge(result))
            got = saved_values[ext]
            for name in ("Delayed Method Calls", "i", "f", "v", "n", "Class Name"):
                check(back.get(name) == got.get(name), "%s after loading %s: %s vs %s" % (name, ext, back, got))
            check(open(saved[ext], "rb").read() == open(os.path.join(tmp, "t." + ext), "rb").read(),
                  "save, load, save changed the %s file" % ext)
        for i, result in enumerate(ran[len(formats):]):
            judge(result, expect_json=False)
            check(result.returncode in (0, 1), "hostile copy %d exited %d: %s" % (i, result.returncode,
                                                                                 result.stderr[-300:]))

    for failure in failures[:30]:
        print("FAIL:", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
