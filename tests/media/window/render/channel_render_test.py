#!/usr/bin/python3
"""A peer's channel render drawn by the real window on Mesa, read back as PNG:
(1) its video in the viewport the window gives, against ffmpeg scaling and
padding the same frame (PSNR); (2) status images and avatars at the boxes a
transcription of the item-box rules computes, probed with ImageMagick, for a
table of statuses and media flags; (3) a status glow alone whose pixels
follow numpy's soft disc; (4) an avatar fading in over black video, read at
a moment the kit's clock holds still."""
import json
import sys

import numpy as np
from PIL import Image

from window_shots import Shots, ffmpeg, probe, psnr

shots = Shots(sys.argv)
path = shots.path
failures = []


# ---- the pictures
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo",
       path("src.yuv"))
ffmpeg("-f", "lavfi", "-i", "color=black:size=64x48", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo",
       path("black.yuv"))
for colour in ("red", "green", "blue"):
    ffmpeg("-f", "lavfi", "-i", f"color={colour}:size=320x240", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f",
           "rawvideo", path(colour + ".yuv"))
SOLID = {c: {"file": path(c + ".yuv"), "type": "i420", "width": 320, "height": 240} for c in ("red", "green", "blue")}
TESTSRC = {"file": path("src.yuv"), "type": "i420", "width": 640, "height": 480}
BLACK = {"file": path("black.yuv"), "type": "i420", "width": 64, "height": 48}

# Fourteen distinct solid status images and two avatars.
SLOT_COLOURS = [[(37 * k + 40) % 256, (91 * k + 20) % 256, (53 * k + 200) % 256, 255] for k in range(14)]
STATUS_SIZE = (100, 20)
AVATAR0, AVATAR1 = [250, 40, 40, 255], [40, 250, 40, 255]
AVATAR_BOX = (120, 120)
VIEWPORT = [0.25, 0.75, 0.25, 0.75]
LAYOUT_FLAGS = 0x2 | 0x10  # centred both ways


def status_slot(status, video, audio):
    table = {0: 0, 1: 1, 2: 2, 3: 3, 5: 4, 6: 5, 8: 9, 9: 10, 10: 9, 11: 12, 12: 13}
    if status == 7:
        return 6 if video else 8 if audio else 7
    return table.get(status)


def item_boxes(rect, width, height, flags, status, video, audio, theme):
    """Main avatar, second item and status boxes (fractions), or None each."""
    trunc = int
    x0, x1, y0, y1 = rect
    rw, rh = x1 - x0, y1 - y0
    left = trunc(x0 * width + 0.5) + trunc(theme["margins"][2] * rw)
    right = trunc(x1 * width + 0.5) - trunc(theme["margins"][3] * rw)
    top = trunc(y0 * height + 0.5) + trunc(theme["margins"][0] * rh)
    bottom = trunc(y1 * height + 0.5) - trunc(theme["margins"][1] * rh)
    aw, ah = right - left, bottom - top
    if aw < 1 or ah < 1:
        return None, None, None
    AW, AH = theme["avatar"]
    w = h = 0
    if AW and AH:
        ratio = AW / AH
        if ah / AH < aw / AW:
            h = min(ah, AH)
            w = trunc(h * ratio + 0.5)
        else:
            w = min(aw, AW)
            h = trunc(w / ratio + 0.5)
    iw, ih = theme["second"]
    slot = status_slot(status, video, audio)
    sw, sh = STATUS_SIZE if slot is not None else (0, 0)
    centred = flags & 0x2 and flags & 0x10
    rem = aw - w
    if flags & 0x2:
        if flags & 0x10:
            left += trunc(rem / 2 + 0.5)
        elif rem - max(iw, sw) >= 0:
            left += trunc((rem - max(iw, sw)) / 2 + 0.5)
    if flags & 0x4:
        left = right - w
    at = top
    if flags & 0x10:
        at = trunc((top + bottom - h) / 2 + 0.5)
        if theme["shift"]:
            at = min(max(at + trunc(theme["shift"] * ah / 100 + 0.5), top), bottom - h)
    if flags & 0x20:
        at = bottom - h
    if centred and h + ih <= ah and ih and iw:
        at = min(max(at - trunc(ih * 0.5), top), bottom - h)
    second = None
    dropped = False
    if centred:
        iw2, x, y = min(iw, aw), trunc(left + (w - min(iw, aw)) / 2 + 0.5), at + h
    else:
        iw2 = min(iw, rem)
        x = left - iw2 if flags & 0x4 else left + w
        y = at + h - ih - (sh if sw and sh else 0) if flags & 0x20 else at
    dropped = y < top or y + ih > bottom
    if not dropped and iw2 and ih:
        second = (x / width, (x + iw2) / width, y / height, (y + ih) / height)
    status_box = None
    if sw and sh:
        ih2 = 0 if dropped else ih
        if centred:
            sw2 = min(sw, aw)
            x, y = trunc(left + (w - sw2) / 2 + 0.5), at + h + ih2
        else:
            sw2 = min(sw, rem)
            x = left - sw2 if flags & 0x4 else left + w
            y = at + h - sh if flags & 0x20 else at + ih2
        if top <= y and y + sh <= bottom:
            status_box = (x / width, (x + sw2) / width, y / height, (y + sh) / height)
    avatar = None
    if w and h:
        avatar = (left / width, (left + w - 1) / width, at / height, (at + h - 1) / height)
    return avatar, second, status_box


