#!/usr/bin/python3
"""A mask's memory budget and the sizes its files claim, through script_runner and mask_render_cli.

  mask_budget_check.py SCRIPT_RUNNER MASK_RENDER_CLI ASSET_DIR

Every hostile case must end in the budget's error ("Mask exceeds its memory budget: ...") or the reader's refusal
within the watchdog's cut and a second, with a peak resident size (GNU time) under the budget and 200 MiB more than
a run of a small valid case in the same build (the sanitizer's shadow memory and the engine's own start-up are what
the valid run holds), and the renderer must load a plain mask after it in the same process. The fixtures are made
here: script lines that ask for gigabytes, a package whose entries claim more than it holds, a 16384 x 16384 PNG of
about a megabyte, a PNG whose first image-data chunk is empty (Debian's stb_image copies it from a null buffer),
render targets past the budget (made by a script and in the mask's render path) and an Update handler that keeps
64 MiB a frame."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Source/Rudi3R/Graphics"))
from gfxcheck import Checker, Xvfb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools"))
from mkpak import DEFAULT_BLOCK_KEY, checksum, scramble  # noqa: E402

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/lsan.supp")
BUDGET_ERROR = "Mask exceeds its memory budget: "
MIB = 1 << 20
BUDGET_MIB = 256
CUT_MS = 200

# (what, script line, the words the refusal names)
SCRIPT_CASES = [
    ("Array<int> a(0x3FFFFFF0)", "Array<int> a(0x3FFFFFF0);", "elements"),
    ("Array.Resize", "Array<int> a; a.Resize(0x3FFFFFF0);", "elements"),
    ("Array.Reserve", "Array<int> a; a.Reserve(0x3FFFFFF0);", "elements"),
    ("String.Resize(0xFFFFFFF0)", "String s; s.Resize(0xFFFFFFF0);", "a String"),
    ("VectorBuffer.Resize", "VectorBuffer b; b.Resize(0xFFFFFFF0);", "a Vector"),
    ("doubling a string", 'String s = "0123456789abcdef"; while (true) s += s;', "a String"),
    ("Image.SetSize(16384, 16384, 4)", "Image@ i = Image(); if (!i.SetSize(16384, 16384, 4)) Print(\"refused\");",
     "an image of 16384x16384"),
    ("Image.Resize(16384, 16384)", "Image@ i = Image(); i.SetSize(4, 4, 4); if (!i.Resize(16384, 16384)) "
     "Print(\"refused\");", "an image resized to 16384x16384"),
    ("arrays kept past the budget", "Array<Array<int>@> keep; while (true) keep.Push(Array<int>(0x1000000));",
     "elements"),
    ("a vertex buffer of 2^26 vertices",
     "VertexBuffer@ v = VertexBuffer(); v.shadowed = true; v.SetSize(0x4000000, MASK_POSITION | MASK_NORMAL);",
     "a GPU buffer"),
]
VALID_LINE = "Array<int> a(1000); String s = \"x\"; s.Resize(1000);"


def timed(command, env, timeout=300):
    """Runs command under GNU time: (exit status, output lines, peak RSS in bytes, wall seconds)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        result = subprocess.run(["/usr/bin/time", "-v", "-o", t.name] + command, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, env=env, timeout=timeout)
        report = t.read()
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report).group(1)) * 1024
    clock = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", report)
    seconds = int(clock.group(1) or 0) * 3600 + int(clock.group(2)) * 60 + float(clock.group(3))
    return result.returncode, result.stdout.splitlines(), peak, seconds


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, rows, extra=b""):
    """An RGB PNG, 8 bits, with rows (one deflated stream of filtered rows) and chunks in extra before it."""
    header = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + header + extra + rows + chunk(b"IEND", b"")


def zero_png(side=16384):
    """side x side RGB of zero rows: at 16384 about a megabyte that asks for 768 MiB of pixels."""
    packer = zlib.compressobj(9)
    row = bytes(1 + side * 3)
    packed = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
    return png(side, side, chunk(b"IDAT", packed))


