/*
 * Checks the video frame container: how many bytes a picture of a given layout needs, who owns the
 * pixels and the face result after a copy or a swap, and how crop and resize sizes are worked out.
 * The size tests run tables of inputs and expected outputs through stateless functions. The frame
 * tests are sequences instead, where a step relies on the capacity, length and pointers left by
 * the steps before it. Two helpers fill and compare the plain parameters, while pixels, platform
 * pointer and face result are checked in the tests themselves.
 */
#include "frame/video_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace webrtc {
namespace {

// The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, the first 256 are all different, so a
// shifted or partial copy shows up in memcmp.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  return data;
}

TEST(CalcBufferSize, FollowsTheLayoutTable) {
  struct Case {
    int type;
    uint32_t expected;
  };
  // 640 x 480 = 307200 pixels.
  const Case cases[] = {
      {0, 0xFFFFFFFFu}, {1, 460800}, {2, 460800},  {3, 921600},  {4, 1228800},
      {5, 614400},      {6, 614400}, {7, 614400},  {8, 614400},  {9, 460800},
      {10, 614400},     {11, 0xFFFFFFFFu},         {12, 460800}, {13, 460800},
      {14, 0xFFFFFFFFu}, {15, 0xFFFFFFFFu},        {16, 0xFFFFFFFFu}, {17, 0xFFFFFFFFu},
  };
  // EXPECT, not ASSERT, lets the loop go on after a mismatch, and the streamed type number tells
  // which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CalcBufferSize(static_cast<VideoType>(c.type), 640, 480))
        << "type " << c.type;
  }
}

// Odd sides count whole chroma samples (what the conversions write); even
// sides are the plain bits-per-pixel product.
TEST(CalcBufferSize, OddSizesCountWholeChromaSamples) {
  struct Case {
    VideoType type;
    uint32_t width, height, expected;
  };
  // For 3x3 I420, luma takes 9 bytes and each chroma plane 2x2, so 9 + 2 * 4 = 17. YUY2 stores
  // pixels in pairs of 4 bytes, so a width of 3 needs two pairs, 8 bytes. A zero side gives 0, not
  // the refusal value.
  const Case cases[] = {
      {kVideoI420, 1, 1, 3},           {kVideoI420, 3, 3, 17},
      {kVideoNV12, 641, 481, 308321 + 2 * 321 * 241},
      {kVideoYV12, 4097, 3, 12291 + 2 * 2049 * 2},
      {kVideoI420, 4, 2, 12},          {kVideoYUY2, 3, 1, 8},
      {kVideoUYVY, 4, 1, 8},           {kVideoRGB565, 3, 3, 18},
      {kVideoRGB24, 3, 3, 27},         {kVideoARGB, 1, 1, 4},
      {kVideoI420, 0, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CalcBufferSize(c.type, c.width, c.height))
        << "layout " << c.type << " " << c.width << "x" << c.height;
  }
}

