"""Skinned animated models against outside oracles. A two-bone strip with rigid weights, written by the Python model
writer, and an animation turning bone 2 by exactly 90 degrees about a pivot on a pixel corner: gfxprobe draws it
through the project's GPU-skinning shaders fed "SkinMatrices" on GLX and on the GL 2.1 override, and the picture
equals ImageMagick's axis-aligned rectangles (AE 0). Then a 32-bone chain posed by two states at weight 0.5 (the
second additive on a later layer) with per-bone weights, 200 seeded poses: every skin matrix equals numpy's own
sampling, blending and world x offset within 1e-5."""

import os
import struct
import subprocess
import sys

import numpy as np

from gfxcheck import Checker, Xvfb
from model_format import write_model
from quat_oracle import slerp

c = Checker(sys.argv[1])
SIZE = 256
# Legacy mask: position, colour, blend weights, blend indices (36-byte vertices).
SKIN_MASK = 0x1 | 0x4 | 0x100 | 0x200


def vertex(x, y, colour, bone):
    return struct.pack("<3f", x, y, 0.0) + bytes(colour) + struct.pack("<4f", 1, 0, 0, 0) + bytes([bone, 0, 0, 0])


def clip(px, py):
    return px / (SIZE / 2) - 1.0, 1.0 - py / (SIZE / 2)


def rect(x0, y0, x1, y1, colour, bone):
    """Four corners of a pixel rectangle (edges on pixel corners) in clip space."""
    return b"".join(vertex(*clip(x, y), colour, bone) for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1)))


def uani(name, length, tracks):
    """tracks: [(name, mask, [(t, pos, rot, scale)])]."""
    out = b"UANI" + name.encode() + b"\0" + struct.pack("<fI", length, len(tracks))
    for track, mask, frames in tracks:
        out += track.encode() + b"\0" + bytes([mask]) + struct.pack("<I", len(frames))
        for t, pos, rot, scale in frames:
            out += struct.pack("<f", t)
            out += struct.pack("<3f", *pos) if mask & 1 else b""
            out += struct.pack("<4f", *rot) if mask & 2 else b""
            out += struct.pack("<3f", *scale) if mask & 4 else b""
    return out


def bone(name, parent, pos=(0, 0, 0), rot=(1, 0, 0, 0), offset=None):
    b = {"name": name, "parent": parent, "pos": pos, "rot": rot}
    if offset is not None:
        b["offset"] = offset
    return b


def strip_model():
    red, lime = (255, 0, 0, 255), (0, 255, 0, 255)
    vertices = rect(32, 112, 128, 144, red, 0) + rect(128, 112, 224, 144, lime, 1)
    indices = struct.pack("<12H", 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7)
    return write_model({
        "vbs": [{"count": 8, "mask": SKIN_MASK, "data": vertices}],
        "ibs": [{"count": 12, "size": 2, "data": indices}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, 12)]}],
        "morphs": [],
        "bones": [bone("Root", 0), bone("Tip", 0)],
        "box": (-1, -1, -1, 1, 1, 1),
        "centres": [(0, 0, 0)],
    })


def expected_picture(path):
    # The tip, turned 90 degrees counter-clockwise (y up) about the pixel corner (128, 128), stands above the pivot
    # and is drawn after the root's bar.
    draw = ["-fill", "#ff0000", "-draw", "rectangle 32,112 127,143", "-fill", "#00ff00", "-draw",
            "rectangle 112,32 143,127"]
    subprocess.run(["convert", "-size", "%dx%d" % (SIZE, SIZE), "xc:black"] + draw + ["-depth", "8", path],
                   check=True)


# The chain: 32 bones, each a fifth of a unit along x from its parent with a small rest rotation; offsets are the inverse
# bind-pose world transforms.
NUM_BONES = 32
rng = np.random.default_rng(20261217)


def quat_from_axis_angle(axis, degrees):
    axis = np.asarray(axis, dtype=np.float64)
    axis = axis / np.linalg.norm(axis)
    half = np.radians(degrees) / 2
    return np.concatenate([[np.cos(half)], np.sin(half) * axis])


def quat_matrix(q):
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def quat_mul(a, b):
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return np.array([aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw])


def quat_inverse(q):
    return np.array([q[0], -q[1], -q[2], -q[3]]) / np.dot(q, q)


def transform(pos, rot, scale):
    m = np.eye(4)
    m[:3, :3] = quat_matrix(rot) * np.asarray(scale)
    m[:3, 3] = pos
    return m


