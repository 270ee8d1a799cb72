"""The octree (rudi3r_check octree) against outside references: after 5,000 seeded boxes were filed and a tenth of
them moved for three frames, box-query answers equal libspatialindex's R-tree over the same boxes, sphere-query
answers a numpy brute force, ray distances a numpy slab test (all hits sorted, the single hit the nearest). The tree
itself: every cell's region is its parent's half by the index bits, counts add up and no cell below the root is
empty; every drawable below the root lies in its cell's culling box and the fit rule (float32, as the engine
computes) keeps it there; drawables at the root satisfy the root rule; a size-1 box at the origin is at level 8 and
the same box as a non-occludee at the root. "Number of Levels" 0 reads back as 1."""

import subprocess
import sys

import numpy as np
from rtree import index

f32 = np.float32
LEVELS = 8
failures = 0


def check(ok, what, context=None):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
        for line in (context or [])[:20]:
            print("     | %s" % (line,))


def parse(lines):
    cells, drawables, queries, rays = {}, {}, [], []
    for line in lines:
        words = line.split()
        if words[0] == "cell":
            cid, parent, idx, level, count = (int(w) for w in words[1:6])
            cells[cid] = dict(parent=parent, index=idx, level=level, count=count,
                              min=np.array(words[6:9], f32), max=np.array(words[9:12], f32), drawables=[])
        elif words[0] == "drawable":
            did, cid, occludee = (int(w) for w in words[1:4])
            drawables[did] = dict(cell=cid, occludee=bool(occludee), min=np.array(words[4:7], float),
                                  max=np.array(words[7:10], float))
        elif words[0] in ("box", "sphere"):
            head, found = line.split(" : ") if " : " in line else (line.rstrip(" :"), "")
            queries.append((words[0], [float(w) for w in head.split()[1:]], [int(w) for w in found.split()]))
        elif words[0] == "ray":
            head, rest = line.split(" :", 1)
            every, single = rest.split("|")
            parse_hits = lambda text: [(int(a), float(b)) for a, b in (h.split(":") for h in text.split())]
            rays.append(([float(w) for w in head.split()[1:]], parse_hits(every), parse_hits(single)))
    return cells, drawables, queries, rays


def fits(cell, bmin, bmax):
    """The engine's fit rule, in float32: True when a box with these corners stays in the cell."""
    if cell["level"] >= LEVELS:
        return True
    half = f32(0.5) * (cell["max"] - cell["min"])
    size = bmax - bmin
    if np.any(size >= half):
        return True
    reach = f32(0.5) * half
    return bool(np.any(bmin <= cell["min"] - reach) or np.any(bmax >= cell["max"] + reach))


def culling(cell):
    half = f32(0.5) * (cell["max"] - cell["min"])
    return cell["min"] - half, cell["max"] + half


def slab(origin, direction, mins, maxs):
    """Distances along the ray to every box (0 from inside), inf for a miss."""
    with np.errstate(divide="ignore", invalid="ignore"):
        t1 = (mins - origin) / direction
        t2 = (maxs - origin) / direction
    flat = direction == 0
    within = (origin >= mins) & (origin <= maxs)
    lo = np.where(flat, np.where(within, -np.inf, np.inf), np.minimum(t1, t2))
    hi = np.where(flat, np.where(within, np.inf, -np.inf), np.maximum(t1, t2))
    near, far = lo.max(axis=1), hi.min(axis=1)
    hit = (near <= far) & (far >= 0)
    return np.where(hit, np.maximum(near, 0.0), np.inf)


