#!/usr/bin/python3
"""CustomGeometry::Commit of 100,000 vertices (position, normal, colour, texture coordinate; 36 bytes each) beside the
outside anchor measured in the same run: numpy packing the same interleaved bytes from per-field arrays (a structured
array filled field by field, then its bytes) plus one raw glBufferData of those bytes (timed by the benchmark
program). Prints milliseconds for both and the ratio anchor / engine (the goal is at least 1.0).

  customgeom_bench.py BUILD_DIR/bench/rudi3r_customgeom/rudi3r_customgeom_bench [REPEATS]"""
import os
import subprocess
import sys
import time

import numpy as np

repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 50
N = 100000
env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", LP_NUM_THREADS="1")
out = subprocess.run([sys.argv[1], str(repeats)], stdout=subprocess.PIPE, text=True, check=True, env=env)
commit_ns, upload_ns, size = (int(v) for v in out.stdout.split())

i = np.arange(N, dtype=np.uint32)
t = (i / N).astype(np.float32)
position = np.stack([t, 2 * t, 3 * t], 1)
normal = np.tile(np.array([0, 1, 0], np.float32), (N, 1))
color = 0xff000000 | (i & 0xff) * 0x010101
uv = np.stack([t, 1 - t], 1)
layout = np.dtype([("p", "<f4", 3), ("n", "<f4", 3), ("c", "<u4"), ("uv", "<f4", 2)])
times = []
for _ in range(repeats):
    begin = time.perf_counter_ns()
    packed = np.empty(N, layout)
    packed["p"], packed["n"], packed["c"], packed["uv"] = position, normal, color, uv
    data = packed.tobytes()
    times.append(time.perf_counter_ns() - begin)
pack_ns = sorted(times)[len(times) // 2]
assert len(data) == size, (len(data), size)

anchor = pack_ns + upload_ns
print("commit of %d vertices (%d bytes): engine %.3f ms; numpy packing %.3f ms + glBufferData %.3f ms = %.3f ms; "
      "ratio %.2f" % (N, size, commit_ns / 1e6, pack_ns / 1e6, upload_ns / 1e6, anchor / 1e6, anchor / commit_ns))