def f32(v):
    return np.asarray(np.asarray(v, dtype=np.float32), dtype=np.float64)


BONE_LENGTH = 0.2
REST_POS = [f32((0, 0, 0))] + [f32((BONE_LENGTH, 0, 0))] * (NUM_BONES - 1)
REST_ROT = [f32(quat_from_axis_angle((0, 0, 1), 3 * (i % 5))) for i in range(NUM_BONES)]
REST_SCALE = [f32((1, 1, 1))] * NUM_BONES


def bind_worlds():
    worlds = []
    for i in range(NUM_BONES):
        local = transform(REST_POS[i], REST_ROT[i], REST_SCALE[i])
        worlds.append(local if i == 0 else worlds[i - 1] @ local)
    return worlds


def random_frames(count, length):
    frames = []
    for k in range(count):
        t = length * k / (count - 1)
        pos = f32(rng.uniform(-0.1, 0.1, 3) + (BONE_LENGTH, 0, 0))
        q = rng.normal(size=4)
        q = f32(q / np.linalg.norm(q))
        scale = f32(rng.uniform(0.9, 1.1, 3))
        frames.append((np.float32(t), pos, q, scale))
    return frames


LENGTH = 2.0
ANIM_A = {"Bone%d" % i: random_frames(5, LENGTH) for i in range(NUM_BONES)}
ANIM_B = {"Bone%d" % i: random_frames(4, LENGTH) for i in range(1, NUM_BONES)}


def sample(frames, time):
    times = [f[0] for f in frames]
    k = 0
    for i, t in enumerate(times):
        if t <= max(time, 0):
            k = i
    _, pos, rot, scale = frames[k]
    if k + 1 >= len(frames):
        return pos, rot, scale
    t0, t1 = float(times[k]), float(times[k + 1])
    f = (float(time) - t0) / (t1 - t0) if t1 > t0 else 1.0
    _, pos1, rot1, scale1 = frames[k + 1]
    return pos * (1 - f) + pos1 * f, slerp(rot, rot1, f), scale * (1 - f) + scale1 * f


def pose_oracle(time_a, time_b, weights_a, weights_b):
    """Bind pose, then the lerp state and the additive one (weight 0.5 x bone weight), then world x offset."""
    pos = [p.copy() for p in REST_POS]
    rot = [r.copy() for r in REST_ROT]
    scale = [s.copy() for s in REST_SCALE]
    eps = 1.1920929e-7
    for i in range(NUM_BONES):
        name = "Bone%d" % i
        w = 0.5 * weights_a[i]
        if name in ANIM_A and abs(w) > eps:
            p, r, s = sample(ANIM_A[name], time_a)
            if abs(w - 1.0) <= eps:
                pos[i], rot[i], scale[i] = p, r, s
            else:
                pos[i] = pos[i] * (1 - w) + p * w
                rot[i] = slerp(rot[i], r, w)
                scale[i] = scale[i] * (1 - w) + s * w
        w = 0.5 * weights_b[i]
        if name in ANIM_B and abs(w) > eps:
            p, r, s = sample(ANIM_B[name], time_b)
            pos[i] = pos[i] + (p - REST_POS[i]) * w
            delta = quat_mul(r, quat_inverse(REST_ROT[i]))
            target = quat_mul(delta, rot[i])
            target = target / np.linalg.norm(target)
            rot[i] = target if abs(w - 1.0) <= eps else slerp(rot[i], target, w)
            scale[i] = scale[i] + (s - REST_SCALE[i]) * w
    worlds = []
    for i in range(NUM_BONES):
        local = transform(pos[i], rot[i], scale[i])
        worlds.append(local if i == 0 else worlds[i - 1] @ local)
    return [worlds[i] @ OFFSETS[i] for i in range(NUM_BONES)]


BIND = bind_worlds()
OFFSETS = [f32(np.linalg.inv(m)) for m in BIND]


def chain_model():
    vertices = b"".join(vertex(BONE_LENGTH * i, 0.0, (255, 255, 255, 255), i) for i in range(NUM_BONES))
    bones = []
    for i in range(NUM_BONES):
        offset = tuple(float(v) for v in OFFSETS[i][:3, :].reshape(-1))
        bones.append(bone("Bone%d" % i, max(i - 1, 0), tuple(REST_POS[i]), tuple(REST_ROT[i]), offset))
    return write_model({
        "vbs": [{"count": NUM_BONES, "mask": SKIN_MASK, "data": vertices}],
        "ibs": [{"count": 3, "size": 2, "data": struct.pack("<3H", 0, 1, 2)}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, 3)]}],
        "morphs": [],
        "bones": bones,
        "box": (-40, -40, -40, 40, 40, 40),
        "centres": [(0, 0, 0)],
    })