TEST(CalcBufferSize, RefusesSizesThatWouldWrapOrExceedTheCap) {
  // 65536 x 65536 x 4 wraps to 0 in 32 bits.
  EXPECT_EQ(0xFFFFFFFFu, CalcBufferSize(kVideoARGB, 65536, 65536));
  // Rounding such a side up with a 32-bit + 1 would itself wrap to 0, so chroma sizes need care as
  // well as the product.
  EXPECT_EQ(0xFFFFFFFFu, CalcBufferSize(kVideoI420, 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_EQ(0xFFFFFFFFu, CalcBufferSize(kVideoARGB, 8192, 8193));
  // 8192 x 8192 x 4 = 268435456 is exactly the cap and still accepted; one more row, 32768 bytes,
  // is refused.
  EXPECT_EQ(kMaxFrameBytes, CalcBufferSize(kVideoARGB, 8192, 8192));
}

TEST(VideoFrame, AllocationIsAlignedAndReusedWhenLargeEnough) {
  VideoFrame frame(kVideoI420);
  EXPECT_EQ(kVideoI420, frame.Type());
  EXPECT_EQ(nullptr, frame.Buffer());
  EXPECT_EQ(-1, frame.VerifyAndAllocate(0));
  EXPECT_EQ(nullptr, frame.Buffer());

  const std::vector<uint8_t> data = Ramp(1000);
  // The first fill also allocates, and Capacity becomes exactly the requested 1000 with no
  // rounding up.
  ASSERT_EQ(0, frame.SetVideoData(1000, data.data()));
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(frame.Buffer()) % 128);
  EXPECT_EQ(1000u, frame.Capacity());
  EXPECT_EQ(1000u, frame.Length());
  // Kept to prove that the calls below do not reallocate. It must not be used once the frame
  // grows.
  uint8_t* const buffer = frame.Buffer();

  // Smaller requests, zero and oversize change nothing.
  EXPECT_EQ(0, frame.VerifyAndAllocate(10));
  // Zero is an error even when a buffer is already held, unlike a small nonzero request, which
  // succeeds.
  EXPECT_EQ(-1, frame.VerifyAndAllocate(0));
  EXPECT_EQ(-1, frame.VerifyAndAllocate(kMaxFrameBytes + 1));
  EXPECT_EQ(buffer, frame.Buffer());
  EXPECT_EQ(1000u, frame.Length());
  EXPECT_EQ(0, std::memcmp(data.data(), frame.Buffer(), 1000));

  // Growing drops the pixels but not the recorded length.
  ASSERT_EQ(0, frame.VerifyAndAllocate(5000));
  EXPECT_EQ(5000u, frame.Capacity());
  // Length now counts bytes whose contents are gone, so a caller that grows a frame has to write
  // the pixels again before reading them.
  EXPECT_EQ(1000u, frame.Length());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(frame.Buffer()) % 128);

  // The bound is Capacity, inclusive: 5001 fails and leaves the length alone, 5000 passes.
  EXPECT_EQ(-1, frame.SetLength(5001));
  EXPECT_EQ(1000u, frame.Length());
  EXPECT_EQ(0, frame.SetLength(5000));
  // A null source is no error: the call succeeds and still records the length.
  EXPECT_EQ(0, frame.SetVideoData(300, nullptr));
  EXPECT_EQ(300u, frame.Length());
  // The vector holds only 1000 bytes, so the size must be refused before anything is read from it.
  EXPECT_EQ(-1, frame.SetVideoData(kMaxFrameBytes + 1, data.data()));
  EXPECT_EQ(300u, frame.Length());
}

// The numbers differ from field to field, so two mixed-up fields are noticed: seed 11 gives time
// stamp 990, width 12, height 13, capture 14 and render 15.
void FillParameters(VideoFrame& f, uint32_t seed) {
  f.SetTimeStamp(seed * 90);
  f.SetWidth(seed + 1);
  f.SetHeight(seed + 2);
  f.SetCaptureTimeMs(seed + 3);
  f.SetRenderTimeMs(seed + 4);
  f.SetRotation(90);
  f.SetFaceAngle(270);
  f.SetType(kVideoNV12);
  f.SetLocation(kVideoCaptureLocationBack);
  f.SetStill(true);
  f.SetKindTwoSource(true);
}

void ExpectSameParameters(const VideoFrame& a, const VideoFrame& b) {
  EXPECT_EQ(a.TimeStamp(), b.TimeStamp());
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  EXPECT_EQ(a.CaptureTimeMs(), b.CaptureTimeMs());
  EXPECT_EQ(a.RenderTimeMs(), b.RenderTimeMs());
  EXPECT_EQ(a.Rotation(), b.Rotation());
  EXPECT_EQ(a.FaceAngle(), b.FaceAngle());
  EXPECT_EQ(a.Type(), b.Type());
  EXPECT_EQ(a.Location(), b.Location());
  EXPECT_EQ(a.Still(), b.Still());
  EXPECT_EQ(a.KindTwoSource(), b.KindTwoSource());
}

