#!/usr/bin/python3
"""The audio device module on the device-less back-end: the raw input
recording equals the microphone file (cmp), the raw output recording carries
the played tone at its frequency and level (sox), and 1000 blocks take 10 s
of wall time within 1 %.

usage: adm_check_test.py <adm_check> <work dir>
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks, data_chunk, sh  # noqa: E402

TOOL = sys.argv[1]
T = Checks(sys.argv[2])
path, check = T.path, T.check


# Ten seconds of speech-like noise as the microphone: 1000 blocks of 10 ms.
sh("sox", "-n", "-r", 48000, "-b", 16, "-c", 1, path("mic.wav"), "synth", 10, "pinknoise", "vol", 0.3)
out = sh(TOOL, path("mic.wav"), path("raw_in.wav"), path("raw_out.wav"), 1000, 1000)
print("     " + out.strip())
m = re.search(r"blocks=(\d+) elapsed_ms=(\d+) rate=(\d+)", out)
check(m is not None and m.group(3) == "48000", "the recording runs at the microphone file's rate")
elapsed = int(m.group(2)) if m else 0
check(9900 <= elapsed <= 10100, f"1000 blocks took {elapsed} ms of wall time (10 s within 1 %)")

mic, raw_in = data_chunk(path("mic.wav")), data_chunk(path("raw_in.wav"))
open(path("mic.pcm"), "wb").write(mic)
open(path("raw_in.pcm"), "wb").write(raw_in[:len(mic)])
same = subprocess.run(["cmp", path("mic.pcm"), path("raw_in.pcm")]).returncode == 0
check(len(raw_in) >= len(mic) and same,
      f"the raw input recording is sample-identical to the microphone file ({len(raw_in)} vs {len(mic)} bytes)")
check(set(raw_in[len(mic):]) <= {0}, "after the file ends the microphone is silent")

stat = sh("sox", path("raw_out.wav"), "-n", "stat")
freq = int(re.search(r"Rough\s+frequency:\s+(\d+)", stat).group(1))
stats = sh("sox", path("raw_out.wav"), "-n", "stats")
rms = float(re.search(r"RMS lev dB\s+(-?[\d.]+)", stats).group(1))
pk = float(re.search(r"Pk lev dB\s+(-?[\d.]+)", stats).group(1))
check(abs(freq - 1000) <= 5, f"the played tone is recorded at {freq} Hz")
check(abs(pk + 6.02) < 0.1 and abs(rms + 9.03) < 0.1, f"at its level: peak {pk} dBFS, RMS {rms} dBFS")
length = float(sh("soxi", "-D", path("raw_out.wav")).strip())
check(9.9 <= length <= 10.2, f"the raw output recording holds the {length:.2f} s played")

T.finish()
