"""Small helpers the voice engine's script tests share: a work folder, outside
commands that must succeed, checks that print and count, and the data chunk of
a WAV file read independently of the engine's reader."""
import os
import re
import subprocess
import sys


class Checks:
    def __init__(self, work):
        self.work = work
        self.failures = []
        os.makedirs(work, exist_ok=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)

    def finish(self):
        print(f"{len(self.failures)} failed" if self.failures else "all passed")
        sys.exit(1 if self.failures else 0)


def sh(*args):
    """Runs a command that must succeed; its stdout and stderr."""
    proc = subprocess.run([*map(str, args)], capture_output=True, text=True)
    if proc.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))}: {proc.stdout} {proc.stderr.strip()}")
    return proc.stdout + proc.stderr


def aligned_snr(ref, out, gain=False, max_lag=2000):
    """SNR (dB) of out against ref at the delay (0..max_lag samples) that
    correlates best, and that delay; with gain, after the best scalar gain
    (for codecs that do not keep the level). 99 dB when nothing differs."""
    import numpy as np
    n = min(len(ref), len(out) - max_lag)
    corr = np.correlate(out[:n + max_lag], ref[:n], mode="valid")
    lag = int(np.argmax(corr))
    o, r = out[lag:lag + n], ref[:n]
    g = (o @ r) / (o @ o) if gain else 1.0
    err = ((r - g * o) ** 2).sum()
    return (10 * np.log10((r @ r) / err) if err > 0 else 99.0), lag


def encoder_highpass(x):
    """The noise-feedback µ-law encoder's DC-removing filter,
    y[n] = 31/32 y[n-1] + x[n] - x[n-1], over a numpy array."""
    y = x.copy()
    prev_x, prev_y = 0.0, 0.0
    for i, v in enumerate(x):
        prev_y = 31.0 / 32.0 * prev_y + v - prev_x
        prev_x = v
        y[i] = prev_y
    return y


def chunks(filename):
    """The file's bytes and (id, offset of body, size) of every chunk."""
    data = open(filename, "rb").read()
    out, pos = [], 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        out.append((cid, pos + 8, size))
        pos += 8 + size + (size & 1)
    return data, out


def data_chunk(filename):
    data, found = chunks(filename)
    for cid, at, size in found:
        if cid == b"data":
            return data[at:at + size]
    raise AssertionError(f"{filename}: no data chunk")


def dtmf(path, channel_filter="remix 1", exact=False):
    """The keypad keys multimon-ng hears in a WAV file (at 22050 Hz, one
    channel chosen by the sox filter). `exact`: as multimon-ng reports them,
    a key heard twice (a gap inside its tone) kept twice."""
    raw = path + ".raw"
    sh("sox", path, "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", raw, *channel_filter.split())
    out = sh("multimon-ng", "-q", "-a", "DTMF", "-t", "raw", raw)
    heard = "".join(re.findall(r"DTMF: (\S)", out))
    if exact:
        return heard
    # The keys pressed: multimon-ng may report one 100 ms tone twice when its
    # level dips (the test sequences never repeat a key back to back).
    return re.sub(r"(.)\1+", r"\1", heard)


# Sound the voice tests send and the outside tools that judge what arrives.
RATE = 48000
ROWS = [697, 770, 852, 941]
COLS = [1209, 1336, 1477, 1633]
KEYS = "123A456B789C*0#D"


def tone(hz, seconds, amplitude, rate=RATE):
    import numpy as np
    t = np.arange(int(rate * seconds)) / rate
    return amplitude * np.sin(2 * np.pi * hz * t)


def keypad(sequence, amplitude=0.2, rate=RATE):
    """Keypad tones of the sequence, 100 ms each and 100 ms apart."""
    import numpy as np
    parts = []
    for key in sequence:
        i = KEYS.index(key)
        parts += [tone(ROWS[i // 4], 0.1, amplitude, rate) + tone(COLS[i % 4], 0.1, amplitude, rate),
                  np.zeros(rate // 10)]
    return np.concatenate(parts)


def click_train(count, rate=RATE):
    """`count` short 3 kHz clicks 250 ms apart."""
    import numpy as np
    click = np.zeros(rate // 4)
    click[:48] = 0.6 * np.hanning(48) * np.sin(2 * np.pi * 3000 * np.arange(48) / rate)
    return np.tile(click, count)


def spoken(work, text, rate=RATE, voice="en"):
    """espeak-ng saying `text` in `voice`, at `rate`, mono, as floats."""
    import wave
    import numpy as np
    raw, wav = os.path.join(work, "speech_raw.wav"), os.path.join(work, "speech.wav")
    sh("espeak-ng", "-v", voice, "-w", raw, text)
    sh("sox", raw, "-r", str(rate), "-c", "1", wav)
    with wave.open(wav) as w:
        return np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(float) / 32768


def envelope(x, width=96):
    import numpy as np
    return np.convolve(np.abs(x), np.ones(width) / width, mode="same")
