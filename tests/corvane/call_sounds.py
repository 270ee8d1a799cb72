#!/usr/bin/python3
"""Call sounds heard through real speakers: two plug-ins call each other as
in the voice call test (each on its own PulseAudio null sink, microphones
silent) and each page registers its call sounds with voip_setSound, made
here by sox and lame:

  3 incoming ring   8 kHz mono 1 kHz WAV
  1 dialing         44.1 kHz stereo 440 Hz MP3 (also what "call starting" plays)
  2 ringback        16 kHz 480 Hz WAV with an odd-sized LIST chunk before its data
  4 connected       300 ms 2 kHz MP3
  9 ended by peer   700 Hz WAV          8 ended here   600 Hz stereo WAV

parec records each speaker's monitor, every block stamped on arrival, and
numpy judges what was heard against the page logs' times: bob hears 1 kHz
while alice's call is offered; alice hears 440 Hz until the messenger says
bob's phone rings, then 480 Hz; when bob accepts each hears one 2 kHz burst
as long as ffmpeg's decode of the MP3 (within one MP3 frame); when alice
hangs up bob hears 700 Hz once and alice 600 Hz once, each whole, then
silence, and pactl lists no playback stream of either plug-in. A second
call that bob declines while it rings: the ring stops and bob hears no end
sound (no 600 Hz).

usage: call_sounds.py PPHOST PLUGIN [--loopback] [--keep DIR]"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "media", "voice"))
from netns_lib import namespaces_or_loopback, event_line, page_log, posted, wait_for  # noqa: E402
from call_timing import signalling_time  # noqa: E402
from voice_call import BLOCK, PEER, RATE, SIDES, WAIT, Call, Feeder, Pulse, Recorder, close_call  # noqa: E402

TONES = [440, 480, 600, 700, 1000, 2000]
WINDOW = RATE // 20   # 50 ms
HOP = RATE // 100     # 10 ms
MP3_FRAME = 1152 / 44100.0
END_SOUND = 0.4  # seconds, both end sounds


def make_sounds(work):
    """The sound files, and the connected sound's length as ffmpeg decodes it."""
    def sox(*args):
        subprocess.run(["sox", "-n", *args], check=True, capture_output=True)

    def lame(src, dst):
        subprocess.run(["lame", "--quiet", "-b", "128", "--resample", "44.1", src, dst], check=True,
                       capture_output=True)
    p = {k: os.path.join(work, k) for k in ("ring.wav", "dial.wav", "dial.mp3", "rb.wav", "ringback.wav",
                                             "conn.wav", "connected.mp3", "bypeer.wav", "here.wav")}
    sox("-r", "8000", "-c", "1", "-b", "16", p["ring.wav"], "synth", "0.5", "sine", "1000", "vol", "0.3")
    sox("-r", "44100", "-c", "2", "-b", "16", p["dial.wav"], "synth", "0.4", "sine", "440", "vol", "0.3")
    lame(p["dial.wav"], p["dial.mp3"])
    sox("-r", "16000", "-c", "1", "-b", "16", p["rb.wav"], "synth", "0.5", "sine", "480", "vol", "0.3")
    with_list_chunk(p["rb.wav"], p["ringback.wav"])
    sox("-r", "44100", "-c", "1", "-b", "16", p["conn.wav"], "synth", "0.3", "sine", "2000", "vol", "0.3")
    lame(p["conn.wav"], p["connected.mp3"])
    sox("-r", "16000", "-c", "1", "-b", "16", p["bypeer.wav"], "synth", str(END_SOUND), "sine", "700", "vol", "0.3")
    sox("-r", "22050", "-c", "2", "-b", "16", p["here.wav"], "synth", str(END_SOUND), "sine", "600", "vol", "0.15")
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", p["connected.mp3"], "-f", "s16le", "-ac", "1", "-"],
                         check=True, capture_output=True).stdout
    sounds = {3: p["ring.wav"], 1: p["dial.mp3"], 2: p["ringback.wav"], 4: p["connected.mp3"],
              9: p["bypeer.wav"], 8: p["here.wav"]}
    return sounds, len(pcm) / 2 / 44100.0


