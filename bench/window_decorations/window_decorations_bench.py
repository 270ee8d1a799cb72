#!/usr/bin/python3
"""Paint time of a 1280x720 call window with four peers in a grid, the hover
highlight on the first, two buttons and the logo, beside a bare GL draw of
the same four frames and three images by the window's own drawing streams
(no render window, no decorations' rules), measured in the same run on
Mesa's llvmpipe. Goal: at most 1.3x.

  window_decorations_bench.py PPHOST PROBE_PLUGIN [PAINTS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

PPHOST, PLUGIN = sys.argv[1], sys.argv[2]
PAINTS = int(sys.argv[3]) if len(sys.argv) > 3 else 40
work = tempfile.mkdtemp()
W, H = 1280, 720
YELLOW, CYAN, MAGENTA = 0xFF00FFFF, 0xFFFFFF00, 0xFFFF00FF


def play(request, done):
    script = f"""create 1
view 1 {W} {H}
raw 1 {{"command":"element","number":1}}
raw 1 {json.dumps(request)}
expect-page '{done}' 300000
destroy 1
"""
    log = os.path.join(work, "page.log")
    subprocess.run([PPHOST, "--plugin", PLUGIN, "--quiet-plugin", "--page-log", log], input=script, text=True,
                   capture_output=True, check=True)
    for line in open(log):
        payload = json.loads(line).get("payload")
        if isinstance(payload, str):
            try:
                payload = json.loads(payload)
            except ValueError:
                continue
        if isinstance(payload, list) and len(payload) == 3:
            payload = json.loads(payload[2])
        if isinstance(payload, dict) and payload.get("steps"):
            return payload


def paint_ms(steps):
    paints, start = [], None
    for name, t in steps:
        if name == "paint":
            start = t
        elif name == "swap done" and start is not None:
            paints.append(t - start)
            start = None
    return statistics.median(paints[3:])


frame = {"file": os.path.join(work, "f.yuv"), "type": "i420", "width": 640, "height": 360}
subprocess.run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360", "-frames:v", "1",
                "-pix_fmt", "yuv420p", "-f", "rawvideo", frame["file"]], check=True)
scene = {"command": "render_window", "scene": "bench", "themes": [{"layout": 1, "hover_highlight": 1}],
         "avatar_border": 4, "hover": True, "paints": PAINTS, "trace_steps": True,
         "button_images": [{"type": 0, "size": [40, 20], "pixel": YELLOW},
                           {"type": 1, "size": [40, 20], "pixel": CYAN}],
         "buttons": [[0, 0], [1, 1]], "logo": {"size": [64, 32], "pixel": MAGENTA},
         "peers": [[name, frame] for name in ("a", "b", "c", "d")]}
window = play(scene, '"scene":"bench"')
rects = list(window["viewports"].values())
items = [dict(frame, rect=r) for r in rects]
a = rects[0]
items += [{"solid": {"size": [40, 20], "pixel": YELLOW}, "rect": [a[1] - 44 / W, a[1] - 4 / W, a[2] + 4 / H, a[2] + 24 / H]},
          {"solid": {"size": [40, 20], "pixel": CYAN}, "rect": [a[1] - 44 / W, a[1] - 4 / W, a[3] - 24 / H, a[3] - 4 / H]},
          {"solid": {"size": [64, 32], "pixel": MAGENTA}, "rect": [0, 64 / W, 0, 32 / H]}]
bare = play({"command": "show_many", "items": items, "paints": PAINTS}, '"command":"many_shown"')
ours, anchor = paint_ms(window["steps"]), paint_ms(bare["steps"])
print(f"1280x720, four peers, hover highlight, two buttons, logo: {ours:.2f} ms per paint; "
      f"bare draw of the same frames and images {anchor:.2f} ms; ratio {ours / anchor:.2f}x (goal <= 1.3x)")
