"""Call set-up time and mouth-to-ear delay of two plug-ins holding a voice
call on loopback (the call of tests/corvane/voice_call.py: two host programs,
the messenger between them, one private PulseAudio server), each with where
its time goes, as a ratio to its goal anchor:

  set-up: the invite leaving alice's plug-in to the first decoded audio heard
          on both sides (fast connect; bob accepts at once), against 0.35 s;
          also through a TURN relay (voice_call.py --relay: network
          namespaces, the direct path closed, coturn in the middle);
  mouth-to-ear: a sound entering one microphone to leaving the other side's
          speaker, against ITU-T G.114's 150 ms one-way bound; per keypad
          tone (8 a side and run), median and 95th percentile per side
          beside the floor's terms (the jitter buffer's 100 ms, a packet,
          the capture block and the device playback the engine measured)
          and the engine's own account of the call.

Times come from outside the plug-in on one clock: the page logs' wall-clock
stamps, dumpcap on loopback (STUN, ZRTP, SRTP), parec recordings stamped on
arrival, the cleartext RTP dumps decoded with libopus, and the latencies
PulseAudio reports for the plug-ins' streams.

With --pair VOICE_PAIR the engine-level pair (two voice engines over UDP
loopback, no sound devices) runs beside each call with the plug-ins' send
codec ("opus-uwb") and their capture processing (echo control and noise
suppression on, as the plug-ins run them: the noise suppressor alone delays
the sound by about 6 ms), and the plug-ins' mouth-to-ear is held against it: goal
at most the pair's + 15 ms and 150 ms at the median, 165 ms at the 95th
percentile. With --busy N, N busy loops run throughout (run the whole under
`taskset -c 0,1` for a loaded 2-core machine).

usage: voice_call_bench.py PPHOST PLUGIN [--runs N] [--relay-runs N] [--pair VOICE_PAIR] [--busy N]
                           (as root, for dumpcap;
build with the release preset: cmake -S . -B build/release -G Ninja
-DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCH=ON)"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "corvane"))
import voice_call  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "voice_pair"))
import voice_pair_bench  # noqa: E402

PAIR_CODEC = "opus-uwb"  # the plug-ins' send codec
PAIR_MARGIN_MS = 15.0
P95_GOAL_MS = 165.0


def pair_delay(tool, work):
    """One engine-level call with the plug-ins' codec and capture processing: mouth-to-ear (ms)."""
    src = os.path.join(work, "pair_in.wav")
    out = os.path.join(work, "pair_out.wav")
    source, start, end = voice_pair_bench.make_input(src)
    subprocess.run([tool, "--send", src, "--out", out, "--codec", PAIR_CODEC, "--call-processing", "--seconds",
                    "%.2f" % (len(source) / voice_pair_bench.RATE + 1.0)], check=True, capture_output=True, text=True)
    return voice_pair_bench.measured_delay(source, start, end, out)

SETUP_GOAL_S = 0.35
G114_MS = 150.0

# Set-up milestones in the order they happen, and what lies between one and the next.
MILESTONES = [
    ("invite", None),
    ("first_ice_check", "until the first ICE check (invite relayed, candidates known)"),
    ("zrtp_hello", "ICE checks"),
    ("zrtp_done", "ZRTP"),
    ("first_rtp", "first packet"),
    ("first_audio", "jitter buffer's first 100 ms, decoding, playout, PulseAudio"),
]
# The same through the relay: the capture sees the checks and ZRTP inside
# ChannelData, the page logs the rest.
RELAY_MILESTONES = [
    ("invite", None),
    ("accept_at_alice", "bob's accept with his candidates at alice"),
    ("first_relayed", "checks of the closed direct pairs until the relayed pair's turn"),
    ("zrtp_hello", "first relayed check to ZRTP Hello"),
    ("secure_alice", "ZRTP"),
    ("first_rtp", "first packet"),
    ("first_audio", "jitter buffer's first 100 ms, decoding, playout, PulseAudio"),
]
# Mouth-to-ear parts: measured ones and what PulseAudio or the engine's block sizes say.
PARTS = [
    ("pulse_record", "PulseAudio capture buffers"),
    ("capture_block", "capture block"),
    ("packet", "packetisation"),
    ("encode_and_send", "the rest to the wire: source, processing, encoding, SRTP"),
    ("network", "network"),
    ("jitter_buffer_and_decode", "jitter buffer and decoding"),
    ("playout_block", "playout block"),
    ("pulse_playout", "PulseAudio playback buffers"),
]