def anim_file(name, tracks):
    return uani(name, LENGTH, [(track, 7, [(t, p, r, s) for t, p, r, s in frames]) for track, frames in tracks.items()])


def parse_skin(lines):
    return {int(l.split()[2]): np.array([float(v) for v in l.split()[3:]]).reshape(3, 4)
            for l in lines if l.startswith("probe: skin ")}


folder = os.path.join(c.tmp, "skin")
os.makedirs(folder)
for name, data in (("strip.mdl", strip_model()), ("chain.mdl", chain_model()),
                   ("turn.ani", uani("turn", 1.0, [("Tip", 2, [(0.0, None, tuple(quat_from_axis_angle((0, 0, 1), 90)),
                                                                   None)])])),
                   ("a.ani", anim_file("a", ANIM_A)), ("b.ani", anim_file("b", ANIM_B))):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
expected = os.path.join(c.tmp, "expected.png")
expected_picture(expected)

with Xvfb() as x:
    c.display = x.display
    for label, flags, env in (("GLX", [], {}), ("GL2", ["--legacy"], {"MESA_GL_VERSION_OVERRIDE": "2.1"})):
        out_dir = os.path.join(c.tmp, label)
        os.makedirs(out_dir)
        lines = c.run(["skin", "draw", folder, "strip.mdl", "turn.ani", "--out", out_dir] + flags, env)
        skin = parse_skin(lines)
        turned = np.array([[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0]], dtype=np.float64)
        c.check(len(skin) == 2 and np.allclose(skin[0], np.eye(3, 4), atol=1e-6) and
                np.allclose(skin[1], turned, atol=1e-6), label + ": the tip's skin matrix is the 90-degree turn",
                lines)
        shot = os.path.join(out_dir, "skin.png")
        raw = os.path.join(out_dir, "skin.rgba")
        if os.path.exists(raw):
            subprocess.run(["convert", "-size", "%dx%d" % (SIZE, SIZE), "-depth", "8", "rgba:" + raw, "-flip", "-alpha", "off",
                            shot], check=True)
        metric = subprocess.run(["compare", "-metric", "AE", shot, expected, "null:"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True) if os.path.exists(shot) else None
        c.check(metric is not None and metric.stdout.strip() == "0",
                label + ": the skinned strip equals ImageMagick's rectangles (AE %s)"
                % (metric.stdout.strip() if metric else "no picture"))

    poses = []
    for _ in range(200):
        times = rng.uniform(0, LENGTH, 2).astype(np.float32)
        weights = rng.uniform(0, 1, 2 * NUM_BONES).astype(np.float32)
        weights[rng.integers(0, 2 * NUM_BONES, 6)] = 0.0
        weights[rng.integers(0, 2 * NUM_BONES, 6)] = 1.0
        poses.append((times, weights))
    script = "\n".join(" ".join("%.9g" % v for v in list(t) + list(w)) for t, w in poses) + "\n"
    env = c.env()
    result = subprocess.run([c.probe, "skin", "pose", folder, "chain.mdl", "a.ani", "b.ani", "--egl"], input=script,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    lines = [l for l in result.stdout.splitlines() if l.startswith("probe: skin ")]
    c.check(result.returncode == 0 and len(lines) == 200 * NUM_BONES, "200 poses of 32 skin matrices printed",
            result.stdout.splitlines()[-10:])
    worst = 0.0
    for n, (times, weights) in enumerate(poses):
        got = parse_skin(lines[n * NUM_BONES:(n + 1) * NUM_BONES])
        want = pose_oracle(float(times[0]), float(times[1]), [float(w) for w in weights[:NUM_BONES]],
                           [float(w) for w in weights[NUM_BONES:]])
        for i in range(NUM_BONES):
            if i in got:
                worst = max(worst, float(np.max(np.abs(got[i] - want[i][:3, :]))))
            else:
                worst = float("inf")
    c.check(worst < 1e-5, "every skin matrix equals numpy's sampling, blending and world x offset (worst %.2g)" % worst)

c.finish()
