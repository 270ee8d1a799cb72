#!/usr/bin/env python3
"""Runs core.as through script_runner --file --call-all t_ --json and judges it on its own: string hashes by a
transcription of the hash (x65599 plus the lower-cased byte), the variant rows by the conversion rules, variant map
key order by a replay of the same operations on a dict, file-size texts by a transcription of the size rule, the
CPU counts by the topology rule over the machine's files and over fixture folders (mounted over the real folder in
a mount namespace of the test's own), and spline points by numpy in float32."""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

FAILURES = []
CPU_FOLDER = "/sys/devices/system/cpu"


def fail(what):
    FAILURES.append(what)


def string_hash(data):
    value = 0
    for byte in data:
        if 65 <= byte <= 90:
            byte += 32
        value = (value * 65599 + byte) & 0xFFFFFFFF
    return value


def rows_of(result):
    return dict(item.split("=", 1) for item in result)


def expect(name, got, want):
    for key, value in want.items():
        if got.get(key) != value:
            fail("%s %s: got %r, want %r" % (name, key, got.get(key), value))


def check_hashes(results):
    rows = results["t_hash_texts"]
    if len(rows) != 1000:
        fail("t_hash_texts: %d texts" % len(rows))
    for row in rows:
        text, value, shown = row.rsplit("|", 2)
        want = string_hash(text.encode("latin-1"))
        if int(value) != want or shown != "%08X" % want:
            fail("hash of %r: %s %s, want %d %08X" % (text, value, shown, want, want))
            break
    abc = string_hash(b"abc")
    expect("t_hash_cases", rows_of(results["t_hash_cases"]), {
        "abc": str(abc), "ABC": str(abc), "text": "%08X" % abc, "fromUInt": "true", "cmp": "1", "cmpBack": "-1",
        "greater": "true", "sum": "1", "added": str(abc + 1), "copy": "true", "none": "0", "noneText": "00000000"})
    if abc != 807794786:
        fail("the transcription gives %d for abc" % abc)


def g(value):
    return "%g" % value


def variant_row(type_name, type_number, int_value=0, float_value=0.0, text=""):
    """typeName|type|GetInt|GetUInt|GetFloat|GetDouble|ToString by the getter rules: ints, floats and doubles
    convert among themselves (toward zero for the integers), every other type reads 0."""
    return "%s|%d|%d|%d|%s|%s|%s" % (type_name, type_number, int_value, int_value & 0xFFFFFFFF, g(float_value),
                                     g(float_value), text)


def check_variants(results):
    abc = string_hash(b"abc")
    want = {
        "uintMax": variant_row("Int", 1, -1, -1.0, "-1"),
        "float1.5": variant_row("Float", 3, 1, 1.5, "1.5"),
        "doubleNeg1.5": variant_row("Double", 22, -1, -1.5, "-1.5"),
        "int2": variant_row("Int", 1, 2, 2.0, "2"),
        "hash": "Int|1|%d|%d|%s|%d|%d" % (abc, abc, g(float(np.float32(abc))), abc, abc),
        "bool": variant_row("Bool", 2, text="true"),
        "none": variant_row("None", 0),
        "string": variant_row("String", 9, text="12"),
        "vector3": variant_row("Vector3", 5, text="1 2 3"),
        "vector3lower": variant_row("Vector3", 5, text="1 2 3"),
        "unknownName": variant_row("None", 0),
        "typeValue": variant_row("IntVector2", 17, text="4 5"),
        "negFloat": variant_row("Float", 3, -2, -2.75, "-2.75"),
        "assignedUInt": "Int|1|-1294967296|3000000000|%s|-1294967296|-1294967296" % g(-1294967296.0),
    }
    got = dict(row.split("|", 1) for row in results["t_variant_rows"])
    for name, row in want.items():
        if got.get(name) != row:
            fail("variant %s: got %r, want %r" % (name, got.get(name), row))
    expect("t_variant_cases", rows_of(results["t_variant_cases"]), {
        "float2EqInt2": "false", "v4color": "1 2 3 4", "v3color": "1 1 1 1", "hashEqInt": "true",
        "hashEqHash": "true", "intEqHash": "true", "emptyGetEmpty": "true", "emptyZero": "true",
        "intStringVector": "0", "svBefore": "true", "svAfter": "false", "vvLength": "2", "vvCopyIndependent": "true",
        "vvEqual": "true", "mapInVariant": "1", "quatZero": "true", "matrixZero": "true", "vector3Of": "1 2 3",
        "nullPtr": "true", "ptrType": "Ptr"})
    expect("t_variant_script_object", rows_of(results["t_variant_script_object"]), {
        "same": "true", "goneHeld": "true", "goneAssigned": "true", "heldType": "VoidPtr", "nullHandle": "None",
        "engineNull": "true"})