# What no call can go below: the jitter buffer's least delay, one packet, the
# capture block; the device playback is added as the engine measured it.
FLOOR_TERMS = [("jitter buffer floor", 100.0), ("packet", 20.0), ("capture block", 10.0)]


def percentile(values, q):
    values = sorted(v for v in values if v is not None)
    return values[min(len(values) - 1, max(0, int(-(-q * len(values) // 100)) - 1))] if values else None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(v, unit="ms"):
    return "   -" if v is None else ("%6.3f s" % v if unit == "s" else "%6.1f ms" % v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pphost")
    ap.add_argument("plugin")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--relay-runs", type=int, default=3)
    ap.add_argument("--pair")
    ap.add_argument("--busy", type=int, default=0)
    a = ap.parse_args()
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(a.busy)]
    try:
        run_all(a)
    finally:
        for b in busy:
            b.kill()


def run_all(a):
    if os.geteuid() != 0:
        sys.exit("run as root: the wire is captured with dumpcap, the relay call needs network namespaces")
    setups, timelines, delays, parts = [], [], [], []
    tones = {side: {"delays": [], "device": [], "account": []} for side in voice_call.SIDES}
    relay_setups, relay_timelines = [], []
    pair_delays = []
    runs = [("loopback", i) for i in range(a.runs)] + [("relay", i) for i in range(a.relay_runs)]
    for mode, i in runs:
        relay = mode == "relay"
        with tempfile.TemporaryDirectory(prefix="voice_call_bench_") as work:
            m, failures = voice_call.run(a.pphost, a.plugin, work, loopback=not relay, quiet=True, relay=relay)
        if failures:
            print("%s run %d: %d check(s) failed: %s" % (mode, i + 1, len(failures), "; ".join(failures[:3])))
        s = m.get("setup_ms", {})
        first_audio = [s.get("first_audio_" + side) for side in voice_call.SIDES]
        first_rtp = [s.get("first_rtp_from_" + side) for side in voice_call.SIDES]
        this_setup = None
        if None not in first_audio and None not in first_rtp:
            s["first_audio"], s["first_rtp"] = max(first_audio), min(first_rtp)
            this_setup = s["first_audio"] / 1000.0
            (relay_setups if relay else setups).append(this_setup)
            if m.get("fast_connect"):
                s["fast_connect"] = m["fast_connect"]
            (relay_timelines if relay else timelines).append(s)
        if relay:
            print("relay run %d: set-up %s" % (i + 1, fmt(this_setup, "s")), flush=True)
            continue
        if a.pair:
            with tempfile.TemporaryDirectory(prefix="voice_pair_") as work:
                pair_delays.append(pair_delay(a.pair, work))
        for side in voice_call.SIDES:
            r = m["sides"].get(side, {})
            tones[side]["delays"] += [d for d in r.get("key_delays_ms") or [] if d is not None]
            tones[side]["device"].append(r.get("engine_device_ms"))
            tones[side]["account"].append(r.get("engine_mouth_to_ear_ms"))
            delays.append(m["sides"].get(side, {}).get("mouth_to_ear_ms"))
            if m.get("breakdown", {}).get(side):
                parts.append(m["breakdown"][side])
        print("run %d: set-up %s, mouth-to-ear %s" % (i + 1, fmt(this_setup, "s"),
                                                      " / ".join(fmt(d) for d in delays[-2:])), flush=True)

    print()
    print("call set-up, invite to first decoded audio on both sides (fast connect asked for; bob accepts at once)")
    for name, values, lines, milestones in (("direct, loopback", setups, timelines, MILESTONES),
                                            ("through the TURN relay", relay_setups, relay_timelines,
                                             RELAY_MILESTONES)):
        setup = median(values)
        if setup is None:
            print("  %s: no run measured" % name)
            continue
        print("  %-24s median %.3f s   goal %.2f s   ratio %.2f   (%d runs: %s)" % (
            name, setup, SETUP_GOAL_S, setup / SETUP_GOAL_S, len(values), " ".join("%.3f" % x for x in values)))
        print("    where the time goes (medians, ms):")
        prev = None
        for key, what in milestones:
            at = median([t.get(key) for t in lines])
            if prev is not None and at is not None:
                print("      %-64s %7.1f" % (what, at - prev))
            prev = at if at is not None else prev
        fast = [t["fast_connect"] for t in lines if t.get("fast_connect")]
        if fast:
            f = fast[-1]
            print("    fast connect: the invite asks for it (%s), the accept grants it (%s); the invite carries %s "
                  "relayed candidate(s); bob hears of alice's %s" % (
                      f["invite_flag"], f["accept_flag"], f["invite_relayed"],
                      "%.0f ms after the invite (his accept: %.0f ms)" % (f["relayed_at_bob"], median(
                          [t.get("accept_sent") for t in lines])) if f["relayed_at_bob"] is not None else "never"))
        if milestones is MILESTONES:
            print("      %-64s %7.1f" % ("(in parallel) signalling relay: invite out to bob's accept in",
                                         median([t.get("accept_at_alice") for t in lines]) or 0.0))
    print()
    print("mouth-to-ear delay on loopback (%d runs, both directions)" % a.runs)
    delay = median(delays)
    if delay is not None:
        print("  median %.1f ms   G.114 %.0f ms   ratio %.2f   (each: %s)" % (
            delay, G114_MS, delay / G114_MS, " ".join("%.0f" % d for d in delays if d is not None)))
    if parts:
        print("  where the time goes (medians, ms; the microphone's tone stopping to the speaker going quiet):")
        for key, what in PARTS:
            print("    %-62s %7.1f" % (what, median([p.get(key) for p in parts])))
        print("    %-62s %7.1f" % ("total", median([p.get("total") for p in parts])))
    print()
    print("mouth-to-ear per keypad tone on loopback (%d runs), against the floor term by term and G.114's %.0f ms" % (
        a.runs, G114_MS))
    for side in voice_call.SIDES:
        t = tones[side]
        device = median(t["device"])
        floor = sum(v for _, v in FLOOR_TERMS) + (device or 0.0)
        terms = " + ".join("%s %.0f" % (what, v) for what, v in FLOOR_TERMS)
        mid, p95 = median(t["delays"]), percentile(t["delays"], 95)
        if mid is None:
            print("  %s hears %s: no tone measured" % (side, voice_call.PEER[side]))
            continue
        print("  %-5s hears %-5s %2d tones: median %6.1f ms  p95 %6.1f ms  ratio to G.114 %.2f (p95 %.2f)" % (
            side, voice_call.PEER[side], len(t["delays"]), mid, p95, mid / G114_MS, p95 / G114_MS))
        print("        floor %.1f ms = %s + device playback %s (the engine's measure); median above it %.1f ms; "
              "the engines account for %s" % (floor, terms, fmt(device).strip(), mid - floor,
                                              fmt(median(t["account"])).strip()))
    if pair_delays:
        every = [d for side in voice_call.SIDES for d in tones[side]["delays"]]
        pair, mid, p95 = median(pair_delays), median(every), percentile(every, 95)
        print()
        print("beside the engine-level pair, %s, same run%s" % (PAIR_CODEC, ", %d busy loops" % a.busy if a.busy
                                                                 else ""))
        print("  pair    median %6.1f ms   (each: %s)" % (pair, " ".join("%.0f" % d for d in pair_delays)))
        if mid is not None:
            print("  plug-ins median %6.1f ms   p95 %6.1f ms   ratio to the pair %.2f; goals: median <= %.0f ms "
                  "(pair + %.0f) and <= %.0f ms, p95 <= %.0f ms" % (mid, p95, mid / pair, pair + PAIR_MARGIN_MS,
                                                                    PAIR_MARGIN_MS, G114_MS, P95_GOAL_MS))


if __name__ == "__main__":
    main()
