"""Times and bytes of a call between two plug-ins, read from what outside
tools saw: page logs with wall-clock times, parec recordings stamped on
arrival, the cleartext RTP dumps and the packet capture (tshark)."""
import ctypes
import json
import subprocess

import numpy as np

from netns_lib import posted
from voice_test_lib import RATE, envelope

BLOCK = RATE // 100  # 10 ms


def first_sound(samples, rec, hz, after):
    """Wall-clock time of the first 10 ms block (made at or after `after`)
    that carries `hz` well above the rest of the spectrum; None if none does."""
    for i in range(rec.index_at(after), len(samples) - BLOCK * 2, BLOCK):
        x = samples[i:i + BLOCK * 2]
        if np.sqrt((x ** 2).mean()) < 0.01:
            continue
        spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
        peak = np.fft.rfftfreq(len(x), 1 / RATE)[int(np.argmax(spectrum))]
        if abs(peak - hz) < 60:
            return rec.time_of(i)
    return None


def mouth_to_ear(content, started, samples, rec):
    """(delay in ms, sample index where the content begins) at which the tone
    and clicks the other side wrote best match this recording's envelope."""
    step = 24
    ref = envelope(content.samples[content.tone_at:content.clicks_end])[::step]
    base = rec.index_at(started)
    window = envelope(samples[base + content.tone_at:base + content.tone_at + RATE + len(ref) * step])[::step]
    if len(window) < len(ref):
        return None, None
    best_at = base + int(np.argmax(np.correlate(window, ref, mode="valid"))) * step
    if rec.time_of(best_at + content.tone_at) is None:
        return None, None
    return (rec.time_of(best_at + content.tone_at) - started - content.tone_at / RATE) * 1000.0, best_at


def key_delays(starts, started, samples, rec, at):
    """Mouth-to-ear (ms) of each keypad tone, one per content sample in
    `starts` (the content was said from wall-clock time `started`, and
    mouth_to_ear placed its beginning at recording sample `at`): where the
    tone first rises in the recording, within 60 ms of where `at` puts it;
    None for a tone not found there."""
    reach = RATE * 6 // 100
    out = []
    for s in starts:
        lo = max(0, at + s - reach)
        env = envelope(samples[lo:at + s + reach], 48)
        rise = np.nonzero(env > 0.3 * env.max())[0] if len(env) and env.max() > 0.01 else []
        t = rec.time_of(lo + int(rise[0])) if len(rise) else None
        out.append((t - started - s / RATE) * 1000.0 if t is not None else None)
    return out


# A keypad tone (voice_test_lib.keypad) lasts 100 ms; heard whole it may
# seem a few milliseconds longer through the envelope's window and the
# codec's ramps, and a packet played twice makes it at least 20 ms longer.
KEY_TONE_MS = 100
KEY_TONE_SLACK_MS = 15
# A dip in a tone's envelope under half its level this long or longer is a
# gap (with the 5 ms window, about 8 ms or more of silence in the sound).
KEY_GAP_MS = 3


