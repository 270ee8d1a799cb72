#!/usr/bin/python3
"""Holds the voice engine's WAV reader/writer, RMS level and adaptive gain
against files made and read by sox, ffmpeg and espeak-ng.

usage: wav_tool_test.py <wav_tool> <work dir>
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks, sh  # noqa: E402
import voice_test_lib  # noqa: E402

TOOL = sys.argv[1]
T = Checks(sys.argv[2])
path, check = T.path, T.check


def run(*args, **kw):
    return subprocess.run([*map(str, args)], capture_output=True, text=True, **kw)


def tool(*args):
    return run(TOOL, *args)


def chunks(name):
    return voice_test_lib.chunks(path(name))


def data_chunk(name):
    return voice_test_lib.data_chunk(path(name))


def stats(name):
    """sox's stats as a dict of floats."""
    text = sh("sox", path(name), "-n", "stats")
    out = {}
    for line in text.splitlines():
        m = re.match(r"^(.*?)\s{2,}(-?[\d.]+|-inf)\s*$", line)
        if m:
            out[m.group(1).strip()] = float(m.group(2))
    return out


def soxi(name, flag):
    return sh("soxi", flag, path(name)).strip()


# --- Files from sox and ffmpeg open or are refused -------------------------
sh("sox", "-n", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed", path("pcm16.wav"),
   "synth", "1", "sine", "440", "vol", "0.5")
sh("ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=600:duration=1",
   "-ar", "48000", "-ac", "2", "-c:a", "pcm_s16le", "-metadata", "title=corvane list test",
   path("list.wav"))
sh("sox", "-n", "-r", "44100", "-b", "24", "-c", "3", "-e", "signed", path("ext.wav"),
   "synth", "0.5", "sine", "300")
sh("sox", "-n", "-r", "48000", "-b", "32", "-c", "1", "-e", "floating-point", path("float.wav"),
   "synth", "0.5", "sine", "300")
sh("sox", "-n", "-r", "48000", "-b", "32", "-c", "3", "-e", "floating-point", path("extfloat.wav"),
   "synth", "0.5", "sine", "300")

_, list_chunks = chunks("list.wav")
ids = [c[0] for c in list_chunks]
check(b"LIST" in ids and ids.index(b"LIST") < ids.index(b"data"),
      f"ffmpeg's file has a LIST chunk before its data ({ids})")
ext_tag = open(path("ext.wav"), "rb").read()[20:22]
check(ext_tag == b"\xfe\xff", "sox wrote the 3-channel file as WAVE_FORMAT_EXTENSIBLE")

CASES = [
    ("pcm16.wav", "rate=16000 channels=1 bits=16"),
    ("list.wav", "rate=48000 channels=2 bits=16"),
    ("ext.wav", "rate=44100 channels=3 bits=24"),
    ("float.wav", None),
    ("extfloat.wav", None),
]
for name, expect in CASES:
    proc = tool("info", path(name))
    if expect is None:
        check(proc.returncode == 1 and "refused" in proc.stderr, f"{name} is refused")
        continue
    size = len(data_chunk(name))
    check(proc.returncode == 0 and proc.stdout.strip() == f"{expect} data={size}",
          f"{name} opens: {proc.stdout.strip() or proc.stderr.strip()}")

# --- Round trip: identical data, a header sox reads ------------------------
for name in ("pcm16.wav", "list.wav", "ext.wav"):
    out = "copy_" + name
    proc = tool("copy", path(name), path(out))
    check(proc.returncode == 0, f"copy {name}")
    check(data_chunk(out) == data_chunk(name), f"{name}: data chunk byte-identical after the round trip")
    same = all(soxi(out, f) == soxi(name, f) for f in ("-r", "-c", "-b", "-s"))
    check(same, f"{name}: soxi reads rate, channels, bits and samples of the copy as of the source")

