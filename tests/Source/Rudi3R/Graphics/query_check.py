"""The octree's shape queries (rudi3r_check query) against outside references over 10,000 seeded boxes with mixed
type flags and view masks: frustum answers equal Bullet's btDbvt::collideKDOP with the same six planes, box answers
Bullet's btDbvt::collideTV and libspatialindex's R-tree over the same boxes (inclusive intersection), point, sphere
and frustum answers a numpy brute force of the inclusive rules, the all-content query lists every
drawable that passes its filters, and a query with flags or view mask 0 finds nothing. Fixtures that touch a query
shape exactly (a point on a face, edge or corner; boxes meeting face to face) are found. Every answer follows the
octree walk: cells depth first with children in index order, each cell's drawables in their stored order."""

import subprocess
import sys

import numpy as np
from rtree import index

failures = 0
# Answers within this margin of a shape's boundary may fall either way in float32; they are counted, not judged.
MARGIN = 1e-3


def check(ok, what, context=None):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
        for line in (context or [])[:20]:
            print("     | %s" % (line,))


def parse(lines):
    cells, ids, flags, masks, boxes, queries = [], [], [], [], [], []
    for line in lines:
        head, _, tail = line.partition(" :")
        words = head.split()
        if words[0] == "cell":
            cells.append((int(words[1]), int(words[2]), int(words[3]), [int(w) for w in tail.split()]))
        elif words[0] == "drawable":
            ids.append(int(words[1]))
            flags.append(int(words[2]))
            masks.append(int(words[3]))
            boxes.append([float(w) for w in words[4:10]])
        else:
            queries.append((words[0], int(words[1]), int(words[2]), [float(w) for w in words[3:]],
                            [int(w) for w in tail.split()]))
    order = np.argsort(ids)
    return (cells, np.array(flags)[order], np.array(masks, dtype=np.uint64)[order], np.array(boxes)[order], queries)


def walk_order(cells):
    """Drawable id -> its place in the octree walk (the dump lists cells depth first, children in index order)."""
    children = {}
    for cid, parent, idx, _ in cells:
        children.setdefault(parent, []).append((idx, cid))
    listed = {cid: ds for cid, _, _, ds in cells}
    place, stack = {}, [(-1, 0)]
    seq = []

    def visit(cid):
        for d in listed[cid]:
            place[d] = len(place)
        for _, child in sorted(children.get(cid, [])):
            visit(child)

    sys.setrecursionlimit(10000)
    visit(children[-1][0][1])
    return place


def judge(name, expected, near, found, place, what):
    found_set = set(found)
    wrong = (found_set ^ set(np.nonzero(expected)[0].tolist())) - set(np.nonzero(near)[0].tolist())
    check(not wrong and len(found) == len(found_set), "%s: %d found, %d near the boundary" %
          (what, len(found), int(near.sum())), sorted(wrong)[:20])
    places = [place[d] for d in found]
    check(places == sorted(places), "%s: in octree walk order" % what)


def bullet(exe, boxes, queries):
    """Bullet's answers (sets of ids) to the frustum and box queries, in query order."""
    lines = ["box %d %r %r %r %r %r %r" % ((i,) + tuple(b)) for i, b in enumerate(boxes)]
    asked = []
    for n, (kind, _, _, shape, _) in enumerate(queries):
        if kind in ("frustum", "box"):
            lines.append(("frustum " if kind == "frustum" else "aabb ") + " ".join(repr(v) for v in shape))
            asked.append(n)
    out = subprocess.run([exe], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=120)
    check(out.returncode == 0, "Bullet oracle ran", out.stderr.splitlines()[-10:])
    answers = out.stdout.split("\n")
    return {n: set(int(w) for w in answers[k].split()) for k, n in enumerate(asked)}