def centre(box, W, H):
    return int((box[0] + box[1]) / 2 * W), int((box[2] + box[3]) / 2 * H)


def near(a, b, tol):
    return max(abs(p - q) for p, q in zip(a, b)) <= tol


THEME = {"margins": [0, 0, 0, 0], "avatar": AVATAR_BOX, "second": (0, 0), "shift": 0}
BASE = {"command": "channel", "peer": "a", "viewport": VIEWPORT, "pad": 0, "layout_flags": LAYOUT_FLAGS,
        "status_images": [[*STATUS_SIZE, c] for c in SLOT_COLOURS], "avatar_box": list(AVATAR_BOX),
        "avatars": [{"type": 0, "image": [64, 64, AVATAR0]}, {"type": 1, "image": [64, 64, AVATAR1]}]}

# name, element, request, checks
SCENES = []
# (1) the peer's video in its viewport.
SCENES.append(("video", 1, {"command": "channel", "peer": "a", "viewport": VIEWPORT, "pad": 0, "status": 7,
                            "video": True, "connected": True, "frame": TESTSRC}))
# (2) statuses and media flags: (status, video, audio, connected, frames, what the avatar box shows)
STATUS_CASES = [
    (7, True, False, True, False, AVATAR0),   # video expected, none yet: slot 6
    (7, False, True, True, False, AVATAR1),   # audio only: slot 8, avatar 1
    (7, False, False, True, False, AVATAR1),  # neither: slot 7
    (4, False, False, False, False, AVATAR1), # no status image
    (10, False, False, True, False, AVATAR0), # over: slot 9
    (11, False, False, True, False, AVATAR0), # over: slot 12, never 11
    (9, True, False, True, True, AVATAR0),    # over while frames arrive: no video, avatar 0
    (2, False, False, False, False, AVATAR1), # ringing: slot 2
]
for status, video, audio, connected, frames, _ in STATUS_CASES:
    request = dict(BASE, status=status, video=video, audio=audio, connected=connected)
    if frames:
        request["frame"] = TESTSRC
    SCENES.append((f"status{status}_{int(video)}{int(audio)}{int(connected)}", 1, request))
# (3) the glow alone in a square window.
GLOW_K = 0.002
SCENES.append(("glow", 2, {"command": "channel", "peer": "a", "viewport": VIEWPORT, "status": 2,
                           "glow_radius": 40, "glow": {"rgba": [255, 255, 255, 255], "radius": 40,
                                                       "softness": GLOW_K}}))
# (4) avatar 5 fading in over black video, 150 ms into 300 ms.
FADE_COLOUR = [200, 120, 60, 255]
SCENES.append(("fade", 1, {"command": "channel", "peer": "a", "viewport": VIEWPORT, "status": 7, "video": True,
                           "connected": True, "frame": BLACK, "frames": 3, "clock_ms": 10000,
                           "avatars": [{"type": 5, "image": [32, 32, FADE_COLOUR]}],
                           "fade_in": {"type": 5, "ms": 300, "at": 150}}))

# (5) The engine's layout manager: peer "a" fills the window, the camera
# floats detached in the bottom-right corner (not in a window that hides
# it), the mask peer never shows.
LAYOUT_FRAMES = {"a": SOLID["red"], "@preview": SOLID["green"], "@zambrel": SOLID["blue"]}
LAYOUTS = [("layout", 3, {"command": "layout", "frames": LAYOUT_FRAMES}),
           ("layout_hidden", 4, {"command": "layout", "frames": LAYOUT_FRAMES, "hide_preview": True})]

script = ["create 1", "create 2", "create 3", "create 4", "view 1 640 480", "view 2 480 480", "view 3 640 480",
          "view 4 640 480"]
for n in (1, 2, 3, 4):
    script.append(f'raw {n} {{"command":"element","number":{n}}}')
for name, element, request in SCENES:
    script += [f"raw {element} {json.dumps(request)}", "expect-page '\"command\":\"channel_shown\"' 20000",
               f"dump {element} {path(name + '.png')}"]
