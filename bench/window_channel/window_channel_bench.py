#!/usr/bin/python3
"""A channel render's paint work on Mesa's llvmpipe beside anchors doing the
same work, measured in the same run:

  window_channel_bench.py PPHOST PROBE_PLUGIN [ROUNDS]

PROBE_PLUGIN is the call-window test plug-in (test_window_probe_plugin);
build it without sanitizers for figures that mean something.
- paint: a 1280x720 window, one peer's I420 video (new every paint) and
  another's avatar, status image and glow, placed by their channel renders
  and drawn by the window's drawing streams, beside plain GLES2 calls
  drawing the same pictures at the same places (goal: at most 1.3 times);
- window: a render window of four peers' 640x360 I420 video in a 2x2 grid,
  every frame new, beside plain GLES2 calls uploading and drawing the same
  four frames in the same quads (goal: at most 1.3 times);
- fade pass: ns per pixel of the avatar fade beside libyuv's ARGBAttenuate
  on the same 32-bit frame (goal: at most 1.0 times).
"""
import json
import os
import subprocess
import sys
import tempfile

PPHOST, PLUGIN = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 11
GOALS = {"paint": 1.3, "window": 1.3, "fade": 1.0}

work = tempfile.mkdtemp()
log = os.path.join(work, "page.log")
request = {"command": "channel_bench", "rounds": ROUNDS}
script = f"""create 1
view 1 1280 720
raw 1 {{"command":"element","number":1}}
raw 1 {json.dumps(request)}
expect-page '"command":"channel_bench_done"' 600000
destroy 1
"""
subprocess.run([PPHOST, "--plugin", PLUGIN, "--quiet-plugin", "--page-log", log], input=script, text=True,
               capture_output=True, check=True, timeout=900)
results = None
for line in open(log):
    payload = json.loads(line).get("payload")
    if isinstance(payload, dict) and payload.get("command") == "channel_bench_done":
        results = payload["results"]
if not results:
    sys.exit("no figures: the element had no free context")
print(f"{ROUNDS} interleaved rounds per pair; ratio = our time / the anchor's time")
for r in results:
    goal = GOALS[r["name"].split()[0].rstrip(":")]
    unit = "ns/pixel" if "pixel" in r["name"] else "us/paint"
    scale = 1.0 if unit == "ns/pixel" else 1e-3
    print(f"{r['name']:44s} ours {r['ours_ns'] * scale:10.3f} {unit}  {r['anchor']:38s} "
          f"{r['anchor_ns'] * scale:10.3f}  ratio {r['ratio']:.2f}x (goal <= {goal}x)")
