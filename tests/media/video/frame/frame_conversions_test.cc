// What the ffmpeg comparison cannot see: parameters carried by the
// conversions, their refusals, and that no conversion writes or reads past
// the buffers it was given (the sanitizer build turns that into a failure).
#include "frame/frame_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace webrtc {
namespace {

void MakeI420(VideoFrame& f, uint32_t w, uint32_t h) {
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  std::vector<uint8_t> pixels(size);
  for (uint32_t i = 0; i < size; ++i) pixels[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(0, f.SetVideoData(size, pixels.data()));
  f.SetType(kVideoI420);
  f.SetWidth(w);
  f.SetHeight(h);
}

// A destination sized for w x h, without pixels yet.
void MakeTarget(VideoFrame& f, uint32_t w, uint32_t h) {
  ASSERT_EQ(0, f.VerifyAndAllocate(CalcBufferSize(kVideoI420, w, h)));
  f.SetWidth(w);
  f.SetHeight(h);
}

TEST(ScaleI420, RefusesBadArgumentsAndShortBuffers) {
  VideoFrame src, dst;
  MakeI420(src, 64, 48);
  MakeTarget(dst, 32, 24);
  EXPECT_EQ(0, ScaleI420(src, dst, kScaleBilinear, kScaleStretch));
  EXPECT_EQ(CalcBufferSize(kVideoI420, 32, 24), dst.Length());
  EXPECT_EQ(0, ScaleI420(src, dst, kScaleBox, kScaleCropCenter));
  EXPECT_EQ(-1, ScaleI420(src, dst, static_cast<ScaleMethod>(3), kScaleStretch));
  EXPECT_EQ(-1, ScaleI420(src, dst, kScaleBilinear, static_cast<ScaleKeepAspectRatioMode>(3)));
  EXPECT_EQ(-1, ScaleI420(src, src, kScaleBilinear, kScaleStretch));

  // A destination whose stated size is larger than its buffer.
  VideoFrame small;
  MakeTarget(small, 16, 16);
  small.SetWidth(32);
  small.SetHeight(24);
  EXPECT_EQ(-1, ScaleI420(src, small, kScaleBilinear, kScaleStretch));
  EXPECT_EQ(-1, ScaleI420(src, small, kScaleBilinear, kScaleLetterbox));

  // A source whose pixels are shorter than its stated size.
  VideoFrame shortSrc;
  MakeI420(shortSrc, 64, 48);
  shortSrc.SetLength(100);
  EXPECT_EQ(-1, ScaleI420(shortSrc, dst, kScaleBilinear, kScaleStretch));
}

TEST(ScaleI420, LetterboxBlanksTheDestinationAndFails) {
  VideoFrame src, dst;
  MakeI420(src, 64, 48);
  MakeTarget(dst, 32, 24);
  std::memset(dst.Buffer(), 0x55, dst.Capacity());
  EXPECT_EQ(-1, ScaleI420(src, dst, kScaleBilinear, kScaleLetterbox));
  const std::vector<uint8_t> zeros(CalcBufferSize(kVideoI420, 32, 24), 0);
  EXPECT_EQ(0, std::memcmp(zeros.data(), dst.Buffer(), zeros.size()));
}

TEST(RotateI420, CarriesParametersAndTurnsSizes) {
  VideoFrame src, dst;
  MakeI420(src, 64, 48);
  src.SetRotation(270);
  src.SetTimeStamp(900);
  src.MutableFaceResult()->valid = true;
  ASSERT_EQ(0, RotateI420(src, dst, kRotate180));
  EXPECT_EQ(64u, dst.Width());
  EXPECT_EQ(90u, dst.Rotation());
  EXPECT_EQ(900u, dst.TimeStamp());
  ASSERT_NE(nullptr, dst.FaceResult());
  EXPECT_TRUE(dst.FaceResult()->valid);
  ASSERT_EQ(0, RotateI420(src, dst, kRotate90));
  EXPECT_EQ(48u, dst.Width());
  EXPECT_EQ(64u, dst.Height());
  EXPECT_EQ(0u, dst.Rotation());
  EXPECT_EQ(src.Length(), dst.Length());

  EXPECT_EQ(-1, RotateI420(src, dst, static_cast<VideoRotationMode>(45)));
  VideoFrame empty;
  EXPECT_EQ(-1, RotateI420(empty, dst, kRotate90));
  int platform = 0;
  src.SetPlatformBuffer(&platform);
  EXPECT_EQ(-1, RotateI420(src, dst, kRotate90));
}

TEST(RotateI420, OddSizesStayInsideTheirBuffers) {
  VideoFrame src, dst, back;
  MakeI420(src, 33, 17);
  ASSERT_EQ(0, RotateI420(src, dst, kRotate90));
  ASSERT_EQ(0, RotateI420(dst, back, kRotate270));
  ASSERT_EQ(src.Length(), back.Length());
  EXPECT_EQ(0, std::memcmp(src.Buffer(), back.Buffer(), src.Length()));
}

TEST(RotateYPlane, TurnsOnlyLumaIntoTheTurnedStride) {
  // 3 x 2 luma:  1 2 3      turned 90 clockwise:  4 1
  //              4 5 6                             5 2
  //                                                6 3
  VideoFrame src, dst;
  MakeI420(src, 3, 2);
  const uint8_t luma[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(src.Buffer(), luma, 6);
  ASSERT_EQ(0, dst.VerifyAndAllocate(6));
  dst.SetWidth(99);
  ASSERT_EQ(0, RotateYPlane(src, dst, kRotate90));
  const uint8_t turned[6] = {4, 1, 5, 2, 6, 3};
  EXPECT_EQ(0, std::memcmp(turned, dst.Buffer(), 6));
  EXPECT_EQ(99u, dst.Width()) << "parameters untouched";

  EXPECT_EQ(-1, RotateYPlane(src, dst, static_cast<VideoRotationMode>(1)));
  VideoFrame tiny;
  ASSERT_EQ(0, tiny.VerifyAndAllocate(5));
  EXPECT_EQ(-1, RotateYPlane(src, tiny, kRotate90));
  int platform = 0;
  src.SetPlatformBuffer(&platform);
  EXPECT_EQ(-1, RotateYPlane(src, dst, kRotate90));
}

TEST(RotateAndCropI420, ResetsRotationAndRefusesWhatItCannotTurn) {
  VideoFrame src, dst;
  MakeI420(src, 64, 48);
  src.SetRotation(90);
  src.SetFaceAngle(180);
  src.SetLocation(kVideoCaptureLocationBack);  // 360 - 180 + 90 = 270
  src.SetTimeStamp(42);
  ASSERT_EQ(0, RotateAndCropI420(src, dst));
  EXPECT_EQ(48u, dst.Width());
  EXPECT_EQ(64u, dst.Height());
  EXPECT_EQ(0u, dst.Rotation());
  EXPECT_EQ(0u, dst.FaceAngle());
  EXPECT_EQ(42u, dst.TimeStamp());
  EXPECT_EQ(CalcBufferSize(kVideoI420, 64, 48), dst.Length());

  src.SetFaceAngle(45);
  EXPECT_EQ(-1, RotateAndCropI420(src, dst));
  src.SetFaceAngle(0);
  int platform = 0;
  src.SetPlatformBuffer(&platform);
  EXPECT_EQ(-1, RotateAndCropI420(src, dst));
  VideoFrame empty;
  EXPECT_EQ(-1, RotateAndCropI420(empty, dst));
}

TEST(CropI420, RefusesRegionsOutsideTheSource) {
  VideoFrame src, dst;
  MakeI420(src, 64, 48);
  src.SetType(kVideoIYUV);
  src.SetCaptureTimeMs(5);
  ASSERT_TRUE(CropI420(src, dst, 32, 48));
  EXPECT_EQ(32u, dst.Width());
  EXPECT_EQ(kVideoI420, dst.Type());
  EXPECT_EQ(5u, dst.CaptureTimeMs());
  EXPECT_EQ(CalcBufferSize(kVideoI420, 32, 48), dst.Length());
  EXPECT_FALSE(CropI420(src, dst, 66, 48));
  EXPECT_FALSE(CropI420(src, dst, 64, 50));
  EXPECT_FALSE(CropI420(src, dst, 0, 48));

  // A platform frame gets only its parameters.
  int platform = 0;
  src.SetPlatformBuffer(&platform);
  VideoFrame other;
  ASSERT_TRUE(CropI420(src, other, 16, 16));
  EXPECT_EQ(16u, other.Width());
  EXPECT_EQ(CalcBufferSize(kVideoI420, 16, 16), other.Length());
}

TEST(FrameConversions, MonochromeAndPlatformBuffers) {
  VideoFrame f;
  MakeI420(f, 8, 4);
  std::vector<uint8_t> luma(f.Buffer(), f.Buffer() + 32);
  ASSERT_EQ(0, ConvertToMonochrome(f));
  EXPECT_EQ(0, std::memcmp(luma.data(), f.Buffer(), 32));
  for (uint32_t i = 32; i < 48; ++i) ASSERT_EQ(128, f.Buffer()[i]) << i;
  VideoFrame empty;
  EXPECT_EQ(0, ConvertToMonochrome(empty));
  EXPECT_TRUE(ConvertPlatformBufferToI420(empty));

  int platform = 0;
  VideoFrame p;
  p.SetWidth(16);
  p.SetHeight(8);
  p.SetPlatformBuffer(&platform);
  EXPECT_EQ(-1, ConvertToMonochrome(p));
  EXPECT_FALSE(ConvertPlatformBufferToI420(p));
  EXPECT_GE(p.Capacity(), 192u);
}

TEST(ConvertToI420, SeparateChromaPlaneStridesAndUnknownLayouts) {
  // NV21 with a padded luma stride and its chroma in a separate buffer.
  const uint32_t w = 4, h = 2, stride = 8;
  std::vector<uint8_t> y(stride * h, 0);
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t c = 0; c < w; ++c) y[r * stride + c] = static_cast<uint8_t>(10 * r + c);
  }
  const uint8_t vu[4] = {200, 100, 201, 101};  // V, U pairs
  std::vector<uint8_t> out(CalcBufferSize(kVideoI420, w, h), 0);
  ASSERT_EQ(0, ConvertToI420(kVideoNV21, y.data(), w, h, out.data(), stride, 0, vu, 4, false));
  const uint8_t expected[12] = {0, 1, 2, 3, 10, 11, 12, 13, 100, 101, 200, 201};
  EXPECT_EQ(0, std::memcmp(expected, out.data(), 12));

  EXPECT_EQ(-1, ConvertToI420(kVideoMJPEG, y.data(), w, h, out.data(), 0, 0, nullptr, 0, false));
  EXPECT_EQ(-1, ConvertToI420(kVideoNV12, nullptr, w, h, out.data(), 0, 0, nullptr, 0, false));
  EXPECT_EQ(-1, ConvertToI420(kVideoNV12, y.data(), w, h, out.data(), 2, 0, nullptr, 0, false))
      << "a stride below the width";
}

// A rectangle converted alone writes what the whole picture's conversion
// writes there, and nothing outside it; rectangles that would split chroma
// samples or leave the picture are refused.
TEST(ConvertABGRRectToI420, WritesOnlyItsRectangleAsTheWholeConversionDoes) {
  const uint32_t w = 16, h = 12;
  std::vector<uint8_t> rgba(4 * w * h);
  std::mt19937 random(3);
  for (uint8_t& b : rgba) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> whole(CalcBufferSize(kVideoI420, w, h));
  ASSERT_EQ(0, ConvertToI420(kVideoABGR, rgba.data(), w, h, whole.data(), 0, 0, nullptr, 0, false));
  const uint32_t x = 4, y = 2, rw = 6, rh = 8;
  std::vector<uint8_t> part(whole.size(), 7);
  std::vector<uint8_t> rect(4 * rw * rh);
  for (uint32_t r = 0; r < rh; ++r)
    std::memcpy(&rect[4 * rw * r], &rgba[4 * (w * (y + r) + x)], 4 * rw);
  ASSERT_EQ(0, ConvertABGRRectToI420(rect.data(), 4 * rw, x, y, rw, rh, part.data(), w, h));
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t c = 0; c < w; ++c) {
      const bool inside = c >= x && c < x + rw && r >= y && r < y + rh;
      EXPECT_EQ(inside ? whole[w * r + c] : 7, part[w * r + c]) << "Y at " << c << "," << r;
    }
  }
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const size_t base = w * h + plane * (w / 2) * (h / 2);
    for (uint32_t r = 0; r < h / 2; ++r) {
      for (uint32_t c = 0; c < w / 2; ++c) {
        const bool inside = c >= x / 2 && c < (x + rw) / 2 && r >= y / 2 && r < (y + rh) / 2;
        EXPECT_EQ(inside ? whole[base + (w / 2) * r + c] : 7, part[base + (w / 2) * r + c])
            << "chroma plane " << plane << " at " << c << "," << r;
      }
    }
  }

  const struct {
    uint32_t x, y, w, h, stride;
    const char* why;
  } refused[] = {
      {1, 2, 6, 8, 24, "an odd left edge"},  {4, 3, 6, 8, 24, "an odd top edge"},
      {4, 2, 5, 8, 20, "an odd width inside"}, {4, 2, 6, 7, 24, "an odd height inside"},
      {12, 2, 6, 8, 24, "past the right edge"}, {4, 6, 6, 8, 24, "past the bottom"},
      {4, 2, 6, 8, 20, "a stride below the row"}, {4, 2, 0, 8, 24, "nothing"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(-1, ConvertABGRRectToI420(rgba.data(), r.stride, r.x, r.y, r.w, r.h, part.data(), w, h)) << r.why;
  // A rectangle may end in an odd size where the picture does.
  std::vector<uint8_t> odd(CalcBufferSize(kVideoI420, 5, 3));
  EXPECT_EQ(0, ConvertABGRRectToI420(rgba.data(), 4 * 3, 2, 2, 3, 1, odd.data(), 5, 3));
}

// The CPU colour filter: an identity table gives the picture back within
// the RGB round trip, an inverting one the negative, alpha left alone.
TEST(ApplyRgbTableToI420, IdentityKeepsAndInversionNegates) {
  const uint32_t w = 8, h = 4;
  std::vector<uint8_t> grey(CalcBufferSize(kVideoI420, w, h), 128);
  std::fill(grey.begin(), grey.begin() + w * h, 60);
  std::vector<uint8_t> identity(1024), invert(1024);
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 4; ++c) {
      identity[4 * v + c] = static_cast<uint8_t>(v);
      invert[4 * v + c] = static_cast<uint8_t>(c == 3 ? 0 : 255 - v);
    }
  }
  std::vector<uint8_t> scratch, kept = grey, negated = grey;
  ASSERT_EQ(0, ApplyRgbTableToI420(kept.data(), w, h, identity.data(), scratch));
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(grey[i], kept[i], 1) << i;
  ASSERT_EQ(0, ApplyRgbTableToI420(negated.data(), w, h, invert.data(), scratch));
  // Y 60 is RGB 51 (BT.601 video range); its negative 204 is Y 191.
  for (uint32_t i = 0; i < w * h; ++i) EXPECT_NEAR(191, negated[i], 1) << i;
  for (size_t i = w * h; i < negated.size(); ++i) EXPECT_NEAR(128, negated[i], 1) << i;
  EXPECT_EQ(-1, ApplyRgbTableToI420(negated.data(), 0, h, invert.data(), scratch));
  EXPECT_EQ(-1, ApplyRgbTableToI420(negated.data(), w, h, nullptr, scratch));
}

