#!/usr/bin/python3
"""Camera to window in video calls between two plug-ins, call after call, by
the video call test (tests/corvane/video_call.py): each run holds one call
of each codec (H.264, VP8) for --seconds, and each call's figure is the
median delay from the peer's camera serving a frame to the window being
handed it, once the receiver holds pictures to their render time, each way.
Every call's figure is printed against the goal of 185 ms (the voice jitter
buffer's 100 ms floor lip sync holds video to, one 42 ms frame at 24 a
second, one 43 ms paint), with how many calls of each codec met it, and the
engine's stage account beside it (render delay, jitter, allowance). With
--busy=N the calls run beside N busy loops, one per core on the first N of
the process's cores, and the same figures are printed.

usage: video_call_bench.py VIDEO_CALL_PY PPHOST PLUGIN V4L2_EMULATOR [--calls=N] [--seconds=N] [--busy=N]
  --calls=N    calls of each codec (10)
  --seconds=N  each call lasts N seconds from the first pictures (20)
  --busy=N     busy loops beside the calls (0)"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
if "--help" in sys.argv or len(ARGS) < 4:
    print(__doc__)
    sys.exit(0 if "--help" in sys.argv else 2)
SCRIPT, PPHOST, PLUGIN, EMULATOR = ARGS[:4]


def option(name, default):
    return next((int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--%s=" % name)), default)


CALLS, SECONDS, BUSY = option("calls", 10), option("seconds", 20), option("busy", 0)
GOAL_MS = 185
WAYS = ("alice->bob", "bob->alice")
ACCOUNT_RE = re.compile(r"^(\S+) (\S+) stage account: .* = (-?\d+) ms; render delay (-?\d+) ms \(jitter (-?\d+), "
                        r"retransmission allowance (-?\d+)\)", re.M)


def call(work, n):
    """One run of the test: ({codec: {way: figures}}, {(codec, way): account}, failed checks)."""
    out = os.path.join(work, "run%d.json" % n)
    done = subprocess.run(["/usr/bin/python3", SCRIPT, PPHOST, PLUGIN, EMULATOR, "--json=" + out,
                           "--seconds=%d" % SECONDS], capture_output=True, text=True)
    failed = [l for l in done.stdout.splitlines() if l.startswith("FAIL")]
    if done.returncode and not failed:
        failed = ["exit %d: %s" % (done.returncode, (done.stdout + done.stderr)[-500:])]
    accounts = {(m.group(1), m.group(2)): [int(x) for x in m.groups()[2:]] for m in ACCOUNT_RE.finditer(done.stdout)}
    try:
        return json.load(open(out)), accounts, failed
    except (OSError, ValueError):
        return {}, accounts, failed


cores = sorted(os.sched_getaffinity(0))
busy = []
for core in cores[:BUSY]:
    # A loop the shell runs, pinned to its core.
    busy.append(subprocess.Popen(["taskset", "-c", str(core), "sh", "-c", "while :; do :; done"]))
try:
    with tempfile.TemporaryDirectory(prefix="video_call_bench_") as work:
        print("camera to window, %d calls of %d s per codec, on cores %s%s" % (
            CALLS, SECONDS, ",".join(map(str, cores)),
            ", beside %d busy loops on cores %s" % (BUSY, ",".join(map(str, cores[:BUSY]))) if BUSY else ""),
            flush=True)
        figures = {}
        problems = []
        for n in range(CALLS):
            run, accounts, failed = call(work, n)
            problems += ["call %d: %s" % (n, line) for line in failed]
            for codec, ways in sorted(run.items()):
                held = {}
                for way in WAYS:
                    f = ways.get(way) if isinstance(ways, dict) else None
                    if not f or f.get("held_delay_ms") is None:
                        continue
                    held[way] = f["held_delay_ms"]
                    a = accounts.get((codec, way))
                    print("call %2d %-4s %-10s camera to window %4.0f ms%s; %4.1f pictures a second; account %s" % (
                        n, codec, way, f["held_delay_ms"], "" if f["held_delay_ms"] <= GOAL_MS else " (over)",
                        f["pictures_per_s"],
                        "%d ms (render delay %d: jitter %d, allowance %d)" % tuple(a) if a else "none"), flush=True)
                if held:
                    figures.setdefault(codec, []).append(held)
        for codec, calls in sorted(figures.items()):
            values = [v for c in calls for v in c.values()]
            worst = [max(c.values()) for c in calls]
            print("%-4s camera to window: %d of %d calls within %d ms both ways (%d of %d ways); median of the "
                  "calls' medians %.0f ms, the worst way %.0f ms: %.2f x the goal" % (
                      codec, sum(w <= GOAL_MS for w in worst), len(calls), GOAL_MS,
                      sum(v <= GOAL_MS for v in values), len(values), statistics.median(values), max(values),
                      max(values) / GOAL_MS))
        for p in problems:
            print("note: " + p)
finally:
    for p in busy:
        p.kill()
        p.wait()
