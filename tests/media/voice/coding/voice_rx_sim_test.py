"""The receive path end to end in virtual time: a spoken sentence (espeak-ng,
resampled by sox to each row's rate) is coded by the audio coding module,
packetised and dumped; the packets tshark reads from the dump are played back
through the audio decoding module (jitter buffer, decoders, concealment) into
a WAV. Delay-aligned SNR against
the encoder input (numpy) per codec; with 10 % seeded loss, RED conceals less
and plays closer to the input than no RED; the RED packets read as RFC 2198
in tshark, each redundant block being the previous packet's primary."""
import os
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from voice_test_lib import Checks, aligned_snr, encoder_highpass, sh  # noqa: E402

tool, work = sys.argv[1], sys.argv[2]
c = Checks(work)
p = c.path

sh("espeak-ng", "-w", p("speech.wav"),
   "The quick brown fox jumps over the lazy dog, while seven happy voices count to ten.")
for rate in (8000, 16000, 32000):
    sh("sox", p("speech.wav"), "-t", "raw", "-e", "signed", "-b", "16", "-L", "-r", rate, "-c", 1, p(f"in{rate}.raw"))
inputs = {rate: np.fromfile(p(f"in{rate}.raw"), dtype="<i2").astype(float) for rate in (8000, 16000, 32000)}


def read_wav(name):
    with wave.open(p(name)) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float), w.getframerate()


