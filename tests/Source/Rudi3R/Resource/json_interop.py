#!/usr/bin/python3
"""The engine's JSON files against Python's json module, both ways.

Python writes documents (order kept, every kind of number), the engine loads them as JSON file resources through
its resource cache and saves them, and Python reads the
result: member order, the integer/unsigned/real subtypes the engine gives each number, the number texts (integers in
full; real numbers as "%g" when that reads back exactly, else the shortest text that does, and a value that is exactly
a float reads back as that float), the layout (one line per element or member, the indentation per level, ": " after
names, no final line break) byte for byte against json.dumps, duplicate members merged into their first place, the
JSON forms of variants, and refusals of hostile texts with the engine's error line.
"""
import json
import os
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
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


def f32(x):
    """x rounded to single precision; beyond its range a value no double equals."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return float("nan")


def string_hash(s):
    h = 0
    for byte in s.encode():
        h = (h * 65599 + (byte + 32 if 65 <= byte <= 90 else byte)) & 0xffffffff
    return h


class Number:
    """A number as its text, kept through json.loads so that texts and kinds can be judged."""

    def __init__(self, text):
        self.text = text

    def kind(self):
        if re.fullmatch(r"-?\d+", self.text):
            n = int(self.text)
            if -2**31 <= n < 2**31:
                return "INT"
            if 0 <= n < 2**32:
                return "UINT"
        return "REAL"


def expected_real_text(x):
    """The text the engine must print for a real number it read: "%g" when that reads back exactly, else None."""
    general = "%g" % x
    return general if float(general) == x else None


def judge_real(text, x):
    """Anything but the "%g" case must read back exactly and be no longer than Python's shortest text."""
    exact = expected_real_text(x)
    if exact is not None:
        return text == exact
    return float(text) == x and len(text) <= len(repr(x))


def bits(x):
    return struct.pack("<d", x)


def exact_numbers_case():
    """Number texts that trip lesser readers: load, save, load and save again keeps each double bit for bit."""
    texts = ["0e100", "-0e-5", "12345678901234567890123456789012", "5e-324", "4.9406564584124654e-324",
             "2.2250738585072009e-308", "2.2250738585072014e-308", "1e-320", "3.0517578125e-05",
             "18446744073709551616", "9223372036854775808", "9007199254740993", "1e308", "1.7976931348623157e308",
             "-0.0", "0.1", "0.30000000000000004", "1234567.0", "123456789.123", "2.4703282292062328e-324",
             "7.2057594037927933e16", "0.000001", "1e23"]
    with tempfile.TemporaryDirectory() as tmp:
        paths = [os.path.join(tmp, n) for n in ("in.json", "once.json", "twice.json")]
        with open(paths[0], "w") as f:
            f.write("[" + ",".join(texts) + "]")
        for src, dst in zip(paths, paths[1:]):
            out = run("json-roundtrip", src, dst, "\t")
            check(out.returncode == 0, "exact numbers: roundtrip failed: " + out.stderr)
            if out.returncode:
                return
        for path in paths[1:]:
            with open(path) as f:
                got = json.loads(f.read(), parse_int=float, parse_float=float)
            for text, value in zip(texts, got):
                want = float(repr(float(text)))
                check(bits(value) == bits(want), "exact numbers: %s came back as %r, not %r (%s)" %
                      (text, value, want, os.path.basename(path)))


def types_of(path):
    out = run("json-types", path)
    check(out.returncode == 0, "json-types failed: " + out.stderr)
    return [line.rsplit(" ", 1) for line in out.stdout.splitlines()]


def kinds(value, path=""):
    here = path or "/"
    if isinstance(value, Number):
        yield here, value.kind()
    elif isinstance(value, Obj):
        yield here, "OBJECT"
        for name, member in value.pairs:
            yield from kinds(member, path + "/" + name)
    elif isinstance(value, list):
        yield here, "ARRAY"
        for i, item in enumerate(value):
            yield from kinds(item, path + "/" + str(i))
    elif value is None:
        yield here, "NULL"
    elif isinstance(value, bool):
        yield here, "BOOL"
    else:
        yield here, "STRING"


