#!/usr/bin/python3
"""Terrain patches at mixed levels of detail drawn without cracks: r3d-frame renders ImageMagick's seeded plasma as a
terrain from a perspective camera over the middle, 45 degrees down, its whole frame on the terrain, with a magenta
clear colour. apitrace shows draws at several levels and stitched ranges, r3d-query shows neighbours at different
levels for the same camera and bias, and ImageMagick counts no magenta pixel. A camera raised to the horizon shows
the magenta sky, so the count can see what a crack would show.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

R3D_FRAME, R3D_QUERY, ASSETS = sys.argv[1:4]
W, H = 320, 240
CAMERA = (0.0, 150.0, -100.0)
LOD_BIAS = 0.4
# Turned about x: 45 degrees down, and 10 degrees up for the control frame.
DOWN = (0.92387953, 0.38268343, 0.0, 0.0)
UP = (0.9961947, -0.08715574, 0.0, 0.0)


def attr(name, value):
    return '<attribute name="%s" value="%s" />' % (name, value)


def scene(rotation):
    return ('<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />'
            '<node id="2">%s<component type="Zone">%s%s%s%s%s</component></node>'
            '<node id="3">%s%s%s<component type="Camera">%s</component></node>'
            '<node id="4">%s<component type="Terrain">%s%s%s</component></node></scene>\n' % (
                attr("Name", "Zone"), attr("Bounding Box Min", "-100000 -100000 -100000"),
                attr("Bounding Box Max", "100000 100000 100000"), attr("Fog Color", "1 0 1 1"),
                attr("Fog Start", "100000"), attr("Fog End", "100000"),
                attr("Name", "Camera"), attr("Position", "%g %g %g" % CAMERA),
                attr("Rotation", "%.8g %.8g %.8g %.8g" % rotation), attr("Far Clip", "2000"),
                attr("Name", "Terrain"), attr("Height Map", "Image;hm.png"),
                attr("Material", "Material;Materials/Ground.xml"), attr("LOD Bias", LOD_BIAS)))


def main():
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        res = os.path.join(work, "res")
        for sub in ("Scenes", "Materials", "Techniques"):
            os.makedirs(os.path.join(res, sub))
        hm = os.path.join(res, "hm.png")
        subprocess.run(["convert", "-seed", "7", "-size", "1025x1025", "plasma:fractal", "-colorspace", "gray",
                        "-depth", "8", hm], check=True)
        with open(os.path.join(res, "Techniques/Unlit.xml"), "w") as out:
            out.write('<technique vs="Basic" ps="Basic"><pass name="base" /></technique>\n')
        with open(os.path.join(res, "Materials/Ground.xml"), "w") as out:
            out.write('<material><technique name="Techniques/Unlit.xml" />'
                      '<parameter name="MatDiffColor" value="0.4 0.5 0.3 1" /></material>\n')
        for name, rotation in (("down", DOWN), ("horizon", UP)):
            with open(os.path.join(res, "Scenes/%s.xml" % name), "w") as out:
                out.write(scene(rotation))

        env = dict(os.environ, LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=work,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0")

        def render(name, trace=None):
            png = os.path.join(work, name + ".png")
            command = [R3D_FRAME, "--egl", "--resources", res, "--resources", ASSETS, "--scene",
                       "Scenes/%s.xml" % name, "--camera", "Camera", "--size", "%dx%d" % (W, H), "--frames", "4",
                       "--png", png]
            if trace:
                command = ["apitrace", "trace", "--api", "egl", "-o", trace] + command
            result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    timeout=180)
            check(result.returncode == 0 and os.path.exists(png), "r3d-frame %s exits 0 (%d) %s" % (
                name, result.returncode, result.stdout[-1500:] if result.returncode else ""))
            return png

        def magenta(png):
            out = subprocess.run(["convert", png, "-fill", "black", "+opaque", "magenta", "-format", "%[fx:mean]",
                                  "info:"], check=True, capture_output=True, text=True).stdout
            return float(out)

        trace = os.path.join(work, "down.trace")
        down = render("down", trace)
        check(magenta(down) == 0.0, "no magenta pixel between the patches (mean %g)" % magenta(down))
        horizon = render("horizon")
        check(magenta(horizon) > 0.05, "the raised camera sees the magenta sky (mean %g)" % magenta(horizon))

        # The frames' draws: full, half and quarter detail, some stitched toward coarser neighbours.
        dump = subprocess.run(["apitrace", "dump", "--color=never", trace], check=True, capture_output=True,
                              text=True).stdout
        counts = [int(c) for c in re.findall(r"glDrawElements\(mode = GL_TRIANGLES, count = (\d+)", dump)]
        query = json.loads(subprocess.run(
            [R3D_QUERY, "terrain", "--json", "--heightmap", hm, "--camera", "%g,%g,%g,45" % CAMERA, "--lod-bias",
             str(LOD_BIAS), "--frames", "4"], check=True, capture_output=True, text=True).stdout)
        entries = {r[1] for r in query["drawRanges"]}
        check(set(counts) <= entries, "every terrain draw is a draw range (%s)" % sorted(set(counts) - entries))
        plain = {query["drawRanges"][16 * level][1] for level in range(3)}
        check(len(plain & set(counts)) >= 2, "draws at two or more levels: %s" % sorted(set(counts)))
        check(len(set(counts) - plain - {96}) >= 1, "stitched draws: %s" % sorted(set(counts) - plain))
        levels = {(p["x"], p["z"]): p["level"] for p in query["levels"]}
        mixed = sum(1 for (x, z), level in levels.items()
                    if levels.get((x + 1, z), level) != level or levels.get((x, z + 1), level) != level)
        check(mixed > 0, "r3d-query shows %d patches beside a neighbour at another level" % mixed)

    print("%d failures" % len(failures) if failures else "terrain render check passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
