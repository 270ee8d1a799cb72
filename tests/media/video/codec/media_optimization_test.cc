#include "media_opt/media_optimization.h"

#include <gtest/gtest.h>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "encoded/rtp_video_type_header.h"

namespace webrtc {
namespace {

TEST(MediaOptimizationTest, NormalBitrateTable) {
  struct Case {
    uint32_t pixels;
    int complexity;
    uint32_t kbps;
  };
  const Case cases[] = {
      {307200, 0, 800},     {307200, -12, 2400}, {307200, -9, 1600},  {307200, -7, 1200},
      {307200, -6, 800},    {4000000, 0, 4823},  {4800, 0, 100},      {1, 0, 0},
      {19201, 0, 121},      {460800, 0, 1000},   {2073600, -11, 5000}, {101, -7, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getNormalBitrate25fps(c.pixels, c.complexity), c.kbps) << c.pixels << " at " << c.complexity;
  }
  EXPECT_EQ(VCMMediaOptimization::GetMatchingBitrateKbit(640 * 480, 30, 0), 1200u);
  EXPECT_EQ(VCMMediaOptimization::GetMatchingBitrateKbit(640 * 480, 15, 0), 600u);
}

// Arrivals every 1000/30 ms: the estimate starts at 3, is about half the
// true rate until the history spans 2 s and then settles at the true rate.
TEST(MediaOptimizationTest, IncomingFrameRateEstimate) {
  uint32_t history[kFrameRateHistory] = {};
  uint32_t count = 0;
  const uint32_t start = 5000;
  auto at = [&](int i) { return start + static_cast<uint32_t>(i * 1000 / 30); };
  EXPECT_EQ(processIncomingFrameRate(at(0), history, count), 3u);
  uint32_t rate = 0;
  for (int i = 1; i <= 45; ++i) rate = processIncomingFrameRate(at(i), history, count);
  EXPECT_EQ(at(45) - start, 1500u);
  EXPECT_EQ(rate, 16u);
  for (int i = 46; i < 200; ++i) rate = processIncomingFrameRate(at(i), history, count);
  EXPECT_EQ(count, kFrameRateHistory);
  EXPECT_GE(rate, 29u);
  EXPECT_LE(rate, 31u);
  // Frames that stop for longer than the history: the estimate falls to the floor.
  EXPECT_EQ(processIncomingFrameRate(at(199) + 60000, history, count), 3u);
  // Same millisecond for every arrival: no division by zero.
  uint32_t same[kFrameRateHistory] = {};
  count = 0;
  for (int i = 0; i < 10; ++i) rate = processIncomingFrameRate(7000, same, count);
  EXPECT_EQ(rate, 3u);
}

TEST(MediaOptimizationTest, SelectResolution) {
  VCMQmResolution qm;
  VCMResolutionScale scale = kScaleKeep;
  EXPECT_FALSE(qm.SelectResolution(scale, 307200, 0, 0));  // nothing to decide on

  struct Case {
    float kbps;
    uint32_t fps, area, dropRate;
    VCMResolutionScale expected;
  };
  // At 25 fps, 320x240 (76800): up = (normal(307200) + normal(76800))*2/3 = (800 + 288)*2/3 = 725;
  // down = (normal(19200) + normal(76800))/2 = (120 + 288)/2 = 204.
  const Case cases[] = {
      {800, 25, 76800, 0, kScaleLarger},
      {700, 25, 76800, 0, kScaleKeep},
      {150, 25, 76800, 0, kScaleSmaller},
      {800, 25, 76800, 10, kScaleLarger},   // drops below half the frame rate do not count
      {800, 25, 76800, 15, kScaleKeep},     // more: only 2/5 of the rate carries picture
      {800, 25, 76800, 20, kScaleSmaller},  // most dropped: 1/5
      {10, 25, 19200, 0, kScaleKeep},       // never below 19201 pixels
      {10, 25, 19201, 0, kScaleSmaller},
  };
  for (const Case& c : cases) {
    qm.ResetRates();
    qm.UpdateRates(c.kbps, c.fps);
    ASSERT_TRUE(qm.SelectResolution(scale, c.area, 0, c.dropRate));
    EXPECT_EQ(scale, c.expected) << c.kbps << " kbps, area " << c.area << ", drops " << c.dropRate;
  }
}

class MediaOptimizationClockTest : public ::testing::Test {
 protected:
  talk_base::ScopedFakeClock clock_{int64_t{1000} * talk_base::kNumNanosecsPerSec};
  VCMMediaOptimization opt_;
};

TEST_F(MediaOptimizationClockTest, DecisionsAreSpacedUnlessAKeyFrameIsDue) {
  opt_.OnChangeSendVideoCodec(1200);
  for (int i = 0; i < 90; ++i) {  // 3 s of frames at 30 fps
    clock_.AdvanceTimeMillis(i % 3 == 0 ? 34 : 33);
    opt_.DropFrame_();
  }
  ASSERT_EQ(opt_.GetInputFrameRate(), 30u);
  // At 30 fps 320x240 grows above (800 + 288) * 1.2 * 2/3 = 870 kbit/s.
  opt_.UpdateRates(1200);
  uint32_t maxArea = 0, dropped = 5;
  EXPECT_EQ(opt_.CheckResolutionChange(76800, maxArea, 0, &dropped, 0), 1200u);
  EXPECT_EQ(maxArea, 76800u);  // within 10 s of the codec change
  EXPECT_EQ(dropped, 5u);
  opt_.CheckResolutionChange(76800, maxArea, 0, &dropped, kKeyFrameDue);
  EXPECT_EQ(maxArea, 76800u * 4);
  EXPECT_EQ(dropped, 0u);
  // The decision cleared the sums: nothing to decide on.
  clock_.AdvanceTimeMillis(10001);
  opt_.CheckResolutionChange(76800, maxArea, 0, &dropped, 0);
  EXPECT_EQ(maxArea, 76800u);
  // 640x480 shrinks below (288 + 800) * 1.2 / 2 = 652 kbit/s, once the spacing has passed.
  opt_.UpdateRates(100);
  EXPECT_EQ(opt_.CheckResolutionChange(307200, maxArea, 0, &dropped, 0), 100u);
  EXPECT_EQ(maxArea, 307200u / 4);
  clock_.AdvanceTimeMillis(9000);
  opt_.UpdateRates(100);
  opt_.CheckResolutionChange(307200, maxArea, 0, &dropped, 0);
  EXPECT_EQ(maxArea, 307200u);
}

// The dropper holds the stream to the target: once the frame-rate estimate
// has settled, what passes carries the target rate; frames within the
// budget are never dropped.
TEST_F(MediaOptimizationClockTest, DropperHoldsTheTargetRate) {
  // 300 kbit/s at 30 fps is 1250 bytes a frame.
  for (uint32_t bytesPerFrame : {1200u, 2500u, 5000u, 20000u}) {
    opt_.OnChangeSendVideoCodec(300);
    int drops = 0;
    double lateKbit = 0;
    for (int i = 0; i < 600; ++i) {
      clock_.AdvanceTimeMillis(i % 3 == 0 ? 34 : 33);
      if (opt_.DropFrame_()) {
        ++drops;
        continue;
      }
      opt_.UpdateWithEncodedData(bytesPerFrame, i == 0 ? kVideoFrameKey : kVideoFrameDelta);
      if (i >= 300) lateKbit += bytesPerFrame * 8 / 1000.0;
    }
    EXPECT_EQ(opt_.GetInputFrameRate(), 30u);
    if (bytesPerFrame <= 1250) {
      EXPECT_EQ(drops, 0);
    } else {
      EXPECT_NEAR(lateKbit / 10, 300, 30) << bytesPerFrame;  // the last 10 s
    }
  }
}

TEST(FrameDropperTest, KeyFrameSpreadAndNacks) {
  VCMFrameDropper d;
  d.SetTargetBitrateKbit(300);
  for (int i = 0; i < 30; ++i) {
    d.Leak(30);
    d.UpdateWithEncodedData(1000, true);
  }
  // A key frame four times the usual size: not a burst of drops right after it.
  d.Leak(30);
  d.UpdateWithEncodedData(4000, false);
  d.Leak(30);
  EXPECT_FALSE(d.DropFrame());
  // Retransmissions spend the same budget.
  d.UpdateNack(100);
  EXPECT_TRUE(d.DropFrame());
  d.Enable(false);
  EXPECT_FALSE(d.DropFrame());
  d.Enable(true);
  d.Reset();
  EXPECT_FALSE(d.DropFrame());
  d.SetTargetBitrateKbit(0);
  d.UpdateNack(1000);
  EXPECT_FALSE(d.DropFrame());  // no target: nothing to hold to
}

}  // namespace
}  // namespace webrtc
