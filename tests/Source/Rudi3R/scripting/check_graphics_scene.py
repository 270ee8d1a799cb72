#!/usr/bin/env python3
"""The first scenes a script builds alone, drawn off screen and judged against their scene files drawn by r3d-frame
(the engine's own loader, a path that runs no binding):

- lit.as builds the lit scene of render_check.py with its scene file's literals; script_runner --graphics
  --viewport-from-setup --frames 1 --png draws it. ImageMagick's `compare -metric AE` against r3d-frame's frame of
  Scenes/lit.xml finds 0 differing pixels, and against render_check's numpy rasteriser (-fuzz 2%) no more than its
  edge mask holds; the light's brightness times 1.1 differs (AE > 0).
- group.as: a shadowed light whose bias, cascade and focus come from the value types, a floor, a static model group
  at three instance nodes (a null and a repeated node added too) and a skybox, equal to its scene file (AE 0); a
  first cascade split that ends before the shadowed boxes differs (the lit shader reads the first split only). The
  group has no zone before the first frame and the scene's zone after it.
- tables.as (--call-all t_ --json, no device): the light's float members against a float32 transcription of the
  engine's clamps, read through the script and through the engine's attribute table; colours, effective colour,
  negativity and specular intensity; split counts; the cascade, focus and bias records as built (unchecked) and as
  the light keeps them; a spot's frustum corners against numpy (no node scale); zone fog clamps, values stored
  unchanged, the identity inverse without a node, the ambient gradient from the highest-priority neighbours; static
  models (material index past the end false, logged once for a material only; a null model leaves no geometry;
  no inside without a node), instance nodes (null and repeated nodes ignored, removed ones null) and the ramp,
  shape and zone textures (one reference each, null clears). Members a
  handle must not have ("zone" on a static model, "IsInside" on a skybox, the gradient through a const zone) do not
  compile, their counterparts do.

  check_graphics_scene.py SCRIPT_RUNNER R3D_FRAME ASSETS DATA"""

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
import render_check  # noqa: E402
from gfxcheck import Xvfb  # noqa: E402

FAILURES = []
GROUP_SPLIT = 40.0
SHORT_SPLIT = 5.0


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)[-3000:]), flush=True)
    if not ok:
        FAILURES.append(what)


attr = render_check.attr


