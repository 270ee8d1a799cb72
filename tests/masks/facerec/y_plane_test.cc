/*
 * Checks how a frame's luma plane is shrunk, cut and turned. Fill gives every luma pixel a byte
 * computed from its position, and Luma repeats that formula, so a test can tell which source pixel
 * an output byte came from; the two must stay the same. Both functions under test return a
 * reference either to the source, when it is left as it is, or to the caller's destination frame,
 * and comparing addresses shows which path was taken.
 */
#include "facerec/y_plane.h"

#include <gtest/gtest.h>

#include "frame/video_frame.h"

namespace {

// A W x H I420 frame whose luma is a function of the position, so that
// where each byte came from can be told.
void Fill(webrtc::VideoFrame& f, uint32_t w, uint32_t h) {
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  ASSERT_EQ(f.VerifyAndAllocate(size), 0);
  f.SetLength(size);
  f.SetWidth(w);
  f.SetHeight(h);
  f.SetType(webrtc::kVideoI420);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) f.Buffer()[y * w + x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
}

uint8_t Luma(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 13); }

TEST(ResizeYPlane, ReducesEachRegionSizeToAboutTheAnalysisArea) {
  // The wanted scale is the square root of 76800 over the region's area. For 1920 x 1080 that is
  // sqrt(76800 / 2073600) = 0.19245; for 480 x 270 it is about 0.77, so 3/4, and 202.5 rows are
  // cut to 202.
  struct Case {
    uint32_t srcW, srcH, w, h, outW, outH;
  } cases[] = {
      {640, 480, 640, 480, 320, 240},   // 1/2
      {1280, 720, 1280, 720, 320, 180}, // 1/4
      {1920, 1080, 1920, 1080, 480, 270},  // 1/4 is nearer to 0.19245 than 1/8
      {480, 270, 480, 270, 360, 202},   // the tracker's own call on that: 3/4
      {1280, 720, 960, 720, 240, 180},  // a 4:3 crop of 16:9: 1/4 (0.333 is nearer 1/4)
      {640, 480, 800, 600, 320, 240},   // a region larger than the frame is the frame
  };
  for (const Case& c : cases) {
    webrtc::VideoFrame src, dst;
    Fill(src, c.srcW, c.srcH);
    src.SetTimeStamp(1234);
    src.SetLocation(webrtc::kVideoCaptureLocationFront);
    src.MutableFaceResult()->valid = true;
    src.MutableFaceResult()->timestamp = 99;
    const webrtc::VideoFrame& out = mask::ResizeYPlaneIfRequired(src, dst, c.w, c.h);
    ASSERT_EQ(&out, &dst) << c.srcW << "x" << c.srcH;
    EXPECT_EQ(out.Width(), c.outW);
    EXPECT_EQ(out.Height(), c.outH);
    // The output holds luma alone although its type still says I420, so chroma must not be read
    // from it.
    EXPECT_EQ(out.Length(), c.outW * c.outH);
    EXPECT_EQ(out.Type(), webrtc::kVideoI420);
    EXPECT_EQ(out.TimeStamp(), 1234u);
    EXPECT_EQ(out.Location(), webrtc::kVideoCaptureLocationFront);
    ASSERT_NE(out.FaceResult(), nullptr);
    EXPECT_EQ(out.FaceResult()->timestamp, 99u);
  }
}

TEST(ResizeYPlane, SmallRegionsAreCutFromTheCentreOrPassedThrough) {
  webrtc::VideoFrame src, dst;
  Fill(src, 320, 240);
  EXPECT_EQ(&mask::ResizeYPlaneIfRequired(src, dst, 320, 240), &src);
  EXPECT_EQ(&mask::ResizeYPlaneIfRequired(src, src, 160, 120), &src);

  Fill(src, 640, 480);
  // The cut starts at column (640 - 320) / 2 = 160 and row (480 - 240) / 2 = 120.
  const webrtc::VideoFrame& out = mask::ResizeYPlaneIfRequired(src, dst, 320, 240);  // 76800: not reduced
  ASSERT_EQ(&out, &dst);
  ASSERT_EQ(out.Width(), 320u);
  ASSERT_EQ(out.Height(), 240u);
  for (uint32_t y : {0u, 100u, 239u}) {
    for (uint32_t x : {0u, 150u, 319u}) EXPECT_EQ(out.Buffer()[y * 320 + x], Luma(160 + x, 120 + y));
  }
  // A region an odd number of rows shorter than the frame starts on a row.
  Fill(src, 200, 121);
  // One spare row halves to 0 and 100 spare columns to 50. Halving the byte offset 200 * 1 instead
  // would start 100 bytes in, in the middle of a row.
  const webrtc::VideoFrame& odd = mask::ResizeYPlaneIfRequired(src, dst, 100, 120);
  ASSERT_EQ(&odd, &dst);
  for (uint32_t y : {0u, 60u, 119u}) {
    for (uint32_t x : {0u, 99u}) EXPECT_EQ(odd.Buffer()[y * 100 + x], Luma(50 + x, y)) << x << "," << y;
  }
}

