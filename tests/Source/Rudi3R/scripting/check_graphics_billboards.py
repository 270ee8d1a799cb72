#!/usr/bin/env python3
"""Billboard sets, particle effects and particle emitters from scripts (script_runner), judged by outside readers.

billboards.as runs with --call-all t_ (under the sanitizer build: the stale billboard and frame handles it writes
through after a resize, a removed set and a dropped effect must be clean):
- the face-camera and emitter-type enumerations; a new set's null billboard 0; new billboards disabled at their
  defaults; every billboard property lands in its own record field (lxml reads the engine's own "Billboards"
  attribute of the set); count clamps (20000 -> 16384, a top-bit value -> 0); the LOD bias floor; a null billboard
  handle raises "Null pointer access";
- the same members on an emitter, its particle count clamps, serializeParticles, effect, ApplyEffect and
  RemoveAllParticles;
- frames: SetColorFrame(5, f) on an empty list, grown texture frames, equal times inserted after, in-place writes
  then a stable sort, a frame of the list's own passed to calls that grow the list, removal on an empty list and
  past the end, counts above 65,536 refused with an error line, a clone's own frames and shared material; a null
  frame handle in each of the four frame calls raises "Null pointer access" and changes nothing;
- the probe effect built through setters and frame calls and saved with Save(XMLElement&) equals, under
  xmllint --c14n, the engine's save of the probe file it loaded; lxml finds its frame times and colours.
Scripts that declare a frame or billboard variable, or convert an emitter handle to a billboard set, do not compile;
their handle forms do.

usage: check_graphics_billboards.py SCRIPT_RUNNER DATA_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from lxml import etree

RUNNER, DATA = sys.argv[1:3]
FAILURES = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + str(detail)))
    if not ok:
        FAILURES.append(what)


def run(folder, script, *extra):
    result = subprocess.run([RUNNER, "--resource-dir", folder, "--file", script, "--json"] + list(extra),
                            capture_output=True, text=True, timeout=120)
    report = next((json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")), None)
    return result, report


def c14n(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(text)
    result = subprocess.run(["xmllint", "--c14n", path], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "xmllint --c14n reads %s" % name, result.stderr[-300:])
    return result.stdout


def variants(saved):
    root = etree.fromstring(saved.encode())
    items = root.xpath('attribute[@name="Billboards"]/variant')
    return [(v.get("type"), v.get("value")) for v in items]


def main():
    folder = tempfile.mkdtemp(prefix="check_graphics_billboards.")
    try:
        shutil.copy(os.path.join(DATA, "billboards.as"), folder)
        for sub in ("Particle", "Materials"):
            shutil.copytree(os.path.join(DATA, sub), os.path.join(folder, sub))
        result, report = run(folder, "billboards.as", "--call-all", "t_")
        check(report is not None and report.get("compiled"), "billboards.as compiles and runs",
              result.stdout[-1500:] + result.stderr[-1500:])
        if not report or not report.get("compiled"):
            return 1
        check("ERROR: AddressSanitizer" not in result.stderr, "no sanitizer report", result.stderr[-2000:])
        states = {c["decl"].split()[1].split("(")[0]: c for c in report["call_all"]}
        raising = {"t_nullBillboard", "t_nullAddColorFrame", "t_nullSetColorFrame", "t_nullAddTextureFrame",
                   "t_nullSetTextureFrame"}
        for name, call in states.items():
            if name in raising:
                check(call["state"] == "exception" and call["exception"] == "Null pointer access",
                      "%s raises Null pointer access" % name, call)
            else:
                check(call["state"] == "finished", "%s finishes" % name, call)
        g = report["globals"]

        check(g["faceModes"] == [0, 1, 2, 3, 4, 5] and g["emitterTypes"] == [0, 1],
              "FC_NONE..FC_DIRECTION are 0..5, EMITTER_SPHERE/BOX 0/1", (g["faceModes"], g["emitterTypes"]))

        # Billboard sets.
        check(g["emptyIsNull"], "billboards[0] of an empty set is null")
        check(g["newEnabled"] == [False] * 3 and g["newRecord"] == "0 0 0|1 1|0 1 0|0 0 1 1|1 1 1 1|0|off",
              "new billboards start disabled at the record defaults", (g["newEnabled"], g["newRecord"]))
        check(g["editedRecord"] == "1.5 -2.25 3|4 0.5|0 0.6 0.8|0.125 0.25 0.5 0.75|0.2 0.4 0.6 0.8|37.5|on",
              "a billboard handle reads back what it wrote", g["editedRecord"])
        # The engine's attribute, written from the records: record 1 holds each value in its own field.
        v = variants(g["savedSet"])
        want = [("Int", "3")] + [("Vector3", "0 0 0"), ("Vector2", "1 1"), ("Vector4", "0 0 1 1"),
                                 ("Color", "1 1 1 1"), ("Float", "0"), ("Vector3", "0 1 0"), ("Bool", "false")]
        want += [("Vector3", "1.5 -2.25 3"), ("Vector2", "4 0.5"), ("Vector4", "0.125 0.25 0.5 0.75"),
                 ("Color", "0.2 0.4 0.6 0.8"), ("Float", "37.5"), ("Vector3", "0 0.6 0.8"), ("Bool", "true")]
        want += want[1:8]
        check(v == want, "each billboard property is its record field (the set's saved Billboards)", v)
        check(g["counts"] == [3, 16384, 0], "numBillboards 3 stays, 20000 gives 16384, a top-bit value 0",
              g["counts"])
        check(g["lodBias"] == 0, "a negative animation LOD bias is stored as 0", g["lodBias"])
        check(g["staleWritten"], "writes through a stale billboard handle complete")

        # Emitters: the set's members with the same declarations, then the emitter's own.
        check(g["emitterRecord"] == "-1 2 0.5|0.25 3|0 1 0|0 0 1 1|1 1 1 1|0|on|5",
              "an emitter's billboards and face-camera mode work as a set's", g["emitterRecord"])
        check(g["particleCounts"] == [16384, 16384, 0, 0],
              "numParticles 20000 gives 16384 particles and billboards, a top-bit value 0", g["particleCounts"])
        check(not g["serializeRead"] and g["effectKept"], "serializeParticles and effect read back")
        check(g["appliedParticles"] == 7 and g["appliedSorted"], "ApplyEffect takes the effect's count and flags",
              (g["appliedParticles"], g["appliedSorted"]))
        check(g["aliveAfterRemoveAll"] == 0, "RemoveAllParticles disables every billboard", g["aliveAfterRemoveAll"])

        # Frames.
        check(g["grownColors"] == ["1 1 1 1@0"] * 5 + ["1 0 0 1@3"],
              "SetColorFrame(5, f) on an empty list gives 6, the new ones white at 0", g["grownColors"])
        check(g["grownTextures"] == ["0 0 1 1@0"] * 2, "grown texture frames cover UV 0,0 to 1,1 at 0",
              g["grownTextures"])
        check([round(x, 3) for x in g["equalTimeOrder"]] == [0.2, 0.1, 0.3],
              "a frame of an equal time goes after the stored one", g["equalTimeOrder"])
        check([round(x, 3) for x in g["sortedTimes"]] == [0.1, 0.3, 0.2],
              "times written through handles reorder only on sort, which is stable", g["sortedTimes"])
        check(g["selfCopies"] == ["0.5 0.25 0.125 1@0.75"] * 2 + ["0.25 0.5 0.75 1@0.5"] * 2,
              "a frame of the effect's own list survives calls that grow the list", g["selfCopies"])
        check(g["removals"] == [0, 0, 2, 2], "removal: nothing on an empty list, past the end the last frame",
              g["removals"])
        check(g["refusedCounts"] == [2, 0, 65536], "frame counts above 65,536 are refused, 65,536 is kept",
              g["refusedCounts"])
        for line in ("Can not make 70000 color frames", "Can not make 65537 texture frames",
                     "Can not set color frame 70000"):
            check(line in result.stderr + result.stdout, "the refusal logs \"%s\"" % line)
        check(g["cloneName"] == "" and g["cloneFrames"] == ["0.5 0.25 0.125 1@0.75", "41",
                                                            "0.5 0.25 0.125 1@9", "42"],
              "a clone has an empty name and its own frame lists", (g["cloneName"], g["cloneFrames"]))
        check(g["cloneSharesMaterial"], "a clone uses the same material object")
        check(g["nullCountsBefore"] == 101 and g["nullCountsAfter"] == [101, 1],
              "null frame handles change nothing", (g["nullCountsBefore"], g["nullCountsAfter"]))
        check(g["staleFramesWritten"], "writes through stale frame handles complete")

        # The built effect equals the loaded file's save, canonically; lxml reads its frames.
        built = c14n(folder, "built.xml", g["builtEffect"])
        loaded = c14n(folder, "loaded.xml", g["loadedEffect"])
        check(built and built == loaded, "the script-built effect saves as the loaded probe file does")
        root = etree.fromstring(g["builtEffect"].encode())
        fades = [(f.get("color"), float(f.get("time"))) for f in root.findall("colorfade")]
        anims = [(a.get("uv"), float(a.get("time"))) for a in root.findall("texanim")]
        check(fades == [("1 0 0 1", 0.0), ("0 1 0 0.5", 0.5), ("0 0 1 0", 2.0)],
              "the colour frames in time order", fades)
        check(anims == [("0 0 0.5 0.5", 0.0), ("0.5 0 1 0.5", 0.25)], "the texture frames in time order", anims)

        # Borrowed records cannot be values; an emitter is no billboard set by conversion.
        cases = [
            ("ColorFrame frame;", False), ("TextureFrame frame;", False), ("Billboard b;", False),
            ("ParticleEmitter@ e; BillboardSet@ s = e;", False),
            ("ColorFrame@ frame; TextureFrame@ t; Billboard@ b; ParticleEmitter@ e; Drawable@ d = e;", True),
        ]
        for body, compiles in cases:
            with open(os.path.join(folder, "case.as"), "w") as out:
                out.write("void t_case() { %s }\n" % body)
            _, case = run(folder, "case.as")
            got = bool(case and case.get("compiled"))
            check(got == compiles, "'%s' %s" % (body, "compiles" if compiles else "does not compile"), case)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