// Odd widths: packed 4:2:2 rows end in a whole pixel pair, and
// semi-planar chroma rows need (width + 1) / 2 whole pairs.
TEST(ConvertToI420, OddWidthsNeedWholeChromaRows) {
  const uint32_t w = 3, h = 2;
  std::vector<uint8_t> out(CalcBufferSize(kVideoI420, w, h), 0);
  // Y0 U Y1 V | Y2 U Y(hidden) V per row: 8 bytes a row, not 2 * width.
  ASSERT_EQ(16u, CalcBufferSize(kVideoYUY2, w, h));
  const std::vector<uint8_t> yuy2 = {10, 128, 11, 128, 12, 128, 99, 128,
                                     20, 128, 21, 128, 22, 128, 99, 128};
  ASSERT_EQ(0, ConvertToI420(kVideoYUY2, yuy2.data(), w, h, out.data(), 0, 0, nullptr, 0, false));
  const uint8_t luma[6] = {10, 11, 12, 20, 21, 22};
  EXPECT_EQ(0, std::memcmp(luma, out.data(), sizeof luma));

  // Y Y Y / Y Y Y, then one chroma row of two U,V pairs (stride 4).
  const uint8_t nv12[10] = {1, 2, 3, 4, 5, 6, 100, 200, 101, 201};
  EXPECT_EQ(-1, ConvertToI420(kVideoNV12, nv12, w, h, out.data(), 0, 0, nullptr, 3, false))
      << "chroma rows of the luma stride would overlap";
  const uint8_t expected[10] = {1, 2, 3, 4, 5, 6, 100, 101, 200, 201};
  for (uint32_t uvStride : {4u, 0u}) {  // 0: whole pairs after a packed luma plane
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(0, ConvertToI420(kVideoNV12, nv12, w, h, out.data(), 0, 0, nullptr, uvStride, false));
    EXPECT_EQ(0, std::memcmp(expected, out.data(), sizeof expected));
  }
}