def check_maps(results):
    ops = ["+Alpha", "+beta", "+Gamma", "+alpha", "-BETA", "+delta", "+Beta", "-missing", "+GAMMA"]
    replay = {}
    for index, op in enumerate(ops):
        key = string_hash(op[1:].encode())
        if op[0] == "+":
            replay[key] = index
        else:
            replay.pop(key, None)
    rows = results["t_variant_map_order"]
    order = " ".join(str(k) for k in replay)
    want = ["%d=%d" % item for item in replay.items()] + ["copy " + order, "assign " + order]
    if rows != want:
        fail("map order: got %r, want %r" % (rows, want))
    expect("t_variant_map_cases", rows_of(results["t_variant_map_cases"]), {
        "speed": "0", "containsBefore": "false", "constRead": "true", "lengthAfterConst": "2",
        "containsAfter": "true", "hashContains": "true", "erased": "true", "erasedAgain": "false"})


def check_refs(results, calls):
    expect("t_refs", rows_of(results["t_refs"]), {
        "refType": str(string_hash(b"Texture2D")), "refName": "a.png", "refEqual": "true", "noneType": "0",
        "noneName": "", "grown": "m0,m1,,", "grownLength": "4", "listEqual": "true", "listChanged": "false",
        "emptied": "true", "variantRef": "a.png", "variantList": "x", "variantRefType": "ResourceRef"})
    if results["t_refs_copies"] != ["10000", "model9999.mdl", "model9999.mdl"]:
        fail("t_refs_copies: %r" % results["t_refs_copies"])
    for name in ("t_err_refs_name", "t_err_refs_set_name"):
        call = calls.get(name, {})
        if call.get("state") != "exception" or call.get("exception") != "Index out of bounds":
            fail("%s: want the exception 'Index out of bounds', got %r" % (name, call))


def file_size_text(size):
    if size < 1024:
        return "%d b" % size
    exponent = 1
    while exponent < 6 and size >= 1024 ** (exponent + 1):
        exponent += 1
    return "%.1f %s" % (size / float(1024 ** exponent), "kMGTPE"[exponent - 1])


def check_strings(results):
    expect("t_strings", rows_of(results["t_strings"]), {
        "split": "2", "splitKeep": "3", "middle": "[]", "joinEmpty": "[]", "join": "a+b+c", "joinMethod": "a, b, c",
        "hexNeg": "ffffffff", "hex": "000000ff", "alpha256": "false", "alphaA": "true", "digit": "truefalse",
        "upper": "65", "lower": "97", "toBool": "truefalse", "toInt": "255", "toUInt": "4294967295",
        "toFloat": "2.5", "toVector3": "1 2 3", "toVector4Missing": "1 2 0 0", "toVectorVariant": "Vector4",
        "toColor": "1 0.25", "toIntRect": "1 4", "toQuaternion": "1 0 0 0"})
    sizes = [0, 1, 1023, 1024, 1025, 1536, 1048575, 1048576, 1572864, 1073741823, 1099511627776, 1125899906842624,
             1152921504606846976, 18446744073709551615]
    want = [file_size_text(size) for size in sizes]
    if results["t_file_sizes"] != want:
        fail("file sizes: got %r, want %r" % (results["t_file_sizes"], want))


