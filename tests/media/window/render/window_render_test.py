#!/usr/bin/python3
"""A real render window on a 1280x720 host surface (Mesa), its peers' frames
delivered through the window's frame callbacks, read back as PNG:
(1) layout 0: "@preview" (green) floats detached in the bottom-right corner
    over "a" (red), which fills the window; the preview's area lies within
    the default bounds (1/16 to 0.12 of the window);
(2) layout 2 with a strip of a quarter of the height: testsrc2 of "a" fills
    the 1280x540 main view (against ffmpeg cropping and scaling the frame the
    same way, PSNR), "b" lies wholly in the strip below;
(3) layout 1 with four 16:9 peers: four 640x360 quadrants;
(4) a theme of layout 1 while the preview is detached: the preview moves
    into the grid's last slot;
(5) the observer's log: one frame size report of 4:3 with two peers."""
import json
import sys

import numpy as np
from PIL import Image

from window_shots import Shots, ffmpeg, page_reports, psnr

shots = Shots(sys.argv)
path = shots.path
W, H = 1280, 720
failures = []


COLOURS = {"red": (255, 0, 0), "lime": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0),
           "magenta": (255, 0, 255)}
for name in COLOURS:
    ffmpeg("-f", "lavfi", "-i", f"color={name}:size=320x180", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f",
           "rawvideo", path(name + ".yuv"))
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo",
       path("src.yuv"))


def solid(name):
    return {"file": path(name + ".yuv"), "type": "i420", "width": 320, "height": 180}


TESTSRC = {"file": path("src.yuv"), "type": "i420", "width": 1280, "height": 720}

# name, themes (layout, grid, strip fraction), peers in order with frames, then the theme to switch to
SCENES = [
    ("detached", [{"layout": 0}], [["@preview", solid("lime")], ["a", solid("red")]], None),
    ("strip", [{"layout": 2, "strip_fraction": 0.25}], [["a", TESTSRC], ["b", solid("blue")]], None),
    ("quadrants", [{"layout": 1}], [["a", solid("red")], ["b", solid("lime")], ["c", solid("blue")],
                                    ["d", solid("yellow")]], None),
    ("retheme", [{"layout": 0}, {"layout": 1}], [["@preview", solid("lime")], ["a", solid("red")]], 1),
]

script = [f"create {n}" for n in range(1, len(SCENES) + 1)]
for n in range(1, len(SCENES) + 1):
    script += [f"view {n} {W} {H}", f'raw {n} {{"command":"element","number":{n}}}']
for n, (name, themes, peers, theme) in enumerate(SCENES, 1):
    request = {"command": "render_window", "scene": name, "themes": themes, "peers": peers}
    if theme is not None:
        request["then_theme"] = theme
    script += [f"raw {n} {json.dumps(request)}", "expect-page '\"command\":\"render_window_shown\"' 30000",
               f"dump {n} {path(name + '.png')}"]
script += [f"destroy {n}" for n in range(len(SCENES), 0, -1)]
log = path("page.log")
shots.play(script, len(SCENES), log)
reports = {p["scene"]: p for p in page_reports(log) if p.get("command") == "render_window_shown"}


def image(name):
    return np.asarray(Image.open(path(name + ".png")).convert("RGB"), dtype=np.int32)


def is_colour(pixel, colour, tol=8):
    return max(abs(int(p) - c) for p, c in zip(pixel, COLOURS[colour])) <= tol


def mask(img, colour, tol=8):
    return (np.abs(img - np.array(COLOURS[colour])) <= tol).all(axis=2)


def bbox(m):
    ys, xs = np.nonzero(m)
    return (xs.min(), xs.max() + 1, ys.min(), ys.max() + 1) if len(xs) else None


# (1) red everywhere but the preview, which sits in the bottom-right corner.
img = image("detached")
green = mask(img, "lime")
box = bbox(green)
if box is None:
    failures.append("detached: no preview drawn")
else:
    x0, x1, y0, y1 = box
    area = (x1 - x0) * (y1 - y0)
    print(f"detached: preview {box}, {area / (W * H):.4f} of the window")
    if x1 < W - 2 or y1 < H - 2:
        failures.append(f"detached: the preview {box} is not in the bottom-right corner")
    if not (0.0625 * W * H - 2 * (W + H) <= area <= 0.12 * W * H + 2 * (W + H)):
        failures.append(f"detached: preview area {area} outside 1/16..0.12 of the window")
    rest = ~green
    rest[max(y0 - 2, 0):y1 + 2, max(x0 - 2, 0):x1 + 2] = False
    if not mask(img, "red")[rest].all():
        failures.append("detached: outside the preview the window is not all red")

# (2) the main view against ffmpeg's fill of the same frame, the strip below.
img = image("strip")
Image.fromarray(img[:540].astype(np.uint8)).save(path("strip_main.png"))
ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1280x720", "-i", path("src.yuv"), "-vf",
       "crop=1280:540:0:90,scale=1280:540:flags=bicubic", "-pix_fmt", "rgb24", path("strip_ref.png"))
value = psnr(path("strip_main.png"), path("strip_ref.png"))
print(f"strip: main view {value:.2f} dB")
if value < 30:
    failures.append(f"strip: main view {value:.2f} dB against ffmpeg's fill")
# "b" fills the strip (its only tile), and the main view's PSNR above shows
# it reaches nowhere above it.
share = mask(img[541:719], "blue").mean()
print(f"strip: {share:.4f} of the strip is \"b\"")
if share < 0.99:
    failures.append(f"strip: only {share:.4f} of the 180-row strip shows \"b\"")

# (3) quadrants, probed at centres and just inside their edges.
img = image("quadrants")
for colour, (cx, cy) in (("red", (320, 180)), ("lime", (960, 180)), ("blue", (320, 540)), ("yellow", (960, 540))):
    for dx, dy in ((0, 0), (-317, -177), (317, 177)):
        if not is_colour(img[cy + dy, cx + dx], colour):
            failures.append(f"quadrants: {tuple(img[cy + dy, cx + dx])} at {cx + dx},{cy + dy}, want {colour}")

# (4) after the theme change the preview takes the grid's last slot: two
# 16:9 tiles one above the other, "a" on top.
img = image("retheme")
for colour, (x, y) in (("red", (640, 180)), ("lime", (640, 540))):
    if not is_colour(img[y, x], colour):
        failures.append(f"retheme: {tuple(img[y, x])} at {x},{y}, want {colour}")

# (5) one 4:3 report for the two-peer window, whatever else came before.
strip = reports.get("strip", {}).get("notifications", [])
sizes = [n for n in strip if n[0] == "frame_size"]
print("strip notifications:", strip)
if [abs(s[1] - 1.3333334) < 1e-6 for s in sizes].count(True) != 1 or abs(sizes[-1][1] - 1.3333334) > 1e-6:
    failures.append(f"strip: frame size reports {sizes}, want one of 4:3 last")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