class Obj:
    def __init__(self, pairs):
        self.pairs = pairs


def load_typed(text):
    return json.loads(text, object_pairs_hook=Obj, parse_int=Number, parse_float=Number)


def merged(value):
    """The engine's reading of a document: a duplicate member converts into its first place (objects merge, arrays
    take the later length and convert element by element, anything else is replaced)."""
    if isinstance(value, Obj):
        out = Obj([])
        index = {}
        for name, member in value.pairs:
            if name in index:
                i = index[name]
                out.pairs[i] = (name, convert_into(out.pairs[i][1], member))
            else:
                index[name] = len(out.pairs)
                out.pairs.append((name, merged(member)))
        return out
    if isinstance(value, list):
        return [merged(v) for v in value]
    return value


def convert_into(target, source):
    if isinstance(source, Obj):
        base = target if isinstance(target, Obj) else Obj([])
        return merged(Obj(base.pairs + source.pairs))
    if isinstance(source, list):
        base = target if isinstance(target, list) else []
        base = (base + [None] * len(source))[:len(source)]
        return [convert_into(base[i], source[i]) for i in range(len(source))]
    return source


def engine_number(n):
    """The text the engine prints for a number read from the text n."""
    kind = n.kind()
    if kind != "REAL":
        return str(int(n.text)), None
    x = float(int(n.text)) if re.fullmatch(r"-?\d+", n.text) else float(n.text)
    return None, x


def plain(v, number):
    """The tree as Python values, with each Number mapped by number()."""
    if isinstance(v, Obj):
        return {name: plain(member, number) for name, member in v.pairs}
    if isinstance(v, list):
        return [plain(x, number) for x in v]
    if isinstance(v, Number):
        return number(v)
    return v


def dumps_expected(value, indent, real_texts):
    """json.dumps with placeholders where the engine's number texts go; real_texts gets what each must be."""
    def placeholder(n):
        real_texts.append(engine_number(n))
        return "@@N%d@@" % (len(real_texts) - 1)

    return json.dumps(plain(value, placeholder), indent=indent, ensure_ascii=False, separators=(",", ": "))


def roundtrip_case(name, source_text, indent_arg="\t", python_indent="\t"):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.json")
        dst = os.path.join(tmp, "out.json")
        with open(src, "w", encoding="utf-8") as f:
            f.write(source_text)
        out = run("json-roundtrip", src, dst, indent_arg)
        check(out.returncode == 0, name + ": roundtrip failed: " + out.stderr)
        if out.returncode:
            return
        with open(dst, encoding="utf-8") as f:
            ours = f.read()

        # Kinds and number subtypes of what was loaded, in document order.
        expected_tree = merged(load_typed(source_text))
        got_types = [tuple(t) for t in types_of(src)]
        check(got_types == list(kinds(expected_tree)), name + ": kinds differ")

        # The saved text byte for byte: layout from json.dumps, numbers judged one by one.
        real_texts = []
        skeleton = dumps_expected(expected_tree, python_indent, real_texts)
        parts = re.split(r'"@@N(\d+)@@"', skeleton)
        pattern = "".join(re.escape(p) if i % 2 == 0 else r"(-?[0-9][0-9.eE+\-]*)" for i, p in enumerate(parts))
        # json.dumps writes \u escapes in lower case; the engine's writer in upper case.
        ours_normal = re.sub(r"\\u([0-9A-F]{4})", lambda m: "\\u" + m.group(1).lower(), ours)
        m = re.fullmatch(pattern, ours_normal, re.S)
        check(m is not None, name + ": layout differs from json.dumps\n--- ours\n%s\n--- expected\n%s" %
              (ours[:600], skeleton[:600]))
        if m:
            for (whole, x), text in zip(real_texts, m.groups()):
                if whole is not None:
                    check(text == whole, "%s: integer %s printed as %s" % (name, whole, text))
                else:
                    check(judge_real(text, x), "%s: real %r printed as %s" % (name, x, text))

        # Python reads what we wrote with the same member order and values.
        back = json.loads(ours, object_pairs_hook=list)
        again = json.loads(json.dumps(plain(expected_tree, engine_value)), object_pairs_hook=list)
        check(numbers_close(back, again), name + ": values differ after the round trip")


