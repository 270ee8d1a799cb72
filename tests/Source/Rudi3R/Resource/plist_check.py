#!/usr/bin/python3
"""Property lists, the localization table and the resource types' registration against Python's own readers.

Python's plistlib writes property lists (keys in insertion order, nested dictionaries and arrays, every scalar kind,
rectangle and vector texts); the engine loads each as a property-list resource through its resource cache and prints
the tree, and plistlib.load of the same file must agree on order, kinds and values (reals as float32). Dates and
data, hand-made oddities (a dangling key, no dict, another root, broken XML) and truncated or corrupted files give the
engine's results and error lines and never crash it. A string table written by Python's json drives the
localization table step by step: every warning line is compared with its exact text and ChangeLanguage is counted
once per real change. Finally the four resource types are created by type hash after a cache is made, and again
after a second one.
"""
import json
import os
import plistlib
import random
import re
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, errors="replace")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def scan_ints(text, pattern):
    """The numbers of the pattern's %d fields that the text supplies before the first mismatch; the rest 0."""
    values = []
    t = 0
    p = 0
    while p < len(pattern):
        if pattern.startswith("%d", p):
            m = re.match(r"\s*([+-]?\d+)", text[t:])
            if not m:
                break
            values.append(max(-2**31, min(2**31 - 1, int(m.group(1)))))
            t += m.end()
            p += 2
        else:
            if t >= len(text) or text[t] != pattern[p]:
                break
            t += 1
            p += 1
    return values + [0] * (pattern.count("%d") - len(values))


def wrap32(n):
    return (n + 2**31) % 2**32 - 2**31


def parse_dump(lines):
    """The tool's tree lines back into (kind, value, extra) nodes, dictionaries as lists of pairs."""
    pos = 0

    def node():
        nonlocal pos
        parts = lines[pos].split(" ")
        pos += 1
        kind, key = parts[1], parts[2]
        key = "" if key == "-" else bytes.fromhex(key).decode()
        if kind == "INT":
            return key, ("INT", int(parts[3]), None)
        if kind == "BOOL":
            return key, ("BOOL", parts[3] == "1", None)
        if kind == "FLOAT":
            return key, ("FLOAT", f32(float(parts[3])), None)
        if kind == "STRING":
            text = "" if parts[3] == "-" else bytes.fromhex(parts[3]).decode()
            return key, ("STRING", text, tuple(int(n) for n in parts[4:10]))
        if kind in ("MAP", "VECTOR"):
            children = [node() for _ in range(int(parts[3]))]
            if kind == "MAP":
                return key, ("MAP", children, None)
            return key, ("VECTOR", [c[1] for c in children], None)
        return key, (kind, None, None)

    return node()[1]


def expected(value):
    if isinstance(value, bool):
        return ("BOOL", value, None)
    if isinstance(value, int):
        return ("INT", value, None)
    if isinstance(value, float):
        return ("FLOAT", f32(value), None)
    if isinstance(value, str):
        x, y, w, h = scan_ints(value, "{{%d,%d},{%d,%d}}")
        vx, vy = scan_ints(value, "{%d,%d}")
        return ("STRING", value, (x, y, wrap32(x + w), wrap32(y + h), vx, vy))
    if isinstance(value, dict):
        return ("MAP", [(k, expected(v)) for k, v in value.items()], None)
    if isinstance(value, list):
        return ("VECTOR", [expected(v) for v in value], None)
    raise TypeError(value)


def float_close(a, b):
    # The tool prints nine significant digits: enough to give back the float exactly.
    return a == b or (a != a and b != b)


