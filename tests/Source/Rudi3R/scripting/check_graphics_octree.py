#!/usr/bin/env python3
"""Octree queries from a script, judged by a numpy brute force of the inclusive rules.

Python writes a scene of 2,000 seeded unit-box static models and 150 zones (moved and scaled on a 1/16 grid, so every
world box is exact in float32, with mixed view masks), three boxes meeting face to face and corner to corner, and one
box too large for any cell but the root. octree.as, run by script_runner --call-all t_, dumps the octree's drawables
and answers the generated point, box, sphere and frustum GetDrawables, GetAllDrawables, Raycast and RaycastSingle
calls with several drawable flags and view masks. The answers must equal numpy's as sets (answers within a float32
margin of a sphere's or frustum's boundary are left out), keep the octree's own order, and list the root's box first;
ray distances must equal a slab test within 1e-5 (relative past 1), sorted, the single cast the nearest. Then the
empty octree, the size rules, the scene's and global lookups, the references array elements hold, manual drawables
and a kept hit whose node is removed.

usage: check_graphics_octree.py SCRIPT_RUNNER OCTREE_AS
"""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
from render_check import box_model  # noqa: E402

RUNNER, SCRIPT = sys.argv[1:3]
FAILURES = []
GEOMETRY, ZONE = 1, 4
MASKS = [0xFFFFFFFF, 1, 2, 4, 0x80000000, 0]
# (drawable flags, view mask) of the queries, in turn.
FILTERS = [(255, 0xFFFFFFFF), (GEOMETRY, 0xFFFFFFFF), (ZONE, 0xFFFFFFFF), (255, 2), (255, 0x80000005),
           (2, 0xFFFFFFFF), (0, 0xFFFFFFFF), (255, 0)]
MARGIN = 1e-3
# Three boxes meeting face to face and corner to corner: (centre, side).
FIXTURES = {2: ((0.5, 0.5, 0.5), 1.0), 3: ((1.5, 0.5, 0.5), 1.0), 4: ((1.5, 1.5, 1.5), 1.0)}
ROOT_BOX = 5


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)[:1500]))
    if not ok:
        FAILURES.append(what)


def attr(name, value):
    return '<attribute name="%s" value="%s" />' % (name, value)


def vec(values):
    return ", ".join("%.9g" % v for v in values)


def signed(mask):
    return mask - (1 << 32) if mask >= 1 << 31 else mask


def build_scene(rng):
    """Node ID -> (kind flags, view mask, world box), and the scene file's text."""
    drawables, nodes = {}, []

    def add(node_id, kind, position, scale, mask):
        position, scale = np.array(position, float), np.array(scale, float)
        drawables[node_id] = (kind, mask, np.concatenate([position - scale / 2, position + scale / 2]))
        node = attr("Position", " ".join("%.9g" % v for v in position)) + attr(
            "Scale", " ".join("%.9g" % v for v in scale))
        if kind == GEOMETRY:
            component = ('<component type="StaticModel" id="%d">%s%s</component>'
                         % (node_id, attr("Model", "Model;Models/Box.mdl"), attr("View Mask", signed(mask))))
        else:  # zones keep the full view mask: it is no attribute of theirs
            component = ('<component type="Zone" id="%d">%s%s</component>'
                         % (node_id, attr("Bounding Box Min", "-0.5 -0.5 -0.5"), attr("Bounding Box Max", "0.5 0.5 0.5")))
        nodes.append('<node id="%d">%s%s</node>' % (node_id, node, component))

    for node_id, (position, side) in FIXTURES.items():
        add(node_id, GEOMETRY, position, (side,) * 3, 0xFFFFFFFF)
    add(ROOT_BOX, GEOMETRY, (0, 0, 2000), (1200, 1200, 1200), 0xFFFFFFFF)
    for i in range(2150):
        position = rng.integers(-960, 960, 3) / 16.0
        scale = rng.integers(4, 96, 3) / 16.0
        mask = MASKS[rng.integers(len(MASKS))]
        add(6 + i, GEOMETRY if i < 2000 else ZONE, position, scale, mask if i < 2000 else 0xFFFFFFFF)
    text = '<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s</scene>\n' % "".join(nodes)
    return drawables, text


def slab(origin, direction, boxes):
    """Entry and exit distances of the ray through each box."""
    inv = 1.0 / direction
    t1, t2 = (boxes[:, :3] - origin) * inv, (boxes[:, 3:] - origin) * inv
    return np.max(np.minimum(t1, t2), axis=1), np.min(np.maximum(t1, t2), axis=1)


