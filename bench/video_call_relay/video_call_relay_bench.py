#!/usr/bin/python3
"""The relayed video call beside the direct one, measured in the same run by
the video call test (tests/corvane/video_call.py): for each codec and each
way, pictures a second after the first two seconds of pictures, the median
delay from the peer's camera to the window, and the set-up time (the call's
start to the first picture shown), direct and through coturn, with the ratio
and the difference against the goals (relayed >= 0.95 x direct pictures a
second, delay <= direct + 10 ms). Then a long relayed call with coturn
granting allocations of a shorter lifetime: coturn's log must show the
refreshes, and the pictures go on across them.

usage: video_call_relay_bench.py VIDEO_CALL_PY PPHOST PLUGIN V4L2_EMULATOR [--seconds=N] [--long=N]
                                 [--lifetime=S] [--no-long]
  --seconds=N  each codec's call of the comparison lasts N seconds (10)
  --long=N     the long relayed call lasts N seconds (70), H.264 only
  --lifetime=S coturn's longest allocation lifetime in the long call (60)
  --no-long    the comparison only"""
import json
import os
import subprocess
import sys
import tempfile

if "--help" in sys.argv or len([a for a in sys.argv[1:] if not a.startswith("--")]) < 4:
    print(__doc__)
    sys.exit(0 if "--help" in sys.argv else 2)
SCRIPT, PPHOST, PLUGIN, EMULATOR = [a for a in sys.argv[1:] if not a.startswith("--")][:4]


def option(name, default):
    return next((int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--%s=" % name)), default)


SECONDS, LONG, LIFETIME = option("seconds", 10), option("long", 70), option("lifetime", 60)
WAYS = ("alice->bob", "bob->alice")


def call(work, name, *args):
    """Runs one video call test; (its figures, its failed checks)."""
    out = os.path.join(work, name + ".json")
    done = subprocess.run(["/usr/bin/python3", SCRIPT, PPHOST, PLUGIN, EMULATOR, "--json=" + out, *args],
                          capture_output=True, text=True)
    failed = [l for l in done.stdout.splitlines() if l.startswith("FAIL")]
    if done.returncode and not failed:
        failed = ["exit %d: %s" % (done.returncode, (done.stdout + done.stderr)[-500:])]
    try:
        return json.load(open(out)), failed
    except (OSError, ValueError):
        return {}, failed


with tempfile.TemporaryDirectory(prefix="video_call_relay_bench_") as work:
    direct, direct_failed = call(work, "direct", "--seconds=%d" % SECONDS)
    relayed, relayed_failed = call(work, "relayed", "--relay", "--seconds=%d" % SECONDS)
    print("video call, %d s each codec: direct (network namespaces) and through coturn (direct path closed)"
          % SECONDS)
    print("%-5s %-11s %9s %9s %6s | %9s %9s %7s | %9s %9s"
          % ("codec", "way", "pict/s d", "pict/s r", "ratio", "delay d", "delay r", "+ms", "set-up d", "set-up r"))
    for codec in ("H264", "VP8"):
        for way in WAYS:
            d, r = direct.get(codec, {}).get(way), relayed.get(codec, {}).get(way)
            if not d or not r:
                print("%-5s %-11s no figures" % (codec, way))
                continue
            ratio = r["pictures_per_s"] / d["pictures_per_s"] if d["pictures_per_s"] else 0
            more = r["delay_ms"] - d["delay_ms"]
            print("%-5s %-11s %9.1f %9.1f %6.2f | %7.0f ms %6.0f ms %+6.0f | %7.0f ms %6.0f ms%s"
                  % (codec, way, d["pictures_per_s"], r["pictures_per_s"], ratio, d["delay_ms"], r["delay_ms"], more,
                     d["setup_ms"], r["setup_ms"],
                     "" if ratio >= 0.95 and more <= 10 else "   <- off the goal (>= 0.95, <= +10 ms)"))
    for codec in ("H264", "VP8"):
        f = relayed.get(codec, {})
        if f:
            print("%s relayed: longest packet on the links %s bytes (MTU 1400), %s ICE checks on the closed direct path"
                  % (codec, f.get("longest_packet"), f.get("direct_checks")))
    for what, failed in (("direct", direct_failed), ("relayed", relayed_failed)):
        for line in failed:
            print("%s call: %s" % (what, line))
    if "--no-long" not in sys.argv:
        long, long_failed = call(work, "long", "--relay", "--codec=H264", "--seconds=%d" % LONG,
                                 "--lifetime=%d" % LIFETIME)
        f = long.get("H264", {})
        print("relayed H.264 call of %d s, coturn's allocations at most %d s: lifetimes granted %s s, %s refreshes "
              "in coturn's log" % (LONG, LIFETIME, f.get("lifetimes"), f.get("refreshes")))
        for way in WAYS:
            w = f.get(way)
            if w:
                print("  %s: %.1f pictures a second, longest gap %.0f ms, delay %.0f ms"
                      % (way, w["pictures_per_s"], w["longest_gap_ms"], w["delay_ms"]))
        for line in long_failed:
            print("long call: %s" % line)