def scan_ints(text, separator, limit):
    """What sscanf("%d<sep>%d...") reads: leading integers joined by the separator, up to the limit."""
    numbers = []
    rest = text.lstrip()
    while len(numbers) < limit:
        digits = ""
        i = 0
        if rest[:1] in ("-", "+"):
            digits, i = rest[0], 1
        while i < len(rest) and rest[i].isdigit():
            digits += rest[i]
            i += 1
        if not digits.lstrip("+-"):
            break
        numbers.append(int(digits))
        rest = rest[i:]
        if len(numbers) < limit:
            if not rest.startswith(separator):
                break
            rest = rest[1:].lstrip() if separator != "-" else rest[1:]
    return numbers


def count_cpu_list(text):
    """The CPUs a sysfs list names: "0,4" two, "0-1" two (the kernel writes ranges for the siblings of SMT
    cores, which four "%d," fields would read as one)."""
    count = 0
    for piece in text.strip().split(","):
        bounds = piece.split("-")
        if not all(b.strip().isdigit() for b in bounds) or len(bounds) > 2:
            break
        first, last = int(bounds[0]), int(bounds[-1])
        if last >= first:
            count += last - first + 1
    return count


def cpu_counts(folder):
    physical = logical = 1
    try:
        present = open(os.path.join(folder, "present")).read()
    except OSError:
        return physical, logical
    numbers = scan_ints(present, "-", 2)
    if len(numbers) != 2 or numbers[0] != 0:
        return physical, logical
    physical = logical = numbers[1] + 1
    try:
        siblings = count_cpu_list(open(os.path.join(folder, "cpu0/topology/thread_siblings_list")).read())
    except OSError:
        siblings = 0
    if siblings >= 2:
        physical = logical // siblings
    return physical, logical


def check_process(results, runner, script):
    rows = rows_of(results["t_process"])
    physical, logical = cpu_counts(CPU_FOLDER)
    expect("t_process", rows, {"platform": "Linux", "arguments": "0", "miniDump": "/tmp/dumps/",
                               "physical": str(physical), "logical": str(logical), "console": "[]"})
    fixtures = [("0-7", "0,4"), ("0-7", None), ("1-7", "1,5"), ("0-15", "0-1"), ("0-3", "0,1,2,3"), (None, None),
                ("7", "0,4"), ("0-11", "0,6")]
    with tempfile.TemporaryDirectory() as root:
        for index, (present, siblings) in enumerate(fixtures):
            folder = os.path.join(root, "cpu%d" % index)
            os.makedirs(os.path.join(folder, "cpu0/topology"))
            if present is not None:
                open(os.path.join(folder, "present"), "w").write(present + "\n")
            if siblings is not None:
                open(os.path.join(folder, "cpu0/topology/thread_siblings_list"), "w").write(siblings + "\n")
            command = "mount --bind %s %s && exec %s --file %s --call-all t_process --json" % (
                folder, CPU_FOLDER, runner, script)
            done = subprocess.run(["unshare", "--mount", "sh", "-c", command], capture_output=True, text=True)
            lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
            if done.returncode != 0 or not lines:
                if os.environ.get("CI") == "true":
                    fail("fixture %r: no mount namespace here (%s)" % (present, done.stderr.strip()[-200:]))
                else:
                    print("SKIP the CPU fixture folders: no mount namespace here")
                return
            got = rows_of(json.loads(lines[-1])["call_all"][0]["result"])
            want_physical, want_logical = cpu_counts(folder)
            if (got["physical"], got["logical"]) != (str(want_physical), str(want_logical)):
                fail("CPU counts for present %r siblings %r: got %s/%s, want %d/%d" % (
                    present, siblings, got["physical"], got["logical"], want_physical, want_logical))


F = np.float32


def lerp(a, b, f):
    return a + (b - a) * F(f)


