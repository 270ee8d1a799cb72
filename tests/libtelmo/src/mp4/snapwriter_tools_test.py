#!/usr/bin/python3
"""Snap recordings judged by outside tools.

ffmpeg's 1280x720 test source, flashed white at 1 s and 3 s, and a 1 kHz
tone with a click at each flash go through snapwriter_demo (the recorder
with its H.264 encoder, AAC encoder and muxer). ffprobe finds h264 960x528
in mode 1 and 656x368 in mode 2 beside AAC LC 48 kHz mono, every picture,
and a last video packet of 30 ms; ffmpeg decodes the files without error;
the tone's frequency (numpy FFT) is 1 kHz; each click (numpy) and its flash
(the frame times of ffmpeg's decode) line up within one frame plus the
1024-sample AAC priming. A stereo 44.1 kHz microphone still gives the mono
48 kHz tone, and chunks give several complete files. The demo's y4m reader
refuses a bad header and stops cleanly inside a cut picture.

usage: snapwriter_tools_test.py <snapwriter_demo> <work dir>
"""
import json
import os
import shutil
import subprocess
import sys

import numpy as np

DEMO, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []
FPS = 30
SECONDS = 4
FLASHES = [1.0, 3.0]
SOURCE = ("testsrc=size=1280x720:rate=30,drawbox=color=white:t=fill:enable='eq(mod(n\\,60)\\,30)'")


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def path(name):
    return os.path.join(WORK, name)


def record(name, *opts, seconds=SECONDS):
    """Pipes the flashing source into the demo in real time; returns its summary."""
    src = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", SOURCE, "-t", str(seconds),
                            "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"], stdout=subprocess.PIPE)
    demo = subprocess.run([DEMO, "--yuv", "/dev/stdin", "-o", path(name), *map(str, opts)],
                          stdin=src.stdout, capture_output=True, text=True)
    src.stdout.close()
    src.wait()
    print(demo.stdout.strip())
    check(demo.returncode == 0, f"{name}: recorded and kept")
    fields = demo.stdout.split()
    return dict(zip(fields[0::2], fields[1::2]))


def streams(f):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_entries",
                          "stream=codec_type,codec_name,profile,width,height,sample_rate,channels,nb_read_packets",
                          "-of", "json", f], capture_output=True, text=True).stdout
    return {s["codec_type"]: s for s in json.loads(out or "{}").get("streams", [])}


def audio(f):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", f, "-vn", "-f", "s16le", "-ac", "1",
                          "-ar", "48000", "-"], capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.int16).astype(np.float64) / 32768.0


def tone_hz(pcm):
    part = pcm[len(pcm) // 4: len(pcm) // 4 + 16384]
    spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part))))
    return np.argmax(spectrum) * 48000.0 / len(part)


def flash_times(f):
    """pts of the pictures whose mean luma is high."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                            "-of", "csv=p=0", f], capture_output=True, text=True).stdout.split()
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", f, "-vf", "scale=64:36,format=gray",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-"], capture_output=True).stdout
    luma = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 64 * 36).mean(axis=1)
    return [float(probe[i]) for i in np.nonzero(luma > 200)[0]] if len(probe) == len(luma) else []


def click_times(pcm):
    jump = np.abs(np.diff(pcm))
    times, last = [], -1.0
    for i in np.nonzero(jump > 0.45)[0]:
        t = i / 48000.0
        if t - last > 0.5:
            times.append(t)
        last = t
    return times


def judge(name, mode, size, seconds=SECONDS):
    f = path(name)
    s = streams(f)
    v, a = s.get("video", {}), s.get("audio", {})
    check(v.get("codec_name") == "h264" and (v.get("width"), v.get("height")) == size,
          f"{name}: h264 {size[0]}x{size[1]} ({v.get('width')}x{v.get('height')})")
    check(v.get("nb_read_packets") == str(FPS * seconds), f"{name}: every picture ({v.get('nb_read_packets')})")
    check(a.get("codec_name") == "aac" and a.get("profile") == "LC" and a.get("sample_rate") == "48000"
          and a.get("channels") == 1, f"{name}: AAC LC 48 kHz mono ({a})")
    last = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=duration_time",
                           "-of", "csv=p=0", f], capture_output=True, text=True).stdout.split()
    check(bool(last) and last[-1] == "0.030000", f"{name}: the last picture lasts 30 ms ({last[-1:]})")
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", f, "-f", "null", "-"],
                             capture_output=True, text=True)
    check(decoded.returncode == 0 and not decoded.stderr.strip(), f"{name}: decodes without error")
    return f


summary = record("mode1.mp4", "--mode", 1)
check(summary.get("video_dropped") == "0" and summary.get("out_of_order") == "0",
      f"mode 1: nothing dropped, pieces in file order ({summary})")
check(summary.get("size") == "960x528", f"mode 1: the recorder reports 960x528 ({summary.get('size')})")
f = judge("mode1.mp4", 1, (960, 528))
pcm = audio(f)
check(abs(tone_hz(pcm) - 1000) < 10, f"mode 1: tone at {tone_hz(pcm):.1f} Hz")
flashes, clicks = flash_times(f), click_times(pcm)
print("flashes", flashes, "clicks", clicks)
check(len(flashes) == len(FLASHES) and all(abs(t - w) < 0.02 for t, w in zip(flashes, FLASHES)),
      "mode 1: the flashes sit at 1 s and 3 s")
tolerance = 1.0 / FPS + 1024 / 48000.0
check(len(clicks) == len(flashes) and all(abs(c - t) <= tolerance for c, t in zip(clicks, flashes)),
      f"mode 1: every click within {tolerance * 1000:.0f} ms of its flash")

summary = record("mode2.mp4", "--mode", 2, "--channels", 2, "--rate", 44100, seconds=2)
judge("mode2.mp4", 2, (656, 368), seconds=2)
hz = tone_hz(audio(path("mode2.mp4")))
check(abs(hz - 1000) < 10, f"mode 2, stereo 44.1 kHz microphone: tone at {hz:.1f} Hz")

summary = record("chunk.mp4", "--mode", 2, "--chunk-frames", 40, seconds=2)
check(summary.get("files") == "2", f"chunks: two files ({summary.get('files')})")
for name, pictures in (("chunk.mp4", 40), ("chunk.1.mp4", 20)):
    s = streams(path(name))
    check(s.get("video", {}).get("nb_read_packets") == str(pictures) and "audio" in s,
          f"{name}: {pictures} pictures and audio ({s.get('video', {}).get('nb_read_packets')})")

# Hostile inputs of the demo's y4m reader: a bad header is refused, a
# stream cut inside a picture records the pictures before it.
bad = subprocess.run([DEMO, "--yuv", "/dev/stdin", "-o", path("bad.mp4")], input=b"YUV4MPEG2 W99999 H-3 F0:0\n",
                     capture_output=True)
check(bad.returncode == 1 and b"cannot read" in bad.stderr, "a bad y4m header is refused")
small = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30",
                        "-t", "1", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"], capture_output=True).stdout
cut = subprocess.run([DEMO, "--yuv", "/dev/stdin", "-o", path("cut.mp4"), "--speed", "4"],
                     input=small[:len(small) // 2 + 77], capture_output=True)
s = streams(path("cut.mp4"))
check(cut.returncode == 0 and 10 <= int(s.get("video", {}).get("nb_read_packets", 0)) < 30,
      f"a y4m cut inside a picture records the pictures before it ({cut.stdout.decode().strip()})")

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
