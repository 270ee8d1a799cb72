#!/usr/bin/python3
"""A script file's delayed calls and event handlers through script_runner, judged by a float32 simulation of the
scheduler written from its rules: each update subtracts the time step from every call present when the update
began, a call is due at a delay of 0 or less, a repeating call adds its period before it runs, a one-shot call goes
after it ran, and a call scheduled during an update waits for the next. Every trace line of Events.as is predicted,
for fixed steps of 0.05, 1/30 and 0.1 seconds and for 40 random ones; the event handlers answer as their receivers
say.

usage: check_script_events.py SCRIPT_RUNNER EVENTS_DIR
"""
import json
import random
import subprocess
import sys

import numpy as np

RUNNER, EVENTS = sys.argv[1], sys.argv[2]
MISSING = "Function void missing() not found in Events.as"
f32 = np.float32
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


class Scheduler:
    """The delayed calls of Events.as, with what each scheduled function does."""

    def __init__(self):
        self.calls, self.next_id, self.trace, self.errors, self.frame = [], 0, [], 0, 0

    def schedule(self, delay, repeat, declaration):
        delay = f32(delay) if f32(delay) > 0 else f32(0)
        self.calls.append({"id": self.next_id, "period": delay, "delay": delay, "repeat": repeat,
                           "declaration": declaration})
        self.next_id += 1

    def clear(self, declaration):
        self.calls = [c for c in self.calls if declaration and c["declaration"] != declaration]

    def run(self, declaration):
        name = declaration[5:-2] if declaration.startswith("void ") else declaration
        if name == "missing":
            self.errors += 1
            return
        self.trace.append("%s@%d" % (name, self.frame))
        if name == "clearByDeclaration":
            self.clear("void byDeclaration()")
        elif name == "again":
            self.schedule(0.0, False, "void again()")
        elif name == "clearAll":
            self.clear("")

    def update(self, step):
        step = f32(step)
        limit, i = self.next_id, 0
        while i < len(self.calls) and self.calls[i]["id"] < limit:
            call = self.calls[i]
            call["delay"] = f32(call["delay"] - step)
            if call["delay"] > 0:
                i += 1
                continue
            if call["repeat"]:
                call["delay"] = f32(call["delay"] + call["period"])
            self.run(call["declaration"])
            ids = [c["id"] for c in self.calls]
            if call["id"] in ids:
                at = ids.index(call["id"])
                if call["repeat"]:
                    i = at + 1
                else:
                    del self.calls[at]
                    i = at
            else:
                i = sum(1 for c in self.calls if c["id"] < call["id"])


def predict(steps):
    s = Scheduler()
    for delay, repeat, declaration in [(0.1, True, "void periodic()"), (-1.0, False, "void onceNegative()"),
                                       (-1.0, True, "void everyFrame()"), (0.15, False, "void first()"),
                                       (0.15, False, "void second()"), (0.12, True, "void byDeclaration()"),
                                       (0.12, True, "byDeclaration"), (0.2, False, "void clearByDeclaration()"),
                                       (0.0, False, "void again()"), (0.37, False, "void clearAll()"),
                                       (0.01, True, "void missing()")]:
        s.schedule(delay, repeat, declaration)
    for frame, step in enumerate(steps, 1):
        s.frame = frame
        s.update(step)
    # The Ping sent after the frames reaches the global handler only.
    s.trace.append("ping@%d" % len(steps))
    return s


def run(steps, fixed=None):
    args = [RUNNER, "--resource-dir", EVENTS, "--file", "Events.as", "--call", "void setup()"]
    if fixed is not None:
        args += ["--frames", str(len(steps)), "--timestep", repr(fixed)]
    else:
        args += ["--timesteps", ",".join(repr(s) for s in steps)]
    args += ["--send-event", "Ping", "Value=int:3", "--json"]
    done = subprocess.run(args, capture_output=True, timeout=120)
    out = done.stdout.decode("latin-1") + done.stderr.decode("latin-1")
    check(done.returncode == 0 and "AddressSanitizer" not in out and "runtime error" not in out,
          "runner exits 0 without sanitizer reports:\n" + out[-3000:])
    reports = [json.loads(line) for line in done.stdout.decode("latin-1").splitlines() if line.startswith("{")]
    errors = [line[7:] for line in out.splitlines() if line.startswith("ERROR: ")]
    return (reports[-1] if reports else {}), errors, done.stdout.decode("latin-1")


random.seed(7)
cases = [("0.05 s", [0.05] * 8, 0.05), ("1/30 s", [1 / 30] * 12, 1 / 30), ("0.1 s", [0.1] * 6, 0.1),
         ("random", [random.uniform(0.004, 0.13) for _ in range(40)], None)]
for name, steps, fixed in cases:
    expected = predict(steps)
    report, errors, stdout = run(steps, fixed)
    globals_ = report.get("globals", {})
    check(globals_.get("trace") == expected.trace, "%s: trace\n  got      %s\n  expected %s" %
          (name, globals_.get("trace"), expected.trace))
    check(errors == [MISSING] * expected.errors, "%s: %d not-found errors expected, got %s" %
          (name, expected.errors, errors))
    check(globals_.get("globalHas") is True and globals_.get("methodHasBefore") is False and
          globals_.get("methodHasAfter") is True and globals_.get("removedHas") is False,
          "%s: each receiver sees only its own handlers: %s" % (name, globals_))
    check("Value=int:3" in stdout.splitlines(), "%s: the event data is printed after the send" % name)

# The named cases of the rules, read off the 0.05 s run.
trace = predict([0.05] * 8).trace
check([t for t in trace if t.startswith("periodic@")] == ["periodic@2", "periodic@4", "periodic@6", "periodic@8"],
      "period 0.1 at 0.05 runs on frames 2, 4, 6, 8")
check([t for t in trace if t.startswith("onceNegative@")] == ["onceNegative@1"], "delay -1 once on frame 1")
check([t for t in trace if t.startswith("everyFrame@")] == ["everyFrame@%d" % f for f in range(1, 9)],
      "delay -1 repeating runs every frame")
check(trace.index("first@4") + 1 == trace.index("second@4"), "two one-shots due together run in order")
# It runs last in each frame, so the clearing of everything on frame 8 comes before it.
check([t for t in trace if t.startswith("again@")] == ["again@%d" % f for f in range(1, 8)],
      "a call scheduling itself with delay 0 runs once per frame")
thirty = predict([1 / 30] * 12).trace
check([t for t in thirty if t.startswith("periodic@")] == ["periodic@3", "periodic@6", "periodic@9", "periodic@12"],
      "period 0.1 at 1/30 runs every 3rd frame: %s" % thirty)

if failures:
    print("\n".join("FAIL: " + f for f in failures))
    sys.exit(1)
print("script events: all checks passed")
