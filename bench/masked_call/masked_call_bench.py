#!/usr/bin/python3
"""Glass to glass of a masked face, measured in the same run by the video
call test (tests/corvane/video_call.py): alice's camera serves the pan over
python3-skimage's astronaut in two H.264 calls, the first without a mask and
the second with MASK loaded through her plug-in's settings. For the way
alice->bob: the median delay from her camera serving a frame to bob's window
being handed it over the call's second half (once lip sync holds the
pictures to the voice; the whole call's median beside it), and the pictures a second after the first two seconds of
pictures, unmasked and masked, with the difference and the ratio against the
goals (masked delay <= unmasked + 33 ms, one frame; pictures a second >= 0.97
x unmasked, 0.9 x on one core). Calls alternate, --rounds times each, and the medians are
compared, so a machine's passing load falls on both sides. Then where the
masked frames' time went, stage by stage, from her plug-in's account.

usage: masked_call_bench.py VIDEO_CALL_PY PPHOST PLUGIN V4L2_EMULATOR MASK_ENGINE_DIR MASK PHOTOS_SCRIPT
                            [--seconds=N] [--rounds=N]
  --seconds=N  each call lasts N seconds from alice's first picture at bob's (20)
  --rounds=N   calls of each kind (2)"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
if "--help" in sys.argv or len(ARGS) < 7:
    print(__doc__)
    sys.exit(0 if "--help" in sys.argv else 2)
SCRIPT, PPHOST, PLUGIN, EMULATOR, ENGINE, MASK, PHOTOS = ARGS[:7]


def option(name, default):
    return next((int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--%s=" % name)), default)


SECONDS, ROUNDS = option("seconds", 20), option("rounds", 2)
WAY = "alice->bob"


def call(work, name, *args):
    """Runs one video call test; (alice->bob's figures, its failed checks)."""
    out = os.path.join(work, name + ".json")
    done = subprocess.run(["/usr/bin/python3", SCRIPT, PPHOST, PLUGIN, EMULATOR, "--json=" + out, "--codecs=H264",
                           "--seconds=%d" % SECONDS, "--alice-pan=" + PHOTOS, *args], capture_output=True, text=True)
    failed = [l for l in done.stdout.splitlines() if l.startswith("FAIL")]
    if done.returncode and not failed:
        failed = ["exit %d: %s" % (done.returncode, (done.stdout + done.stderr)[-500:])]
    try:
        return json.load(open(out)).get("H264", {}).get(WAY), failed
    except (OSError, ValueError):
        return None, failed


with tempfile.TemporaryDirectory(prefix="masked_call_bench_") as work:
    runs = {"unmasked": [], "masked": []}
    problems = []
    for k in range(ROUNDS):
        for kind, extra in (("unmasked", ()), ("masked", ("--alice-mask=%s,%s" % (ENGINE, MASK),))):
            figures, failed = call(work, "%s%d" % (kind, k), *extra)
            if figures:
                runs[kind].append(figures)
            problems += ["%s call %d: %s" % (kind, k, line) for line in failed]
    print("masked face glass to glass, H.264, %d s a call, %d calls of each kind, way %s" % (SECONDS, ROUNDS, WAY))
    print("%-9s %9s %9s %9s %9s" % ("", "delay", "all call", "pict/s", "set-up"))
    medians = {}
    for kind, figures in runs.items():
        if not figures:
            print("%-9s no figures" % kind)
            continue
        medians[kind] = {key: statistics.median(f[key] for f in figures)
                         for key in ("late_delay_ms", "delay_ms", "pictures_per_s", "setup_ms")}
        m = medians[kind]
        print("%-9s %6.0f ms %6.0f ms %9.1f %6.0f ms" % (kind, m["late_delay_ms"], m["delay_ms"], m["pictures_per_s"],
                                                          m["setup_ms"]))
    if len(medians) == 2:
        more = medians["masked"]["late_delay_ms"] - medians["unmasked"]["late_delay_ms"]
        ratio = (medians["masked"]["pictures_per_s"] / medians["unmasked"]["pictures_per_s"]
                 if medians["unmasked"]["pictures_per_s"] else 0.0)
        # One busy core carries everything: the goal there is 0.9 of the unmasked rate.
        cores = len(os.sched_getaffinity(0))
        goal = 0.9 if cores == 1 else 0.97
        print("masked against unmasked on %d core%s: delay %+.0f ms (goal <= +33 ms), pictures a second %.2f x "
              "(goal >= %.2f)%s" % (cores, "" if cores == 1 else "s", more, ratio, goal,
                                    "" if more <= 33 and ratio >= goal else "   <- off the goal"))
    # Where the masked frame's time went: the capture thread's stages (the face result's wait, then the renderer's
    # upload, draw, read back, convert and any colour filter while the capture thread waits for it), and the face
    # work beside them, each as its mean a frame over the masked calls.
    stages = {}
    for figures in runs["masked"]:
        for name, (frames, ms, cpu) in figures.get("mask_stages", {}).items():
            total = stages.setdefault(name, [0, 0.0, 0.0])
            total[0] += frames
            total[1] += ms
            total[2] += cpu
    if stages:
        capture = ("face result wait", "upload", "draw", "read back", "convert", "colour filter")
        print("masked frame by stage, mean a frame (the timing thread's own CPU time in brackets):")
        for name, (frames, ms, cpu) in stages.items():
            if frames:
                print("  %-18s %7.2f ms (%.2f ms) over %d frames" % (name, ms / frames, cpu / frames, frames))
        spent = sum(stages[name][1] / stages[name][0] for name in capture if stages.get(name, [0])[0])
        rate = medians.get("masked", {}).get("pictures_per_s", 0.0)
        print("the capture thread's share of a masked frame: %.2f ms%s" % (
            spent, " of its %.1f ms at %.1f pictures a second" % (1000.0 / rate, rate) if rate else ""))
    for line in problems:
        print(line)
