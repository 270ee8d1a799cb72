"""Billboards, particles and ribbon trails rendered by r3d-frame (scene files, the view's own Render) under Xvfb.

- Billboards: a sorted "Rotate XYZ" set of coloured billboards (one disabled, two overlapping at different depths)
  seen by an orthographic camera at one unit per pixel, drawn through the BILLBOARD vertex shader variation, equals
  ImageMagick's -draw 'rectangle ...' picture of the same quads (nearest last) under compare -fuzz 2%, with at most
  the rectangles' outline pixels differing; the same set in "Direction" mode (each billboard facing along +y,
  DIRBILLBOARD, 44-byte vertices) gives the same picture.
- Fixed screen size: one "None"-mode billboard with fixed screen size at distances 5 and 50 from a perspective
  camera trims (convert -trim -format '%w %h' info:) to the same box.
- Particles: an emitter of an effect file (rates 4/4, time to live 1, active 0.5 or 0.6, inactive 0, updated when
  invisible) run by r3d-frame for 120 frames of 0.03 s from seed 7: its JSON shows the particles born in frames 1 and
  9 (and 17) and one "ParticleEffectFinished" in frame 44 (52).
- Trail: a node animated along +x at 1 unit a second leaves a face-camera trail (vertex distance 0.1, lifetime 1,
  width 8 units) seen top-down by an orthographic camera; the picture is within compare -fuzz 5% of ImageMagick's
  stroked polyline through the replayed points, with fewer than 3 x its length in pixels differing; a bone trail on
  the child of a node 1 unit away is the wedge from its path to that node (ImageMagick's polygon, fewer than 3 x
  its perimeter in pixels differing).
- Uploads (apitrace): a "Rotate XYZ" set that does not change draws in each of 4 frames but uploads its vertices only
  before the first draw, though its rotation is recomputed every frame; a particle emitter whose particles move
  uploads once before every draw."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gfxcheck import Xvfb  # noqa: E402
import fxcheck  # noqa: E402
from fxcheck import check  # noqa: E402

W, H = 640, 480


def attr(name, value):
    return '<attribute name="%s" value="%s" />' % (name, value)


def variants(items):
    return "".join('<variant type="%s" value="%s" />' % item for item in items)


def node(nid, name, position, component, extra=""):
    return '<node id="%d">%s%s%s%s</node>' % (nid, attr("Name", name), attr("Position", "%g %g %g" % position),
                                              component, extra)


ZONE = ('<component type="Zone">%s%s%s%s%s</component>' % (
    attr("Bounding Box Min", "-100000 -100000 -100000"), attr("Bounding Box Max", "100000 100000 100000"),
    attr("Ambient Color", "0 0 0 0"), attr("Fog Start", "100000"), attr("Fog End", "100000")))


def scene(camera, *nodes):
    body = node(2, "Zone", (0, 0, 0), ZONE) + node(3, "Camera", (0, 0, 0), camera) + "".join(nodes)
    return '<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s</scene>\n' % body


ORTHO = '<component type="Camera">%s%s%s%s</component>' % (
    attr("Near Clip", 0), attr("Far Clip", 1000), attr("Orthographic", "true"), attr("Orthographic Size", H))
PERSPECTIVE = '<component type="Camera">%s%s</component>' % (attr("Near Clip", 0.1), attr("Far Clip", 1000))

# Billboards: position, half size, colour, enabled.
QUADS = [
    ((-200, 100, 0), (50, 30), (1, 0, 0), True),
    ((150, 120, 5), (40, 60), (0, 1, 0), True),
    ((0, -100, -3), (100, 20), (0, 0, 1), True),
    ((-150, -150, 2), (30, 30), (1, 1, 0), True),
    ((200, -60, 1), (25, 70), (0, 1, 1), True),
    ((10, -90, -8), (20, 40), (1, 0, 1), True),
    ((0, 0, 0), (300, 300), (1, 1, 1), False),
]


def billboards_attr(quads):
    items = [("Int", len(quads))]
    for position, size, color, enabled in quads:
        items += [("Vector3", "%g %g %g" % position), ("Vector2", "%g %g" % size), ("Vector4", "0 0 1 1"),
                  ("Color", "%g %g %g 1" % color), ("Float", 0), ("Vector3", "0 1 0"),
                  ("Bool", "true" if enabled else "false")]
    return '<attribute name="Billboards">%s</attribute>' % variants(items)


def billboard_set(quads, extra_attributes):
    return '<component type="BillboardSet">%s%s%s</component>' % (
        attr("Material", "Material;Materials/VertexColor.xml"), extra_attributes, billboards_attr(quads))


class Run:
    def __init__(self, frame, assets, display):
        self.frame, self.assets, self.display = frame, assets, display
        self.tmp = tempfile.mkdtemp(prefix="fx_render_check.")
        self.res = os.path.join(self.tmp, "res")
        for sub in ("Materials", "Techniques", "Scenes", "Effects"):
            os.makedirs(os.path.join(self.res, sub))
        self.write("Techniques/VertexColor.xml",
                   '<technique vs="Basic" ps="Basic"><pass name="base" vsdefines="VERTEXCOLOR" /></technique>\n')
        self.write("Materials/VertexColor.xml",
                   '<material><technique name="Techniques/VertexColor.xml" /><cull value="none" /></material>\n')

    def write(self, name, text):
        with open(os.path.join(self.res, name), "w") as out:
            out.write(text)

    def render(self, name, scene_text, args=(), trace=None):
        self.write("Scenes/%s.xml" % name, scene_text)
        png = os.path.join(self.tmp, name + ".png")
        stats = os.path.join(self.tmp, name + ".json")
        command = [self.frame, "--resources", self.res, "--resources", self.assets, "--scene",
                   "Scenes/%s.xml" % name, "--renderpath", "RenderPaths/Forward.xml", "--size", "%dx%d" % (W, H),
                   "--png", png, "--json", stats] + list(args)
        env = dict(os.environ, DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                   LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=self.tmp)
        if trace:
            command = ["apitrace", "trace", "--api", "gl", "-o", trace] + command
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=240)
        errors = [line for line in result.stdout.splitlines() if "ERROR" in line]
        check(result.returncode == 0 and not errors, "r3d-frame %s exits 0 without engine errors" % name,
              errors + result.stdout.splitlines()[-10:])
        frames = json.load(open(stats))["frames"] if os.path.exists(stats) else []
        return png, frames

    def compare(self, got, want, fuzz):
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, got, want,
                                 os.path.join(self.tmp, "diff.png")], capture_output=True, text=True, timeout=60)
        return int(float(result.stderr.split()[0]))

    def opaque(self, png):
        out = png.replace(".png", "_rgb.png")
        subprocess.run(["convert", png, "-background", "black", "-alpha", "remove", "-alpha", "off", out],
                       check=True, timeout=60)
        return out

    def billboards(self, mode="Rotate XYZ"):
        # Facing along its direction (+y, the screen's up) a billboard spans the same rectangle as one turned to
        # the camera.
        name = "billboards_" + mode.split()[0].lower()
        png, _ = self.render(name, scene(ORTHO, node(4, "Set", (0, 0, 10), billboard_set(
            QUADS, attr("Sort By Distance", "true") + attr("Face Camera Mode", mode)))))
        draw, outline = [], []
        # Far to near, as the sorted set draws them (the camera looks along +z from the origin).
        for position, size, color, enabled in sorted(QUADS, key=lambda q: -(q[0][2] + 10)):
            if not enabled:
                continue
            x0, x1 = W / 2 + position[0] - size[0], W / 2 + position[0] + size[0] - 1
            y0, y1 = H / 2 - position[1] - size[1], H / 2 - position[1] + size[1] - 1
            rgb = "rgb(%d,%d,%d)" % tuple(255 * c for c in color)
            draw += ["-fill", rgb, "-draw", "rectangle %g,%g %g,%g" % (x0, y0, x1, y1)]
            outline += ["-draw", "rectangle %g,%g %g,%g" % (x0, y0, x1, y1)]
        expected = os.path.join(self.tmp, name + "_expected.png")
        stroke = os.path.join(self.tmp, name + "_outline.png")
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black"] + draw + [expected], check=True, timeout=60)
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", "none", "-stroke", "white",
                        "-strokewidth", "3"] + outline + [stroke], check=True, timeout=60)
        got = self.opaque(png)
        ae = self.compare(got, expected, "2%")
        edge = np.asarray(Image.open(stroke).convert("L")) > 0
        a = np.asarray(Image.open(got).convert("RGB")).astype(int)
        b = np.asarray(Image.open(expected).convert("RGB")).astype(int)
        off = ((np.abs(a - b) > 6).any(axis=2) & ~edge).sum()
        lit = (b.sum(axis=2) > 0).sum()
        check(ae <= edge.sum() and off == 0 and lit > 30000,
              "sorted billboards, %s: %d of %d pixels differ from ImageMagick's rectangles, none off the %d outline "
              "pixels" % (mode, ae, lit, edge.sum()), ["%d off the outlines" % off])

    def fixed_size(self):
        boxes = []
        for distance in (5, 50):
            png, _ = self.render("fixed%d" % distance, scene(PERSPECTIVE, node(4, "Set", (0, 0, distance),
                                 billboard_set([((0, 0, 0), (40, 40), (1, 1, 1), True)],
                                               attr("Fixed Screen Size", "true") + attr("Face Camera Mode", "None")))))
            trim = subprocess.run(["convert", self.opaque(png), "-trim", "-format", "%w %h", "info:"],
                                  capture_output=True, text=True, timeout=60).stdout.split()
            boxes.append(tuple(int(v) for v in trim) if len(trim) == 2 else None)
        check(boxes[0] is not None and boxes[0] == boxes[1] and min(boxes[0]) >= 8,
              "fixed screen size: the billboard trims to %s at distance 5 and %s at 50" % (boxes[0], boxes[1]))

    def particles(self):
        for active, born_frames, finished_frame in ((0.5, [1, 9], 44), (0.6, [1, 9, 17], 52)):
            self.write("Effects/Fx.xml", '<particleeffect><numparticles value="10" /><updateinvisible enable="true" />'
                       '<emissionrate value="4" /><timetolive value="1" /><activetime value="%g" />'
                       '<inactivetime value="0" /><particlesize value="20 20" /></particleeffect>\n' % active)
            emitter = '<component type="ParticleEmitter">%s</component>' % attr("Effect", "ParticleEffect;Effects/Fx.xml")
            _, frames = self.render("fx%g" % active, scene(ORTHO, node(4, "Emitter", (0, 0, 10), emitter)),
                                    ["--frames", "120", "--dt", "0.03", "--seed", "7"])
            alive = [f.get("particles", 0) for f in frames]
            born = [i + 1 for i in range(len(alive)) if alive[i] > (alive[i - 1] if i else 0)]
            finished = [i + 1 for i, f in enumerate(frames) for _ in range(f.get("particleEffectFinished", 0))]
            check(len(frames) == 120 and born == born_frames and finished == [finished_frame],
                  "active %g: particles born in frames %s, finished in frame %s" % (active, born, finished),
                  [alive])

    def trail_scene(self, name, trail_type, parent_z):
        """A trail on a node animated along x at 1 unit a second from -1 (child of a node at (0, 0, parent_z)), seen
        top-down at 200 pixels a unit for 60 frames of 0.03 s; returns the picture and the trail's head and tail x."""
        frames, dt = 60, 0.03
        animation = ('<attributeanimation name="Position" wrapmode="Clamp" speed="1" interpolationmethod="Linear">'
                     '<keyframe time="0" type="Vector3" value="-1 0 %g" />'
                     '<keyframe time="100" type="Vector3" value="99 0 %g" /></attributeanimation>' % (-parent_z,
                                                                                                  -parent_z))
        trail = '<component type="RibbonTrail">%s%s%s%s%s%s%s</component>' % (
            attr("Material", "Material;Materials/VertexColor.xml"), attr("Update Invisible", "true"),
            attr("Vertex Distance", 0.1), attr("Tail Lifetime", 1), attr("Width", 0.04),
            attr("End Color", "1 1 1 1"), attr("Trail Type", trail_type))
        # Top-down: the camera above the origin looks down -y with +z up the screen.
        camera = '<component type="Camera">%s%s%s%s</component>' % (
            attr("Near Clip", 0), attr("Far Clip", 1000), attr("Orthographic", "true"), attr("Orthographic Size", 2.4))
        body = (node(2, "Zone", (0, 0, 0), ZONE) +
                '<node id="3">%s%s%s%s</node>' % (attr("Name", "Camera"), attr("Position", "0 10 0"),
                                                  attr("Rotation", "0.70710678 0.70710678 0 0"), camera) +
                node(4, "Parent", (0, 0, parent_z), "", node(5, "Trail", (-1, 0, -parent_z), trail, animation)))
        png, _ = self.render(name, '<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s'
                             '</scene>\n' % body, ["--frames", str(frames), "--dt", "%g" % dt])
        # The node's path in the last second (older points have dropped off): from t - 1 to t.
        t = frames * dt
        return self.opaque(png), t - 1, max(t - 2, -1)

    def trail(self):
        got, head, tail = self.trail_scene("trail", "Face Camera", 0)
        scale = H / 2.4
        px = lambda x: W / 2 + x * scale
        width = 2 * 0.04 * scale
        expected = os.path.join(self.tmp, "trail_expected.png")
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-stroke", "white", "-strokewidth",
                        "%g" % width, "-draw", "polyline %g,%g %g,%g" % (px(tail), H / 2, px(head), H / 2), expected],
                       check=True, timeout=60)
        ae = self.compare(got, expected, "5%")
        length_px = (head - tail) * scale
        lit = (np.asarray(Image.open(got).convert("L")) > 0).sum()
        check(ae < 3 * length_px and lit > 0.5 * length_px * width,
              "trail: %d pixels differ from ImageMagick's stroked polyline (limit %d), %d lit" % (ae, 3 * length_px,
                                                                                                lit))

        # A bone trail spans each point and its parent's position: the wedge from the path to the parent.
        got, head, tail = self.trail_scene("bone", "Bone", 1)
        corners = [(px(tail), H / 2), (px(head), H / 2), (W / 2, H / 2 - scale)]
        points = " ".join("%g,%g" % c for c in corners)
        expected = os.path.join(self.tmp, "bone_expected.png")
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", "white", "-draw",
                        "polygon " + points, expected], check=True, timeout=60)
        ae = self.compare(got, expected, "5%")
        perimeter = sum(np.hypot(corners[i][0] - corners[i - 1][0], corners[i][1] - corners[i - 1][1])
                        for i in range(3))
        lit = (np.asarray(Image.open(got).convert("L")) > 0).sum()
        area = (head - tail) * scale * scale / 2
        check(ae < 3 * perimeter and lit > 0.8 * area,
              "bone trail: %d pixels differ from ImageMagick's wedge to the parent (limit %d), %d of %d lit" % (
                  ae, 3 * perimeter, lit, area))

    def uploads(self):
        trace = os.path.join(self.tmp, "static.trace")
        self.render("static", scene(ORTHO, node(4, "Set", (0, 0, 10), billboard_set(
            QUADS, attr("Face Camera Mode", "Rotate XYZ")))), ["--frames", "4"], trace=trace)
        counts = uploads_per_draw(trace)
        check(counts == [1, 0, 0, 0], "apitrace: an unchanged set uploads its vertices before the first of its 4 "
              "draws only", [counts])
        trace = os.path.join(self.tmp, "moving.trace")
        emitter = '<component type="ParticleEmitter">%s</component>' % attr("Effect", "ParticleEffect;Effects/Fx.xml")
        self.render("moving", scene(ORTHO, node(4, "Emitter", (0, 0, 10), emitter)),
                    ["--frames", "20", "--dt", "0.03", "--seed", "7"], trace=trace)
        counts = uploads_per_draw(trace)
        check(len(counts) == 20 and all(c == 1 for c in counts),
              "apitrace: moving particles upload once before each of their %d draws" % len(counts), [counts])


def uploads_per_draw(trace):
    """For each triangle draw of the trace, the dynamic vertex data writes since the previous one (the renderer's own
    static shapes are uploaded whole with glBufferData at start)."""
    dump = subprocess.run(["apitrace", "dump", "--color=never", trace], capture_output=True, text=True,
                          timeout=240).stdout
    counts, pending = [], 0
    for line in dump.splitlines():
        if re.match(r"\d+ glBufferSubData\(target = GL_ARRAY_BUFFER", line):
            pending += 1
        elif re.match(r"\d+ glDrawElements\(mode = GL_TRIANGLES", line):
            counts.append(pending)
            pending = 0
    return counts


def main():
    frame, assets = sys.argv[1], sys.argv[2]
    with Xvfb() as x:
        run = Run(frame, assets, x.display)
        try:
            run.billboards()
            run.billboards("Direction")
            run.fixed_size()
            run.particles()
            run.trail()
            run.uploads()
        finally:
            if fxcheck.failures == 0:
                shutil.rmtree(run.tmp, ignore_errors=True)
            else:
                print("kept " + run.tmp)
    return 1 if fxcheck.failures else 0


if __name__ == "__main__":
    sys.exit(main())
