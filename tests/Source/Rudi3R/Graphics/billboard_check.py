"""Billboard sets and particle effect files (r3d-fx) against outside readers.

Vertex bytes: a set of billboards (disabled ones among them, rotated, coloured, on a node scaled in X and Y) is
updated once in a rotating mode (32-byte vertices) and in the directional mode (44 bytes), sorted from a camera; the
bytes must equal Python's struct.pack of the corner table (texture coordinate 1 from the rectangle, texture
coordinate 2 the rotated half-size offset, colour R in the low byte, channels x 255 truncated), farthest first, and
the indices v, v+1, v+2, v+2, v+3, v.

Network bytes: a Python reader of the wire layout (VLE count, 69 bytes a billboard) finds the 10 records the set was
given; every prefix of a Python-written blob loads (under ASan) with exactly the fields it holds, the cut record's
other fields and the later records at their defaults; hostile counts stay within 16384.

Effect files: hand-written edge cases load as a table of expected properties; load, save, load, save gives saves
equal under xmllint --c14n, and xmllint --xpath counts as many colorfade elements as the effect has colour frames
(none for a single frame, written as "color"). Truncated and byte-corrupted effect files load or fail cleanly.

Variant lists: 2,000 seeded random "Billboards" and "Particles" lists (random lengths and element types, counts
beyond the cap) keep at most 16,384 records; ASan watches every read."""

import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fxcheck import check, finish  # noqa: E402



tool = sys.argv[1]
effects_dir = sys.argv[2]
work = tempfile.mkdtemp(prefix="billboard_check.")
f32 = np.float32

RECORDS = [
    # px py pz  sx sy  uv (min x, min y, max x, max y)  r g b a  rotation  direction  enabled
    (1, 2, 3, 0.5, 0.25, 0, 0, 1, 1, 1, 0.5, 0.25, 1, 30, 0, 0, 1, 1),
    (0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0),
    (-4, 1, 2, 2, 1, 0.25, 0.5, 0.75, 1, 0, 1, 0, 0.5, -90, 1, 0, 0, 1),
    (7, -3, 0.5, 0.75, 1.5, 0.5, 0.5, 1, 1, 0.2, 0.4, 0.6, 0.8, 137.5, 0, 0.6, 0.8, 1),
    (2, 2, 9, 1, 1, 0, 0, 1, 1, 1.5, -0.5, 1, 1, 45, 0, 1, 0, 1),
    (-1, -1, -1, 3, 0.5, 0, 0.25, 0.5, 0.75, 0.1, 0.2, 0.3, 0.4, -200, 0.6, 0.8, 0, 1),
]


def write_records(path, records):
    with open(path, "w") as out:
        for r in records:
            out.write(" ".join("%.9g" % v for v in r) + "\n")


def pack_color(rgba):
    # Each channel x 255, clamped, truncated; R in the low byte.
    value = 0
    for i, c in enumerate(rgba):
        byte = int(min(max(f32(c) * f32(255.0), f32(0.0)), f32(255.0)))
        value |= byte << (8 * i)
    return value


def expected_vertices(records, directional, scale, camera):
    sx, sy = f32(scale[0]), f32(scale[1])
    enabled = [i for i, r in enumerate(records) if r[17]]
    # Farthest first by the squared distance of the placed position (node scale only, at the origin).
    def key(i):
        r = records[i]
        p = np.array([f32(r[0]) * sx, f32(r[1]) * sy, f32(r[2])], dtype=np.float32)
        d = p - np.array(camera, dtype=np.float32)
        return float(np.dot(d, d))
    order = sorted(enabled, key=key, reverse=True)
    data = b""
    for i in order:
        r = records[i]
        w = f32(r[3]) * sx
        h = f32(r[4]) * sy
        angle = f32(r[13]) * f32(math.pi / 180.0)
        s = f32(math.sin(angle))
        c = f32(math.cos(angle))
        umin = (r[5], r[6])
        umax = (r[7], r[8])
        corners = [
            ((umin[0], umin[1]), (-w * c + h * s, w * s + h * c)),
            ((umax[0], umin[1]), (w * c + h * s, -w * s + h * c)),
            ((umax[0], umax[1]), (w * c - h * s, -w * s - h * c)),
            ((umin[0], umax[1]), (-w * c - h * s, w * s - h * c)),
        ]
        color = pack_color(r[9:13])
        for uv, offset in corners:
            data += struct.pack("<3f", *r[0:3])
            if directional:
                data += struct.pack("<3f", *r[14:17])
            data += struct.pack("<I", color)
            data += struct.pack("<2f", *uv) + struct.pack("<2f", *offset)
    return order, data