def group_xml():
    """The group scene's file: what group.as builds, written as the engine's loader reads it."""
    q = "%g %g %g %g"
    nodes = []

    def node(nid, name, pos, rot, scale, component=""):
        nodes.append('<node id="%d">%s%s%s%s%s</node>' % (
            nid, attr("Name", name), attr("Position", "%g %g %g" % pos), attr("Rotation", q % rot),
            attr("Scale", "%g %g %g" % scale), component))

    box = attr("Model", "Model;Models/Box.mdl") + attr("Material", "Material;Materials/Matte.xml")
    node(2, "Zone", (0, 0, 0), (1, 0, 0, 0), (1, 1, 1), '<component type="Zone">%s</component>' % "".join([
        attr("Bounding Box Min", "-100000 -100000 -100000"), attr("Bounding Box Max", "100000 100000 100000"),
        attr("Ambient Color", "0.2 0.2 0.2 1"), attr("Fog Start", "100000"), attr("Fog End", "100000")]))
    node(3, "Light", (0, 0, 0), (0.854282, 0.351763, 0.351763, 0.150756), (1, 1, 1),
         '<component type="Light">%s</component>' % "".join([
             attr("Light Type", "Directional"), attr("Cast Shadows", "true"),
             attr("Depth Constant Bias", "0.0004"), attr("Depth Slope Bias", "1.5"), attr("Normal Offset", "0.01"),
             attr("CSM Splits", "%g 0 0 0" % GROUP_SPLIT), attr("CSM Fade Start", "0.9"),
             attr("CSM Bias Auto Adjust", "1"), attr("Focus To Scene", "true"), attr("Non-uniform View", "false"),
             attr("Auto-Reduce Size", "true"), attr("View Size Quantize", "0.25"), attr("View Size Minimum", "2")]))
    node(4, "Camera", (0, 0, -6), (1, 0, 0, 0), (1, 1, 1), '<component type="Camera">%s</component>' % "".join([
        attr("Near Clip", "0.1"), attr("Far Clip", "1000"), attr("FOV", "45")]))
    node(5, "Floor", (0, -4, 8), (1, 0, 0, 0), (20, 1, 20),
         '<component type="StaticModel">%s%s</component>' % (box, attr("Cast Shadows", "true")))
    ids = '<variant type="Int" value="3" /><variant type="Int" value="7" /><variant type="Int" value="8" />' \
          '<variant type="Int" value="9" />'
    node(6, "Group", (0, 0, 0), (1, 0, 0, 0), (1, 1, 1),
         '<component type="StaticModelGroup">%s%s<attribute name="Instance Nodes">%s</attribute></component>' % (
             box, attr("Cast Shadows", "true"), ids))
    node(7, "Instance0", (-3, 1.2, 4), (0.923381, 0.307794, 0.205196, 0.102598), (1.5, 1.5, 1.5))
    node(8, "Instance1", (2.5, 1, 5), (0.707107, -0.202031, 0.606092, 0.303046), (1.2, 2, 1))
    node(9, "Instance2", (0, -1.5, 3), (0.5, 0.5, 0.5, 0.5), (1.8, 1, 1.4))
    node(10, "Sky", (0, 3, 50), (1, 0, 0, 0), (30, 4, 1), '<component type="Skybox">%s%s</component>' % (
        attr("Model", "Model;Models/Box.mdl"), attr("Material", "Material;Materials/Flat.xml")))
    return '<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s</scene>\n' % "".join(nodes)


