#!/usr/bin/python3
"""A real render window's buttons, logo and pointer handling on Mesa, driven
as the render view and the engine hand it pointer events, the kit's clock
held still between steps; PNG dumps judged by ImageMagick's pixel reads and
numpy, the observer's notifications as text:
(1) 400x200, "a" and "b" in a grid, a 40x20 type-0 button at position 0
    with the pointer over "a": the button fills the box the button rule
    gives in a's viewport; a click on it is a button press of "a"; a click
    on empty space is a tap with no peer in area 4; pointer-over reports
    500 ms apart count once, 1000 ms apart twice;
(2) the detached preview dragged to the top-left: the logo is gone while it
    moves; released, the preview snaps to corner 0 and the logo fades back,
    now away from the preview in the bottom-right (0, half, full at 0, 75
    and 150 ms);
(3) the preview in the grid: zooms of 1.0 then 1.5 100 ms later report a
    camera zoom of 0.0025; "a" dragged onto the preview exchanges them."""
import json
import sys

import numpy as np
from PIL import Image

from window_shots import Shots, ffmpeg, page_reports, probe

shots = Shots(sys.argv)
path = shots.path
failures = []
W, H = 400, 200

for name in ("red", "blue", "lime"):
    ffmpeg("-f", "lavfi", "-i", f"color={name}:size=320x180", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f",
           "rawvideo", path(name + ".yuv"))


def solid(name):
    return {"file": path(name + ".yuv"), "type": "i420", "width": 320, "height": 180}


# 32-bit pixels as the settings hold them: red in the low byte.
YELLOW = 0xFF00FFFF
MAGENTA = 0xFFFF00FF

script = ["create 1", "create 2", "create 3"]
for n in (1, 2, 3):
    script += [f"view {n} {W} {H}", f'raw {n} {{"command":"element","number":{n}}}']
steps = []  # (element, name, request fields, dump)


def scene(n, request):
    # Each scene's clock starts later than the last one's ended.
    request = dict(request, command="render_window", clock_ms=10000 * n)
    script.extend([f"raw {n} {json.dumps(request)}",
                   f"expect-page '\"scene\":\"{request['scene']}\"' 30000"])


def step(n, name, mouse=(), advance=0, dump=False):
    request = {"command": "render_window_step", "step": name, "mouse": list(mouse), "advance_ms": advance}
    script.extend([f"raw {n} {json.dumps(request)}", f"expect-page '\"step\":\"{name}\"' 30000"])
    if dump:
        script.append(f"dump {n} {path(name + '.png')}")


# Placed where the layout pass puts 16:9 pictures in a 400x200 two-cell
# grid: "a" in x 0..200, y 43.75..156.25; the button at its top right.
scene(1, {"scene": "buttons", "themes": [{"layout": 1}], "avatar_border": 4,
          "button_images": [{"type": 0, "size": [40, 20], "pixel": YELLOW}], "buttons": [[0, 0]],
          "peers": [["a", solid("red")], ["b", solid("blue")]]})
step(1, "over", [[0, 60, 100, 60, 100]], advance=500, dump=True)
step(1, "over500", [[0, 60, 100, 60, 100]], advance=500)
step(1, "over1000", [[0, 60, 100, 60, 100]])
step(1, "click_button", [["click", 176, 57]])
step(1, "click_empty", [["click", 100, 5]])

scene(2, {"scene": "drag", "themes": [{"layout": 0}], "logo": {"size": [40, 20], "pixel": MAGENTA},
          "peers": [["@preview", solid("lime")], ["a", solid("red")]]})
step(2, "logo_in", advance=200, dump=True)
# The window paints between the events and each advance of the clock.
step(2, "drag_start", [[1, 360, 180], [2, 200, 100], [2, 40, 30]])
step(2, "dragging", advance=200, dump=True)
step(2, "released", [[3, 40, 30]], dump=True)
step(2, "fade75", advance=75, dump=True)
step(2, "fade150", advance=75, dump=True)

scene(3, {"scene": "grid", "themes": [{"layout": 1}], "peers": [["a", solid("red")], ["@preview", solid("lime")]]})
step(3, "zoom", [["zoom", 300, 100, 1.0]], advance=100)
step(3, "zoom2", [["zoom", 300, 100, 1.5]])
step(3, "swap", [[1, 100, 100], [2, 200, 100], [2, 300, 100], [3, 300, 100]], dump=True)

script += ["destroy 3", "destroy 2", "destroy 1"]
log = path("page.log")
shots.play(script, 3 + 14, log)

