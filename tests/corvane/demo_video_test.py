#!/usr/bin/python3
"""The demo's video call as a user would run it (scripts/demo_video.sh, the
call part without the build; alice on corvane, bob on corvane_cpu, each
window asked for its own camera too): it ends well, prints what each window
got (PSNR of the peer's pictures >= 30 dB) and where each window shows its
own camera, names both windows' PNGs and a contact sheet per codec; each
window's PNG holds the peer's pattern outside its own camera's box (mean
colour within 10 % of the peer's camera frame it shows, ffmpeg) and its own
camera inside that box (mean colour within 10 % of its own camera's); and
no printed line names a medium the call's RTP dumps did not carry.

usage: demo_video_test.py PPHOST PLUGIN CPU_PLUGIN"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

from page_host import check, failures

pphost, plugin, cpu_plugin = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
D = tempfile.mkdtemp(prefix="demo_video_")
out = os.path.join(D, "video")
run = subprocess.run(["bash", os.path.join(HERE, "..", "..", "scripts", "demo_video.sh"), pphost, plugin, cpu_plugin,
                      out], capture_output=True, text=True)
text = run.stdout
print(text)
check(run.returncode == 0, "the demo's video call ends well (exit %d)" % run.returncode)

# The media a line may name, by the words that name them, and the call's own
# check of its RTP dumps that proves each was carried.
MEDIA = {"video": (r"video|picture|camera|window|PSNR", r"a video stream each way"),
         "voice": (r"voice|audio|sound|microphone|speaker", r"the voice goes on beside"),
         "desktop": (r"desktop|screen", r"a desktop stream")}
checks = open(os.path.join(out, "checks.txt")).read() if os.path.exists(os.path.join(out, "checks.txt")) else ""
carried = {m for m, (_, proof) in MEDIA.items() if re.search(r"^ok   .*" + proof, checks, re.M)}
check("video" in carried, "the call's dumps carried video (%s)" % sorted(carried))
stray = [line.strip() for line in text.splitlines()
         if not {m for m, (words, _) in MEDIA.items() if re.search(words, line, re.I)} <= carried]
check(not stray, "no printed line names a medium the call did not carry (%s): %s" % (sorted(carried), stray))


def source_frames(codec, side, number=None):
    """`side`'s camera frames (all of the 60-frame clip, or one) as RGB bytes."""
    got = subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "640x480",
                          "-i", os.path.join(out, codec, side + ".yuyv")] +
                         (["-vf", "select=eq(n\\,%d)" % (number % 60), "-frames:v", "1"] if number is not None else [])
                         + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(got, np.uint8).reshape(-1, 480, 640, 3)


def near(got, want):
    return all(abs(a - b) <= 0.1 * 255 for a, b in zip(got, want))


for codec in ("H264", "VP8"):
    sheet = re.search(r"%s contact sheet: (\S+)" % codec, text)
    check(bool(sheet) and os.path.exists(sheet.group(1)), "%s: the contact sheet is named and exists" % codec)
    for side, peer in (("alice", "bob"), ("bob", "alice")):
        psnr = re.search(r"%s %s->%s: PSNR ([0-9.]+) dB" % (codec, peer, side), text)
        check(bool(psnr) and float(psnr.group(1)) >= 30, "%s %s->%s: the printed PSNR is 30 dB or more (%s)"
              % (codec, peer, side, psnr.group(1) if psnr else "none"))
        shown = re.search(r"%s %s's window shows %s's camera frame (\d+)" % (codec, side, peer), text)
        own = re.search(r"%s %s's window shows %s's own camera at (\d+)x(\d+)\+(\d+)\+(\d+)" % (codec, side, side),
                        text)
        window = os.path.join(out, codec, side + "_window.png")
        if not shown or not own or not os.path.exists(window):
            check(False, "%s %s's window PNG, the frame it shows and its own camera's place are printed"
                  % (codec, side))
            continue
        picture = np.asarray(Image.open(window).convert("RGB"), dtype=float)
        wh, ww = picture.shape[:2]
        w, h, x, y = (int(v) for v in own.groups())
        check(w * h >= ww * wh // 100 and x + w <= ww and y + h <= wh,
              "%s %s's own camera has a place of its own in the %dx%d window: %dx%d at %d,%d"
              % (codec, side, ww, wh, w, h, x, y))
        outside = np.ones((wh, ww), bool)
        outside[y:y + h, x:x + w] = False
        frame = np.asarray(Image.fromarray(source_frames(codec, peer, int(shown.group(1)))[0])
                           .resize((ww, wh), Image.BILINEAR), dtype=float)
        got, want = picture[outside].mean(axis=0), frame[outside].mean(axis=0)
        check(near(got, want), "%s %s's window holds %s's pattern beside its own camera: mean colour %s against %s"
              % (codec, side, peer, got.round(1).tolist(), want.round(1).tolist()))
        got, want = picture[y:y + h, x:x + w].reshape(-1, 3).mean(axis=0), source_frames(codec, side).mean(axis=(0, 1, 2))
        check(near(got, want), "%s %s's own camera box holds %s's camera: mean colour %s against %s"
              % (codec, side, side, got.round(1).tolist(), want.round(1).tolist()))
if failures:
    sys.exit(1)
shutil.rmtree(D, ignore_errors=True)
print("all demo video checks passed")
