"""A spoken sentence (espeak-ng, resampled by sox to each row's rate) through
every voice codec wrapper, decoded by outside decoders where one exists (sox for
µ-law and A-law and big-endian PCM, ffmpeg for G.722 and G.729) and by the
codec's own library for Opus and Speex; delay-aligned SNR with numpy. iLBC,
which has no packaged encoder, decodes the same frames as ffmpeg. The
noise-feedback µ-law encoder is held against plain G.711: similar SNR, silence
as 0xFF, and an error spectrum that follows the signal's envelope."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from voice_test_lib import Checks, aligned_snr, encoder_highpass, sh  # noqa: E402

tool, work = sys.argv[1], sys.argv[2]
c = Checks(work)
p = c.path


def load(name):
    return np.fromfile(p(name), dtype="<i2").astype(float)


def psd_db(x):
    n = len(x) // 256 * 256
    frames = x[:n].reshape(-1, 256) * np.hanning(256)
    return 10 * np.log10((np.abs(np.fft.rfft(frames, axis=1)) ** 2).mean(axis=0) + 1e-9)


sh("espeak-ng", "-w", p("speech.wav"),
   "The quick brown fox jumps over the lazy dog, while seven happy voices count to ten.")
for rate in (8000, 16000, 32000):
    for ch in (1, 2):
        sh("sox", p("speech.wav"), "-t", "raw", "-e", "signed", "-b", "16", "-L", "-r", rate, "-c", ch,
           p(f"in{rate}_{ch}.raw"))
s8, s16, s32 = load("in8000_1.raw"), load("in16000_1.raw"), load("in32000_1.raw")


def encode(row, pac, src, dst, framed=False):
    sh(tool, "encode", row, pac, p(src), p(dst), *(["framed"] if framed else []))


def own_decode(row, pac, src, dst):
    sh(tool, "decode", row, pac, p(src), p(dst))


# µ-law through the noise-feedback encoder beside plain G.711, both read by sox.
encode(7, 160, "in8000_1.raw", "nf.ul")
sh(tool, "plain-ulaw", p("in8000_1.raw"), p("plain.ul"))
for name in ("nf", "plain"):
    sh("sox", "-t", "ul", "-r", 8000, "-c", 1, p(name + ".ul"), "-t", "raw", "-e", "signed", "-b", 16, "-L",
       p(name + ".raw"))
nf, plain = load("nf.raw"), load("plain.raw")
hp = encoder_highpass(s8)
snr_nf, _ = aligned_snr(hp, nf)
snr_plain, _ = aligned_snr(s8, plain)
print(f"     µ-law SNR: noise feedback {snr_nf:.1f} dB, plain {snr_plain:.1f} dB")
c.check(snr_plain >= 35, "plain µ-law SNR >= 35 dB")
c.check(snr_nf >= 33 and snr_nf >= snr_plain - 3, "noise-feedback µ-law SNR close to plain G.711")
n = min(len(nf), len(hp))
spectrum = psd_db(hp[:n])[4:120]
err_nf, err_plain = psd_db(nf[:n] - hp[:n])[4:120], psd_db(plain[:n] - s8[:n])[4:120]
corr_nf, corr_plain = np.corrcoef(spectrum, err_nf)[0, 1], np.corrcoef(spectrum, err_plain)[0, 1]
print(f"     error spectrum vs signal envelope: noise feedback r={corr_nf:.2f}, plain r={corr_plain:.2f}, "
      f"spread {err_nf.std():.1f} / {err_plain.std():.1f} dB")
c.check(corr_nf > 0.6 and corr_plain < 0.3, "noise-feedback error follows the signal's envelope, plain is not")
c.check(err_plain.std() < 1.5 and err_nf.std() > 2 * err_plain.std(), "plain G.711 error is flat, shaped one is not")

# Digital silence is 0xFF throughout.
np.zeros(8000, dtype="<i2").tofile(p("zeros.raw"))
encode(7, 160, "zeros.raw", "zeros.ul")
zeros = open(p("zeros.ul"), "rb").read()
c.check(len(zeros) == 8000 and set(zeros) == {0xFF}, "digital silence encodes as 0xFF")

# A-law, stereo µ-law and 16-bit PCM through sox.
encode(8, 240, "in8000_1.raw", "a.al")
sh("sox", "-t", "al", "-r", 8000, "-c", 1, p("a.al"), "-t", "raw", "-e", "signed", "-b", 16, "-L", p("a.raw"))
snr_a, _ = aligned_snr(s8, load("a.raw"))
c.check(snr_a >= 35, f"A-law SNR {snr_a:.1f} dB >= 35")

encode(9, 160, "in8000_2.raw", "st.ul")
sh("sox", "-t", "ul", "-r", 8000, "-c", 2, p("st.ul"), "-t", "raw", "-e", "signed", "-b", 16, "-L", p("st.raw"))
st = load("st.raw")
left_snr, _ = aligned_snr(hp, st[0::2])
right_snr, _ = aligned_snr(hp, st[1::2])
c.check(min(left_snr, right_snr) >= 33, f"stereo µ-law SNR {left_snr:.1f} / {right_snr:.1f} dB")

for row, rate, ch, pac in ((1, 8000, 1, 240), (2, 16000, 1, 480), (3, 32000, 1, 640), (6, 32000, 2, 320)):
    encode(row, pac, f"in{rate}_{ch}.raw", f"l16_{row}.raw")
    sh("sox", "-t", "raw", "-e", "signed", "-b", 16, "-B", "-r", rate, "-c", ch, p(f"l16_{row}.raw"),
       "-t", "raw", "-e", "signed", "-b", 16, "-L", p(f"l16_{row}_back.raw"))
    src, back = load(f"in{rate}_{ch}.raw"), load(f"l16_{row}_back.raw")
    c.check(len(back) > 0 and np.array_equal(src[:len(back)], back), f"L16 row {row} is the input in network order")

# G.722 and G.729 through ffmpeg's decoders.
encode(12, 320, "in16000_1.raw", "g.g722")
sh("ffmpeg", "-v", "error", "-y", "-f", "g722", "-i", p("g.g722"), "-f", "s16le", "-ar", 16000, p("g722.raw"))
snr_g722, lag = aligned_snr(s16, load("g722.raw"), gain=True)
c.check(snr_g722 >= 20, f"G.722 via ffmpeg: SNR {snr_g722:.1f} dB >= 20 (delay {lag})")
encode(14, 240, "in8000_1.raw", "g.g729")
sh("ffmpeg", "-v", "error", "-y", "-f", "g729", "-i", p("g.g729"), "-f", "s16le", p("g729.raw"))
snr_g729, lag = aligned_snr(s8, load("g729.raw"), gain=True)
c.check(snr_g729 >= 3, f"G.729 via ffmpeg: SNR {snr_g729:.1f} dB >= 3 (delay {lag})")

# Stereo G.722 (nibble-packed) and Opus/Speex through their own libraries.
for row, pac, src, ref, floor in ((13, 320, "in16000_2.raw", s16, 20), (15, 320, "in16000_1.raw", s16, 8),
                                  (15, 480, "in16000_1.raw", s16, 8), (16, 640, "in32000_1.raw", s32, 8),
                                  (17, 160, "in8000_1.raw", s8, 3), (18, 320, "in16000_1.raw", s16, 5)):
    encode(row, pac, src, f"r{row}_{pac}.bin", framed=True)
    own_decode(row, pac, f"r{row}_{pac}.bin", f"r{row}_{pac}.raw")
    out = load(f"r{row}_{pac}.raw")
    if row == 13:
        out = out[0::2]
    snr, lag = aligned_snr(ref, out, gain=True)
    c.check(snr >= floor, f"row {row} packet {pac}: SNR {snr:.1f} dB >= {floor} (delay {lag})")

# iLBC decodes only (no packaged encoder): the same 20 ms and 30 ms frames,
# any bits a peer might send, give ffmpeg's samples exactly.
rng = np.random.default_rng(3)
for mode, size in ((20, 38), (30, 50)):
    frames = [rng.integers(0, 256, size, dtype=np.uint8).tobytes() for _ in range(50)]
    open(p(f"i{mode}.lbc"), "wb").write(f"#!iLBC{mode}\n".encode() + b"".join(frames))
    open(p(f"i{mode}.bin"), "wb").write(b"".join(size.to_bytes(2, "big") + f for f in frames))
    sh("ffmpeg", "-v", "error", "-y", "-f", "ilbc", "-i", p(f"i{mode}.lbc"), "-f", "s16le", p(f"i{mode}_ff.raw"))
    own_decode(11, 240, f"i{mode}.bin", f"i{mode}_own.raw")
    ours, theirs = load(f"i{mode}_own.raw"), load(f"i{mode}_ff.raw")
    c.check(len(ours) == 50 * mode * 8, f"iLBC {mode} ms: {len(ours)} samples from 50 frames")
    c.check(len(ours) == len(theirs) and np.array_equal(ours, theirs), f"iLBC {mode} ms frames decode as ffmpeg's")

# Bad input to the tool: a truncated framed file is refused, not crashed on.
data = open(p("r15_320.bin"), "rb").read()
open(p("cut.bin"), "wb").write(data[:len(data) // 2 + 1])
import subprocess  # noqa: E402
r = subprocess.run([tool, "decode", "15", "320", p("cut.bin"), p("cut.raw")], capture_output=True, text=True)
c.check(r.returncode != 0 and "truncated" in r.stderr, "a truncated stream is refused with a clear error")
c.finish()
