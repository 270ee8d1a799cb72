#!/usr/bin/python3
"""Shader precache benchmark: the first 100 frames of a 20-pair scene, each mode in fresh processes, medians of
--runs runs. Lazy (Mesa's disk cache off), lazy with Mesa's disk cache warm (MESA_SHADER_CACHE_DIR filled by a
previous run) and precached (our list compiled before the first frame, Mesa's cache off). Goal: the precached
worst frame at or below the warm-cache lazy one (ratio warm / precached >= 1.0).

    precache_bench.py BUILD/bench/rudi3r_precache/rudi3r_precache_bench [--runs N]
"""
import os
import statistics
import subprocess
import sys
import tempfile

tool = sys.argv[1]
runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5


def run(mode, data, env):
    full = dict(os.environ, LP_NUM_THREADS="2", **env)
    out = subprocess.run([tool, mode, data], capture_output=True, text=True, env=full, check=True).stdout
    values = dict(line.split() for line in out.splitlines())
    return float(values["first"]), float(values["worst"])


with tempfile.TemporaryDirectory() as tmp:
    data = os.path.join(tmp, "data")
    os.makedirs(data)
    cold = {"MESA_SHADER_CACHE_DISABLE": "true"}
    warm = {"MESA_SHADER_CACHE_DIR": os.path.join(tmp, "mesa")}
    run("dump", data, cold)
    run("lazy", data, warm)
    results = {}
    for name, mode, env in (("lazy", "lazy", cold), ("lazy, Mesa cache warm", "lazy", warm),
                            ("precached", "precached", cold)):
        samples = [run(mode, data, env) for _ in range(runs)]
        results[name] = (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples))
        print("%-24s first frame %8.2f ms   worst of 100 frames %8.2f ms" % (name, *results[name]))
    print("precached worst frame vs the warm-cache lazy one: ratio %.2fx (goal >= 1.0)" %
          (results["lazy, Mesa cache warm"][1] / results["precached"][1]))
