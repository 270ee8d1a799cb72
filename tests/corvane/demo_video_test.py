#!/usr/bin/python3
"""The demo's video call as a user would run it (scripts/demo_video.sh, the
call part without the build; alice on corvane, bob on corvane_cpu, each
page with a main and a secondary window): it ends well, prints what each
main window got (PSNR of the peer's pictures >= 30 dB), names the windows'
PNGs and a contact sheet per codec; each main window's PNG holds the peer's
pattern (mean colour within 10 % of the peer's camera frame it shows,
ffmpeg) and each secondary window's its own camera (mean colour within 10 %
of its own camera clip's); and no printed line names a medium the call's
RTP dumps did not carry.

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
        window = os.path.join(out, codec, side + "_window.png")
        if not shown or not os.path.exists(window):
            check(False, "%s %s's window PNG and the frame it shows are printed" % (codec, side))
        else:
            picture = np.asarray(Image.open(window).convert("RGB"), dtype=float)
            frame = np.asarray(Image.fromarray(source_frames(codec, peer, int(shown.group(1)))[0])
                               .resize(picture.shape[1::-1], Image.BILINEAR), dtype=float)
            got, want = picture.mean(axis=(0, 1)), frame.mean(axis=(0, 1))
            check(near(got, want), "%s %s's main window holds %s's pattern: mean colour %s against %s"
                  % (codec, side, peer, got.round(1).tolist(), want.round(1).tolist()))
        secondary = os.path.join(out, codec, side + "_secondary.png")
        named = re.search(r"%s secondary windows: .*%s" % (codec, re.escape(secondary)), text)
        if not named or not os.path.exists(secondary):
            check(False, "%s %s's secondary window PNG is named and exists" % (codec, side))
            continue
        # The own camera's pattern moves; the clip's mean colour is steady
        # enough to tell it from the peer's.
        got = np.asarray(Image.open(secondary).convert("RGB"), dtype=float).mean(axis=(0, 1))
        want = source_frames(codec, side).mean(axis=(0, 1, 2))
        check(near(got, want), "%s %s's secondary window holds %s's own camera: mean colour %s against %s"
              % (codec, side, side, got.round(1).tolist(), want.round(1).tolist()))
if failures:
    sys.exit(1)
shutil.rmtree(D, ignore_errors=True)
print("all demo video checks passed")
