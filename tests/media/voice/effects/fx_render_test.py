#!/usr/bin/python3
"""Renders sox tones and sweeps and an espeak-ng sentence through fx_render at
16 and 48 kHz and judges the results with numpy: pitch factors move tones,
identity is bit-exact, the chain's delay and the echo taps sit where they
belong, and the old-phone band keeps 300-3500 Hz."""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from voice_test_lib import Checks, sh  # noqa: E402

render, work = sys.argv[1], sys.argv[2]
c = Checks(work)


def raw(name, rate, *synth):
    p = c.path(f"{name}_{rate}.s16")
    sh("sox", "-n", "-r", rate, "-b", 16, "-c", 1, "-e", "signed", "-t", "raw", p, "synth", *synth)
    return np.fromfile(p, dtype="<i2")


def run(x, rate, pitch=1, slots=(0, 0, 0), block=None):
    args = [render, str(rate), str(pitch), *map(str, slots)] + ([str(block)] if block else [])
    out = subprocess.run(args, input=x.astype("<i2").tobytes(), capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.float64)


def peak_hz(y, rate):
    w = y * np.hanning(len(y))
    s = np.abs(np.fft.rfft(w))
    return np.argmax(s) * rate / len(y)


speech16 = c.path("speech16.wav")
sh("espeak-ng", "-w", speech16, "the quick brown fox jumps over the lazy dog")
for rate in (16000, 48000):
    sp = c.path(f"speech_{rate}.s16")
    sh("sox", speech16, "-r", rate, "-b", 16, "-c", 1, "-e", "signed", "-t", "raw", sp)
    speech = np.fromfile(sp, dtype="<i2")
    c.check(np.array_equal(run(speech, rate), speech), f"{rate}: identity is bit-exact")

    # Every id renders speech and a sweep without failing and keeps the length.
    sweep = raw("sweep", rate, 1, "sine", "100-7000", "vol", 0.5)
    for sid in range(17):
        for x in (speech, sweep):
            y = run(x, rate, slots=(sid, 0, 0))
            if len(y) != len(x):
                c.check(False, f"{rate}: id {sid} keeps the length")
    c.check(True, f"{rate}: every id 0..16 renders speech and a sweep")

    # Fixed delay: an unknown id switches the chain on without changing samples.
    y = run(speech, rate, slots=(99, 0, 0))
    lag = int(np.argmax(np.correlate(y[:rate], speech[:rate].astype(np.float64), "full")) - (rate - 1))
    c.check(lag == 128, f"{rate}: chain delay {lag} == 128")

    # Echo/slapback: impulse at 50/25 ms.
    imp = np.zeros(rate // 2, dtype=np.int16)
    imp[1000] = 20000
    for sid, ms in ((2, 50), (11, 25)):
        y = run(imp, rate, slots=(sid, 0, 0))
        taps = sorted(np.argsort(np.abs(y))[-2:])
        want = [1128, 1128 + ms * rate // 1000]
        c.check(list(taps) == want, f"{rate}: id {sid} taps {taps} == {want}")

    # Pitch: 300 ms tone bursts at 500 Hz move by the factor.
    burst = raw("burst", rate, 0.3, "sine", 500, "vol", 0.5)
    gap = np.zeros(rate // 5, dtype=np.int16)
    x = np.concatenate([gap, burst, gap, burst, gap])
    for p, want in ((2, 1000), (0.5, 250), (1.5, 750)):
        y = run(x, rate, pitch=p)
        d = 128 + 896
        seg = y[d + len(gap) + len(burst) + len(gap) + rate // 20: d + 2 * len(gap) + 2 * len(burst) - rate // 20]
        f = peak_hz(seg, rate)
        # Within 4 %, or half an analysis bin of the 1024-sample frame (low
        # tones at 48 kHz sit only a few bins up).
        c.check(abs(f - want) < max(want * 0.04, rate / 2048), f"{rate}: pitch {p} moves 500 Hz to {f:.0f} (want {want})")

    # Old phone: noise through id 14; the spectrum outside 300-3500 Hz is
    # at least 40 dB below the band.
    noise = raw("noise", rate, 2, "whitenoise", "vol", 0.3)
    y = run(noise, rate, slots=(14, 0, 0))[rate // 4:]
    spec = np.abs(np.fft.rfft(y * np.hanning(len(y)))) ** 2
    fr = np.fft.rfftfreq(len(y), 1 / rate)
    band = spec[(fr > 400) & (fr < 3400)].mean()
    out = spec[(fr < 200) | ((fr > 3700) & (fr < rate / 2 - 100))].mean()
    db = 10 * np.log10(out / band)
    c.check(db < -40, f"{rate}: old phone outside band {db:.1f} dB")

c.finish()