def with_list_chunk(src, dst):
    """The WAV again with a 13-byte LIST chunk (and its pad byte) between
    "fmt " and "data"."""
    with wave.open(src) as w:
        rate, frames = w.getframerate(), w.readframes(w.getnframes())
    fmt = b"fmt " + (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + \
        rate.to_bytes(4, "little") + (rate * 2).to_bytes(4, "little") + (2).to_bytes(2, "little") + \
        (16).to_bytes(2, "little")
    lst = b"LIST" + (13).to_bytes(4, "little") + b"INFOISFT\x01\x00\x00\x00x" + b"\x00"
    data = b"data" + len(frames).to_bytes(4, "little") + frames
    body = b"WAVE" + fmt + lst + data
    with open(dst, "wb") as f:
        f.write(b"RIFF" + len(body).to_bytes(4, "little") + body)


class SoundCall(Call):
    def __init__(self, pphost, plugin, work, loopback, sounds):
        super().__init__(pphost, plugin, work, loopback)
        self.sounds = sounds

    def page_start(self, side):
        lines = super().page_start(side)
        register = ['call 1 {"command":"voip_setSound","sound_event":%d,"filename":"%s"}' % (e, f)
                    for e, f in sorted(self.sounds.items())]
        at = next(i for i, l in enumerate(lines) if l.startswith("wait-account"))
        return lines[:at] + register + lines[at:]


def tone_track(rec):
    """Per 10 ms hop: the strongest of TONES in the 50 ms window there (None
    when the window is quiet), and the window's level in dBFS."""
    n = (len(rec) - WINDOW) // HOP
    if n <= 0:
        return [], np.zeros(0)
    t = np.arange(WINDOW) / RATE
    win = np.hanning(WINDOW)
    probes = np.array([np.exp(-2j * np.pi * f * t) * win for f in TONES])
    frames = np.lib.stride_tricks.sliding_window_view(rec, WINDOW)[::HOP][:n]
    power = np.abs(frames @ probes.T)
    level = 20 * np.log10(np.sqrt(np.mean(frames ** 2, axis=1)) + 1e-9)
    best = [TONES[i] if level[k] > -45 else None for k, i in enumerate(np.argmax(power, axis=1))]
    return best, level


def share(track, lo, hi, hz):
    """Of the hops in [lo, hi) that hear a tone, the share that hear `hz`;
    0 unless most of them hear one. A looping sound restarts when the
    engine's worker gets to it, so a loaded machine leaves short silences
    between the passes: those are not another sound."""
    part = track[max(0, lo):max(0, hi)]
    heard = [x for x in part if x is not None]
    if not part or len(heard) < 0.6 * len(part):
        return 0.0
    return sum(1 for x in heard if x == hz) / len(heard)


def hops_of(track, lo, hi, hz):
    """How many hops in [lo, hi) hear `hz` above the other tones."""
    return sum(1 for x in track[max(0, lo):max(0, hi)] if x == hz)


def bursts(rec, hz, lo, hi):
    """[(start, seconds sounding, end)] of the `hz` bursts in samples [lo, hi): a
    narrow band around it, its envelope in 1 ms steps, above half its peak.
    Pieces less than a second apart are one burst: on a loaded machine the
    playout thread can be late, and the sink then plays silence in the
    middle of a sound (nothing of it is lost, it comes later), so a burst is
    measured by the time it sounds, not by its span."""
    seg = rec[max(0, lo):hi]
    if len(seg) < RATE // 10:
        return []
    spec = np.fft.rfft(seg)
    freqs = np.fft.rfftfreq(len(seg), 1 / RATE)
    spec[np.abs(freqs - hz) > 60] = 0
    band = np.abs(np.fft.irfft(spec, len(seg)))
    step = RATE // 1000
    env = band[:len(band) // step * step].reshape(-1, step).max(axis=1)
    # The sounds play at -10 to -16 dBFS: a band that never reaches -30 dBFS
    # holds only another tone's edges.
    if env.max() < 10 ** (-30 / 20):
        return []
    on = env > env.max() / 2
    pieces, start = [], None
    for i, x in enumerate(np.append(on, False)):
        if x and start is None:
            start = i
        elif not x and start is not None:
            if i - start >= 20:  # ignore clicks and another tone's edges
                pieces.append((start, i))
            start = None
    merged = []
    for s, e in pieces:
        if merged and s - merged[-1][2] < 1000:
            merged[-1] = (merged[-1][0], merged[-1][1] + e - s, e)
        else:
            merged.append((s, e - s, e))
    return [(lo + s * step, ms / 1000.0, lo + e * step) for s, ms, e in merged]


def playback_streams(pulse):
    """The plug-ins' playback streams PulseAudio has."""
    out = pulse.pactl("list", "sink-inputs").stdout
    return [m for m in re.findall(r'media.name = "([^"]*)"', out) if m.startswith("corvane")]


def run(pphost, plugin, work, loopback):
    sounds, connected_len = make_sounds(work)
    call = SoundCall(pphost, plugin, work, loopback, sounds)
    check = call.check
    pulse = turn = None
    feeders, recorders = {}, {}
    marks = {}
    try:
        pulse = Pulse(work)
        env = dict(pulse.env)
        if loopback:
            env["CORVANE_ICE_LOOPBACK"] = "1"
        else:
            env.pop("CORVANE_ICE_LOOPBACK", None)
            call.net.make()
            turn, ok = call.net.turnserver()
            check(ok, "coturn listens in the middle namespace")
        for side in SIDES:
            feeders[side] = Feeder(pulse.fifo[side], 300, np.zeros(0))
            feeders[side].hush.set()  # the microphones stay silent
            feeders[side].start()
            recorders[side] = Recorder(pulse, side + "_spk.monitor", os.path.join(work, side + "_heard.wav"))
            recorders[side].start()
        check(wait_for(lambda: all(r.stamps for r in recorders.values()), 10), "parec records both speakers")
        call.start_pair(env)

        def seen(side, code):
            return any(p == PEER[side] and c == code for p, c in call.events(side))

        def settled(seconds):
            time.sleep(seconds)
            return time.time()

        # The first call: offered, ringing, accepted, hung up by alice.
        marks["start"] = time.time()
        call.send("alice", 'call 1 {"command":"voip_callStart","id":"bob","video":false}',
                  "expect-page '\"command\":\"voip_data\"' %d" % WAIT,
                  "capture guid voip_data /data/sessionGuid")
        check(wait_for(lambda: seen("bob", 2) or seen("bob", 3), 30), "bob's page: alice's call is offered")
        time.sleep(1.5)
        # The service tells alice that bob's phone rings.
        call.send("alice", 'messenger-deliver alice {"type":"ringing","user_id":"bob","sessionGuid":"$guid"}')
        time.sleep(1.5)
        marks["accept"] = time.time()
        call.send("bob", 'call 1 {"command":"voip_callAccept","id":"alice"}')
        check(wait_for(lambda: seen("alice", 21) and seen("bob", 21), 40), "both pages: the call connected (21)")
        marks["connected"] = settled(2.0)
        call.send("alice", 'call 1 {"command":"voip_callStop"}')
        check(wait_for(lambda: seen("alice", 142) and seen("bob", 128), 30),
              "the call ended: alice 142, bob 128")
        marks["ended"] = time.time()
        time.sleep(2.5)
        streams = playback_streams(pulse)
        check(not streams, "pactl: no playback stream of a plug-in after the end sounds (%s)" % streams)
        marks["quiet"] = time.time()

        # The second call: bob declines it while it rings.
        call.send("alice", 'call 1 {"command":"voip_callStart","id":"bob","video":false}')
        check(wait_for(lambda: sum(1 for p, c in call.events("bob") if p == "alice" and c in (2, 3)) >= 2, 30),
              "bob's page: alice's second call is offered")
        marks["offer2"] = time.time()
        time.sleep(1.5)
        marks["decline"] = time.time()
        call.send("bob", 'call 1 {"command":"voip_callDecline","id":"alice"}')
        check(wait_for(lambda: sum(1 for p, c in call.events("bob") if p == "alice" and c == 142) >= 1 and
                       sum(1 for p, c in call.events("alice") if p == "bob" and c == 128) >= 1, 30),
              "the declined call ended: bob 142, alice 128")
        time.sleep(2.0)
        marks["done"] = time.time()
        check(not playback_streams(pulse), "pactl: no playback stream after the declined call")
        for side in SIDES:
            call.send(side, "destroy 1")
        call.finish_hosts(check)
    finally:
        call.kill_hosts()
        heard = {side: recorders[side].finish() for side in recorders}
        for f in feeders.values():
            f.halt.set()
        close_call(call, None, turn, pulse)

    for side in SIDES:
        out = open(os.path.join(work, side + ".out")).read()
        ok = re.search(r"^[1-9][0-9]* passed, 0 failed$", out, re.M)
        check(bool(ok), "%s's page script" % side)
        if not ok:
            sys.stdout.write("--- %s.out\n%s" % (side, out[-3000:]))
            sys.stdout.write("--- %s.err\n%s" % (side, open(os.path.join(work, side + ".err")).read()[-3000:]))
    if call.failures:
        return call.failures
    judge(call, heard, recorders, marks, connected_len)
    return call.failures


def judge(call, heard, recorders, marks, connected_len):
    check = call.check
    lines = {side: page_log(call.log[side]) for side in SIDES}
    at = {side: (lambda t, side=side: recorders[side].index_at(t) // HOP) for side in SIDES}
    track = {side: tone_track(heard[side])[0] for side in SIDES}
    # The call starts when alice's page hands voip_callStart in: on a busy
    # machine her host may still be running the page's set-up (waiting for
    # bob's account) when the test sends it.
    started = min([l["ms"] / 1000.0 for l in lines["alice"] if l.get("dir") == "in" and
                   isinstance(l.get("payload"), dict) and l["payload"].get("command") == "voip_callStart"] or
                  [marks["start"]])
    ringing = signalling_time(lines["alice"], "in", "ringing")
    offered = min([l["ms"] / 1000.0 for l, p in posted(lines["bob"]) if p.get("command") == "voip_sessionEvent" and
                   p.get("session_event") in (2, 3)] or [started])
    check(ringing is not None, "alice's page was handed bob's ringing")
    ringing = ringing or marks["accept"] - 1.5

    def window(side, t0, t1):
        return at[side](t0), at[side](t1)

    # While offered.
    lo, hi = window("bob", offered + 0.3, marks["accept"] - 0.1)
    s = share(track["bob"], lo, hi, 1000)
    check(s > 0.9, "numpy: bob hears the 1 kHz ring while the call is offered (%.0f %% of %d ms)" % (
        100 * s, (hi - lo) * 10))
    lo, hi = window("alice", started + 0.4, ringing - 0.1)
    s = share(track["alice"], lo, hi, 440)
    check(s > 0.9, "numpy: alice hears the 440 Hz dialing MP3 until bob rings (%.0f %% of %d ms)" % (
        100 * s, (hi - lo) * 10))
    lo, hi = window("alice", ringing + 0.3, marks["accept"] - 0.1)
    s = share(track["alice"], lo, hi, 480)
    check(s > 0.9, "numpy: then the 480 Hz ringback WAV with its odd LIST chunk (%.0f %% of %d ms)" % (
        100 * s, (hi - lo) * 10))

    # On accept: one connected burst each, as long as the MP3.
    for side in SIDES:
        rec = heard[side]
        lo = recorders[side].index_at(marks["accept"])
        hi = recorders[side].index_at(marks["connected"])
        found = bursts(rec, 2000, lo, hi)
        lengths = ", ".join("%.0f ms" % (d * 1000) for _, d, _ in found)
        check(len(found) == 1, "numpy: %s hears one 2 kHz connected burst (%s)" % (side, lengths or "none"))
        if len(found) == 1:
            check(abs(found[0][1] - connected_len) <= MP3_FRAME,
                  "%s's burst lasts %.1f ms, ffmpeg decodes %.1f ms (within one 26 ms MP3 frame)" % (
                      side, found[0][1] * 1000, connected_len * 1000))

    # The end: one end sound each, then silence.
    for side, hz, other in (("bob", 700, 600), ("alice", 600, 700)):
        rec = heard[side]
        lo = recorders[side].index_at(marks["ended"] - 0.5)
        hi = recorders[side].index_at(marks["quiet"])
        found = bursts(rec, hz, lo, hi)
        # Whole: the playout device stops after the sound, once it has played
        # what it holds.
        check(len(found) == 1 and abs(found[0][1] - END_SOUND) < 0.03,
              "numpy: %s hears %d Hz once at the end, all of its %d ms (%s)" % (
                  side, hz, END_SOUND * 1000, ", ".join("%.0f ms" % (d * 1000) for _, d, _ in found) or "none"))
        check(hops_of(track[side], at[side](marks["ended"] - 0.5), at[side](marks["quiet"]), other) < 5,
              "numpy: %s does not hear %d Hz" % (side, other))
        end = found[-1][2] if found else lo
        tail = rec[end + RATE // 10:hi]
        level = 20 * np.log10(np.sqrt(np.mean(tail ** 2)) + 1e-9) if len(tail) else 0
        check(len(tail) > RATE // 2 and level < -55, "%s hears silence after it (%.0f dBFS over %d ms)" % (
            side, level, len(tail) * 1000 // RATE))

    # The declined call: bob's ring, then no end sound.
    lo, hi = window("bob", marks["offer2"] + 0.3, marks["decline"] - 0.1)
    s = share(track["bob"], lo, hi, 1000)
    check(s > 0.9, "numpy: bob hears the ring of the second call (%.0f %%)" % (100 * s))
    rec = heard["bob"]
    lo = recorders["bob"].index_at(marks["decline"] + 0.25)
    hi = recorders["bob"].index_at(marks["done"])
    check(hops_of(track["bob"], at["bob"](marks["decline"] + 0.25), at["bob"](marks["done"]), 600) < 5,
          "numpy: bob hears no 600 Hz after declining")
    tail = rec[lo:hi]
    level = 20 * np.log10(np.sqrt(np.mean(tail ** 2)) + 1e-9) if len(tail) else 0
    check(len(tail) > RATE and level < -55, "bob hears silence after declining (%.0f dBFS)" % level)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pphost")
    ap.add_argument("plugin")
    ap.add_argument("--loopback", action="store_true")
    ap.add_argument("--keep")
    a = ap.parse_args()
    missing = [t for t in ("pulseaudio", "pactl", "parec", "sox", "lame", "ffmpeg") if not shutil.which(t)]
    if missing:
        print("FAIL: not installed (scripts/deps.sh): %s" % " ".join(missing))
        sys.exit(1)
    loopback = a.loopback or not namespaces_or_loopback("q", "the calls run")
    with tempfile.TemporaryDirectory(prefix="call_sounds_") as work:
        failures = run(a.pphost, a.plugin, work, loopback)
        if a.keep:
            shutil.copytree(work, a.keep, dirs_exist_ok=True, ignore=shutil.ignore_patterns("native", "*.fifo"))
    print("%d check(s) failed" % len(failures) if failures else "call sounds heard as registered: checked")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
