#!/usr/bin/env python3
"""Checks the engine's name hash, its String key hash and its seeded generator (with the float and int
distributions built on it) against the same arithmetic done in Python's integers and IEEE single precision."""
import math
import random
import struct
import subprocess
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


def string_hash(data):
    h = 0
    for c in data:
        if 65 <= c <= 90:
            c += 32
        h = (h * 65599 + c) & 0xFFFFFFFF
    return h


def key_hash(data):
    h = 0
    for c in data:
        signed = c - 256 if c >= 128 else c
        h = (h * 65599 + signed) & 0xFFFFFFFF
    return h


def check_hashes(tool):
    rng = random.Random(11)
    lines = [b"abc", b"ABC", b"", b"Models/Box.mdl", b"ab", b"\xe9", b"Texture2D", b"BeginFrame", b"\xc3\xa9t\xc3\xa9"]
    for _ in range(3000):
        lines.append(bytes(rng.choice([c for c in range(1, 256) if c != 10]) for _ in range(rng.randrange(0, 40))))
    result = subprocess.run([tool, "strhash"], input=b"\n".join(lines) + b"\n", capture_output=True, check=True)
    ours = result.stdout.decode().splitlines()
    expected = ["%d %d %08X" % (string_hash(l), key_hash(l), string_hash(l)) for l in lines]
    if ours != expected:
        for l, a, b in zip(lines, ours, expected):
            if a != b:
                print("hash of %r: ours %s, expected %s" % (l, a, b))
                return False
        print("hash output length differs")
        return False
    assert expected[0] == "807794786 807794786 3025F862", expected[0]
    assert expected[1].split()[0] == "807794786"
    assert expected[5] == "233 4294967273 000000E9", expected[5]
    print("hashes: %d lines agree" % len(lines))
    return True


def check_random(tool, seed, count):
    result = subprocess.run([tool, "rand", str(seed), str(count)], capture_output=True, text=True, check=True)
    ours = result.stdout.splitlines()
    state = seed
    expected = []

    def rand():
        nonlocal state
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        return (state >> 16) & 0x7FFF

    for _ in range(count):
        value = rand()
        expected.append("R %d %d" % (value, state))
    for _ in range(count):
        fields = []
        fields.append("F " + bits(f32(rand() / 32768.0)))
        fields.append("G " + bits(f32(f32(rand() * 100.0) / 32767.0)))
        fields.append("H " + bits(f32(f32(f32(rand() * 10.0) / 32767.0) + -5.0)))
        fields.append("I %d" % int(f32(1000.0 * f32(rand() / 32768.0))))
        fields.append("J %d" % (-50 + int(f32(100.0 * f32(rand() / 32768.0)))))
        def standard_normal():
            total = 0.0
            for _ in range(12):
                total = f32(total + f32(rand() / 32768.0))
            return f32(total - 6.0)

        fields.append("N " + bits(standard_normal()))
        # The second argument is the variance: the draw is scaled by its square root.
        fields.append("M " + bits(f32(f32(standard_normal() * f32(math.sqrt(2.0))) + -1.5)))
        expected.append(" ".join(fields))
    if ours != expected:
        for a, b in zip(ours, expected):
            if a != b:
                print("seed %d: ours %s, expected %s" % (seed, a, b))
                return False
        print("random output length differs")
        return False
    if seed == 1:
        first = [int(l.split()[1]) for l in expected[:5]]
        assert first == [41, 18467, 6334, 26500, 19169], first
        assert expected[0] == "R 41 2745024"
    print("random: seed %d, %d draws agree" % (seed, count * 30))
    return True


def main():
    tool = sys.argv[1]
    ok = check_hashes(tool)
    for seed in (1, 0, 12345, 4294967295):
        ok = check_random(tool, seed, 2000) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