def run(*args):
    return subprocess.run([tool] + [str(a) for a in args], capture_output=True, text=True)


# --- vertex bytes -------------------------------------------------------------------------------------------------
records_path = os.path.join(work, "records.txt")
write_records(records_path, RECORDS)
for mode, directional, stride, mask in ((1, False, 32, 29), (5, True, 44, 31)):
    scale = (2.0, 0.5)
    camera = (3.0, -2.0, -10.0)
    result = run("vertices", records_path, mode, 1, scale[0], scale[1], *camera)
    lines = dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)
    check(result.returncode == 0, "mode %d: the set updated" % mode, [result.stderr])
    header = lines.get("mask", "")
    check(header == "%d stride %d count %d" % (mask, stride, 4 * 5), "mode %d: mask %d, %d bytes a vertex, 20 vertices"
          % (mode, mask, stride), [header])
    order, data = expected_vertices(RECORDS, directional, scale, camera)
    got = bytes.fromhex(lines.get("vertices", ""))
    check(lines.get("order", "").split() == [str(i) for i in order], "mode %d: farthest billboard first" % mode,
          [lines.get("order"), order])
    mismatch = [i for i in range(0, max(len(got), len(data)), 4) if got[i:i + 4] != data[i:i + 4]]
    check(got == data, "mode %d: vertex bytes equal struct.pack of the corner table" % mode,
          ["byte %d (vertex %d, offset %d): got %s want %s" % (i, i // stride, i % stride, got[i:i + 4].hex(),
                                                              data[i:i + 4].hex()) for i in mismatch[:10]])
    indices = [int(v) for v in lines.get("indices", "").split()]
    want = [v for q in range(len(RECORDS)) for v in (4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 3, 4 * q)]
    check(indices == want, "mode %d: six indices for every billboard, enabled or not" % mode)

# --- network bytes ------------------------------------------------------------------------------------------------
NET = struct.Struct("<3f2f4f4ff3f?")
assert NET.size == 69
TEN = [tuple([i * 1.5, -i, i * 0.25, 0.5 + i, 1.0, 0.0, 0.125 * i, 1.0, 1.0, 0.1 * i, 0.5, 1.0, 1.0, 10.0 * i,
              0.0, 1.0, 0.0, i % 3 != 0]) for i in range(10)]
write_records(records_path, TEN)
blob_path = os.path.join(work, "net.bin")
result = run("net-write", records_path, blob_path)
check(result.returncode == 0, "net-write wrote the network bytes", [result.stderr])
blob = open(blob_path, "rb").read()


def read_vle(data, pos):
    value, shift = 0, 0
    for _ in range(4):
        if pos >= len(data):
            break
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return value, pos


count, pos = read_vle(blob, 0)
found = [NET.unpack_from(blob, pos + NET.size * i) for i in range(count)] if len(blob) == pos + NET.size * count else []
check(count == 10 and len(found) == 10, "a Python reader finds 10 records of 69 bytes after a 1-byte count",
      [len(blob), count])
same = all(all(f32(a) == f32(b) for a, b in zip(rec, want)) for rec, want in zip(found, TEN))
check(same, "the Python reader's records are the ones set")

