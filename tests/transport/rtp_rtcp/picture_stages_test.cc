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

// Stages whose times move against each other (the due time is fixed from
// the capture, so a picture long in the encoder waits less to be due): the
// stages' shares add up to the median whole. The medians of the stages
// themselves would give 40 + 40 + 60 ms for pictures that all take 100.
TEST(PictureStagesTest, StagesAddUpToTheWhole) {
  PictureStages stages(4);
  for (uint32_t n = 0; n < PictureStages::kPictures; ++n) {
    const uint32_t ts = n * 3000, at = 1000 + n * 33, encoder = n % 2 * 40, network = n / 2 % 2 * 40;
    stages.Mark(ts, 0, at);
    stages.Mark(ts, 1, at + encoder);
    stages.Mark(ts, 2, at + encoder + network);
    stages.Mark(ts, 3, at + 100);
  }
  PictureStages::Medians m = stages.Account();
  EXPECT_EQ(m.total, 100);
  EXPECT_EQ(m.between[0] + m.between[1] + m.between[2], 100);
  EXPECT_EQ(m.between[0], 40);
  EXPECT_EQ(m.between[1], 0);
  EXPECT_EQ(m.between[2], 60);
}

// A busy encoder drops every second picture: those give way first, and the
// account covers the last kPictures that went all the way, as the peer's
// does.
TEST(PictureStagesTest, DroppedPicturesGiveWayFirst) {
  PictureStages stages(2);
  for (uint32_t n = 0; n < 4 * PictureStages::kPictures; ++n) {
    stages.Mark(n * 3000, 0, n * 40);
    if (n % 2 == 0) stages.Mark(n * 3000, 1, n * 40 + (n < 2 * PictureStages::kPictures ? 50 : 10));
  }
  PictureStages::Medians m = stages.Account();
  EXPECT_EQ(m.pictures, PictureStages::kPictures - 1);  // and the last, dropped one still in the table
  EXPECT_EQ(m.total, 10);
}

}  // namespace
}  // namespace webrtc