def empty_idat_png():
    """A 2 x 2 PNG whose image data follows an empty first IDAT chunk."""
    rows = zlib.compress(bytes(1 + 2 * 3) * 2)
    return png(2, 2, chunk(b"IDAT", b"") + chunk(b"IDAT", rows))


def lz4_literals(data):
    """One LZ4 block of data stored as literals alone (a valid block any decoder reads)."""
    length = len(data)
    out = bytearray([min(length, 15) << 4])
    if length >= 15:
        rest = length - 15
        while rest >= 255:
            out.append(255)
            rest -= 255
        out.append(rest)
    return bytes(out) + data


def ulz4_package(files, claims=None):
    """A "ULZ4" package of files (name: bytes); claims (name: size) replace the sizes the table states."""
    claims = claims or {}
    entries = []
    for name, data in files.items():
        entry_checksum = checksum(data)
        block = lz4_literals(data)
        stored = struct.pack("<HH", len(data), len(block)) + scramble(block, entry_checksum ^ DEFAULT_BLOCK_KEY)
        entries.append((name.encode(), claims.get(name, len(data)), entry_checksum, stored))
    table_size = 12 + sum(len(n) + 1 + 12 for n, _, _, _ in entries)
    table = bytearray()
    offset = table_size
    for name, size, entry_checksum, stored in entries:
        table += name + b"\0" + struct.pack("<III", offset, size, entry_checksum)
        offset += len(stored)
    out = bytearray(b"ULZ4" + struct.pack("<II", len(entries), 0)) + table
    for entry in entries:
        out += entry[3]
    return bytes(out + struct.pack("<I", len(out) + 4))


def model_claiming(vertices):
    """A "UMDL" model header whose one vertex buffer claims vertices positions and normals."""
    return b"UMDL" + struct.pack("<III", 1, vertices, 3) + struct.pack("<II", 0, 0) + bytes(64)


