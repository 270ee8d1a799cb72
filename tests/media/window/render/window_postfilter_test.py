#!/usr/bin/python3
"""The post-render filter of a call window on Mesa, judged on PNG dumps:
(1) a 640x480 testsrc2 picture with "effect=255;saturation=255;gs_alpha=0"
    (the blurred picture alone, colours kept) against ffmpeg's bilinear
    scale to 160x120, gblur sigma 12 and bilinear scale back: PSNR >= 28 dB
    (the two resamplers and blur edges differ, the picture is the same);
(2) "effect=0" draws exactly what no effect draws (ImageMagick AE = 0);
(3) "effect=255;saturation=0;gs_alpha=0" is grey: R = G = B within 2;
(4) a 642x481 view with downsample 4 makes 160x120 blur surfaces beside
    the full-size one (apitrace's record of glTexImage2D), and a change of
    saturation alone makes no new surface and links no new program;
(5) the blur programs of sigma 1 to 20 compile and link in Mesa with the
    varyings it reports and with 8 (sigma 12: 7 offset pairs per vertex, 5
    per fragment), and glslangValidator accepts every stage as GLSL ES."""
import json
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image

from window_shots import Shots, ffmpeg, page_reports, psnr, run

shots = Shots(sys.argv)
path = shots.path
failures = []

ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo",
       path("src.yuv"))
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", "-vf", "scale=642:481", "-pix_fmt",
       "yuv420p", "-f", "rawvideo", path("src642.yuv"))


def show(n, effect=None, size=(640, 480), name="src.yuv", paints=0):
    request = {"command": "show", "file": path(name), "type": "i420", "width": size[0], "height": size[1],
               "paints": paints}
    if effect is not None:
        request["effect"] = effect
    return [f"raw {n} {json.dumps(request)}", "expect-page '\"command\":\"shown\"' 30000"]


# Each case on its own element, so that each window starts with the
# defaults.
CASES = [("plain", None), ("blurred", "effect=255;saturation=255;gs_alpha=0"), ("off", "effect=0"),
         ("grey", "effect=255;saturation=0;gs_alpha=0")]
script = []
for n, (name, effect) in enumerate(CASES, start=1):
    script += [f"create {n}", f"view {n} 640 480", f'raw {n} {{"command":"element","number":{n}}}']
    script += show(n, effect)
    script.append(f"dump {n} {path(name + '.png')}")
# The blur programs on an element of its own (no window on it).
blur_element = len(CASES) + 1
os.makedirs(path("blur"), exist_ok=True)
blur = {"command": "blur_programs", "sigmas": list(range(1, 21)), "varyings": [0, 8], "folder": path("blur")}
script += [f"create {blur_element}", f"view {blur_element} 64 64",
           f'raw {blur_element} {{"command":"element","number":{blur_element}}}',
           f"raw {blur_element} {json.dumps(blur)}", "expect-page '\"command\":\"blur_programs_done\"' 60000"]
script += [f"destroy {n}" for n in range(blur_element, 0, -1)]
log = path("page.log")
shots.play(script, len(CASES) + 1, log)

# (1) Against ffmpeg's scale, gblur and scale of the plain picture.
ffmpeg("-i", path("plain.png"), "-vf", "scale=160:120:flags=bilinear,gblur=sigma=12,scale=640:480:flags=bilinear",
       path("reference.png"))
value = psnr(path("blurred.png"), path("reference.png"))
sharp = psnr(path("plain.png"), path("reference.png"))
print(f"blurred: {value:.2f} dB against ffmpeg (the sharp picture: {sharp:.2f} dB)")
if value < 28:
    failures.append(f"blurred: {value:.2f} dB against ffmpeg's blur, want >= 28")

# (2) No effect at all and effect 0 are the same picture.
ae = subprocess.run(["compare", "-metric", "AE", path("plain.png"), path("off.png"), "null:"],
                    capture_output=True, text=True).stderr.strip()
print(f"effect 0: AE {ae} against no effect")
if ae != "0":
    failures.append(f"effect=0: AE {ae} against no effect, want 0")

# (3) Saturation 0: grey, and not a flat picture.
grey = np.asarray(Image.open(path("grey.png")).convert("RGB"), dtype=np.int32)
spread = max(np.abs(grey[..., 0] - grey[..., 1]).max(), np.abs(grey[..., 1] - grey[..., 2]).max())
print(f"grey: channels differ by at most {spread}, levels {grey.min()}..{grey.max()}")
if spread > 2 or grey.max() - grey.min() < 30:
    failures.append(f"grey: channels differ by {spread} (want <= 2), levels {grey.min()}..{grey.max()}")

