#!/usr/bin/env python3
"""Holds the engine's UTF-8 encoder and decoder against Python's codec: every scalar value encodes to the codec's
bytes, and every byte string the codec accepts decodes to the codec's code points. Byte strings the codec rejects
must still decode without failing, into at most one code point per byte."""
import random
import subprocess
import sys


def main():
    tool = sys.argv[1]
    rng = random.Random(8)
    ok = True

    codes = list(range(0, 0x800)) + [0xFFFF, 0x10000, 0x10FFFF, 0xD7FF, 0xE000, 0xFFFD]
    codes += [rng.randrange(0x800, 0x110000) for _ in range(20000)]
    codes = [c for c in codes if not 0xD800 <= c <= 0xDFFF]
    data = "".join("%x\n" % c for c in codes).encode()
    ours = subprocess.run([tool, "utf8-encode"], input=data, capture_output=True, check=True).stdout.decode().split()
    expected = [chr(c).encode("utf-8").hex() for c in codes]
    if ours != expected:
        bad = next(i for i, (a, b) in enumerate(zip(ours, expected)) if a != b)
        print("encode U+%X: ours %s, codec %s" % (codes[bad], ours[bad], expected[bad]))
        ok = False
    else:
        print("encode: %d code points agree" % len(codes))

    samples = []
    for _ in range(20000):
        pieces = []
        for _ in range(rng.randrange(1, 8)):
            r = rng.random()
            if r < 0.6:
                c = rng.choice([rng.randrange(1, 0x80), rng.randrange(0x80, 0x800), rng.randrange(0x800, 0xD800),
                                rng.randrange(0xE000, 0x10000), rng.randrange(0x10000, 0x110000)])
                encoded = chr(c).encode("utf-8")
                if rng.random() < 0.2:
                    encoded = encoded[: rng.randrange(1, len(encoded) + 1)]
                pieces.append(encoded)
            else:
                pieces.append(bytes([rng.randrange(1, 256)]))
        samples.append(b"".join(pieces))
    data = "".join(s.hex() + "\n" for s in samples).encode()
    lines = subprocess.run([tool, "utf8-decode"], input=data, capture_output=True, check=True).stdout.decode().splitlines()
    valid = 0
    for sample, line in zip(samples, lines):
        decoded, count = line.split("|")
        points = [int(x, 16) for x in decoded.split()]
        if len(points) != int(count) or len(points) > len(sample):
            print("decode %s: %d code points, LengthUTF8 %s" % (sample.hex(), len(points), count))
            ok = False
            continue
        try:
            text = sample.decode("utf-8")
        except UnicodeDecodeError:
            continue
        valid += 1
        if points != [ord(ch) for ch in text]:
            print("decode %s: ours %s, codec %s" % (sample.hex(), points, [ord(ch) for ch in text]))
            ok = False
    if len(lines) != len(samples):
        print("decode: %d results for %d samples" % (len(lines), len(samples)))
        ok = False
    if valid < 2000:
        print("decode: only %d valid samples" % valid)
        ok = False
    print("decode: %d samples, %d valid ones compared with the codec" % (len(samples), valid))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