TEST(ResizeYPlane, AFrameWithoutItsLumaIsLeftAlone) {
  webrtc::VideoFrame src, dst;
  Fill(src, 640, 480);
  // One row short of a full luma plane.
  src.SetLength(640 * 479);
  EXPECT_EQ(&mask::ResizeYPlaneIfRequired(src, dst, 640, 480), &src);
  webrtc::VideoFrame empty;
  empty.SetWidth(640);
  empty.SetHeight(480);
  EXPECT_EQ(&mask::ResizeYPlaneIfRequired(empty, dst, 640, 480), &empty);
}

TEST(RotateYPlane, TurnsByRotationAndFaceAngle) {
  // On the front camera the two angles add, (270 + 180) mod 360 = 90; on the back camera the face
  // angle is subtracted, (0 - 90) mod 360 = 270.
  struct Case {
    uint16_t rotation, faceAngle;
    webrtc::VideoCaptureDeviceLocation location;
    int angle;  // expected turn, degrees clockwise
  } cases[] = {
      {90, 0, webrtc::kVideoCaptureLocationFront, 90},
      {0, 90, webrtc::kVideoCaptureLocationBack, 270},
      {180, 0, webrtc::kVideoCaptureLocationUnknown, 180},
      {270, 180, webrtc::kVideoCaptureLocationFront, 90},
  };
  const uint32_t W = 8, H = 6;
  for (const Case& c : cases) {
    webrtc::VideoFrame src, dst;
    Fill(src, W, H);
    src.SetRotation(c.rotation);
    src.SetFaceAngle(c.faceAngle);
    src.SetLocation(c.location);
    const webrtc::VideoFrame& out = mask::RotateYPlaneIfRequired(src, dst, true, false);
    ASSERT_EQ(&out, &dst) << c.angle;
    const bool swap = c.angle != 180;
    ASSERT_EQ(out.Width(), swap ? H : W);
    ASSERT_EQ(out.Height(), swap ? W : H);
    EXPECT_EQ(out.Rotation(), 0);
    EXPECT_EQ(out.Length(), W * H);
    EXPECT_EQ(out.Location(), c.location);
    // Where the source's top-left pixel went.
    const uint32_t ow = out.Width(), oh = out.Height();
    // Clockwise, the top-left pixel goes to the top right at 90, (5, 0), to the bottom right at
    // 180, (7, 5), and to the bottom left at 270, (0, 7).
    const uint32_t x = c.angle == 90 ? ow - 1 : c.angle == 180 ? ow - 1 : 0;
    const uint32_t y = c.angle == 90 ? 0 : oh - 1;
    EXPECT_EQ(out.Buffer()[y * ow + x], Luma(0, 0)) << c.angle;
  }
  webrtc::VideoFrame src, dst;
  Fill(src, W, H);
  src.SetRotation(90);
  src.SetFaceAngle(270);
  EXPECT_EQ(&mask::RotateYPlaneIfRequired(src, dst, true, false), &src);  // upright already
  const webrtc::VideoFrame& whole = mask::RotateYPlaneIfRequired(src, dst, true, false);
  EXPECT_EQ(&whole, &src);
  src.SetFaceAngle(0);
  // The last argument keeps chroma as well: 48 luma and 24 chroma bytes, 72 in all, where the loop
  // above got 48.
  const webrtc::VideoFrame& all = mask::RotateYPlaneIfRequired(src, dst, true, true);
  ASSERT_EQ(&all, &dst);
  EXPECT_EQ(all.Length(), webrtc::CalcBufferSize(webrtc::kVideoI420, H, W));
  EXPECT_EQ(all.Rotation(), 0);
}

}  // namespace
