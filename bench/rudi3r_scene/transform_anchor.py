#!/usr/bin/python3
"""Moving the root of a node tree and reading every world position: the engine (rudi3r_scene_bench transforms)
beside numpy computing the same positions level by level (one batched 4x4 product per tree level), same run.
Prints ns per node for both and the ratio (numpy time / engine time; above 1 the engine is ahead).

usage: transform_anchor.py RUDI3R_SCENE_BENCH [ROUNDS]
"""
import subprocess
import sys
import time

import numpy as np

BENCH = sys.argv[1]
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20


def local_matrices(count):
    i = np.arange(count)
    angle = np.radians(i % 13)
    m = np.zeros((count, 4, 4))
    m[:, 0, 0] = np.cos(angle)
    m[:, 0, 2] = np.sin(angle)
    m[:, 2, 0] = -np.sin(angle)
    m[:, 2, 2] = np.cos(angle)
    m[:, 1, 1] = 1.0
    m[:, 3, 3] = 1.0
    m[:, 0, 3] = 0.1 * (i % 7)
    m[:, 1, 3] = 1.0
    return m


def parents(shape, count):
    if shape == "chain":
        return np.arange(-1, count - 1)
    if shape == "wide":
        return np.concatenate([[-1], np.zeros(count - 1, dtype=int)])
    return np.concatenate([[-1], (np.arange(1, count) - 1) // 4])


def levels(parent):
    depth = np.zeros(len(parent), dtype=int)
    for i in range(1, len(parent)):
        depth[i] = depth[parent[i]] + 1
    return [np.nonzero(depth == d)[0] for d in range(depth.max() + 1)]


def numpy_ns(shape, count):
    parent = parents(shape, count)
    local = local_matrices(count)
    by_level = levels(parent)
    best = float("inf")
    for round_ in range(ROUNDS):
        start = time.perf_counter_ns()
        local[0] = np.eye(4)
        local[0, 0, 3] = round_
        world = np.empty_like(local)
        world[0] = local[0]
        for nodes in by_level[1:]:
            world[nodes] = world[parent[nodes]] @ local[nodes]
        positions = world[:, :3, 3]
        positions.sum()
        best = min(best, time.perf_counter_ns() - start)
    return best / count


def main():
    for shape, count in (("wide", 10000), ("balanced", 10000), ("chain", 1000)):
        ours = float(subprocess.run([BENCH, "transforms", shape, str(count), str(ROUNDS)], capture_output=True,
                                    text=True, check=True).stdout.split()[0])
        anchor = numpy_ns(shape, count)
        print("%-9s %6d nodes  ours %8.2f ns/node  numpy level by level %8.2f ns/node  ratio %.2fx" % (
            shape, count, ours, anchor, anchor / ours))


if __name__ == "__main__":
    main()