def spline_point(mode, knots, t):
    n = len(knots)
    t = F(min(max(t, 0.0), 1.0))
    if mode == 0:
        points = list(knots)
        while len(points) > 1:
            points = [lerp(points[k - 1], points[k], t) for k in range(1, len(points))]
        return points[0]
    if mode == 2:
        if t >= 1:
            return knots[-1]
        s = F(n - 1) * t
        i = min(int(s), n - 2)
        return lerp(knots[i], knots[i + 1], F(math.fmod(s, 1.0)))
    if mode == 3:
        closed = np.array_equal(knots[0], knots[-1])
        knots = [knots[-2] if closed else knots[0]] + list(knots) + [knots[1] if closed else knots[-1]]
        n = len(knots)
    if n < 4:
        return None
    if t >= 1:
        return knots[n - 2]
    s = F(n - 3) * t
    i = min(int(s), n - 4)
    f = F(math.fmod(s, 1.0)) if i == int(s) else F(1)
    p0, p1, p2, p3 = knots[i:i + 4]
    return (p1 * F(2) + (p2 - p0) * f + (p0 * F(2) - p1 * F(5) + p2 * F(4) - p3) * f * f +
            (p1 * F(3) - p0 - p2 * F(3) + p3) * f * f * f) * F(0.5)


def check_splines(results):
    rows = results["t_spline_points"]
    if len(rows) != 4 * 5 * 9 * 2:
        fail("t_spline_points: %d rows" % len(rows))
    for row in rows:
        mode, _, kind, t, point, knot_text = row.split("|")
        knots = [np.array([F(x) for x in knot.split()], dtype=np.float32) for knot in knot_text.split(";")]
        want = spline_point(int(mode), knots, float(t))
        if want is None:
            if point != "None":
                fail("spline %s: want an empty point, got %r" % (row, point))
            continue
        got = np.array([float(x) for x in point.split()], dtype=np.float64)
        if not np.allclose(got, np.asarray(want, dtype=np.float64).reshape(-1), rtol=2e-5, atol=2e-5):
            fail("spline %s: want %r" % (row, want))
    expect("t_spline_cases", rows_of(results["t_spline_cases"]), {
        "afterRefused": "2", "first": "0,1 2 3", "mixed": "3", "knotAtCount": "true", "copyEqual": "true",
        "removed": "2", "assigned": "true", "emptyMode": "1", "emptyPoint": "true", "onePoint": "4",
        "defaultMode": "0", "clearedMode": "2"})
    if results["t_spline_churn"] != ["6000"]:
        fail("t_spline_churn: %r" % results["t_spline_churn"])


def check_placement(results):
    want = ["text", "1.25", "y", "text", "1.25", "VariantMap", "m", "7", "x", "6", "1.25"]
    if results["t_variant_placement"] != want:
        fail("t_variant_placement: got %r, want %r" % (results["t_variant_placement"], want))


def main():
    runner, script = sys.argv[1], sys.argv[2]
    done = subprocess.run([runner, "--file", script, "--call-all", "t_", "--json"], capture_output=True, text=True)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        print("script_runner failed (%d):\n%s%s" % (done.returncode, done.stdout[-3000:], done.stderr[-3000:]))
        return 1
    report = json.loads(lines[-1])
    calls = {c["decl"].split("(")[0].split()[-1]: c for c in report["call_all"]}
    results = {name: c.get("result") for name, c in calls.items() if c["state"] == "finished"}
    for name, call in calls.items():
        if not name.startswith("t_err_") and call["state"] != "finished":
            fail("%s did not finish: %r" % (name, call))
    for check in (check_hashes, check_variants, check_maps, check_strings, check_splines, check_placement):
        try:
            check(results)
        except KeyError as missing:
            fail("%s: no result %s" % (check.__name__, missing))
    check_refs(results, calls)
    check_process(results, runner, script)
    log = done.stdout + done.stderr
    for text in ("Attempted to add Knot to Spline of type Float where elements are already using Vector3",
                 "Attempted to set a Spline's Knot value of type Float where elements are already using Vector3"):
        if "ERROR: " + text not in log:
            fail("the log lacks %r" % text)
    for line in FAILURES[:40]:
        print("FAIL", line)
    print("%d failures over %d calls" % (len(FAILURES), len(calls)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
