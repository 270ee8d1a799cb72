#!/usr/bin/env python3
"""Runs the engine_smoke driver and checks, with the kernel's task list and
Python's json, what the engine does: the data folder, refused arguments, one
engine per process, the configuration fields, and the engine threads across
Init, StartSignaling and DestroyVoip2."""
import json
import os
import subprocess
import sys
import tempfile
import time

SMOKE = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    p = subprocess.run([SMOKE, *args], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


def fields(out):
    values = {}
    for line in out.splitlines():
        if " = " in line:
            key, value = line.split(" = ", 1)
            values[key] = json.loads(value)
    return values


DEFAULTS = {
    "android.camera.video.enable_hwc": False,
    "video.force_codec": "",
    "audio.force_codec": "",
    "audio.mic_input_file": "",
    "audio.spk_input_file": "",
    "audio.apm_out_file": "",
    "audio.force_aec_mode": -1,
    "call.alloc_timeout_count": 4,
    "call.alloc_timeout_sec": 5,
    "call.accept_timeout_sec": 60,
    "call.first_connect_timeout_sec": 45,
    "call.reconnect_timeout_sec": 30,
}

with tempfile.TemporaryDirectory() as tmp:
    # Creation makes the data folder; a second create gives the same engine.
    data = os.path.join(tmp, "voip")
    rc, out = run("--build", "ZLX_PP_build_10", "--data", data)
    check(rc == 0 and "engine created" in out, "engine created")
    check(os.path.isdir(data), "data folder appears")
    check("second create: same engine" in out, "second create returns the same engine")
    check(fields(out) == DEFAULTS, "defaults printed for every key: %s" % fields(out))

    # Refusals create nothing.
    plain = os.path.join(tmp, "plain")
    open(plain, "w").close()
    before = sorted(os.listdir(tmp))
    rc, out = run("--build", "b", "--data", plain)
    check(rc == 1 and out.strip() == "no engine", "a data path naming a file is refused")
    rc, out = run("--build", "", "--data", os.path.join(tmp, "never"))
    check(rc == 1 and out.strip() == "no engine", "an empty build text is refused")
    check(sorted(os.listdir(tmp)) == before, "refused creations leave nothing behind")

    # Configuration: known keys applied, an unknown one makes the answer false.
    text = json.dumps({"call.accept_timeout_sec": 20, "x": 1, "audio.force_codec": "opus",
                       "android.camera.video.enable_hwc": True, "audio.force_aec_mode": 0})
    rc, out = run("--build", "b", "--data", data, "--config", text)
    expected = dict(DEFAULTS, **{"call.accept_timeout_sec": 20, "audio.force_codec": "opus",
                                 "android.camera.video.enable_hwc": True, "audio.force_aec_mode": 0})
    check("config accepted: false" in out, "unknown key answers false")
    check(fields(out) == expected, "configuration applied: %s" % fields(out))
    rc, out = run("--build", "b", "--data", data, "--config", json.dumps({"call.reconnect_timeout_sec": 9}))
    check("config accepted: true" in out, "a clean configuration answers true")
    rc, out = run("--build", "b", "--data", data, "--config", json.dumps([{"call.accept_timeout_sec": 20}]))
    check("config accepted: false" in out and fields(out) == DEFAULTS, "a top-level array is refused whole")

    # Threads, as the kernel lists them.
    p = subprocess.Popen([SMOKE, "--build", "b", "--data", data, "--interactive"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True)

    def wait_line(prefix):
        while True:
            line = p.stdout.readline()
            if not line:
                return None
            if line.startswith(prefix):
                return line.strip()

    def tasks():
        names = {}
        for tid in os.listdir("/proc/%d/task" % p.pid):
            try:
                with open("/proc/%d/task/%s/comm" % (p.pid, tid)) as f:
                    names[tid] = f.read().strip()
            except OSError:
                pass
        return names

    def command(text, answer):
        p.stdin.write(text + "\n")
        p.stdin.flush()
        return wait_line(answer)

    check(wait_line("ready") is not None, "interactive smoke starts")
    baseline = tasks()
    check(command("init", "init") == "init true", "Init answers true")
    names = sorted(tasks().values())
    check("#voip.w" in names and "#voip.net" in names, "worker and media threads run after Init: %s" % names)
    check("#voip.s" not in names, "no signal thread before StartSignaling: %s" % names)
    command("signal", "signaling")
    # The signal thread names itself as it starts; give it a moment to be scheduled.
    deadline = time.monotonic() + 20
    while "#voip.s" not in tasks().values() and time.monotonic() < deadline:
        time.sleep(0.01)
    check("#voip.s" in tasks().values(), "signal thread after StartSignaling: %s" % sorted(tasks().values()))
    command("destroy", "destroyed")
    check(tasks() == baseline, "thread list back to the baseline: %s vs %s" % (tasks(), baseline))
    check(command("signal", "no engine") == "no engine", "a command after destruction finds no engine")
    command("quit", "")
    p.stdin.close()
    check(p.wait(timeout=60) == 0, "smoke exits cleanly")

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
