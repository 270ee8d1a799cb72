#!/usr/bin/python3
"""Masks drawn into camera frames through the renderer's thread proxy, on a private Xvfb, judged by outside tools.

  mask_frame_check.py MASK_RENDER_CLI MASK_PROXY_PROBE ASSET_DIR PHOTOS_SCRIPT

The picture is python3-skimage's astronaut, its top 512 x 384 scaled to 640 x 480 by ffmpeg. A mask without content
gives the camera picture back: ImageMagick's PSNR against ffmpeg's own yuv420p round trip of the picture is 35 dB or
more (no flip, mirror or colour shift). A mask with its own render path that lays a half-transparent red over the
picture comes back with the mean colour numpy's blend of the round trip predicts, within 2 %. --max-area 100000
gives a 362 x 272 picture (identify). A red 10-pixel dot the test puts at the face's nose lands, by ImageMagick's
centroid, within 2 pixels of where a Python transcription of the placement rules puts it, for frame rotations 0
and 90, a face angle of 90 and camera locations 2 and 3. The proxy probe: three loads queued while "m.rudi" is busy are reported in
order with the two superseded ones cancelled; a clear is reported; "m.rudi" is a thread of the process (procfs)
only while a renderer lives, also after a start on assets that fail; NV12 and short frames, and a frame whose
"Update" handler changed the device mode, come back byte for byte; the first frame after a load is updated twice
with no time passing, later ones by their time step (0 when older); an invalid result leaves both face nodes off."""
import json
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Source/Rudi3R/Graphics"))
from gfxcheck import Checker, Xvfb, run_watched  # noqa: E402

TINT_PASS = """<renderpath>
    <command type="clear" color="0 0 0 0" depth="1.0" stencil="0" />
    <command type="quad" vs="YuvBackground" ps="YuvBackground" output="viewport">
        <texture unit="diffuse" name="src_frame_y" />
        <texture unit="normal" name="src_frame_u" />
        <texture unit="specular" name="src_frame_v" />
    </command>
    <command type="quad" vs="Tint" ps="Tint" blend="alpha" output="viewport" />
</renderpath>
"""
TINT_SHADER = """#include "Compat.glsl"
#ifdef COMPILEVS
#ifdef GL3
uniform CameraVS { mat4 cViewProj; vec4 cGBufferOffsets; };
uniform ObjectVS { mat4 cModel; };
#else
uniform mat4 cViewProj;
uniform mat4 cModel;
#endif
VERTEX_IN vec4 iPos;
#endif
void VS() { gl_Position = iPos * cModel * cViewProj; }
void PS() { fragColor = vec4(1.0, 0.0, 0.0, 0.5); }
"""


FACE_NODES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../masks/face/face_nodes.cc")
# (rotation, face angle, camera location) of the dot's cases.
DOT_CASES = [(0, 0, 2), (90, 0, 0), (0, 90, 3), (0, 90, 2)]


def rx(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])


def ry(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])


