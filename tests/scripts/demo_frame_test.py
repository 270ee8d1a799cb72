"""The demo's 3D frame part (not the build): demo_frame.py run with the test build's r3d-frame and script_runner
names three PNGs that exist; the lit one is the lit test scene as a numpy rasteriser of the same scene file paints it
(every differing pixel within a pixel of a face edge), so the picture the demo points a user at is the engine's real
frame; the scripted one shows the script's boxes: ImageMagick counts its pixels of the matte material's hue, lit or
in shadow, and finds them over a good part of the frame.

usage: demo_frame_test.py R3D_FRAME SCRIPT_RUNNER WORK_DIR"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "Source", "Rudi3R", "Graphics"))
from render_check import DIFFUSE, FUZZ, edge_mask, rasterise  # noqa: E402

# The floor and the boxes together cover about half the frame; an empty or black frame, or one in another colour,
# holds almost none.
MATTE_SHARE = 0.2


def matte_share(png):
    """The share of pixels whose colour is the matte material's under white light (each channel over red as the
    material's, within 0.06), as ImageMagick's fx finds it."""
    g, b = DIFFUSE[1] / DIFFUSE[0], DIFFUSE[2] / DIFFUSE[0]
    expr = "r>0.08 && abs(g/r-%g)<0.06 && abs(b/r-%g)<0.06" % (g, b)
    out = subprocess.run(["convert", png, "-alpha", "off", "-fx", expr, "-colorspace", "gray", "-format",
                          "%[fx:mean]", "info:"], capture_output=True, text=True, timeout=120)
    return float(out.stdout) if out.returncode == 0 and out.stdout else 0.0


def main():
    frame, runner, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    result = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "demo_frame.py"), frame, work, runner],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    print(result.stdout, end="")
    failures = 0

    def check(ok, what):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + what)
        failures += 0 if ok else 1

    check(result.returncode == 0, "demo_frame.py exits 0 (%d)" % result.returncode)
    named = re.findall(r": (\S+\.png)$", result.stdout, re.M)
    check(len(named) == 3 and all(os.path.exists(p) for p in named), "it names three PNGs that exist: %s" % named)
    lit = os.path.join(work, "lit.png")
    if os.path.exists(lit):
        got = np.asarray(Image.open(lit).convert("RGB")).astype(int)
        expected, face_id, _ = rasterise()
        differs = (np.abs(got - expected.astype(int)) > FUZZ).any(axis=2)
        outside = differs & ~edge_mask(face_id)
        check(got.shape == expected.shape and not outside.any(),
              "lit.png is the lit scene (%d differing pixels off the face edges)" % int(outside.sum()))
    scripted = os.path.join(work, "scripted.png")
    share = matte_share(scripted) if os.path.exists(scripted) else 0.0
    check(share >= MATTE_SHARE, "scripted.png shows the script's boxes: %.2f of it in the matte colour" % share)
    if failures == 0:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
