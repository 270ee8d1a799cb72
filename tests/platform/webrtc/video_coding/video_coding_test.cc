// The frame decimator's rates and spreading, and the reference picture
// selection's answers to slice losses and acknowledgements.
#include <gtest/gtest.h>

#include <vector>

#include "video_coding/reference_picture_selection.h"
#include "video_coding/video_decimator.h"

namespace webrtc {
namespace {

// Frames every `interval` ms for `ms` ms; returns which were kept.
std::vector<bool> Feed(VPMVideoDecimator& d, uint32_t start, double interval, uint32_t ms) {
  std::vector<bool> kept;
  for (double t = 0; t < ms; t += interval) kept.push_back(!d.UpdateIncomingFrameRate(start + static_cast<uint32_t>(t)));
  return kept;
}

TEST(VideoDecimator, KeepsEverythingAtOrBelowTheTarget) {
  struct Case {
    uint32_t target;
    double interval;
  } cases[] = {{30, 1000.0 / 30}, {30, 1000.0 / 15}, {0, 1000.0 / 60}};
  for (const Case& c : cases) {
    VPMVideoDecimator d;
    d.SetTargetFrameRate(c.target);
    for (bool k : Feed(d, 5000, c.interval, 3000)) EXPECT_TRUE(k) << c.target << " " << c.interval;
  }
}

TEST(VideoDecimator, HoldsSixtyToTheTargetEvenly) {
  VPMVideoDecimator d;
  d.SetTargetFrameRate(25);
  const std::vector<bool> kept = Feed(d, 0xFFFFF000u, 1000.0 / 60, 4000);  // across the tick's wrap
  int total = 0, run = 0, longestDropRun = 0;
  for (size_t i = 60; i < kept.size(); ++i) {
    total += kept[i];
    run = kept[i] ? 0 : run + 1;
    longestDropRun = std::max(longestDropRun, run);
  }
  const double seconds = (kept.size() - 60) / 60.0;
  EXPECT_NEAR(total / seconds, 25, 1.5);
  EXPECT_LE(longestDropRun, 2);
  EXPECT_NEAR(d.InputFrameRate(0xFFFFF000u + 4000), 60, 2);
  EXPECT_NEAR(d.DecimatedFrameRate(0xFFFFF000u + 4000), 25, 2);
  // A second without frames: nothing is known any more.
  EXPECT_EQ(d.InputFrameRate(0xFFFFF000u + 6000), 0u);
}

constexpr uint32_t kMs = 90;

TEST(ReferencePictureSelection, RecoversFromGoldenAfterASliceLoss) {
  ReferencePictureSelection rps;
  rps.EncodedKeyFrame(0);
  EXPECT_EQ(rps.EncodeFlags(false, 3000), ReferencePictureSelection::kOrdinaryFlags);
  // An SLI: the next picture predicts from golden only and becomes golden.
  EXPECT_TRUE(rps.ReceivedSLI(6000, 100));
  const int flags = rps.EncodeFlags(true, 6000);
  EXPECT_EQ(flags, ReferencePictureSelection::kRecoveryFlags);
  EXPECT_TRUE(flags & ReferencePictureSelection::kNoRefLast);
  EXPECT_FALSE(flags & ReferencePictureSelection::kKeyFrame);
  rps.EncodedRecoveryFrame(6000, true);
  // Within one round trip of the recovery picture an SLI is answered already.
  EXPECT_FALSE(rps.ReceivedSLI(6000 + 99 * kMs, 100));
  EXPECT_TRUE(rps.ReceivedSLI(6000 + 101 * kMs, 100));
}

TEST(ReferencePictureSelection, AcknowledgementsDecideWhetherGoldenCanBeTrusted) {
  // A peer that acknowledges pictures: an unacknowledged golden older than a
  // round trip may itself be lost, so an SLI gets a key frame.
  ReferencePictureSelection acked;
  acked.EncodedKeyFrame(0);
  acked.ReceivedRPSI(0);
  EXPECT_TRUE(acked.GoldenSafe());
  EXPECT_EQ(acked.EncodeFlags(acked.ReceivedSLI(9000, 50), 9000), ReferencePictureSelection::kRecoveryFlags);
  acked.EncodedRecoveryFrame(9000, true);
  EXPECT_FALSE(acked.GoldenSafe());
  acked.ReceivedRPSI(8999);  // not golden: ignored
  EXPECT_FALSE(acked.GoldenSafe());
  EXPECT_EQ(acked.EncodeFlags(acked.ReceivedSLI(30000, 50), 30000), ReferencePictureSelection::kKeyFrame);

  // A peer that never acknowledges always gets recovery pictures.
  ReferencePictureSelection silent;
  silent.EncodedKeyFrame(0);
  EXPECT_EQ(silent.EncodeFlags(silent.ReceivedSLI(9000, 50), 9000), ReferencePictureSelection::kRecoveryFlags);
  silent.EncodedRecoveryFrame(9000, true);
  EXPECT_EQ(silent.EncodeFlags(silent.ReceivedSLI(30000, 50), 30000), ReferencePictureSelection::kRecoveryFlags);

  // No golden at all (a new codec before its key frame): a key frame.
  ReferencePictureSelection fresh;
  EXPECT_EQ(fresh.EncodeFlags(true, 0), ReferencePictureSelection::kKeyFrame);
  EXPECT_EQ(fresh.EncodeFlags(false, 0), ReferencePictureSelection::kOrdinaryFlags);
}

}  // namespace
}  // namespace webrtc
