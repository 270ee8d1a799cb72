"""Uniform block writes of one frame of each side of the batch drawing benchmark, counted by apitrace: the engine
writes a block only when its source changes (camera and zone once, materials once each after the state sort, the
object block per box); the naive loop writes every block for every draw.

    block_writes_bench.py path/to/rudi3r_batch_draw_bench"""

import collections
import os
import subprocess
import sys
import tempfile

BENCH = sys.argv[1]
env = dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
for side in ("ours", "naive"):
    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, side + ".trace")
        subprocess.run(["apitrace", "trace", "--api", "egl", "-o", trace, BENCH, "--frames", side, "1"], env=env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dump = subprocess.run(["apitrace", "dump", "--color=never", trace], stdout=subprocess.PIPE, text=True,
                              check=True).stdout
    # The first frame of ours is drawn while setting up; count the last frame only (from the last clear).
    lines = [l.split(" ", 1)[1] for l in dump.splitlines() if l[:1].isdigit()]
    start = max(i for i, l in enumerate(lines) if l.startswith("glClear("))
    bound, writes, draws = None, collections.Counter(), 0
    for line in lines[start:]:
        if line.startswith("glBindBuffer(target = GL_UNIFORM_BUFFER"):
            bound = line.split("buffer = ")[1].rstrip(")")
        elif line.startswith(("glBufferData(target = GL_UNIFORM_BUFFER", "glBufferSubData(target = GL_UNIFORM_BUFFER")):
            writes[bound] += 1
        elif line.startswith("glDrawElements"):
            draws += 1
    print("%-6s draws %4d  uniform block writes %5d  per buffer %s" % (side, draws, sum(writes.values()),
                                                                     sorted(writes.values())))
