#!/usr/bin/python3
"""The demo's video call as a user would run it (scripts/demo_video.sh, the
call part without the build, a short call; alice on corvane with the pan
over astronaut.png as her camera, bob on corvane_cpu, each call window with
its own camera as the preview in a corner): it ends well, prints what each
window got (PSNR of the peer's pictures >= 30 dB) and names both sides'
window PNGs, a contact sheet per codec and the strip of alice's pictures at
bob's. Bob's window PNG holds alice's face where dlib's own detector finds
it, each window's preview box holds its own camera (mean colour within 10 %
of one of its camera's frames of the three seconds before the dump) and no
printed line names a medium the call's RTP dumps did not carry. Given MASKs (one a codec's call, in turn), alice's
plug-in loads each call's mask: the mask's red lies within the face box
dlib finds on her camera's frame that bob's window PNG shows (its stamp
names it), and the printed distance of the mask from her nose is at most a
tenth of her printed face width (8 px at least). A mask that marks the nose
leaves her face to be found by dlib in bob's window itself; one that paints her face (a face-model effect) covers
at least 60 % of that box with pixels other than her camera's.

usage: demo_video_test.py PPHOST PLUGIN CPU_PLUGIN FACE_LANDMARKS MASK_ENGINE_DIR [MASK...]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "masks", "facerec"))
from page_host import check, failures  # noqa: E402
from pan_oracle import PAN_FRAMES  # noqa: E402
from tap_frames import stamp  # noqa: E402

# Each camera of the demo's run numbers its frames from its own multiple of
# this (tests/corvane/video_call.py).
STAMP_SPAN = 1 << 14

pphost, plugin, cpu_plugin, landmarks, engine = sys.argv[1:6]
MASKS = sys.argv[6:]


def paints_face(mask):
    return any(e.get("name") == "facemodel" for e in json.load(open(mask)).get("effect_list", []))
PREDICTOR = os.path.join(engine, "model", "shape_predictor_68_face_landmarks.dat")
D = tempfile.mkdtemp(prefix="demo_video_")
out = os.path.join(D, "video")
run = subprocess.run(["bash", os.path.join(HERE, "..", "..", "scripts", "demo_video.sh"), pphost, plugin, cpu_plugin,
                      landmarks, engine, out, *MASKS, "--seconds=3"], capture_output=True, text=True)
text = run.stdout
print(text)
check(run.returncode == 0, "the demo's video call ends well (exit %d)" % run.returncode)

# The media a line may name, by the words that name them, and the call's own
# check of its RTP dumps that proves each was carried.
MEDIA = {"video": (r"video|picture|camera|window|PSNR|mask|face|nose", r"a video stream each way"),
         "voice": (r"voice|audio|sound|microphone|speaker", r"the voice goes on beside"),
         "desktop": (r"desktop|screen", r"a desktop stream")}
checks = open(os.path.join(out, "checks.txt")).read() if os.path.exists(os.path.join(out, "checks.txt")) else ""
carried = {m for m, (_, proof) in MEDIA.items() if re.search(r"^ok   .*" + proof, checks, re.M)}
check("video" in carried, "the call's dumps carried video (%s)" % sorted(carried))
stray = [line.strip() for line in text.splitlines()
         if not {m for m, (words, _) in MEDIA.items() if re.search(words, line, re.I)} <= carried]
check(not stray, "no printed line names a medium the call did not carry (%s): %s" % (sorted(carried), stray))


# How far back from the frame its camera served at the dump a preview may
# be: on a busy machine the window is drawn well after the frame came.
PREVIEW_LAG_FRAMES = 72


def camera_means(codec, side, last):
    """The mean colour of each of `side`'s camera frames (ffmpeg to RGB) in
    the three seconds up to its clip's frame `last` (what the preview may be
    showing; the camera plays its clip in a loop, so just after the clip
    starts again that span reaches back to the clip's end), an eighth of each
    side left out as the preview's is."""
    clip = os.path.join(out, codec, side + ".yuyv")
    frames = os.path.getsize(clip) // (640 * 480 * 2)
    got = subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "640x480",
                          "-i", clip, "-vf",
                          "select=lte(mod(%d-n+%d\\,%d)\\,%d),crop=iw*3/4:ih*3/4"
                          % (last, frames, frames, PREVIEW_LAG_FRAMES),
                          # (the frames selected only: none repeated to fill the wrap's gap in time)
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(got, np.uint8).reshape(-1, 480 * 3 // 4 * 640 * 3 // 4, 3).mean(axis=1)


def face_boxes(pictures):
    """dlib's face box (left, top, right, bottom) in each of 640x480 RGB
    pictures, or None: one run of the model for all."""
    y4m = os.path.join(D, "judged.y4m")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "640x480", "-i", "-",
                    "-pix_fmt", "yuv420p", y4m], input=b"".join(p.astype(np.uint8).tobytes() for p in pictures),
                   check=True)
    lines = subprocess.run([landmarks, "--box", PREDICTOR, y4m], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    os.remove(y4m)
    found = [line.split() for line in lines]
    return [tuple(int(v) for v in f[4:8]) if len(f) == 8 and int(f[1]) >= 1 else None for f in found]


def camera_frame(codec, side, n):
    """Frame n of `side`'s camera clip (640x480 YUYV, video range BT.601)
    as RGB."""
    with open(os.path.join(out, codec, side + ".yuyv"), "rb") as f:
        f.seek(n * 640 * 480 * 2)
        yuyv = np.frombuffer(f.read(640 * 480 * 2), np.uint8).reshape(480, 320, 4).astype(float)
    y = yuyv[..., [0, 2]].reshape(480, 640) - 16
    u, v = (yuyv[..., c].repeat(2, axis=1) - 128 for c in (1, 3))
    rgb = np.dstack([1.164 * y + 1.596 * v, 1.164 * y - 0.392 * u - 0.813 * v, 1.164 * y + 2.017 * u])
    return np.clip(rgb, 0, 255).round().astype(int)


def red(rgb):
    """The mask's red (R > 200, G and B < 60)."""
    return (rgb[..., 0] > 200) & (rgb[..., 1] < 60) & (rgb[..., 2] < 60)


def clip_frame(number):
    """The frame of alice's pan a camera stamp names: each camera of the run
    numbers its frames from its own multiple of STAMP_SPAN."""
    return number % STAMP_SPAN % PAN_FRAMES


for codec in ("H264", "VP8"):
    sheet = re.search(r"%s contact sheet: (\S+)" % codec, text)
    check(bool(sheet) and os.path.exists(sheet.group(1)), "%s: the contact sheet is named and exists" % codec)
    strip = re.search(r"%s six of alice's pictures as bob received them: (\S+)" % codec, text)
    check(bool(strip) and os.path.exists(strip.group(1)) and Image.open(strip.group(1)).size[0] >= 6 * 160,
          "%s: the strip of six of alice's pictures at bob's is named and exists" % codec)
    if strip and os.path.exists(strip.group(1)) and MASKS:
        # Red of the mask's own: not in her camera's frame the picture's stamp names (her sleeve's flag is red).
        tiles = np.array_split(np.asarray(Image.open(strip.group(1)).convert("RGB"), dtype=int), 6, axis=1)
        grey = [t @ np.array([0.299, 0.587, 0.114]) for t in tiles]
        sources = [camera_frame(codec, "alice", clip_frame(stamp(g, g.shape[1]))) for g in grey]
        # A busy machine's encoder may send her pictures scaled down: her camera's frame is scaled to the picture.
        sources = [src if src.shape == t.shape else np.asarray(
            Image.fromarray(src.astype(np.uint8)).resize((t.shape[1], t.shape[0]), Image.BOX), dtype=int)
            for t, src in zip(tiles, sources)]
        reds = [int((red(t) & ~red(src)).sum()) for t, src in zip(tiles, sources)]
        # 10 of her camera's pixels, counted at the pictures' own size.
        least = max(3, round(10 * tiles[0].shape[0] * tiles[0].shape[1] / (640 * 480)))
        check(min(reds) >= least, "%s: each of the strip's six pictures shows the mask's red where her camera has "
              "none (%s pixels, %d at least)" % (codec, reds, least))
    for side, peer in (("alice", "bob"), ("bob", "alice")):
        psnr = re.search(r"%s %s->%s: PSNR ([0-9.]+) dB" % (codec, peer, side), text)
        check(bool(psnr) and float(psnr.group(1)) >= 30, "%s %s->%s: the printed PSNR is 30 dB or more (%s)"
              % (codec, peer, side, psnr.group(1) if psnr else "none"))
        window = os.path.join(out, codec, side + "_window.png")
        box = re.search(r"%s %s's window shows its own camera in the preview at (\d+),(\d+) (\d+)x(\d+) "
                        r"\(its clip's frame (\d+)" % (codec, side), text)
        named = re.search(r"%s windows: .*%s" % (codec, re.escape(window)), text)
        if not box or not named or not os.path.exists(window):
            check(False, "%s %s's window PNG and its preview box are printed" % (codec, side))
            continue
        x, y, w, h, last = (int(v) for v in box.groups())
        picture = np.asarray(Image.open(window).convert("RGB"), dtype=float)
        # Inside its rounded edge: the camera's pixels only.
        inner = picture[y + h // 8:y + h - h // 8, x + w // 8:x + w - w // 8]
        got = inner.reshape(-1, 3).mean(axis=0)
        means = camera_means(codec, side, last)
        want = means[int(np.abs(means - got).max(axis=1).argmin())]
        check(w * h >= picture.shape[0] * picture.shape[1] / 20 and all(abs(got - want) <= 0.1 * 255),
              "%s %s's preview (%dx%d) holds %s's own camera: mean colour %s against %s, the nearest of its "
              "frames in the %d up to the one served at the dump"
              % (codec, side, w, h, side, got.round(1).tolist(), want.round(1).tolist(), len(means)))
    window = os.path.join(out, codec, "bob_window.png")
    shown = re.search(r"%s bob's window shows alice's camera frame \d+ \(its clip's frame (\d+)\)" % codec, text)
    if not os.path.exists(window) or not shown:
        check(False, "%s: bob's window PNG and the frame of alice's camera it shows are printed" % codec)
        continue
    picture = np.asarray(Image.open(window).convert("RGB"), dtype=int)
    if picture.shape != (480, 640, 3):
        check(False, "%s: bob's window is 640x480 (%s)" % (codec, picture.shape))
        continue
    # The camera's frame the window shows: where her face is, though a mask may hide it from dlib.
    source = camera_frame(codec, "alice", int(shown.group(1)))
    at_window, face = face_boxes([picture, source])
    mask = MASKS[min(("H264", "VP8").index(codec), len(MASKS) - 1)] if MASKS else None
    if not mask or not paints_face(mask):
        check(at_window is not None, "%s: dlib finds alice's face in bob's window (%s)" % (codec, at_window))
    check(face is not None, "%s: dlib finds alice's face on her camera's frame %s" % (codec, shown.group(1)))
    if mask and face:
        left, top, right, bottom = face
        drawn = red(picture) & ~red(source)
        inside = int(drawn[top:bottom, left:right].sum())
        check(inside >= 10, "%s: the mask's red lies within alice's face box at bob's "
              "(%d of the %d red pixels her camera has not)" % (codec, inside, int(drawn.sum())))
        if paints_face(mask):
            grey = lambda rgb: rgb @ np.array([0.299, 0.587, 0.114])
            changed = np.abs(grey(picture) - grey(source))[top:bottom, left:right] > 32
            check(changed.mean() >= 0.6, "%s: the mask paints alice's face at bob's: %.0f %% of her face box "
                  "is not her camera's" % (codec, 100 * changed.mean()))
    if mask:
        offset = re.search(r"%s alice->bob: the mask sits ([0-9.]+) px from the nose .*her face ([0-9]+) px wide"
                           % codec, text)
        near = max(8, 0.1 * float(offset.group(2))) if offset else 8
        check(bool(offset) and float(offset.group(1)) <= near, "%s: the printed mask offset is %.1f px or less (%s)"
              % (codec, near, offset.group(1) if offset else "none"))

# The README's first command tells what the demo shows and where each of
# these pictures lands.
readme = open(os.path.join(HERE, "..", "..", "README.md")).read()
first = re.search(r"\n    (bash scripts/\S+)\n(.*?)\n    \S", readme, re.S)
words = first.group(2) if first else ""
named = ["alice_window.png", "bob_window.png", "contact_sheet.png", "alice_at_bob_strip.png", "nose_dot",
         "checker_face"]
check(bool(first) and first.group(1) == "bash scripts/demo.sh" and all(n in words for n in named) and
      all(n in text for n in named[:4]),
      "the README's first command (%s) names the demo's pictures and masks, as the demo prints them (missing: %s)"
      % (first.group(1) if first else "none", [n for n in named if n not in words]))
if failures:
    sys.exit(1)
shutil.rmtree(D, ignore_errors=True)
print("all demo video checks passed")