def key_tones(samples, at, starts):
    """How each keypad tone was heard, one per content sample in `starts`
    (mouth_to_ear placed the content's beginning at recording sample `at`):
    {"ms": how long it sounded, "gaps": [(ms into it, ms long)]}, from
    where its envelope first rises within 60 ms of where `at` puts it; None
    for a tone not found there. A tone cut by a gap (the sound device ran
    dry, or a packet was missing and concealed quietly) or played longer
    than it was said (a packet played twice) is not as it was said."""
    reach = RATE * 6 // 100
    window = RATE // 200
    out = []
    for s in starts:
        lo = max(0, at + s - reach)
        env = envelope(samples[lo:at + s + RATE * KEY_TONE_MS // 1000 + reach + window], window)
        if not len(env) or np.percentile(env, 95) < 0.01:
            out.append(None)
            continue
        on = env > 0.5 * np.percentile(env, 95)
        rise = int(np.argmax(on))
        # The tone and what a packet played twice would add; the next tone
        # begins 100 ms after this one ends.
        span = on[rise:rise + RATE * (KEY_TONE_MS + 2 * KEY_TONE_SLACK_MS) // 1000]
        fall = len(span) - int(np.argmax(span[::-1]))
        gaps, run = [], 0
        for i, v in enumerate(span[:fall]):
            if not v:
                run += 1
                continue
            if run * 1000 >= KEY_GAP_MS * RATE:
                gaps.append((round((i - run) * 1000 / RATE), round(run * 1000 / RATE)))
            run = 0
        out.append({"ms": round(fall * 1000 / RATE), "gaps": gaps})
    return out


def broken_tones(sequence, tones):
    """The keys of `sequence` whose tone (key_tones) was not heard whole, as
    "KEY: what was wrong"."""
    out = []
    for key, t in zip(sequence, tones):
        if t is None:
            out.append("%s: not found" % key)
        elif t["gaps"]:
            out.append("%s: cut by gaps %s (ms into it, ms long)" % (key, t["gaps"]))
        elif t["ms"] > KEY_TONE_MS + KEY_TONE_SLACK_MS:
            out.append("%s: sounded %d ms" % (key, t["ms"]))
    return out


def tone_db(segment, hz):
    """How far (dB) the spectrum at `hz` stands above its median."""
    spectrum = np.abs(np.fft.rfft(segment * np.hanning(len(segment))))
    freqs = np.fft.rfftfreq(len(segment), 1 / RATE)
    near = spectrum[(freqs > hz - 20) & (freqs < hz + 20)].max()
    return 20 * np.log10(near / max(np.median(spectrum), 1e-12))


def rtp_payloads(dump):
    """The RTP payloads (header, CSRCs and extension taken off) of a
    cleartext dump, read by tshark."""
    out = subprocess.run(["tshark", "-r", dump, "-T", "fields", "-e", "udp.payload"], capture_output=True,
                         text=True).stdout
    payloads = []
    for line in out.split():
        p = bytes.fromhex(line)
        if len(p) < 12 or p[0] >> 6 != 2 or 72 <= (p[1] & 0x7F) <= 79:
            continue  # not RTP (RTCP or a probe)
        at = 12 + 4 * (p[0] & 0x0F)
        if p[0] & 0x10 and len(p) >= at + 4:
            at += 4 + 4 * int.from_bytes(p[at + 2:at + 4], "big")
        pad = p[-1] if p[0] & 0x20 and len(p) > at else 0
        if len(p) - pad - at >= 16:
            payloads.append(p[at:len(p) - pad])
    return payloads


def wire_payloads(capture, ports):
    flt = " || ".join("udp.port == %d" % p for p in sorted(ports)) or "udp"
    out = subprocess.run(["tshark", "-r", capture, "-Y", flt, "-T", "fields", "-e", "udp.payload"],
                         capture_output=True, text=True).stdout
    return [bytes.fromhex(line) for line in out.split()]


def wire_times(capture, display_filter):
    """Wall-clock times of the packets a display filter picks."""
    out = subprocess.run(["tshark", "-r", capture, "--enable-heuristic", "rtp_udp", "-Y", display_filter,
                          "-T", "fields", "-e", "frame.time_epoch"], capture_output=True, text=True).stdout
    return [float(t) for t in out.split()]


def candidate_ports(lines):
    ports = set()
    for _, p in posted(lines):
        if p.get("command") != "voip_data":
            continue
        try:
            data = json.loads(json.loads(p["data"]).get("signaling_data") or "{}")
        except (ValueError, AttributeError):
            continue
        for c in (data.get("candidate", []) if isinstance(data, dict) else []):
            if c.get("proto") == "udp":
                ports.add(int(c["port"]))
    return ports


def signalled(lines, direction, kind):
    """(wall-clock time, signalling data) of each native message of `kind`
    the page sent ("out") or handed in ("in")."""
    found = []
    for line in lines:
        p = line.get("payload")
        if line.get("dir") != direction or not isinstance(p, dict) or p.get("command") != "voip_data":
            continue
        try:
            data = json.loads(p["data"])
        except ValueError:
            continue
        for message in data if isinstance(data, list) else [data]:
            if isinstance(message, dict) and message.get("type") == kind:
                try:
                    sd = json.loads(message.get("signaling_data") or "{}")
                except (TypeError, ValueError):
                    sd = {}
                found.append((line["ms"] / 1000.0, sd if isinstance(sd, dict) else {}))
    return found


def signalling_time(lines, direction, kind):
    """Wall-clock time of the first native message of `kind` the page sent
    ("out", the plug-in posted it) or handed in ("in")."""
    found = signalled(lines, direction, kind)
    return found[0][0] if found else None


def event_time(lines, peer, code):
    for line, p in posted(lines):
        if p.get("command") == "voip_sessionEvent" and p.get("user_id") == peer and p.get("session_event") == code:
            return line["ms"] / 1000.0
    return None


def wire_rtp(capture, ports):
    """RTP on the wire between the plug-ins: {ssrc: {seq: (first seen, last
    seen, UDP length, source port, RTP timestamp)}}. A packet crossing the
    middle namespace is seen on both of its links."""
    flt = " || ".join("udp.port == %d" % p for p in sorted(ports))
    out = subprocess.run(["tshark", "-r", capture, "--enable-heuristic", "rtp_udp", "-Y", "rtp && !zrtp && (%s)" % flt,
                          "-T", "fields", "-e", "frame.time_epoch", "-e", "udp.srcport", "-e", "rtp.ssrc",
                          "-e", "rtp.seq", "-e", "udp.length", "-e", "rtp.timestamp"],
                         capture_output=True, text=True).stdout
    streams = {}
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) < 6 or not all(f):
            continue
        t, port, ssrc, seq, length, ts = float(f[0]), int(f[1]), f[2], int(f[3]), int(f[4]), int(f[5])
        s = streams.setdefault(ssrc, {})
        first = s.get(seq, (t, t, length, port, ts))
        s[seq] = (min(first[0], t), max(first[1], t), length, port, ts)
    return streams


def edge_in_recording(samples, rec, after, level=0.02):
    """Wall-clock time at which a loud sound that plays at `after` stops in
    the recording (its envelope falls under `level`)."""
    i = rec.index_at(after - 0.05)
    env = envelope(samples[i:i + RATE * 2], 48)
    loud = np.nonzero(env > 4 * level)[0]
    if not len(loud):
        return None
    quiet = np.nonzero(env[loud[0]:] < level)[0]
    return rec.time_of(i + loud[0] + quiet[0]) if len(quiet) else None


def decoded_levels(dump, interface):
    """Per RTP sequence number, the RMS level of the Opus payloads a
    cleartext dump holds on one of its interfaces ("dst:bob": what was sent
    to bob), decoded by libopus; empty when libopus is missing or the
    stream is not Opus."""
    try:
        opus = ctypes.CDLL("libopus.so.0")
    except OSError:
        return {}
    opus.opus_decoder_create.restype = ctypes.c_void_p
    error = ctypes.c_int()
    decoder = ctypes.c_void_p(opus.opus_decoder_create(RATE, 1, ctypes.byref(error)))
    if error.value != 0:
        return {}
    out = subprocess.run(["tshark", "-r", dump, "-T", "fields", "-e", "frame.interface_name", "-e", "udp.payload"],
                         capture_output=True, text=True).stdout
    pcm = (ctypes.c_int16 * 5760)()
    levels = {}
    try:
        for line in out.splitlines():
            name, _, hexdata = line.partition("\t")
            if name != interface or not hexdata:
                continue
            p = bytes.fromhex(hexdata)
            if len(p) < 13 or p[0] >> 6 != 2 or 72 <= (p[1] & 0x7F) <= 79:
                continue
            at = 12 + 4 * (p[0] & 0x0F)
            n = opus.opus_decode(decoder, p[at:], len(p) - at, pcm, 5760, 0)
            if n <= 0:
                continue
            x = np.frombuffer(bytes(pcm)[:n * 2], "<i2").astype(float) / 32768
            levels[int.from_bytes(p[2:4], "big")] = float(np.sqrt((x ** 2).mean()))
    finally:
        opus.opus_decoder_destroy(decoder)
    return levels


def first_quiet_packet(levels, order, loud=0.03, hold=10):
    """The sequence number of the packet (of `order`, sequence numbers in the
    order they went out) in which a loud sound stops: the first below half
    the level before it, with quiet ones after it."""
    seqs = [q for q in order if q in levels]
    for i in range(1, len(seqs) - hold):
        before = levels[seqs[i - 1]]
        if before >= loud and all(levels[q] < before / 2 for q in seqs[i:i + hold]):
            return seqs[i]
    return None


def mouth_to_ear_breakdown(speaker, listener, hushed, samples, rec, stream, levels, pulse_lat):
    """Where the time goes between the speaker's microphone going quiet (its
    preroll tone stops at `hushed`) and the listener's speaker going quiet:
    the wire capture times the packet in which the tone stops (found by
    decoding the speaker's cleartext dump) on its way out and in."""
    ear = edge_in_recording(samples, rec, hushed)
    # In the order they went out (sequence numbers wrap), from a little
    # before the tone stopped.
    order = [q for q, p in sorted(stream.items(), key=lambda item: item[1][0])
             if hushed is not None and p[0] >= hushed - 0.3]
    seq = first_quiet_packet(levels, order)
    if hushed is None or ear is None or seq is None or seq not in stream:
        return None
    sent, arrived, _, _, _ = stream[seq]
    stamps = sorted(p[4] for p in stream.values())
    steps = [b - a for a, b in zip(stamps, stamps[1:]) if 0 < b - a < 48000]
    ptime = float(np.median(steps)) / 48.0 if steps else 20.0
    play = pulse_lat.get(listener + "_spk", {})
    record = pulse_lat.get(speaker + "_mic", {})
    pulse_play = play.get("Buffer", 0.0) + play.get("Sink", 0.0)
    pulse_record = record.get("Buffer", 0.0) + record.get("Source", 0.0)
    b = {"total": (ear - hushed) * 1000,
         "capture_to_wire": (sent - hushed) * 1000,
         "network": (arrived - sent) * 1000,
         "wire_to_ear": (ear - arrived) * 1000,
         "pulse_record": pulse_record, "capture_block": 10.0, "packet": ptime,
         "pulse_playout": pulse_play, "playout_block": 10.0}
    b["encode_and_send"] = b["capture_to_wire"] - pulse_record - 10.0 - ptime
    b["jitter_buffer_and_decode"] = b["wire_to_ear"] - pulse_play - 10.0
    return b


def stream_of(streams, ports):
    """The RTP stream on the wire whose packets leave from one of `ports`."""
    mine = [st for st in streams.values() if st and next(iter(st.values()))[3] in ports]
    return mine[0] if mine else {}


def setup_timeline(s, capture, side_ports, streams):
    """Milestones of the call's set-up on one clock (`s` holds the page-log
    ones, wall-clock seconds); the wire's are added. In ms from the invite."""
    a, b = list(side_ports)
    flt = lambda ports: " || ".join("udp.port == %d" % p for p in sorted(ports))  # noqa: E731
    between = "((udp.srcport in {%s} && udp.dstport in {%s}) || (udp.srcport in {%s} && udp.dstport in {%s}))" % (
        ",".join(map(str, side_ports[a])), ",".join(map(str, side_ports[b])),
        ",".join(map(str, side_ports[b])), ",".join(map(str, side_ports[a])))

    def first(expr):
        times = wire_times(capture, "%s && %s" % (expr, between))
        return min(times) if times else None
    s["gathering_stun"] = min(wire_times(capture, "stun && (%s || %s)" % (flt(side_ports[a]), flt(side_ports[b])))
                              or [None]) if side_ports[a] and side_ports[b] else None
    s["first_ice_check"] = first("stun")
    s["zrtp_hello"] = first('zrtp.type contains "Hello"')
    s["zrtp_done"] = first('zrtp.type contains "Conf2ACK"')
    for side, ports in side_ports.items():
        stream = stream_of(streams, ports)
        s["first_rtp_from_" + side] = min(p[0] for p in stream.values()) if stream else None
    invite = s["invite"]
    return {k: (v - invite) * 1000 for k, v in s.items() if isinstance(v, float) and k != "seconds"}
