#!/usr/bin/python3
"""Replays packet traces through the voice jitter buffer and concealment in
virtual time (jb_sim) and judges the played audio with numpy and sox, and the
stream statistics' loss count with tshark.

usage: jb_sim_test.py <jb_sim> <work dir>
"""
import os
import random
import re
import struct
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks, sh  # noqa: E402

SIM = sys.argv[1]
T = Checks(sys.argv[2])
path, check = T.path, T.check


def samples(name):
    with wave.open(path(name)) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def write_trace(name, packets):
    with open(path(name), "w") as f:
        for seq, ts, arrival, ssrc in packets:
            f.write(f"{seq} {ts} {arrival} {ssrc}\n")


def window_dbfs(x, n):
    frames = x[: len(x) // n * n].reshape(-1, n)
    rms = np.sqrt(np.mean(frames ** 2, axis=1))
    return 20 * np.log10(np.maximum(rms, 1e-9) / 32768)


RATE = 16000
PTIME = 20
STEP = RATE * PTIME // 1000

# --- 5 % loss on a 440 Hz tone: concealment keeps it continuous -----------
sh("sox", "-D", "-n", "-r", RATE, "-b", 16, "-c", 1, path("tone.wav"), "synth", 12, "sine", 440, "vol", 0.5)
rng = random.Random(2914)
packets, lost = [], 0
for k in range(12000 // PTIME - 10):
    if k > 5 and rng.random() < 0.05:
        lost += 1
        continue
    packets.append((k, k * STEP, 1000 + k * PTIME + 30, 77))
write_trace("loss.trace", packets)
sh(SIM, "play", path("tone.wav"), path("loss.trace"), path("loss_plc.wav"), path("loss_plc.csv"))
sh(SIM, "play", path("tone.wav"), path("loss.trace"), path("loss_zero.wav"), path("loss_zero.csv"), "--zero-stuff")


def tone_windows(name):
    x = samples(name)
    start = np.argmax(np.abs(x) > 1000)  # playout starts after the buffering delay
    body = x[start:start + 10 * RATE]  # ten seconds of the tone
    return window_dbfs(body, RATE // 100)


plc_db, zero_db = tone_windows("loss_plc.wav"), tone_windows("loss_zero.wav")
print(f"     {lost} packets lost; quietest 10 ms window: concealed {plc_db.min():.1f} dBFS, "
      f"zero-stuffed {zero_db.min():.1f} dBFS")
check(lost >= 15, f"the trace loses about 5 % of its packets ({lost})")
check((zero_db < -40).sum() >= lost, "zero-stuffing leaves a gap below -40 dBFS for every lost packet")
check(plc_db.min() > -40, f"with concealment no 10 ms window of the tone drops below -40 dBFS ({plc_db.min():.1f})")

# --- 200 ms of jitter: the reported delay settles at the target -----------
rng = random.Random(31)
packets = []
for k in range(30000 // PTIME):
    transit = 40 + rng.uniform(0, 200)
    packets.append((k, k * STEP, int(1000 + k * PTIME + transit), 78))
write_trace("jitter.trace", packets)
sh(SIM, "play", path("tone.wav"), path("jitter.trace"), path("jitter.wav"), path("jitter.csv"))
log = np.loadtxt(path("jitter.csv"), delimiter=",")
# The trace's own jitter: the spread of its transit delays.
transit = np.array([a - 1000 - k * PTIME for k, _, a, _ in packets])
spread = transit.max() - transit.min()
# 9/8 of the delay peak is the jitter, 1.0625 of it plus margin 20 and 5 the
# target, no lower than the 100 ms minimum.
target = max(1.0625 * min(9 / 8 * spread, 1000) + 20 + 5, 100)
settled = np.median(log[len(log) // 2:, 1])
tolerance = target / 8 + 20 + 50  # the stretch hysteresis and the 50 ms dead band
print(f"     transit spread {spread:.0f} ms, target {target:.0f} ms, settled delay {settled:.0f} ms")
check(abs(settled - target) <= tolerance,
      f"with 200 ms of jitter the reported delay settles at the target ({settled:.0f} vs {target:.0f} ms)")
check(np.all(np.abs(np.diff(log[:, 1])) <= 200), "the reported delay moves by at most 200 ms a step")

# --- Stretching speech by whole pitch periods --------------------------------
sh("espeak-ng", "-w", path("speech_raw.wav"),
   "Seven slow ships sailed south, and every sailor sang a long low song about the sea.")
sh("sox", path("speech_raw.wav"), "-r", RATE, "-b", 16, "-c", 1, path("speech.wav"))
x_in = samples("speech.wav")
lo, hi = RATE // 650, RATE // 75
for mode, sign in ((3, -1), (2, +1)):
    out_name = f"speech_mode{mode}.wav"
    text = sh(SIM, "stretch", path("speech.wav"), path(out_name), mode)
    periods = [int(p) for m, p in re.findall(r"^stretch (\d) (\d+)$", text, re.M)]
    consumed, left = map(int, re.search(r"in=(\d+) left=(\d+)", text).groups())
    out_len = int(sh("soxi", "-s", path(out_name)).strip())
    check(len(periods) > 5 and all(lo <= p <= hi for p in periods),
          f"mode {mode}: {len(periods)} stretches, every period within {lo}..{hi} samples")
    check(out_len + left == consumed + sign * sum(periods),
          f"mode {mode}: soxi's length {out_len} differs from the input by exactly the "
          f"{'removed' if sign < 0 else 'inserted'} periods ({sum(periods)} samples)")
    y = samples(out_name)
    step_in = np.percentile(np.abs(np.diff(x_in)), 99.9)
    step_out = np.abs(np.diff(y)).max()
    check(step_out <= 1.5 * np.abs(np.diff(x_in)).max(),
          f"mode {mode}: the splices show no step (largest step {step_out:.0f}, input's {np.abs(np.diff(x_in)).max():.0f}, "
          f"99.9 % {step_in:.0f})")

# --- Loss count against tshark over a trace that wraps -----------------------
rng = random.Random(77)
start = 65000
nums = list(range(start, start + 3000))
kept = [s for s in nums if not (s != start + 3000 - 513 and s != start and rng.random() < 0.05)]
order = kept[:]
for i in range(1, len(order) - 1):  # some neighbours swapped
    if rng.random() < 0.03:
        order[i], order[i + 1] = order[i + 1], order[i]
packets = [(s & 0xFFFF, (s - start) * 160, 1000 + i * 20, 99) for i, s in enumerate(order)]
write_trace("stats.trace", packets)
stats = sh(SIM, "stats", path("stats.trace"), 8000)
ours = int(re.search(r"lost=(\d+)", stats).group(1))


def write_pcap(name, pkts):
    with open(path(name), "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for seq, ts, arrival, ssrc in pkts:
            rtp = struct.pack("!BBHII", 0x80, 0, seq, ts, ssrc) + bytes([0xFF]) * 160
            udp = struct.pack("!HHHH", 5004, 5004, 8 + len(rtp), 0) + rtp
            ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 2])) + udp
            frame = b"\x00" * 12 + b"\x08\x00" + ip
            f.write(struct.pack("<IIII", arrival // 1000, arrival % 1000 * 1000, len(frame), len(frame)))
            f.write(frame)


# A loss is judged once its number is 512 behind the highest: hold tshark to
# the same numbers (everything up to the last number minus 512).
judged = [p for p, s in zip(packets, order) if s <= start + 3000 - 1 - 512]
write_pcap("judged.pcap", judged)
text = sh("tshark", "-r", path("judged.pcap"), "-d", "udp.port==5004,rtp", "-q", "-z", "rtp,streams")
row = [line for line in text.splitlines() if "0x00000063" in line]
tshark_lost = int(re.search(r"\s(-?\d+)\s+\(", row[0]).group(1)) if row else None
print(f"     ours {ours} lost of {len(nums)}; tshark: {row[0].strip() if row else text}")
check(tshark_lost is not None and ours == tshark_lost,
      f"the loss count over {len(nums)} packets across the sequence wrap equals tshark's ({ours} vs {tshark_lost})")

T.finish()
