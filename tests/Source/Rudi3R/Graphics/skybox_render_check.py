"""A skybox in the renderer's frame of two backbuffer viewports (skybox-frame on a surfaceless EGL context): cameras
at (5, 0, 5) and (-5, 0, 0) looking along +Z (vertical field of view 45 degrees, 320 x 480 each), the sky's node at
(0, 10, 0). In each viewport ImageMagick's bounding box of the red marker (convert -fuzz ... +opaque red, %@) equals
numpy's projection of the marker box (-5..5, 5..15, 44..46 around that viewport's own camera) within 1.5 pixels, so
each view drew the sky centred on its own camera; the two viewports' boxes coincide. The transforms each view's base
queue held when it drew (printed by skybox-frame) carry the translations camera + node position: (5, 10, 5) and
(-5, 10, 0).

  skybox_render_check.py SKYBOX_FRAME ASSETS"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fxcheck import check, finish  # noqa: E402

W, H = 320, 480


def projected_box():
    """The marker's screen box (left, top, right, bottom pixel edges) seen from the sky's centre minus (0, 10, 0)."""
    focal = 1 / np.tan(np.radians(22.5))
    corners = np.array([(x, y, z) for x in (-5, 5) for y in (5, 15) for z in (44, 46)], float)
    px = W / 2 + corners[:, 0] / corners[:, 2] * focal * (H / W) * W / 2
    py = H / 2 - corners[:, 1] / corners[:, 2] * focal * H / 2
    return px.min(), py.min(), px.max(), py.max()


def main():
    frame, assets = sys.argv[1], sys.argv[2]
    tmp = tempfile.mkdtemp(prefix="skybox_render_check.")
    png = os.path.join(tmp, "frame.png")
    env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", LP_NUM_THREADS="2",
               MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=tmp)
    result = subprocess.run([frame, assets, png], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=120)
    errors = [line for line in result.stdout.splitlines() if "ERROR" in line]
    check(result.returncode == 0 and not errors and os.path.exists(png), "skybox-frame exits 0 without engine errors",
          errors + result.stdout.splitlines()[-10:])
    if not os.path.exists(png):
        finish()
    for index, expected in enumerate(((5, 10, 5), (-5, 10, 0))):
        found = [tuple(float(v) for v in m.groups()) for m in re.finditer(
            r"viewport %d transform (\S+) (\S+) (\S+)" % index, result.stdout)]
        check(len(found) == 2 and all(t == expected for t in found),
              "viewport %d: both sky batches drawn with translation %s" % (index, expected), found)
    want = projected_box()
    boxes = []
    for index in range(2):
        box = subprocess.run(["convert", png, "-alpha", "off", "-crop", "%dx%d+%d+0" % (W, H, index * W), "+repage",
                              "-fuzz", "20%", "-fill", "black", "+opaque", "#FF0000", "-format", "%@", "info:"],
                             capture_output=True, text=True, timeout=60).stdout
        m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)$", box.strip())
        got = None
        if m:
            w, h, x, y = (int(v) for v in m.groups())
            got = (x, y, x + w, y + h)
        boxes.append(got)
        check(got is not None and all(abs(a - b) <= 1.5 for a, b in zip(got, want)),
              "viewport %d: the marker spans %s, the sky centred on this viewport's camera puts it at %s" %
              (index, got, tuple(round(v, 1) for v in want)))
    check(boxes[0] == boxes[1], "both viewports show the marker at the same place: %s and %s" % tuple(boxes))
    shutil.rmtree(tmp, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