for name, element, request in LAYOUTS:
    script += [f"raw {element} {json.dumps(request)}", "expect-page '\"command\":\"layout_shown\"' 20000",
               f"dump {element} {path(name + '.png')}"]
script += ["destroy 4", "destroy 3", "destroy 2", "destroy 1"]
shots.play(script, len(SCENES) + len(LAYOUTS))

# (1) ffmpeg's picture of the same frame, half size, in the same place.
ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x480", "-i", path("src.yuv"), "-vf",
       "scale=320:240:flags=area,pad=640:480:160:120:black", "-pix_fmt", "rgb24", path("video_ref.png"))
value = psnr(path("video.png"), path("video_ref.png"))
print(f"video: {value:.2f} dB")
if value < 30:
    failures.append(f"video: {value:.2f} dB against ffmpeg's scaled and padded frame")

# (2) what each box shows.
W, H = 640, 480
for status, video, audio, connected, frames, avatar in STATUS_CASES:
    png = path(f"status{status}_{int(video)}{int(audio)}{int(connected)}.png")
    avatar_box, _, status_box = item_boxes(VIEWPORT, W, H, LAYOUT_FLAGS, status, video, audio, THEME)
    got = probe(png, *centre(avatar_box, W, H))
    if not near(got, avatar[:3], 2):
        failures.append(f"status {status}: avatar box shows {got}, not {avatar[:3]}")
    slot = status_slot(status, video, audio)
    if slot is None:
        # Where a status image would be: nothing but the background.
        _, _, box = item_boxes(VIEWPORT, W, H, LAYOUT_FLAGS, 0, False, False, THEME)
        got = probe(png, *centre(box, W, H))
        if got != (0, 0, 0):
            failures.append(f"status {status}: {got} where no status image belongs")
        continue
    got = probe(png, *centre(status_box, W, H))
    want = tuple(SLOT_COLOURS[slot][:3])
    if not near(got, want, 2):
        match = [k for k, c in enumerate(SLOT_COLOURS) if near(got, c[:3], 2)]
        failures.append(f"status {status}: status box shows {got} (slot {match}), not slot {slot} {want}")
    if frames:
        # The video is hidden once the call is over: outside the boxes, black.
        got = probe(png, 170, 130)
        if got != (0, 0, 0):
            failures.append(f"status {status}: video still drawn ({got} at 170,130)")

# (3) the glow: an 80 x 80 soft disc centred in the viewport, 1:1.
R = 40
drawn = np.asarray(Image.open(path("glow.png")).convert("RGB"), dtype=np.int32)[:, :, 0]
i = np.arange(2 * R)
d = np.where(i < R, R - i, i - R + 1)
f = d[None, :] ** 2 + d[:, None] ** 2
alpha = np.where(f > R * R, 0, np.rint(255 * np.exp(-GLOW_K * (f - 1))))
cx = cy = 240
block = drawn[cy - R:cy + R, cx - R:cx + R]
worst = np.abs(block - alpha).max()
row = [int(drawn[cy, cx + r]) for r in range(42)]
want_row = [int(alpha[R, R + r]) if r < R else 0 for r in range(42)]
if worst > 2 or max(abs(a - b) for a, b in zip(row, want_row)) > 2:
    failures.append(f"glow: off by {worst} from the soft disc; radii 0..41 {row} want {want_row}")
outside = drawn.copy()
outside[cy - R:cy + R, cx - R:cx + R] = 0
if outside.max() != 0:
    failures.append("glow: drawn outside its square")

# (4) 150 ms into a 300 ms fade-in: alpha 127 on the image, 126 after the fade pass.
got = probe(path("fade.png"), 320, 240)
want = tuple(round(c * 126 / 255) for c in FADE_COLOUR[:3])
print(f"fade: {got} want {want}")
if not near(got, want, 2):
    failures.append(f"fade: {got}, want {want}")

# (5) what the layout manager's windows show.
for name, preview in (("layout", True), ("layout_hidden", False)):
    png = path(name + ".png")
    for x, y, want in ((160, 120, (255, 0, 0)), (600, 60, (255, 0, 0)), (60, 440, (255, 0, 0)), (330, 250, (255, 0, 0)),
                       (600, 440, (0, 128, 0) if preview else (255, 0, 0))):
        got = probe(png, x, y)
        if not near(got, want, 6):
            failures.append(f"{name}: {got} at {x},{y}, want {want}")
    rgb = np.asarray(Image.open(png).convert("RGB"), dtype=np.int32)
    if ((rgb[:, :, 2] > 128) & (rgb[:, :, 0] < 128)).any():
        failures.append(f"{name}: the mask peer's frames are shown")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
