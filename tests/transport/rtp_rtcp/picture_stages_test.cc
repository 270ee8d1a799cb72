#include "transport/rtp_rtcp/picture_stages.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

// Medians between stages over the pictures that reached them all (a
// picture's last packet is its latest mark, a late first mark is ignored),
// the oldest pictures giving way, and the account printed only when it
// moved, at most once a second, or at the end.
TEST(PictureStagesTest, MediansOverTheLastCompletePictures) {
  PictureStages stages(3);
  for (uint32_t n = 0; n < PictureStages::kPictures + 10; ++n) {
    const uint32_t ts = n * 3000, at = 1000 + n * 33;
    stages.Mark(ts, 0, at);
    stages.Mark(ts, 1, at + (n < 10 ? 500 : 4));  // the first ten give way to newer ones
    stages.Mark(ts, 1, at + 900);                 // ignored: the first mark holds
    stages.MarkLatest(ts, 2, at + 5);
    stages.MarkLatest(ts, 2, at + 4 + n % 3 * 4);  // its last packet, when later
  }
  stages.Mark(99, 0, 5000);  // a picture that went no further is left out
  PictureStages::Medians m = stages.Account();
  EXPECT_EQ(m.pictures, PictureStages::kPictures - 1);
  EXPECT_EQ(m.between[0], 4);
  EXPECT_EQ(m.between[1], 4);  // 5 - 4 or 8 - 4 or 12 - 4 ms
  EXPECT_EQ(m.total, 8);
  PictureStages::Medians out;
  EXPECT_TRUE(stages.AccountToReport(10000, false, &out));
  EXPECT_FALSE(stages.AccountToReport(12000, false, &out)) << "nothing moved";
  EXPECT_TRUE(stages.AccountToReport(12000, true, &out)) << "the end";
  EXPECT_EQ(CaptureMsOf(5000 * 90, 5010), 5000u);
  EXPECT_EQ(CaptureMsOf(5000 * 90, 4998), 5000u) << "a stamp a little ahead";
}

}  // namespace
}  // namespace webrtc
