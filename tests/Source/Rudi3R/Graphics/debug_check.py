"""The debug renderer on llvmpipe under apitrace: three depth-tested boxes and one without depth test give
glDrawArrays(GL_LINES, 0, 72) under glDepthFunc(GL_LEQUAL), then glDrawArrays(GL_LINES, 72, 24) under GL_ALWAYS, with
opaque blending; the picture read back is lit in each box's colour at the midpoints of its edges as numpy projects
them through the camera's view and projection, and dark at the boxes' centres."""

import os
import sys

import numpy as np

from gfxcheck import Checker

c = Checker(sys.argv[1])
W, H = 640, 480
out_dir = os.path.join(c.tmp, "out")
os.makedirs(out_dir)
trace = os.path.join(c.tmp, "debug.trace")
out = c.run(["debug", "--egl", "--size", "%dx%d" % (W, H), "--out", out_dir], trace=trace)
calls = c.dump(trace)

start = next((i for i, l in enumerate(calls) if "glGetString(name = GL_RENDERER)" in l), 0)
draws = [(i, l) for i, l in enumerate(calls) if i > start and " glDrawArrays(" in " " + l.split(" ", 1)[1]]
c.check(len(draws) == 2, "two line draws", [l for _, l in draws])


def depth_before(index):
    funcs = [l for l in calls[:index] if "glDepthFunc(" in l]
    return funcs[-1] if funcs else "glDepthFunc(func = GL_LESS) (default)"


if len(draws) == 2:
    first, second = draws
    c.check("mode = GL_LINES, first = 0, count = 72" in first[1] and "GL_LEQUAL" in depth_before(first[0]),
            "depth-tested lines: GL_LINES 0..72 under LEQUAL", [first[1], depth_before(first[0])])
    c.check("mode = GL_LINES, first = 72, count = 24" in second[1] and "GL_ALWAYS" in depth_before(second[0]),
            "lines without depth test: GL_LINES 72..96 under ALWAYS", [second[1], depth_before(second[0])])
    c.check(not any("glEnable(cap = GL_BLEND)" in l for l in calls[start:second[0]]), "lines drawn opaque")


def matrix(name, rows):
    line = next(l for l in out if l.startswith("probe: %s " % name))
    values = [float(v) for v in line.split()[2:]]
    m = np.array(values).reshape(rows, 4)
    return np.vstack([m, [0, 0, 0, 1]]) if rows == 3 else m


view = matrix("view", 3)
projection = matrix("projection", 4)
with open(os.path.join(out_dir, "debug.rgba"), "rb") as f:
    pixels = np.frombuffer(f.read(), dtype=np.uint8).reshape(H, W, 4)[::-1]


def project(p):
    clip = projection @ view @ np.array([p[0], p[1], p[2], 1.0])
    ndc = clip[:3] / clip[3]
    return (ndc[0] + 1) / 2 * W, (1 - ndc[1]) / 2 * H


def lit(x, y, channel):
    patch = pixels[max(0, int(y) - 1):int(y) + 2, max(0, int(x) - 1):int(x) + 2].reshape(-1, 4).astype(int)
    if channel is None:
        return any((p[:3] > 200).all() for p in patch)
    return any(p[channel] > 200 and all(p[k] < 60 for k in range(3) if k != channel) for p in patch)


boxes = [((-3.5, -1, -1), (-1.5, 1, 1), 0), ((-0.75, -0.75, -0.75), (0.75, 0.75, 0.75), 1),
         ((1.5, -1, -1), (3.5, 1, 1), 2), ((-1, 1.5, 3), (1, 2.5, 4), None)]
edges = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]
for low, high, channel in boxes:
    (x0, y0, z0), (x1, y1, z1) = low, high
    corners = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z1), (x1, y0, z1), (x1, y1, z1),
               (x0, y1, z1)]
    missing = []
    for a, b in edges:
        mid = (np.array(corners[a]) + np.array(corners[b])) / 2
        x, y = project(mid)
        if not lit(x, y, channel):
            missing.append((round(x, 1), round(y, 1)))
    c.check(not missing, "box %s edges lit at the projected midpoints" % (low,), [str(missing)])
    cx, cy = project((np.array(low) + np.array(high)) / 2)
    c.check(not pixels[int(cy), int(cx), :3].any(), "box %s centre dark" % (low,))
c.finish()
