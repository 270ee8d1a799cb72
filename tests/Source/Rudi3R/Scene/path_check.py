#!/usr/bin/python3
"""Smoothed transforms and spline paths against numpy.

A node smoothing toward a 1-unit target over five scene updates of 0.016 s moves by the fraction
1 - 2^(-0.016 * 50) of the remaining way each update (float32 arithmetic), its rotation slerped by the same fraction;
a 6-unit target (beyond the default snap threshold of 5) is reached in one update together with its rotation. A
linear path from (0,0,0) to (10,0,0) is as long as numpy's float32 sum over the 1,001 samples (about 9.9999); at
speed 2, Move(1) puts the node at (2,0,0), Move(4) at (10,0,0) and finishes, and a further Move changes nothing.
"""
import subprocess
import sys

import numpy as np

TOOL = sys.argv[1]
failures = []
f32 = np.float32


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    r = subprocess.run([TOOL, *args], capture_output=True, text=True)
    check(r.returncode == 0, f"{args} failed: {r.stderr}")
    return r.stdout.splitlines()


def yaw(degrees):
    half = np.radians(degrees) / 2
    return np.array([np.cos(half), 0, np.sin(half), 0])


def slerp(a, b, t):
    cos = float(np.dot(a, b))
    if cos < 0:
        b, cos = -b, -cos
    angle = np.arccos(min(cos, 1.0))
    if angle < 1e-6:
        return a
    return (np.sin((1 - t) * angle) * a + np.sin(t * angle) * b) / np.sin(angle)


# Smoothing toward a near target.
step = f32(0.016)
constant = f32(1) - np.clip(f32(2) ** (-step * f32(50)), f32(0), f32(1))
check(abs(float(constant) - (1 - 2 ** -0.8)) < 1e-6, f"constant {constant}")
position = np.zeros(3, dtype=np.float32)
target = np.array([1, 0, 0], dtype=np.float32)
rotation = np.array([1.0, 0, 0, 0])
target_rotation = yaw(90)
lines = run("smooth", "1,0,0", "90", "5", "0.016")
check(len(lines) == 5, f"five updates: {lines}")
for i, line in enumerate(lines):
    values = [float(v) for v in line.split()]
    position = target * constant + position * (f32(1) - constant)
    rotation = slerp(rotation, target_rotation, float(constant))
    check(np.allclose(values[:3], position, atol=1e-6), f"update {i}: position {values[:3]} != {position}")
    check(np.allclose(values[3:7], rotation, atol=1e-5), f"update {i}: rotation {values[3:7]} != {rotation}")
    check(values[7] == 1, f"update {i} still in progress")

# Far target: snapped at once, rotation with it.
lines = run("smooth", "6,0,0", "90", "2", "0.016")
first = [float(v) for v in lines[0].split()]
check(first[:3] == [6, 0, 0] and np.allclose(first[3:7], yaw(90), atol=1e-6) and first[7] == 0,
      f"far target not snapped in one update: {lines[0]}")

# Linear path.
knots = np.array([[0, 0, 0], [10, 0, 0]], dtype=np.float32)
t = f32(0)
previous = knots[0]
length = f32(0)
while not t > 1:
    current = knots[0] + (knots[1] - knots[0]) * t
    length += f32(np.linalg.norm((previous - current).astype(np.float32)))
    previous = current
    t = f32(t + f32(0.001))
lines = run("spline", "2", "2", "0,0,0:10,0,0", "1", "4", "1")
engine_length = float(lines[0].split()[1])
check(abs(engine_length - float(length)) < 2e-4 and 9.999 < engine_length < 10,
      f"length {engine_length} != numpy {length}")
moves = [[float(v) for v in line.split()] for line in lines[1:]]
check(np.allclose(moves[0][:3], [2, 0, 0], atol=1e-4) and moves[0][3] == 0, f"Move(1): {moves[0]}")
check(moves[1] == [10, 0, 0, 1], f"Move(4): {moves[1]}")
check(moves[2] == [10, 0, 0, 1], f"Move after the end: {moves[2]}")

# One control point: length 0, Move does nothing.
lines = run("spline", "2", "2", "3,4,5", "1")
check(lines == ["length 0", "0 0 0 0"], f"single point path: {lines}")

for failure in failures:
    print("FAIL:", failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