def frustum_planes(corners):
    """The six inward planes (normal, d) of a frustum from its eight corners (near 0-3, far 4-7, in the same turn)."""
    centre = corners.mean(axis=0)
    planes = []
    for a, b, c in [(0, 1, 2), (4, 5, 6), (0, 1, 5), (1, 2, 6), (2, 3, 7), (3, 0, 4)]:
        normal = np.cross(corners[b] - corners[a], corners[c] - corners[a])
        normal /= np.linalg.norm(normal)
        d = -normal @ corners[a]
        if normal @ centre + d < 0:
            normal, d = -normal, -d
        planes.append(np.append(normal, d))
    return np.array(planes)


def make_queries(rng, boxes):
    """The generated RunQueries text and the queries in order: (kind, flags, mask, shape)."""
    queries, lines = [], []
    filters = iter(FILTERS * 40)

    def add(kind, shape, call, filtered=True):
        flags, mask = next(filters) if filtered else (255, 0xFFFFFFFF)
        queries.append((kind, flags, mask, shape))
        lines.append("    %s, %d, %d);" % (call, flags, mask))

    # Points on the shared face, the shared corner, inside one box only, on the far corner of the corner box.
    for point in [(1, 0.5, 0.5), (1, 1, 1), (0.5, 0.5, 0.5), (2, 2, 2)]:
        add("point", point, "Points(octree, Vector3(%s)" % vec(point), False)
    for i in range(40):
        if i % 2:
            point = rng.integers(-960, 960, 3) / 16.0
        else:  # a corner of a drawn box, or the middle of one of its edges
            box = boxes[rng.integers(len(boxes))]
            point = np.where(rng.integers(0, 2, 3) == 1, box[3:], box[:3])
            if i % 4 == 0:
                point[0] = (box[0] + box[3]) / 2
        add("point", tuple(point), "Points(octree, Vector3(%s)" % vec(point))
    touching = (2, 0.25, 0.25, 3, 0.75, 0.75)
    add("box", touching, "Boxes(octree, BoundingBox(Vector3(%s), Vector3(%s))" % (vec(touching[:3]),
                                                                                 vec(touching[3:])), False)
    for i in range(30):
        lo = rng.integers(-960, 960, 3) / 16.0
        hi = lo + rng.integers(0, 320, 3) / 16.0
        add("box", tuple(lo) + tuple(hi), "Boxes(octree, BoundingBox(Vector3(%s), Vector3(%s))" % (vec(lo), vec(hi)))
    for i in range(30):
        centre, radius = rng.uniform(-60, 60, 3), float(rng.uniform(0.5, 15))
        add("sphere", tuple(centre) + (radius,), "Spheres(octree, Sphere(Vector3(%s), %.9g)" % (vec(centre), radius))
    for i in range(12):
        position, angles = rng.uniform(-60, 60, 3), rng.uniform(-180, 180, 3)
        fov, aspect, near, far = rng.uniform(20, 90), rng.uniform(0.5, 2), rng.uniform(0.1, 5), rng.uniform(10, 80)
        add("frustum", None, "{ Frustum f; f.Define(%.9g, %.9g, 1, %.9g, %.9g, Matrix3x4(Vector3(%s), Quaternion(%s), "
            "1)); Frustums(octree, f" % (fov, aspect, near, far, vec(position), vec(angles)))
        lines[-1] += " }"
    for i in range(len(FILTERS)):
        add("all", None, "All(octree")
    level_names = ["RAY_AABB", "RAY_OBB", "RAY_TRIANGLE"]
    for i in range(18):
        direction = rng.normal(size=3)
        direction /= np.linalg.norm(direction)
        origin = rng.uniform(-20, 20, 3) - direction * 90
        max_distance = math.inf if i < 14 else (0.0 if i == 17 else float(rng.uniform(60, 120)))
        add("ray", (tuple(origin), tuple(direction), i % 3, max_distance),
            "Rays(octree, Ray(Vector3(%s), Vector3(%s)), %s, %s" % (
                vec(origin), vec(direction), level_names[i % 3],
                "M_INFINITY" if math.isinf(max_distance) else "%.9g" % max_distance))
    return "void RunQueries(Octree@ octree)\n{\n%s\n}\n" % "\n".join(lines), queries


def arrays(drawables):
    ids = np.array(sorted(drawables))
    kinds = np.array([drawables[i][0] for i in ids])
    masks = np.array([drawables[i][1] for i in ids], dtype=np.uint64)
    boxes = np.array([drawables[i][2] for i in ids])
    return ids, kinds, masks, boxes