def loader(body):
    return "namespace MaskEngine { void LoadMask(String d) { %s } }\n" % body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def main(runner, cli, assets):
    checker = Checker(cli)
    tmp = checker.tmp
    env = checker.env({"LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % SUPPRESSIONS})
    budget = BUDGET_MIB * MIB

    # Script requests, each a run of its own against a valid run's peak. The runner's own cut (5 s) leaves a slow
    # machine the time to reach the budget; the refusal must still come within a mask's cut and a second.
    def script(line):
        return timed([runner, "--memory-mib", str(BUDGET_MIB), "--line", line], env)

    code, lines, base_peak, base_time = script(VALID_LINE)
    checker.check(code == 0 and not any(BUDGET_ERROR in l for l in lines), "a small valid line runs (%d MiB peak)" %
                  (base_peak // MIB), lines)
    for what, line, named in SCRIPT_CASES:
        code, lines, peak, seconds = script(line)
        refusal = next((l for l in lines if BUDGET_ERROR in l), "")
        ran = [float(m.group(1)) for m in (re.match(r"line 1: \w+ in ([\d.]+) ms", l) for l in lines) if m]
        checker.check(named in refusal and ran and ran[0] < CUT_MS + 1000 and peak - base_peak < budget + 200 * MIB,
                      "%s: refused with the budget's error in %.0f ms, %d MiB over the valid run" %
                      (what, ran[0] if ran else -1, (peak - base_peak) // MIB), lines)

    masks = os.path.join(tmp, "masks")
    plain = os.path.join(masks, "plain", "mask.json")
    write(plain, '{"num_faces": 1}')

    def mask(name, description='{"num_faces": 1}', files=None):
        folder = os.path.join(masks, name)
        write(os.path.join(folder, "mask.json"), description)
        for relative, data in (files or {}).items():
            write(os.path.join(folder, relative), data)
        return os.path.join(folder, "mask.json")

    def package_mask(name, files, claims):
        folder = os.path.join(masks, name)
        write(os.path.join(folder, "mask.pak"), ulz4_package(files, claims))
        return os.path.join(folder, "mask.json")

    def render(masks_to_load, extra=()):
        command = [cli, "--assets", assets, "--log", "2"] + list(extra)
        for m in masks_to_load:
            command += ["--load", m]
        code, lines, peak, seconds = timed(command, checker.env(env))
        statuses = [int(m.group(1)) for m in (re.match(r"load .*: status (\d+)$", l) for l in lines) if m]
        return code, lines, peak, seconds, statuses

    texture_loader = loader('Texture2D@ t = cache.GetResource("Texture2D", "Textures/t.png"); '
                            'Print(t is null ? "script: no texture" : "script: texture");')
    description = '{"num_faces": 1}'
    cases = [
        ("a package entry claiming 0xFFFFFFF0 bytes of Load.as",
         package_mask("claimedscript", {"mask.json": description.encode(),
                                        "ScriptEngine/Load.as": loader('Print("script: ran");').encode()},
                      {"ScriptEngine/Load.as": 0xFFFFFFF0}),
         "File entry ScriptEngine/Load.as claims more data than package file", True),
        ("a packed model claiming 2^26 vertices",
         package_mask("claimedmodel", {"mask.json": description.encode(),
                                       "ScriptEngine/Load.as": loader(
                                           'Model@ m = cache.GetResource("Model", "Models/big.mdl");').encode(),
                                       "Models/big.mdl": model_claiming(1 << 26)},
                      {"Models/big.mdl": (1 << 26) * 24 + 40}),
         "File entry Models/big.mdl claims more data than package file", True),
        ("a 16384 x 16384 PNG of about a megabyte",
         mask("hugepng", files={"ScriptEngine/Load.as": texture_loader, "Textures/t.png": zero_png()}),
         BUDGET_ERROR + "decoding an image of 16384x16384", True),
        ("a PNG whose first IDAT is empty",
         mask("emptyidat", files={"ScriptEngine/Load.as": texture_loader, "Textures/t.png": empty_idat_png()}),
         "PNG first IDAT chunk is empty", False),
        ("eight 4096 x 4096 render targets",
         mask("targets", files={"ScriptEngine/Load.as": loader(
             'Array<Texture2D@> keep; for (int i = 0; i < 8; ++i) { Texture2D@ t = Texture2D(); '
             'if (!t.SetSize(4096, 4096, GetRGBAFormat(), TEXTURE_RENDERTARGET)) Print("script: refused"); '
             'keep.Push(t); }')}),
         BUDGET_ERROR + "a texture of 4096x4096", True),
        ("a 16384 x 16384 render target",
         mask("target", files={"ScriptEngine/Load.as": loader(
             'Texture2D@ t = Texture2D(); t.SetSize(16384, 16384, GetRGBAFormat(), TEXTURE_RENDERTARGET);')}),
         BUDGET_ERROR + "a texture of 16384x16384", True),
    ]
    with Xvfb() as xvfb:
        checker.display = xvfb.display
        code, lines, base_peak, base_seconds, statuses = render([plain])
        checker.check(code == 0 and statuses == [0], "the plain mask loads (%d MiB peak)" % (base_peak // MIB), lines)
        # (what, mask, the error, whether the mask's load fails: a refused texture leaves the mask without it)
        for what, path, expected, fails in cases:
            code, lines, peak, seconds, statuses = render([path, plain])
            crashed = any("runtime error" in l or "AddressSanitizer" in l for l in lines)
            checker.check(code == 0 and not crashed and any(expected in l for l in lines) and len(statuses) == 2
                          and (statuses[0] != 0) == fails and statuses[1] == 0,
                          "%s: \"%s\", %s, the plain mask loads after it" %
                          (what, expected, "the load fails" if fails else "the mask goes on without it"), lines)
            # The bad mask's load is what this run has over the plain one.
            checker.check(peak - base_peak < budget + 200 * MIB and seconds - base_seconds < (CUT_MS + 1000) / 1000,
                          "%s: %d MiB over the plain run's peak, %.2f s longer" %
                          (what, (peak - base_peak) // MIB, seconds - base_seconds), lines)
        # The process's setting: with 32 MiB the first 4096 x 4096 target (64 MiB) is already refused.
        code, lines, _, _, statuses = render([cases[4][1], plain], ["--memory-mib", "32"])
        refusals = [l for l in lines if BUDGET_ERROR + "a texture of 4096x4096" in l]
        checker.check(statuses == [2, 0] and refusals and "with 0 of 33554432 held" not in refusals[0] and
                      refusals[0].endswith("of 33554432 held"), "--memory-mib 32: the budget is 32 MiB", lines)

        # An Update handler that keeps 64 MiB a frame: the frame past the budget is refused and the mask cleared,
        # the frames after it go through without it.
        keeper = mask("keeper", files={"ScriptEngine/Load.as":
                                       "Array<Array<int>@> keep;\n"
                                       "void Keep(StringHash t, VariantMap& d) { keep.Push(Array<int>(0x1000000)); "
                                       "Print(\"script: kept \" + keep.length); }\n" +
                                       loader('SubscribeToEvent("Update", "Keep");')})
        frame = os.path.join(tmp, "frame.png")
        write(frame, png(64, 48, chunk(b"IDAT", zlib.compress(bytes(1 + 64 * 3) * 48))))
        code, lines, peak, seconds = timed([cli, "--assets", assets, "--log", "3", "--mask", os.path.dirname(keeper),
                                            "--in", frame, "--frames", "12"], checker.env(env))
        kept = [l for l in lines if l.startswith("script: kept")]
        checker.check(code == 0 and any(BUDGET_ERROR in l for l in lines) and
                      len([l for l in lines if "ERROR: Mask cleared: " + BUDGET_ERROR in l]) == 1 and 2 <= len(kept) < 5
                      and any(l.startswith("frame: ") for l in lines),
                      "an Update handler keeping 64 MiB a frame: refused at the budget, the mask cleared, every frame "
                      "still drawn (%d kept)" % len(kept), lines)
        checker.check(peak - base_peak < budget + 200 * MIB,
                      "the Update handler: %d MiB over the plain run's peak" % ((peak - base_peak) // MIB), lines)

        # Eight 16384 x 16384 render targets in the mask's own render path: each refused when the view would make
        # it, the mask cleared after that frame, the frames drawn on without it.
        with open(os.path.join(assets, "RenderPaths", "init_pass.xml")) as f:
            path = f.read()
        targets = "".join('<rendertarget name="big%d" size="16384 16384" format="rgba" />'
                          '<command type="clear" color="0 0 0 0" output="big%d" />\n' % (i, i) for i in range(8))
        pathmask = mask("renderpath", files={"RenderPaths/init_pass.xml": path.replace("<renderpath>\n",
                                                                                       "<renderpath>\n" + targets, 1)})
        code, lines, peak, seconds = timed([cli, "--assets", assets, "--log", "2", "--mask", os.path.dirname(pathmask),
                                            "--in", frame, "--frames", "4"], checker.env(env))
        checker.check(code == 0 and any(BUDGET_ERROR + "a texture of 16384x16384" in l for l in lines) and
                      len([l for l in lines if "ERROR: Mask cleared: " + BUDGET_ERROR in l]) == 1 and
                      any(l.startswith("frame: ") for l in lines) and peak - base_peak < budget + 200 * MIB,
                      "eight 16384 x 16384 targets in the render path: refused, the mask cleared, the frames drawn, "
                      "%d MiB over the plain run's peak" % ((peak - base_peak) // MIB), lines)
    checker.finish()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