# (5) The blur programs.
results = next((p["results"] for p in page_reports(log) if p.get("command") == "blur_programs_done"), [])
if len(results) != 40:
    failures.append(f"blur programs: {len(results)} results, want 20 sigmas x 2 varying counts")
for r in results:
    if not r["linked"]:
        failures.append(f"blur program of sigma {r['sigma']} with {r['varyings']} varyings did not link")
sigma12 = [(r["varyings"], r["pairs"], r["per_vertex"]) for r in results if r["sigma"] == 12]
print("sigma 12 (varyings, pairs, per vertex):", sigma12)
if (8, 12, 7) not in sigma12:
    failures.append(f"sigma 12: {sigma12}, want 12 pairs of which 7 per vertex with 8 varyings")
stages = sorted(os.listdir(path("blur")))
for stage in stages:
    checked = subprocess.run(["glslangValidator", path("blur/" + stage)], capture_output=True, text=True)
    if checked.returncode != 0:
        failures.append(f"glslangValidator refuses {stage}: {checked.stdout[-300:]}")
# The numbers of sigma 12 against numpy's Gaussian: the weight of the centre,
# then 7 pairs' weights per vertex and 5 pairs' offsets and weights here.
s = 12.0
x = np.arange(0, 25)
w = np.exp(-x * x / (2 * s * s)) / np.sqrt(2 * np.pi * s * s)
w /= w[0] + 2 * w[1:].sum()
pair_w = w[1::2] + w[2::2]
pair_o = (x[1::2] * w[1::2] + x[2::2] * w[2::2]) / pair_w
want = [w[0]] + [v for v in pair_w[:7] for _ in (0, 1)] + [v for o, p in zip(pair_o[7:], pair_w[7:]) for v in (o, p, o, p)]
text = open(path("blur/blur_12_8.frag")).read()
got = [float(v) for v in re.findall(r"[*] ([0-9.e+-]+)[);]", text)]
if len(got) != len(want) or not np.allclose(got, want, rtol=1e-5, atol=0):
    failures.append(f"sigma 12 with 8 varyings: fragment numbers {got}, numpy gives {list(np.round(want, 6))}")
print(f"glslangValidator: {len(stages)} stages checked")

# (4) The surfaces as apitrace records them.
trace = path("surfaces.trace")
script = ["create 1", "view 1 642 481", 'raw 1 {"command":"element","number":1}']
script += show(1, "effect=255;blur_downsample=4", (642, 481), "src642.yuv", paints=3)
script += show(1, "saturation=100", (642, 481), "src642.yuv", paints=3)
script += ["destroy 1"]
env = dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
result = subprocess.run(["apitrace", "trace", "--api", "egl", "-o", trace, shots.pphost, "--plugin", shots.plugin,
                         "--quiet-plugin"], input="\n".join(script) + "\n", capture_output=True, text=True,
                        timeout=300, env=env)
if result.returncode != 0 or "2 passed, 0 failed" not in result.stdout:
    print(result.stdout[-3000:], result.stderr[-3000:])
    sys.exit(1)
calls = run("apitrace", "dump", "--color=never", trace)
surfaces = re.findall(r"glTexImage2D\(target = GL_TEXTURE_2D, level = 0, internalformat = GL_RGB, "
                      r"width = (\d+), height = (\d+)", calls)
print("apitrace: RGB surfaces made", surfaces)
if sorted(surfaces) != sorted([("642", "481"), ("160", "120"), ("160", "120")]):
    failures.append(f"surfaces {surfaces}, want one 642x481 and two 160x120, made once")
# Programs: the filter's four before its first surface, then only one for
# each of the two shows' drawing streams (the saturation change links none).
links = [m.start() for m in re.finditer(r"\bglLinkProgram\(", calls)]
first_surface = calls.find("internalformat = GL_RGB,")
before = sum(1 for at in links if at < first_surface)
print(f"apitrace: {len(links)} programs linked, {before} before the first surface")
if len(links) != 6 or before != 4:
    failures.append(f"{len(links)} programs linked ({before} before the surfaces), want the filter's 4 once and "
                    "one per drawing stream")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
