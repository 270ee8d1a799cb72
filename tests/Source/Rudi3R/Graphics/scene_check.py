"""The first picture, drawn by gfxprobe scene through Geometry into a render target and read back, against
ImageMagick's drawing of the same rectangles: depth hides the blue quad behind the red one and shows the green one
in front, the checker texture lands texel for pixel, the 50 % white rectangle blends, and a viewport-limited clear
clears only its viewport. On GLX, on EGL and on the GL2 path. The fuzz allows the 127/128 rounding of the blend."""

import os
import subprocess
import sys

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])


def expected_picture(path):
    draw = ["-fill", "lime", "-draw", "rectangle 300,60 419,199"]
    for by in range(8):
        for bx in range(8):
            color = "yellow" if (bx + by) % 2 == 0 else "blue"
            x, y = 480 + 8 * bx, 300 + 8 * by
            draw += ["-fill", color, "-draw", "rectangle %d,%d %d,%d" % (x, y, x + 7, y + 7)]
    draw += ["-fill", "rgba(255,255,255,0.5)", "-draw", "rectangle 100,300 259,419"]
    draw += ["-fill", "black", "-draw", "rectangle 560,20 619,79"]
    subprocess.run(["convert", "-size", "640x480", "xc:red"] + draw + [path], check=True)


expected = os.path.join(c.tmp, "expected.png")
expected_picture(expected)
runs = (("GLX", [], {}), ("EGL", ["--egl"], {}), ("GL2", ["--legacy"], {"MESA_GL_VERSION_OVERRIDE": "2.1"}))
def state_calls(trace):
    out = subprocess.run(["apitrace", "dump", "--color=never", trace], stdout=subprocess.PIPE, text=True,
                         check=True, timeout=120).stdout.splitlines()
    marks = [i for i, line in enumerate(out) if "glGetString(name = GL_RENDERER)" in line]
    return out[marks[-2]:marks[-1]] if len(marks) >= 2 else out


with Xvfb() as x:
    c.display = x.display
    trace = os.path.join(c.tmp, "scene.trace")
    os.makedirs(os.path.join(c.tmp, "traced"))
    c.run(["scene", "--out", os.path.join(c.tmp, "traced")], trace=trace)
    state = state_calls(trace)
    for call in ("glViewport(x = 10, y = 89, width = 1, height = 1)",
                 "glScissor(x = 25, y = 25, width = 50, height = 50)",
                 "glPolygonOffset(factor = 3, units = 0)"):
        c.check(any(line.endswith(call) for line in state), "on 100x100: " + call, state)
    offsets = [line for line in state if "glPolygonOffset" in line or "GL_POLYGON_OFFSET_FILL" in line]
    c.check(len(offsets) == 3, "a repeated depth bias makes no GL call (enable, offset, disable)", offsets)
    for label, args, env in runs:
        out_dir = os.path.join(c.tmp, label)
        os.makedirs(out_dir)
        lines = c.run(["scene", "--out", out_dir] + args, env)
        c.check("probe: batches 5 primitives 10" in lines, label + ": five batches of two triangles", lines)
        shot = os.path.join(out_dir, "scene.png")
        subprocess.run(["convert", "-size", "640x480", "-depth", "8", "rgba:" + os.path.join(out_dir, "scene.rgba"),
                        "-flip", "-alpha", "off", shot], check=True)
        metric = subprocess.run(["compare", "-metric", "AE", "-fuzz", "0.5%", shot, expected, "null:"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout.strip()
        c.check(metric == "0", label + ": the picture equals ImageMagick's drawing (AE %s)" % metric)

c.finish()
