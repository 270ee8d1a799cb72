#!/usr/bin/env python3
"""Replays seeded random operation sequences on the engine's hash containers and on Python dicts (which keep
insertion order and keep an overwritten key in place), and checks that both give the same iteration order, sizes
and erase results. Bucket counts follow from the documented rule: 8 at the first insertion, doubling whenever the
size exceeds four per bucket, never shrinking; a copy grows its own from 8."""
import random
import subprocess
import sys
import tempfile


def generate(seed, count):
    rng = random.Random(seed)
    ops = []
    keyspace = rng.choice([40, 400, 3000])
    for step in range(count):
        phase = (step // 2500) % 3  # grow, churn, shrink
        r = rng.random()
        key = rng.randrange(keyspace)
        value = rng.randrange(-1000, 1000)
        weights = [(0.45, 0.25, 0.1, 0.15), (0.25, 0.25, 0.1, 0.35), (0.1, 0.1, 0.05, 0.7)][phase]
        if r < 0.002:
            ops.append("C")
        elif r < 0.004:
            ops.append("X")
        elif r < 0.006:
            ops.append("Y")
        else:
            r = rng.random()
            if r < weights[0]:
                ops.append("I %d %d" % (key, value))
            elif r < weights[0] + weights[1]:
                ops.append("S %d %d" % (key, value))
            elif r < weights[0] + weights[1] + weights[2]:
                ops.append("G %d" % key)
            else:
                ops.append("E %d" % key)
        if step % 500 == 499:
            ops.append("P")
    ops.append("P")
    return ops


class Model:
    def __init__(self):
        self.d = {}
        self.buckets = 0

    def grow_after_insert(self):
        if self.buckets == 0:
            self.buckets = 8
        while len(self.d) > 4 * self.buckets:
            self.buckets *= 2

    def put(self, key, value, overwrite=True):
        if key in self.d:
            if overwrite:
                self.d[key] = value
            return
        if self.buckets == 0:
            self.buckets = 8
        self.d[key] = value
        self.grow_after_insert()

    def erase(self, key):
        if key in self.d:
            del self.d[key]
            return 1
        return 0

    def copy(self):
        m = Model()
        for k, v in self.d.items():
            m.put(k, v)
        return m


def expected_output(ops):
    text, number, keys = Model(), Model(), Model()
    out = []
    for op in ops:
        parts = op.split()
        kind = parts[0]
        if kind in "ISG":
            key = int(parts[1])
            if kind == "I":
                value = int(parts[2])
                text.put("k%d" % key, value)
                number.put(key, value)
            elif kind == "S":
                value = int(parts[2])
                text.put("k%d" % key, value)
                number.put(key, value)
            else:
                text.put("k%d" % key, 0, overwrite=False)
                number.put(key, 0, overwrite=False)
            keys.put("k%d" % key, None, overwrite=False)
        elif kind == "E":
            key = int(parts[1])
            out.append("E %d %d %d %d" % (key, text.erase("k%d" % key), number.erase(key), keys.erase("k%d" % key)))
        elif kind == "X":
            for k in [k for k, v in text.d.items() if v & 1]:
                del text.d[k]
                del keys.d[k]
            for k in [k for k, v in number.d.items() if v & 1]:
                del number.d[k]
        elif kind == "C":
            text.d.clear()
            number.d.clear()
            keys.d.clear()
        elif kind == "Y":
            text, number, keys = text.copy(), number.copy(), keys.copy()
        elif kind == "P":
            out.append("text %d %d" % (len(text.d), text.buckets) + "".join(" %s=%d" % kv for kv in text.d.items()))
            out.append("number %d %d" % (len(number.d), number.buckets) + "".join(" %d=%d" % kv for kv in number.d.items()))
            out.append("set %d %d" % (len(keys.d), keys.buckets) + "".join(" " + k for k in keys.d))
    return out


def main():
    tool = sys.argv[1]
    failures = 0
    max_buckets = 0
    for seed in range(1, 9):
        ops = generate(seed, 20000)
        with tempfile.NamedTemporaryFile("w", suffix=".ops") as f:
            f.write("\n".join(ops) + "\n")
            f.flush()
            result = subprocess.run([tool, "hashmap-replay", f.name], capture_output=True, text=True)
        if result.returncode != 0:
            print("seed %d: tool failed (%d): %s" % (seed, result.returncode, result.stderr[-2000:]))
            failures += 1
            continue
        ours = result.stdout.splitlines()
        ref = expected_output(ops)
        for line in ref:
            if line.startswith("text "):
                max_buckets = max(max_buckets, int(line.split()[2]))
        if ours != ref:
            failures += 1
            for i, (a, b) in enumerate(zip(ours, ref)):
                if a != b:
                    print("seed %d: first difference at output line %d\n ours: %s\n dict: %s" % (seed, i, a[:300], b[:300]))
                    break
            else:
                print("seed %d: output lengths differ: %d vs %d" % (seed, len(ours), len(ref)))
        else:
            print("seed %d: %d operations, %d checkpoints agree" % (seed, len(ops), ops.count("P")))
    if max_buckets < 128:
        print("sequences never grew past %d buckets" % max_buckets)
        failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
