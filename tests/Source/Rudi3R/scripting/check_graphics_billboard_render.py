#!/usr/bin/env python3
"""Billboards and particles set up by a script and drawn on the GL device (the graphics build of script_runner,
SCRIPT_RUNNER_GRAPHICS=glx under Xvfb), judged by ImageMagick, r3d-frame and a Python replay of the emitter.

- render.as sets numBillboards = 3 on a set with the vertex-colour material, places billboard 1 through its handle
  (half size 60 x 40, red), enables it and commits: the orthographic picture (one unit a pixel) equals ImageMagick's
  -draw 'rectangle ...' of the same quad under compare -fuzz 2%, at most its outline pixels apart. Enabling
  billboard 2 instead (placed nowhere) gives a picture that does not.
- With --seed 42 --frames 30 --timestep 0.04 an emitter the script made for Particle/Fx.xml has its enabled
  billboards where emitter_replay.py's replay of the emitter's steps and of the generator (x 214013 + 2531011)
  puts them, within 1e-5; its picture equals, AE 0, r3d-frame's of the XML twin scene run with the same seed, frames
  and step (and not the twin's from seed 43).

usage: check_graphics_billboard_render.py SCRIPT_RUNNER_GRAPHICS R3D_FRAME ASSETS DATA_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Graphics"))
from emitter_replay import Replay, effect_values  # noqa: E402
from fx_render_check import ORTHO, ZONE, attr, node  # noqa: E402
from gfxcheck import Xvfb  # noqa: E402

RUNNER, FRAME, ASSETS, DATA = sys.argv[1:5]
W, H = 640, 480
FAILURES = []
ENV = dict(LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", LP_NUM_THREADS="2",
           MESA_SHADER_CACHE_DISABLE="true")
# The emitter: a sphere of 1 x 0.6 units, 0.5 to 1.5 units a second up to 45 degrees off +y, pulled down.
EFFECT = effect_values(num=40, rate=(15, 25), ttl=0.6, active=0, force=(0, -2, 0), vel=(0.5, 1.5),
                       dmin=(-0.7, 0.7, -0.2), dmax=(0.7, 1, 0.2), size=(1, 0.6, 0))
UNIT_CAMERA = '<component type="Camera">%s%s%s%s</component>' % (
    attr("Near Clip", 0), attr("Far Clip", 1000), attr("Orthographic", "true"), attr("Orthographic Size", 4.8))


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)))
    if not ok:
        FAILURES.append(what)


def scene_text(camera, *nodes):
    body = node(2, "Zone", (0, 0, 0), ZONE) + node(3, "Camera", (0, 0, 0), camera) + "".join(nodes)
    return '<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s</scene>\n' % body


def effect_xml(e):
    v = lambda t: " ".join("%.9g" % x for x in t)
    return ('<particleeffect><material name="Materials/VertexColor.xml" /><numparticles value="%d" />'
            '<updateinvisible enable="true" /><emissionrate min="%g" max="%g" /><timetolive value="%g" />'
            '<activetime value="%g" /><inactivetime value="%g" /><constantforce value="%s" />'
            '<velocity min="%g" max="%g" /><direction min="%s" max="%s" /><emittersize value="%s" />'
            '<particlesize value="0.06 0.06" /></particleeffect>\n'
            % (e["num"], e["rate"][0], e["rate"][1], e["ttl"], e["active"], e["inactive"], v(e["force"]),
               e["vel"][0], e["vel"][1], v(e["dmin"]), v(e["dmax"]), v(e["size"])))


class Run:
    def __init__(self, display):
        self.display = display
        self.tmp = tempfile.mkdtemp(prefix="check_graphics_billboard_render.")
        self.res = os.path.join(self.tmp, "res")
        self.out = os.path.join(self.tmp, "out") + "/"
        os.makedirs(self.out)
        for sub in ("Materials", "Techniques", "Scenes", "Particle"):
            os.makedirs(os.path.join(self.res, sub))
        assets = os.path.abspath(ASSETS)
        for sub in os.listdir(assets):
            if sub != "Techniques":
                os.symlink(os.path.join(assets, sub), os.path.join(self.res, sub))
        for name in os.listdir(os.path.join(assets, "Techniques")):
            os.symlink(os.path.join(assets, "Techniques", name), os.path.join(self.res, "Techniques", name))
        self.write("Techniques/VertexColor.xml",
                   '<technique vs="Basic" ps="Basic"><pass name="base" vsdefines="VERTEXCOLOR" /></technique>\n')
        self.write("Materials/VertexColor.xml",
                   '<material><technique name="Techniques/VertexColor.xml" /><cull value="none" /></material>\n')
        self.write("Particle/Fx.xml", effect_xml(EFFECT))
        self.write("Scenes/Pixels.xml", scene_text(ORTHO, node(4, "Quads", (0, 0, 10), "")))
        self.write("Scenes/Units.xml", scene_text(UNIT_CAMERA, node(4, "Emitter", (0, 0, 10), "")))
        self.write("Scenes/Twin.xml", scene_text(UNIT_CAMERA, node(4, "Emitter", (0, 0, 10), (
            '<component type="ParticleEmitter">%s</component>' % attr("Effect", "ParticleEffect;Particle/Fx.xml")))))
        shutil.copy(os.path.join(DATA, "render.as"), self.res)

    def write(self, name, text):
        with open(os.path.join(self.res, name), "w") as out:
            out.write(text)

    def env(self):
        return dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.tmp, SCRIPT_RUNNER_GRAPHICS="glx", **ENV)

    def script(self, call, placed=1, enabled=1, extra=()):
        for name in os.listdir(self.out):
            os.unlink(os.path.join(self.out, name))
        self.write("params.as", 'const String PIXEL_SCENE = "%s";\nconst String UNIT_SCENE = "%s";\n'
                   'const String OUT_DIR = "%s";\nconst uint PLACED = %d;\nconst uint ENABLED = %d;\n'
                   'const int LAST_FRAME = 30;\n' % (os.path.join(self.res, "Scenes/Pixels.xml"),
                                                    os.path.join(self.res, "Scenes/Units.xml"), self.out, placed,
                                                    enabled))
        result = subprocess.run([RUNNER, "--resource-dir", self.res, "--allow-path", self.res, "--allow-path",
                                 os.path.abspath(ASSETS), "--scratch-dir", self.out, "--file", "render.as", "--call",
                                 "void %s()" % call, "--json"] + list(extra), env=self.env(), capture_output=True,
                                text=True, timeout=240)
        report = next((json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")), {})
        errors = [line for line in (result.stdout + result.stderr).splitlines() if "ERROR" in line]
        ok = result.returncode == 0 and report.get("globals", {}).get("rendered") and not errors
        check(ok, "script_runner draws %s (placed %d, enabled %d) without errors" % (call, placed, enabled),
              errors[:10] + result.stderr.splitlines()[-5:])
        return report.get("globals", {})

    def compare(self, got, want, fuzz):
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, got, want, "null:"],
                                capture_output=True, text=True, timeout=60)
        try:
            return int(float(result.stderr.split()[0]))
        except (IndexError, ValueError):
            return -1

    def opaque(self, png, name):
        out = os.path.join(self.tmp, name)
        subprocess.run(["convert", png, "-background", "black", "-alpha", "remove", "-alpha", "off", out],
                       check=True, timeout=60)
        return out

    def billboards(self):
        # Billboard 1 at (-100, 50) with half size 60 x 40: pixels x 160..279, y 150..229.
        x0, y0 = W / 2 - 100 - 60, H / 2 - 50 - 40
        rect = "rectangle %g,%g %g,%g" % (x0, y0, x0 + 119, y0 + 79)
        expected = os.path.join(self.tmp, "expected.png")
        outline = os.path.join(self.tmp, "outline.png")
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", "rgb(255,0,0)", "-draw", rect,
                        expected], check=True, timeout=60)
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", "none", "-stroke", "white",
                        "-strokewidth", "3", "-draw", rect, outline], check=True, timeout=60)
        edge = int((np.asarray(Image.open(outline).convert("L")) > 0).sum())
        results = {}
        for enabled in (1, 2):
            self.script("t_billboards", 1, enabled)
            png = os.path.join(self.out, "billboards.png")
            results[enabled] = self.compare(self.opaque(png, "billboards%d.png" % enabled), expected, "2%") \
                if os.path.exists(png) else -1
        check(0 <= results[1] <= edge, "billboard 1 placed, enabled and committed is ImageMagick's rectangle "
              "(%d pixels apart, outline %d)" % (results[1], edge))
        check(results[2] > 8000, "billboard 2 enabled instead is not (%d pixels apart)" % results[2])

    def emitter(self):
        g = self.script("t_emitter", extra=["--seed", "42", "--frames", "30", "--timestep", "0.04"])
        got = {}
        for line in g.get("particles", []):
            index, x, y, z = line.split()
            got[int(index)] = np.array([float(x), float(y), float(z)])
        replay = Replay(np.float64, EFFECT, 42, np.float32(0.04))
        for _ in range(30):
            replay.frame()
        alive = [i for i, a in enumerate(replay.alive) if a]
        worst = max((float(np.abs(got[i] - replay.pos[i]).max()) for i in alive if i in got), default=np.inf)
        check(len(alive) > 5 and sorted(got) == alive and worst <= 1e-5,
              "the emitter's %d enabled billboards sit where the replay puts them (worst %.2g)" % (len(alive), worst),
              (sorted(got), alive))
        script_png = os.path.join(self.out, "emitter.png")
        twins = {}
        for seed in (42, 43):
            twins[seed] = os.path.join(self.tmp, "twin%d.png" % seed)
            twin = subprocess.run([FRAME, "--resources", self.res, "--scene", "Scenes/Twin.xml", "--renderpath",
                                   "RenderPaths/Forward.xml", "--size", "%dx%d" % (W, H), "--png", twins[seed],
                                   "--seed", str(seed), "--frames", "30", "--dt", "0.04"], env=self.env(),
                                  capture_output=True, text=True, timeout=240)
            check(twin.returncode == 0, "r3d-frame draws the XML twin from seed %d" % seed, twin.stderr[-800:])
        if os.path.exists(script_png) and all(os.path.exists(p) for p in twins.values()):
            got = self.opaque(script_png, "emitter_rgb.png")
            ae = self.compare(got, self.opaque(twins[42], "twin42_rgb.png"), "0")
            other = self.compare(got, self.opaque(twins[43], "twin43_rgb.png"), "0")
            lit = int((np.asarray(Image.open(script_png).convert("L")) > 0).sum())
            check(ae == 0 and lit > 200, "the emitter's picture equals its XML twin's (AE %d, %d pixels lit)"
                  % (ae, lit))
            check(other > 0, "and differs from the twin's from seed 43 (AE %d)" % other)
        else:
            check(False, "the emitter pictures were written")


def main():
    with Xvfb() as x:
        run = Run(x.display)
        try:
            run.billboards()
            run.emitter()
        finally:
            if not FAILURES:
                shutil.rmtree(run.tmp, ignore_errors=True)
            else:
                print("kept " + run.tmp)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