TEST(ConvertI420ToRGB565, GreyStaysGrey) {
  const uint32_t w = 4, h = 2;
  std::vector<uint8_t> i420(CalcBufferSize(kVideoI420, w, h), 128);
  std::vector<uint8_t> rgb(w * h * 2, 0);
  ASSERT_EQ(0, ConvertI420ToRGB565(i420.data(), rgb.data(), w, h));
  const uint16_t px = static_cast<uint16_t>(rgb[0] | (rgb[1] << 8));
  const int r = (px >> 11) << 3, g = ((px >> 5) & 63) << 2, b = (px & 31) << 3;
  EXPECT_NEAR(130, r, 8);
  EXPECT_NEAR(130, g, 8);
  EXPECT_NEAR(130, b, 8);
  EXPECT_EQ(-1, ConvertI420ToRGB565(nullptr, rgb.data(), w, h));
}

// Odd sizes as decoders and cameras report them, with every buffer exactly
// as large as CalcBufferSize says (heap blocks of that size, so the
// sanitizer build reports a single byte read or written beyond): the size
// rule and every conversion agree on what an odd picture holds.
TEST(FrameConversions, OddSizesAgreeWithTheSizeRule) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 3}, {641, 481}, {4097, 3}};
  const VideoType layouts[] = {kVideoI420, kVideoIYUV, kVideoYV12, kVideoYUY2, kVideoUYVY,
                               kVideoNV12, kVideoNV21, kVideoABGR, kVideoARGB32};
  for (const auto& size : sizes) {
    const uint32_t w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const uint32_t i420 = CalcBufferSize(kVideoI420, w, h);
    ASSERT_EQ(uint64_t{w} * h + 2 * ((w + 1) / 2) * ((h + 1) / 2), i420);
    for (VideoType type : layouts) {
      SCOPED_TRACE(testing::Message() << "layout " << type);
      // 32-bit layouts have no size of their own: width x height x 4.
      const uint32_t srcSize = (type == kVideoABGR || type == kVideoARGB32) ? w * h * 4 : CalcBufferSize(type, w, h);
      std::vector<uint8_t> src(srcSize);
      for (uint32_t i = 0; i < srcSize; ++i) src[i] = static_cast<uint8_t>(i * 7);
      std::vector<uint8_t> dst(i420);
      ASSERT_EQ(0, ConvertToI420(type, src.data(), w, h, dst.data(), 0, 0, nullptr, 0, false));
      if (type == kVideoI420) {
        EXPECT_EQ(src, dst);
      }
    }
    std::vector<uint8_t> planar(i420, 128);
    std::vector<uint8_t> rgb(CalcBufferSize(kVideoRGB565, w, h));
    EXPECT_EQ(0, ConvertI420ToRGB565(planar.data(), rgb.data(), w, h));

    // Frames whose length is the size rule's: every frame conversion takes
    // them, and turning, cropping and scaling give back the same picture.
    VideoFrame frame, turned, back, cropped, upright, scaled;
    MakeI420(frame, w, h);
    ASSERT_EQ(i420, frame.Length());
    ASSERT_EQ(0, RotateI420(frame, turned, kRotate90));
    EXPECT_EQ(CalcBufferSize(kVideoI420, h, w), turned.Length());
    ASSERT_EQ(0, RotateI420(turned, back, kRotate270));
    ASSERT_EQ(i420, back.Length());
    EXPECT_EQ(0, std::memcmp(frame.Buffer(), back.Buffer(), i420));
    ASSERT_TRUE(CropI420(frame, cropped, w, h));
    ASSERT_EQ(i420, cropped.Length());
    EXPECT_EQ(0, std::memcmp(frame.Buffer(), cropped.Buffer(), i420));
    ASSERT_EQ(0, RotateAndCropI420(frame, upright));
    EXPECT_EQ(i420, upright.Length());
    MakeTarget(scaled, w, h);
    ASSERT_EQ(0, ScaleI420(frame, scaled, kScaleBox, kScaleStretch));
    ASSERT_EQ(i420, scaled.Length());
    EXPECT_EQ(0, std::memcmp(frame.Buffer(), scaled.Buffer(), i420));
    ASSERT_EQ(0, ConvertToMonochrome(frame));
    EXPECT_TRUE(std::all_of(frame.Buffer() + size_t{w} * h, frame.Buffer() + i420,
                            [](uint8_t b) { return b == 128; }));
  }
}

