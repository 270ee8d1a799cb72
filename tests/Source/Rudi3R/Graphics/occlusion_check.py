"""The software occlusion buffer (gfxprobe occlusion) against Mesa: occluders crossing every screen edge and the near
plane, drawn by the buffer and by llvmpipe into a 256x144 depth target. Coverage agrees on every pixel whose 3x3 GL
neighbourhood is uniform; depth (z / w times 2^24) within 2^24 x 2e-4 where both cover (with an allowance for the
half-pixel sampling offset on steep surfaces). Then 2,000 seeded boxes: every
box the buffer calls hidden passes no sample in GL's occlusion query, and over half of the boxes GL hides are found
hidden."""

import os
import subprocess
import sys
import tempfile

import numpy as np

from gfxcheck import Checker

W, H = 256, 144
SCALE = float(1 << 24)


def main():
    c = Checker(sys.argv[1])
    out = tempfile.mkdtemp(prefix="occl_")
    lines = c.run(["occlusion", "--egl", "--out", out], {"EGL_PLATFORM": "surfaceless"})
    engine = np.fromfile(os.path.join(out, "occl_engine.bin"), dtype=np.int32).reshape(H, W)
    gl = np.fromfile(os.path.join(out, "occl_gl.bin"), dtype=np.float32).reshape(H, W)[::-1] * SCALE
    subprocess.run(["rm", "-rf", out])

    engine_cover = engine < (1 << 24)
    gl_cover = gl < SCALE
    padded = np.pad(gl_cover, 1, mode="edge")
    window = np.stack([padded[dy:dy + H, dx:dx + W] for dy in range(3) for dx in range(3)])
    uniform = window.all(axis=0) | (~window).all(axis=0)
    differ = uniform & (engine_cover != gl_cover)
    c.check(gl_cover.mean() > 0.5 and (~gl_cover).any(),
            "the occluders cover %.0f %% of the screen, not all of it" % (100 * gl_cover.mean()))
    c.check(not differ.any(), "coverage equal on all %d pixels with a uniform GL neighbourhood" % uniform.sum(),
            ["pixel %s" % (p,) for p in np.argwhere(differ)[:10]])
    # The buffer samples depth half a pixel from GL's pixel centres, so on steep surfaces (the triangle through the
    # near plane) the allowance grows with GL's own change to the neighbouring pixels.
    gpad = np.pad(gl, 1, mode="edge")
    step = np.max([np.abs(gpad[1 + dy:1 + dy + H, 1 + dx:1 + dx + W] - gl)
                   for dy in (-1, 0, 1) for dx in (-1, 0, 1)], axis=0)
    both = engine_cover & gl_cover & uniform
    error = np.abs(engine - gl)
    allowed = SCALE * 2e-4 + 0.75 * step
    bad = both & (error > allowed)
    flat = both & (step < SCALE * 2e-4)
    c.check(not bad.any() and error[flat].max() <= SCALE * 2e-4,
            "depth within 2^24 x 2e-4 (plus three quarters of GL's step to a neighbour) where both cover; %.0f at most "
            "on flat pixels" % error[flat].max(), ["pixel %s: %d" % (p, error[tuple(p)]) for p in np.argwhere(bad)[:10]])

    boxes = [l.split() for l in lines if l.startswith("probe: box ")]
    visible = np.array([int(b[4]) for b in boxes])
    samples = np.array([int(b[6]) for b in boxes])
    c.check(len(boxes) == 2000, "2,000 boxes answered")
    wrongly_hidden = np.flatnonzero((visible == 0) & (samples > 0))
    c.check(not wrongly_hidden.size, "no box the buffer hides passes a sample in GL",
            ["box %d samples %d" % (i, samples[i]) for i in wrongly_hidden[:10]])
    gl_hidden = samples == 0
    found = (visible[gl_hidden] == 0).mean() if gl_hidden.any() else 0.0
    c.check(gl_hidden.sum() > 200 and found > 0.5, "of the %d boxes GL hides the buffer finds %.0f %%" %
            (gl_hidden.sum(), 100 * found))
    c.finish()


if __name__ == "__main__":
    main()
