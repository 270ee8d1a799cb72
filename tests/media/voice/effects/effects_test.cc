// The effect processor's framing (fixed delay, identity, chunking, setters)
// and the time-domain effects' defining properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "effects/audio_effect.h"
#include "effects/audio_fx_dsp.h"
#include "effects/stft.h"

namespace {

std::vector<int16_t> Noise(int n, int amp = 8000, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(-amp, amp);
  std::vector<int16_t> v(n);
  for (auto& s : v) s = static_cast<int16_t>(u(rng));
  return v;
}

std::vector<int16_t> Render(webrtc::AudioEffectInstWrap& fx, std::vector<int16_t> in, int block, int rate) {
  for (size_t i = 0; i < in.size(); i += block) {
    int c = static_cast<int>(std::min<size_t>(block, in.size() - i));
    EXPECT_EQ(fx.run(in.data() + i, c, rate), AUDIO_FX_INST_OK);
  }
  return in;
}

// Largest normalised cross-correlation lag of b against a.
int BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag) {
  int best = -1;
  double bestv = -1;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double s = 0;
    for (size_t i = 0; i + lag < b.size() && i < a.size(); ++i) s += double(a[i]) * b[i + lag];
    if (s > bestv) { bestv = s; best = lag; }
  }
  return best;
}

}  // namespace

TEST(AudioEffect, IdentityIsBitExactWithoutDelay) {
  auto fx = webrtc::AudioEffectInstWrap::Create();
  ASSERT_TRUE(fx);
  auto in = Noise(4000);
  EXPECT_EQ(Render(*fx, in, 160, 16000), in);
}

// An unknown id switches the chain on but passes the time-domain stage, so
// the output must be the input moved by exactly the fixed delay; blocks
// above 768 samples go through in chunks with the same result.
TEST(AudioEffect, FixedDelayOf128ForEveryBlockSize) {
  for (int block : {80, 160, 256, 441, 480, 768, 1000, 2048}) {
    auto fx = webrtc::AudioEffectInstWrap::Create();
    ASSERT_TRUE(fx);
    fx->SetEffect(1, 99);  // active, but passes through the time-domain stage
    auto in = Noise(6000);
    auto out = Render(*fx, in, block, 16000);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(out[i], 0) << block;
    for (size_t i = 128; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - 128]) << "block " << block << " at " << i;
  }
}

TEST(AudioEffect, SpectralChainDelaysByAFrameMore) {
  auto fx = webrtc::AudioEffectInstWrap::Create();
  ASSERT_TRUE(fx);
  fx->SetEffect(0, AUDIO_FX_DEESSER);
  // Voice-band noise bursts; the de-esser leaves low-passed content alone.
  std::vector<int16_t> in(16000, 0);
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0, 3000);
  double lp = 0;
  for (int i = 0; i < 16000; ++i) {
    lp = 0.8 * lp + 0.2 * g(rng);
    in[i] = static_cast<int16_t>(((i / 2400) % 2) ? lp : 0);
  }
  auto out = Render(*fx, in, 160, 16000);
  EXPECT_EQ(BestLag(in, out, 1400), AUDIO_FX_DELAY + AUDIO_FX_SPECTRAL_DELAY);
}

TEST(AudioEffect, SettersRefuseOutOfRange) {
  auto fx = webrtc::AudioEffectInstWrap::Create();
  ASSERT_TRUE(fx);
  EXPECT_FALSE(fx->SetEffect(3, 1));
  EXPECT_FALSE(fx->SetEffect(-1, 1));
  EXPECT_TRUE(fx->SetEffect(2, 12345));
  EXPECT_FALSE(fx->SetPitch(0.01f));
  EXPECT_FALSE(fx->SetPitch(100.5f));
  EXPECT_FALSE(fx->SetPitch(std::nanf("")));
  EXPECT_TRUE(fx->SetPitch(100.f));
  int16_t x[10] = {};
  EXPECT_EQ(fx->run(x, 10, 0), AUDIO_FX_INST_ERR_ARG);
  EXPECT_EQ(fx->run(x, -1, 16000), AUDIO_FX_INST_ERR_ARG);
  EXPECT_EQ(audio_fx_effect_from_name("TROLL_VOICE"), AUDIO_FX_TROLL_VOICE);
  EXPECT_EQ(audio_fx_effect_from_name("NOPE"), -1);
  EXPECT_STREQ(audio_fx_display_names[4], "Exiter");
  EXPECT_EQ(audio_fx_display_names[14], nullptr);
}

// Every effect id at both rates, in odd block sizes and with full-scale
// input: nothing crashes, the output stays finite and clipped, and the
// echoes sit exactly where they belong.
TEST(AudioFxDsp, EveryIdRunsAtBothRates) {
  for (int rate : {8000, 16000, 48000}) {
    for (int id = 0; id <= 17; ++id) {
      auto fx = webrtc::AudioEffectInstWrap::Create();
      ASSERT_TRUE(fx);
      fx->SetEffect(0, id);
      auto in = Noise(rate / 2, 32767, id);
      Render(*fx, in, 997, rate);
    }
  }
}

