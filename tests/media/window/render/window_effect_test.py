#!/usr/bin/python3
"""The visual effect of a call window, judged as pictures:
(1) its pictures at t = 0, P, 2P, 333 ms and samples x 20 ms equal a numpy
    transcription of the disc rule (ImageMagick AE = 0), are mirror
    symmetric (AE = 0 against -flop and -flip), and the first disc is gone
    after samples x 20 ms;
(2) in a real render window on Mesa, the kit's clock held still, the discs
    ring the avatar box of a peer still being called ("a", no video), drawn
    over the window as numpy's picture over black, while the connected peer
    "b" shows no effect; once "a" connects they are gone."""
import json
import subprocess
import sys

import numpy as np
from PIL import Image

from window_shots import Shots, ffmpeg, page_reports

shots = Shots(sys.argv)
path = shots.path
failures = []

P, S, W, H = 200, 30, 120, 80
# 32-bit words as the settings hold them: alpha in the top byte, red in the
# low byte; a disc grows and fades with its age.
colours = [((255 - 6 * i) << 24) | ((40 + 7 * i) << 16) | ((10 + 5 * i) << 8) | (250 - 4 * i) for i in range(S)]
scales = [float(np.float32(0.12 + 0.03 * i)) for i in range(S)]
CONTEXT = {"period": P, "image": [W, H], "drawn": [W, H], "offset": [0, 0], "samples": S, "colours": colours,
           "scales": scales}
TIMES = [0, P, 2 * P, 333, S * 20]

# Lookup of reciprocals and the disc rule, written from the description.
INV = [0] + [min(65535, int(65536 / i + 0.5)) for i in range(1, 255)]