# Every prefix of a blob Python wrote: the fields it holds, defaults for the rest of the cut record, then defaults.
DEFAULT = (0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0)
FIELDS = [(0, 3, 12), (3, 5, 8), (5, 9, 16), (9, 13, 16), (13, 14, 4), (14, 17, 12), (17, 18, 1)]
mine = b"\x0a" + b"".join(NET.pack(*r) for r in TEN)
blob_path = os.path.join(work, "python_net.bin")
open(blob_path, "wb").write(mine)
result = run("net-read", blob_path)
check(result.returncode == 0, "every prefix of the blob loaded", [result.stderr[-2000:]])
bad = []
for line in result.stdout.splitlines():
    parts = line.split()
    length, loaded = int(parts[0]), int(parts[1])
    want_count = 10 if length >= 1 else 0
    expected = []
    for i in range(want_count):
        start = 1 + NET.size * i
        if start >= length:
            expected.append("-")
            continue
        values = list(DEFAULT)
        at = start
        for lo, hi, size in FIELDS:
            if length - at < size:
                break
            values[lo:hi] = TEN[i][lo:hi]
            at += size
        values = tuple(values)
        expected.append("-" if all(f32(a) == f32(b) for a, b in zip(values, DEFAULT)) else values)
    got = parts[2:]
    ok = loaded == want_count and len(got) == len(expected)
    for g, e in zip(got, expected):
        if e == "-":
            ok = ok and g == "-"
        else:
            ok = ok and g != "-" and all(f32(float(a)) == f32(b) for a, b in zip(g.split(","), e))
    if not ok:
        bad.append(line[:200])
check(len(result.stdout.splitlines()) == len(mine) + 1 and not bad,
      "each of the %d prefixes holds its own fields and record defaults for the rest" % (len(mine) + 1), bad)

# Hostile counts and noise: bounded, no crash (ASan watches the reads).
hostile = [b"\xff\xff\xff\x7f", b"\xa0\x9c\x01", b"\x80", b"\xff\xff\xff\xff\xff" + b"\x00" * 69]
rng = np.random.default_rng(20261217)
for _ in range(5):
    hostile.append(bytes(rng.integers(0, 256, size=int(rng.integers(1, 300)), dtype=np.uint8)))
for n, data in enumerate(hostile):
    path = os.path.join(work, "hostile%d.bin" % n)
    open(path, "wb").write(data)
    result = run("net-read", path)
    counts = [int(line.split()[1]) for line in result.stdout.splitlines()]
    check(result.returncode == 0 and counts and max(counts) <= 16384,
          "hostile bytes %d (%d bytes) load within bounds" % (n, len(data)), [result.stderr[-500:]])

# --- particle effect files ----------------------------------------------------------------------------------------
INF = float("inf")
DEFAULTS = {
    "numparticles": [10], "updateinvisible": [0], "relative": [1], "scaled": [1], "sorted": [0],
    "fixedscreensize": [0], "animlodbias": [0], "emittertype": [0], "emittersize": [0, 0, 0],
    "directionmin": [-1, -1, -1], "directionmax": [1, 1, 1], "constantforce": [0, 0, 0], "dampingforce": [0],
    "activetime": [0], "inactivetime": [0], "emissionrate": [10, 10], "particlesize": [0.1, 0.1, 0.1, 0.1],
    "timetolive": [1, 1], "velocity": [1, 1], "rotation": [0, 0], "rotationspeed": [0, 0], "sizedelta": [0, 1],
    "facecameramode": [1], "colorframe": [[1, 1, 1, 1, 0]], "textureframe": [],
}
CASES = {
    "empty_root.xml": {},
    "interval_range.xml": {"emissionrate": [f32(1) / f32(0.5), f32(1) / f32(0.1)]},
    "interval_value.xml": {"emissionrate": [4, 4]},
    "interval_bare.xml": {"emissionrate": [INF, INF]},
    "periods.xml": {"activetime": [INF]},
    "colorfade_order.xml": {"colorframe": [[0, 0, 1, 1, 2], [0, 1, 0, 0.5, 0.5], [1, 1, 1, 0, 1]]},
    "everything.xml": {
        "numparticles": [250], "updateinvisible": [1], "relative": [0], "scaled": [0], "sorted": [1],
        "fixedscreensize": [1], "animlodbias": [0.5], "emittertype": [1], "emittersize": [2.5, 2.5, 2.5],
        "directionmin": [-0.5, 0, -0.5], "directionmax": [0.5, 1, 0.5], "constantforce": [0, -9.81, 0],
        "dampingforce": [0.75], "activetime": [0.6], "inactivetime": [INF], "emissionrate": [4, 8],
        "particlesize": [0.25, 0.5, 1, 2], "timetolive": [0.5, 1.5], "velocity": [2, 2], "rotation": [-45, 45],
        "rotationspeed": [10, 20], "sizedelta": [0.5, 1], "facecameramode": [5],
        "textureframe": [[0.5, 0, 1, 0.5, 0.5], [0, 0, 0.5, 0.5, 0]],
    },
}


