#!/usr/bin/python3
"""The mask renderer on its own GLX context, started and fed masks through mask_render_cli on a private Xvfb.

  mask_render_check.py MASK_RENDER_CLI ASSET_DIR MAIN_PAK

Judged against outside oracles: glxinfo names the renderer the CLI prints; Python's json, reading each description
by the documented rules, predicts every printed MaskProp. The cases: assets loose and packed (a package beside loose
files wins), no Forward.xml or no display (start-up fails, non-zero exit), a script that reports failure (status 2),
two loads (the first mask's UnloadMask runs before the second's LoadMask), out-of-range values (the warning, the
default), a looping script (cut by the watchdog with one line, the next load works), the manifest setting (a
changed or added file refuses the mask), and clearing (the cached resources fall back to the assets' own)."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Source/Rudi3R/Graphics"))
from gfxcheck import Checker, Xvfb, run_watched  # noqa: E402

MKPAK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/mkpak.py")
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/lsan.supp")
FAILING_LOADER = "namespace MaskEngine { void LoadMask(String d) { maskengine.LoadFailed(); } }\n"
ORDER_LOADER = """namespace MaskEngine {
void LoadMask(String d) { Print("script: LoadMask " + d); Print("script: facemodel_version");
                          Print(GetGlobalVar("facemodel_version").GetInt()); }
void UnloadMask() { Print("script: UnloadMask"); }
}
"""
# What a mask script must not do: each attempt prints whether it got through.
HOSTILE = [
    ("an absolute read", 'File@ f = File("/etc/hostname", FILE_READ); Print(f.open ? "script: got" : "script: refused");'),
    ("a read through ..", 'File@ f = File("%(folder)s/../secret.txt", FILE_READ); '
                          'Print(f.open ? "script: got" : "script: refused");'),
    ("a write", 'File@ f = File("%(folder)s/written.txt", FILE_WRITE); Print(f.open ? "script: got" : "script: refused");'),
    ("a resource cache read by plain path", 'File@ f = cache.GetFile("/etc/hostname"); '
                                            'Print(f !is null && f.open ? "script: got" : "script: refused");'),
    ("a FIFO", 'NamedPipe@ p = NamedPipe("%(folder)s/pipe", true); Print(p.open ? "script: got" : "script: refused");'),
]
LOOPING_LOADER = "namespace MaskEngine { void LoadMask(String d) { int i = 0; while (true) { i++; } } }\n"


def predicted(description):
    """MaskProp as the loader reads it: keys of the wrong JSON type and values out of range keep the default."""
    def number(value):
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    props = {"num_faces": 1, "microphone_effects": {"effects": [], "pitch": 1.0}, "mouse_input": False,
             "flag": False, "facemodel_version": 0}
    mic = description.get("microphone_effects")
    if isinstance(mic, dict):
        if isinstance(mic.get("effects"), list):
            props["microphone_effects"]["effects"] = [e for e in mic["effects"] if isinstance(e, str)]
        if number(mic.get("pitch")):
            props["microphone_effects"]["pitch"] = float(mic["pitch"])
    if number(description.get("num_faces")) and 0 <= int(description["num_faces"]) <= 2:
        props["num_faces"] = int(description["num_faces"])
    if isinstance(description.get("mouse_input"), bool):
        props["mouse_input"] = description["mouse_input"]
    if number(description.get("facemodel_version")) and int(description["facemodel_version"]) >= 0:
        props["facemodel_version"] = int(description["facemodel_version"])
    return props


DESCRIPTIONS = [
    ("all keys", {"num_faces": 2, "microphone_effects": {"effects": ["robot", 3, "echo"], "pitch": 1.5},
                  "mouse_input": True, "facemodel_version": 2}),
    ("empty object", {}),
    ("wrong types keep the defaults", {"num_faces": "2", "microphone_effects": ["robot"], "mouse_input": 1,
                                       "facemodel_version": True}),
    ("numbers truncate towards zero", {"num_faces": 1.9, "facemodel_version": 2.7,
                                       "microphone_effects": {"pitch": 2}}),
    ("out of range", {"num_faces": 3, "facemodel_version": -1}),
    ("num_faces -1", {"num_faces": -1, "microphone_effects": {"effects": "robot", "pitch": "high"}}),
    ("num_faces 0", {"num_faces": 0}),
]


def make_mask(root, name, description, loader=None, extra=None):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "mask.json"), "w") as f:
        json.dump(description, f)
    if loader:
        os.makedirs(os.path.join(folder, "ScriptEngine"), exist_ok=True)
        with open(os.path.join(folder, "ScriptEngine", "Load.as"), "w") as f:
            f.write(loader)
    for relative, text in (extra or {}).items():
        with open(os.path.join(folder, relative), "w") as f:
            f.write(text)
    return os.path.join(folder, "mask.json")


class Run:
    def __init__(self, result):
        self.code = result.returncode
        self.lines = result.stdout.splitlines()
        self.statuses = [int(m.group(1)) for m in (re.match(r"load .*: status (\d+)$", l) for l in self.lines) if m]
        self.props = [json.loads(l.split(": ", 1)[1]) for l in self.lines if l.startswith("MaskProp: ")]

    def renderer(self):
        return next((l.split(": ", 1)[1] for l in self.lines if l.startswith("GL_RENDERER: ")), None)

    def index(self, pattern, start=0):
        for i in range(start, len(self.lines)):
            if pattern in self.lines[i]:
                return i
        return -1


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cli, assets, pak = sys.argv[1:]
    checker = Checker(cli)
    tmp = checker.tmp

    def cli_run(args, env=None, display=True):
        environment = checker.env(env)
        if not display:
            environment.pop("DISPLAY", None)
        environment.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" % SUPPRESSIONS)
        return Run(run_watched([cli] + args, 120, env=environment))

    with Xvfb() as xvfb:
        checker.display = xvfb.display
        masks = os.path.join(tmp, "masks")

        glxinfo = subprocess.run(["glxinfo", "-B"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                 env=checker.env(), timeout=60).stdout
        expected = re.search(r"OpenGL renderer string: (.*)", glxinfo)
        plain = make_mask(masks, "plain", {"num_faces": 1})
        run = cli_run(["--assets", assets, "--load", plain, "--log", "0"])
        checker.check(run.code == 0 and expected and run.renderer() == expected.group(1) and
                      "llvmpipe" in run.renderer(), "loose assets: GL_RENDERER as glxinfo -B names it, llvmpipe",
                      run.lines + [glxinfo])
        checker.check("graphics: GL3" in run.lines, "the engine took its GL3 path on the 3.2 core context", run.lines)
        checker.check(run.statuses == [0], "loose assets: the mask loads", run.lines)

        # The script subsystem holds every mask declaration now that the types they name are scripted.
        run = cli_run(["--assets", assets, "--registered", "--log", "0"])
        registered = [l for l in run.lines if l.startswith("registered: ")]
        checker.check(run.code == 0 and len(registered) == 6 and registered[-1] ==
                      "registered: 5 mask declarations, 0 rejections" and
                      "registered: StaticModel@+ CreateFaceStaticModel(Node@+, int, String, Variant&in, "
                      "VectorBuffer&out)" in registered, "--registered: the five mask lines, no rejection", run.lines)

        # Packed beside loose files: the package alone is used, so a loose failing loader is never seen.
        packed = os.path.join(tmp, "packed")
        os.makedirs(os.path.join(packed, "ScriptEngine"))
        shutil.copy(pak, os.path.join(packed, "main.pak"))
        with open(os.path.join(packed, "ScriptEngine", "Load.as"), "w") as f:
            f.write(FAILING_LOADER)
        run = cli_run(["--assets", packed, "--load", plain])
        checker.check(run.statuses == [0] and run.index("Added resource package") >= 0,
                      "main.pak beside loose files: only the package is used", run.lines)
        loose = os.path.join(tmp, "loose")
        shutil.copytree(assets, loose)
        with open(os.path.join(loose, "ScriptEngine", "Load.as"), "w") as f:
            f.write(FAILING_LOADER)
        run = cli_run(["--assets", loose, "--load", plain])
        checker.check(run.statuses == [2], "without main.pak the loose loader is the one used", run.lines)

        broken = os.path.join(tmp, "noforward")
        shutil.copytree(assets, broken)
        os.remove(os.path.join(broken, "RenderPaths", "Forward.xml"))
        run = cli_run(["--assets", broken, "--load", plain, "--log", "1"])
        checker.check(run.code != 0 and "init: failed" in run.lines and not run.statuses,
                      "no RenderPaths/Forward.xml: start-up fails, non-zero exit", run.lines)
        run = cli_run(["--assets", assets, "--load", plain, "--log", "4"], display=False)
        checker.check(run.code != 0 and run.index("OpenGL context: no X display") >= 0 and
                      run.index("ERROR: OpenGL context create failed") >= 0 and run.renderer() is None,
                      "no display: the context is not made, the step is named, non-zero exit", run.lines)
        run = cli_run(["--assets", assets, "--load", plain, "--log", "0"], display=False)
        checker.check(run.code != 0 and run.lines == ["init: failed"],
                      "with the log untouched nothing is logged, also the errors", run.lines)

        # A mask folder with mask.pak: its resources (the description among them) come from the package only.
        packed_mask = make_mask(masks, "packedmask", {"num_faces": 0},
                                'namespace MaskEngine { void LoadMask(String d) { Print("script: loose"); } }\n')
        content = os.path.join(tmp, "packedcontent")
        make_mask(tmp, "packedcontent", {"num_faces": 2},
                  'namespace MaskEngine { void LoadMask(String d) { Print("script: packed"); } }\n')
        subprocess.run(["/usr/bin/python3", MKPAK, "--format", "UPAK", os.path.join(os.path.dirname(packed_mask),
                        "mask.pak"), content], check=True)
        run = cli_run(["--assets", assets, "--load", packed_mask, "--log", "0"])
        checker.check(run.statuses == [0] and "script: packed" in run.lines and "script: loose" not in run.lines
                      and run.props[0]["num_faces"] == 2, "mask.pak beside loose files: only the package is used",
                      run.lines)

        failing = make_mask(masks, "failing", {}, FAILING_LOADER)
        run = cli_run(["--assets", assets, "--load", failing, "--load", plain])
        checker.check(run.statuses == [2, 0] and len(run.props) == 1,
                      "LoadFailed from the script: status 2; the next load works", run.lines)

        # A description past 1 MiB (valid JSON, padded) is refused unread, as the catalogue refuses it.
        huge = make_mask(masks, "huge", {"num_faces": 1, "padding": "x" * (1 << 20)},
                         'namespace MaskEngine { void LoadMask(String d) { Print("script: huge"); } }\n')
        run = cli_run(["--assets", assets, "--load", huge, "--load", plain])
        checker.check(len(run.statuses) == 2 and run.statuses[0] != 0 and run.statuses[1] == 0
                      and "script: huge" not in run.lines
                      and any("mask.json: %d bytes, more than the 1048576" % os.path.getsize(huge) in l
                              for l in run.lines),
                      "a mask.json past 1 MiB: refused with its error, the next load works", run.lines)

        ordered = make_mask(masks, "ordered", {}, ORDER_LOADER)
        versioned = make_mask(masks, "versioned", {"facemodel_version": 2}, ORDER_LOADER)
        run = cli_run(["--assets", assets, "--load", ordered, "--load", versioned, "--log", "0"])
        script = [l for l in run.lines if l.startswith("script: ") or l.lstrip("-").isdigit()]
        checker.check(script == ["script: LoadMask mask.json", "script: facemodel_version", "0",
                                 "script: UnloadMask", "script: LoadMask mask.json", "script: facemodel_version", "2"]
                      and run.statuses == [0, 0],
                      "two loads: UnloadMask before the second LoadMask; the script sees facemodel_version 0, then 2",
                      run.lines)

        # Hostile masks: refused with one error line each, and the next load works.
        outside = os.path.join(masks, "secret.txt")
        with open(outside, "w") as f:
            f.write("not for masks")
        for i, (what, body) in enumerate(HOSTILE):
            folder = os.path.join(masks, "hostile%d" % i)
            loader = "namespace MaskEngine { void LoadMask(String d) { %s } }\n" % (body % {"folder": folder})
            path = make_mask(masks, "hostile%d" % i, {}, loader)
            run = cli_run(["--assets", assets, "--load", path, "--load", plain, "--log", "1"])
            denied = [l for l in run.lines if "ERROR" in l]
            created = [n for n in ("written.txt", "pipe") if os.path.exists(os.path.join(folder, n))]
            checker.check("script: refused" in run.lines and "script: got" not in run.lines and len(denied) == 1
                          and not created and run.statuses == [0, 0],
                          "hostile mask, %s: refused with one line, the next load works" % what, run.lines)

        # Every description through one run: the printed properties against Python's reading of the files.
        paths = [make_mask(masks, "desc%d" % i, d) for i, (_, d) in enumerate(DESCRIPTIONS)]
        args = ["--assets", assets]
        for path in paths:
            args += ["--load", path]
        run = cli_run(args)
        checker.check(run.statuses == [0] * len(paths), "every description loads", run.lines)
        for (what, description), props in zip(DESCRIPTIONS, run.props):
            checker.check(props == predicted(description), "MaskProp, %s" % what, [json.dumps(props)])
        warnings = sum("WARNING: invalid num_faces (ignored)" in l for l in run.lines)
        checker.check(warnings == 2, "num_faces 3 and -1: one warning each", run.lines)

        looping = make_mask(masks, "looping", {}, LOOPING_LOADER)
        run = cli_run(["--assets", assets, "--load", looping, "--load", plain, "--log", "1"])
        aborted = [l for l in run.lines if "Script aborted after" in l]
        checker.check(len(aborted) == 1 and "budget 200 ms" in aborted[0] and len(run.statuses) == 2 and
                      run.statuses[1] == 0, "an endless loop is cut at 200 ms with one line; the next load works",
                      run.lines)

        run = cli_run(["--assets", assets, "--load", plain, "--clear", "--load", ordered, "--clear",
                       "--load", plain, "--clear"])
        counts = [int(l.rsplit(" ", 1)[1]) for l in run.lines if l.startswith("cleared: resources ")]
        assets_only = [int(l.rsplit(" ", 1)[1]) for l in run.lines if l.startswith("resources: ")]
        checker.check(len(counts) == 3 and len(set(counts)) == 1 and assets_only and counts[0] <= assets_only[0],
                      "after each clear the cache holds the assets' resources only", run.lines)

        # The manifest setting: sha256sum's listing of the installed masks.
        signed = make_mask(masks, "signed", {"num_faces": 2}, extra={"notes.txt": "v1"})
        folder = os.path.dirname(signed)
        manifest = os.path.join(tmp, "masks.sha256")
        listing = subprocess.run(["sha256sum", "mask.json", "notes.txt"], cwd=folder, stdout=subprocess.PIPE,
                                 text=True, check=True).stdout
        with open(manifest, "w") as f:
            f.write("".join("%s  signed/%s\n" % tuple(l.split("  ", 1)) for l in listing.splitlines()))
        shutil.move(manifest, os.path.join(masks, "masks.sha256"))
        manifest = os.path.join(masks, "masks.sha256")
        run = cli_run(["--assets", assets, "--manifest", manifest, "--load", signed])
        checker.check(run.statuses == [0] and run.props[0]["num_faces"] == 2, "manifest on: a matching mask loads",
                      run.lines)
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("v2")
        run = cli_run(["--assets", assets, "--manifest", manifest, "--load", signed, "--log", "1"])
        checker.check(run.statuses == [2] and run.index("does not match the manifest") >= 0,
                      "manifest on: a changed file refuses the mask", run.lines)
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("v1")
        with open(os.path.join(folder, "added.as"), "w") as f:
            f.write("void f() {}\n")
        run = cli_run(["--assets", assets, "--manifest", manifest, "--load", signed, "--log", "1"])
        checker.check(run.statuses == [2] and run.index("is not in the manifest") >= 0,
                      "manifest on: an added file refuses the mask", run.lines)
        run = cli_run(["--assets", assets, "--load", signed])
        checker.check(run.statuses == [0], "manifest off (the default): the same mask loads", run.lines)
    checker.finish()


main()
