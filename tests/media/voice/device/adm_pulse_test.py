#!/usr/bin/python3
"""The audio device module on PulseAudio, against a PulseAudio server this
test starts for itself (private runtime folder, a null sink and a pipe
source): device lists as pactl lists them, a recording of the pipe source
that equals what was fed into it, a tone played into the null sink as
parecord hears it on the monitor, and pactl's volume and mute changes
reported by the module's poll within about 1.1 s (1.3 s allowed for a loaded machine).

usage: adm_pulse_test.py <adm_pulse_check> <work dir>
"""
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks, data_chunk, sh  # noqa: E402

TOOL = sys.argv[1]
T = Checks(sys.argv[2])
path, check = T.path, T.check
RATE = 48000

if not shutil.which("pulseaudio") or not shutil.which("pactl"):
    check(os.environ.get("CI") != "true", "PulseAudio is installed (scripts/deps.sh)")
    print("PulseAudio is not installed here: nothing to check")
    T.finish()

run_dir = path("pulse")
shutil.rmtree(run_dir, ignore_errors=True)
os.makedirs(run_dir)
env = dict(os.environ, HOME=run_dir, PULSE_RUNTIME_PATH=run_dir, XDG_RUNTIME_DIR=run_dir,
           PULSE_SERVER="unix:" + os.path.join(run_dir, "native"))
fifo = os.path.join(run_dir, "mic.fifo")
daemon = subprocess.Popen(
    ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
     "--log-target=file:" + os.path.join(run_dir, "log.txt"),
     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + os.path.join(run_dir, "native"),
     "-L", "module-null-sink sink_name=spk sink_properties=device.description=TestSpeaker",
     "-L", f"module-pipe-source source_name=mic file={fifo} format=s16le rate={RATE} channels=1"],
    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pactl(*args):
    return subprocess.run(["pactl", *args], env=env, capture_output=True, text=True, timeout=10)


try:
    deadline = time.monotonic() + 15
    while pactl("info").returncode != 0:
        if time.monotonic() > deadline or daemon.poll() is not None:
            raise AssertionError("the PulseAudio server did not come up")
        time.sleep(0.1)
    pactl("set-default-sink", "spk")
    pactl("set-default-source", "mic")

    def tool(*args, **kw):
        return subprocess.run([TOOL, *map(str, args)], env=env, capture_output=True, text=True, timeout=60, **kw)

    # --- Device lists as pactl lists them ----------------------------------
    listed = tool("list").stdout.splitlines()
    check(listed and listed[0] == "layer 4", f"layer 4 runs on PulseAudio ({listed[:1]})")
    ours = {(l.split()[0], l.split()[1]) for l in listed[1:]}
    theirs = {("sink", l.split("\t")[1]) for l in pactl("list", "short", "sinks").stdout.splitlines()}
    theirs |= {("source", l.split("\t")[1]) for l in pactl("list", "short", "sources").stdout.splitlines()}
    check(ours == theirs, f"the device lists match pactl's ({sorted(ours)} vs {sorted(theirs)})")

    # --- Recording the pipe source ------------------------------------------
    rng = np.random.default_rng(35)
    fed = (np.sin(2 * np.pi * 440 * np.arange(2 * RATE) / RATE) * 8000 +
           rng.normal(0, 1500, 2 * RATE)).astype("<i2")
    # The pipe source makes data only as it is fed: 1.5 s of the 2 s fed.
    rec = subprocess.Popen([TOOL, "record", "mic", "150", path("rec.wav")], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    check(rec.stdout.readline().strip() == "recording", "recording from the pipe source starts")
    with open(fifo, "wb") as f:
        block = RATE // 100
        start = time.monotonic()
        for k in range(0, len(fed), block):
            f.write(fed[k:k + block].tobytes())
            f.flush()
            # the source reads at its own pace: feed about as fast as it plays
            delay = start + (k + block) / RATE - time.monotonic()
            if delay > 0:
                time.sleep(delay)
    try:
        rec.wait(timeout=30)
    finally:
        if rec.poll() is None:
            rec.kill()
    got = np.frombuffer(data_chunk(path("rec.wav")), dtype="<i2").astype(np.float64)
    x = fed.astype(np.float64)
    corr = np.correlate(got, x[:4800], mode="valid")
    lag = int(np.argmax(corr))
    seg = got[lag:]
    n = min(len(seg), len(x))
    snr = 10 * np.log10(np.sum(x[:n] ** 2) / max(np.sum((x[:n] - seg[:n]) ** 2), 1e-9))
    check(n >= 150 * RATE // 100 and snr >= 60,
          f"the recording holds what was fed to the pipe source ({n} of {len(x)} samples, SNR {snr:.1f} dB)")

    # --- Playing into the null sink, heard on its monitor --------------------
    cap = subprocess.Popen(["parecord", "--device=spk.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                            "--channels=1", path("monitor.raw")], env=env)
    time.sleep(0.3)  # parecord connects before the tone starts
    played = tool("play", "spk", 200, 1000)
    time.sleep(0.3)
    cap.terminate()
    cap.wait(timeout=10)
    check(played.returncode == 0, f"2 s of tone played into the null sink {played.stderr.strip()}")
    heard = np.fromfile(path("monitor.raw"), dtype="<i2").astype(np.float64)
    loud = heard[np.abs(heard) > 1000]
    spectrum = np.abs(np.fft.rfft(heard * np.hanning(len(heard)))) if len(heard) else np.zeros(1)
    peak_hz = np.argmax(spectrum) * RATE / max(len(heard), 1)
    check(len(loud) > RATE and abs(peak_hz - 1000) < 5,
          f"parecord hears the tone on the monitor at {peak_hz:.1f} Hz")
    check(abs(np.max(np.abs(heard)) - 16384) < 200, f"at half scale ({np.max(np.abs(heard)):.0f})")

    # --- Volume and mute changes reach the observer ---------------------------
    watch = subprocess.Popen([TOOL, "watch", "7"], env=env, stdout=subprocess.PIPE, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put((time.monotonic(), l.split())) for l in watch.stdout],
                     daemon=True).start()
    first = []
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline and len(first) < 5:
        try:
            first.append(lines.get(timeout=0.5)[1])
        except queue.Empty:
            pass
    kinds = {e[1] for e in first if len(e) == 3}
    check(kinds == {"mic_volume", "speaker_volume", "mic_mute", "speaker_mute"},
          f"the first poll reports every reading ({sorted(kinds)})")

    def change_and_wait(args, kind, expect):
        pactl(*args)
        issued = time.monotonic()
        while time.monotonic() < issued + 3:
            try:
                at, event = lines.get(timeout=0.2)
            except queue.Empty:
                continue
            if len(event) == 3 and event[1] == kind:
                ok = abs(float(event[2]) - expect) < 0.01 and at - issued <= 1.3
                check(ok, f"pactl {' '.join(args)}: {kind} {event[2]} after {at - issued:.2f} s")
                return
        check(False, f"pactl {' '.join(args)}: no {kind} event")

    change_and_wait(["set-sink-volume", "spk", "50%"], "speaker_volume", 0.5)
    change_and_wait(["set-source-mute", "mic", "1"], "mic_mute", 1)
    watch.wait(timeout=30)
finally:
    daemon.terminate()
    try:
        daemon.wait(timeout=10)
    except subprocess.TimeoutExpired:
        daemon.kill()

T.finish()
