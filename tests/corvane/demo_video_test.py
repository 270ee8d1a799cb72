#!/usr/bin/python3
"""The demo's video call as a user would run it (scripts/demo_video.sh, the
call part without the build): it ends well, prints what each window got
(PSNR of the peer's pictures >= 30 dB), names both windows' PNGs and a
contact sheet per codec, and each window's PNG holds the peer's pattern:
its mean colour within 10 % of the peer's camera frame it shows
(ImageMagick identify and ffmpeg).

usage: demo_video_test.py PPHOST PLUGIN"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from page_host import check, failures

pphost, plugin = sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))
D = tempfile.mkdtemp(prefix="demo_video_")
out = os.path.join(D, "video")
run = subprocess.run(["bash", os.path.join(HERE, "..", "..", "scripts", "demo_video.sh"), pphost, plugin, out],
                     capture_output=True, text=True)
text = run.stdout
print(text)
check(run.returncode == 0, "the demo's video call ends well (exit %d)" % run.returncode)


def mean_colour(path, *select):
    got = subprocess.run(["identify", "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", *select, path],
                         capture_output=True, text=True).stdout.split()
    return [float(x) for x in got[:3]] if len(got) >= 3 else None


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
            continue
        frame = os.path.join(D, "%s_%s_source.png" % (codec, peer))
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "640x480",
                        "-i", os.path.join(out, codec, peer + ".yuyv"), "-vf",
                        "select=eq(n\\,%d)" % (int(shown.group(1)) % 60), "-frames:v", "1", frame], check=True)
        got, want = mean_colour(window), mean_colour(frame)
        check(got is not None and want is not None and all(abs(a - b) <= 0.1 for a, b in zip(got, want)),
              "%s %s's window holds %s's pattern: mean colour %s against %s" % (codec, side, peer, got, want))
if failures:
    sys.exit(1)
shutil.rmtree(D, ignore_errors=True)
print("all demo video checks passed")