def parse_table(text):
    table = {"colorframe": [], "textureframe": []}
    for line in text.splitlines():
        name, *values = line.split()
        values = [float(v) for v in values]
        if name in ("colorframe", "textureframe"):
            table[name].append(values)
        else:
            table[name] = values
    return table


def same_values(a, b):
    if isinstance(a, list) and a and isinstance(a[0], list):
        return len(a) == len(b) and all(same_values(x, y) for x, y in zip(a, b))
    return len(a) == len(b) and all(f32(x) == f32(y) for x, y in zip(a, b))


def xmllint(*args):
    return subprocess.run(["xmllint"] + list(args), capture_output=True, text=True)


for name, changes in CASES.items():
    want = dict(DEFAULTS)
    want.update(changes)
    source = os.path.join(effects_dir, name)
    saves = [os.path.join(work, name + ".save%d.xml" % i) for i in (1, 2)]
    first = run("effect", source, saves[0])
    table = parse_table(first.stdout)
    wrong = ["%s: got %s want %s" % (k, table.get(k), v) for k, v in want.items() if not same_values(table.get(k, []), v)]
    check(first.returncode == 0 and not wrong, "%s loads as its table" % name, wrong + [first.stderr])
    second = run("effect", saves[0], saves[1])
    check(second.returncode == 0 and parse_table(second.stdout) == table, "%s: the saved file loads the same" % name,
          [second.stderr])
    canon = [xmllint("--c14n", path).stdout for path in saves]
    check(canon[0] and canon[0] == canon[1], "%s: two successive saves equal under xmllint --c14n" % name)
    fades = xmllint("--xpath", "count(/particleeffect/colorfade)", saves[1]).stdout.strip()
    frames = len(table["colorframe"])
    check(fades == str(frames if frames > 1 else 0), "%s: %s colorfade elements for %d colour frames"
          % (name, fades, frames))

# --- hostile effect files and variant lists -------------------------------------------------------------------------
source = open(os.path.join(effects_dir, "everything.xml"), "rb").read()
cases = [source[:n] for n in range(0, len(source), max(1, len(source) // 60))]
for n in range(20):
    data = bytearray(source)
    for _ in range(1 + n % 5):
        data[int(rng.integers(0, len(data)))] = int(rng.integers(0, 256))
    cases.append(bytes(data))
bad = []
for n, data in enumerate(cases):
    path = os.path.join(work, "hostile_effect%d.xml" % n)
    open(path, "wb").write(data)
    result = run("effect", path, path + ".saved")
    if result.returncode not in (0, 1) or "Sanitizer" in result.stderr or "runtime error" in result.stderr:
        bad.append("case %d: exit %d %s" % (n, result.returncode, result.stderr[-300:]))
check(not bad, "%d truncated and corrupted effect files load or fail cleanly" % len(cases), bad)

result = run("lists", 20261217, 2000)
check(result.returncode == 0 and result.stdout.split()[-1] == "16384",
      "2,000 random variant lists keep within 16,384 records", [result.stdout, result.stderr[-500:]])

finish()
