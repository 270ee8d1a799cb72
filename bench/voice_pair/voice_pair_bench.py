"""Mouth-to-ear delay and CPU of one voice call between two voice stacks over
UDP loopback (voice_pair), per codec, in real time.

Delay: the click train's envelope in B's output against the input (numpy),
beside the tool's own budget (capture block, encoder packet, network, jitter
buffer, playout block), as a ratio to ITU-T G.114's 150 ms one-way bound.
CPU: process CPU per second of call (both stacks: capture processing,
encoding, RTP/RTCP, decoding, mixing), beside ffmpeg encoding and decoding
the same audio with the same codec in the same run, looped ten times so its
start-up weighs little (ratio = ours / ffmpeg's).

usage: voice_pair_bench.py VOICE_PAIR [WORK_DIR]   (build with the release
preset: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release)"""
import os
import re
import resource
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 48000
G114_MS = 150.0
CODECS = [("opus", "libopus", ["-b:a", "32k"], "ogg"), ("PCMU", "pcm_mulaw", [], "wav"),
          ("G722", "g722", [], "wav")]


def make_input(path):
    rng = np.random.default_rng(5)
    t = np.arange(RATE * 6) / RATE
    speechlike = (0.5 + 0.5 * np.sin(2 * np.pi * 3 * t)) * (0.15 * np.sin(2 * np.pi * 220 * t) +
                                                             0.05 * np.sin(2 * np.pi * 1300 * t)
                                                             + 0.01 * rng.standard_normal(len(t)))
    click = np.zeros(RATE // 4)
    click[:48] = 0.6 * np.hanning(48) * np.sin(2 * np.pi * 3000 * np.arange(48) / RATE)
    clicks = np.tile(click, 8)
    x = np.concatenate([np.zeros(RATE // 2), clicks, speechlike, np.zeros(RATE // 2)])
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.stack([x, x], 1) * 32767).astype(np.int16).tobytes())
    return x, RATE // 2, RATE // 2 + len(clicks)


def measured_delay(source, start, end, out_path):
    with wave.open(out_path) as w:
        y = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(float).reshape(-1, 2)[:, 0] / 32768

    def env(v):
        return np.convolve(np.abs(v), np.ones(96) / 96, mode="same")
    ref = env(source[start:end])
    scores = [(float(np.dot(ref, env(y[start + lag:end + lag]))), lag) for lag in range(0, int(0.4 * RATE), 12)
              if end + lag <= len(y)]
    return max(scores)[1] * 1000.0 / RATE


def child_cpu_ms():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (r.ru_utime + r.ru_stime) * 1000


def main():
    tool = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="voice_pair_bench_")
    os.makedirs(work, exist_ok=True)
    src = os.path.join(work, "in.wav")
    source, start, end = make_input(src)
    seconds = len(source) / RATE + 1.0
    print(f"{'codec':6} {'m2e ms':>7} {'/G.114':>7} {'budget':>52} {'cpu ms/s':>9} {'ffmpeg':>7} {'ratio':>6}")
    for name, ffcodec, ffargs, container in CODECS:
        out = os.path.join(work, f"out_{name}.wav")
        before = child_cpu_ms()
        text = subprocess.run([tool, "--send", src, "--out", out, "--codec", name, "--seconds", f"{seconds:.2f}"],
                              check=True, capture_output=True, text=True).stdout
        ours = (child_cpu_ms() - before) / seconds
        budget = re.search(r"delay (.*)", text).group(1)
        delay = measured_delay(source, start, end, out)
        # The anchor: the same audio encoded and decoded by ffmpeg with the same codec (mono, codec rate).
        coded = os.path.join(work, f"coded_{name}.{container}")
        rate = "8000" if name == "PCMU" else "16000"
        before = child_cpu_ms()
        loops = 10
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", str(loops - 1), "-i", src, "-ac", "1", "-ar",
                        rate, "-c:a", ffcodec, *ffargs, coded], check=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", coded, "-f", "null", "-"], check=True)
        anchor = (child_cpu_ms() - before) / (loops * len(source) / RATE)
        print(f"{name:6} {delay:7.1f} {delay / G114_MS:7.2f} {budget:>52} {ours:9.1f} {anchor:7.1f} "
              f"{ours / anchor if anchor else float('nan'):6.1f}")


if __name__ == "__main__":
    main()