def judge_volumes(g, drawables, queries):
    ids, kinds, masks, boxes = arrays(drawables)
    lo, hi = boxes[:, :3], boxes[:, 3:]
    order = {d: n for n, d in enumerate(g["allIds"])}
    answers, at = g["answers"], 0
    frustums = iter(np.array(g["frustumCorners"], float).reshape(-1, 8, 3))
    counts = {}
    for kind, flags, mask, shape in queries:
        if kind == "ray":
            continue
        found = answers[at + 1:at + 1 + answers[at]]
        at += 1 + answers[at]
        passes = ((kinds & flags) != 0) & ((masks & np.uint64(mask)) != 0)
        near = np.zeros(len(ids), bool)
        if kind == "point":
            p = np.array(shape)
            expected = np.all((lo <= p) & (p <= hi), axis=1)
        elif kind == "box":
            q = np.array(shape)
            expected = np.all((lo <= q[3:]) & (q[:3] <= hi), axis=1)
        elif kind == "sphere":
            c, r = np.array(shape[:3]), shape[3]
            d2 = np.sum((np.maximum(lo - c, 0) + np.maximum(c - hi, 0)) ** 2, axis=1)
            expected, near = d2 < r * r, np.abs(d2 - r * r) < MARGIN * r
        elif kind == "frustum":
            planes = frustum_planes(next(frustums))
            centre, half = (lo + hi) / 2, (hi - lo) / 2
            dist = centre @ planes[:, :3].T + planes[:, 3]
            extent = half @ np.abs(planes[:, :3]).T
            expected = ~np.any(dist < -extent, axis=1)
            near = np.any(np.abs(dist + extent) < MARGIN * (1 + np.abs(dist)), axis=1)
        else:
            expected = np.ones(len(ids), bool)
        counts[kind] = counts.get(kind, 0) + 1
        what = "%s #%d (flags %d, mask %#x)" % (kind, counts[kind], flags, mask)
        wrong = (set(found) ^ set(ids[expected & passes].tolist())) - set(ids[near].tolist())
        check(not wrong and len(found) == len(set(found)), "%s: %d found, as numpy" % (what, len(found)),
              sorted(wrong)[:20])
        places = [order.get(d, -1) for d in found]
        check(places == sorted(places) and -1 not in places, what + ": in the octree's order")
        if flags in (0, 2) or mask == 0:
            check(not found, what + ": no drawable passes the filter")
        if kind == "point" and counts[kind] <= 4:
            check(set(found) == [{2, 3}, {2, 3, 4}, {2}, {4}][counts[kind] - 1],
                  "%s: the touching boxes on the point" % what, sorted(found))
        if kind == "box" and counts[kind] == 1:
            check(set(found) == {3}, "a box touching one face finds that box", sorted(found))
    check(at == len(answers), "every volume answer read", (at, len(answers)))
    check(all(counts.get(k) for k in ("point", "box", "sphere", "frustum", "all")), "all five volume kinds ran", counts)


def judge_rays(g, drawables, queries):
    ids, kinds, masks, boxes = arrays(drawables)
    at, hit_at = 0, 0
    distances, normals = np.array(g["rayDistances"], float), np.array(g["rayNormals"], float).reshape(-1, 3)
    for n, (_, flags, mask, (origin, direction, level, max_distance)) in enumerate(q for q in queries
                                                                                  if q[0] == "ray"):
        count = g["rayIds"][at]
        found = g["rayIds"][at + 1:at + 1 + count]
        got = distances[hit_at:hit_at + count]
        got_normals, subs = normals[hit_at:hit_at + count], g["raySubObjects"][hit_at:hit_at + count]
        at, hit_at = at + 1 + count, hit_at + count
        direction = np.array(direction)
        enter, leave = slab(np.array(origin), direction, boxes)
        distance = np.maximum(enter, 0)
        passes = ((kinds & flags) != 0) & ((masks & np.uint64(mask)) != 0)
        hit = (enter <= leave) & (leave >= 0) & passes & (distance < max_distance)
        # A ray grazing an edge, or ending at a box, may fall either way in float32.
        near = (np.abs(leave - enter) < 1e-4) | (np.abs(distance - max_distance) < 1e-3)
        what = "ray #%d (level %d, flags %d, mask %#x, max %g)" % (n + 1, level, flags, mask, max_distance)
        want = {int(i): float(d) for i, d in zip(ids[hit], distance[hit])}
        wrong = (set(found) ^ set(want)) - set(ids[near].tolist())
        check(not wrong and len(found) == len(set(found)), "%s: %d hits, as the slab test" % (what, count),
              sorted(wrong)[:20])
        off = [(d, x, want[d]) for d, x in zip(found, got) if d in want and abs(x - want[d]) > 1e-5 * max(1, want[d])]
        check(not off, what + ": distances within 1e-5", off[:5])
        check(list(got) == sorted(got), what + ": nearest first")
        if level == 0:
            check(np.allclose(got_normals, -direction, atol=1e-6) and all(s == 0xFFFFFFFF for s in subs),
                  what + ": box hits face back along the ray, with no sub-object")
        elif level == 2:
            statics = [k for k, d in enumerate(found) if drawables[d][0] == GEOMETRY]
            faces = got_normals[statics]
            check(np.allclose(np.sort(np.abs(faces), axis=1), [0, 0, 1], atol=1e-5) and np.all(faces @ direction < 0)
                  and all(subs[k] == 0 for k in statics), what + ": triangle hits carry the struck face's normal")
        single, single_distance = g["singleIds"][n], g["singleDistances"][n]
        if not want:
            check(single == 0 and single_distance == "inf", what + ": the single cast misses", (single, single_distance))
        else:
            best = min(want.values())
            tied = {d for d, v in want.items() if v - best <= 1e-5 * max(1, best)}
            check(single in tied and abs(single_distance - best) <= 1e-5 * max(1, best),
                  what + ": the single cast is the nearest", (single, single_distance, best, sorted(tied)))
        if max_distance == 0:
            check(count == 0 and single == 0, what + ": a zero distance finds nothing")