def main():
    tool = sys.argv[1]
    out = subprocess.run([tool, "octree", "7", "5000"], stdout=subprocess.PIPE, text=True, timeout=120)
    check(out.returncode == 0, "rudi3r_check octree exits 0")
    cells, drawables, queries, rays = parse(out.stdout.splitlines())
    check(len(drawables) == 5000, "5,000 drawables dumped (%d), %d cells" % (len(drawables), len(cells)))

    # The tree's shape.
    wrong = []
    for did, d in drawables.items():
        cells[d["cell"]]["drawables"].append(did)
    subtree = {cid: len(c["drawables"]) for cid, c in cells.items()}
    for cid in sorted(cells, reverse=True):
        if cells[cid]["parent"] >= 0:
            subtree[cells[cid]["parent"]] += subtree[cid]
    for cid, c in cells.items():
        if c["count"] != subtree[cid]:
            wrong.append("cell %d count %d, holds %d" % (cid, c["count"], subtree[cid]))
        if c["parent"] < 0:
            continue
        if c["count"] == 0:
            wrong.append("empty cell %d" % cid)
        p = cells[c["parent"]]
        centre = (p["max"] + p["min"]) * f32(0.5)
        bits = [(c["index"] >> axis) & 1 for axis in range(3)]
        want_min = np.where(bits, centre, p["min"])
        want_max = np.where(bits, p["max"], centre)
        if not (np.array_equal(want_min, c["min"]) and np.array_equal(want_max, c["max"])) or \
                c["level"] != p["level"] + 1:
            wrong.append("cell %d region or level off its parent's" % cid)
    check(not wrong, "cells: regions halve their parents by the index bits, counts add up, none empty", wrong)

    wrong = []
    root = [cid for cid, c in cells.items() if c["parent"] < 0][0]
    for did, d in drawables.items():
        c = cells[d["cell"]]
        bmin, bmax = d["min"].astype(f32), d["max"].astype(f32)
        cmin, cmax = culling(c)
        inside = bool(np.all(bmin >= cmin) and np.all(bmax <= cmax))
        if c["parent"] >= 0:
            if not d["occludee"] or not inside or not fits(c, bmin, bmax):
                wrong.append("drawable %d at level %d: occludee %s inside %s fits %s" %
                             (did, c["level"], d["occludee"], inside, fits(c, bmin, bmax)))
        elif d["occludee"] and inside and not fits(c, bmin, bmax):
            wrong.append("drawable %d at the root could descend" % did)
    check(not wrong, "every drawable satisfies its cell's rule (culling box and fit below the root)", wrong)
    check(cells[drawables[0]["cell"]]["level"] == 8, "a size-1 box at the origin is at level 8")
    check(drawables[1]["cell"] == root, "the same box as a non-occludee is at the root")
    check(sum(1 for d in drawables.values() if np.any(np.abs((d["min"] + d["max"]) / 2) > 1000)) > 100,
          "many drawables lie outside the root region")

    ids = sorted(drawables)
    prop = index.Property()
    prop.dimension = 3
    tree = index.Index(properties=prop)
    for did in ids:
        tree.insert(did, tuple(drawables[did]["min"]) + tuple(drawables[did]["max"]))
    for kind, shape, found in queries:
        if kind == "box":
            want = set(tree.intersection(tuple(shape)))
            check(sorted(found) == sorted(want) and len(found) == len(set(found)),
                  "box query: %d drawables, the R-tree's answer" % len(found),
                  sorted(set(found) ^ want))
        else:
            centre, radius = np.array(shape[:3]), shape[3]
            mins = np.array([drawables[i]["min"] for i in ids])
            maxs = np.array([drawables[i]["max"] for i in ids])
            dist2 = np.sum((np.maximum(mins - centre, 0) + np.maximum(centre - maxs, 0)) ** 2, axis=1)
            near_edge = np.abs(dist2 - radius * radius) < 1e-2 * radius
            want = {i for i, d2, edge in zip(ids, dist2, near_edge) if d2 < radius * radius and not edge}
            unsure = {i for i, edge in zip(ids, near_edge) if edge}
            got = set(found)
            check((got - unsure) == want and len(found) == len(got),
                  "sphere query: %d drawables, numpy's brute force" % len(found), sorted((got - unsure) ^ want))

    mins = np.array([drawables[i]["min"] for i in ids])
    maxs = np.array([drawables[i]["max"] for i in ids])
    wrong, hit_rays = [], 0
    for shape, every, single in rays:
        origin, direction, maxd = np.array(shape[:3]), np.array(shape[3:6]), shape[6]
        distances = slab(origin, direction, mins, maxs)
        expect = {did: t for did, t in zip(ids, distances) if t < maxd}
        got = dict(every)
        hit_rays += bool(every)
        if set(got) != set(expect):
            edge = [i for i in set(got) ^ set(expect) if abs(expect.get(i, got.get(i)) - maxd) > 1e-3]
            if edge:
                wrong.append("ray %s: drawables %s differ" % (shape, edge))
        for did in set(got) & set(expect):
            if abs(got[did] - expect[did]) > 1e-3 * max(1.0, expect[did]):
                wrong.append("ray %s: drawable %d at %g, numpy %g" % (shape, did, got[did], expect[did]))
        distances = [t for _, t in every]
        if distances != sorted(distances):
            wrong.append("ray %s: hits not sorted" % (shape,))
        if every and (len(single) != 1 or abs(single[0][1] - distances[0]) > 1e-6 * max(1.0, distances[0])):
            wrong.append("ray %s: single hit %s, nearest %s" % (shape, single, every[0]))
        if not every and single:
            wrong.append("ray %s: single hit without any hit" % (shape,))
    check(not wrong and hit_rays >= 40,
          "50 rays: hits and distances equal numpy's slab test, sorted, the single hit the nearest (%d rays hit)" %
          hit_rays, wrong)

    levels = subprocess.run([tool, "octree-levels", "0"], stdout=subprocess.PIPE, text=True, timeout=30).stdout
    check(levels.strip() == "levels 1", "\"Number of Levels\" 0 gives 1 level (%s)" % levels.strip())
    print("%d failure(s)" % failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
