"""Volume textures loaded and filled by gfxprobe: a 256x16 colour look-up strip drawn by numpy and written as PNG by
ImageMagick, named by a descriptor's "colorlut", loads as a 16x16x16 RGB volume whose read-back equals numpy's
rearrangement of the strip (slice z is the 16x16 block at column 16 z); a descriptor naming a missing "volume" image
fails the load with "Null image, can not set data", one naming neither fails with its own message; a box written
into a volume made in code lands where numpy puts it, and a box reaching past the edge and the refused sizes are
reported."""

import os
import subprocess
import sys

import numpy as np

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])

with Xvfb() as x:
    c.display = x.display
    folder = os.path.join(c.tmp, "textures")
    os.makedirs(folder)
    strip = np.random.default_rng(5).integers(0, 256, size=(16, 256, 3), dtype=np.uint8)
    raw = os.path.join(c.tmp, "strip.rgb")
    strip.tofile(raw)
    subprocess.run(["convert", "-size", "256x16", "-depth", "8", "rgb:" + raw, os.path.join(folder, "lut.png")],
                   check=True)
    with open(os.path.join(folder, "lut.xml"), "w") as f:
        f.write('<texture3d><colorlut name="lut.png"/></texture3d>')
    with open(os.path.join(folder, "missing.xml"), "w") as f:
        f.write('<texture3d><volume name="nothing.dds"/><colorlut name="lut.png"/></texture3d>')
    with open(os.path.join(folder, "empty.xml"), "w") as f:
        f.write('<texture3d/>')

    out_path = os.path.join(c.tmp, "lut.bin")
    out = c.run(["texkinds", "volume", folder, "lut.xml", out_path])
    c.check("probe: volume 16 16 16 components 3 levels 1" in out or
            any(l.startswith("probe: volume 16 16 16 components 3") for l in out), "the strip loads as 16x16x16 RGB",
            out)
    expected = strip.reshape(16, 16, 16, 3).transpose(1, 0, 2, 3)  # [y, z, x] -> [z, y, x]
    got = np.fromfile(out_path, dtype=np.uint8) if os.path.exists(out_path) else np.zeros(0, np.uint8)
    c.check(got.size == 16 * 16 * 16 * 3 and np.array_equal(got.reshape(16, 16, 16, 3), expected),
            "the volume read back equals numpy's rearrangement of the strip")

    out = c.run(["texkinds", "volume", folder, "missing.xml", os.path.join(c.tmp, "missing.bin")])
    c.check("probe: load 0" in out and "ERROR: Null image, can not set data" in out,
            "a missing volume image (the volume before the look-up table) fails the load at upload", out)
    out = c.run(["texkinds", "volume", folder, "empty.xml", os.path.join(c.tmp, "empty.bin")])
    c.check("probe: load 0" in out and any("did not contain either volume or colorlut element" in l for l in out),
            "a descriptor naming neither is refused", out)

    box_path = os.path.join(c.tmp, "box.bin")
    out = c.run(["texkinds", "volume-box", box_path])
    want = np.zeros((4, 4, 4, 4), np.uint8)
    want[1:3, 1:3, 1:3] = (10 + np.arange(32)).reshape(2, 2, 2, 4)
    got = np.fromfile(box_path, dtype=np.uint8) if os.path.exists(box_path) else np.zeros(0, np.uint8)
    c.check(got.size == 256 and np.array_equal(got.reshape(4, 4, 4, 4), want), "the box lands at (1, 1, 1)")
    for message in ("ERROR: Zero or negative 3D texture dimensions",
                    "ERROR: Rendertarget or depth-stencil usage not supported for 3D textures",
                    "ERROR: Illegal dimensions for setting data"):
        c.check(message in out, "reported: " + message, out)

c.finish()