def main():
    rng = np.random.default_rng(20261219)
    drawables, scene = build_scene(rng)
    text, queries = make_queries(rng, [d[2] for d in drawables.values()])
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "Models"))
        with open(os.path.join(folder, "Models", "Box.mdl"), "wb") as out:
            out.write(box_model())
        scene_path = os.path.join(folder, "boxes.xml")
        with open(scene_path, "w") as out:
            out.write(scene)
        with open(os.path.join(folder, "queries.as"), "w") as out:
            out.write('const String SCENE_PATH = "%s";\n%s' % (scene_path, text))
        with open(SCRIPT) as src, open(os.path.join(folder, "octree.as"), "w") as dst:
            dst.write(src.read())
        result = subprocess.run([RUNNER, "--resource-dir", folder, "--allow-path", folder, "--file", "octree.as",
                                 "--call-all", "t_", "--json"], capture_output=True, text=True, timeout=300)
    report = next((json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")), None)
    check(report is not None and result.returncode == 0, "script_runner ran octree.as",
          result.stdout[-1500:] + result.stderr[-1500:])
    if report is None:
        return 1
    for call in report["call_all"]:
        check(call["state"] == "finished", "%s finished" % call["decl"], call)
    g = report["globals"]

    # The dump lists what the default filters pass: every drawable but those of view mask 0.
    visible = sorted(d for d, (_, m, _) in drawables.items() if m)
    check(sorted(g["allIds"]) == visible, "the octree holds every drawable once", (len(g["allIds"]), len(visible)))
    dumped = {d: (m, b) for d, m, b in zip(g["allIds"], g["allMasks"], np.array(g["allBoxes"]).reshape(-1, 6))}
    wrong = [d for d, (_, m, b) in drawables.items()
             if m and (d not in dumped or dumped[d][0] != m or not np.array_equal(dumped[d][1], b))]
    check(not wrong, "world boxes and view masks exactly as written", wrong[:10])
    check(g["allIds"][:1] == [ROOT_BOX], "the box only the root cell holds comes first", g["allIds"][:5])
    judge_volumes(g, drawables, queries)
    judge_rays(g, drawables, queries)

    check(g["emptyChecks"] == [True] * 4, "an empty octree: empty arrays, a miss with null drawable and node",
          g["emptyChecks"])
    check(g["emptyMiss"] == ["inf", 0, 0, 0, 0, 0, 0, 0, 0, 0], "the miss: infinite distance, all else zero",
          g["emptyMiss"])
    check(g["levels"] == [8, 1], "8 levels at first, 0 levels store 1", g["levels"])
    check(g["worldBox"] == [-1000, -1000, -1000, 1000, 1000, 1000, -8, -4, -2, 8, 4, 2],
          "the root's box: -1000 .. 1000, then the new size", g["worldBox"])
    check(g["lookups"] == [True] * 5, "octree: the scene node's own, never a child's; the global one through the "
          "default scene", g["lookups"])
    check(g["references"] == [True] * 3, "an array element keeps its drawable alive past its node", g["references"])
    check(g["manual"] == [True] * 4, "manual drawables: added once, ignored by another octree, removed", g["manual"])
    check(g["keptHit"] == [True] * 3, "a kept hit reads null once its node is removed", g["keptHit"])
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
