#!/usr/bin/env python3
"""Judges materials, techniques, passes and models through script_runner --graphics (surfaceless EGL on Mesa).

Usage: check_graphics_material.py SCRIPT_RUNNER MATERIAL_TWIN DATA_FOLDER ASSET_FOLDER

Copies material.as, Materials/ and Techniques/ of DATA_FOLDER and the default technique of ASSET_FOLDER into a
folder of its own and writes two textures there (PIL). Then:
- the shader parameter names of Materials/Probe.xml equal xmllint's '//parameter/@name' through LC_ALL=C sort;
- a new material's XML save and the save after the script's edits differ, as lxml reads them, in exactly the edited
  technique, two texture units, two parameters, cull mode and depth bias (stored clamped as 1, 16), and the edited
  save canonicalised by xmllint --c14n equals the C++ twin's (the same edits through the engine's own calls);
- clones, factories and technique entries hand over references as declared; pass names with a suffix; technique
  entries past the end raise "Index out of bounds", techniques and passes there are null; texture unit names outside
  the table are ""; texture units and enumeration values outside their ranges change nothing;
- model geometry and LOD setters refuse with the engine's error lines, counts past 65,536 with one error line and no
  change; clones are independent;
- the runner ends cleanly (the sanitizer build's leak check included).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from lxml import etree
from PIL import Image

RUNNER, TWIN, DATA, ASSETS = sys.argv[1:5]
FAILURES = []
GL_ENV = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", MESA_SHADER_CACHE_DISABLE="true")


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def prepare(folder):
    shutil.copy(os.path.join(DATA, "material.as"), folder)
    for sub in ("Materials", "Techniques"):
        shutil.copytree(os.path.join(DATA, sub), os.path.join(folder, sub))
    shutil.copy(os.path.join(ASSETS, "Techniques", "NoTexture.xml"), os.path.join(folder, "Techniques"))
    os.mkdir(os.path.join(folder, "Textures"))
    for name, value in (("Diffuse", 200), ("Normal", 128)):
        Image.fromarray(np.full((4, 4, 4), value, np.uint8), "RGBA").save(os.path.join(folder, "Textures",
                                                                                     name + ".png"))


def run_script(folder):
    done = subprocess.run([RUNNER, "--graphics", "egl", "--resource-dir", folder, "--file",
                           os.path.join(folder, "material.as"), "--call-all", "t_m_", "--json"],
                          capture_output=True, text=True, timeout=120, env=GL_ENV)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    check(done.returncode == 0 and lines, "script_runner --graphics ran the script (exit %d)" % done.returncode)
    check("Sanitizer" not in done.stderr and "runtime error" not in done.stderr,
          "no sanitizer report at teardown")
    if not lines:
        print(done.stdout[-3000:] + done.stderr[-3000:])
        raise SystemExit(1)
    calls = {}
    for call in json.loads(lines[-1])["call_all"]:
        name = call["decl"].split("(")[0].split()[-1]
        calls[name] = call
    return calls


def rows(calls, name):
    call = calls.get(name, {})
    check(call.get("state") == "finished", "%s finished (%s)" % (name, call.get("exception")))
    return dict(row.split("=", 1) for row in call.get("result") or [])


def expect(got, name, want):
    for key, value in want.items():
        check(got.get(key) == value, "%s %s: %r, want %r" % (name, key, got.get(key), value))


def parameter_names_oracle(path):
    listed = subprocess.run(["xmllint", "--xpath", "//parameter/@name", path], capture_output=True, text=True,
                            check=True).stdout
    names = [attribute.split("=", 1)[1].strip('"') for attribute in listed.split()]
    return subprocess.run(["sort"], input="\n".join(names) + "\n", capture_output=True, text=True, check=True,
                          env=dict(os.environ, LC_ALL="C")).stdout.split()


def elements(xml):
    """The saved elements by what identifies them: parameters by name, textures by unit, others by tag and place."""
    root = etree.fromstring(xml.encode())
    out, places = {}, {}
    for child in root:
        if child.tag == "parameter":
            key = ("parameter", child.get("name"))
        elif child.tag == "texture":
            key = ("texture", child.get("unit"))
        else:
            key = (child.tag, places.get(child.tag, 0))
            places[child.tag] = key[1] + 1
        out[key] = dict(child.attrib)
    return out


def canonical(path):
    return subprocess.run(["xmllint", "--c14n", path], capture_output=True, check=True).stdout


def check_edit(folder, got):
    base, edited = elements(got["base"]), elements(got["edited"])
    want = {
        ("technique", 0): {"name": "Techniques/Probe.xml", "quality": "1", "loddistance": "5"},
        ("texture", "diffuse"): {"unit": "diffuse", "name": "Textures/Diffuse.png"},
        ("texture", "normal"): {"unit": "normal", "name": "Textures/Normal.png"},
        ("parameter", "MatDiffColor"): {"name": "MatDiffColor", "value": "0.5 0.25 1 1"},
        ("parameter", "Custom"): {"name": "Custom", "value": "2.5"},
        ("cull", 0): {"value": "cw"},
        ("depthbias", 0): {"constant": "1", "slopescaled": "16"},
    }
    changed = {key: attrs for key, attrs in edited.items() if base.get(key) != attrs}
    check(changed == want, "the save differs in exactly the edits: %s" % changed)
    check(set(base) <= set(edited), "nothing of the new material's save went missing")
    expect(got, "t_m_edit", {"unclamped": "2,20,0", "bias": "1,16,0", "cull": "2,1"})

    script_xml = os.path.join(folder, "script.xml")
    with open(script_xml, "w") as out:
        out.write(got["edited"])
    twin = subprocess.run([TWIN, folder], capture_output=True, timeout=120, env=GL_ENV)
    check(twin.returncode == 0, "the C++ twin saved its material (%s)" % twin.stderr[-500:])
    twin_xml = os.path.join(folder, "twin.xml")
    with open(twin_xml, "wb") as out:
        out.write(twin.stdout)
    check(twin.returncode == 0 and canonical(script_xml) == canonical(twin_xml),
          "xmllint --c14n of the script's save equals the C++ twin's")


def check_references(got):
    expect(got, "t_m_refs", {
        "factories": "1,[],1,[n]",
        "materialClones": "1,[],1,c,false",
        "techniqueClones": "1,[],1,T2",
        "passNames": "base,alpha,shadow",
        "clonePassNames": "base_x,alpha_x,shadow_x",
        "clonePasses": "3,3,true",
        "sourceKept": "true,false,true",
        "pastTechniques": "1,true,true,true",
        "zero": "1",
        "raised": "Techniques/Probe.xml,2,3.5;null,0,0",
        "setPast": "3,null,0,0",
        "unitNames": "diffuse,[],[],[]",
    })
    # Held by the entry, its copy and an assigned entry; the copy's own reset and the scope's end give them back.
    refs = [int(v) if v.isdigit() else v for v in got.get("entryRefs", "").split(",")]
    start = refs[0] if refs else 0
    check(refs == [start, start + 1, start + 2, start + 3, start + 2, "true", "true", start + 1],
          "technique entry copies hold one reference each until destroyed: %s" % refs)
    huge, _, log = got.get("huge", "").partition(";log=")
    errors = [line for line in log.split("|") if "techniques" in line]
    check(huge == "1" and errors == ["ERROR: Can not make 70000 techniques: at most 65536"],
          "numTechniques = 70000 is refused with one error line: %s" % got.get("huge"))


def logged(value):
    result, _, log = value.partition(";log=")
    return result, log.split("|") if log else []


def check_model(got):
    expect(got, "t_m_model", {"empty": "0,true", "set": "true,true", "levels": "true,true,true,true,2,1,2",
                              "clone": "1,[],2,1,2,false", "independent": "true,true,2,1,2;2,1,1",
                              "box": "-1 -2 -3,1 2 3,true,0,0"})
    cases = {
        "pastGeometry": ("false", ["ERROR: Geometry index out of bounds"]),
        "raised": ("2,1,1,true", []),
        "pastLevel": ("false", ["ERROR: LOD level index out of bounds"]),
        "zeroLevels": ("false", ["ERROR: Zero LOD levels not allowed"]),
        "levelsPastGeometry": ("false", ["ERROR: Geometry index out of bounds"]),
        "hugeLevels": ("false,2,1,2", ["ERROR: Can not make 70000 LOD levels: at most 65536"]),
        "hugeGeometries": ("2,1,2", ["ERROR: Can not make 70000 geometries: at most 65536"]),
        "centres": ("true,1 2 3,false,0 0 0", ["ERROR: Geometry index out of bounds"]),
    }
    for key, want in cases.items():
        check(logged(got.get(key, "")) == want, "model %s: %r, want %r" % (key, got.get(key), want))


def main():
    folder = tempfile.mkdtemp(prefix="graphics_material_")
    try:
        prepare(folder)
        calls = run_script(folder)
        names = rows(calls, "t_m_names")
        oracle = parameter_names_oracle(os.path.join(folder, "Materials", "Probe.xml"))
        check(names.get("names", "").split(",") == oracle,
              "shaderParameterNames %s equals xmllint through LC_ALL=C sort %s" % (names.get("names"), oracle))
        expect(names, "t_m_names", {"technique": "Techniques/Probe.xml", "empty": "0,true"})
        check_edit(folder, rows(calls, "t_m_edit"))
        expect(rows(calls, "t_m_textures"), "t_m_textures", {
            "empty": "true", "set": "true,Textures/Diffuse.png", "past": "true,true,1", "cleared": "true,0",
            "fill": "0", "wireframe": "1", "materialPast": "1,1,1,1", "passPast": "3,4,1,3", "passSet": "3,1"})
        check_references(rows(calls, "t_m_refs"))
        entry = calls.get("t_m_err_entry", {})
        check(entry.get("state") == "exception" and entry.get("exception") == "Index out of bounds",
              "techniqueEntries[numTechniques] raises 'Index out of bounds': %r" % entry)
        check_model(rows(calls, "t_m_model"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
