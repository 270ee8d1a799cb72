#!/usr/bin/python3
"""Script instances in a scene through script_runner, every trace line predicted by a simulation of the order the
scene drives them in, written from its rules: "Start" when the object is made; then per update, while the instance
is enabled, the due delayed calls (each counted down by the time step in float32, due at 0 or below, a repeating call
adding its period to what remains), "DelayedStart" on the first update only, "Update" with the step, and "PostUpdate"
with it; a disabled instance runs nothing and its delayed calls stand still. Also the context probes inside a method
and inside a global function it calls, and a method that removes its own node.

usage: check_script_instance.py SCRIPT_RUNNER DATA_DIR
"""
import json
import subprocess
import sys

import numpy as np

RUNNER, DATA = sys.argv[1], sys.argv[2]
f32 = np.float32
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def simulate(frames, step, disable_at=0, enable_at=0):
    """The trace of Life: (frame, text) pairs."""
    trace = [(0, "Start")]
    calls = [{"period": f32(0.5), "delay": f32(0.5), "repeat": True, "name": "Tick"}]
    delayed_start, enabled = True, True
    for frame in range(1, frames + 1):
        if frame == disable_at:
            enabled = False
        if frame == enable_at:
            enabled = True
        if not enabled:
            continue
        for call in list(calls):
            call["delay"] = f32(call["delay"] - f32(step))
            if call["delay"] <= 0:
                if call["repeat"]:
                    call["delay"] = f32(call["delay"] + call["period"])
                else:
                    calls.remove(call)
                trace.append((frame, call["name"]))
        if delayed_start:
            trace.append((frame, "DelayedStart"))
            delayed_start = False
        text = "%.9g" % f32(step)
        trace.append((frame, "Update " + text))
        trace.append((frame, "PostUpdate " + text))
    trace.append((frames + 1, "Stop"))
    return trace


def run(*args):
    done = subprocess.run([RUNNER, "--scene", "--resource-dir", DATA, *args, "--json"], capture_output=True,
                          text=True, timeout=60)
    check(done.returncode == 0, "%s exits 0 (%d: %s)" % (" ".join(args), done.returncode, done.stderr[-2000:]))
    try:
        return json.loads(done.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        failures.append("%s prints JSON: %r" % (" ".join(args), done.stdout[-2000:]))
        return {"trace": [], "probes": [], "problems": []}


def trace_of(report):
    return [(line["frame"], line["text"]) for line in report["trace"]]


cases = [
    ("4 frames of 0.25", ["--frames", "4", "--timestep", "0.25"], simulate(4, 0.25)),
    ("disabled at 3, enabled at 4", ["--frames", "4", "--timestep", "0.25", "--disable-at", "3", "--enable-at", "4"],
     simulate(4, 0.25, 3, 4)),
    ("9 frames of 0.1", ["--frames", "9", "--timestep", "0.1"], simulate(9, 0.1)),
    ("6 frames of 1/30, disabled for 2..4", ["--frames", "6", "--timestep", repr(1 / 30), "--disable-at", "2",
                                            "--enable-at", "5"], simulate(6, 1 / 30, 2, 5)),
]
for name, args, expected in cases:
    report = run("--node-script", "Life.as:Life", *args)
    got = trace_of(report)
    check(got == expected, "%s: trace\n  got      %s\n  expected %s" % (name, got, expected))
    check(report["problems"] == [], "%s: no problems logged: %s" % (name, report["problems"]))

# The plain proof's own claims, beside the simulation: Tick on frames 2 and 4, one DelayedStart in the second run.
first = trace_of(run("--node-script", "Life.as:Life", "--frames", "4", "--timestep", "0.25"))
check([f for f, t in first if t == "Tick"] == [2, 4], "the period-0.5 method runs on frames 2 and 4")
second = trace_of(run("--node-script", "Life.as:Life", "--frames", "4", "--timestep", "0.25", "--disable-at", "3",
                      "--enable-at", "4"))
check([t for f, t in second if f == 3] == [], "nothing runs in the disabled frame")
check([t for f, t in second].count("DelayedStart") == 1, "DelayedStart runs once")

# The probes: the method sees its instance, node and scene; the global function it calls sees neither, the default
# scene and the file.
probes = {p["tag"]: p for p in run("--node-script", "Life.as:Life", "--frames", "1")["probes"]}
check(probes.get("method", {}).get("instance") is True, "the method sees its instance")
check(isinstance(probes.get("method", {}).get("node"), int) and probes["method"]["node"] > 0,
      "the method sees its node's ID")
check(probes.get("method", {}).get("scene") == "scene", "the method sees the node's scene")
check(probes.get("method", {}).get("listener") == "instance", "the method's listener is the instance")
check(probes.get("method", {}).get("listenerObject") == "ScriptInstance", "the method's listener object")
global_probe = probes.get("global", {})
check(global_probe.get("instance") is False and global_probe.get("node") is None,
      "the global function sees no instance or node: %s" % global_probe)
check(global_probe.get("scene") == "default", "the global function sees the default scene")
check(global_probe.get("listener") == "file" and global_probe.get("listenerObject") == "ScriptFile",
      "the global function's listener is the file")
check(global_probe.get("context") is True, "the context is found")

# A method that removes its own node ends, then the instance stops once; a second node goes on.
report = run("--node-script", "Life.as:Doomed", "--node-script", "Life.as:Life", "--frames", "2", "--timestep", "0.25")
doomed = [t for f, t in trace_of(report) if t.startswith("after") or t == "Stop"]
check(doomed[:2] == ["after removal 2", "Stop"], "the removed node's method ends before its Stop: %s" % doomed)
check([t for f, t in trace_of(report) if f == 2 and t.startswith("after")] == [], "the removed node runs no more")
check(("2", "Update 0.25") in [(str(f), t) for f, t in trace_of(report)], "the other node goes on")

# A class the file lacks fails the run with the error named.
done = subprocess.run([RUNNER, "--scene", "--resource-dir", DATA, "--node-script", "Life.as:Nothing", "--json"],
                      capture_output=True, text=True, timeout=60)
check(done.returncode == 1, "a missing class exits 1")
check("Failed to create object of class Nothing from Life.as" in done.stdout, "the creation error is reported")
done = subprocess.run([RUNNER, "--scene", "--node-script", "Life.as"], capture_output=True, text=True, timeout=60)
check(done.returncode == 2, "a --node-script without a class is refused")

for failure in failures:
    print("FAIL:", failure)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
