#!/usr/bin/python3
"""Renderer pools benchmark: 100 frames of the pools scene (gfxprobe pools: persistent buffer, spot shadow map, a
quad lit per pixel, a point light's stencil volume) on llvmpipe under Xvfb. Prints the GL objects made after frame
2 as apitrace records them (goal 0) and the run's time beside glretrace --benchmark replaying its own trace in the
same session (the GL-only cost; goal: ours at most 1.25 times the replay). Medians of --runs runs, Mesa's shader
cache off in both.

    pools_bench.py BUILD/tests/Source/Rudi3R/Graphics/gfxprobe [--runs N]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/Source/Rudi3R/Graphics"))
from gfxcheck import Xvfb  # noqa: E402

probe = sys.argv[1]
runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
FRAMES = 100


def env(display):
    return dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true",
                ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")


def run_probe(display, trace=None):
    command = [probe, "pools", "--size", "640x480", "--frames", str(FRAMES), "--log-level", "3"]
    if trace:
        command = ["apitrace", "trace", "--api", "gl", "-o", trace] + command
    out = subprocess.run(command, capture_output=True, text=True, env=env(display), check=True).stdout
    values = {}
    for line in out.splitlines():
        match = re.match(r"probe: (run|steady frame) ms ([0-9.]+)", line)
        if match:
            values[match.group(1)] = float(match.group(2))
    return values


with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
    trace = os.path.join(tmp, "pools.trace")
    run_probe(x.display, trace)
    dump = subprocess.run(["apitrace", "dump", "-v", "--color=never", trace], capture_output=True, text=True,
                          check=True).stdout.splitlines()
    calls = [l.split(" ", 1)[1] for l in dump if l[:1].isdigit()]
    marks = [i for i, l in enumerate(calls) if l.startswith("glGetString(name = GL_RENDERER)")]
    made = re.compile(r"gl(Gen|Create)(Textures|Buffers|Framebuffers|Renderbuffers|VertexArrays|Queries)|"
                      r"glCreate(Shader|Program)\(|glTexImage2D|glRenderbufferStorage")
    later = [l for l in calls[marks[3]:marks[-1]] if made.match(l)] if len(marks) == FRAMES + 2 else None

    ours = [run_probe(x.display) for _ in range(runs)]
    replay = []
    for _ in range(runs):
        out = subprocess.run(["glretrace", "--benchmark", trace], capture_output=True, text=True,
                             env=env(x.display), check=True).stdout
        replay.append(float(re.search(r"in ([0-9.]+) secs", out).group(1)) * 1000.0)

run_ms = statistics.median(v["run"] for v in ours)
steady_ms = statistics.median(v["steady frame"] for v in ours)
replay_ms = statistics.median(replay)
print("GL objects made after frame 2: %s (goal 0)" % ("?" if later is None else len(later)))
for line in (later or [])[:10]:
    print("    " + line)
print("100 frames (start-up included): ours %.1f ms, glretrace --benchmark of the trace %.1f ms" % (run_ms, replay_ms))
print("steady frame (frames 3 to 100): %.3f ms" % steady_ms)
print("ours / replay: ratio %.2fx (goal <= 1.25)" % (run_ms / replay_ms))
