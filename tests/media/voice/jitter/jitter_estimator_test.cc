#include "jitter/jitter_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace webrtc {
namespace {

// A packet every 20 ms of 8 kHz audio, transit `extra` ms above the base.
void Feed(JitterEstimator& e, int seq, int extra = 0, bool withSeq = true) {
  const uint32_t ts90 = static_cast<uint32_t>(seq) * 1800;
  e.onPacket(1000 + 20 * static_cast<uint32_t>(seq) + extra, ts90, withSeq ? (seq & 0xFFFF) : -1);
}

TEST(JitterEstimator, WindowsOf64GiveAverageAndMaximum) {
  JitterEstimator e;
  for (int i = 0; i < 63; ++i) Feed(e, i, i % 2 ? 30 : 0);
  EXPECT_EQ(0, e.stats().maxJitter) << "no window closed yet";
  Feed(e, 63, 30, false);  // no sequence number: still a delay sample
  EXPECT_EQ(30, e.stats().maxJitter);
  EXPECT_EQ(15, e.stats().averageJitter);
  EXPECT_EQ(15, e.lastWindowAverage());
  EXPECT_EQ(64, e.stats().packetsReceived);
  EXPECT_NEAR(15, e.stats().all.mean, 0.01);
  EXPECT_NEAR(15.12, e.stats().all.std, 0.01);
  EXPECT_NEAR(30, e.stats().aboveAverage.mean, 0.01);

  // A window whose spread exceeds 65535 ms repeats the last figures.
  for (int i = 64; i < 128; ++i) Feed(e, i, i == 100 ? 70000 : 0);
  EXPECT_EQ(15, e.lastWindowAverage());
  EXPECT_EQ(30, e.lastWindowMax());
  EXPECT_EQ(15, e.stats().averageJitter);

  e.init(32);
  for (int i = 0; i < 32; ++i) Feed(e, i, i == 5 ? 64 : 0);
  EXPECT_EQ(64, e.stats().maxJitter);
  EXPECT_EQ(2, e.stats().averageJitter);
}

TEST(JitterEstimator, LossIsCountedWhenTheSlotComesRound) {
  JitterEstimator e;
  for (int seq = 1; seq < 400; ++seq) {
    if (seq % 10 != 0) Feed(e, seq);
  }
  EXPECT_EQ(0, e.stats().packetsLost) << "a stream shorter than 512 reports no loss";
  for (int seq = 400; seq < 1000; ++seq) Feed(e, seq);
  EXPECT_EQ(39, e.stats().packetsLost);
  EXPECT_EQ(39, e.stats().lossRuns);
}

TEST(JitterEstimator, DuplicatesReorderingAndFarBehindPackets) {
  JitterEstimator e;
  for (int seq = 0; seq <= 300; ++seq) {
    if (seq != 290 && seq != 298) Feed(e, seq);
  }
  Feed(e, 299);  // duplicate 1 behind
  Feed(e, 298);  // gap fill 2 behind
  Feed(e, 290);  // gap fill 10 behind
  Feed(e, 250);  // duplicate 50 behind
  const auto& s = e.stats();
  EXPECT_EQ(1, s.duplicatesNear);
  EXPECT_EQ(1, s.reorderedNear);
  EXPECT_EQ(1, s.reorderedFar);
  EXPECT_EQ(1, s.duplicatesFar);

  for (int k = 0; k < 5; ++k) Feed(e, 300 - 600 - k + 65536);
  EXPECT_EQ(5, e.stats().farBehind);
  EXPECT_EQ(5, e.stats().farBehindSinceRestart);
  Feed(e, 300 - 700 + 65536);  // the sixth restarts tracking here
  EXPECT_EQ(0, e.stats().farBehind);
  EXPECT_EQ(0, e.stats().farBehindSinceRestart);
}

TEST(JitterEstimator, SequenceWrapIsOneStepAhead) {
  JitterEstimator e;
  for (int seq = 65000; seq < 66500; ++seq) {
    if (seq % 100 != 7) Feed(e, seq);
  }
  EXPECT_EQ(0, e.stats().farBehind);
  // Numbers up to 65987 are 512 behind the last: their losses have come round.
  EXPECT_EQ(10, e.stats().packetsLost);
}

TEST(StatAccum, MomentsOfAKnownSeries) {
  StatAccum acc;
  MomentsStatistics m = {};
  const int xs[] = {2, 4, 4, 4, 5, 5, 7, 9};
  for (int x : xs) acc.Add(x, &m);
  EXPECT_NEAR(5.0, m.mean, 1e-6);
  EXPECT_NEAR(std::sqrt(32.0 / 7), m.std, 1e-5);  // sample deviation
  EXPECT_NEAR(0.65625, m.skewness, 1e-3);         // population skewness
  EXPECT_NEAR(-0.21875, m.kurtosis, 1e-3);        // population excess kurtosis
  acc.Reset();
  MomentsStatistics one = {};
  acc.Add(3, &one);
  EXPECT_EQ(3.0f, one.mean);
  EXPECT_EQ(0.0f, one.std);
}

}  // namespace
}  // namespace webrtc