def engine_value(n):
    whole, x = engine_number(n)
    return int(whole) if whole is not None else x


def numbers_close(a, b):
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(numbers_close(x, y) for x, y in zip(a, b))
    if isinstance(a, tuple) and isinstance(b, tuple):
        return a[0] == b[0] and numbers_close(a[1], b[1])
    if isinstance(a, (int, float)) and not isinstance(a, bool) and isinstance(b, (int, float)) and not isinstance(b, bool):
        return float(a) == float(b)
    return a == b and type(a) == type(b)


def main():
    rng = random.Random(20260317)

    # The sample document, then numbers of every kind around the subtype edges, strings and nesting.
    sample = json.dumps({"b": 7, "a": [-7, 3000000000, 7.0, 1e3, 5000000000, 0.1], "s": "x",
                         "o": {"k": None, "t": True}})
    roundtrip_case("sample", sample)

    edges = [0, -0, 1, -1, 2**31 - 1, -2**31, 2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**53, 2**53 + 1, -2**63,
             2**63, 2**64 - 1, 2**64, 10**30]
    reals = [0.0, -0.0, 0.5, 0.1, 1234567.0, 1234567.5, 1e-7, 1e21, 1e308, 5e-324, 2.2250738585072014e-308,
             100000.0, 123456789012345680.0, f32(0.1), f32(3.14159), f32(1e-20)]
    reals += [rng.uniform(-1e6, 1e6) for _ in range(60)]
    reals += [rng.random() * 10 ** rng.randint(-300, 300) for _ in range(60)]
    reals += [f32(rng.uniform(-1000, 1000)) for _ in range(60)]
    text = "[" + ",".join([str(n) for n in edges] + [repr(x) for x in reals] +
                          ["1E2", "-1.5e-3", "7.0", "0e0", "12345678901234567890123"]) + "]"
    roundtrip_case("numbers", text)
    exact_numbers_case()

    strings = {"plain": "x", "unicode": "čšž ✓ 𝄞 日本", "escapes": "q\"b\\s/t\tn\nr\rf\fb\b",
               "controls": "\x01\x1f\x7f", "empty": "", "name with \"quotes\"": [], "": {}}
    roundtrip_case("strings", json.dumps(strings, ensure_ascii=False))
    roundtrip_case("strings ascii escapes", json.dumps(strings, ensure_ascii=True))

    nested = {"level": [[[{"deep": [1, {"x": []}]}]]], "tail": [None, True, False, {}]}
    for indent_arg, python_indent in [("\t", "\t"), ("    ", "    "), ("\t ", "\t\t"), ("", ""), ("\n", "\n")]:
        roundtrip_case("indent %r" % indent_arg, json.dumps(nested), indent_arg, python_indent)

    # Duplicate members: x keeps its place with the later value, objects merge, arrays convert element-wise.
    dup = '{"x":1,"y":{"p":1},"x":3,"y":{"q":2},"z":[{"a":1},2],"z":[{"b":2}]}'
    roundtrip_case("duplicates", dup)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "dup.json")
        dst = os.path.join(tmp, "dup_out.json")
        with open(src, "w") as f:
            f.write(dup)
        run("json-roundtrip", src, dst)
        with open(dst) as f:
            check(json.load(f, object_pairs_hook=list) ==
                  [("x", 3), ("y", [("p", 1), ("q", 2)]), ("z", [[("a", 1), ("b", 2)]])], "duplicate merge")

    # Random documents from Python, through the engine and back.
    def random_value(depth):
        pick = rng.random()
        if depth > 4 or pick < 0.3:
            return rng.choice([None, True, False, rng.randint(-2**40, 2**40), rng.uniform(-1e9, 1e9),
                               "".join(chr(rng.choice([rng.randint(32, 126), rng.randint(0xa0, 0x2fff),
                                                       rng.randint(0x10000, 0x1ffff)])) for _ in range(rng.randint(0, 8)))])
        if pick < 0.6:
            return [random_value(depth + 1) for _ in range(rng.randint(0, 5))]
        return {"k%d" % rng.randint(0, 50): random_value(depth + 1) for _ in range(rng.randint(0, 5))}

    for i in range(25):
        roundtrip_case("random %d" % i, json.dumps({"doc": random_value(0)}, ensure_ascii=bool(i % 2)))

    # Variant forms written by the engine, read here.
    out = run("json-variant-demo")
    check(out.returncode == 0, "variant demo failed")
    doc = json.loads(out.stdout, object_pairs_hook=list)
    forms = dict(doc)
    for name, form in doc:
        check([k for k, _ in form] == ["type", "value"], name + ": form is not type then value")
    value = {name: dict(form)["value"] for name, form in doc}
    typ = {name: dict(form)["type"] for name, form in doc}
    check(typ == {"none": "None", "int": "Int", "bool": "Bool", "float": "Float", "vector2": "Vector2",
                  "vector3": "Vector3", "vector4": "Vector4", "quaternion": "Quaternion", "color": "Color",
                  "string": "String", "buffer": "Buffer", "voidptr": "VoidPtr", "ref": "ResourceRef",
                  "reflist": "ResourceRefList", "vector": "VariantVector", "map": "VariantMap",
                  "intrect": "IntRect", "intvector2": "IntVector2", "ptr": "Ptr", "matrix3": "Matrix3",
                  "matrix3x4": "Matrix3x4", "matrix4": "Matrix4", "double": "Double", "strings": "StringVector"},
          "variant type names")
    check(value["none"] == "" and value["int"] == -7 and value["bool"] is True, "simple variant values")
    check(value["float"] == 0.1 and value["double"] == 0.1, "float and double values")
    check(value["vector2"] == "1.5 -2" and value["color"] == "1 0.5 0.25 1" and value["buffer"] == "0 17 255",
          "text forms")
    check(value["voidptr"] == "0" and value["ptr"] == "0", "pointer forms")
    check(value["ref"] == "Texture2D;Textures/Ramp.png", "reference form")
    check(value["reflist"] == "Texture2D;a.png;;b.png", "reference list form")
    check(value["strings"] == ["x", "", "z"], "string vector form")
    check(value["string"] == 'text <"quoted"> & more', "string form")
    mp = value["map"]
    check([k for k, _ in mp] == [str(42), str(string_hash("Speed")), "4294967295"], "map members by decimal hash")
    check(dict(mp)["42"] == [("type", "Bool"), ("value", True)], "map member form")
    vec = value["vector"]
    check(vec[1] == [("type", "VariantVector"), ("value", [[("type", "String"), ("value", "inner")]])],
          "nested vector")
    check(vec[2][0] == ("type", "VariantMap") and
          vec[2][1][1] == [("1", [("type", "ResourceRef"), ("value", "Texture2D;Textures/Nested.png")])],
          "nested reference written with the context")

    # Variant forms written here, read by the engine.
    written = {
        "i": {"type": "int", "value": 12.9}, "f": {"type": "Float", "value": 0.25},
        "v3": {"type": "Vector3", "value": "1 2 3"}, "ref": {"type": "ResourceRef", "value": "Model;Models/Box.mdl"},
        "badref": {"type": "ResourceRef", "value": "Model;a;b"}, "list": {"type": "ResourceRefList", "value": "Material;"},
        "sv": {"type": "StringVector", "value": ["a", 5, "c"]}, "unknown": {"type": "Vector5", "value": "1"},
        "map": {"type": "VariantMap", "value": {"7": {"type": "Bool", "value": True},
                                                "0x10": {"type": "Int", "value": 1}}},
        "notype": {"value": 3},
    }
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "v.json")
        with open(src, "w") as f:
            json.dump(written, f)
        out = run("json-variant-read", src)
        lines = dict(line.split(" ", 1) for line in out.stdout.splitlines())
        check(lines.get("i") == "Int 12", "int variant read: %r" % lines.get("i"))
        check(lines.get("f") == "Float 0.25", "float variant read")
        check(lines.get("v3") == "Vector3 1 2 3", "vector variant read")
        check(lines.get("ref") == "ResourceRef %d;Models/Box.mdl" % string_hash("Model"), "reference read")
        check(lines.get("badref") == "ResourceRef 0;", "three pieces give the empty reference")
        check(lines.get("list") == "ResourceRefList %d;" % string_hash("Material"), "list keeps the empty name")
        check(lines.get("sv") == "StringVector a;;c", "string vector read")
        check(lines.get("unknown") == "None ", "unknown type name reads as None")
        check(lines.get("map") == "VariantMap 2", "map read")
        check(lines.get("notype") == "None ", "missing type reads as None")

    # Hostile and invalid texts: refused with the engine's line, never a crash.
    refusals = [
        (b"5", "Expect either an object or array at root"),
        (b'"text"', "Expect either an object or array at root"),
        (b"   \n", "The document is empty."),
        (b"[1] [2]", "The document root must not be followed by other values."),
        (b"[" * 257 + b"]" * 257, "Nesting deeper than 256 levels"),
        (b'{"a":' * 100000, "Nesting deeper than 256 levels"),
        (b'["\xff"]', "Invalid encoding in string."),
        (b'["\xc0\x80"]', "Invalid encoding in string."),
        (b'["\xed\xa0\x80"]', "Invalid encoding in string."),
        (b"[1e400]", "Number too big to be stored in double."),
        (b"[NaN]", "Invalid value."),
        (b"[1]\x00", "Text holds a NUL byte"),
        (b'["a\x00b"]', "Text holds a NUL byte"),
        (b'{"a":1,}', "Missing a name for object member."),
        (b'["abc', "Missing a closing quotation mark in string."),
        (b'["\\udc00"]', "The surrogate pair in string is invalid."),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for i, (data, reason) in enumerate(refusals):
            src = os.path.join(tmp, "bad%d.json" % i)
            with open(src, "wb") as f:
                f.write(data)
            out = run("json-types", src)
            expected = "ERROR: Could not parse JSON data from %s (%s)" % (os.path.basename(src), reason)
            check(out.returncode == 1 and out.stderr.strip() == expected,
                  "refusal %r: got %d %r" % (data[:20], out.returncode, out.stderr.strip()[:200]))
            try:
                json.loads(data.decode("utf-8"))
                python_refuses = data.lstrip()[:1] not in (b"[", b"{")
            except (ValueError, RecursionError):
                python_refuses = True
            # Python's json also takes NaN, numbers beyond the double range, lone surrogates and deeper nesting.
            stricter = data in (b"[NaN]", b"[1e400]", b'["\\udc00"]') or "Nesting" in reason
            check(python_refuses or stricter, "Python's json accepts %r that we refuse" % data[:20])
        deep_ok = os.path.join(tmp, "deep.json")
        with open(deep_ok, "wb") as f:
            f.write(b"[" * 256 + b"]" * 256)
        check(run("json-types", deep_ok).returncode == 0, "256 levels load")

    if failures:
        for f in failures[:40]:
            print("FAIL:", f)
        print("%d failures" % len(failures))
        return 1
    print("json interop: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
