"""One view's culling of a seeded city (r3d-query visible) against outside oracles. The scene: three walls (occluders)
before 2,000 boxes, a directional, a spot and a point light that cast shadows, and two zones. Every oracle works from
the scene as this script wrote it, never from the engine's own matrices:
- Mesa: the walls drawn into a 256x192 depth target (the occlusion buffer's size) with the camera's projection built
  in numpy; each box drawn after them in a GL_SAMPLES_PASSED query (gfxprobe samples). A box with a sample must be
  listed (boxes are at least a unit off the walls);
- Bullet: btDbvt::collideKDOP with the six planes of the numpy frustum; no box it puts outside may be listed;
- numpy: the camera and far-clip zones, each visible box's zone and its temporary flag, the point light's lit
  geometries by the sphere-box distance, the spot light's by its cone's planes, and points sampled in each directional split's slice of the view frustum,
  which must fall inside that split's shadow camera volume."""

import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

failures = 0
WIDTH, HEIGHT = 640, 480
CAMERA_POS = np.array([0.0, 2.0, 0.0])
FOV, NEAR, FAR = 60.0, 0.1, 150.0
WALLS = {"WallA": ((0, 5, 30), (40, 10, 1)), "WallB": ((-25, 5, 60), (30, 10, 1)), "WallC": ((30, 5, 80), (30, 10, 1))}
ZONES = {"Street": ((-60, -10, -30), (60, 40, 70), 1), "Park": ((-60, -10, 70), (60, 40, 200), 2)}


def check(ok, what, context=None):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
        for line in (context or [])[:20]:
            print("     | %s" % (line,))


def quat_to(direction):
    """(w, x, y, z) turning +Z onto the direction."""
    d = np.asarray(direction, float) / np.linalg.norm(direction)
    f = np.array([0.0, 0.0, 1.0])
    c = np.cross(f, d)
    w = 1.0 + f @ d
    q = np.array([w, c[0], c[1], c[2]])
    return q / np.linalg.norm(q)


def rot_matrix(q):
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def node(nid, name, pos, comps, rot=None, scale=None):
    out = ['\t<node id="%d">' % nid, '\t\t<attribute name="Name" value="%s" />' % name,
           '\t\t<attribute name="Position" value="%r %r %r" />' % tuple(float(v) for v in pos)]
    if rot is not None:
        out.append('\t\t<attribute name="Rotation" value="%r %r %r %r" />' % tuple(float(v) for v in rot))
    if scale is not None:
        out.append('\t\t<attribute name="Scale" value="%r %r %r" />' % tuple(float(v) for v in scale))
    for ctype, attrs in comps:
        out.append('\t\t<component type="%s">' % ctype)
        out += ['\t\t\t<attribute name="%s" value="%s" />' % kv for kv in attrs]
        out.append('\t\t</component>')
    return out + ['\t</node>']


def near_wall(lo, hi):
    for (c, s) in WALLS.values():
        wlo, whi = np.array(c) - np.array(s) / 2 - 1.0, np.array(c) + np.array(s) / 2 + 1.0
        if np.all(hi > wlo) and np.all(lo < whi):
            return True
    return False


def write_city(path):
    rng = np.random.default_rng(51)
    lines = ['<?xml version="1.0"?>', '<scene id="1">', '\t<component type="Octree" />']
    nid = 2
    lines += node(nid, "Camera", CAMERA_POS, [("Camera", [("Near Clip", NEAR), ("Far Clip", FAR), ("FOV", FOV)])])
    for name, (c, s) in WALLS.items():
        nid += 1
        lines += node(nid, name, c, [("SceneBox", [("Is Occluder", "true"), ("Cast Shadows", "true")])], scale=s)
    boxes = {}
    while len(boxes) < 2000:
        c = np.array([rng.uniform(-100, 100), rng.uniform(0, 8), rng.uniform(-20, 140)])
        s = rng.uniform(0.5, 2.0, 3)
        if near_wall(c - s / 2, c + s / 2):
            continue
        name = "Box%d" % len(boxes)
        boxes[name] = (c - s / 2, c + s / 2)
        nid += 1
        lines += node(nid, name, c, [("SceneBox", [("Cast Shadows", "true")])], scale=s)
    lights = [("Sun", "Directional", (0, 50, 0), (0.3, -1, 0.6), [("CSM Splits", "20 60 0 0"), ("Focus To Scene", "false")]),
              ("Lamp", "Spot", (5, 10, 15), (0, -1, 0.2), [("Range", "40"), ("Spot FOV", "60")]),
              ("Bulb", "Point", (-10, 4, 20), (0, 0, 1), [("Range", "15")])]
    for name, kind, pos, direction, extra in lights:
        nid += 1
        attrs = [("Light Type", kind), ("Cast Shadows", "true")] + extra
        lines += node(nid, name, pos, [("Light", attrs)], rot=quat_to(direction))
    for name, (lo, hi, prio) in ZONES.items():
        nid += 1
        lines += node(nid, name, (0, 0, 0), [("Zone", [("Bounding Box Min", "%d %d %d" % lo),
                                                       ("Bounding Box Max", "%d %d %d" % hi),
                                                       ("Priority", str(prio))])])
    lines.append('</scene>')
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return boxes


