"""Static model groups and custom geometry rendered by r3d-frame (scene files, the view's own Render) under Xvfb.

- Group: 100 instance nodes of one box model in a 10 x 10 grid, seen by an orthographic camera at one unit per pixel,
  draw under apitrace as exactly one glDrawElementsInstanced* call with an instance count of 100 (the model has one
  geometry); with one instance node disabled the one call draws 99. In the picture every enabled instance's centre
  has the material's colour and the disabled one's is the clear colour.
- Custom geometry: a "Geometry Data" blob written here with struct (a triangle list of two coloured triangles and a
  line list of three lines, position and colour per vertex) renders as ImageMagick's -draw of the same polygons and
  lines under compare -fuzz 2%, with at most the outline pixels differing and none away from them; most pixels along
  each line are lit in the line's colour."""

import os
import re
import shutil
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gfxcheck import Xvfb  # noqa: E402
import fxcheck  # noqa: E402
from fxcheck import check  # noqa: E402
from fx_render_check import ORTHO, Run, attr, node, scene, variants, W, H  # noqa: E402
from render_check import box_model  # noqa: E402

FLAT = (0.9, 0.6, 0.2)
GRID = [(-225 + 50 * i, -180 + 40 * j) for j in range(10) for i in range(10)]
MASK_POSITION, MASK_COLOR = 1, 4
TRIANGLE_LIST, LINE_LIST = 0, 1


