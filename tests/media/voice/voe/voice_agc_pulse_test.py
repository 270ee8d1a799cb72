#!/usr/bin/python3
"""The voice engine's analog gain control on a PulseAudio microphone: a
voice engine on layer 4 sends from a pipe source of a PulseAudio server this
test starts for itself; fed quiet speech-like sound, the gain control asks
for more and the engine raises the source volume, which pactl reads back.

usage: voice_agc_pulse_test.py VOICE_PAIR WORK_DIR"""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks  # noqa: E402

TOOL = sys.argv[1]
T = Checks(sys.argv[2])
RATE = 48000

if not shutil.which("pulseaudio") or not shutil.which("pactl"):
    T.check(os.environ.get("CI") != "true", "PulseAudio is installed (scripts/deps.sh)")
    print("PulseAudio is not installed here: nothing to check")
    T.finish()

run_dir = T.path("pulse")
shutil.rmtree(run_dir, ignore_errors=True)
os.makedirs(run_dir)
env = dict(os.environ, HOME=run_dir, PULSE_RUNTIME_PATH=run_dir, XDG_RUNTIME_DIR=run_dir,
           PULSE_SERVER="unix:" + os.path.join(run_dir, "native"))
fifo = os.path.join(run_dir, "mic.fifo")
daemon = subprocess.Popen(
    ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
     "--log-target=file:" + os.path.join(run_dir, "log.txt"),
     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + os.path.join(run_dir, "native"),
     # The pipe source first: the engine records from the first source listed.
     "-L", f"module-pipe-source source_name=mic file={fifo} format=s16le rate={RATE} channels=1",
     "-L", "module-null-sink sink_name=spk"],
    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pactl(*args):
    return subprocess.run(["pactl", *args], env=env, capture_output=True, text=True, timeout=10)


def source_percent():
    out = pactl("get-source-volume", "mic").stdout
    m = re.search(r"(\d+)%", out)
    return int(m.group(1)) if m else -1


stop = threading.Event()


def feed(amplitude):
    """Speech-like sound at the given peak, paced at about real time."""
    t = np.arange(RATE) / RATE
    rng = np.random.default_rng(7)
    second = (amplitude * (0.6 + 0.4 * np.sin(2 * np.pi * 3 * t)) *
              (np.sin(2 * np.pi * 220 * t) + 0.3 * np.sin(2 * np.pi * 1100 * t) + 0.1 * rng.standard_normal(RATE)))
    data = np.clip(second, -32768, 32767).astype("<i2").tobytes()
    chunk = RATE // 50 * 2
    try:
        with open(fifo, "wb") as f:
            start = time.monotonic()
            sent = 0
            while not stop.is_set():
                at = sent % len(data)
                f.write(data[at:at + chunk])
                f.flush()
                sent += chunk
                delay = start + sent / 2 / RATE - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
    except BrokenPipeError:
        pass  # the server went first


try:
    deadline = time.monotonic() + 15
    while pactl("info").returncode != 0:
        if time.monotonic() > deadline or daemon.poll() is not None:
            raise AssertionError("the PulseAudio server did not come up")
        time.sleep(0.1)
    pactl("set-default-source", "mic")
    pactl("set-default-sink", "spk")
    pactl("set-source-volume", "mic", "30%")
    before = source_percent()
    feeder = threading.Thread(target=feed, args=(600.0,), daemon=True)
    feeder.start()
    out = subprocess.run([TOOL, "--engine", "--layer", "4", "--send", "-", "--out", T.path("b.wav"),
                          "--codec", "opus", "--seconds", "8"], env=env, capture_output=True, text=True, timeout=60)
    stop.set()
    # The tool says why it stopped last: keep the end of what it wrote.
    T.check(out.returncode == 0, f"the engine call ran (exit {out.returncode}: {out.stderr.strip()[-1500:]})")
    after = source_percent()
    T.check(before == 30, f"pactl reads the source at 30% before the call ({before}%)")
    T.check(after > before + 5, f"the analog gain control raised the quiet source's volume ({before}% -> {after}%)")
    if after <= before + 5:
        print(out.stdout, out.stderr[-2000:], pactl("list", "short", "sources").stdout)
finally:
    stop.set()
    daemon.terminate()
    try:
        daemon.wait(timeout=10)
    except subprocess.TimeoutExpired:
        daemon.kill()

T.finish()
