#!/usr/bin/python3
"""Nodes checked from outside.

1. A node tree built from tests/.../fixtures/tree.json (rotations, non-uniform scales, translations and rotations in
   the three spaces, reparenting, a look-at) under a moved scene: transforms3d and numpy redo every operation and
   the engine's world matrices must agree within 1e-5 (relative to the value's size); each reparenting must keep
   the world position, rotation and scale.
2. A component record of an unregistered type hash written here (hash, ID, attribute bytes) goes through a
   placeholder and comes back byte for byte.
3. The placeholder name of a hash: numpy counts through every name of up to four letters in the specified order
   (first letter least significant, "a".."z" then "A".."Z") and finds the same first match; the engine hashes fewer
   than 10^6 names doing it; a hash that no name of up to five letters has (checked over the lower-case ones, which
   hash like every other spelling) gives "ZZZZZ" and keeps the hash.

usage: node_check.py RUDI3R_CHECK FIXTURES_DIR
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from node_model import Model, close, normalized  # noqa: E402

CHECK, FIXTURES = sys.argv[1], sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    result = subprocess.run([CHECK] + [str(a) for a in args], capture_output=True, text=True)
    check(result.returncode == 0, "%s failed: %s" % (args, result.stderr))
    return result.stdout


def same_rotation(a, b):
    return abs(abs(np.dot(normalized(a), normalized(b))) - 1.0) < 1e-5


def check_tree():
    path = os.path.join(FIXTURES, "tree.json")
    fixture = json.load(open(path))
    model = Model(fixture["root"], check)
    for op in fixture["ops"]:
        model.apply(op)
    lines = [json.loads(line) for line in run("tree", path).splitlines()]
    moves = [line for line in lines if "setParent" in line]
    worlds = {line["name"]: np.array(line["world"]).reshape(3, 4) for line in lines if "world" in line}
    check(len(moves) == 2 and len(worlds) == 5, "tree output: %s" % lines)
    for move in moves:
        before, after = move["before"], move["after"]
        check(close(after["position"], before["position"]) and same_rotation(after["rotation"], before["rotation"])
              and close(after["scale"], before["scale"]), "%s moved: %s" % (move["setParent"], move))
    for name, engine in worlds.items():
        expected = model.world(name)[:3, :]
        check(close(engine, expected), "%s world\n%s\nexpected\n%s" % (name, engine, expected))
    print("tree: %d nodes, worst difference %.3g" % (len(worlds), max(
        float(np.max(np.abs(worlds[n] - model.world(n)[:3, :]) / np.maximum(1, np.abs(model.world(n)[:3, :]))))
        for n in worlds)))


LETTERS = np.frombuffer(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", dtype=np.uint8)
LOWER = np.where(LETTERS <= ord("Z"), LETTERS + 32, LETTERS).astype(np.uint32)


def name_hash(text):
    h = 0
    for byte in text.encode():
        h = (h * 65599 + (byte + 32 if 65 <= byte <= 90 else byte)) & 0xFFFFFFFF
    return h


_COUNT_HASHES = {}


def count_hashes(length):
    """The hash of every name of the length, indexed by its place in the count."""
    if length not in _COUNT_HASHES:
        k = np.arange(52 ** length, dtype=np.int64)
        h = np.zeros(k.shape, dtype=np.uint32)
        for i in range(length):  # the first letter is hashed first
            h = h * np.uint32(65599) + LOWER[(k // 52 ** i) % 52]
        _COUNT_HASHES[length] = h
    return _COUNT_HASHES[length]


def first_name(target, max_length=4):
    """The first name in the specified count whose hash is the target, by brute force; None when none."""
    for length in range(1, max_length + 1):
        hits = np.nonzero(count_hashes(length) == np.uint32(target))[0]
        if hits.size:
            k = int(hits[0])
            return "".join(chr(LETTERS[(k // 52 ** i) % 52]) for i in range(length))
    return None


def has_short_name(target):
    """Whether any lower-case name of up to five letters hashes to the target (upper case hashes alike)."""
    for length in range(1, 6):
        k = np.arange(26 ** length, dtype=np.int64)
        h = np.zeros(k.shape, dtype=np.uint32)
        for i in range(length):
            h = h * np.uint32(65599) + (np.uint32(97) + ((k // 26 ** i) % 26).astype(np.uint32))
        if np.any(h == np.uint32(target)):
            return True
    return False


def check_placeholders():
    with tempfile.TemporaryDirectory() as scratch:
        for type_hash in (name_hash("Gizmo"), 0xDEADBEEF):
            record = struct.pack("<II", type_hash, 0x1000005) + bytes([0, 1, 2, 255, 0x80, 0x7F]) + b"Masks/a.png\0"
            source, dest = os.path.join(scratch, "in.bin"), os.path.join(scratch, "out.bin")
            open(source, "wb").write(record)
            run("unknown-roundtrip", source, dest)
            result = subprocess.run(["cmp", source, dest], capture_output=True, text=True)
            check(result.returncode == 0, "record of hash %08X changed: %s" % (type_hash, result.stdout))

    names = ["a", "Z", "kit", "Fox", "zz", "abcd", "QzXy", "mask", "rot"]
    rng = np.random.default_rng(5)
    names += ["".join(chr(c) for c in rng.choice(LETTERS, size=int(rng.integers(1, 5)))) for _ in range(6)]
    for name in names:
        target = name_hash(name)
        engine_name, counted = run("unknown-name", hex(target)).split()
        check(engine_name == first_name(target), "hash of %s: engine %s, count gives %s" % (
            name, engine_name, first_name(target)))
        check(int(counted) < 10 ** 6, "hash of %s: %s names hashed" % (name, counted))

    for candidate in (0xDEADBEEF, 0x12345678, 0xFEEDF00D):
        if not has_short_name(candidate):
            engine_name, counted = run("unknown-name", hex(candidate)).split()
            check(engine_name == "ZZZZZ" and int(counted) < 10 ** 6, "hash %08X: %s %s" % (candidate, engine_name,
                                                                                           counted))
            break
    else:
        check(False, "no hash without a short name among the candidates")


def main():
    check_tree()
    check_placeholders()
    for failure in failures[:40]:
        print("FAIL:", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
