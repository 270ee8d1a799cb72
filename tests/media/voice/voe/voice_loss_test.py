"""Voice that holds up under loss: voice stacks in real time over a UDP
loopback link that loses and delays packets (seeded), judged by numpy against
the same call without loss. A lost packet's time is concealed, not skipped:
every keypad tone arrives as late as without loss (and never earlier than the
jitter buffer's 100 ms floor), the speech still correlates with what was sent,
and the receiver's statistics count the concealment.

usage: voice_loss_test.py VOICE_PAIR WORK_DIR"""
import os
import re
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import COLS, KEYS, RATE, ROWS, Checks, envelope, sh, spoken, tone  # noqa: E402

SEQUENCE = "159D*3#0741C"
JITTER_MS = 30
SEED = 7
# The floor is the jitter buffer's minimum; capture block, packet and playout
# step come on top of it.
FLOOR_MS = 100


def write(path, mono):
    x = np.clip(mono, -1, 1)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.stack([x, x], 1) * 32767).astype(np.int16).tobytes())


def read_left(path):
    with wave.open(path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(float) / 32768
        return x.reshape(-1, w.getnchannels())[:, 0]


def tone_delays(source, out, starts):
    """Each tone's delay (ms): the lag (0..400 ms) at which the received
    envelope around the tone best matches the sent one."""
    delays = []
    ref_env, out_env = envelope(source), envelope(out)
    for s in starts:
        ref = ref_env[s - RATE // 20:s + RATE // 4]
        best, best_lag = -1.0, 0
        for lag in range(0, int(0.4 * RATE), 24):
            seg = out_env[s - RATE // 20 + lag:s + RATE // 4 + lag]
            if len(seg) < len(ref):
                break
            score = float(np.dot(ref, seg))
            if score > best:
                best, best_lag = score, lag
        delays.append(best_lag * 1000 / RATE)
    return np.array(delays)


def speech_correlation(ref, out, at, delay_ms, spread_ms):
    """Normalised correlation of the received speech with the sent speech, in
    250 ms pieces each at its best sample lag from 40 ms before the measured
    delay to 40 ms plus spread_ms after it, weighted by the sent piece's
    energy."""
    n, total, weight = RATE // 4, 0.0, 0.0
    lo, hi = int((delay_ms - 40) * RATE / 1000), int((delay_ms + 40 + spread_ms) * RATE / 1000)
    for k in range(len(ref) // n):
        r = ref[k * n:(k + 1) * n]
        energy = float(r @ r)
        window = out[at + k * n + lo:at + (k + 1) * n + hi]
        if energy < 1e-3 or len(window) < n:
            continue
        dots = np.correlate(window, r, mode="valid")
        norms = np.sqrt(np.convolve(window ** 2, np.ones(n), mode="valid"))
        total += float((dots / (norms * np.sqrt(energy) + 1e-12)).max()) * energy
        weight += energy
    return total / weight


def judge_drift(c, name, delays, stats):
    """The first tone plays before the link starts losing (voice_pair spares
    its first 50 packets) and is the reference: a skipped loss takes 20 ms off
    every later tone. A stalled machine (the 10 ms clock falling behind) may
    add up to the stall to the delay from then on, so only stalls widen the
    upper bound."""
    reference = float(delays[0])
    early, later = reference - float(delays.min()), float(delays.max()) - reference
    c.check(early <= 20 and later <= 20 + stats["stalled_ms"],
            f"{name}: every tone within 20 ms of the first one's {reference:.0f} ms (up to {early:.0f} ms earlier, "
            f"{later:.0f} ms later; the clock stalled {stats['stalled_ms']} ms)")


def run(c, tool, name, loss):
    out = sh(tool, "--send", c.path("in.wav"), "--out", c.path(f"{name}.wav"), "--codec", "opus", "--no-agc",
             "--loss", loss, "--jitter", JITTER_MS, "--seed", SEED)
    print(f"{name}: {out.strip()}")
    stats = dict((k, int(v)) for k, v in re.findall(r"(\w+)=(\d+)\b", out.splitlines()[-1]))
    return read_left(c.path(f"{name}.wav")), stats


def main():
    tool, work = sys.argv[1], sys.argv[2]
    c = Checks(work)

    # 200 ms keypad tones 200 ms apart, then a spoken sentence.
    parts, starts = [np.zeros(RATE // 2)], []
    for key in SEQUENCE:
        i = KEYS.index(key)
        starts.append(sum(len(p) for p in parts))
        parts += [tone(ROWS[i // 4], 0.2, 0.2) + tone(COLS[i % 4], 0.2, 0.2), np.zeros(RATE // 5)]
    speech_at = sum(len(p) for p in parts)
    speech = spoken(work, "The quick brown fox jumps over the lazy dog.") * 0.7
    parts += [speech, np.zeros(RATE // 2)]
    source = np.concatenate(parts)
    write(c.path("in.wav"), source)

    clean, clean_stats = run(c, tool, "lossless", 0)
    base = tone_delays(source, clean, starts)
    print("lossless tone delays ms:", " ".join(f"{d:.0f}" for d in base))
    c.check(clean_stats["lost_on_link"] == 0, "the lossless run loses nothing on the link")
    c.check(base.min() >= FLOOR_MS, f"lossless: no tone earlier than the {FLOOR_MS} ms floor ({base.min():.0f} ms)")
    judge_drift(c, "lossless", base, clean_stats)
    for pct in (5, 10):
        got, stats = run(c, tool, f"loss{pct}", pct)
        delays = tone_delays(source, got, starts)
        print(f"{pct} % loss tone delays ms:", " ".join(f"{d:.0f}" for d in delays))
        judge_drift(c, f"{pct} % loss", delays, stats)
        c.check(delays.min() >= FLOOR_MS, f"{pct} % loss: no tone earlier than the floor ({delays.min():.0f} ms)")
        lost_ms = stats["lost_on_link"] * 20
        c.check(stats["lost_on_link"] > 0 and stats["concealed_ms"] >= lost_ms,
                f"{pct} % loss: {stats['lost_on_link']} packets lost ({lost_ms} ms), "
                f"{stats['concealed_ms']} ms concealed")
        if pct == 10:
            corr = speech_correlation(source[speech_at:speech_at + len(speech)], got, speech_at,
                                      float(delays[0]), stats["stalled_ms"])
            c.check(corr >= 0.75, f"10 % loss: received speech correlates with the sent ({corr:.2f})")
    c.finish()


if __name__ == "__main__":
    main()