// Sizes and lengths as a broken camera or decoder might report them: every
// conversion must refuse or stay inside its buffers (checked by the
// sanitizer build), and a success must leave a consistent frame.
TEST(FrameConversions, InconsistentSizesNeverOverrun) {
  std::mt19937 rng(6101);
  const int rotations[] = {0, 90, 180, 270, 45};
  int scaled = 0, turnedOk = 0, uprightOk = 0, croppedOk = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const uint32_t w = rng() % 40, h = rng() % 40;
    // Half of the cases consistent, so that the success paths run too.
    const bool sane = rng() % 2;
    const uint32_t need = CalcBufferSize(kVideoI420, w, h);
    const uint32_t capacity = sane && need ? need + rng() % 4 : 1 + rng() % (need + 16);
    VideoFrame src, dst;
    ASSERT_EQ(0, src.VerifyAndAllocate(capacity));
    std::memset(src.Buffer(), 0x40, capacity);
    src.SetLength(sane ? std::min(need, capacity) : rng() % (capacity + 1));
    src.SetWidth(w);
    src.SetHeight(h);
    src.SetRotation(static_cast<uint16_t>(rotations[rng() % 5]));
    src.SetFaceAngle(static_cast<uint16_t>(rotations[rng() % 5]));
    src.SetLocation(static_cast<VideoCaptureDeviceLocation>(rng() % 4));
    const uint32_t dw = rng() % 40, dh = rng() % 40;
    if (dw && dh) {
      const uint32_t dstNeed = CalcBufferSize(kVideoI420, dw, dh);
      ASSERT_EQ(0, dst.VerifyAndAllocate(rng() % 2 ? dstNeed : 1 + rng() % (dstNeed + 8)));
    }
    dst.SetWidth(dw);
    dst.SetHeight(dh);

    if (ScaleI420(src, dst, static_cast<ScaleMethod>(rng() % 3),
                  static_cast<ScaleKeepAspectRatioMode>(rng() % 3)) == 0) {
      ASSERT_LE(CalcBufferSize(kVideoI420, dw, dh), dst.Capacity());
      ++scaled;
    }
    VideoFrame turned;
    if (RotateI420(src, turned, static_cast<VideoRotationMode>(rotations[rng() % 5])) == 0) {
      ASSERT_GE(turned.Capacity(), CalcBufferSize(kVideoI420, turned.Width(), turned.Height()));
      ++turnedOk;
    }
    VideoFrame luma;
    if (rng() % 2) luma.VerifyAndAllocate(1 + rng() % (w * h + 1));
    RotateYPlane(src, luma, static_cast<VideoRotationMode>(rotations[rng() % 5]));
    VideoFrame upright;
    if (RotateAndCropI420(src, upright) == 0) {
      ASSERT_EQ(CalcBufferSize(kVideoI420, upright.Width(), upright.Height()), upright.Length());
      ASSERT_LE(upright.Length(), upright.Capacity());
      ++uprightOk;
    }
    VideoFrame cropped;
    const bool inside = rng() % 2;
    if (CropI420(src, cropped, inside ? rng() % (w + 1) : rng() % 42,
                 inside ? rng() % (h + 1) : rng() % 42)) {
      ASSERT_EQ(CalcBufferSize(kVideoI420, cropped.Width(), cropped.Height()), cropped.Length());
      ++croppedOk;
    }
    VideoFrame grey;
    grey.CopyFrame(src);
    ConvertToMonochrome(grey);
  }
  // The success paths must be reached too, or the loop proves little.
  EXPECT_GT(scaled, 50);
  EXPECT_GT(turnedOk, 50);
  EXPECT_GT(uprightOk, 50);
  EXPECT_GT(croppedOk, 50);
  std::printf("successes: scale %d, rotate %d, upright %d, crop %d of 4000\n", scaled, turnedOk,
              uprightOk, croppedOk);
}

}  // namespace
}  // namespace webrtc
