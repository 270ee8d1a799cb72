"""The voice engine's processing control, keypad events and local tones,
judged by tools nobody here wrote: sox makes the echo (delayed, attenuated
far end) and the noisy speech and measures levels, numpy compares the sent
signal with and without the canceller, tshark decodes the telephone events
from the RTP dump, multimon-ng decodes the tones the sound device played.

usage: voice_apc_test.py VOICE_APC_CHECK WORK_DIR"""
import os
import re
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks, sh  # noqa: E402

ECHO_DELAY_S = 0.04
ECHO_GAIN = 0.3


def read(path):
    with wave.open(path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(float) / 32768
        return x.reshape(-1, w.getnchannels())[:, 0], w.getframerate()


def sox_rms_db(path, start, length):
    out = sh("sox", path, "-n", "trim", str(start), str(length), "stats")
    return float(re.search(r"RMS lev dB\s+(\S+)", out).group(1))


def main():
    tool, work = sys.argv[1], sys.argv[2]
    c = Checks(work)
    p = c.path

    # Speech: one sentence, said twice with pauses around it.
    sh("espeak-ng", "-w", p("s22.wav"), "The quick brown fox jumps over the lazy dog, and the echo fades away.")
    sh("sox", p("s22.wav"), "-r", "48000", p("s48.wav"))
    sh("sox", p("s48.wav"), p("speech.wav"), "pad", "1.0", "1.0", "repeat", "1")
    speech_s = float(sh("soxi", "-D", p("s48.wav")))
    speech, _ = read(p("speech.wav"))

    # 1. Echo: the far end played (a mixed-playback tap at the mix's 32 kHz)
    # comes back into the microphone 40 ms later at -10.5 dB. Sent signal
    # with the desktop canceller (mode 3) against the same path without it.
    sh("sox", p("speech.wav"), "-r", "32000", p("far.wav"))
    sh("sox", p("speech.wav"), p("echo.wav"), "pad", str(ECHO_DELAY_S), "0", "vol", str(ECHO_GAIN))
    base = ["process", "--near", p("echo.wav"), "--far", p("far.wav"), "--delay-ms", "40"]
    sh(tool, *base, "--out", p("sent_off.wav"))
    metrics = sh(tool, *base, "--out", p("sent_aec.wav"), "--ec", "3")
    sh(tool, *base, "--out", p("sent_aecm.wav"), "--ec", "4")
    off, rate = read(p("sent_off.wav"))
    frame = rate // 50
    # The second saying, where the canceller has converged; frames where the
    # echo is present in the uncancelled signal.
    second = int((2.0 + speech_s + 1.0) * rate)
    def frames(x):
        x = x[second:second + int(speech_s * rate)]
        n = len(x) // frame
        return (x[:n * frame].reshape(n, frame) ** 2).mean(1)
    e_off = frames(off)
    active = e_off > 10 ** (-50 / 10)
    for name, label in (("sent_aec", "AEC (mode 3)"), ("sent_aecm", "AECM (mode 4)")):
        on, _ = read(p(name + ".wav"))
        e_on = frames(on)
        erle = 10 * np.log10(e_off[active].sum() / max(e_on[active].sum(), 1e-12))
        print(f"{label}: ERLE {erle:.1f} dB over {active.sum()} frames")
        if name == "sent_aec":
            c.check(erle >= 10, f"{label} echo return loss enhancement {erle:.1f} dB >= 10 dB")
            print(metrics.strip())
        else:
            c.check(erle >= 3, f"{label} lowers the echo ({erle:.1f} dB)")

    # 2. Noise: white noise about 30 dB below the speech; suppression high
    # (mode 5) against none, on the pauses (sox stats on the trimmed pauses).
    sh("sox", "-n", "-r", "48000", "-c", "1", "-b", "16", p("noise.wav"), "synth",
       f"{len(speech) / 48000:.3f}", "whitenoise", "vol", "0.02")
    sh("sox", "-m", p("speech.wav"), p("noise.wav"), p("noisy.wav"))
    sh(tool, "process", "--near", p("noisy.wav"), "--out", p("ns_off.wav"))
    sh(tool, "process", "--near", p("noisy.wav"), "--out", p("ns_high.wav"), "--ns", "5")
    pause = 1.0 + speech_s + 0.2  # the pause between the two sayings
    floor_off = sox_rms_db(p("ns_off.wav"), pause, 1.6)
    floor_high = sox_rms_db(p("ns_high.wav"), pause, 1.6)
    c.check(floor_off - floor_high >= 10,
            f"noise floor {floor_off:.1f} dB -> {floor_high:.1f} dB with suppression high (>= 10 dB lower)")
    talk = 2.0 + speech_s + 1.0
    speech_off = sox_rms_db(p("ns_off.wav"), talk, speech_s)
    speech_high = sox_rms_db(p("ns_high.wav"), talk, speech_s)
    c.check(abs(speech_off - speech_high) <= 3,
            f"speech level kept ({speech_off:.1f} dB -> {speech_high:.1f} dB)")

    # 3. An out-of-band keypad event: RTP telephone events as tshark reads
    # them (payload type 97, 160 ms = 1280 ticks at 8 kHz, three end packets).
    if os.path.exists(p("events.pcapng")):
        os.remove(p("events.pcapng"))  # dumps are never overwritten
    sh(tool, "events", "--out", p("events.pcapng"), "--event", "11", "--length", "160")
    fields = subprocess.run(["tshark", "-r", p("events.pcapng"), "-d", "udp.port==5004,rtp",
                             "-o", "rtpevent.event_payload_type_value:97", "-Y", "rtpevent",
                             "-T", "fields", "-e", "rtp.marker", "-e", "rtpevent.event_id",
                             "-e", "rtpevent.end_of_event", "-e", "rtpevent.volume", "-e", "rtpevent.duration"],
                            capture_output=True, text=True, check=True).stdout.split("\n")
    rows = [line.split("\t") for line in fields if line.strip()]
    print("tshark:", rows)
    c.check(len(rows) >= 4 and all(r[1] == "11" and r[3] == "10" and r[4] == "1280" for r in rows),
            "every event packet: event 11, volume 10, duration 1280")
    ends = [r for r in rows if r[2] == "1"]
    c.check(len(ends) == 3 and rows[-3:] == ends, f"three end packets (E bit) close the event ({len(ends)})")
    c.check(rows[0][0] == "1" and all(r[0] == "0" for r in rows[1:]), "the marker on the first event packet only")
    c.check(len(rows) - 3 == 8, f"160 ms of 20 ms packets before the end ({len(rows) - 3})")

    # 4. Local keypad tones on the playing sound device, as multimon-ng
    # hears them.
    keys = "159D*0#"
    sh(tool, "tones", "--out", p("played.wav"), "--digits", keys)
    sh("sox", p("played.wav"), "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1",
       p("played.raw"), "remix", "1")
    heard = "".join(re.findall(r"DTMF: (\S)", sh("multimon-ng", "-q", "-a", "DTMF", "-t", "raw", p("played.raw"))))
    c.check(heard == keys, f"multimon-ng decodes the played tones ({heard!r})")

    c.finish()


if __name__ == "__main__":
    main()