reports = {p.get("step") or p.get("scene"): p for p in page_reports(log)
           if p.get("command", "").startswith("render_window")}


def notes(name, kind):
    return [n[1:] for n in reports.get(name, {}).get("notifications", []) if n[0] == kind]


def image(name):
    return np.asarray(Image.open(path(name + ".png")).convert("RGB"), dtype=np.int32)


def near(pixel, want, tol=6):
    return all(abs(int(p) - w) <= tol for p, w in zip(pixel, want))


# (1) The button box: x from (x1 - 40/W - 4/W), y from (y0 + 4/H), 40 x 20.
a = reports.get("over", {}).get("viewports", {}).get("a")
if not a:
    failures.append("buttons: no viewport of \"a\" reported")
else:
    x0 = (a[1] - 40 / W - 4 / W) * W
    y0 = (a[2] + 4 / H) * H
    img = image("over")
    yellow = (np.abs(img - np.array([255, 255, 0])) <= 8).all(axis=2)
    ys, xs = np.nonzero(yellow)
    box = (xs.min(), xs.max() + 1, ys.min(), ys.max() + 1) if len(xs) else None
    print(f"buttons: a {a}, button drawn at {box}, rule gives x0 {x0:.2f} y0 {y0:.2f}")
    if box is None or abs(box[0] - x0) > 1 or abs(box[2] - y0) > 1 or abs(box[1] - box[0] - 40) > 1 \
            or abs(box[3] - box[2] - 20) > 1:
        failures.append(f"buttons: button at {box}, want 40x20 at ({x0:.1f}, {y0:.1f})")
    # ImageMagick reads the same pixel inside the box, and "a" just outside.
    inside = probe(path("over.png"), int(x0) + 20, int(y0) + 10)
    outside = probe(path("over.png"), int(x0) - 3, int(y0) + 10)
    if not near(inside, (255, 255, 0)) or not near(outside, (255, 0, 0)):
        failures.append(f"buttons: ImageMagick reads {inside} inside the box and {outside} left of it")
if notes("click_button", "button") != [["a", 0]]:
    failures.append(f"buttons: presses {notes('click_button', 'button')}, want one of \"a\", type 0")
taps = notes("click_empty", "tap")
print("taps:", taps)
if taps.count(["", 0, 4]) != 1 or any(t[1] == 0 and t[0] == "a" for t in taps):
    failures.append(f"buttons: taps {taps}, want one plain click with no peer in area 4, none on \"a\"")
if [t for t in taps if t[1] == 3] != [["a", 3, 3], ["a", 3, 3]]:
    failures.append(f"buttons: pointer-over taps {[t for t in taps if t[1] == 3]}, want two (at 0 and 1000 ms)")

# (2) The logo, magenta, top-left while the preview sits bottom-right; gone
# while dragged; back in the bottom-right after the snap, fading.
img = image("logo_in")
if not near(img[10, 20], (255, 0, 255)):
    failures.append(f"drag: logo pixel {tuple(img[10, 20])} before the drag, want magenta")
for name in ("dragging", "released"):
    img = image(name)
    magenta = (np.abs(img - np.array([255, 0, 255])) <= 40).all(axis=2).sum()
    if magenta:
        failures.append(f"drag: {magenta} magenta pixels at {name}, want no logo")
img = image("released")
if not near(img[2, 2], (0, 255, 0)):
    failures.append(f"drag: {tuple(img[2, 2])} at the top-left after the release, want the preview")
if notes("released", "preview_corner")[-1:] != [[0]]:
    failures.append(f"drag: preview corners {notes('released', 'preview_corner')}, want 0 last")
for name, blue in (("fade75", 127), ("fade150", 255)):
    pixel = probe(path(name + ".png"), W - 20, H - 10)
    print(f"drag: logo at {name}: {pixel}")
    if not near(pixel, (255, 0, blue), 4):
        failures.append(f"drag: logo {pixel} at {name}, want (255, 0, {blue})")

# (3) Camera zoom and the exchange of two grid viewports.
zooms = notes("zoom2", "zoom")
if len(zooms) != 1 or abs(zooms[0][0] - 0.0025) > 1e-5:
    failures.append(f"grid: zooms {zooms}, want one of 0.0025")
img = image("swap")
if not (near(img[100, 100], (0, 255, 0)) and near(img[100, 300], (255, 0, 0))):
    failures.append(f"grid: {tuple(img[100, 100])} left and {tuple(img[100, 300])} right, want preview then \"a\"")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
