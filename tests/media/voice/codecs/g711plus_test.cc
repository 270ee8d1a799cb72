#include "codecs/g711plus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/g711.h"

namespace {

struct Enc {
  g711plus_enc_state* st = g711plus_enc_alloc();
  ~Enc() { g711plus_enc_free(st); }
};

TEST(G711, CodeTablesRoundTripAndKnownValues) {
  for (int c = 0; c < 256; ++c) {
    const int16_t u = g711_ulaw_to_linear(static_cast<uint8_t>(c));
    EXPECT_EQ(g711_ulaw_to_linear(g711_linear_to_ulaw(u)), u) << c;
    const int16_t a = g711_alaw_to_linear(static_cast<uint8_t>(c));
    EXPECT_EQ(g711_linear_to_alaw(a), c) << c;
  }
  EXPECT_EQ(g711_linear_to_ulaw(0), 0xFF);
  EXPECT_EQ(g711_linear_to_ulaw(32767), 0x80);
  EXPECT_EQ(g711_linear_to_ulaw(-32768), 0x00);
  EXPECT_EQ(g711_ulaw_to_linear(0x80), 32124);
  EXPECT_EQ(g711_linear_to_alaw(0), 0xD5);
  EXPECT_EQ(g711_alaw_to_linear(0xAA), 32256);
  // Every input lands on its nearest level within the segment's half step.
  for (int v = -32768; v <= 32767; v += 7) {
    const int err = std::abs(g711_ulaw_to_linear(g711_linear_to_ulaw(static_cast<int16_t>(v))) - v);
    EXPECT_LE(err, std::max(8, std::abs(v) / 16 + 8)) << v;
  }
  const uint8_t pcm[4] = {0x80, 0x00, 0x12, 0x34};
  int16_t out[2];
  ASSERT_EQ(WebRtcPcm16b_DecodeW16(pcm, 4, out), 2);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[1], 0x1234);
}

TEST(G711Plus, PartialBlocksStayInTheState) {
  Enc enc;
  std::vector<int16_t> x(40, 1000);
  uint8_t out[80];
  EXPECT_EQ(g711plus_enc_encode(enc.st, 'u', x.data(), 30, out), 0);
  EXPECT_EQ(g711plus_enc_encode(enc.st, 'u', x.data(), 10, out), 40);
  EXPECT_EQ(g711plus_enc_encode(enc.st, 'u', x.data(), 39, out), 0);
  EXPECT_EQ(g711plus_enc_encode(enc.st, 'u', x.data(), 40, out), 40);  // 39 + 1 -> 40, 39 left
  EXPECT_EQ(g711plus_enc_encode(nullptr, 'u', x.data(), 40, out), 0);
  EXPECT_EQ(g711plus_enc_encode(enc.st, 'x', x.data(), 40, out), 0);
  EXPECT_EQ(g711plus_enc_encode(enc.st, 'u', x.data(), -5, out), 0);
  g711plus_enc_reset(nullptr);
  g711plus_enc_free(nullptr);
}

TEST(G711Plus, SilenceAndLowNoiseBecomeSilenceCodes) {
  struct Case {
    int law;
    int amplitude;
    uint8_t silence;
  };
  for (const Case& c : {Case{'u', 0, 0xFF}, Case{'u', 3, 0xFF}, Case{'a', 0, 0xD5}, Case{'a', 2, 0xD5}}) {
    Enc enc;
    std::vector<int16_t> x(4000);
    uint32_t seed = 7;
    for (auto& s : x) {
      seed = seed * 69069 + 1;
      s = static_cast<int16_t>(static_cast<int>(seed >> 16) % (2 * c.amplitude + 1) - c.amplitude);
    }
    std::vector<uint8_t> out(x.size());
    ASSERT_EQ(g711plus_enc_encode(enc.st, c.law, x.data(), static_cast<int>(x.size()), out.data()), 4000);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.silence) << char(c.law) << c.amplitude << " @" << i;
  }
}