def windowed_snr(ref, out, gain, rate):
    """SNR with each 100 ms of the input matched to the output at its own
    delay (within 40 ms of the overall one): time stretching under loss moves
    the delay, which one overall delay would count as error."""
    _, base = aligned_snr(ref, out, gain, rate // 2)
    win, reach = rate // 10, rate // 25
    sig = err = 0.0
    for at in range(0, len(ref) - win, win):
        r = ref[at:at + win]
        lo = max(0, base + at - reach)
        seg = out[lo:base + at + reach + win]
        if len(seg) < win:
            break
        corr = np.correlate(seg, r, mode="valid")
        o = seg[int(np.argmax(corr)):][:win]
        g = (o @ r) / (o @ o) if gain and o @ o > 0 else 1.0
        sig += r @ r
        err += ((r - g * o) ** 2).sum()
    return 10 * np.log10(sig / err)


def send(row, pac, rate, name, red=False):
    """The dump of the row's encoding, and the packets tshark reads from it."""
    if os.path.exists(p(name + ".pcapng")):
        os.remove(p(name + ".pcapng"))  # dumps are never overwritten
    sh(tool, "send", row, pac, p(f"in{rate}.raw"), p(name + ".pcapng"), *(["--red"] if red else []))
    packets = subprocess.run(["tshark", "-r", p(name + ".pcapng"), "-T", "fields", "-E", "separator= ",
                              "-e", "frame.time_relative", "-e", "udp.payload"],
                             capture_output=True, text=True, check=True).stdout
    open(p(name + ".packets"), "w").write(packets)
    return name + ".packets"


def play(row, packets, name, *extra):
    out = sh(tool, "play", row, p(packets), p(name + ".wav"), *extra)
    words = out.strip().splitlines()[-1].split()
    return dict(zip(words[0::2], map(int, words[1::2])))


def run(row, pac, rate, name, *extra, red=False):
    return play(row, send(row, pac, rate, name, red), name, *extra)


# Every codec the coding module can send, without loss.
CODECS = (  # row, packet size, rate, SNR floor, level kept
    (7, 160, 8000, 33, False), (8, 240, 8000, 35, False), (2, 320, 16000, 60, False), (12, 320, 16000, 20, True),
    (14, 160, 8000, 3, True), (15, 320, 16000, 8, True), (16, 640, 32000, 8, True), (17, 160, 8000, 3, True),
    (18, 320, 16000, 5, True))
for row, pac, rate, floor, gain in CODECS:
    stats = run(row, pac, rate, f"row{row}")
    out, out_rate = read_wav(f"row{row}.wav")
    ref = encoder_highpass(inputs[rate]) if row == 7 else inputs[rate]
    snr, lag = aligned_snr(ref, out, gain, rate // 2)
    seconds = len(inputs[rate]) / rate
    ok = (out_rate == rate and stats["failed"] == 0 and snr >= floor and
          stats["packets_received"] == stats["sent"] and stats["decoded_ms"] >= 1000 * seconds - 60)
    c.check(ok, f"row {row}: SNR {snr:.1f} dB >= {floor} at delay {1000 * lag / rate:.0f} ms, "
                f"decoded {stats['decoded_ms']} ms of {1000 * seconds:.0f}, {stats['packets_received']} packets, "
                f"{stats['failed']} failed steps")

# 10 % loss with and without RED, same seed.
for row, pac, rate, gain in ((7, 160, 8000, False), (15, 320, 16000, True)):
    ref = encoder_highpass(inputs[rate]) if row == 7 else inputs[rate]
    result = {}
    for red in (False, True):
        name = f"loss{row}_{'red' if red else 'plain'}"
        stats = run(row, pac, rate, name, "--loss", 10, "--jitter", 15, "--seed", 7, red=red)
        snr = windowed_snr(ref, read_wav(name + ".wav")[0], gain, rate)
        result[red] = (stats, snr)
        print(f"     row {row} {'RED' if red else 'no RED'}: lost {stats['lost']} of {stats['sent']}, "
              f"concealed {stats['concealed_ms']} ms, SNR {snr:.1f} dB")
    (plain, snr_plain), (red, snr_red) = result[False], result[True]
    c.check(plain["lost"] >= 0.05 * plain["sent"], f"row {row}: loss applied ({plain['lost']} packets)")
    c.check(red["concealed_ms"] < plain["concealed_ms"] / 2,
            f"row {row}: RED conceals {red['concealed_ms']} ms, without {plain['concealed_ms']} ms")
    c.check(snr_red > snr_plain + 1, f"row {row}: RED SNR {snr_red:.1f} dB above {snr_plain:.1f} dB")

# The RED dump as tshark reads it.
fields = ["rtp.seq", "rtp.timestamp", "rtp.p_type", "rtp.follow", "rtp.timestamp-offset", "rtp.block-length",
          "rtp.payload"]
cmd = ["tshark", "-r", p("loss7_red.pcapng"), "-d", "udp.port==5004,rtp", "-d", "rtp.pt==127,rtp_rfc2198",
       "-T", "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E", "aggregator=,"]
for f in fields:
    cmd += ["-e", f]
rows = [dict(zip(fields, line.split("\t")))
        for line in subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.splitlines()]
bad = []
prev = None
for r in rows:
    # tshark gives the whole payload, then the redundant and the primary block.
    blocks = [bytes.fromhex(b.replace(":", "")) for b in r["rtp.payload"].split(",")]
    if r["rtp.p_type"] != "127,0,0" or r["rtp.follow"].split(",")[0] not in ("1", "True") or \
            r["rtp.timestamp-offset"] != "160" or len(blocks) != 3 or r["rtp.block-length"] != str(len(blocks[1])) or \
            len(blocks[2]) != 160 or blocks[0] != bytes([0x80, 0x02, 0x80, 0xA0, 0x00]) + blocks[1] + blocks[2]:
        bad.append(r["rtp.seq"])
    elif prev is not None and int(r["rtp.seq"]) == prev[0] + 1 and blocks[1] != prev[1]:
        bad.append(r["rtp.seq"] + " (redundant block is not the previous primary)")
    prev = (int(r["rtp.seq"]), blocks[-1])
c.check(len(rows) > 200 and not bad, f"{len(rows)} RED packets read as RFC 2198 by tshark; wrong: {bad[:5]}")
c.finish()
