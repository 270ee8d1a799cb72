"""Two voice engines talking through two media channels at once, in real
time: each side's microphone file (sox-made keypad tones and a 1 kHz tone)
is heard in the other side's recording; multimon-ng decodes the keys, numpy
finds the tone.

usage: media_pair_test.py MEDIA_CHANNEL_PAIR WORK_DIR"""
import os
import re
import sys
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "media", "voice"))
from voice_test_lib import Checks, dtmf, sh  # noqa: E402

RATE = 48000
KEYS = {"1": (697, 1209), "2": (697, 1336), "3": (697, 1477), "4": (770, 1209), "5": (770, 1336),
        "6": (770, 1477), "7": (852, 1209), "8": (852, 1336), "9": (852, 1477), "0": (941, 1336),
        "*": (941, 1209), "#": (941, 1477)}


def make_input(c, name, keys):
    """Half a second of silence, the keys (100 ms each, 100 ms apart), then
    0.6 s of 1 kHz: every piece made by sox."""
    pieces = [c.path(f"{name}_lead.wav")]
    sh("sox", "-n", "-r", RATE, "-b", 16, "-c", 1, pieces[0], "trim", 0, 0.5)
    gap = c.path(f"{name}_gap.wav")
    sh("sox", "-n", "-r", RATE, "-b", 16, "-c", 1, gap, "trim", 0, 0.1)
    for i, key in enumerate(keys):
        low, high = KEYS[key]
        tone = c.path(f"{name}_key{i}.wav")
        sh("sox", "-n", "-r", RATE, "-b", 16, tone, "synth", 0.1, "sine", low, "sine", high, "remix", "-",
           "gain", -8)
        pieces += [tone, gap]
    tail = c.path(f"{name}_tone.wav")
    sh("sox", "-n", "-r", RATE, "-b", 16, "-c", 1, tail, "synth", 0.6, "sine", 1000, "gain", -10)
    pieces.append(tail)
    out = c.path(f"{name}_in.wav")
    sh("sox", *pieces, out)
    return out


def tone_hz(path, after_s):
    with wave.open(path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(float)
        x = x.reshape(-1, w.getnchannels())[:, 0]
        rate = w.getframerate()
    seg = x[int(after_s * rate):]
    if len(seg) < rate // 10:
        return 0.0, 0.0
    spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg))))
    freqs = np.fft.rfftfreq(len(seg), 1 / rate)
    return float(freqs[int(np.argmax(spectrum))]), float(np.sqrt(np.mean(seg ** 2)))


def main():
    tool, work = sys.argv[1], sys.argv[2]
    c = Checks(work)
    sides = {"a": "159*3#0", "b": "2486#7"}
    inputs = {s: make_input(c, s, keys) for s, keys in sides.items()}
    outs = {s: c.path(f"{s}_out.wav") for s in sides}
    seconds = max(float(sh("soxi", "-D", f).strip()) for f in inputs.values()) + 0.4
    out = sh(tool, inputs["a"], outs["a"], inputs["b"], outs["b"], f"{seconds:.2f}")
    print(out.strip())
    for listener, talker in (("b", "a"), ("a", "b")):
        heard = dtmf(outs[listener])
        c.check(heard == sides[talker], f"{listener} hears {talker}'s keys {sides[talker]!r} (multimon-ng: {heard!r})")
        # The keys take 0.5 + 0.2 per key seconds; the tone follows.
        start = 0.5 + 0.2 * len(sides[talker]) + 0.25
        hz, rms = tone_hz(outs[listener], start)
        c.check(abs(hz - 1000) < 15 and rms > 300, f"{listener} hears {talker}'s 1 kHz tone ({hz:.0f} Hz, RMS {rms:.0f})")
    received = {int(m.group(1)): int(m.group(2)) for m in re.finditer(r"side(\d) packets_received=(\d+)", out)}
    # About 50 packets a second each way while the call lasted.
    c.check(len(received) == 2 and min(received.values()) >= 25 * seconds,
            f"each side's statistics count the packets received {received}")
    events = {int(m.group(1)): int(m.group(2)) for m in re.finditer(r"side(\d) telephone_event_packets=(\d+)", out)}
    # One 160 ms event in 20 ms packets, and its repeated end.
    c.check(len(events) == 2 and min(events.values()) >= 8,
            f"each side's out-of-band keypad event leaves as telephone-event packets {events}")
    c.finish()


if __name__ == "__main__":
    main()