def projection(fov, aspect, near, far):
    """The GL (depth -1..1) perspective of a left-handed camera looking along +Z."""
    h = 1.0 / math.tan(math.radians(fov) / 2)
    return np.array([[h / aspect, 0, 0, 0], [0, h, 0, 0],
                     [0, 0, (far + near) / (far - near), -2 * far * near / (far - near)], [0, 0, 1, 0]])


def frustum_corners(near, far, fov, aspect, rot, pos):
    t = math.tan(math.radians(fov) / 2)
    out = []
    for z in (near, far):
        for sx, sy in ((1, 1), (1, -1), (-1, -1), (-1, 1)):
            out.append(rot @ np.array([sx * z * t * aspect, sy * z * t, z]) + pos)
    return np.array(out)


def frustum_planes(corners):
    """Six inward planes (n, d), n.p + d >= 0 inside, from the 8 corners (near 0-3, far 4-7)."""
    center = corners.mean(axis=0)
    faces = [(0, 1, 2), (4, 5, 6), (0, 1, 5), (1, 2, 6), (2, 3, 7), (3, 0, 4)]
    planes = []
    for a, b, c in faces:
        n = np.cross(corners[b] - corners[a], corners[c] - corners[a])
        n /= np.linalg.norm(n)
        d = -n @ corners[a]
        if n @ center + d < 0:
            n, d = -n, -d
        planes.append((n, d))
    return planes


def box_outside(planes, lo, hi, margin=0.0):
    c, e = (lo + hi) / 2, (hi - lo) / 2
    return any(n @ c + d < -(np.abs(n) @ e) - margin for n, d in planes)