class GeomRun(Run):
    def __init__(self, frame, assets, display):
        super().__init__(frame, assets, display)
        os.makedirs(os.path.join(self.res, "Models"))
        with open(os.path.join(self.res, "Models/Box.mdl"), "wb") as out:
            out.write(box_model())
        self.write("Techniques/Unlit.xml", '<technique vs="Basic" ps="Basic"><pass name="base" /></technique>\n')
        self.write("Materials/Flat.xml", '<material><technique name="Techniques/Unlit.xml" /><cull value="none" />'
                   '<parameter name="MatDiffColor" value="%g %g %g 1" /></material>\n' % FLAT)

    def group_scene(self, disabled):
        instances = "".join(
            '<node id="%d">%s%s%s%s</node>' % (10 + k, attr("Name", "Instance%d" % k),
                                               attr("Is Enabled", "false" if k == disabled else "true"),
                                               attr("Position", "%g %g 100" % GRID[k]), attr("Scale", "20 20 20"))
            for k in range(len(GRID)))
        ids = [("Int", len(GRID))] + [("Int", 10 + k) for k in range(len(GRID))]
        group = '<component type="StaticModelGroup">%s%s<attribute name="Instance Nodes">%s</attribute></component>' % (
            attr("Model", "Model;Models/Box.mdl"), attr("Material", "Material;Materials/Flat.xml"), variants(ids))
        return scene(ORTHO, node(4, "Group", (0, 0, 0), group, instances))

    def group(self):
        for disabled, expected in ((None, 100), (37, 99)):
            name = "group%d" % expected
            trace = os.path.join(self.tmp, name + ".trace")
            png, _ = self.render(name, self.group_scene(disabled), trace=trace)
            dump = subprocess.run(["apitrace", "dump", "--color=never", trace], capture_output=True, text=True,
                                  timeout=120).stdout
            instanced = [int(m.group(1)) for m in re.finditer(
                r"glDrawElementsInstanced\w*\(.*?instancecount = (\d+)", dump)]
            plain = len(re.findall(r"\d+ glDrawElements(?:BaseVertex)?\(", dump))
            check(instanced == [expected] and plain == 0,
                  "group of 100 instance nodes, %s disabled: one instanced draw of %d instances" %
                  ("none" if disabled is None else "one", expected), [instanced, "%d plain draws" % plain])
            rgb = np.asarray(Image.open(self.opaque(png)).convert("RGB")).astype(int)
            want = np.array([round(255 * c) for c in FLAT])
            lit = [np.abs(rgb[int(H / 2 - y), int(W / 2 + x)] - want).max() <= 3 for x, y in GRID]
            expected_lit = [k != disabled for k in range(len(GRID))]
            check(lit == expected_lit, "group picture: each enabled instance drawn at its node, the disabled one not",
                  [k for k in range(len(GRID)) if lit[k] != expected_lit[k]])

    def custom(self):
        triangles = [((-250, -150), (-50, 150), (-20, -120), (255, 40, 40)),
                     ((40, -60), (230, 180), (260, -200), (40, 220, 60))]
        lines = [((-280, 200), (280, 200), (255, 255, 255)), ((-280, -220), (120, -40), (60, 120, 255)),
                 ((0, -230), (0, 230), (255, 230, 0))]

        def vertex(point, color, z):
            packed = color[0] | color[1] << 8 | color[2] << 16 | 255 << 24
            return struct.pack("<3fI", point[0], point[1], z, packed)

        blob = struct.pack("<BI", 2, MASK_POSITION | MASK_COLOR)
        blob += struct.pack("<BB", 3 * len(triangles), TRIANGLE_LIST)
        for *corners, color in triangles:
            blob += b"".join(vertex(p, color, 0.0) for p in corners)
        blob += struct.pack("<BB", 2 * len(lines), LINE_LIST)
        for a, b, color in lines:
            # In front of the triangles.
            blob += vertex(a, color, -1.0) + vertex(b, color, -1.0)
        component = '<component type="CustomGeometry">%s%s</component>' % (
            attr("Geometry Data", " ".join(str(b) for b in blob)),
            attr("Materials", "Material;Materials/VertexColor.xml;Materials/VertexColor.xml"))
        png, _ = self.render("custom", scene(ORTHO, node(4, "Custom", (0, 0, 10), component)))

        def pixel(p):
            return "%g,%g" % (W / 2 + p[0], H / 2 - p[1])

        draw, outline = [], []
        for *corners, color in triangles:
            polygon = "polygon " + " ".join(pixel(p) for p in corners)
            draw += ["-fill", "rgb(%d,%d,%d)" % color, "-stroke", "none", "-draw", polygon]
            outline += ["-draw", polygon]
        for a, b, color in lines:
            segment = "line %s %s" % (pixel(a), pixel(b))
            draw += ["-stroke", "rgb(%d,%d,%d)" % color, "-strokewidth", "1", "-draw", segment]
            # ImageMagick's smoothed line ends spill a faint pixel past the segment.
            outline += ["-draw", segment]
            for end in (a, b):
                outline += ["-draw", "circle %s %g,%g" % (pixel(end), W / 2 + end[0] + 2, H / 2 - end[1])]
        expected = os.path.join(self.tmp, "custom_expected.png")
        stroke = os.path.join(self.tmp, "custom_outline.png")
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black"] + draw + [expected], check=True, timeout=60)
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", "none", "-stroke", "white",
                        "-strokewidth", "3"] + outline + [stroke], check=True, timeout=60)
        got = self.opaque(png)
        ae = self.compare(got, expected, "2%")
        edge = np.asarray(Image.open(stroke).convert("L")) > 0
        a = np.asarray(Image.open(got).convert("RGB")).astype(int)
        b = np.asarray(Image.open(expected).convert("RGB")).astype(int)
        off = ((np.abs(a - b) > 6).any(axis=2) & ~edge).sum()
        filled = (b.sum(axis=2) > 0).sum()
        check(ae <= edge.sum() and off == 0 and filled > 40000,
              "custom geometry: %d of %d pixels differ from ImageMagick's drawing, none off the %d outline pixels" %
              (ae, filled, edge.sum()), ["%d off the outlines" % off])
        for p, q, color in lines:
            steps = int(max(abs(q[0] - p[0]), abs(q[1] - p[1])))
            on = 0
            for t in np.linspace(0.05, 0.95, steps):
                x, y = p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])
                window = a[int(round(H / 2 - y)) - 1:int(round(H / 2 - y)) + 2,
                           int(round(W / 2 + x)) - 1:int(round(W / 2 + x)) + 2].reshape(-1, 3)
                on += bool((np.abs(window - np.array(color)) <= 6).all(axis=1).any())
            check(on >= 0.95 * steps, "custom geometry line %s-%s drawn along %d of %d points" % (p, q, on, steps))


def main():
    frame, assets = sys.argv[1], sys.argv[2]
    with Xvfb() as x:
        run = GeomRun(frame, assets, x.display)
        try:
            run.group()
            run.custom()
        finally:
            if fxcheck.failures == 0:
                shutil.rmtree(run.tmp, ignore_errors=True)
            else:
                print("kept " + run.tmp)
    return 1 if fxcheck.failures else 0


if __name__ == "__main__":
    sys.exit(main())