TEST(VideoFrame, CopyFrameIsDeepAndCarriesTheFaceResult) {
  VideoFrame src;
  FillParameters(src, 11);
  const std::vector<uint8_t> data = Ramp(256);
  ASSERT_EQ(0, src.SetVideoData(256, data.data()));
  int platform = 0;
  // Only the address matters here. The copy is expected to share this pointer, while pixels and
  // face result get storage of their own.
  src.SetPlatformBuffer(&platform);
  mask::FaceDetectResult* face = src.MutableFaceResult();
  face->valid = true;
  face->timestamp = 77;
  face->faces.resize(1);
  face->faces[0].detected = true;

  VideoFrame dst;
  ASSERT_EQ(0, dst.CopyFrame(src));
  ExpectSameParameters(src, dst);
  EXPECT_EQ(&platform, dst.PlatformBuffer());
  ASSERT_EQ(256u, dst.Length());
  EXPECT_NE(src.Buffer(), dst.Buffer());
  EXPECT_EQ(0, std::memcmp(data.data(), dst.Buffer(), 256));
  ASSERT_NE(nullptr, dst.FaceResult());
  EXPECT_NE(src.FaceResult(), dst.FaceResult());
  EXPECT_EQ(1u, dst.FaceResult()->num_faces_detected());
  EXPECT_EQ(77u, dst.FaceResult()->timestamp);

  // A source without a face result invalidates ours but keeps it allocated.
  VideoFrame plain;
  // Comparing this address later shows that the copy clears only the valid flag. The old timestamp
  // 77 survives, so readers must check valid first.
  const mask::FaceDetectResult* const kept = dst.FaceResult();
  ASSERT_TRUE(dst.CopyFramePrms(plain, false));
  EXPECT_EQ(kept, dst.FaceResult());
  EXPECT_FALSE(dst.FaceResult()->valid);
  EXPECT_EQ(77u, dst.FaceResult()->timestamp);

  // Skipping leaves the face result alone.
  VideoFrame skip;
  ASSERT_TRUE(skip.CopyFramePrms(src, true));
  EXPECT_EQ(nullptr, skip.FaceResult());
  ExpectSameParameters(src, skip);
}

TEST(VideoFrame, SwapExchangesEverythingWithoutCopying) {
  VideoFrame a, b(kVideoI420);
  FillParameters(a, 5);
  // The temporary vector dies with this statement, so the frame has to hold its own copy of the
  // bytes.
  ASSERT_EQ(0, a.SetVideoData(64, Ramp(64).data()));
  a.MutableFaceResult()->timestamp = 9;
  int platform = 0;
  a.SetPlatformBuffer(&platform);
  uint8_t* const pixels = a.Buffer();
  const mask::FaceDetectResult* const face = a.FaceResult();

  // The swap takes the parameters out of a, so a third frame filled from the same seed stands for
  // what a held before.
  VideoFrame reference;
  FillParameters(reference, 5);
  a.SwapFrame(b);
  ExpectSameParameters(reference, b);
  EXPECT_EQ(pixels, b.Buffer());
  EXPECT_EQ(64u, b.Capacity());
  EXPECT_EQ(64u, b.Length());
  EXPECT_EQ(face, b.FaceResult());
  EXPECT_EQ(&platform, b.PlatformBuffer());

  EXPECT_EQ(nullptr, a.Buffer());
  EXPECT_EQ(0u, a.Capacity());
  EXPECT_EQ(0u, a.Length());
  // The type b was constructed with arrives in a, which shows that the exchange runs both ways.
  EXPECT_EQ(kVideoI420, a.Type());
  EXPECT_EQ(nullptr, a.FaceResult());
  EXPECT_EQ(nullptr, a.PlatformBuffer());
}