class Scenes:
    def __init__(self, runner, frame, assets, data, display):
        self.runner, self.frame, self.display = runner, frame, display
        self.tmp = tempfile.mkdtemp(prefix="graphics_scene_")
        self.res = os.path.join(self.tmp, "res")
        shutil.copytree(assets, self.res)
        for sub in ("Models", "Materials", "Scenes"):
            os.makedirs(os.path.join(self.res, sub), exist_ok=True)
        files = {
            "Models/Box.mdl": render_check.box_model(),
            "Materials/Matte.xml": '<material><technique name="Techniques/NoTexture.xml" />'
                                   '<parameter name="MatDiffColor" value="%g %g %g 1" /></material>\n'
                                   % render_check.DIFFUSE,
            "Techniques/Unlit.xml": '<technique vs="Basic" ps="Basic"><pass name="base" /></technique>\n',
            "Materials/Flat.xml": '<material><technique name="Techniques/Unlit.xml" /><cull value="none" />'
                                  '<parameter name="MatDiffColor" value="0.9 0.5 0.2 1" /></material>\n',
            "Scenes/lit.xml": render_check.scene_xml(),
            "Scenes/group.xml": group_xml(),
        }
        for name, content in files.items():
            with open(os.path.join(self.res, name), "wb" if isinstance(content, bytes) else "w") as out:
                out.write(content)
        for script in ("lit.as", "group.as"):
            shutil.copy(os.path.join(data, script), self.res)

    def env(self):
        return dict(os.environ, DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                    LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=self.tmp)

    def scripted(self, name, script, includes, frames=1):
        """The script's frames: the checker's constants in the files its script includes, then the frames; the
        last frame's PNG and the script file's report."""
        for include, text in includes.items():
            with open(os.path.join(self.res, include), "w") as out:
                out.write(text + "\n")
        png = os.path.join(self.tmp, name + ".png")
        result = subprocess.run([self.runner, "--graphics", "--resource-dir", self.res, "--file", script,
                                 "--viewport-from-setup", "--frames", str(frames), "--png", png, "--json"],
                                env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
        errors = [line for line in result.stdout.splitlines() if "ERROR" in line]
        check(result.returncode == 0 and not errors and os.path.exists(png),
              "script_runner draws %s (%s) without errors" % (script, name), result.stdout)
        return png, report(result.stdout)

    def loaded(self, name, scene, frames=1):
        png = os.path.join(self.tmp, name + ".png")
        result = subprocess.run([self.frame, "--resources", self.res, "--scene", scene, "--camera", "Camera",
                                 "--size", "%dx%d" % (render_check.W, render_check.H), "--frames", str(frames),
                                 "--png", png],
                                env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
        check(result.returncode == 0 and os.path.exists(png), "r3d-frame draws %s" % scene, result.stdout)
        return png

    def ae(self, a, b, fuzz=None):
        if not (os.path.exists(a) and os.path.exists(b)):
            return -1
        command = ["compare", "-metric", "AE"] + (["-fuzz", fuzz] if fuzz else []) + [a, b, "null:"]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        try:
            return int(float(result.stderr.split()[0]))
        except (IndexError, ValueError):
            return -1

    def lit(self):
        script, _ = self.scripted("lit", "lit.as", {"brightness.as": "const float BRIGHTNESS = 1.0f;"})
        brighter, _ = self.scripted("brighter", "lit.as", {"brightness.as": "const float BRIGHTNESS = 1.1f;"})
        loaded = self.loaded("lit_xml", "Scenes/lit.xml")
        ae = self.ae(script, loaded)
        check(ae == 0, "the scripted lit scene equals its scene file drawn by the loader (AE %d)" % ae)
        expected, face_id, _ = render_check.rasterise()
        expected_png = os.path.join(self.tmp, "expected.png")
        Image.fromarray(expected).save(expected_png)
        mask = render_check.edge_mask(face_id)
        fuzzy = self.ae(script, expected_png, "2%")
        check(0 <= fuzzy <= int(mask.sum()), "the rasteriser differs in %d pixels, its edge mask holds %d" %
              (fuzzy, int(mask.sum())))
        if os.path.exists(script):
            got = np.asarray(Image.open(script).convert("RGB")).astype(int)
            outside = (np.abs(got - expected.astype(int)) > render_check.FUZZ).any(axis=2) & ~mask
            check(not outside.any(), "every pixel off the rasteriser lies on a face edge (%d do not)" % outside.sum())
        ae = self.ae(brighter, loaded)
        check(ae > 0, "brightness x 1.1 changes the frame (AE %d)" % ae)

    def group(self):
        script, run = self.scripted("group", "group.as", {"split.as": "const float SPLIT = %.1ff;" % GROUP_SPLIT}, 2)
        short, _ = self.scripted("short", "group.as", {"split.as": "const float SPLIT = %.1ff;" % SHORT_SPLIT}, 2)
        loaded = self.loaded("group_xml", "Scenes/group.xml", 2)
        zone = (run.get("globals", {}).get("zoneBeforeFrame"), run.get("globals", {}).get("zoneAfterFrame"))
        check(zone == (True, "Zone"), "the group's zone: none before the first frame, the scene's after it %s" %
              (zone,))
        ae = self.ae(script, loaded)
        check(ae == 0, "the scripted group scene equals its scene file drawn by the loader (AE %d)" % ae)
        ae = self.ae(short, loaded)
        check(ae > 0, "a first split ending at %g, before the shadowed boxes, changes the frame (AE %d)" %
              (SHORT_SPLIT, ae))


def report(stdout):
    """The script file's JSON report among the runner's lines ({} when there is none)."""
    for line in stdout.splitlines():
        if line.startswith('{"file"'):
            return json.loads(line)
    return {}


F32 = np.float32


def light_float(which, v):
    """The light's setters on a float32 input, in tables.as's member order."""
    v = F32(v)
    rules = [
        lambda x: max(x, F32(0)),  # specular intensity
        lambda x: max(x, F32(0)),  # range
        lambda x: max(x, F32(0)),  # fade distance
        lambda x: max(x, F32(0)),  # shadow fade distance
        lambda x: min(max(x, F32(0)), F32(160)),  # spot field of view
        lambda x: x if x > F32(1e-6) else F32(1e-6),  # aspect ratio
        lambda x: min(max(x, F32(0)), F32(1)),  # shadow intensity
        lambda x: min(max(x, F32(0.125)), F32(1)),  # shadow resolution
        lambda x: min(max(x, F32(0)), F32(0.5)),  # near/far ratio
        lambda x: x,  # brightness
    ]
    return rules[which](v)


def split_count(splits):
    s = [max(F32(x), F32(0)) for x in splits]
    for n in range(3):
        if s[n + 1] <= s[n]:
            return n + 1
    return 4


def rotation_y(degrees):
    a = np.radians(degrees)
    return np.array([[np.cos(a), 0, np.sin(a)], [0, 1, 0], [-np.sin(a), 0, np.cos(a)]])


def close(got, want, tolerance=1e-5):
    return len(got) == len(want) and np.allclose(np.array(got, float), np.array(want, float), rtol=tolerance,
                                                  atol=tolerance)


def tables(runner, data, res):
    shutil.copy(os.path.join(data, "tables.as"), res)
    result = subprocess.run([runner, "--resource-dir", res, "--file", "tables.as", "--call-all", "t_", "--json",
                             "--frames", "2"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=120)
    run = report(result.stdout)
    calls = {c["decl"].split()[1].split("(")[0]: c for c in run.get("call_all", [])}
    check(result.returncode == 0 and len(calls) == 10 and all(c["state"] == "finished" for c in calls.values()),
          "tables.as runs every row", result.stdout)
    if len(calls) != 10:
        return
    inputs = run["globals"]["INPUTS"]
    got = calls["t_light_floats"]["result"]
    want = []
    for which in range(10):
        for v in inputs:
            want += [light_float(which, v)] * 2
    bad = [(i // 28, inputs[i // 2 % 14], got[i], want[i]) for i in range(min(len(got), len(want)))
           if F32(got[i]) != want[i]]
    check(len(got) == len(want) and not bad, "light float members: %d readings as clamped (first off: %s)" %
          (len(want), bad[:3]))

    rows = np.array(run["globals"]["COLOUR_ROWS"], F32).reshape(-1, 6)
    want = []
    for r, g, b, _, brightness, specular in rows:
        effective = [r * brightness, g * brightness, b * brightness]
        want += [1, r] + effective + [1, 1 if sum(effective) < 0 else 0, specular * abs(brightness)]
    check(close(calls["t_light_colours"]["result"], want), "colour alpha 1, effective colour, negativity and "
          "effective specular intensity %s" % calls["t_light_colours"]["result"])

    splits = np.array(run["globals"]["SPLIT_ROWS"], F32).reshape(-1, 4)
    want = [split_count(row) for row in splits]
    check(calls["t_light_splits"]["result"] == want, "split counts %s" % calls["t_light_splits"]["result"])

    def kept_cascade(c):
        return [max(x, 0) for x in c[:4]] + [min(max(c[4], F32(1e-6)), 1), c[5]]
    six = [5, -2, 30, 40, -0.5, -3]
    want = [0, 0, 0, 0, 0, 1] + [-1, 2, 3, 4, 7, 1] + six + kept_cascade(six) + kept_cascade(six)[:5]
    want += [0, 0, 0, 0, 0] + [0, 0, 0, 0.1, 1, 0.1, 1] + [1, 0, 1, 0.1, 1, 0.1, 1]
    want += [-1, 16, 0] * 2
    check(close(calls["t_light_records"]["result"], want), "records as built and as the light keeps them %s" %
          calls["t_light_records"]["result"])

    frustum = calls["t_light_frustum"]["result"]
    corners = []
    for z in (0.01, 10.0):
        half_y = np.tan(np.radians(30)) * z
        for sx, sy in ((1, 1), (1, -1), (-1, -1), (-1, 1)):
            corners += list(rotation_y(90) @ np.array([sx * half_y * 2, sy * half_y, z]) + np.array([1, 2, 3]))
    check(frustum[:2] == [1, 1] and close(frustum[2:], corners), "the spot's type and frustum corners %s" % frustum)

    fog = []
    for v in inputs:
        fog += [max(F32(v), F32(0))] * 4
    want = fog + [-7.5, -2, -3, -0.5, 2, 0.5, -3, 4, 5, 2, -0.5, 1, 1, 1, 0]
    check(close(calls["t_zone_values"]["result"], want), "zone fog clamps, stored values, the bounding box, the "
          "gradient off and the inverse without a node %s" % calls["t_zone_values"]["result"][-15:])
    gradient = run["globals"]["gradient"]
    check(gradient == ["1 0 0 1", "0 1 0 1", "0.25 0.75 0.125 1", "0.25 0.75 0.125 1"] and
          run["globals"]["groupZoneBeforeFrame"] is True,
          "the gradient from the highest-priority neighbours, its own colour where none; no zone before the "
          "renderer %s" % gradient)

    check(calls["t_static_models"]["result"] == [
        "geometries 1", "set 0 true true", "set 5 false true", "clear 5 false", "inside true false true",
        "occlusion 2 2", "same model 1 true", "null model 0 true", "loose inside false true"],
        "static models %s" % calls["t_static_models"]["result"])
    errors = [line for line in result.stdout.splitlines() if line.startswith("ERROR")]
    check(errors == ["ERROR: Material index out of bounds"], "one error logged, for the material past the end %s" %
          errors)
    check(calls["t_group_nodes"]["result"] == [
        "count 3", "nodes ABC true", "removed 2 C", "destroyed true", "occlusion 3 3", "all removed 0",
        "sky true false true"], "instance nodes %s" % calls["t_group_nodes"]["result"])
    check(calls["t_textures"]["result"] == ["set true true true 3", "cleared true true true 0"],
          "ramp, shape and zone textures held once each, cleared by null %s" % calls["t_textures"]["result"])


# (declaration that must not compile, its counterpart that must)
MISSING_MEMBERS = [
    ("StaticModel@ m; if (m !is null) { Zone@ z = m.zone; }",
     "StaticModelGroup@ m; if (m !is null) { Zone@ z = m.zone; }"),
    ("Skybox@ m; if (m !is null) { m.IsInside(Vector3()); }",
     "StaticModel@ m; if (m !is null) { m.IsInside(Vector3()); }"),
    ("Skybox@ m; if (m !is null) { uint l = m.occlusionLodLevel; }",
     "StaticModelGroup@ m; if (m !is null) { uint l = m.occlusionLodLevel; }"),
    ("const Zone@ z; if (z !is null) { Color c = z.ambientStartColor; }",
     "Zone@ z; if (z !is null) { Color c = z.ambientStartColor; }"),
    ("const Zone@ z; if (z !is null) { Color c = z.ambientEndColor; }",
     "const Zone@ z; if (z !is null) { Color c = z.ambientColor; }"),
]


def missing_members(runner):
    args = []
    for absent, present in MISSING_MEMBERS:
        args += ["--line", absent, "--line", present]
    result = subprocess.run([runner] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=60)
    verdicts = [line.split()[2] for line in result.stdout.splitlines() if line.startswith("line ")]
    check(verdicts == ["false", "true"] * len(MISSING_MEMBERS),
          "members a handle lacks do not compile, their counterparts do %s" % verdicts)


def main():
    runner, frame, assets, data = sys.argv[1:5]
    with Xvfb() as x:
        scenes = Scenes(runner, frame, assets, data, x.display)
        try:
            scenes.lit()
            scenes.group()
            tables(runner, data, scenes.res)
            missing_members(runner)
        finally:
            if FAILURES:
                print("kept " + scenes.tmp)
            else:
                shutil.rmtree(scenes.tmp, ignore_errors=True)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
