"""Techniques and materials (gfxprobe material) against rules written out here alone.

A technique file's passes and its "_x" clone: pass numbers by first sight ("Base" is base 0, new names get 8 and up),
names lower-cased, root shaders and defines for passes without their own, the mode-name fallbacks, a nameless pass
refused with its message, cloned passes with new numbers and the cull mode left to the material. The parameter hash
of the eight defaults, of the same set reversed and of a changed value, rebuilt from the name hash (SDBM over the
lower-cased name), the serialized variant (type byte, little-endian floats) and h = h * 65599 + byte. Parameter
animation played by ten 0.1 s updates against a numpy lerp, the record gone in the update reaching the end, and the
drawn quad's pixel within one level of 255 times the value."""

import os
import struct
import sys

import numpy as np

from gfxcheck import Checker

HERE = os.path.dirname(os.path.abspath(__file__))
M32 = 0xFFFFFFFF
# Variant type numbers of the values a material's defaults hold.
VAR_FLOAT, VAR_VECTOR3, VAR_VECTOR4 = 3, 5, 6


def name_hash(name):
    h = 0
    for c in name.lower().encode():
        h = (c + (h << 6) + (h << 16) - h) & M32
    return h


def variant_bytes(values):
    kind = {1: VAR_FLOAT, 3: VAR_VECTOR3, 4: VAR_VECTOR4}[len(values)]
    return bytes([kind]) + struct.pack("<%df" % len(values), *values)


def parameter_hash(params):
    data = b"".join(struct.pack("<I", name_hash(n)) + variant_bytes(v) for n, v in params)
    h = 0
    for b in data:
        h = (h * 65599 + b) & M32
    return h


DEFAULTS = [("UOffset", (1, 0, 0, 0)), ("VOffset", (0, 1, 0, 0)), ("MatDiffColor", (1, 1, 1, 1)),
            ("MatEmissiveColor", (0, 0, 0)), ("MatEnvMapColor", (1, 1, 1)), ("MatSpecColor", (0, 0, 0, 1)),
            ("Roughness", (0.5,)), ("Metallic", (0,))]

# name: (index, vs, vsdefines, ps, psdefines, blend, cull, depthtest, lighting, depthwrite, alphamask)
PASSES = {
    "base": (0, "RootVS", "ROOTV ", "RootPS", "ROOTP ", 0, 0, 0, 1, 1, 1),
    "light": (4, "RootVS", "ROOTV ", "OwnPS", "", 0, 3, 4, 0, 1, 1),
    "shadow": (7, "RootVS", "ROOTV ", "RootPS", "ROOTP ", 0, 2, 3, 0, 1, 1),
    "ownvs": (8, "Own", "", "RootPS", "ROOTP ", 3, 3, 0, 2, 1, 0),
    "extra": (9, "RootVS", "ROOTV X", "RootPS", "ROOTP ", 0, 3, 0, 0, 0, 1),
}


def parse_pass(line):
    # "probe: pass 0 base vs=.. vsdefines=.. ps=.. psdefines=.. blend=0 cull=0 ..."; defines may hold spaces.
    head, rest = line.split(" vs=", 1)
    _, kind, index, name = head.split()
    fields = {}
    for key in ("vsdefines", "ps", "psdefines", "blend", "cull", "depthtest", "lighting", "depthwrite",
                "alphamask"):
        value, rest = rest.split(" %s=" % key, 1)
        fields[len(fields)] = value
    fields[len(fields)] = rest
    values = [fields[i] for i in range(len(fields))]
    return kind, name, (int(index), values[0], values[1], values[2], values[3]) + tuple(int(v) for v in values[4:])


