#!/usr/bin/python3
"""The colour filter, patch and light effects drawn into camera frames on a private Xvfb.

  scene_effects_check.py MASK_RENDER_CLI EFFECT_QUAD_PROBE ASSET_DIR SKIMAGE_PHOTOS_SCRIPT

- A colour filter whose look-up table (made by numpy in the table layout of Shaders/GLSL/ColorFilter.glsl) inverts:
  on python3-skimage's astronaut at 640 x 480, ImageMagick's PSNR against `convert in.png -negate` is 30 dB or more;
  an identity table gives 35 dB or more against the input.
- A 10 x 10 patch at "rt_corner" with offset [-20, -20] on a 640 x 480 frame: the red blob ImageMagick finds is
  10 x 10 pixels and centred at (620, 20) within a pixel; under an inverting colour filter it is cyan.
- "fullscreen" patches of a 100 x 100 image on a 1280 x 720 frame: with "fit" "pad" the image shows whole at its
  own aspect ratio, with "crop" its middle rows fill the frame; ImageMagick finds the image (and a band of it) where
  a transcription of the fit rule puts them.
- "mouth_open" patches with "MouthTrigger" reports the probe sends on the renderer's thread: a 0.5 s show delay
  holds, a close 0.2 s after the open cancels the pending show, a 0.3 s hide delay holds.
- An "ambient" light: a lit quad (diffuse colour only) shows ambient x diffuse (numpy) within the I420 round trip.
- Bad descriptions give each its text and a failed list, no crash (the sanitizers watch the run)."""
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Source/Rudi3R/Graphics"))
from gfxcheck import Checker, Xvfb, run_watched  # noqa: E402

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/lsan.supp")

# Frame time of each mouth case's runs is (frames - 1) x 100 ms; the reports are sent at their times.
MOUTH_CASES = [
    # (description keys, reports, [(ms, shown)])
    ({"show_delay": 0.5}, "100:1", [(400, False), (700, True)]),
    ({"show_delay": 0.5}, "100:1,300:0", [(700, False), (1000, False)]),
    ({"hide_delay": 0.3}, "100:1,300:0", [(200, True), (500, True), (700, False)]),
]

FACE = {"valid": True, "faces": [{"detected": True, "rendering": [-2, 2, -1.5, 1.5, 0, 0, 0, 0, 0, 0]}]}


