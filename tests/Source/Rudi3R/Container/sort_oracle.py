#!/usr/bin/env python3
"""Sorts random byte lines with the engine's Sort and checks the result against coreutils sort in the C locale and
against Python's byte order; sorts integers with a comparison function against Python's sorted()."""
import os
import random
import subprocess
import sys


def main():
    tool = sys.argv[1]
    rng = random.Random(3)
    ok = True
    alphabet = [c for c in range(1, 256) if c != 10]
    for size in (0, 1, 2, 15, 16, 17, 18, 33, 100, 1000, 20000):
        for style in ("random", "few", "sorted", "reversed"):
            if style == "few":
                lines = [rng.choice([b"a", b"B", b"\xe9", b"ab", b"A"]) for _ in range(size)]
            else:
                lines = [bytes(rng.choice(alphabet) for _ in range(rng.randrange(0, 12))) for _ in range(size)]
                if style == "sorted":
                    lines.sort()
                elif style == "reversed":
                    lines.sort(reverse=True)
            data = b"".join(l + b"\n" for l in lines)
            ours = subprocess.run([tool, "sort"], input=data, capture_output=True, check=True).stdout
            env = dict(os.environ, LC_ALL="C")
            coreutils = subprocess.run(["sort"], input=data, capture_output=True, check=True, env=env).stdout
            python = b"".join(l + b"\n" for l in sorted(lines))
            if ours != coreutils or ours != python:
                print("strings, %d %s lines: differs from LC_ALL=C sort" % (size, style))
                ok = False

        numbers = [rng.randrange(-10 ** 12, 10 ** 12) if size % 2 else rng.randrange(5) for _ in range(size)]
        data = "".join("%d\n" % n for n in numbers).encode()
        ours = subprocess.run([tool, "sort-int-desc"], input=data, capture_output=True, check=True).stdout.decode()
        if ours.split() != [str(n) for n in sorted(numbers, reverse=True)]:
            print("integers, %d values: differs from sorted()" % size)
            ok = False
    if ok:
        print("sort: every case agrees with LC_ALL=C sort and sorted()")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
