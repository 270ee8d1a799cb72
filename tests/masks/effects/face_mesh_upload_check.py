#!/usr/bin/python3
"""Face-model effects on the same texture coordinates share one mesh, judged by apitrace.

  face_mesh_upload_check.py MASK_RENDER_CLI MASK_MESH_ASSETS ASSETS FACE_MODEL

mask_render_cli draws four frames of a face result holding the face kit's older face model (its vertices as the
face-model file gives them) through a mask carrying the face-mesh files mask_mesh_assets made, on a private X
display, once with one face-model effect, once with two of them on the same texture coordinates and once with two
that differ in "eyes". apitrace records the GL calls: the uploads of the mesh's vertex-buffer size (vertices x 32
bytes) are as many with two sharing effects as with one, and twice as many with two that cannot share.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import face_model_file

CLI, MESH_ASSETS, ASSETS, FACE_MODEL = sys.argv[1:5]
FACE_EFFECT = '{"name": "facemodel", "texture": {"texture": "Textures/checker.png"}%s}'
CONFIGS = {
    "one": [FACE_EFFECT % ""],
    "shared": [FACE_EFFECT % "", FACE_EFFECT % ', "pass": "same"'],
    "apart": [FACE_EFFECT % "", FACE_EFFECT % ', "pass": "same", "eyes": true'],
}
failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else " %s" % detail), flush=True)
    if not ok:
        failures.append(what)


def old_vertices():
    return face_model_file.old_vertices(FACE_MODEL)


def uploads(tmp, name, size):
    with open(os.path.join(tmp, name + ".json"), "w") as f:
        f.write("[%s]" % ", ".join(CONFIGS[name]))
    trace = os.path.join(tmp, name + ".trace")
    env = dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
    run = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", "apitrace", "trace", "-o", trace, CLI,
                          "--assets", ASSETS, "--mask", os.path.join(tmp, "mask"), "--in", os.path.join(tmp, "in.png"),
                          "--out", os.path.join(tmp, name + ".png"), "--face", os.path.join(tmp, "face.json"),
                          "--effects", os.path.join(tmp, name + ".json"), "--frames", "4", "--log", "1"],
                         env=env, capture_output=True, text=True, timeout=120)
    listed = "effects: ok, %d in the list" % len(CONFIGS[name]) in run.stdout
    check(run.returncode == 0 and listed, "%s: four frames drawn with the effects" % name, run.stdout + run.stderr)
    dump = subprocess.run(["apitrace", "dump", trace], capture_output=True, text=True,
                          timeout=120).stdout
    return sum(1 for line in dump.splitlines() if "glBuffer" in line and "size = %d," % size in line)


def main():
    tmp = tempfile.mkdtemp(prefix="face_mesh_upload_")
    try:
        subprocess.run([MESH_ASSETS, FACE_MODEL, "old", os.path.join(tmp, "mask")], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(tmp, "mask", "Textures"))
        subprocess.run(["convert", "-size", "64x64", "pattern:checkerboard",
                        "PNG24:" + os.path.join(tmp, "mask", "Textures", "checker.png")], check=True, timeout=60)
        subprocess.run(["convert", "-size", "640x480", "xc:gray", "PNG24:" + os.path.join(tmp, "in.png")], check=True,
                       timeout=60)
        with open(os.path.join(tmp, "mask", "mask.json"), "w") as f:
            f.write("{}\n")
        n, vertices = old_vertices()
        with open(os.path.join(tmp, "face.json"), "w") as f:
            json.dump({"valid": True, "vertex_count": n, "faces": [{"detected": True, "vertices": vertices}]}, f)
        counts = {name: uploads(tmp, name, 32 * n) for name in CONFIGS}
        print("uploads of %d bytes: %s" % (32 * n, counts))
        check(counts["one"] >= 4, "one effect: its mesh is uploaded every frame (%d)" % counts["one"])
        check(counts["shared"] == counts["one"], "two effects on the same texture coordinates: one vertex buffer",
              counts)
        check(counts["apart"] == 2 * counts["one"], "two effects differing in eyes: two vertex buffers", counts)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        sys.exit("%d check(s) failed" % len(failures))


main()