def picture(t):
    img = np.zeros((H, W, 4), dtype=np.int64)  # channels as bytes in memory, alpha last
    for k in range(t // P + 1):
        age = max(t - k * P, 0)
        if age >= S * 20:
            continue
        e = age // 20
        colour = colours[e]
        cs = [(colour >> s) & 0xFF for s in (0, 8, 16)]
        alpha = colour >> 24
        dw, dh = int(W * scales[e]), int(H * scales[e])
        if dw == 0 or dh == 0:
            continue
        R = min(dw // 2, dh // 2)
        outer = R * R
        inner = (R - 3) ** 2 if R > 3 else 0
        slope, base = (0.0, 1.0) if outer == inner else (-1.0 / (outer - inner), 1.0 / (1.0 - inner / outer))
        hh, hw = int(dh * 0.5), int(dw * 0.5)
        top, left = int(H * 0.5 - hh), int(W * 0.5 - hw)
        for r in range(hh):
            dy = hh - r
            for c in range(hw):
                dx = hw - c
                d = dx * dx + dy * dy
                if d > outer:
                    continue
                a = alpha if d <= inner else int(alpha * (d * slope + base)) & 255
                px = img[top + r, left + c]
                A = int(px[3])
                out_a = ((255 - A) * a >> 8) + A
                if out_a == 0:
                    continue
                inv = INV[out_a]
                wd = (((255 - a) * A + 128) >> 8) & 0xFF
                for ch in range(3):
                    px[ch] = min(((((int(px[ch]) * wd + cs[ch] * a) & 0xFFFF) * inv) >> 16), 255)
                px[3] = min(out_a, 255)
    img[: H // 2, W // 2:] = img[: H // 2, W // 2 - 1::-1]
    img[H // 2:] = img[H // 2 - 1::-1]
    return img.astype(np.uint8)


def ae(a, b):
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return out.stderr.strip()


# (1) The pictures themselves, and (2) a window with the effect.
frames = {"command": "effect_frames", "context": CONTEXT, "times": TIMES, "folder": shots.work}
ffmpeg("-f", "lavfi", "-i", "color=blue:size=320x180", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo",
       path("blue.yuv"))
blue = {"file": path("blue.yuv"), "type": "i420", "width": 320, "height": 180}
scene = {"command": "render_window", "scene": "calling", "clock_ms": 50000, "themes": [{"layout": 1}],
         "effect": CONTEXT, "avatar_box": [40, 40], "layout_flags": 0x12,
         # A clear status image for "ringing": the peer's items are placed.
         "status_images": [None, None, {"size": [8, 8], "pixel": 0}],
         "peers": [["a", None, {"status": 2, "connected": False}], ["b", blue]]}
connect = {"command": "render_window_step", "step": "connected", "status": [["a", 7, True]]}
script = ["create 1", "view 1 400 200", 'raw 1 {"command":"element","number":1}',
          f"raw 1 {json.dumps(frames)}", "expect-page '\"command\":\"effect_frames_done\"' 30000",
          f"raw 1 {json.dumps(scene)}", "expect-page '\"scene\":\"calling\"' 30000",
          f"dump 1 {path('calling.png')}",
          f"raw 1 {json.dumps(connect)}", "expect-page '\"step\":\"connected\"' 30000",
          f"dump 1 {path('connected.png')}", "destroy 1"]
log = path("page.log")
shots.play(script, 3, log)
reports = page_reports(log)

made = next((p["results"] for p in reports if p.get("command") == "effect_frames_done"), [])
if [r["made"] for r in made] != [True] * len(TIMES):
    failures.append(f"pictures: {made}")
for t in TIMES:
    raw = np.fromfile(path(f"effect_{t}.rgba"), dtype=np.uint8).reshape(H, W, 4)
    Image.fromarray(raw, "RGBA").save(path(f"effect_{t}.png"))
    Image.fromarray(picture(t), "RGBA").save(path(f"numpy_{t}.png"))
    checks = {"numpy": ae(path(f"effect_{t}.png"), path(f"numpy_{t}.png"))}
    for flip in ("-flop", "-flip"):
        subprocess.run(["convert", path(f"effect_{t}.png"), flip, path(f"flipped_{t}.png")], check=True)
        checks[flip] = ae(path(f"effect_{t}.png"), path(f"flipped_{t}.png"))
    print(f"t {t}: AE {checks}, alpha max {raw[..., 3].max()}")
    if any(v != "0" for v in checks.values()) or raw[..., 3].max() == 0:
        failures.append(f"t {t}: AE {checks}, alpha max {raw[..., 3].max()}")
# After samples x 20 ms the first (largest) disc is gone: the edge of the
# picture at 2P-sized discs stays clear where it was covered at S x 20 - 20.
first = np.asarray(picture(S * 20 - 20))[..., 3]
later = np.fromfile(path(f"effect_{S * 20}.rgba"), dtype=np.uint8).reshape(H, W, 4)[..., 3]
if not (first > 0).sum() > (later > 0).sum():
    failures.append("the first disc did not go after samples x 20 ms")

# (2) In the window: the discs centred on a's viewport, b's viewport blue.
step = next((p for p in reports if p.get("step") == "connected"), {})
shown = next((p for p in reports if p.get("scene") == "calling"), {})
a = shown.get("viewports", {}).get("a")
img = np.asarray(Image.open(path("calling.png")).convert("RGB"), dtype=np.int32)
if not a or not shown.get("animation"):
    failures.append(f"calling: viewport {a}, effect running {shown.get('animation')}")
else:
    # The box is centred on the avatar box, whose pixel rounding may move it
    # by a fraction of a pixel (then drawn with linear filtering): judged by
    # where the discs' light lies and how much of it there is.
    cx, cy = (a[0] + a[1]) / 2 * 400, (a[2] + a[3]) / 2 * 200
    expected = picture(0).astype(np.int64)
    want = (expected[..., :3] * expected[..., 3:4] + 127) // 255
    got = img[:, :200].astype(np.int64)

    def light(pic):
        weight = pic.sum(axis=2).astype(float)
        ys, xs = np.mgrid[0:pic.shape[0], 0:pic.shape[1]]
        return weight.sum(), (xs * weight).sum() / weight.sum(), (ys * weight).sum() / weight.sum()

    total_want, wx, wy = light(want)
    total_got, gx, gy = light(got)
    wx, wy = wx - W / 2 + cx, wy - H / 2 + cy
    print(f"calling: a at {a}; discs centred at ({gx:.2f}, {gy:.2f}), numpy's at ({wx:.2f}, {wy:.2f}); "
          f"light {total_got} vs {total_want}")
    if abs(gx - wx) > 1.5 or abs(gy - wy) > 1.5 or not 0.85 < total_got / total_want < 1.15:
        failures.append(f"calling: discs at ({gx:.2f}, {gy:.2f}) with light {total_got}, want about "
                        f"({wx:.2f}, {wy:.2f}) and {total_want}")
    b = shown["viewports"].get("b")
    bx, by = int((b[0] + b[1]) / 2 * 400), int((b[2] + b[3]) / 2 * 200)
    if tuple(img[by, bx]) != (0, 0, 255) and np.abs(img[by, bx] - [0, 0, 255]).max() > 4:
        failures.append(f"calling: b shows {tuple(img[by, bx])}, want blue")
after = np.asarray(Image.open(path("connected.png")).convert("RGB"), dtype=np.int32)
if step.get("animation") or (a and after[int((a[2] + a[3]) * 100), int((a[0] + a[1]) * 200)].max() > 0):
    failures.append(f"connected: effect running {step.get('animation')}, a's centre "
                    f"{tuple(after[int((a[2] + a[3]) * 100), int((a[0] + a[1]) * 200)]) if a else None}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
