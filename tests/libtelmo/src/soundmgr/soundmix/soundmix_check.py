#!/usr/bin/python3
"""The call sounds as the sound manager mixes them, against tools nobody
here wrote.

For 1 kHz tones that sox makes at 8, 16 and 44.1 kHz (and a 44.1 kHz stereo
MP3 that lame makes), soundmix registers the file as the dialing sound,
starts a call in it and writes 0.9 s of 10 ms playout blocks at 48 kHz; sox's
very-high-quality rate conversion of the same sound (for the MP3: of
ffmpeg's decode, channels summed as the sound files sum them) is the
reference: the mix must line up with it (no lag) at an SNR of at least 40 dB.
The MP3's decoded length must be ffmpeg's within one MP3 frame. WAVs that
sox writes as float, 8-bit, 24-bit and three-channel, and one whose data is
its 21st chunk, are refused.

usage: soundmix_check.py SOUNDMIX"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 48000
FRAME = 1152


def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)


def read_wav(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(float)
        return data.reshape(-1, w.getnchannels()), w.getframerate()


def mix(tool, work, sound, ms=900):
    out = os.path.join(work, "mix.wav")
    p = subprocess.run([tool, "--rate", str(RATE), "--out", out, "--sound", "1=" + sound, "add:bob:1",
                        "play:%d" % ms], capture_output=True, text=True)
    if p.returncode != 0:
        return None, p.stdout + p.stderr
    samples, rate = read_wav(out)
    assert rate == RATE
    return samples[:, 0], p.stdout


def snr(mixed, ref):
    """(lag in samples that fits best, SNR in dB at that lag) over the part
    away from the edges."""
    edge = RATE // 50
    n = min(len(mixed), len(ref)) - 2 * edge - 100
    a = mixed[edge:edge + n]
    best = None
    for lag in range(-50, 51):
        b = ref[edge + lag:edge + lag + n]
        if len(b) < n:
            continue
        err = np.sum((a - b) ** 2)
        if best is None or err < best[1]:
            best = (lag, err, np.sum(b ** 2))
    lag, err, power = best
    return lag, 10 * np.log10(power / max(err, 1e-9))


def main():
    tool = sys.argv[1]
    failures = []

    def check(ok, what):
        print(("ok " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="soundmix_") as work:
        def path(name):
            return os.path.join(work, name)

        sources = []
        for rate in (8000, 16000, 44100):
            src = path("tone%d.wav" % rate)
            sox("-n", "-r", str(rate), "-c", "1", "-b", "16", src, "synth", "1.0", "sine", "1000", "vol", "0.5")
            sox(src, path("ref%d.wav" % rate), "rate", "-v", str(RATE))
            sources.append(("%g kHz WAV" % (rate / 1000), src, path("ref%d.wav" % rate)))
        # The MP3: its reference is ffmpeg's decode, summed to mono, converted by sox.
        sox("-n", "-r", "44100", "-c", "2", "-b", "16", path("st.wav"), "synth", "1.0", "sine", "1000", "sine", "1000",
            "vol", "0.25")
        subprocess.run(["lame", "--quiet", "-b", "192", "--resample", "44.1", path("st.wav"), path("tone.mp3")],
                       check=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", path("tone.mp3"), "-c:a", "pcm_s16le", path("ff.wav")],
                       check=True)
        sox("-v", "1", path("ff.wav"), "-c", "1", path("ffsum.wav"), "remix", "1v1,2v1")
        sox(path("ffsum.wav"), path("refmp3.wav"), "rate", "-v", str(RATE))
        sources.append(("44.1 kHz stereo MP3", path("tone.mp3"), path("refmp3.wav")))

        for name, src, ref in sources:
            mixed, out = mix(tool, work, src)
            if mixed is None:
                check(False, "soundmix plays the %s (%s)" % (name, out.strip()))
                continue
            reference = read_wav(ref)[0][:, 0]
            lag, db = snr(mixed, reference)
            check(lag == 0 and db >= 40, "the %s mixed at 48 kHz: SNR %.1f dB against sox rate -v, lag %d" % (
                name, db, lag))
            check("add:bob:1 -> track 1, playout on" in out, "the call's first sound started the playout device")

        # The MP3 decoder against ffmpeg's.
        p = subprocess.run([tool, "--decode", path("tone.mp3")], capture_output=True, text=True)
        ff = read_wav(path("ff.wav"))[0]
        try:
            samples, rate, channels = (int(x) for x in p.stdout.split())
        except ValueError:
            samples, rate, channels = -1, 0, 0
        check(rate == 44100 and channels == 2 and abs(samples - len(ff)) <= FRAME,
              "libmpg123 decodes %d samples at %d Hz, %d channels; ffmpeg %d" % (samples, rate, channels, len(ff)))

        # WAVs the sound files refuse.
        refused = [("float samples", ["-e", "floating-point", "-b", "32", "-c", "1"]),
                   ("8-bit samples", ["-b", "8", "-c", "1"]),
                   ("24-bit samples", ["-b", "24", "-c", "1"]),
                   ("3 channels", ["-b", "16", "-c", "3"])]
        for name, opts in refused:
            f = path("refused_%s.wav" % name.replace(" ", "_"))
            sox("-n", "-r", "16000", *opts, f, "synth", "0.5", "sine", "700", "vol", "0.5")
            mixed, out = mix(tool, work, f)
            check(mixed is None and "refused 1" in out, "a WAV of %s is refused" % name)
        f = path("chunks21.wav")
        with open(path("tone16000.wav"), "rb") as w:
            body = w.read()
        fmt_at = body.index(b"fmt ")
        data_at = body.index(b"data")
        junk = b"".join(b"junk" + (3).to_bytes(4, "little") + b"abc\x00" for _ in range(19))
        parts = b"WAVE" + body[fmt_at:data_at] + junk + body[data_at:]
        with open(f, "wb") as w:
            w.write(b"RIFF" + len(parts).to_bytes(4, "little") + parts)
        mixed, out = mix(tool, work, f)
        check(mixed is None and "refused 1" in out, "a WAV whose data is the 21st chunk is refused")
        # One chunk fewer and it plays.
        parts = b"WAVE" + body[fmt_at:data_at] + junk[:-12] + body[data_at:]
        with open(f, "wb") as w:
            w.write(b"RIFF" + len(parts).to_bytes(4, "little") + parts)
        mixed, out = mix(tool, work, f)
        check(mixed is not None, "a WAV whose data is the 20th chunk plays")

    print("%d check(s) failed" % len(failures) if failures else "the call sounds' mix: checked")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
