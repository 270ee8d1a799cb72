"""Ribbon trails (r3d-fx trail) against a Python replay of the trail's rules in float32 (smoothstep in double).

A node moves along +x at 1 unit a second in steps of 0.03 s, vertex distance 0.1, lifetime 1; with 1 and 3 columns,
face-camera (40-byte vertices) and bone (52 bytes) trails. Every frame the point count, the drawn index count and
the written vertex bytes must equal the replay's: points started, aged (strictly past the lifetime), dropped, the
tail sliding from its anchor, colour, texture coordinate and width (or span) from the smoothstepped path lengths
packed with struct.pack, indices v, v+2, v+1, v+1, v+2, v+3 per quad. A frame whose points all coincide takes the
head's values (no NaN). A 16-column trail grown to 3,000 points draws with 32-bit indices past 65,535."""

import math
import os
import struct
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fxcheck import check, finish  # noqa: E402



tool = sys.argv[1]
F = np.float32


def length(v):
    return F(np.sqrt(F(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])))


def normalized(v):
    l2 = F(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    if abs(l2 - F(1)) <= F(1.1920929e-7) or not l2 > 0:
        return v.copy()
    inv = F(1) / F(np.sqrt(l2))
    return np.array([v[0] * inv, v[1] * inv, v[2] * inv], dtype=F)


def smooth(x):
    x = float(x)
    return 0.0 if x < 0 else 1.0 if x > 1 else x * x * (3.0 - 2.0 * x)


def channel(c):
    scaled = F(c) * F(255)
    return 0 if not scaled > 0 else 255 if scaled >= 255 else int(scaled)


def pack_color(c):
    return channel(c[0]) | channel(c[1]) << 8 | channel(c[2]) << 16 | channel(c[3]) << 24


class Trail:
    def __init__(self, vdist, lifetime, columns, bone):
        self.vdist, self.lifetime, self.columns, self.bone = F(vdist), F(lifetime), columns, bone
        self.points = []  # [position, heading, parent, age]
        self.last = np.zeros(3, dtype=F)
        self.anchor = np.zeros(3, dtype=F)
        self.anchor_age = F(0)
        self.width, self.start_scale, self.end_scale = F(0.2), F(1), F(1)
        self.start_color = [F(1), F(1), F(1), F(1)]
        self.end_color = [F(1), F(1), F(1), F(0)]
        self.parent = np.array([0, 2, 0], dtype=F)

    def tail(self, position, step):
        path = length(self.last - position)
        pts = self.points
        if len(pts) >= 2:
            expired = -1
            for i in range(len(pts) - 1):
                pts[i][3] = F(pts[i][3] + step)
                if pts[i][3] > self.lifetime:
                    expired = i
            if expired >= 0:
                del pts[:expired + 1]
                if len(pts) > 1:
                    self.anchor, self.anchor_age = pts[0][0].copy(), pts[0][3]
        if not pts:
            self.last = position.copy()
        elif len(pts) == 1:
            pts.clear()
            self.last = position.copy()
        elif self.lifetime > pts[0][3]:
            t = (float(pts[0][3]) - float(self.anchor_age)) / (float(self.lifetime) - float(self.anchor_age))
            s = F(smooth(t))
            pts[0][0] = self.anchor * (F(1) - s) + pts[1][0] * s
        if not pts and path > F(0.00005):
            heading = normalized(self.last - position)
            pts.append([self.last.copy(), heading, self.parent.copy(), F(0)])
            pts.append([position.copy(), heading.copy(), self.parent.copy(), F(0)])
            self.anchor, self.anchor_age = self.last.copy(), F(0)
        if len(pts) >= 2:
            heading = normalized(self.last - position)
            if path > self.vdist:
                pts.append([position.copy(), heading, self.parent.copy(), F(0)])
                self.last = position.copy()
            else:
                pts[-1][0] = position.copy()
                if any(heading != 0):
                    pts[-1][1] = heading

    def vertices(self):
        pts = self.points
        if len(pts) < 2:
            return b"", []
        lengths = [F(0)]
        total = F(0)
        for i in range(1, len(pts)):
            total = F(total + length(pts[i][0] - pts[i - 1][0]))
            lengths.append(total)
        C = self.columns
        data = b""
        for i in range(len(pts) - 1):
            ends = []
            for j in (i, i + 1):
                f = F(smooth(F(lengths[j] / total))) if total > 0 else F(1)
                color = [F(e + (s - e) * f) for s, e in zip(self.start_color, self.end_color)]
                if self.bone:
                    span = F(F(self.end_scale * F(F(1) - f)) + F(self.start_scale * f))
                    shift = F(F(F(1) - span) / F(2))
                else:
                    span = F(F(self.end_scale * self.width) * F(F(1) - f)) + F(F(self.width * self.start_scale) * f)
                    shift = F(0)
                ends.append((pts[j], f, pack_color(color), span, shift))
            for k in range(C + 1):
                r = F(F(k) / F(C))
                for point, f, color, span, shift in ends:
                    data += struct.pack("<3f", *point[0])
                    if self.bone:
                        data += struct.pack("<3f", *point[1])
                    data += struct.pack("<I", color) + struct.pack("<2f", f, r)
                    if self.bone:
                        w = F(F(shift * F(F(1) - r)) + F(span * r))
                        data += struct.pack("<4f", *point[2], w)
                    else:
                        w = F(span * F(F(1) - F(F(2) * r)))
                        data += struct.pack("<4f", *point[1], w)
        indices = []
        for s in range(len(pts) - 1):
            for j in range(C):
                v = 2 * (C + 1) * s + 2 * j
                indices += [v, v + 2, v + 1, v + 1, v + 2, v + 3]
        return data, indices


def run(frames, dt, speed, vdist, lifetime, columns, kind, every):
    out = subprocess.run([tool, "trail", str(frames), dt, str(speed), str(vdist), str(lifetime), str(columns),
                          str(kind), str(every)], capture_output=True, text=True)
    result = []
    for line in out.stdout.splitlines():
        parts = line.split()
        if parts[0] == "frame":
            result.append({"points": int(parts[3]), "indices": int(parts[5]), "indexsize": int(parts[7])})
        elif parts[0] == "vertices":
            result[-1]["vertices"] = bytes.fromhex(parts[1]) if len(parts) > 1 else b""
        else:
            result[-1]["index"] = [int(v) for v in parts[1:]]
    return out.returncode, result, out.stderr


for kind, name, stride in ((0, "face camera", 40), (1, "bone", 52)):
    for columns in (1, 3):
        rc, frames, err = run(60, "0.03", 1, 0.1, 1, columns, kind, 1)
        trail = Trail(0.1, 1, columns, kind == 1)
        dt = F(0.03)
        bad = []
        for n, frame in enumerate(frames, start=1):
            position = np.array([F(1.0 * float(dt) * n), 0, 0], dtype=F)
            trail.tail(position, dt)
            data, indices = trail.vertices()
            pts = len(trail.points)
            expect_indices = (pts - 1) * columns * 6 if pts >= 2 else 0
            if frame["points"] != pts or frame["indices"] != expect_indices or frame["index"] != indices:
                bad.append("frame %d: points %d/%d indices %d/%d" % (n, frame["points"], pts, frame["indices"],
                                                                      expect_indices))
                continue
            if frame["vertices"] != data or len(data) != (pts - 1) * 2 * (columns + 1) * stride:
                got = frame["vertices"]
                at = next((i for i in range(min(len(got), len(data))) if got[i] != data[i]), min(len(got), len(data)))
                bad.append("frame %d: vertex bytes differ at %d (vertex %d, offset %d)" % (n, at, at // stride,
                                                                                          at % stride))
        counts = sorted(set(f["points"] for f in frames))
        check(rc == 0 and len(frames) == 60 and not bad,
              "%s, %d columns: 60 frames of points, indices and vertex bytes equal the replay (%d to %d points)"
              % (name, columns, counts[0] if counts else 0, counts[-1] if counts else 0), bad + [err])

# The first frame's two points coincide: every vertex takes f = 1, no NaN.
rc, frames, err = run(1, "0.03", 1, 0.1, 1, 1, 0, 1)
data = frames[0]["vertices"] if frames else b""
floats = struct.unpack("<%df" % (len(data) // 4), data)
# Ten 4-byte slots a vertex; slot 3 is the packed colour.
numbers = [v for i, v in enumerate(floats) if i % 10 != 3]
check(rc == 0 and frames[0]["points"] == 2 and all(math.isfinite(v) for v in numbers) and floats[4] == 1.0,
      "a chain of coinciding points draws with f = 1 and no NaN", [floats[:10]])

# 3,000 points with 16 columns: 34 x 2,999 vertices need 32-bit indices.
rc, frames, err = run(2998, "0.03", 4, 0.1, 1000, 16, 0, 0)
last = frames[-1] if frames else {}
v = 2 * 17 * (last.get("points", 0) - 2) + 2 * 15
check(rc == 0 and last.get("points") == 3000 and last.get("indexsize") == 4 and
      last.get("indices") == 2999 * 16 * 6 and last.get("index", [])[-6:] == [v, v + 2, v + 1, v + 1, v + 2, v + 3],
      "a 16-column trail of 3,000 points draws with 32-bit indices (last index %s)" % (last.get("index", [])[-1:],),
      [{k: last.get(k) for k in ("points", "indices", "indexsize")}, last.get("index"), err])

finish()