def rz(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


def face_result():
    """A face whose model points are those of the point table, the nose tip at a known place."""
    source = open(FACE_NODES).read()
    names = []
    for first, second in re.findall(r'\{"[a-z_0-9]+", "(\w+)", (?:"(\w+)"|nullptr)\}', source):
        names += [n for n in (first, second) if n and n not in names]
    n = len(names)
    xs = [0.01 * i - 0.3 for i in range(n)]
    ys = [0.02 * i - 0.4 for i in range(n)]
    zs = [0.5] * n
    nose = names.index("NoseTip")
    xs[nose], ys[nose], zs[nose] = 0.2, 0.1, 0.5
    return {"valid": True, "vertex_count": n, "face_model_version": 0,
            "poi_map": {name: i for i, name in enumerate(names)},
            "faces": [{"detected": True, "box": [100, 100, 200, 200], "landmarks": [0.0] * 136,
                       "pose_rotation": [0, 0, 0], "pose_position": [0, 0, 0], "raw_confidence": 1,
                       "confidence": 1, "rendering": [-2, 2, -1.5, 1.5, 0.1, -0.2, 0.15, 0.3, -0.2, 0],
                       "image_size": [640, 480], "vertices": xs + ys + zs}]}, nose


def nose_pixel(result, nose, width, height, rotation, face_angle, location):
    """Where the placement rules put the nose: the frame angle, the face node's scale, position and P x Y x R
    rotation from the projection window, the point (x, -y, z), then the camera rolled by -angle, orthographic over
    the frame and flipped, so that rows count down from the top."""
    a = face_angle % 360
    if location == 3:
        a = (360 - a) % 360
    angle = (rotation + a) % 360
    left, right, bottom, top, rot_x, rot_y, rot_z, tx, ty, _ = result["faces"][0]["rendering"]
    ex, ey = right - left, top - bottom
    if angle in (90, 270):
        ex, ey = ey, ex
    sx, sy = width / ex, height / ey
    position = np.array([width * tx / ex, height * ty / ey, 500 * sx])
    rotation_matrix = rx(-rot_x) @ ry(-rot_y) @ rz(rot_z)
    v, n = result["faces"][0]["vertices"], result["vertex_count"]
    point = np.array([v[nose], -v[n + nose], v[2 * n + nose]])
    world = position + rotation_matrix @ (np.array([sx, sy, sx]) * point)
    view = rz(np.radians(-angle)).T @ world
    return width / 2 + view[0], height / 2 - view[1]


def centroid(png):
    """ImageMagick's centroid of the marked pixels (red in the dotted picture only), in pixel-centre coordinates."""
    out = subprocess.run(["identify", "-verbose", "-moments", png], stdout=subprocess.PIPE, text=True).stdout
    match = re.search(r"Centroid: ([-\d.]+),([-\d.]+)", out)
    return (float(match.group(1)), float(match.group(2))) if match else None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def rgb(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cli, probe, assets, photos_script = sys.argv[1:]
    checker = Checker(cli)
    tmp = checker.tmp
    subprocess.run(["bash", photos_script, tmp], check=True)
    picture = os.path.join(tmp, "f.png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(tmp, "astronaut.png"),
                    "-vf", "crop=512:384:0:0,scale=640:480", picture], check=True)
    yuv = os.path.join(tmp, "f.yuv")
    reference = os.path.join(tmp, "reference.png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", picture, "-pix_fmt", "yuv420p", "-f", "rawvideo",
                    yuv], check=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x480",
                    "-i", yuv, reference], check=True)

    empty = os.path.join(tmp, "empty")
    write(os.path.join(empty, "mask.json"), "{}")
    tint = os.path.join(tmp, "tint")
    write(os.path.join(tint, "mask.json"), "{}")
    write(os.path.join(tint, "RenderPaths", "init_pass.xml"), TINT_PASS)
    write(os.path.join(tint, "Shaders", "GLSL", "Tint.glsl"), TINT_SHADER)

    def draw(mask, out, *extra):
        result = run_watched([cli, "--assets", assets, "--mask", mask, "--in", picture, "--out", out, "--log", "1"]
                             + list(extra), 120, env=checker.env())
        return result.returncode, result.stdout.splitlines()

    with Xvfb() as xvfb:
        checker.display = xvfb.display
        out = os.path.join(tmp, "empty.png")
        code, lines = draw(empty, out)
        psnr = subprocess.run(["compare", "-metric", "PSNR", reference, out, "null:"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True).stdout.strip() if code == 0 else "0"
        checker.check(code == 0 and float(psnr.split()[0]) >= 35.0,
                      "empty mask: %s dB against ffmpeg's yuv420p round trip (35 or more)" % psnr, lines)

        out = os.path.join(tmp, "tint.png")
        code, lines = draw(tint, out)
        if code == 0:
            predicted = 0.5 * np.array([255.0, 0.0, 0.0]) + 0.5 * rgb(reference)
            measured = rgb(out)
            means, expected = measured.mean(axis=(0, 1)), predicted.mean(axis=(0, 1))
            checker.check(np.all(np.abs(means - expected) <= 0.02 * 255),
                          "tint: mean colour %s, the blend predicts %s (within 2 %%)" % (means.round(1),
                                                                                         expected.round(1)))
        else:
            checker.check(False, "tint mask drawn", lines)

        out = os.path.join(tmp, "small.png")
        code, lines = draw(empty, out, "--max-area", "100000")
        size = subprocess.run(["identify", "-format", "%wx%h", out], stdout=subprocess.PIPE, text=True).stdout
        checker.check(code == 0 and size == "362x272" and "frame: 362x272" in lines,
                      "--max-area 100000 on 640 x 480: %s (362x272)" % size, lines)

        # The test dot at the nose, against the placement rules transcribed above.
        result, nose = face_result()
        face = os.path.join(tmp, "face.json")
        with open(face, "w") as f:
            json.dump(result, f)
        for rotation, face_angle, location in DOT_CASES:
            args = ["--rotation", str(rotation), "--face-angle", str(face_angle), "--camera-location", str(location)]
            plain, dotted, blob = (os.path.join(tmp, n) for n in ("plain.png", "dotted.png", "blob.png"))
            code1, lines1 = draw(empty, plain, "--face", face, *args)
            code2, lines2 = draw(empty, dotted, "--face", face, "--dot", "nose", *args)
            red = "(%s.r>0.8&&%s.g<0.25&&%s.b<0.25)"
            subprocess.run(["convert", dotted, plain, "-fx", "%s&&!%s?1:0" % (red % ("u", "u", "u"), red % ("v", "v", "v")),
                            "-colorspace", "gray", blob], check=False)
            found = centroid(blob) if code1 == 0 and code2 == 0 else None
            x, y = nose_pixel(result, nose, 640, 480, rotation, face_angle, location)
            expected = (x - 0.5, y - 0.5)
            checker.check(found is not None and abs(found[0] - expected[0]) <= 2 and abs(found[1] - expected[1]) <= 2,
                          "dot at the nose, rotation %d, face angle %d, location %d: %s, the rules say (%.1f, %.1f)"
                          % (rotation, face_angle, location, found, expected[0], expected[1]), lines1 + lines2)

        # llvmpipe's own worker threads would carry the name of the thread that made them.
        result = run_watched([probe, assets, os.path.join(empty, "mask.json")], 120,
                             env=checker.env({"LP_NUM_THREADS": "0"}))
        report = {}
        for line in result.stdout.splitlines():
            match = re.match(r"^([a-z0-9_]+): (.*)$", line)
            if match:
                report[match.group(1)] = json.loads(match.group(2))
        checker.check(result.returncode == 0, "the proxy probe runs", result.stdout.splitlines())
        cases = [
            ("Create over bad assets: null and no thread left",
             report.get("bad_assets_null") is True and report.get("bad_assets_threads") == 0),
            ("\"m.rudi\" in procfs while the renderer lives, gone after", report.get("threads_during") == 1
             and report.get("threads_after") == 0),
            ("three loads while busy: cancelled, cancelled, loaded, in order",
             [s for s in report.get("statuses", [])[1:]] == [["B", 1], ["C", 1], ["D", 0]]),
            ("ClearMaskAsync is reported", report.get("cleared") == 1),
            ("an NV12 frame comes back byte for byte", report.get("untouched_nv12") is True),
            ("a short I420 frame comes back byte for byte", report.get("untouched_short") is True),
            ("the first frame: two updates, no time passing", report.get("frame1_steps") == [0.0, 0.0]),
            ("the next frame: one update of its time step", report.get("frame2_steps") == [0.033]),
            ("an older frame: time step 0", report.get("older_steps") == [0.0]),
            ("an invalid result: both face nodes off", report.get("invalid_faces") == [False, False]),
            ("an Update handler changing the device mode: that frame untouched",
             report.get("mode_changed_untouched") is True),
            ("the next frame is drawn at its size again", report.get("next_size") == [640, 480]
             and report.get("next_drawn") is True),
        ]
        for what, ok in cases:
            checker.check(ok, what, result.stdout.splitlines())
    checker.finish()


main()
