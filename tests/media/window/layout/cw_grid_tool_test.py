#!/usr/bin/python3
"""The worked layouts through cw_grid, compared as one table; the PNG it draws
shows each rectangle in its own colour at the right place."""
import json
import os
import subprocess
import sys

from PIL import Image

TOOL, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)

T = 1.0 / 3.0
S = 980.0 / 3.0  # side of the line's square tiles, in pixels
GX, GY = 10.0 / 1280, 10.0 / 720

CASES = [
    # Three 16:9 pictures in 1280 x 720: two columns, the third shifted right
    # by a quarter of the width into the middle of the second row.
    ("uniform-3", ["--type", "uniform", "--area", "1280x720", "--aspects", "1.7777778,1.7777778,1.7777778"],
     [(0, .5, 0, .5), (.5, 1, 0, .5), (.25, .75, .5, 1)]),
    # Four with a 10 px gap: full gaps at the outer edges, half gaps inside.
    ("uniform-4-gap", ["--type", "uniform", "--area", "1280x720", "--count", "4", "--gap", "10"],
     [(GX, .5 - GX / 2, GY, .5 - GY / 2), (.5 + GX / 2, 1 - GX, GY, .5 - GY / 2),
      (GX, .5 - GX / 2, .5 + GY / 2, 1 - GY), (.5 + GX / 2, 1 - GX, .5 + GY / 2, 1 - GY)]),
    # Ten in 1600 x 900: two columns of four rows, a third column of two.
    ("square-10", ["--type", "square", "--area", "1600x900", "--count", "10"],
     [(c * T, (c + 1) * T, r / 4, (r + 1) / 4) for r in range(4) for c in range(2)]
     + [(2 * T, 1, 0, .5), (2 * T, 1, .5, 1)]),
    # Seven in landscape: two columns of three, a third column of one.
    ("square-7", ["--type", "square", "--area", "1280x720", "--count", "7"],
     [(c * T, (c + 1) * T, r * T, (r + 1) * T) for r in range(3) for c in range(2)]
     + [(2 * T, 1, 0, 1)]),
    # Three squares of 326.7 px on the bottom edge, from the right leftwards.
    ("line-3", ["--type", "line", "--area", "1000x400", "--aspects", "1,1,1", "--gap", "10", "--max-area", "200000"],
     [((1000 - S) / 1000, 1, (400 - S) / 400, 1),
      ((1000 - 2 * S - 10) / 1000, (1000 - S - 10) / 1000, (400 - S) / 400, 1),
      (0, S / 1000, (400 - S) / 400, 1)]),
    # The same line capped by the area limit, laid from the left.
    ("line-3-capped", ["--type", "line", "--area", "1000x400", "--aspects", "1,1,1", "--gap", "10",
                       "--max-area", "10000", "--reverse"],
     [(0, .1, .75, 1), (.11, .21, .75, 1), (.22, .32, .75, 1)]),
    # A vertical line from the top down along the right edge.
    ("line-vertical", ["--type", "line", "--area", "400x800", "--aspects", "1,1", "--gap", "0", "--max-area", "1e9",
                       "--vertical"],
     [(0, 1, 0, .5), (0, 1, .5, 1)]),
    ("packed-1", ["--type", "packed", "--area", "640x480", "--aspects", "1.7777778"], [(0, 1, 0, 1)]),
]

PALETTE = [(230, 25, 75), (60, 180, 75), (255, 225, 25), (0, 130, 200), (245, 130, 48), (145, 30, 180),
           (70, 240, 240), (240, 50, 230), (210, 245, 60), (250, 190, 212)]

failures = []
for name, args, expected in CASES:
    png = os.path.join(WORK, name + ".png")
    run = subprocess.run([TOOL] + args + ["--png", png], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append(f"{name}: exit {run.returncode}: {run.stderr.strip()}")
        continue
    got = json.loads(run.stdout)["rects"]
    if len(got) != len(expected):
        failures.append(f"{name}: {len(got)} rectangles, expected {len(expected)}")
        continue
    for k, (g, e) in enumerate(zip(got, expected)):
        if any(abs(a - b) > 1e-4 for a, b in zip(g, e)):
            failures.append(f"{name} #{k}: got {g}, expected {[round(v, 6) for v in e]}")
    # The picture: its size is the area's, and each rectangle's middle shows
    # that rectangle's colour.
    w, h = (int(v) for v in args[args.index("--area") + 1].split("x"))
    image = Image.open(png).convert("RGB")
    if image.size != (w, h):
        failures.append(f"{name}: picture is {image.size}, expected {(w, h)}")
        continue
    for k, (x0, x1, y0, y1) in enumerate(expected):
        cx, cy = int((x0 + x1) / 2 * w), int((y0 + y1) / 2 * h)
        if image.getpixel((cx, cy)) != PALETTE[k % 10]:
            failures.append(f"{name} #{k}: pixel {cx},{cy} is {image.getpixel((cx, cy))}")

# Bad arguments are refused with a message, never a crash.
for bad in (["--type", "uniform"], ["--type", "spiral", "--area", "10x10", "--count", "1"],
            ["--area", "0x10", "--count", "1"], ["--area", "10x10", "--aspects", "1,,2"],
            ["--area", "10x10", "--aspects", "-1"], ["--area", "10x10", "--gap"], ["--area", "99999x10"]):
    run = subprocess.run([TOOL] + bad, capture_output=True, text=True)
    if run.returncode != 1 or "cw_grid:" not in run.stderr:
        failures.append(f"{bad}: exit {run.returncode}, stderr {run.stderr.strip()!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(CASES)} layouts match; pictures in {WORK}")
