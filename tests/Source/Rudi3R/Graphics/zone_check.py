"""Zones from a scene file (rudi3r_check zones) against numpy: three zones, two of equal priority overlapping and one
turned and scaled. Node transforms are read from the scene XML; for 1,000 seeded points numpy picks the zone by the
inclusive box test in each zone's space (the highest priority holding the point, the first in the octree's order
among equals) and recomputes every zone's ambient gradient: at the world points of its box's Z ends, the colour of
the other zone holding the point with strictly the highest priority (first of equals), else its own colour."""

import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np

failures = 0


def check(ok, what, context=None):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
        for line in (context or [])[:20]:
            print("     | %s" % (line,))


def rotation(w, x, y, z):
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def load(path):
    zones = {}
    for node in ET.parse(path).getroot().iter("node"):
        attrs = {a.get("name"): a.get("value") for a in node.findall("attribute")}
        zone = node.find("component[@type='Zone']")
        if zone is None:
            continue
        z = {a.get("name"): a.get("value") for a in zone.findall("attribute")}
        vec = lambda text: np.array([float(v) for v in text.split()])
        q = vec(attrs.get("Rotation", "1 0 0 0"))
        q = q / np.linalg.norm(q)
        m = rotation(*q) * vec(attrs.get("Scale", "1 1 1"))
        zones[attrs["Name"]] = dict(matrix=m, position=vec(attrs.get("Position", "0 0 0")),
                                    lo=vec(z["Bounding Box Min"]), hi=vec(z["Bounding Box Max"]),
                                    ambient=vec(z["Ambient Color"]), priority=int(z.get("Priority", "0")))
    return zones


def inside(zone, point):
    local = np.linalg.solve(zone["matrix"], np.asarray(point) - zone["position"])
    eps = 1e-4
    return bool(np.all(local >= zone["lo"] - eps) and np.all(local <= zone["hi"] + eps)), local


def near_face(zone, point):
    _, local = inside(zone, point)
    return bool(np.any(np.abs(local - zone["lo"]) < 1e-3) or np.any(np.abs(local - zone["hi"]) < 1e-3))


def pick(zones, point, order, exclude=None):
    best = None
    for name in order:
        z = zones[name]
        if name != exclude and (best is None or z["priority"] > zones[best]["priority"]) and inside(z, point)[0]:
            best = name
    return best


def main():
    exe, scene = sys.argv[1], sys.argv[2]
    out = subprocess.run([exe, "zones", scene, "11", "1000"], capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "rudi3r_check zones ran", out.stderr.splitlines()[-10:])
    zones = load(scene)
    points, wrong, borderline, hits = 0, [], 0, {}
    for line in out.stdout.splitlines():
        parts = [p.strip() for p in line.split(" :")]
        head = parts[0].split()
        if head[0] == "zone":
            name = head[1]
            z = zones[name]
            check(int(head[2]) == z["priority"], "%s: priority read back" % name)
            start = np.array([float(v) for v in parts[1].split()[1:]])
            end = np.array([float(v) for v in parts[2].split()[1:]])
            centre = (z["lo"] + z["hi"]) / 2
            for label, got, local_z, order in (("start", start, z["lo"][2], parts[3] if len(parts) > 3 else ""),
                                               ("end", end, z["hi"][2], parts[4] if len(parts) > 4 else "")):
                world = z["matrix"] @ np.array([centre[0], centre[1], local_z]) + z["position"]
                other = pick(zones, world, order.split(), exclude=name)
                want = zones[other]["ambient"] if other else z["ambient"]
                check(np.allclose(got, want), "%s gradient %s: %s (%s)" % (name, label, got, other or "own"))
        elif head[0] == "point":
            points += 1
            point = np.array([float(v) for v in head[1:4]])
            got = parts[1] if parts[1] != "-" else None
            order = parts[2].split() if len(parts) > 2 else []
            # Every zone holding the point must have been returned by the query.
            holders = [n for n in zones if inside(zones[n], point)[0]]
            want = pick(zones, point, order)
            if any(near_face(zones[n], point) for n in zones):
                borderline += 1
                continue
            if set(holders) - set(order) or got != want:
                wrong.append("%s: engine %s, numpy %s (order %s)" % (point, got, want, order))
            hits[want or "-"] = hits.get(want or "-", 0) + 1
    check(points == 1000 and not wrong, "1,000 points: the engine's zone equals numpy's (%s; %d on a face skipped)" %
          (hits, borderline), wrong)
    check(all(hits.get(n, 0) >= 10 for n in list(zones) + ["-"]), "every zone and open space hit by 10+ points", [hits])
    tie = [p for p in out.stdout.splitlines() if p.startswith("point") and "Wide" in p and "Overlap" in p]
    check(len(tie) >= 20, "points in both equal-priority zones: %d" % len(tie))
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
