#!/usr/bin/python3
"""A frame of 1,000 batches (two materials, two textures, alternating blend and cull) through the engine's state cache
beside a naive GL loop that sets every state for every draw, in the same run.

  draws_bench.py BUILD_DIR/bench/rudi3r_graphics/rudi3r_graphics_bench

Prints draws per second of both sides and their ratio (goal: at least 1.0), then the GL calls per batch of both sides
as apitrace records them (goal: ours at most the naive loop's). The calls of a frame are the difference between a
3-frame and a 1-frame run, halved, so set-up and tear-down calls cancel out."""
import os
import re
import subprocess
import sys
import tempfile

BATCHES = 1000
CALL = re.compile(r"^\d+ (\w+)\(")


def env():
    e = dict(os.environ)
    e.update({"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "llvmpipe", "LP_NUM_THREADS": "2",
              "MESA_SHADER_CACHE_DISABLE": "true"})
    return e


def timed(bench):
    out = subprocess.run([bench, "--filter", "draws"], env=env(), stdout=subprocess.PIPE, text=True,
                         check=True, timeout=600).stdout
    for line in out.splitlines():
        m = re.search(r"ours\s+([\d.]+) ns/op.*?([\d.]+) ns/op\s+ratio", line)
        if m and "draws" in line:
            return float(m.group(1)), float(m.group(2))
    sys.exit("no draws line in the benchmark's output:\n" + out)


def calls(bench, side, frames, tmp):
    trace = os.path.join(tmp, "%s%d.trace" % (side, frames))
    subprocess.run(["apitrace", "trace", "--api", "egl", "-o", trace, bench, "--draw-frames", side, str(frames)],
                   env=env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=600)
    dump = subprocess.run(["apitrace", "dump", "--color=never", trace], stdout=subprocess.PIPE, text=True,
                          check=True, timeout=600).stdout
    names = [m.group(1) for m in map(CALL.match, dump.splitlines()) if m]
    gl = [n for n in names if n.startswith("gl")]
    draws = sum(n.startswith("glDraw") for n in gl)
    return len(gl), draws


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    ours_ns, naive_ns = timed(bench)
    print("draws per second: ours %.0f, naive loop %.0f, ratio %.2fx (goal >= 1.0)"
          % (1e9 / ours_ns, 1e9 / naive_ns, naive_ns / ours_ns))
    with tempfile.TemporaryDirectory(prefix="draws_bench_") as tmp:
        per_batch = {}
        for side in ("ours", "naive"):
            one, draws_one = calls(bench, side, 1, tmp)
            three, draws_three = calls(bench, side, 3, tmp)
            per_frame = (three - one) / 2
            per_batch[side] = per_frame / BATCHES
            print("%-5s GL calls per frame %.0f, per batch %.2f, draw calls per frame %.0f"
                  % (side, per_frame, per_batch[side], (draws_three - draws_one) / 2))
        print("GL calls per batch, ours / naive: %.2f (goal <= 1.0)" % (per_batch["ours"] / per_batch["naive"]))


if __name__ == "__main__":
    main()
