#!/usr/bin/env python3
"""Runs math.as through script_runner --file --call-all t_ --json and judges it with numpy in float32: the constants
bit for bit, each function over its seeded inputs within one float32 step of the float64 result (inputs and degree
factors formed in float32, C library results rounded to float32 where the engine takes them), the generator against
a replay of its recurrence, the vectors against numpy's float32 arithmetic, HSL and HSV against colorsys, the
exceptions by their texts; and that assigning to a constant does not compile."""
import colorsys
import json
import subprocess
import sys

import numpy as np

F = np.float32
DEG = F(np.pi) / F(180)
RAD = F(180 / np.pi)
FAILURES = []
INVERSE_TRIG_ULPS = 2
# dot, absolute dot, length, squared length, angle (an inverse cosine in degrees), Equals, IsNaN.
MEASURE_ULPS = np.array([1, 1, 1, 1, INVERSE_TRIG_ULPS, 0, 0])
# Vector2's dot, absolute dot, length, squared length and angle, then Vector4's dot and absolute dot.
MEASURE_ULPS_2_4 = np.array([1, 1, 1, 1, INVERSE_TRIG_ULPS, 1, 1])
# How many cases each seeded call must hand back (an empty result would judge nothing).
CASE_COUNTS = {"t_fn_trig": 10000, "t_fn_inverse_trig": 10000, "t_fn_unary": 10000, "t_fn_binary": 10000,
               "t_fn_interpolation": 10000, "t_fn_int": 10000, "t_fn_bits": 10000, "t_rng_seeded": 10000,
               "t_vector3_ops": 500, "t_vector2_vector4_ops": 300, "t_color_spaces": 2000}

EXCEPTIONS = {
    "t_err_div_zero": "Divide by zero",
    "t_err_div_zero_value": "Divide by zero",
    "t_err_div_overflow": "Overflow in integer division",
    "t_err_init_empty": "Index out of bounds",
    "t_err_init_short_vector2": "Index out of bounds",
    "t_err_init_short_vector3": "Index out of bounds",
    "t_err_init_short_vector4": "Index out of bounds",
    "t_err_init_short_int_vector2": "Index out of bounds",
    "t_err_init_short_int_rect": "Index out of bounds",
    "t_err_init_short_color": "Index out of bounds",
}


def fail(what):
    FAILURES.append(what)


def floats(values):
    return np.array([float(v) for v in values], dtype=np.float32)


def ordered(a):
    """float32 bit patterns mapped so that neighbouring floats differ by 1 (and -0 meets +0)."""
    i = np.asarray(a, dtype=np.float32).view(np.int32).astype(np.int64)
    return np.where(i < 0, -(i & 0x7FFFFFFF), i)


def within(name, got, want, ulps=1, inputs=None):
    got = np.asarray(got, dtype=np.float32)
    want = np.asarray(want, dtype=np.float32)
    both_nan = np.isnan(got) & np.isnan(want)
    bad = ~both_nan & ((np.abs(ordered(got) - ordered(want)) > ulps) | (np.isnan(got) != np.isnan(want)))
    if bad.any():
        k = int(np.argmax(bad))
        where = "" if inputs is None else " for %s" % [float(x[k]) for x in inputs]
        fail("%s: %d values off, first %r, want %r%s" % (name, int(bad.sum()), float(got[k]), float(want[k]), where))


def exact(name, got, want):
    if list(got) != list(want):
        fail("%s: got %r, want %r" % (name, list(got), list(want)))


