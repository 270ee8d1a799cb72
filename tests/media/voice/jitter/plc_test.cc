/*
 * Feeds synthetic tones and noise through PLC_put_pcm in 10 ms blocks and checks what each mode
 * does to the sample count and the waveform. The call works in place: one buffer carries the input
 * in and the output back, and the return value says how many samples came out. plc_state holds
 * queued samples between calls, so most checks first run normal blocks to build up a history. The
 * tests then read its pitch, fill and mode_count fields to see what a call did.
 */
#include "jitter/dsp_plc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Plc {
  // The tests use no init function: an all-zero plc_state is the starting state.
  Plc() { std::memset(&st, 0, sizeof(st)); }
  plc_state st;
};

std::vector<int16_t> Tone(double hz, int rate, int n, double amp = 12000, int phase = 0) {
  std::vector<int16_t> v(n);
  // `phase` counts samples, so Tone(..., phase = n) equals a longer tone from its sample n
  // onwards.
  for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * hz * (i + phase) / rate)));
  return v;
}

// Feeds `samples` in 10 ms blocks in `mode`; returns everything output.
std::vector<int16_t> Feed(Plc& p, const std::vector<int16_t>& samples, int rate, int mode) {
  const int block = rate / 100;
  std::vector<int16_t> out, buf(4 * PLC_LINE);
  for (size_t at = 0; at + block <= samples.size(); at += block) {
    // The previous output overwrote buf, so each block is copied in again. Samples after the last
    // whole block are not fed.
    std::copy(samples.begin() + at, samples.begin() + at + block, buf.begin());
    const int n = PLC_put_pcm(&p.st, buf.data(), block, static_cast<int>(buf.size()), rate, mode);
    EXPECT_GE(n, 0);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

TEST(Plc, NormalModeDelaysBy16Samples) {
  Plc p;
  const auto in = Tone(300, 16000, 1600);
  std::vector<int16_t> buf(in.begin(), in.begin() + 160);
  buf.resize(400);
  // 16 of the 160 samples stay queued in the state, so the later output starts at in[144].
  EXPECT_EQ(144, PLC_put_pcm(&p.st, buf.data(), 160, 400, 16000, PLC_MODE_NORMAL));
  const auto out = Feed(p, std::vector<int16_t>(in.begin() + 160, in.end()), 16000, PLC_MODE_NORMAL);
  EXPECT_EQ(1440u, out.size()) << "every later call outputs what it receives";
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(in[144 + i], out[i]);
  EXPECT_EQ(sizeof(plc_state), 2028u);
}

TEST(Plc, RefusesBadArguments) {
  Plc p;
  int16_t pcm[480] = {};
  // Each of the first five calls spoils a single argument of the same basic call.
  EXPECT_EQ(PLC_ERR_ARG, PLC_put_pcm(nullptr, pcm, 10, 10, 8000, 0));
  EXPECT_EQ(PLC_ERR_ARG, PLC_put_pcm(&p.st, nullptr, 10, 10, 8000, 0));
  EXPECT_EQ(PLC_ERR_ARG, PLC_put_pcm(&p.st, pcm, -1, 10, 8000, 0));
  EXPECT_EQ(PLC_ERR_ARG, PLC_put_pcm(&p.st, pcm, 10, 10, 0, 0));
  EXPECT_EQ(PLC_ERR_ARG, PLC_put_pcm(&p.st, pcm, 10, 10, 8000, 5));
  EXPECT_EQ(PLC_ERR_ARG, PLC_put_pcm(&p.st, pcm, 480, 100, 8000, 0)) << "input larger than the room";
}

TEST(Plc, PitchSearchFindsThePeriodWithinTheLagRange) {
  struct Case {
    int rate;
    double hz;
    int period;
  };
  const Case cases[] = {{8000, 200, 40},  {8000, 100, 80},  {16000, 250, 64},
                        {16000, 125, 128}, {48000, 400, 120}, {48000, 120, 400}};
  for (const Case& c : cases) {
    Plc p;
    Feed(p, Tone(c.hz, c.rate, c.rate / 10), c.rate, PLC_MODE_NORMAL);
    const int period = plc_pitch(&p.st, c.rate);
    EXPECT_NEAR(c.period, period, 1) << c.rate << " Hz, tone " << c.hz;
    EXPECT_GT(p.st.gain, 1900000000) << "a clean tone is periodic";
  }
  // At 48 kHz both limits stop at 440 samples: 80 Hz (600 samples) cannot be
  // found, only a lag inside 73..440.
  Plc low;
  Feed(low, Tone(80, 48000, 9600), 48000, PLC_MODE_NORMAL);
  // With the true period out of reach no lag is right, so only the limits are checked.
  const int lag = plc_pitch(&low.st, 48000);
  EXPECT_GE(lag, 73);
  EXPECT_LE(lag, 440);
}

TEST(Plc, ConcealmentContinuesATonePeriodicallyThenFades) {
  for (int rate : {8000, 16000, 32000, 48000}) {
    Plc p;
    const auto tone = Tone(440, rate, rate / 2);
    // This returns rate / 2 - 16 samples, 3984 at 8 kHz, and the reference tone below takes that
    // count as its phase.
    const auto played = Feed(p, tone, rate, PLC_MODE_NORMAL);
    const int block = rate / 100;
    std::vector<int16_t> hidden(block);
    EXPECT_EQ(block, PLC_put_pcm(&p.st, hidden.data(), block, block, rate, PLC_MODE_CONCEAL)) << rate;
    // The concealed block carries on the tone where it left off (the line
    // held 16 samples back).
    const auto expect = Tone(440, rate, block, 12000, static_cast<int>(played.size()));
    double err = 0, sig = 0;
    for (int i = 0; i < block; ++i) {
      err += std::pow(hidden[i] - expect[i], 2);
      sig += std::pow(expect[i], 2);
    }
    // 12 dB means the error holds less than about a sixteenth of the tone's energy.
    EXPECT_GT(10 * std::log10(sig / err), 12) << rate << " Hz: the first concealed 10 ms follows the tone";
    // A long loss fades out.
    std::vector<int16_t> more(block);
    // 100 blocks make one second; `more` keeps only the last of them.
    for (int k = 0; k < 100; ++k) PLC_put_pcm(&p.st, more.data(), block, block, rate, PLC_MODE_CONCEAL);
    int peak = 0;
    for (int16_t s : more) peak = std::max(peak, std::abs(int{s}));
    EXPECT_LT(peak, 1200) << rate << " Hz: after a second of loss only faint noise is left";
  }
}

TEST(Plc, AccelerationRemovesWholePeriodsOncePerCall) {
  Plc p;
  const int rate = 16000;
  const auto tone = Tone(200, rate, rate);  // period 80
  const int block = rate / 100;
  std::vector<int16_t> buf(4 * PLC_LINE);
  size_t in = 0, out = 0;
  int removals = 0, removed = 0;
  for (size_t at = 0; at + block <= tone.size(); at += block) {
    std::copy(tone.begin() + at, tone.begin() + at + block, buf.begin());
    out += PLC_put_pcm(&p.st, buf.data(), block, static_cast<int>(buf.size()), rate, PLC_MODE_ACCELERATE);
    in += block;
    if (p.st.mode_count == -1) {
      ++removals;
      // mode_count reads -1 after a call that removed a period. The pitch is added once per call,
      // so the balance at the end holds only if no call removes two.
      removed += p.st.pitch;
      EXPECT_NEAR(80, p.st.pitch, 1);
    }
  }
  EXPECT_GT(removals, 10);
  EXPECT_EQ(in, out + removed + p.st.fill) << "every sample is out, removed or still queued";
}

TEST(Plc, SlowingDownInsertsOnePeriod) {
  Plc p;
  const int rate = 8000;
  const auto tone = Tone(250, rate, 2 * rate);  // period 32
  Feed(p, std::vector<int16_t>(tone.begin(), tone.begin() + 800), rate, PLC_MODE_NORMAL);
  std::vector<int16_t> buf(4 * PLC_LINE);
  std::copy(tone.begin() + 800, tone.begin() + 880, buf.begin());
  const int n = PLC_put_pcm(&p.st, buf.data(), 80, static_cast<int>(buf.size()), rate, PLC_MODE_SLOW);
  EXPECT_EQ(-1, p.st.mode_count);
  EXPECT_NEAR(32, p.st.pitch, 1);
  // 16 samples were queued and 80 came in; with a period of 32 that makes 128, split between
  // output and queue.
  EXPECT_EQ(16 + 80 + p.st.pitch, n + p.st.fill) << "one period more came out or waits";
  // The inserted period joins without a step.
  int maxStep = 0;
  for (int i = 1; i < n; ++i) maxStep = std::max(maxStep, std::abs(buf[i] - buf[i - 1]));
  // The steepest step of this tone is 12000 * 2 * pi * 250 / 8000, about 2356; the factor 1.3
  // allows 3063.
  EXPECT_LT(maxStep, 12000 * 2 * M_PI * 250 / rate * 1.3);
}

TEST(Plc, QuietSignalsStretchAndOnsetsBlockAllButStrongAcceleration) {
  const int rate = 8000;
  std::vector<int16_t> quiet(rate / 2, 0);
  // The subtraction runs in size_t and wraps below zero; the cast to int16_t turns that into
  // negatives, giving -30 to 30.
  for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = static_cast<int16_t>((i * 7919) % 61 - 30);
  Plc silent;
  Feed(silent, quiet, rate, PLC_MODE_NORMAL);
  std::vector<int16_t> buf(4 * PLC_LINE);
  std::copy(quiet.begin(), quiet.begin() + 80, buf.begin());
  PLC_put_pcm(&silent.st, buf.data(), 80, static_cast<int>(buf.size()), rate, PLC_MODE_SLOW);
  EXPECT_EQ(-1, silent.st.mode_count) << "noise below the quiet threshold is stretchable";

  // A loud burst after a quiet stretch is an onset.
  for (int mode : {PLC_MODE_SLOW, PLC_MODE_ACCELERATE, PLC_MODE_ACCELERATE_STRONG}) {
    Plc p;
    const auto soft = Tone(200, rate, rate, 300);
    Feed(p, soft, rate, PLC_MODE_NORMAL);
    if (mode != PLC_MODE_SLOW) {
      // fill the line so a removal has room
      Feed(p, std::vector<int16_t>(soft.begin(), soft.begin() + 800), rate, mode == PLC_MODE_ACCELERATE ? 0 : 0);
    }
    // 80 samples are two whole periods of 40, so repeated blocks join without a jump.
    const auto loud = Tone(200, rate, 80, 20000);
    std::copy(loud.begin(), loud.end(), buf.begin());
    for (int k = 0; k < 8; ++k) {
      std::copy(loud.begin(), loud.end(), buf.begin());
      PLC_put_pcm(&p.st, buf.data(), 80, static_cast<int>(buf.size()), rate, mode);
      // Stopping here keeps the -1 for the checks below, which thus cover all eight calls.
      if (p.st.mode_count == -1) break;
    }
    if (mode == PLC_MODE_ACCELERATE_STRONG) {
      EXPECT_EQ(-1, p.st.mode_count) << "strong acceleration ignores onsets";
    } else {
      EXPECT_NE(-1, p.st.mode_count) << "mode " << mode << " waits out an onset";
    }
  }
}

TEST(Plc, CrossfadeWeights) {
  const int16_t a[4] = {1000, 1000, 1000, 1000};
  const int16_t b[4] = {0, 0, 0, 0};
  int16_t out[4];
  plc_crossfade_ex(a, b, 4, 4, 4, out);
  EXPECT_EQ(249, out[0]);  // w = 1 x 32767 / 4
  // Weights are scaled by 32768, so even the full 32767 gives 999.97, cut to 999.
  EXPECT_EQ(999, out[3]);  // w = 32767
  const int16_t hi[2] = {32767, -32768};
  const int16_t lo[2] = {-32768, 32767};
  plc_crossfade_ex(hi, lo, 2, 1, 2, out);  // weights 1 and 3/2, saturated
  EXPECT_EQ(32765, out[0]);
  // The weight 3/2 is 49150 and leaves `lo` about -16382, so the sum is near -65532 and is held at
  // -32768.
  EXPECT_EQ(-32768, out[1]);
}

}  // namespace