def same(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "FLOAT":
        return float_close(a[1], b[1])
    if a[0] == "MAP":
        return len(a[1]) == len(b[1]) and all(ka == kb and same(va, vb) for (ka, va), (kb, vb) in zip(a[1], b[1]))
    if a[0] == "VECTOR":
        return len(a[1]) == len(b[1]) and all(same(x, y) for x, y in zip(a[1], b[1]))
    return a[1:] == b[1:]


def dump(path):
    r = run("plist-dump", path)
    if r.returncode != 0:
        return r, None
    lines = r.stdout.splitlines()
    return r, (lines[0], parse_dump(lines[1:]))


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def sanitizer_trouble(r):
    return "Sanitizer" in r.stderr or "runtime error" in r.stderr or r.returncode not in (0, 1)


PLIST_HEAD = b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n'


def check_property_lists(folder):
    sample = {
        "count": 5, "negative": -2147483648, "big": 2147483647, "yes": True, "no": False,
        "pi": 3.14159, "tiny": 1e-30, "huge": 1.5e38, "minus": -0.1, "name": "x & <y> \"z\" é",
        "empty": "", "rect": "{{1,2},{3,4}}", "vec": "{5,6}", "partial rect": "{{7,8}",
        "partial vec": "{9}", "spaced": "{{ 1, 2},{3,4}}", "wrapping": "{{2147483647,0},{1,1}}",
        "nested": {"inner": {"deep": [1, 2.5, "z", [True, {}], {"k": "v"}]}, "list": []},
        "zlast": [{"a": 1, "b": {"c": "d"}}, [], {}],
    }
    path = write(folder, "sample.plist", plistlib.dumps(sample, sort_keys=False))
    r, result = dump(path)
    check(result is not None, f"plistlib's file did not load: {r.stderr}")
    if result:
        memory, tree = result
        with open(path, "rb") as f:
            oracle = plistlib.load(f)
        check(list(oracle.keys()) == list(sample.keys()), "plistlib changed the key order")
        check(memory == f"memory {os.path.getsize(path)}", f"memory use {memory} is not the file size")
        want = expected(oracle)
        check(same(tree, want), f"engine tree differs from plistlib:\n{tree}\n{want}")
        by_key = dict(tree[1])
        check(by_key["rect"][2][:4] == (1, 2, 4, 6), f"rect {by_key['rect']}")
        check(by_key["vec"][2][4:] == (5, 6), f"vector {by_key['vec']}")
        check(by_key["partial rect"][2][:4] == (7, 8, 7, 8), f"partial rect {by_key['partial rect']}")
        check(by_key["partial vec"][2][4:] == (9, 0), f"partial vector {by_key['partial vec']}")

    # Kinds the engine does not read fail the whole load with the engine's (sic) line.
    import datetime
    for name, value in (("date", datetime.datetime(2020, 1, 2, 3, 4, 5)), ("data", b"\x00\x01")):
        path = write(folder, f"{name}.plist", plistlib.dumps({"a": 1, "b": value}, sort_keys=False))
        r = run("plist-dump", path)
        check(r.returncode == 1 and "ERROR: Supported value type" in r.stderr.splitlines(),
              f"<{name}> was not refused: {r.returncode} {r.stderr}")

    hand_made = [
        # A key with nothing after it is ignored; what comes before stays.
        ("dangling", PLIST_HEAD + b"<dict><key>a</key><integer>1</integer><key>b</key></dict></plist>",
         ("MAP", [("a", ("INT", 1, None))], None), None),
        # Children before the first key and between a value and the next key are skipped.
        ("skipping", PLIST_HEAD + b"<dict><string>lost</string><key>a</key><true/><integer>9</integer>"
         b"<key>a</key><false/></dict></plist>", ("MAP", [("a", ("BOOL", False, None))], None), None),
        ("empty dict", PLIST_HEAD + b"<dict/></plist>", ("MAP", [], None), None),
        ("no dict", PLIST_HEAD + b"<array/></plist>", None, ""),
        ("other root", b"<plst><dict/></plst>", None, "ERROR: Invalid property list file"),
        ("broken xml", PLIST_HEAD + b"<dict><key>a</key>", None, "ERROR: Could not load property list"),
        ("unknown kind", PLIST_HEAD + b"<dict><key>a</key><float>1</float></dict></plist>", None,
         "ERROR: Supported value type"),
        ("text value", PLIST_HEAD + b"<dict><key>a</key>text<integer>1</integer></dict></plist>", None,
         "ERROR: Supported value type"),
    ]
    for name, data, tree, line in hand_made:
        path = write(folder, name.replace(" ", "_") + ".plist", data)
        r, result = dump(path)
        if tree is not None:
            check(result is not None and same(result[1], tree), f"{name}: {result} {r.stderr}")
        else:
            check(r.returncode == 1, f"{name} loaded")
            errors = [l for l in r.stderr.splitlines() if "propert" in l or "value type" in l]
            if line:
                check(line in r.stderr.splitlines(), f"{name}: no line {line!r} in {r.stderr!r}")
            else:
                check(not errors, f"{name}: unexpected lines {errors}")

    # Truncated and corrupted files: refused or read, never a crash.
    rng = random.Random(7)
    good = plistlib.dumps(sample, sort_keys=False)
    cases = [good[:n] for n in range(0, len(good), max(1, len(good) // 60))]
    for _ in range(60):
        data = bytearray(good)
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.choice(b"<>/&\"'\x00\xff{}abc019")
        cases.append(bytes(data))
    for i, data in enumerate(cases):
        r = run("plist-dump", write(folder, "fuzz.plist", data))
        check(not sanitizer_trouble(r), f"fuzz case {i} crashed: {r.returncode} {r.stderr[-2000:]}")


def q(text):
    return '"' + text + '"'


def check_localization(folder):
    W = "WARNING: Localization::"
    table = {
        "hello": {"en": "Hello", "fr": "Bonjour"},
        "count": {"en": 5, "fr": "Compte"},
        "blank": {"en": "", "fr": "Vide"},
        "": {"en": "nothing"},
        "nameless": {"": "x"},
        "bye": {"en": "Bye"},
    }
    with open(os.path.join(folder, "strings.json"), "w") as f:
        json.dump(table, f)
    with open(os.path.join(folder, "more.json"), "w") as f:
        json.dump({"bye": {"en": "Goodbye"}, "later": {"fr": "Plus tard"}}, f)
    steps = ["count", "lang", "get=hello", "get=count", "get=", "set=fr", "seti=1", "get=hello", "get=count",
             "get=later", "get=later", "seti=5", "set=EN", "set=", "index=FR", "index=", "langi=2", "langi=1",
             "load=more.json", "seti=0", "get=bye", "set=fr", "get=later", "reset", "lang", "get=q", "get=",
             "seti=0", "set=fr", "index=fr", "langi=0", "count"]
    r = run("l10n", os.path.join(folder, "strings.json"), *steps)
    check(r.returncode == 0, f"l10n run failed: {r.stderr}")
    want = [
        W + "LoadJSON(source): translation is empty, string ID=" + q("count") + ", language=" + q("en"),
        W + "LoadJSON(source): translation is empty, string ID=" + q("blank") + ", language=" + q("en"),
        W + "LoadJSON(source): string ID is empty",
        W + "LoadJSON(source): language name is empty, string ID=" + q("nameless"),
        "count -> 2 0", "lang -> en", "get=hello -> Hello",
        W + "Get(" + q("count") + ") not found translation, language=" + q("en"), "get=count -> count",
        "get= -> ",
        "event ChangeLanguage 0", "set=fr -> ", "seti=1 -> ", "get=hello -> Bonjour", "get=count -> Compte",
        W + "Get(" + q("later") + ") not found translation, language=" + q("fr"), "get=later -> later",
        W + "Get(" + q("later") + ") not found translation, language=" + q("fr"), "get=later -> later",
        W + "SetLanguage(index): index out of range", "seti=5 -> ",
        W + "SetLanguage(language): language not found", "set=EN -> ",
        W + "SetLanguage(language): language name is empty", "set= -> ",
        "index=FR -> -1",
        W + "GetLanguageIndex(language): language name is empty", "index= -> -1",
        W + "GetLanguage(index): index out of range", "langi=2 -> ", "langi=1 -> fr",
        # The earlier miss left an empty entry for "later": filling it is no override.
        W + "LoadJSON(source): override translation, string ID=" + q("bye") + ", language=" + q("en"),
        "load=more.json -> ",
        "event ChangeLanguage 0", "seti=0 -> ", "get=bye -> Goodbye",
        "event ChangeLanguage 0", "set=fr -> ", "get=later -> Plus tard",
        "reset -> ",
        W + "GetLanguage(): no loaded languages", "lang -> ",
        W + "Get(id): no loaded languages", "get=q -> q", "get= -> ",
        W + "SetLanguage(index): no loaded languages", "seti=0 -> ",
        W + "SetLanguage(language): no loaded languages", "set=fr -> ",
        W + "GetLanguageIndex(language): no loaded languages", "index=fr -> -1",
        W + "GetLanguage(index): no loaded languages", "langi=0 -> ",
        "count -> 0 -1",
    ]
    got = r.stdout.splitlines()
    check(got == want, "localization run differs:\n" + "\n".join(
        f"{'  ' if a == b else '!!'} {a!r} | {b!r}" for a, b in zip(got + [""] * len(want), want + [""] * len(got))))

    # Hostile tables: wrong shapes and kinds contribute nothing and never crash.
    for i, text in enumerate(['[1,2]', '{"a":[1]}', '{"a":{"en":{"x":1}}}', '{"a":{"en":null}}', '"x"']):
        with open(os.path.join(folder, "odd.json"), "w") as f:
            f.write(text)
        r = run("l10n", os.path.join(folder, "odd.json"), "count")
        check(r.returncode == 0 and "count -> 0 -1" in r.stdout and not sanitizer_trouble(r),
              f"odd table {text}: {r.stdout} {r.stderr}")


def check_registration():
    names = ["Image", "JSONFile", "PListFile", "XMLFile"]
    r = run("create-types", *names)
    want = [f"{n} {n} {n}" for n in names]
    check(r.returncode == 0 and r.stdout.splitlines() == want + ["second cache"] + want,
          f"registration: {r.stdout} {r.stderr}")


with tempfile.TemporaryDirectory() as folder:
    check_property_lists(folder)
    check_localization(folder)
check_registration()

for failure in failures:
    print("FAIL:", failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
