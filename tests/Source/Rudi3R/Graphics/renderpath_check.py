#!/usr/bin/python3
"""Render path files as the engine loads them, against xmllint's reading of the same files.

  renderpath_check.py R3D_QUERY ASSETS_DIR FIXTURE_DIR

For the two shipped paths and a fixture of loading edge cases: xmllint's counts of commands and named render targets,
less the commands whose type the engine drops, equal the loaded counts; a table checks the fixture's fields; then the
fixture, truncated and with corrupted bytes, must load or fail cleanly (never crash)."""
import json
import os
import random
import subprocess
import sys
import tempfile

TYPES = ["clear", "scenepass", "quad", "forwardlights", "lightvolumes", "renderui", "sendevent"]
GL_RGB, GL_RGBA, GL_RG16F = 0x1907, 0x1908, 0x822F

failures = 0


def check(ok, what):
    global failures
    if not ok:
        failures += 1
        print("FAIL:", what)


def xpath_count(path, expr):
    out = subprocess.run(["xmllint", "--xpath", expr, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, check=True).stdout
    return int(float(out.strip()))


def load(tool, folder, name, tmp):
    """r3d-query's JSON of the file (standard output) and the engine's log lines (standard error)."""
    result = subprocess.run([tool, "renderpath", os.path.join(folder, name)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace", timeout=60)
    data = json.loads(result.stdout) if result.returncode == 0 else None
    return result.returncode, data, result.stderr


def counts_match(tool, folder, name, tmp):
    path = os.path.join(folder, name)
    lower = "translate(@type, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"
    kept = " or ".join("%s='%s'" % (lower, t) for t in TYPES)
    all_commands = xpath_count(path, "count(/*/command)")
    dropped = all_commands - xpath_count(path, "count(/*/command[%s])" % kept)
    named = xpath_count(path, "count(/*/rendertarget[normalize-space(@name)!=''])")
    code, data, log = load(tool, folder, name, tmp)
    check(code == 0, "%s loads (%s)" % (name, log))
    if data is None:
        return None, log
    check(len(data["commands"]) == all_commands - dropped,
          "%s: %d commands loaded, xmllint %d less %d dropped" % (name, len(data["commands"]), all_commands, dropped))
    check(len(data["targets"]) == named, "%s: %d targets loaded, xmllint %d named" % (name, len(data["targets"]), named))
    return data, log


def fixture_table(data, log):
    targets = {t["name"]: t for t in data["targets"]}
    commands = data["commands"]
    by_tag = {c["tag"]: c for c in commands if c["tag"]}
    cases = [
        ("blank-named target dropped", "   " not in targets and len(targets) == 5),
        ("size (1,2) + sizedivisor (4,4) + width 8", targets["ordered"]["size"] == [8, 4]
         and targets["ordered"]["sizeMode"] == 1),
        ("format rgba", targets["ordered"]["format"] == GL_RGBA),
        ("rtsizedivisor alone", targets["deprecated"]["size"] == [2, 2] and targets["deprecated"]["sizeMode"] == 1),
        ("unknown format gives RGB", targets["deprecated"]["format"] == GL_RGB),
        ("sizedivisor wins over rtsizedivisor", targets["both"]["size"] == [3, 3]),
        ("deprecation warned once", log.count("Deprecated rtsizedivisor mode used in rendertarget definition") == 1),
        ("multiplier then height", targets["multiplied"]["size"] == [2, 7] and targets["multiplied"]["sizeMode"] == 2),
        ("flags read", [targets["multiplied"][k] for k in ("filtered", "sRGB", "persistent", "cubemap", "enabled")]
         == [True, True, True, True, False] and targets["multiplied"]["format"] == GL_RG16F),
        ("divisor wins over multiplier", targets["divisorwins"]["sizeMode"] == 1
         and targets["divisorwins"]["size"] == [2, 2]),
        ("fog clear: flags 3, colour untouched", by_tag["Fog"]["clearFlags"] == 3 and by_tag["Fog"]["useFogColor"]
         and by_tag["Fog"]["clearColor"] == [1, 1, 1, 1] and by_tag["Fog"]["clearDepth"] == 1),
        ("three numbers give alpha 1", commands[1]["clearColor"] == [0.1, 0.2, 0.3, 1]
         or all(abs(a - b) < 1e-6 for a, b in zip(commands[1]["clearColor"], [0.1, 0.2, 0.3, 1]))),
        ("two numbers give white, stencil read", commands[2]["clearColor"] == [1, 1, 1, 1]
         and commands[2]["clearFlags"] == 5 and commands[2]["clearStencil"] == 5),
        ("mixed-case type and sort", by_tag["alpha"]["type"] == 2 and by_tag["alpha"]["sortMode"] == 1
         and by_tag["alpha"]["markToStencil"] and by_tag["alpha"]["vertexLights"]
         and not by_tag["alpha"]["enabled"] and by_tag["alpha"]["metadata"] == "alpha"),
        ("unknown sort gives front to back", commands[4]["sortMode"] == 0 and commands[4]["pass"] == "base"),
        ("child output 2 gives 3 outputs", by_tag["outputs"]["outputs"] == [["target", 3], ["", 0], ["third", 5]]),
        ("output indexes 4 and -1 ignored", commands[6]["outputs"] == [["viewport", 0]]),
        ("units 8, spec, none, 99", by_tag["textures"]["textures"] == {"8": "eight", "2": "specular", "0": "none",
                                                                     "15": "clamped"}),
        ("unknown unit logged", "Unknown texture unit name bogus" in log),
        ("later parameter replaces", sorted(by_tag["textures"]["parameters"].values()) == ["3", "true"]),
        ("pass not read on a quad", by_tag["textures"]["pass"] == "" and by_tag["textures"]["blendMode"] == 4),
        ("forward lights", commands[8]["type"] == 4 and commands[8]["pass"] == "light"
         and not commands[8]["useLitBase"]),
        ("light volumes keep their shaders, no blend", commands[9]["vs"] == "Volume" and commands[9]["psdefines"] == "B"
         and commands[9]["blendMode"] == 0),
        ("render UI and send event", commands[10]["type"] == 6 and commands[11]["eventName"] == "PostOpaque"),
        ("unknown, missing and none types dropped", all(c["tag"] not in ("dropped", "droppedtoo") for c in commands)
         and len(commands) == 12),
    ]
    for what, ok in cases:
        check(ok, what)


def hostile(tool, fixture_dir, tmp):
    """Truncated and corrupted copies of the fixture load or fail with a message, never crash."""
    source = open(os.path.join(fixture_dir, "RenderPaths", "Edges.xml"), "rb").read()
    folder = os.path.join(tmp, "hostile")
    os.makedirs(os.path.join(folder, "RenderPaths"), exist_ok=True)
    rng = random.Random(7)
    variants = [source[:n] for n in range(0, len(source), max(1, len(source) // 16))]
    for _ in range(24):
        data = bytearray(source)
        for _ in range(rng.randint(1, 12)):
            data[rng.randrange(len(data))] = rng.choice(b'<>"=/ \x00\xff-9azAZ')
        variants.append(bytes(data))
    for i, data in enumerate(variants):
        open(os.path.join(folder, "RenderPaths", "Bad.xml"), "wb").write(data)
        code, _, log = load(tool, folder, "RenderPaths/Bad.xml", tmp)
        check(code in (0, 1), "hostile variant %d ends with %d:\n%s" % (i, code, log[-2000:]))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tool, assets, fixtures = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="renderpath_check_") as tmp:
        for name in ("RenderPaths/Forward.xml", "RenderPaths/init_pass.xml"):
            data, _ = counts_match(tool, assets, name, tmp)
            if data:
                check(data["commands"][0]["type"] == 1 and data["commands"][0]["clearFlags"] == 7,
                      "%s starts with a clear of colour, depth and stencil" % name)
        data, log = counts_match(tool, fixtures, "RenderPaths/Edges.xml", tmp)
        if data:
            fixture_table(data, log)
        code, _, log = load(tool, fixtures, "RenderPaths/Missing.xml", tmp)
        check(code == 1, "a missing file fails")
        hostile(tool, fixtures, tmp)
    print("%d failures" % failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
