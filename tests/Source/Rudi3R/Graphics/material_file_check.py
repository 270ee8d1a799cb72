"""Material files loaded and saved by gfxprobe, judged by outside tools: a rich XML material and a JSON one go through
load, save, load, save and their XML forms are equal under `xmllint --c14n`, their JSON forms under `jq -S`; a fresh
material saves one technique, eight parameters in the default order, ccw, ccw, solid, depth bias 0 0 and render
order 128 (xmllint --xpath); render order 300 stores 44 and depth bias (2, -20) stores (1, -16)."""

import os
import subprocess
import sys

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])

RICH_XML = """<material>
  <technique name="Techniques/NoTexture.xml" quality="1" loddistance="20"/>
  <technique name="Techniques/NoTexture.xml"/>
  <parameter name="MatDiffColor" value="1 0.5 0.25 1"/>
  <parameter name="Flag" value="true"/>
  <parameter name="Count" type="Int" value="3"/>
  <parameter name="UOffset" value="2 0 0 0"/>
  <parameteranimation name="MatDiffColor" wrapmode="Clamp" speed="2">
    <keyframe time="0" type="Vector4" value="0 0 0 1"/>
    <keyframe time="1" type="Vector4" value="1 1 1 1"/>
  </parameteranimation>
  <cull value="cw"/><shadowcull value="none"/><fill value="wireframe"/>
  <depthbias constant="2" slopescaled="-20"/>
  <renderorder value="300"/>
</material>"""
RICH_JSON = """{"techniques": [{"name": "Techniques/NoTexture.xml", "quality": 2, "loddistance": 7.5}],
 "shaderParameters": {"MatSpecColor": "0 0 0 1", "Typed": {"type": "Int", "value": "9"}, "Skipped": 4},
 "cull": "none", "fill": "point", "depthbias": {"constant": 0.5, "slopescaled": 1}, "renderorder": 255}"""


def tool(args, data=None):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout


def xpath(path, expr):
    return tool(["xmllint", "--xpath", expr, path]).strip()


with Xvfb() as x:
    c.display = x.display
    folder = os.path.join(c.tmp, "materials")
    os.makedirs(folder)
    for name, text in (("rich.xml", RICH_XML), ("rich.json", RICH_JSON)):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
        stem = name.replace(".", "_")
        out = c.run(["matfile", "roundtrip", folder, name, stem + "1.xml", stem + "1.json"])
        c.check("probe: load 1" in out and "probe: saved 1" in out, name + ": loads and saves", out)
        out = c.run(["matfile", "roundtrip", folder, stem + "1.xml", stem + "2.xml", stem + "2x.json"])
        out += c.run(["matfile", "roundtrip", folder, stem + "1.json", stem + "2j.xml", stem + "2.json"])
        first, second = (tool(["xmllint", "--c14n", os.path.join(folder, stem + n + ".xml")]) for n in ("1", "2"))
        c.check(first == second and "<material>" in first, name + ": load, save, load, save is equal under "
                "xmllint --c14n", [first, second])
        j1, j2, jx = (tool(["jq", "-S", "."], open(os.path.join(folder, stem + n + ".json")).read())
                      for n in ("1", "2", "2x"))
        c.check(j1 == j2 == jx and '"techniques"' in j1, name + ": the JSON forms are equal under jq -S", [j1, j2, jx])
    rich = os.path.join(folder, "rich_xml1.xml")
    c.check(xpath(rich, "string(/material/renderorder/@value)") == "44", "render order 300 stores 44")
    c.check(xpath(rich, "string(/material/depthbias/@constant)") == "1" and
            xpath(rich, "string(/material/depthbias/@slopescaled)") == "-16", "depth bias (2, -20) stores (1, -16)")
    c.check(xpath(rich, "count(/material/technique)") == "2" and
            xpath(rich, "string(/material/technique[1]/@loddistance)") == "20",
            "techniques sorted by distance, the far one first")
    c.check(xpath(rich, "string(/material/parameteranimation/@wrapmode)") == "Clamp",
            "the parameter animation keeps its wrap mode")
    jrich = tool(["jq", "-c", ".shaderParameters"], open(os.path.join(folder, "rich_json1.json")).read()).strip()
    c.check('"Typed":"9"' in jrich and "Skipped" not in jrich, "JSON: a typed parameter kept, a number ignored", [jrich])

    c.run(["matfile", "fresh", folder, "fresh.xml"])
    fresh = os.path.join(folder, "fresh.xml")
    names = tool(["xmllint", "--xpath", "/material/*", fresh])
    order = [part.split()[0].strip("</>") for part in names.split("<")[1:] if not part.startswith("/")]
    c.check(order == ["technique"] + ["parameter"] * 8 + ["cull", "shadowcull", "fill", "depthbias", "renderorder"],
            "a fresh material saves one technique, eight parameters and the render state in order", [names])
    checks = {"string(/material/cull/@value)": "ccw", "string(/material/shadowcull/@value)": "ccw",
              "string(/material/fill/@value)": "solid", "string(/material/depthbias/@constant)": "0",
              "string(/material/depthbias/@slopescaled)": "0", "string(/material/renderorder/@value)": "128"}
    got = {expr: xpath(fresh, expr) for expr in checks}
    c.check(got == checks, "fresh render state: ccw, ccw, solid, depth bias 0 0, render order 128", [str(got)])

    textures = [("flat.png", None), ("cross.png", None), ("lut.png", None), ("layer.png", None),
                ("cube.xml", '<cubemap><image name="cross.png" layout="horizontalcross"/></cubemap>'),
                ("vol.xml", '<texture3d><colorlut name="lut.png"/></texture3d>'),
                ("arr.xml", '<texturearray><layer name="layer.png"/><layer name="layer.png"/></texturearray>'),
                ("plain.xml", '<texture><filter mode="nearest"/></texture>')]
    sizes = {"flat.png": "8x8", "cross.png": "32x24", "lut.png": "256x16", "layer.png": "8x8"}
    for name, text in textures:
        path = os.path.join(folder, name)
        if text is None:
            subprocess.run(["convert", "-size", sizes[name], "plasma:", "PNG24:" + path], check=True,
                           stderr=subprocess.DEVNULL)
        else:
            with open(path, "w") as f:
                f.write(text)
    with open(os.path.join(folder, "textured.xml"), "w") as f:
        f.write('<material><texture unit="diffuse" name="flat.png"/><texture unit="environment" name="cube.xml"/>'
                '<texture unit="volume" name="vol.xml"/><texture unit="normal" name="arr.xml"/>'
                '<texture unit="specular" name="plain.xml"/></material>')
    out = c.run(["matfile", "roundtrip", folder, "textured.xml", "textured1.xml", "textured1.json"])
    saved = os.path.join(folder, "textured1.xml")
    units = {}
    if os.path.exists(saved):
        for unit in ("diffuse", "environment", "volume", "normal", "specular"):
            units[unit] = xpath(saved, 'string(/material/texture[@unit="%s"]/@name)' % unit)
    c.check(units == {"diffuse": "flat.png", "environment": "cube.xml", "volume": "vol.xml", "normal": "arr.xml",
                      "specular": ""}, "textures load by kind; a plain 2D description asked for as a cube stays empty",
            [str(units)] + out[-10:])

c.finish()
