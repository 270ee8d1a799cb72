#!/usr/bin/python3
"""Paint time of a call window drawing an I420 frame with GLES2 on Mesa's
llvmpipe, at 640x480 and 1280x720, beside a memcpy of the same bytes and a
libswscale conversion of the same frame to RGB, measured in the same run.

  window_draw_bench.py PPHOST PROBE_PLUGIN [FRAMES]

PROBE_PLUGIN is the call-window test plug-in (test_window_probe_plugin).
A paint is timed from its start to its swap's completion (clear, texture
uploads, draw, swap), from the draw thread's trace; paints that drew a new
frame and paints that only drew the previous one again are reported apart.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

PPHOST, PLUGIN = sys.argv[1], sys.argv[2]
FRAMES = int(sys.argv[3]) if len(sys.argv) > 3 else 60
work = tempfile.mkdtemp()


def paint_times(size, frame_file):
    w, h = size
    request = {"command": "show", "file": frame_file, "type": "i420", "width": w, "height": h,
               "frames": FRAMES, "paints": FRAMES, "trace": True}
    script = f"""create 1
view 1 {w} {h}
raw 1 {{"command":"element","number":1}}
raw 1 {json.dumps(request)}
expect-page '"command":"shown"' 120000
destroy 1
"""
    log = os.path.join(work, "page.log")
    subprocess.run([PPHOST, "--plugin", PLUGIN, "--quiet-plugin", "--page-log", log], input=script, text=True,
                   capture_output=True, check=True)
    steps = None
    for line in open(log):
        payload = json.loads(line).get("payload")
        if isinstance(payload, dict) and payload.get("command") == "shown":
            steps = payload["steps"]
    paints = []
    start = None
    for name, t in steps:
        if name == "paint":
            start = t
        elif name == "swap done" and start is not None:
            paints.append(t - start)
            start = None
    # The first FRAMES paints drew a new frame each; the rest drew it again.
    return paints[1:FRAMES], paints[FRAMES + 1:]


def memcpy_ms(data):
    src = numpy.frombuffer(data, dtype=numpy.uint8)
    dst = numpy.empty_like(src)
    runs = 200
    start = time.perf_counter()
    for _ in range(runs):
        numpy.copyto(dst, src)
    return (time.perf_counter() - start) * 1000 / runs


def swscale_ms(size, frame_file):
    w, h = size
    runs = 100
    out = subprocess.run(["ffmpeg", "-v", "info", "-benchmark", "-stream_loop", str(runs - 1), "-f", "rawvideo",
                          "-pix_fmt", "yuv420p", "-s", f"{w}x{h}", "-i", frame_file, "-pix_fmt", "rgb24",
                          "-f", "null", "-"], capture_output=True, text=True).stderr
    utime = [l for l in out.splitlines() if l.startswith("bench: utime=")][0]
    return float(utime.split("utime=")[1].split("s")[0]) * 1000 / runs


print(f"{'size':>10} {'new-frame paint':>16} {'old-frame paint':>16} {'memcpy':>8} {'swscale':>8}"
      f" {'paint/memcpy':>13} {'paint/swscale':>14}")
for size in ((640, 480), (1280, 720)):
    w, h = size
    frame_file = os.path.join(work, f"f{w}.yuv")
    subprocess.run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={w}x{h}", "-frames:v", "1",
                    "-pix_fmt", "yuv420p", "-f", "rawvideo", frame_file], check=True)
    new, old = paint_times(size, frame_file)
    copy = memcpy_ms(open(frame_file, "rb").read())
    sws = swscale_ms(size, frame_file)
    paint = statistics.median(new)
    print(f"{w}x{h:<5} {paint:14.2f}ms {statistics.median(old):14.2f}ms {copy:6.3f}ms {sws:6.2f}ms"
          f" {paint / copy:13.0f} {paint / sws:14.1f}")