TEST(VideoFrame, CropParamFitsTheAspect) {
  struct Case {
    uint32_t w, h, arW, arH, outW, outH;
  };
  // One side is kept and the other follows from the aspect, then both go down to even. For
  // 1281x721 at 16:9 the height is 1281 * 9 / 16 = 720, and the width drops to 1280.
  const Case cases[] = {
      {640, 480, 16, 9, 640, 360},   // wider target: cut rows
      {640, 480, 3, 4, 360, 480},    // taller target: cut columns
      {640, 480, 4, 3, 640, 480},    // already there
      {641, 481, 0, 9, 641, 481},    // no aspect: unchanged, not rounded
      {641, 481, 16, 0, 641, 481},
      {1281, 721, 16, 9, 1280, 720},  // rounded down to even
      {640, 361, 16, 9, 640, 360},   // candidate 360 + 1 -> 360
      {480, 640, 16, 9, 480, 270},
      {101, 99, 1, 1, 98, 98},
      {1920, 1080, 4, 3, 1440, 1080},
      {0, 0, 16, 9, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at 1 makes the 0x0 row prove that the outputs are written; starting at 0 would hide
    // a missing write.
    uint32_t w = 1, h = 1;
    VideoFrame::GetCropParam(c.w, c.h, c.arW, c.arH, w, h);
    EXPECT_EQ(c.outW, w) << c.w << "x" << c.h << " to " << c.arW << ":" << c.arH;
    EXPECT_EQ(c.outH, h) << c.w << "x" << c.h << " to " << c.arW << ":" << c.arH;
  }
}

TEST(VideoFrame, ResizedParamPicksTheClosestScale) {
  struct Case {
    uint32_t w, h, maxArea, outW, outH;
  };
  // maxArea is a target, not a bound. For 48000, half scale gives 76800 and quarter scale 19200,
  // both 28800 away, and the result of 320x240 lies above the request. Rounding up to even can
  // also exceed it, and even the source size, as 1281x721 becomes 1282x722.
  const Case cases[] = {
      {1280, 720, 307200, 640, 360},    // scale 1/2
      {1280, 720, 921600, 1280, 720},   // the full area: scale 1
      {1281, 721, 1281 * 721, 1282, 722},  // rounded up to even
      {640, 480, 172800, 480, 360},     // scale 3/4
      {640, 480, 19200, 160, 120},      // scale 1/4
      {640, 480, 1, 80, 60},            // smallest scale 1/8
      {640, 480, 0xFFFFFFFFu, 640, 480},
      // Equal distance to 1/2 (76800) and 1/4 (19200): the larger scale wins.
      {640, 480, 48000, 320, 240},
      {175, 143, 87 * 71, 88, 72},      // 87.5 x 71.5 truncated, then rounded up
  };
  for (const Case& c : cases) {
    uint32_t w = 0, h = 0;
    VideoFrame::GetResizedParam(c.w, c.h, c.maxArea, w, h);
    EXPECT_EQ(c.outW, w) << c.w << "x" << c.h << " area " << c.maxArea;
    EXPECT_EQ(c.outH, h) << c.w << "x" << c.h << " area " << c.maxArea;
  }
}

TEST(VideoFrame, RoundNotAbove) {
  struct Case {
    uint32_t v, limit, out;
  };
  // An odd value goes up to the next even one if the limit allows: 641 becomes 642 under 643, but
  // 639 under 639 falls to 638. In the last row, adding 1 would wrap to 0.
  const Case cases[] = {
      {639, 640, 640}, {640, 640, 640}, {641, 640, 640}, {641, 643, 642},
      {639, 639, 638}, {0, 0, 0},       {1, 1, 0},       {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu},
  };
  for (const Case& c : cases) {
    // The function changes its first argument in place, so the row's value is copied and stays
    // available for the failure message.
    uint32_t v = c.v;
    VideoFrame::RoundNotAbove(v, c.limit);
    EXPECT_EQ(c.out, v) << c.v << " limit " << c.limit;
  }
}

}  // namespace
}  // namespace webrtc