def f64(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


def check_constants(r):
    want = {"M_INFINITY": 0x7F800000, "M_EPSILON": 0x358637BD, "M_LARGE_EPSILON": 0x3851B717,
            "M_LARGE_VALUE": 0x4CBEBC20, "M_DEGTORAD": 0x3C8EFA35, "M_DEGTORAD_2": 0x3C0EFA35,
            "M_RADTODEG": 0x42652EE1, "M_PI": 0x40490FDB, "M_HALF_PI": 0x3FC90FDB}
    bits = floats(r["t_constants_float"]).view(np.uint32)
    for (name, pattern), got in zip(want.items(), bits):
        if int(got) != pattern:
            fail("%s: bits %08X, want %08X" % (name, int(got), pattern))
    exact("int constants and Intersection", r["t_constants_int"], [-2**31, 2**31 - 1, 0, 1, 2])
    exact("uint constants", r["t_constants_uint"], [0, 2**32 - 1])


def check_functions(r):
    x, s, c, t = [floats(a) for a in r["t_fn_trig"]]
    radians = x * DEG
    within("Sin", s, np.sin(f64(radians)), inputs=[x])
    within("Cos", c, np.cos(f64(radians)), inputs=[x])
    within("Tan", t, np.tan(f64(radians)), inputs=[x])

    x, y, asin, acos, atan, atan2 = [floats(a) for a in r["t_fn_inverse_trig"]]
    clamped = np.clip(x, F(-1), F(1))
    # Two roundings stack here: the C library's float result (itself up to a step off), then the product with the
    # degree factor; so two steps.
    within("Asin", asin, f64(RAD) * np.arcsin(f64(clamped)), INVERSE_TRIG_ULPS, inputs=[x])
    within("Acos", acos, f64(RAD) * np.arccos(f64(clamped)), INVERSE_TRIG_ULPS, inputs=[x])
    within("Atan", atan, f64(RAD) * np.arctan(f64(y)), INVERSE_TRIG_ULPS, inputs=[y])
    within("Atan2", atan2, f64(RAD) * np.arctan2(f64(y), f64(x)), INVERSE_TRIG_ULPS, inputs=[y, x])

    x, ab, sg, sq, fl, ce, nan, eq = [floats(a) for a in r["t_fn_unary"]]
    within("Abs", ab, np.abs(x), 0)
    within("Sign", sg, np.sign(x), 0)
    within("Sqrt", sq, np.sqrt(f64(np.abs(x))), inputs=[x])
    within("Floor", fl, np.floor(x), 0)
    within("Ceil", ce, np.ceil(x), 0)
    within("IsNaN", nan, (x < 0).astype(np.float32), 0)
    nxt = np.roll(x, -1)
    eps = F(2.0 ** -23)
    within("Equals", eq, ((x + eps >= nxt) & (x - eps <= nxt)).astype(np.float32), 0)

    a, b, p, e, mn, mx, md, pw = [floats(v) for v in r["t_fn_binary"]]
    within("Min", mn, np.where(a < b, a, b), 0)
    within("Max", mx, np.where(a > b, a, b), 0)
    within("Mod", md, np.fmod(f64(a), f64(b)), 0, inputs=[a, b])
    within("Pow", pw, np.power(f64(p), f64(e)), inputs=[p, e])

    lo, hi, t, cl, ss, le = [floats(v) for v in r["t_fn_interpolation"]]
    value = t * F(100)
    within("Clamp", cl, np.where(value < lo, lo, np.where(value > hi, hi, value)), 0)
    with np.errstate(all="ignore"):
        u = (value - lo) / (hi - lo)
        smooth = np.where(u < 0, 0.0, np.where(u > 1, 1.0, f64(u) * f64(u) * (3.0 - 2.0 * f64(u))))
    within("SmoothStep", ss, smooth, inputs=[lo, hi, value])
    # The engine forms rhs * t in float32 and the rest in double.
    within("Lerp", le, f64(lo) * (1.0 - f64(t)) + f64(hi * t), inputs=[lo, hi, t])

    a, b, c, mn, mx, cl = [np.array(v, dtype=np.int64) for v in r["t_fn_int"]]
    exact("int Min", mn, np.minimum(a, b))
    exact("int Max", mx, np.maximum(a, b))
    exact("int Clamp", cl, np.clip(c, np.minimum(a, b), np.maximum(a, b)))

    v, pot, nxt, count, hashes = r["t_fn_bits"]
    exact("IsPowerOfTwo", pot, [1 if (n & (n - 1)) == 0 else 0 for n in v])
    exact("NextPowerOfTwo", nxt, [(1 << (n - 1).bit_length()) % 2**32 if n else 0 for n in v])
    exact("CountSetBits", count, [bin(n).count("1") for n in v])
    exact("SDBMHash", hashes, [((v[(i + 1) % len(v)] & 255) + n * 65599) % 2**32 for i, n in enumerate(v)])

    cases = r["t_exact_cases"]
    for i in range(0, len(cases), 2):
        if cases[i] != cases[i + 1]:
            fail("exact case %d: got %r, want %r" % (i // 2, cases[i], cases[i + 1]))


class Generator:
    def __init__(self, seed):
        self.seed = seed

    def rand(self):
        self.seed = (self.seed * 214013 + 2531011) % 2**32
        return (self.seed >> 16) & 32767


def check_generator(r):
    exact("RandomInt() in a fresh process, then the seed after the first", r["t_0rng_fresh"],
          [41, 18467, 6334, 26500, 19169, 2745024])
    g = Generator(12345)
    want = [[] for _ in range(6)]
    n = len(r["t_rng_seeded"][0])
    for _ in range(n):
        want[0].append(F(g.rand()) / F(32768))
        want[1].append(F(g.rand()) * F(10) / F(32767))
        want[2].append(F(g.rand()) * (F(5) - F(-3)) / F(32767) + F(-3))
        want[3].append(F(int(F(10) * (F(g.rand()) / F(32768)))))
        want[4].append(F(-7 + int(F(14) * (F(g.rand()) / F(32768)))))
    for _ in range(n // 10):
        total = F(0)
        for _ in range(12):
            total = F(total + F(g.rand()) / F(32768))
        want[5].append((total - F(6)) * np.sqrt(F(9)) + F(2))
    names = ["Random()", "Random(10)", "Random(-3, 5)", "RandomInt(10)", "RandomInt(-7, 7)", "RandomNormal(2, 9)"]
    for name, got, expected in zip(names, r["t_rng_seeded"], want):
        within(name, floats(got), np.array(expected, dtype=np.float32), 0)
    hi, lo = r["t_rng_seeded"][6]
    if int(hi) * 65536 + int(lo) != g.seed:
        fail("GetRandomSeed after the draws: %d, want %d" % (int(hi) * 65536 + int(lo), g.seed))
    exact("RandomInt(10) < 10, Random() < 1, a seed repeats its draws", r["t_rng_bounds"], [9, 1, 1])


def normalized(v):
    length_squared = F(0)
    for k in range(len(v)):
        length_squared = F(length_squared + v[k] * v[k])
    eps = F(2.0 ** -23)
    if (length_squared + eps >= F(1) and length_squared - eps <= F(1)) or not length_squared > 0:
        return v
    return v * (F(1) / np.sqrt(length_squared))


def dot(a, b):
    total = F(0)
    for k in range(len(a)):
        total = F(total + a[k] * b[k])
    return total


def abs_dot(a, b):
    total = F(0)
    for k in range(len(a)):
        total = F(total + abs(a[k] * b[k]))
    return total


def angle(a, b):
    cosine = dot(a, b) / (np.sqrt(dot(a, a)) * np.sqrt(dot(b, b)))
    return F(np.float64(RAD) * np.arccos(np.clip(np.float64(cosine), -1.0, 1.0)))


def check_vectors(r):
    for row in r["t_vector3_ops"]:
        f = floats(row)
        a, b, s, t = f[0:3], f[3:6], f[6], f[7]
        cross = np.array([a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]],
                         dtype=np.float32)
        vectors = [a + b, a - b, a * b, a * s, a / b, a / s, -a, a + b, a - b, a * b, a * s, a / b,
                   a * (F(1) / s), cross, np.abs(a), a * (F(1) - t) + b * t, normalized(a), normalized(a)]
        got = f[8:8 + 3 * len(vectors)].reshape(-1, 3)
        within("Vector3 operations for %s %s" % (a, b), got, np.array(vectors), 0)
        scalars = f[8 + 3 * len(vectors):]
        length_squared = dot(a, a)
        want = [dot(a, b), abs_dot(a, b), np.sqrt(length_squared), length_squared, angle(a, b),
                F(all(abs(a - b) <= F(2.0 ** -23))), F(0)]
        within("Vector3 measures for %s %s" % (a, b), scalars, np.array(want, dtype=np.float32), MEASURE_ULPS)
    for row in r["t_vector2_vector4_ops"]:
        f = floats(row)
        a, b, c, d, s, t = f[0:2], f[2:4], f[4:8], f[8:12], f[12], f[13]
        v2 = [a + b, a - b, a * b, a * s, a / b, a / s, -a, a * (F(1) / s), a * (F(1) - t) + b * t, np.abs(a),
              normalized(a)]
        v4 = [c + d, c - d, c * d, c * s, c / d, c / s, -c, c * (F(1) / s), c * (F(1) - t) + d * t, np.abs(c)]
        within("Vector2 operations", f[14:14 + 22].reshape(-1, 2), np.array(v2), 0)
        within("Vector4 operations", f[36:36 + 40].reshape(-1, 4), np.array(v4), 0)
        want = [dot(a, b), abs_dot(a, b), np.sqrt(dot(a, a)), dot(a, a), angle(a, b), dot(c, d), abs_dot(c, d)]
        within("Vector2 and Vector4 measures", f[76:], np.array(want, dtype=np.float32), MEASURE_ULPS_2_4)
    texts = ["%g %g" % (1.5, -2.0), "%g %g %g" % (F(0.1), F(1e8), -3.0), "%g %g %g %g" % (1, 2, 3, 4.5),
             "%d %d" % (-3, 7), "%g %g %g %g" % (0.25, 0.5, 1, 0.75)]
    exact("ToString", r["t_to_string"], texts)
    cases = r["t_construction"]
    for i in range(0, len(cases), 2):
        if cases[i] != cases[i + 1]:
            fail("construction case %d: got %r, want %r" % (i // 2, cases[i], cases[i + 1]))
    within("data arrays are copies", floats(r["t_data_copies"]),
           floats([3, 1, 2, 9, 2, 3, 4, F(0.1), F(0.2), F(0.3), F(0.4), F(0.4), 7, 2, 6, 4, 4]), 0)
    exact("int data arrays", r["t_int_data"], [2, 3, -4, 4, 1, 4, 1, 99])
    exact("IntRect", r["t_int_rect"], [0, 2, 2, 0, 0, 8, 17, 8, 17, 1, 0])
    a, b = np.array([7, -9]), np.array([2, 3])
    want = [a + b, a - b, a * 3, np.trunc(a / 2), -a, a + b, a - b, a * 3, np.trunc(a / 2), [-2**30, 2]]
    exact("IntVector2", r["t_int_vector2"], [int(v) for pair in want for v in pair] + [1, 0])
    exact("IntVector2 divisions caught leave the value", r["t_int_vector2_caught"], [7, -9, -2**31, 4, 4])
    exact("values returned by value", floats(r["t_by_value_results"]),
          floats([10, 20, 0.6, 0.8, 0, 0, 1, 1, 2, 3, 4, 1, 1, 1, 1, 0, 1, 1]))


def check_colours(r):
    table = [(1, 1, 1, 1), (0.5, 0.5, 0.5, 1), (0, 0, 0, 1), (1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1),
             (0, 1, 1, 1), (1, 0, 1, 1), (1, 1, 0, 1), (0, 0, 0, 0)]
    exact("colour constants", r["t_color_constants"], [float(v) for colour in table for v in colour])
    want = [1, 1, 1, 1, 1, 1, 1, 0, 2, 0.5, 0, 0, 0.5, 1, 0, 1, 2, 0, 1, 0, 0,
            1, 0, 0.5, 2, 1, 0, 0.5, 1, 0.75, 0.5, 0, 0.25, 0.75, 0.25, 1, 0.5, 0.5, 1, 1,
            F(0.2), F(0.4), F(0.6), 1, 255, 127 + (255 << 8)]
    within("colour cases", floats(r["t_color_cases"]), floats(want), 0)
    for row in r["t_color_spaces"]:
        f = [float(v) for v in row]
        red, green, blue = f[0:3]
        h, l, s_hls = colorsys.rgb_to_hls(red, green, blue)
        _, s_hsv, v = colorsys.rgb_to_hsv(red, green, blue)
        mx, mn = max(red, green, blue), min(red, green, blue)
        want = [h, s_hls, l, h, s_hsv, v, h, s_hls, s_hsv, l, v, 0.299 * red + 0.587 * green + 0.114 * blue,
                mx - mn, red + green + blue, (red + green + blue) / 3, mx, mn, mx - mn]
        got = f[3:21]
        for k, (g, w) in enumerate(zip(got, want)):
            # Hue wraps: 0 and 1 are the same colour.
            off = abs(g - w)
            if k in (0, 3, 6):
                off = min(off, 1 - off)
            if off > 2e-5:
                fail("colour %r measure %d: got %r, want %r" % ((red, green, blue), k, g, w))
                break
        hh, ss, ll = f[21:24]
        from_hsl = colorsys.hls_to_rgb(hh, ll, ss) + (0.5,)
        from_hsv = colorsys.hsv_to_rgb(hh, ss, ll) + (0.25,)
        for name, g, w in (("FromHSL", f[24:28], from_hsl), ("FromHSV", f[28:32], from_hsv)):
            if max(abs(p - q) for p, q in zip(g, w)) > 2e-5:
                fail("%s(%r, %r, %r): got %r, want %r" % (name, hh, ss, ll, g, w))


def check_exceptions(calls):
    for name, text in EXCEPTIONS.items():
        call = calls.get(name)
        if not call or call["state"] != "exception" or call["exception"] != text:
            fail("%s: want the exception %r, got %r" % (name, text, call))


def check_read_only(runner):
    for line, want in (("M_PI = 3", 1), ("float x = M_PI", 0), ("WHITE.r = 0", 1), ("M_MAX_INT++", 1)):
        done = subprocess.run([runner, "--line", line], capture_output=True, text=True)
        if done.returncode != want:
            fail("line %r: exit %d, want %d" % (line, done.returncode, want))


def main():
    runner, script = sys.argv[1], sys.argv[2]
    done = subprocess.run([runner, "--file", script, "--call-all", "t_", "--json"], capture_output=True, text=True)
    # "-0" stays a float: the sign of zero is part of several cases.
    report = json.loads([line for line in done.stdout.splitlines() if line.startswith("{")][-1],
                        parse_int=lambda text: -0.0 if text == "-0" else int(text))
    if not report.get("compiled"):
        print("math.as did not compile:\n" + done.stdout + done.stderr)
        return 1
    calls = {c["decl"].split("(")[0].split()[-1]: c for c in report["call_all"]}
    results = {name: c.get("result") for name, c in calls.items() if c["state"] == "finished"}
    missing = [name for name, c in calls.items() if not name.startswith("t_err_") and c["state"] != "finished"]
    for name in missing:
        fail("%s did not finish: %r" % (name, calls[name]))
    for name, count in CASE_COUNTS.items():
        result = results.get(name) or [[]]
        cases = len(result[0]) if name.startswith("t_fn_") or name == "t_rng_seeded" else len(result)
        if cases != count:
            fail("%s: %d cases, want %d" % (name, cases, count))
    if not missing:
        check_constants(results)
        check_functions(results)
        check_generator(results)
        check_vectors(results)
        check_colours(results)
    check_exceptions(calls)
    check_read_only(runner)
    for line in FAILURES[:40]:
        print("FAIL", line)
    print("%d failures over %d calls" % (len(FAILURES), len(calls)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