def psnr(a, b):
    out = subprocess.run(["compare", "-metric", "PSNR", a, b, "null:"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=60).stdout.split()
    try:
        return float(out[0])
    except (IndexError, ValueError):
        return 0.0


def fit(mode, target, image):
    """The fit rule: (billboard size, UV rectangle (x0, y0, x1, y1)) of a full-screen patch of pixel size image."""
    a, r = image[0] / image[1], target[0] / target[1]
    if mode == "pad":
        return ((a * target[1], target[1]) if r > a else (target[0], target[0] / a)), (0.0, 0.0, 1.0, 1.0)
    if r > a:
        m = 0.5 * (1 - a / r)
        return target, (0.0, m, 1.0, 1.0 - m)
    m = 0.5 * (1 - r / a)
    return target, (m, 0.0, 1.0 - m, 1.0)


def box(png, colour):
    """(w, h, x, y) of the pixels near colour, by ImageMagick; None without any."""
    out = subprocess.run(["convert", png, "-fuzz", "25%", "-fill", "black", "+opaque", colour, "-trim", "-format",
                          "%w %h %X %Y", "info:"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         timeout=60).stdout.split()
    w, h, x, y = (int(v) for v in out)
    return None if (w, h) == (1, 1) else (w, h, x, y)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cli, probe, assets, photos = sys.argv[1:]
    checker = Checker(cli)
    tmp = checker.tmp
    subprocess.run(["bash", photos, tmp], check=True, timeout=300)
    picture = os.path.join(tmp, "f.png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(tmp, "astronaut.png"),
                    "-vf", "crop=512:384:0:0,scale=640:480", picture], check=True, timeout=120)
    grey = os.path.join(tmp, "grey.png")
    subprocess.run(["convert", "-size", "640x480", "xc:gray50", "PNG24:" + grey], check=True, timeout=60)
    mask = os.path.join(tmp, "mask")
    os.makedirs(os.path.join(mask, "Textures"))
    with open(os.path.join(mask, "mask.json"), "w") as f:
        json.dump({"num_faces": 1}, f)
    subprocess.run(["convert", "-size", "4x4", "xc:red", "PNG24:" + os.path.join(mask, "Textures", "red.png")],
                   check=True, timeout=60)
    # The table layout: 256 x 1, texel i holding the new value of each channel whose old value is i.
    ramp = np.arange(256, dtype=np.uint8)
    for name, table in (("invert", 255 - ramp), ("identity", ramp)):
        Image.fromarray(np.stack([table] * 3, -1)[None, :, :]).save(os.path.join(mask, "Textures", name + ".png"))
    face = os.path.join(tmp, "face.json")
    with open(face, "w") as f:
        json.dump(FACE, f)

    environment = checker.env()
    environment.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" % SUPPRESSIONS)

    def draw(program, effects, out, source, *extra):
        listing = out + ".json"
        with open(listing, "w") as f:
            json.dump(effects, f)
        command = [program, "--assets", assets, "--mask", mask, "--in", source, "--out", out, "--effects", listing]
        result = run_watched(command + list(extra), 120, env=environment)
        return result.returncode, result.stdout.splitlines()

    with Xvfb() as xvfb:
        checker.display = xvfb.display
        environment["DISPLAY"] = xvfb.display

        negated = os.path.join(tmp, "negated.png")
        subprocess.run(["convert", picture, "-negate", negated], check=True, timeout=60)
        # A pass after the filter (here one copying the picture) keeps the filter a pass of its own on the GPU;
        # without one the filter may recolour the read-back frame instead: both give the table's picture.
        copy = {"name": "postprocess", "pass": "RenderPaths/viewport_pass.xml"}
        for table, reference, floor, after in (("invert", negated, 30.0, []), ("identity", picture, 35.0, []),
                                               ("invert", negated, 30.0, [copy])):
            out = os.path.join(tmp, "filter_%s.png" % table)
            code, lines = draw(cli, [{"name": "color_filter", "lut": "Textures/%s.png" % table}] + after, out, picture,
                               "--frames", "2", "--log", "1")
            value = psnr(reference, out) if code == 0 else 0.0
            checker.check(code == 0 and value >= floor, "colour filter, %s table%s: %.1f dB against %s (%.0f or more)"
                          % (table, ", a copying pass after it" if after else "", value, os.path.basename(reference),
                             floor), lines)

        out = os.path.join(tmp, "corner.png")
        code, lines = draw(cli, [{"name": "patch", "anchor": "rt_corner", "offset": [-20, -20], "size": [5, 5],
                                  "visible": "always", "texture": {"texture": "Textures/red.png",
                                                                   "blend_mode": "replace"}}],
                           out, grey, "--frames", "2", "--log", "1")
        blob = box(out, "red") if code == 0 else None
        centre = (blob[2] + blob[0] / 2.0, blob[3] + blob[1] / 2.0) if blob else None
        checker.check(blob is not None and blob[:2] == (10, 10) and abs(centre[0] - 620) <= 1 and
                      abs(centre[1] - 20) <= 1, "rt_corner patch: 10 x 10 blob centred at (620, 20) (got %s)" % (blob,),
                      lines)

        # The filter recolours what the mask draws as well as the picture under it: the red patch comes out cyan.
        out = os.path.join(tmp, "corner_inverted.png")
        code, lines = draw(cli, [{"name": "patch", "anchor": "rt_corner", "offset": [-20, -20], "size": [5, 5],
                                  "visible": "always", "texture": {"texture": "Textures/red.png",
                                                                   "blend_mode": "replace"}},
                                 {"name": "color_filter", "lut": "Textures/invert.png"}],
                           out, grey, "--frames", "2", "--log", "1")
        blob = box(out, "cyan") if code == 0 else None
        checker.check(blob is not None and blob[:2] == (10, 10) and box(out, "red") is None,
                      "rt_corner patch under an inverting filter: a 10 x 10 cyan blob, no red (got %s)" % (blob,),
                      lines)

        # The image: red with a green top eighth (cropped away) and a blue band at rows 64..79 of 256.
        banded = os.path.join(mask, "Textures", "banded.png")
        subprocess.run(["convert", "-size", "256x256", "xc:red", "-fill", "lime", "-draw", "rectangle 0,0 255,31",
                        "-fill", "blue", "-draw", "rectangle 0,64 255,79", "PNG24:" + banded], check=True, timeout=60)
        frame = os.path.join(tmp, "grey720.png")
        subprocess.run(["convert", "-size", "1280x720", "xc:gray50", "PNG24:" + frame], check=True, timeout=60)
        for mode in ("pad", "crop"):
            out = os.path.join(tmp, "fullscreen_%s.png" % mode)
            code, lines = draw(cli, [{"name": "patch", "anchor": "fullscreen", "fit": mode, "visible": "always",
                                      "size": [100, 100], "texture": {"texture": "Textures/banded.png",
                                                                      "blend_mode": "replace"}}],
                               out, frame, "--frames", "2", "--log", "1")
            (w, h), (u0, v0, u1, v1) = fit(mode, (1280, 720), (100, 100))
            left, top = (1280 - w) / 2, (720 - h) / 2
            # Screen rows of texture row t (of 256), through the UV rectangle; the band's edges blur over a
            # magnified texel and the colour fuzz, so 5 pixels of slack (no crop would put it 140 pixels lower).
            row = lambda t: top + (t / 256.0 - v0) / (v1 - v0) * h  # noqa: E731
            shown = [box(out, c) if code == 0 else None for c in ("red", "lime", "blue")]
            wanted_blue = (w, row(80) - row(64), left, row(64))
            green_hidden = row(32) <= top
            ok = code == 0 and shown[2] is not None and all(abs(p - q) <= 5 for p, q in zip(shown[2], wanted_blue))
            ok = ok and (shown[1] is None) == green_hidden
            checker.check(ok, "fullscreen %s: size %gx%g, UV y %.5f..%.5f: blue band %s (got %s), green %s"
                          % (mode, w, h, v0, v1, tuple(round(v, 1) for v in wanted_blue), shown[2],
                             "hidden" if green_hidden else "shown"), lines)

        for keys, reports, samples in MOUTH_CASES:
            patch = dict({"name": "patch", "anchor": "free", "size": [5, 5], "visible": "mouth_open",
                          "texture": {"texture": "Textures/red.png", "blend_mode": "replace"}}, **keys)
            for ms, shown in samples:
                out = os.path.join(tmp, "mouth.png")
                code, lines = draw(probe, [patch], out, grey, "--face", face, "--mouth", reports, "--frames",
                                   str(ms // 100 + 1), "--frame-step", "100")
                seen = code == 0 and box(out, "red") is not None
                checker.check(code == 0 and seen == shown, "%s, reports %s: %s at %d ms"
                              % (json.dumps(keys), reports, "shown" if shown else "hidden", ms), lines)

        ambient, diffuse = np.array([0.2, 0.4, 0.6]), np.array([0.5, 0.8, 1.0])
        out = os.path.join(tmp, "ambient.png")
        code, lines = draw(probe, [{"name": "light", "type": "ambient", "color": list(ambient)},
                                   {"name": "test_quad", "position": [0, 0], "size": [40, 40],
                                    "texture": {"technique": "Techniques/NoTexture.xml", "color": list(diffuse)}}],
                           out, grey, "--frames", "2")
        got = np.asarray(Image.open(out).convert("RGB"), dtype=np.float64)[230:250, 310:330].mean(axis=(0, 1)) \
            if code == 0 else np.zeros(3)
        wanted = 255.0 * ambient * diffuse
        checker.check(code == 0 and np.abs(got - wanted).max() <= 4.0,
                      "ambient light: the lit quad shows ambient x diffuse %s (got %s)"
                      % (np.round(wanted, 1), np.round(got, 1)), lines)

        bad = [
            ({"name": "color_filter", "lut": "Textures/invert.png", "pass": "RenderPaths/main_pass.xml"},
             "colorfilter: failed to find render path command"),
            ({"name": "postprocess"}, "Pass file not specified"),
            ({"name": "light", "type": "ambient", "nface": 3}, "Failed to init effect 'light' : nface is out of range"),
            ({"name": "patch", "anchor": "rt_corner"}, "Failed to init texture"),
            ({"name": "patch", "texture": "Textures/red.png"}, "Anchor not specified"),
            ({"name": "patch", "texture": "Textures/red.png", "anchor": "beard"}, "Invalid anchor name: beard"),
        ]
        for description, text in bad:
            out = os.path.join(tmp, "bad.png")
            code, lines = draw(cli, [description], out, grey, "--log", "1")
            errors = [line.split("] ", 1)[-1] for line in lines if "ERROR: " in line]
            checker.check(code == 1 and errors.count("ERROR: " + text) == 1 and "effects: failed, 0 in the list" in lines,
                          "%s: %r once, no crash" % (json.dumps(description), text), lines)
        code, lines = draw(cli, [{"name": "light", "type": "sun"}], os.path.join(tmp, "sun.png"), grey, "--log", "1")
        checker.check(code == 0 and any(line.endswith("ERROR: Invalid light type 'sun'") for line in lines)
                      and "effects: ok, 1 in the list" in lines, "light type sun: its error, made as directional", lines)
    checker.finish()


if __name__ == "__main__":
    main()