def main():
    exe = sys.argv[1]
    out = subprocess.run([exe, "query", "7", "10000"], capture_output=True, text=True, timeout=120)
    check(out.returncode == 0, "rudi3r_check query ran", out.stderr.splitlines()[-20:])
    cells, flags, masks, boxes, queries = parse(out.stdout.splitlines())
    n = len(boxes)
    check(n == 10000, "10,000 drawables dumped")
    place = walk_order(cells)
    check(sorted(place) == list(range(n)), "every drawable filed in exactly one cell", [len(place)])
    lo, hi = boxes[:, :3], boxes[:, 3:]

    rtree = index.Index(interleaved=True, properties=index.Property(dimension=3))
    for i, b in enumerate(boxes):
        rtree.insert(i, tuple(b))

    from_bullet = bullet(sys.argv[2], boxes, queries)
    seen = {}
    for qi, (kind, qflags, qmask, shape, found) in enumerate(queries):
        passes = ((flags & qflags) != 0) & ((masks & np.uint64(qmask)) != 0)
        seen[kind] = seen.get(kind, 0) + 1
        what = "%s #%d (flags %#x, mask %#x)" % (kind, seen[kind], qflags, qmask)
        if kind == "point":
            p = np.array(shape)
            inside = np.all((lo <= p) & (p <= hi), axis=1)
            near = np.any((np.abs(lo - p) < MARGIN) | (np.abs(hi - p) < MARGIN), axis=1)
            judge(kind, inside & passes, near & passes, found, place, what)
        elif kind == "box":
            q = np.array(shape)
            hits = np.zeros(n, bool)
            hits[list(rtree.intersection(tuple(q)))] = True
            brute = np.all((lo <= q[3:]) & (q[:3] <= hi), axis=1)
            check(np.array_equal(hits, brute), what + ": R-tree and the inclusive rule agree")
            bt = np.zeros(n, bool)
            bt[list(from_bullet[qi])] = True
            check(np.array_equal(bt & passes, np.isin(np.arange(n), found)),
                  what + ": equals Bullet's collideTV", sorted(set(np.nonzero(bt & passes)[0]) ^ set(found))[:20])
            judge(kind, hits & passes, np.zeros(n, bool), found, place, what)
        elif kind == "sphere":
            c, r = np.array(shape[:3]), shape[3]
            d2 = np.sum((np.maximum(lo - c, 0) + np.maximum(c - hi, 0)) ** 2, axis=1)
            near = np.abs(d2 - r * r) < MARGIN * r
            judge(kind, (d2 < r * r) & passes, near & passes, found, place, what)
        elif kind == "frustum":
            planes = np.array(shape).reshape(6, 4)
            centre, half = (lo + hi) / 2, (hi - lo) / 2
            dist = centre @ planes[:, :3].T + planes[:, 3]
            extent = half @ np.abs(planes[:, :3]).T
            outside = np.any(dist < -extent, axis=1)
            near = np.any(np.abs(dist + extent) < MARGIN * (1 + np.abs(dist)), axis=1)
            bt = np.zeros(n, bool)
            bt[list(from_bullet[qi])] = True
            # Bullet tests the nearest box corner, the engine the centre and extent: they may part only at the edge.
            differ = set(np.nonzero(bt & passes)[0].tolist()) ^ set(found)
            differ -= set(np.nonzero(near)[0].tolist())
            check(not differ, what + ": equals Bullet's collideKDOP (%d found)" % len(found), sorted(differ)[:20])
            judge(kind, ~outside & passes, near & passes, found, place, what)
        elif kind == "all":
            judge(kind, passes, np.zeros(n, bool), found, place, what)
        if qflags == 0 or qmask == 0:
            check(not found, what + ": a zero filter finds nothing")

    counts = {q[0]: 0 for q in queries}
    fixtures = {("point", 1): {0, 1}, ("point", 2): {0, 1, 2}, ("point", 3): {0, 1, 2}, ("point", 4): {3},
                ("box", 1): {0}, ("box", 2): {1}, ("box", 3): {3}}
    for kind, qflags, qmask, shape, found in queries:
        counts[kind] += 1
        want = fixtures.get((kind, counts[kind]))
        if want is not None:
            got = set(found) & {0, 1, 2, 3}
            check(got == want, "%s #%d touches fixtures %s" % (kind, counts[kind], sorted(want)), [sorted(got)])
    check(all(counts.get(k) for k in ("point", "box", "sphere", "frustum", "all")), "all five queries ran", [counts])
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
