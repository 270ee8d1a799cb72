"""Two-way voice between voice stacks (and between two voice engines) over
UDP loopback, judged by tools
nobody here wrote: multimon-ng decodes the keypad tones B hears, sox measures
levels, numpy finds the mouth-to-ear delay and the tones of three mixed
senders.

usage: voice_pair_test.py VOICE_PAIR WORK_DIR"""
import os
import re
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks, dtmf, sh  # noqa: E402

RATE = 48000
ROWS = [697, 770, 852, 941]
COLS = [1209, 1336, 1477, 1633]
KEYS = "123A456B789C*0#D"
SEQUENCE = "159D*3#0"


def tone(hz, seconds, amplitude):
    t = np.arange(int(RATE * seconds)) / RATE
    return amplitude * np.sin(2 * np.pi * hz * t)


def write(path, mono, channels=2):
    x = np.clip(mono, -1, 1)
    data = np.stack([x] * channels, 1) if channels == 2 else x
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((data * 32767).astype(np.int16).tobytes())


def read(path):
    with wave.open(path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(float) / 32768
        return x.reshape(-1, w.getnchannels()), w.getframerate()


def rms_db(path, *effects):
    out = sh("sox", path, "-n", *effects, "stats")
    m = re.search(r"RMS lev dB\s+(\S+)", out)
    return float(m.group(1))


def peak_hz(x, low, high):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    band = (freqs > low) & (freqs < high)
    return spectrum, freqs, band


def main():
    tool, work = sys.argv[1], sys.argv[2]
    c = Checks(work)

    # The sender's input: keypad tones (100 ms, 100 ms apart), a 1 kHz tone,
    # a click train and a spoken sentence, 48 kHz stereo.
    parts = [np.zeros(RATE // 2)]
    for key in SEQUENCE:
        i = KEYS.index(key)
        parts += [tone(ROWS[i // 4], 0.1, 0.2) + tone(COLS[i % 4], 0.1, 0.2), np.zeros(RATE // 10)]
    parts += [np.zeros(RATE // 4)]
    tone_at = sum(len(p) for p in parts)
    parts += [tone(1000, 1.0, 0.3), np.zeros(RATE // 4)]
    click = np.zeros(RATE // 4)
    click[:48] = 0.6 * np.hanning(48) * np.sin(2 * np.pi * 3000 * np.arange(48) / RATE)
    clicks_at = sum(len(p) for p in parts)
    parts += [click] * 6
    clicks_end = sum(len(p) for p in parts)
    sh("espeak-ng", "-w", c.path("speech22.wav"), "The quick brown fox jumps over the lazy dog.")
    sh("sox", c.path("speech22.wav"), "-r", "48000", c.path("speech.wav"))
    speech, _ = read(c.path("speech.wav"))
    parts += [speech[:, 0], np.zeros(RATE // 2)]
    source = np.concatenate(parts)
    write(c.path("in.wav"), source)

    # 1. One sender (Opus) to B, in real time.
    out = sh(tool, "--send", c.path("in.wav"), "--out", c.path("out.wav"), "--codec", "opus")
    print(out.strip())
    heard = dtmf(c.path("out.wav"))
    c.check(heard == SEQUENCE, f"multimon-ng decodes the keypad sequence from B's output ({heard!r})")
    level_in, level_out = rms_db(c.path("in.wav")), rms_db(c.path("out.wav"))
    c.check(abs(level_out - level_in) <= 5, f"RMS level {level_out} dB within 5 dB of the input's {level_in} dB")
    got, _ = read(c.path("out.wav"))
    left = got[:, 0]
    # Mouth-to-ear delay: the envelope of the tone and the click train against
    # the input's (the tone's edges keep the 250 ms click period from aliasing).
    def envelope(x):
        return np.convolve(np.abs(x), np.ones(96) / 96, mode="same")
    # One envelope of the whole output, sliced at each lag: filtering the
    # segment again for every lag cost half a minute of the test's time.
    ref = envelope(source[tone_at:clicks_end])
    left_env = envelope(left)
    best, best_lag = -1, 0
    for lag in range(0, int(1.0 * RATE), 24):
        seg = left_env[tone_at + lag:clicks_end + lag]
        if len(seg) < len(ref):
            break
        score = float(np.dot(ref, seg))
        if score > best:
            best, best_lag = score, lag
    delay_ms = best_lag * 1000 / RATE
    print(f"mouth_to_ear_ms={delay_ms:.1f}")
    # The jitter buffer's 100 ms minimum is a floor; what a loaded machine adds
    # on top is the benchmark's business, so the ceiling only catches a stall.
    c.check(100 <= delay_ms <= 900, f"mouth-to-ear delay {delay_ms:.1f} ms (jitter buffer minimum 100 ms)")
    # The 1 kHz tone plays without gaps.
    lag = best_lag
    seg = left[tone_at + lag + RATE // 10:tone_at + lag + RATE - RATE // 10]
    env = np.sqrt(np.convolve(seg ** 2, np.ones(480) / 480, mode="valid"))
    c.check(env.min() > 0.3 * np.median(env), f"1 kHz tone without gaps (quietest 10 ms {env.min():.3f}, "
                                               f"median {np.median(env):.3f})")

    # 1b. The same call through the voice engines' interfaces (VoEBase
    # StartSend, VoEHardware StartPlayout) on the device-less sound device:
    # the microphone file in, B's played audio recorded by its device.
    sh(tool, "--engine", "--send", c.path("in.wav"), "--out", c.path("engine_out.wav"), "--codec", "opus")
    heard = dtmf(c.path("engine_out.wav"))
    c.check(heard == SEQUENCE, f"through the engines: multimon-ng decodes the keypad sequence ({heard!r})")
    level = rms_db(c.path("engine_out.wav"))
    c.check(abs(level - level_in) <= 5, f"through the engines: RMS {level} dB within 5 dB of the input's")

    # 2. A local keypad tone at B, whose mix is stereo: left only.
    write(c.path("silence.wav"), np.zeros(RATE * 2))
    sh(tool, "--send", c.path("silence.wav"), "--out", c.path("local.wav"), "--codec", "PCMU",
       "--local-dtmf", "7@500")
    heard = dtmf(c.path("local.wav"), "remix 1")
    c.check(heard == "7", f"multimon-ng decodes the local tone on the left channel ({heard!r})")
    right = sh("sox", c.path("local.wav"), "-n", "remix", "2", "stats")
    c.check(re.search(r"RMS lev dB\s+-inf", right) is not None, "right channel silent (sox RMS -inf)")

    # 3. Three senders mixed at B, and B talking back to the first (G.722).
    freqs = [440, 1000, 2500]
    for i, f in enumerate(freqs):
        write(c.path(f"tone{i}.wav"), tone(f, 3.0, 0.15), channels=1)
    write(c.path("back.wav"), tone(700, 3.0, 0.2))
    sh(tool, *sum([["--send", c.path(f"tone{i}.wav")] for i in range(3)], []), "--out", c.path("mix.wav"),
       "--back", c.path("back.wav"), "--back-out", c.path("back_out.wav"), "--codec", "G722")
    mix, _ = read(c.path("mix.wav"))
    x = mix[RATE:RATE * 3, 0]
    spectrum, f_axis, _ = peak_hz(x, 0, 8000)
    noise = np.median(spectrum)
    for f in freqs:
        near = spectrum[(f_axis > f - 20) & (f_axis < f + 20)].max()
        c.check(near > 100 * noise, f"{f} Hz in B's mix of three senders ({20 * np.log10(near / noise):.0f} dB)")
    back_out, _ = read(c.path("back_out.wav"))
    y = back_out[RATE:RATE * 3, 0]
    spectrum, f_axis, _ = peak_hz(y, 0, 8000)
    top = f_axis[np.argmax(spectrum)]
    c.check(abs(top - 700) < 10, f"the first sender hears B's 700 Hz tone (peak {top:.0f} Hz)")
    c.finish()


if __name__ == "__main__":
    main()
