"""espeak-ng speech at 48 kHz resampled to 16 kHz in 10 ms blocks by the
engine's resampler, held against sox's own resampling of the same file
(delay-aligned SNR with numpy), and a whole-file round trip 16 -> 48 -> 16 kHz."""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from voice_test_lib import Checks, sh  # noqa: E402

tool, work = sys.argv[1], sys.argv[2]
c = Checks(work)
p = c.path


def load(name):
    return np.fromfile(p(name), dtype="<i2").astype(float)


def aligned_snr(ref, out, max_lag=400):
    n = min(len(ref), len(out) - max_lag)
    lag = int(np.argmax(np.correlate(out[:n + max_lag], ref[:n], mode="valid")))
    o, r = out[lag:lag + n], ref[:n]
    return 10 * np.log10((r @ r) / (((r - o) ** 2).sum())), lag


sh("espeak-ng", "-w", p("speech.wav"), "Seven happy voices count to ten on a quiet evening.")
for rate in (48000, 16000):
    sh("sox", p("speech.wav"), "-t", "raw", "-e", "signed", "-b", 16, "-L", "-c", 1, "-r", rate,
       p(f"s{rate}.raw"))
sh(tool, "resample", 48000, 16000, 1, p("s48000.raw"), p("ours16.raw"))
ref, ours = load("s16000.raw"), load("ours16.raw")
c.check(len(ours) == len(load("s48000.raw")) // 480 * 160, "every 10 ms block gives 160 samples")
snr, lag = aligned_snr(ref, ours)
c.check(snr >= 40, f"48 -> 16 kHz against sox: SNR {snr:.1f} dB >= 40 (delay {lag})")

sh(tool, "resample", 16000, 48000, 1, p("s16000.raw"), p("up.raw"))
sh(tool, "resample", 48000, 16000, 1, p("up.raw"), p("back.raw"))
snr, lag = aligned_snr(ref, load("back.raw"))
c.check(snr >= 35, f"16 -> 48 -> 16 kHz round trip: SNR {snr:.1f} dB >= 35 (delay {lag})")

r = subprocess.run([tool, "resample", "48000", "96000", "1", p("s48000.raw"), p("x.raw")], capture_output=True,
                   text=True)
c.check(r.returncode != 0 and "refused" in r.stderr, "an output above 48 kHz is refused")
c.finish()