def check_technique(c):
    lines = c.run(["material", "technique", "Techniques/Probe.xml", "--resources", os.path.join(HERE, "materials"),
                   "--egl"], {"EGL_PLATFORM": "surfaceless"})
    passes = [parse_pass(l) for l in lines if l.startswith("probe: pass ")]
    clones = [parse_pass(l) for l in lines if l.startswith("probe: clone ")]
    got = {name: fields for _, name, fields in passes}
    c.check(got == PASSES, "technique passes: numbers, names, shaders, defines and modes", [str(p) for p in passes])
    c.check([p[2][0] for p in passes] == sorted(p[2][0] for p in passes), "passes listed in index order")
    c.check(any("ERROR: Missing pass name" in l for l in lines), "a pass without a name is refused", lines)
    want = {name + "_x": (None,) + fields[1:6] + (3,) + fields[7:] for name, fields in PASSES.items()}
    got = {name: (None,) + fields[1:] for _, name, fields in clones}
    indices = sorted(fields[0] for _, _, fields in clones)
    c.check(got == want, "clone: suffixed names, copied modes and shaders, cull mode 3", [str(p) for p in clones])
    c.check(indices == list(range(10, 15)), "clone: new pass numbers 10 to 14 (%s)" % indices)


def hash_of(lines, what):
    return int([l for l in lines if l.startswith("probe: %s hash " % what)][0].split()[-1])


def check_defaults(c):
    lines = c.run(["material", "defaults", "--egl"], {"EGL_PLATFORM": "surfaceless"})
    c.check("probe: technique Techniques/NoTexture.xml passes 8 occlusion 1" in lines,
            "without a renderer the default technique is the cache's NoTexture", lines[:8])
    order = [l.split()[3] for l in lines if l.startswith("probe: defaults param ")]
    c.check(order == [n for n, _ in DEFAULTS], "the eight defaults in order: %s" % order)
    expected = parameter_hash(DEFAULTS)
    c.check(hash_of(lines, "defaults") == expected, "default hash %d equals the rebuilt %d" %
            (hash_of(lines, "defaults"), expected))
    reversed_hash = parameter_hash(DEFAULTS[::-1])
    c.check(hash_of(lines, "reversed") == reversed_hash and reversed_hash != expected,
            "the reversed set hashes to the rebuilt %d, another value" % reversed_hash)
    changed = [(n, (0.25,) if n == "Roughness" else v) for n, v in DEFAULTS]
    c.check(hash_of(lines, "changed") == parameter_hash(changed),
            "a changed value (set as \"roughness\", keeping its place) hashes as rebuilt")


def check_animation(c):
    lines = c.run(["material", "animate", "--egl"], {"EGL_PLATFORM": "surfaceless"})
    c.check("probe: attached subscribed 1" in lines, "attaching subscribes", lines)
    steps = [l.split() for l in lines if l.startswith("probe: step ")]
    c.check(len(steps) == 10, "ten updates")
    start, end = np.array([0, 0, 0, 1.0]), np.array([1, 1, 1, 1.0])
    wrong = []
    for s in steps:
        step = int(s[2])
        value = np.array([float(x) for x in s[4:8]])
        records, subscribed = int(s[9]), int(s[11])
        pixel = np.array([int(x) for x in s[13:17]])
        t = np.float32(0.0)
        for _ in range(step):
            t = np.float32(t + np.float32(0.1))
        want = start + (end - start) * min(float(t), 1.0)
        if not np.allclose(value, want, atol=1e-6):
            wrong.append("step %d value %s, numpy %s" % (step, value, want))
        if (records, subscribed) != ((0, 0) if step == 10 else (1, 1)):
            wrong.append("step %d records %d subscribed %d" % (step, records, subscribed))
        if np.abs(pixel - np.round(255 * value)).max() > 1:
            wrong.append("step %d pixel %s for %s" % (step, pixel, value))
    c.check(not wrong, "values follow the lerp, the record goes at the end, the quad shows the value", wrong)


def main():
    c = Checker(sys.argv[1])
    check_technique(c)
    check_defaults(c)
    check_animation(c)
    c.finish()


if __name__ == "__main__":
    main()