TEST(G711Plus, LoudSignalsStayCloseToPlainG711AndClipSafely) {
  // A 1 kHz tone at -6 dBFS, then full-scale square waves and noise.
  std::vector<int16_t> x;
  for (int n = 0; n < 8000; ++n) x.push_back(static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000 * n / 8000.0)));
  for (int n = 0; n < 800; ++n) x.push_back((n / 20) % 2 ? 32767 : -32768);
  uint32_t seed = 1;
  for (int n = 0; n < 800; ++n) {
    seed = seed * 1103515245 + 12345;
    x.push_back(static_cast<int16_t>(seed >> 16));
  }
  Enc enc;
  std::vector<uint8_t> out(x.size());
  ASSERT_EQ(g711plus_enc_encode(enc.st, 'u', x.data(), static_cast<int>(x.size()), out.data()),
            static_cast<int>(x.size()));
  // The encoder's own DC-removing high-pass shifts the tone's phase a little:
  // its error is measured against the filtered tone, plain G.711's against the
  // same filtered tone coded plainly.
  std::vector<double> y(x.size());
  for (size_t n = 1; n < x.size(); ++n) y[n] = 31.0 / 32.0 * y[n - 1] + x[n] - x[n - 1];
  double sig = 0, err = 0, err_plain = 0;
  for (int n = 400; n < 8000; ++n) {
    sig += y[n] * y[n];
    const double d = g711_ulaw_to_linear(out[n]) - y[n];
    err += d * d;
    const double p = g711_ulaw_to_linear(g711_linear_to_ulaw(static_cast<int16_t>(std::lround(y[n])))) - y[n];
    err_plain += p * p;
  }
  const double snr = 10 * std::log10(sig / err), snr_plain = 10 * std::log10(sig / err_plain);
  // Shaping a pure tone piles the noise under the tone: a few dB of SNR are
  // traded for noise that the tone masks.
  EXPECT_GT(snr, 25.0);
  EXPECT_GT(snr, snr_plain - 12.0) << snr << " vs " << snr_plain;
  auto power_at = [&](double hz) {
    double re = 0, im = 0;
    for (int n = 400; n < 8000; ++n) {
      const double d = g711_ulaw_to_linear(out[n]) - y[n];
      re += d * std::cos(2 * M_PI * hz * n / 8000);
      im += d * std::sin(2 * M_PI * hz * n / 8000);
    }
    return re * re + im * im;
  };
  double near = 0, far = 0;
  for (double hz = 900; hz <= 1100; hz += 25) near += power_at(hz);
  for (double hz = 2900; hz <= 3100; hz += 25) far += power_at(hz);
  EXPECT_GT(10 * std::log10(near / far), 10.0);
  // Full-scale square waves saturate instead of wrapping: each half starts
  // with loud samples of its own sign.
  for (int n = 8000 + 40; n < 8800; n += 20)
    for (int k = 0; k < 4; ++k) EXPECT_GT(g711_ulaw_to_linear(out[n + k]) * (x[n + k] > 0 ? 1 : -1), 8000) << n + k;
}

// Tones near half the sampling rate: the first reflection coefficient of the
// pre-emphasised history approaches 1 and the bandwidth expansion widens, so
// the shaped noise stays bounded instead of running away (the narrowed filter
// would pile more than the tone's power into the error).
TEST(G711Plus, TonesNearHalfTheRateKeepTheShapingBounded) {
  for (double hz : {3700.0, 3850.0, 3950.0}) {
    std::vector<int16_t> x;
    for (int n = 0; n < 16000; ++n) x.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * hz * n / 8000))));
    Enc enc;
    std::vector<uint8_t> out(x.size());
    ASSERT_EQ(g711plus_enc_encode(enc.st, 'u', x.data(), static_cast<int>(x.size()), out.data()), 16000);
    double y = 0, sig = 0, err = 0;
    for (size_t n = 0; n < x.size(); ++n) {
      y = 31.0 / 32.0 * y + x[n] - (n ? x[n - 1] : 0);
      if (n < 800) continue;
      sig += y * y;
      err += (g711_ulaw_to_linear(out[n]) - y) * (g711_ulaw_to_linear(out[n]) - y);
    }
    EXPECT_GT(10 * std::log10(sig / err), 8.0) << hz;
  }
}

}  // namespace
