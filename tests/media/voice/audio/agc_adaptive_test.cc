#include "audio/agc_adaptive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

TEST(AgcAdaptive, InitialStateAndGainFromDb) {
  agc_adaptive_state st;
  ASSERT_EQ(AGC_ADAPTIVE_OK, agc_adaptive_init(&st, 20, 48000));
  EXPECT_FLOAT_EQ(1.0f / 32767, st.peak);
  EXPECT_FLOAT_EQ(0.1f, st.floor);
  EXPECT_FLOAT_EQ(0.1f, st.average);
  EXPECT_NEAR(10.0714, st.max_gain, 1e-4);
  EXPECT_FLOAT_EQ(64.0f / (30.0f * 48000 + 1), st.decay);
  EXPECT_FLOAT_EQ(1.0f, st.gain);

  EXPECT_FLOAT_EQ(1.0f, agc_adaptive_db_to_gain(0));
  EXPECT_FLOAT_EQ(2.0f, agc_adaptive_db_to_gain(6));
  EXPECT_NEAR(1.0 / 10.0714, agc_adaptive_db_to_gain(-20), 1e-5);
  EXPECT_TRUE(std::isfinite(agc_adaptive_db_to_gain(-2147483647 - 1)));

  EXPECT_EQ(AGC_ADAPTIVE_ERR_ARG, agc_adaptive_init(nullptr, 20, 48000));
  EXPECT_EQ(AGC_ADAPTIVE_ERR_ARG, agc_adaptive_init(&st, 20, 0));
  EXPECT_EQ(AGC_ADAPTIVE_ERR_ARG, agc_adaptive_run(&st, nullptr, 10));
  EXPECT_EQ(AGC_ADAPTIVE_OK, agc_adaptive_run(&st, nullptr, 0));
}

// Chunks show as gain steps: a steady signal from a fresh state gains a
// little more in every chunk, and only at chunk starts.
std::vector<int> ChunkStarts(int count) {
  agc_adaptive_state st;
  agc_adaptive_init(&st, 20, 16000);
  std::vector<int16_t> pcm(count, 3000);
  agc_adaptive_run(&st, pcm.data(), count);
  std::vector<int> starts = {0};
  for (int i = 1; i < count; ++i) {
    if (pcm[i] != pcm[i - 1]) starts.push_back(i);
  }
  return starts;
}

TEST(AgcAdaptive, ChunksOf32WithTheRemainderLast) {
  EXPECT_EQ((std::vector<int>{0, 32, 64}), ChunkStarts(100));
  std::vector<int> fifteen;
  for (int i = 0; i < 15; ++i) fifteen.push_back(32 * i);
  EXPECT_EQ(fifteen, ChunkStarts(480));
}

TEST(AgcAdaptive, QuietSignalRisesAndALoudChunkIsHeldBelowClippingAtOnce) {
  agc_adaptive_state st;
  agc_adaptive_init(&st, 20, 48000);
  std::vector<int16_t> pcm(480);
  for (int block = 0; block < 300; ++block) {
    for (int i = 0; i < 480; ++i) pcm[i] = static_cast<int16_t>(300 * std::sin(i * 0.13));
    agc_adaptive_run(&st, pcm.data(), 480);
    ASSERT_LE(st.gain, st.max_gain);
  }
  EXPECT_GT(st.gain, 3.0f);

  std::vector<int16_t> loud(32, 30000);
  loud[5] = -32768;
  agc_adaptive_run(&st, loud.data(), 32);
  for (int16_t s : loud) EXPECT_LE(std::abs(int{s}), static_cast<int>(0.98 * 32767 + 1));
  EXPECT_LE(st.peak * st.gain, 0.98f + 1e-6f);
}

TEST(AgcAdaptive, SilentChunksKeepTheGainAndScaleRoundsAsStored) {
  agc_adaptive_state st;
  agc_adaptive_init(&st, 20, 48000);
  st.gain = 2.5f;
  int16_t pcm[64] = {2, -2, 1, 0};
  agc_adaptive_run(&st, pcm, 64);
  EXPECT_FLOAT_EQ(2.5f, st.gain);
  EXPECT_EQ(5, pcm[0]);
  EXPECT_EQ(-4, pcm[1]);  // -5 + 0.5 truncates toward zero
  EXPECT_EQ(3, pcm[2]);
}

}  // namespace