# --- A writer killed mid-run leaves a file sox plays to the last write ------
sh("sox", "-n", "-r", "16000", "-b", "16", "-c", "1", path("long.wav"), "synth", "3", "sine", "700")
proc = subprocess.Popen([TOOL, "stepwise", path("long.wav"), path("killed.wav")],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
last = 0
for _ in range(37):
    proc.stdin.write("\n")
    proc.stdin.flush()
    last = int(proc.stdout.readline().split()[1])
proc.send_signal(signal.SIGKILL)
proc.wait()
check(last == 37 * 320, f"the writer acknowledged 37 blocks ({last} bytes)")
check(os.path.getsize(path("killed.wav")) == 44 + last, "the killed writer's file holds every write")
check(int(soxi("killed.wav", "-s")) == last // 2, "sox counts every sample written before the kill")
st = stats("killed.wav")
check(abs(st.get("Length s", 0) - last / 2 / 16000) < 1e-3,
      f"sox stats plays the killed file to its last write ({st.get('Length s')} s)")
check(data_chunk("killed.wav") == data_chunk("long.wav")[:last], "the killed file's samples are the input's")

# --- RMS level of a full-scale sine ----------------------------------------
sh("sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", path("full.wav"), "synth", "1", "sine", "1000",
   "vol", "0.99997")
sox_rms = stats("full.wav")["RMS lev dB"]
level = tool("level", path("full.wav")).stdout
ours = int(re.search(r"rms_db=(\d+)", level).group(1))
check(ours == 3 and round(-sox_rms) == ours, f"full-scale sine: RMS_dB {ours}, sox RMS lev dB {sox_rms}")
meter = re.search(r"level=(\d+) full_range=(\d+)", level)
check(meter and meter.group(1) == "9" and int(meter.group(2)) >= 32700,
      f"the level meter reads a full-scale sine as level 9 ({level.strip()})")
sh("sox", "-D", "-n", "-r", "16000", "-b", "16", "-c", "1", path("silence.wav"), "trim", "0", "0.5")
check("rms_db=127 level=0" in tool("level", path("silence.wav")).stdout, "silence is 127 dB down, level 0")

# --- Adaptive gain on speech at -40 dBFS -----------------------------------
sh("espeak-ng", "-w", path("speech_raw.wav"),
   "The quick brown fox jumps over the lazy dog, and then it runs far away into the quiet woods.")
sh("sox", path("speech_raw.wav"), "-r", "48000", "-b", "16", "-c", "1", path("speech_quiet.wav"),
   "gain", "-n", "-40")
proc = tool("agc", path("speech_quiet.wav"), path("speech_agc.wav"), "20")
check(proc.returncode == 0, f"agc runs: {proc.stdout.strip()} {proc.stderr.strip()}")
before, after = stats("speech_quiet.wav"), stats("speech_agc.wav")
lift = after["RMS lev dB"] - before["RMS lev dB"]
print(f"     speech: peak {before['Pk lev dB']} -> {after['Pk lev dB']} dBFS, "
      f"RMS {before['RMS lev dB']} -> {after['RMS lev dB']} dBFS (lift {lift:.2f} dB)")
check(abs(before["Pk lev dB"] + 40) < 0.1, "the input speech peaks at -40 dBFS")
check(12 <= lift <= 20.1, f"the adaptive gain lifts the speech towards +20 dB ({lift:.2f} dB)")
check(after["Pk lev dB"] <= -0.18, f"no peak above -0.18 dBFS ({after['Pk lev dB']})")
sh("sox", path("speech_raw.wav"), "-r", "48000", "-b", "16", "-c", "1", path("speech_loud.wav"),
   "gain", "-n", "-0.1")
tool("agc", path("speech_loud.wav"), path("speech_loud_agc.wav"), "20")
check(stats("speech_loud_agc.wav")["Pk lev dB"] <= -0.17,
      "full-scale speech is held below clipping by the adaptive gain")

T.finish()
