"""The demo's 3D frame part (not the build): demo_frame.py run with the test build's r3d-frame names two PNGs that
exist, and the lit one is the lit test scene as a numpy rasteriser of the same scene file paints it (every differing
pixel within a pixel of a face edge), so the picture the demo points a user at is the engine's real frame.

usage: demo_frame_test.py R3D_FRAME WORK_DIR"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "Source", "Rudi3R", "Graphics"))
from render_check import FUZZ, edge_mask, rasterise  # noqa: E402


def main():
    frame, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    result = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "demo_frame.py"), frame, work],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    print(result.stdout, end="")
    failures = 0

    def check(ok, what):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + what)
        failures += 0 if ok else 1

    check(result.returncode == 0, "demo_frame.py exits 0 (%d)" % result.returncode)
    named = re.findall(r": (\S+\.png)$", result.stdout, re.M)
    check(len(named) == 2 and all(os.path.exists(p) for p in named), "it names two PNGs that exist: %s" % named)
    lit = os.path.join(work, "lit.png")
    if os.path.exists(lit):
        got = np.asarray(Image.open(lit).convert("RGB")).astype(int)
        expected, face_id, _ = rasterise()
        differs = (np.abs(got - expected.astype(int)) > FUZZ).any(axis=2)
        outside = differs & ~edge_mask(face_id)
        check(got.shape == expected.shape and not outside.any(),
              "lit.png is the lit scene (%d differing pixels off the face edges)" % int(outside.sum()))
    if failures == 0:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