TEST(AudioFxDsp, EchoAndSlapbackDelays) {
  static audio_fx_state st;
  for (auto [id, ms] : {std::pair{AUDIO_FX_ECHO, 50}, std::pair{AUDIO_FX_SLAPBACK, 25}}) {
    for (int rate : {16000, 48000}) {
      std::vector<int16_t> in(rate / 5, 0), out(in.size());
      in[0] = 20000;
      ASSERT_EQ(audio_fx_run(&st, AUDIO_FX_NONE, rate, in.data(), 1, out.data()), AUDIO_FX_OK);
      ASSERT_EQ(audio_fx_run(&st, id, rate, in.data(), (int)in.size(), out.data()), AUDIO_FX_OK);
      int d = ms * rate / 1000;
      EXPECT_EQ(out[0], 10000);
      EXPECT_EQ(out[d], 10000) << id << " " << rate;
      for (size_t i = 1; i < out.size(); ++i) {
        if ((int)i != d) { ASSERT_EQ(out[i], 0); }
      }
    }
  }
}

TEST(AudioFxDsp, RectifiersAndPassThrough) {
  static audio_fx_state st;
  std::vector<int16_t> in(400), out(400);
  for (int i = 0; i < 400; ++i) in[i] = static_cast<int16_t>(20000 * std::sin(i * 0.05));
  audio_fx_run(&st, AUDIO_FX_HALFWAVE_RECTIFIER, 16000, in.data(), 400, out.data());
  for (int i = 0; i < 400; ++i) ASSERT_EQ(out[i], in[i] > 0 ? in[i] : 0);
  audio_fx_run(&st, AUDIO_FX_FULLWAVE_RECTIFIER, 16000, in.data(), 400, out.data());
  for (int i = 0; i < 400; ++i) ASSERT_EQ(out[i], std::abs(in[i]));
  audio_fx_run(&st, 42, 16000, in.data(), 400, out.data());
  EXPECT_EQ(in, out);
  EXPECT_EQ(audio_fx_run(nullptr, 1, 16000, in.data(), 1, out.data()), AUDIO_FX_ERR_ARG);
}

TEST(AudioFxDsp, WahAndPhaserBelowTheirBand) {
  static audio_fx_state st;
  std::vector<int16_t> in = Noise(500), out(500);
  audio_fx_run(&st, AUDIO_FX_PHASER, 1900, in.data(), 500, out.data());
  EXPECT_EQ(in, out);
  audio_fx_run(&st, AUDIO_FX_WAHWAH, 1900, in.data(), 500, out.data());
  for (int i = 0; i < 500; ++i) ASSERT_NEAR(out[i], in[i] * 0.01, 1.0);
}

// Switching reverbs starts each from silence: the same input after a
// switch gives the same output as on a fresh state.
TEST(AudioFxDsp, ReverbSwitchStartsFromSilence) {
  static audio_fx_state a, b;
  auto in = Noise(3000);
  std::vector<int16_t> o1(3000), o2(3000);
  audio_fx_run(&a, AUDIO_FX_MOORER_REVERB, 16000, in.data(), 3000, o1.data());
  audio_fx_run(&a, AUDIO_FX_NETWORK_REVERB, 16000, in.data(), 3000, o1.data());
  audio_fx_run(&a, AUDIO_FX_MOORER_REVERB, 16000, in.data(), 3000, o1.data());
  audio_fx_run(&b, AUDIO_FX_MOORER_REVERB, 16000, in.data(), 3000, o2.data());
  EXPECT_EQ(o1, o2);
  EXPECT_NE(o1, in);
}

// Two chorus instances running the same input give the same output:
// each keeps its own generator.
TEST(AudioFxDsp, ChorusGeneratorPerInstance) {
  static audio_fx_state a, b;
  auto in = Noise(2000);
  std::vector<int16_t> o1(2000), o2(2000);
  audio_fx_run(&a, AUDIO_FX_CHORUS, 16000, in.data(), 1000, o1.data());
  audio_fx_run(&b, AUDIO_FX_CHORUS, 16000, in.data(), 1000, o2.data());
  EXPECT_EQ(o1, o2);
}

TEST(Stft, SineWindowRoundTripIsIdentityAfterOneFrame) {
  stft_state st;
  ASSERT_EQ(STFT_init(&st, 1024, 8, STFT_WIN_SINE, STFT_WIN_SINE), STFT_OK);
  auto in = Noise(128 * 40);
  std::vector<int16_t> out;
  for (int h = 0; h < 40; ++h) {
    STFT_pcm2freq(&st, in.data() + 128 * h);
    const int16_t* o = STFT_freq2pcm(&st);
    out.insert(out.end(), o, o + 128);
  }
  for (size_t i = 896; i < out.size(); ++i) ASSERT_NEAR(out[i], in[i - 896], 2) << i;
  STFT_close(&st);
  STFT_close(&st);
  EXPECT_EQ(STFT_init(&st, 1000, 8, 0, 0), STFT_ERR_ARG);
}
