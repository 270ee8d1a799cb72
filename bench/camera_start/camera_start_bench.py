#!/usr/bin/python3
"""How long a video call takes to show the local camera: from the page's
voip_callStart (video on) to the first "@preview" picture the plug-in hands
its call windows (the delivery tap's time), beside ffmpeg's own V4L2 input
opening the same emulated camera (1280x720 YUYV at 30 fps) and giving its
first picture, in one run; medians of several starts and the ratio against
ffmpeg plus one frame at 24 a second (goal: at most 1.0). ffmpeg's time
holds its own start-up as a process, which the plug-in (already running)
does not pay, so the ratio flatters the plug-in. Both times are on the
monotonic clock.

usage: camera_start_bench.py PPHOST PLUGIN V4L2_EMULATOR [starts]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "corvane"))
from page_host import Host  # noqa: E402

pphost, plugin, emulator = sys.argv[1:4]
STARTS = int(sys.argv[4]) if len(sys.argv) > 4 else 7
W, H = 1280, 720
D = tempfile.mkdtemp(prefix="camera_start_")
clip = os.path.join(D, "camera.yuyv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=30" % (W, H), "-frames:v", "10",
                "-pix_fmt", "yuyv422", "-f", "rawvideo", clip], check=True)
cfg = os.path.join(D, "camera.cfg")
with open(cfg, "w") as f:
    f.write("node 0\ncard Bench Camera\nbus usb-bench-0\nformat YUYV %dx%d 30 %s\n" % (W, H, clip))
env = dict(os.environ, LD_PRELOAD=emulator, V4L2EMU_CONFIG=cfg,
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")


def ffmpeg_first_picture():
    """ms from starting ffmpeg's V4L2 input to its first picture's bytes."""
    start = time.monotonic()
    p = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "v4l2", "-input_format", "yuyv422", "-framerate", "24",
                          "-video_size", "%dx%d" % (W, H), "-i", "/dev/video0", "-frames:v", "1", "-f", "rawvideo",
                          "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    p.stdout.read(1)
    ms = (time.monotonic() - start) * 1000
    p.stdout.read()
    p.wait()
    return ms


def tap_lines(path):
    try:
        return [float(line.split()[0]) for line in open(path)]
    except OSError:
        return []


tap = os.path.join(D, "tap")
env_host = dict(env, CORVANE_FRAME_TAP=tap)
host = Host(pphost, plugin, D, "bench", env_host)
ours = []
try:
    host.start_page(D)
    host.send('call 1 {"command":"voip_setAccount","id":"alice"}')
    host.send('call 1 {"command":"voip_setDevice","device_type":"video_capturing","uid":"usb-bench-0"}')
    host.reply({"command": "voip_isMicMuted"})
    preview = os.path.join(tap, "@preview_%dx%d.txt" % (W, H))
    for _ in range(STARTS):
        before = len(tap_lines(preview))
        start = time.monotonic() * 1000
        host.send('call 1 {"command":"voip_callStart","id":"bob","video":true}')
        got = host.wait("a preview picture", lambda: len(tap_lines(preview)) > before, 20)
        if got:
            ours.append(tap_lines(preview)[before] - start)
        host.send('call 1 {"command":"voip_callStop"}')
        host.reply({"command": "voip_isMicMuted"})
        time.sleep(0.5)
    host.finish()
    host = None
finally:
    if host:
        host.proc.kill()
theirs = [ffmpeg_first_picture() for _ in range(STARTS)]
if not ours:
    print("no preview picture arrived")
    sys.exit(1)
o, t = statistics.median(ours), statistics.median(theirs)
frame = 1000 / 24
print("voip_callStart to the first preview picture: median %.0f ms (%s)" % (o, " ".join("%.0f" % x for x in ours)))
print("ffmpeg's V4L2 input to its first picture:    median %.0f ms (%s)" % (t, " ".join("%.0f" % x for x in theirs)))
print("ratio ours / (ffmpeg + one frame of %.0f ms): %.2f (goal <= 1.0; ffmpeg's time holds its own start-up)"
      % (frame, o / (t + frame)))
shutil.rmtree(D, ignore_errors=True)