def main():
    query, probe, bullet = sys.argv[1], sys.argv[2], sys.argv[3]
    resources = sys.argv[4]
    tmp = tempfile.mkdtemp(prefix="visible_check")
    scene = os.path.join(tmp, "city.xml")
    boxes = write_city(scene)

    out = subprocess.run([query, "visible", "--scene", scene, "--json", "--resources", resources],
                         capture_output=True, text=True, timeout=300)
    check(out.returncode == 0, "r3d-query visible ran", out.stderr.splitlines()[-20:])
    if out.returncode != 0:
        return 1
    dump = json.loads(out.stdout)
    drawables = {d["name"]: d for d in dump["drawables"]}
    visible = set(dump["visible"])
    check(len(drawables) == 2003, "2,003 boxes dumped", [len(drawables)])
    check(dump["occlusionBuffer"] == [256, 192], "occlusion buffer 256x192", [dump["occlusionBuffer"]])
    check(sorted(dump["occluders"]) == sorted(WALLS) and dump["activeOccluders"] >= 1,
          "the three walls are the occluders, at least one drawn", [dump["occluders"], dump["activeOccluders"]])

    # The numpy camera against the engine's own numbers (they must describe the same camera).
    aspect = WIDTH / HEIGHT
    proj = projection(FOV, aspect, NEAR, FAR)
    view = np.eye(4)
    view[:3, 3] = -CAMERA_POS
    engine_proj = np.array(dump["camera"]["projection"]).reshape(4, 4)
    check(np.allclose(engine_proj, proj, atol=1e-4), "the camera's projection equals numpy's", [engine_proj, proj])
    viewproj = proj @ view
    corners = frustum_corners(NEAR, FAR, FOV, aspect, np.eye(3), CAMERA_POS)
    planes = frustum_planes(corners)

    # Bullet: nothing it puts outside the frustum is listed.
    names = list(boxes) + list(WALLS)
    all_boxes = [boxes[n] if n in boxes else (np.array(WALLS[n][0]) - np.array(WALLS[n][1]) / 2,
                                               np.array(WALLS[n][0]) + np.array(WALLS[n][1]) / 2) for n in names]
    lines = ["box %d %r %r %r %r %r %r" % ((i,) + tuple(float(v) for v in np.concatenate(b)))
             for i, b in enumerate(all_boxes)]
    lines.append("frustum " + " ".join("%r %r %r %r" % (float(n[0]), float(n[1]), float(n[2]), float(d))
                                       for n, d in planes))
    bt = subprocess.run([bullet], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=120)
    check(bt.returncode == 0, "Bullet oracle ran", bt.stderr.splitlines()[-10:])
    inside = {names[int(w)] for w in bt.stdout.split()}
    near_plane = {n for n, (lo, hi) in zip(names, all_boxes)
                  if box_outside(planes, lo, hi, -1e-3) != box_outside(planes, lo, hi, 1e-3)}
    wrong = sorted((visible - inside) - near_plane)
    check(not wrong, "no box Bullet puts outside the frustum is listed (%d listed, %d in Bullet's frustum)" %
          (len(visible), len(inside)), wrong)
    hidden = inside - visible
    check(len(hidden) > 100, "the walls hide boxes in the frustum (%d hidden)" % len(hidden))

    # Mesa: every box with a sample past the walls is listed.
    with open(os.path.join(tmp, "samples.txt"), "w") as f:
        f.write("viewproj " + " ".join(repr(float(v)) for v in viewproj.flatten()) + "\n")
        for c, s in WALLS.values():
            lo, hi = np.array(c) - np.array(s) / 2, np.array(c) + np.array(s) / 2
            cs = [np.array([hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]])
                  for i in range(8)]
            for face in ((0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)):
                for tri in ((face[0], face[1], face[2]), (face[0], face[2], face[3])):
                    f.write("tri " + " ".join(repr(float(v)) for k in tri for v in cs[k]) + "\n")
        order = sorted(boxes)
        for n in order:
            f.write("box " + " ".join(repr(float(v)) for v in np.concatenate(boxes[n])) + "\n")
    gl = subprocess.run([probe, "samples", "--egl", "--size", "256x192", "--file", os.path.join(tmp, "samples.txt"),
                         "--log-level", "3"], capture_output=True, text=True, timeout=300)
    check(gl.returncode == 0, "Mesa oracle ran", (gl.stdout + gl.stderr).splitlines()[-10:])
    seen = set()
    for line in gl.stdout.splitlines():
        w = line.split()
        if len(w) == 5 and w[1] == "box" and int(w[4]) > 0:
            seen.add(order[int(w[2])])
    missed = sorted(seen - visible)
    check(len(seen) > 50 and not missed, "every box Mesa sees past the walls is listed (%d seen, %d listed)" %
          (len(seen), len(visible)), missed)

    # Zones (numpy): the camera's, the far clip point's, each visible box's and whether it is temporary.
    def zone_at(p):
        best, prio = None, None
        for name, (lo, hi, pr) in ZONES.items():
            if np.all(p >= lo) and np.all(p <= hi) and (prio is None or pr > prio):
                best, prio = name, pr
        return best

    check(dump["cameraZone"] == zone_at(CAMERA_POS), "camera zone", [dump["cameraZone"]])
    check(dump["farClipZone"] == zone_at(CAMERA_POS + np.array([0, 0, FAR])), "far clip zone", [dump["farClipZone"]])
    bad = []
    for n in visible:
        d = drawables[n]
        lo, hi = np.array(d["box"][:3]), np.array(d["box"][3:])
        c = (lo + hi) / 2
        temporary = any(nv @ c + dv < 0 for nv, dv in planes)
        if d["zone"] != zone_at(c) or d["temporary"] != temporary:
            if not any(abs(nv @ c + dv) < 1e-3 for nv, dv in planes):
                bad.append((n, d["zone"], zone_at(c), d["temporary"], temporary))
    check(not bad, "every visible box's zone and temporary flag", bad)

    # Lights: the point light lights exactly the visible boxes its sphere reaches.
    by_name = {l["name"]: l for l in dump["lights"]}
    check(sorted(by_name) == ["Bulb", "Lamp", "Sun"], "three lights", sorted(by_name))
    bulb = by_name.get("Bulb", {"litGeometries": []})
    centre, radius = np.array([-10.0, 4.0, 20.0]), 15.0
    reach = set()
    for n in visible:
        lo, hi = np.array(drawables[n]["box"][:3]), np.array(drawables[n]["box"][3:])
        gap = np.maximum(np.maximum(lo - centre, centre - hi), 0)
        if gap @ gap < radius * radius:
            reach.add(n)
    check(set(bulb["litGeometries"]) == reach, "the point light lights the visible boxes its sphere reaches (%d)" %
          len(reach), sorted(set(bulb["litGeometries"]) ^ reach))
    # The spot light lights exactly the visible boxes its cone (near 0.01, far = range) does not leave out.
    lamp = by_name.get("Lamp", {"litGeometries": []})
    cone = frustum_planes(frustum_corners(0.01, 40.0, 60.0, 1.0, rot_matrix(quat_to((0, -1, 0.2))),
                                          np.array([5.0, 10.0, 15.0])))
    in_cone, edge = set(), set()
    for n in visible:
        lo, hi = np.array(drawables[n]["box"][:3]), np.array(drawables[n]["box"][3:])
        if not box_outside(cone, lo, hi):
            in_cone.add(n)
        if box_outside(cone, lo, hi, -1e-3) != box_outside(cone, lo, hi, 1e-3):
            edge.add(n)
    check((set(lamp["litGeometries"]) ^ in_cone) <= edge and len(in_cone) > 5,
          "the spot light lights the visible boxes in its cone (%d)" % len(in_cone),
          sorted(set(lamp["litGeometries"]) ^ in_cone))
    for name in ("Bulb", "Lamp", "Sun"):
        light = by_name.get(name, {"litGeometries": [], "splits": []})
        check(set(light["litGeometries"]) <= visible, "%s lights only visible boxes" % name)
        casters = [c for s in light["splits"] for c in s["casters"]]
        check(len(light["splits"]) > 0 and len(casters) > 0, "%s is shadowed with casters (%d splits, %d casters)" %
              (name, len(light["splits"]), len(casters)))
    check(len(by_name.get("Bulb", {"splits": []})["splits"]) == 6, "six point light faces")

    # Directional splits: points of each split's slice of the view frustum are inside its shadow camera's volume.
    sun = by_name.get("Sun", {"splits": []})
    check([(round(s["near"], 3), round(s["far"], 3)) for s in sun["splits"]] == [(NEAR, 20.0), (20.0, 60.0)],
          "cascade splits (near, 20) and (20, 60)", [(s["near"], s["far"]) for s in sun["splits"]])
    rng = np.random.default_rng(7)
    for i, split in enumerate(sun["splits"]):
        cam = split["camera"]
        r = rot_matrix(np.array(cam["rotation"]))
        p = np.array(cam["position"])
        sc = frustum_corners(split["near"], split["far"], FOV, aspect, np.eye(3), CAMERA_POS)
        # Random points as mixtures of the corners (the slice is their convex hull).
        wts = rng.dirichlet(np.ones(8), 5000)
        pts = np.vstack([wts @ sc, sc])
        local = (pts - p) @ r
        half_h = cam["orthoSize"] / 2 / cam["zoom"]
        half_w = half_h * cam["aspect"]
        tol = 1e-3 * max(1.0, half_w)
        ok = (np.abs(local[:, 0]) <= half_w + tol) & (np.abs(local[:, 1]) <= half_h + tol) & \
             (local[:, 2] >= -tol) & (local[:, 2] <= cam["far"] + tol)
        check(cam["orthographic"] and ok.all(), "split %d: %d sampled points inside the shadow camera" % (i, len(pts)),
              [local[~ok][:5], (half_w, half_h, cam["far"])])

    # A cut or damaged scene file: a clear refusal or a view of what loaded, never a crash.
    text = open(scene, "rb").read()
    for k, cut in enumerate((len(text) // 3, len(text) // 2 + 7, len(text) - 40)):
        broken = bytearray(text[:cut])
        if k == 1:
            broken[cut // 2:cut // 2 + 64] = bytes(rng.integers(0, 256, 64, dtype=np.uint8))
        path = os.path.join(tmp, "broken%d.xml" % k)
        with open(path, "wb") as f:
            f.write(bytes(broken))
        run = subprocess.run([query, "visible", "--scene", path, "--json", "--resources", resources],
                             capture_output=True, timeout=300)
        check(run.returncode in (0, 1) and b"Sanitizer" not in run.stderr,
              "scene cut at %d bytes: exit %d" % (cut, run.returncode), run.stderr.decode(errors="replace").splitlines()[-5:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
