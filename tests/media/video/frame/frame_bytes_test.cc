// The compact byte form: exact round trips, and refusal of anything that is
// not exactly one well-formed frame (truncated, over-long, corrupted), with
// the destination frame left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "frame/frame_conversions.h"
#include "frame/video_frame.h"

namespace webrtc {
namespace {

constexpr uint32_t kW = 16;
constexpr uint32_t kH = 8;

void MakeFrame(VideoFrame& f) {
  const uint32_t size = CalcBufferSize(kVideoI420, kW, kH);
  std::vector<uint8_t> pixels(size);
  for (uint32_t i = 0; i < size; ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
  ASSERT_EQ(0, f.SetVideoData(size, pixels.data()));
  f.SetType(kVideoI420);
  f.SetWidth(kW);
  f.SetHeight(kH);
  f.SetTimeStamp(0xDEADBEEF);
  f.SetCaptureTimeMs(123456);
  f.SetRenderTimeMs(654321);
  f.SetRotation(270);
  f.SetFaceAngle(90);
  f.SetLocation(kVideoCaptureLocationFront);
  f.SetStill(true);
  f.SetKindTwoSource(false);
}

std::vector<uint8_t> PackOf(const VideoFrame& f) {
  std::vector<uint8_t> out(f.PackedSize());
  EXPECT_EQ(static_cast<int>(out.size()), f.Pack(out.data(), out.size()));
  return out;
}

// A frame whose every field differs from MakeFrame's, to see that a refused
// input leaves it alone.
void MakeSentinel(VideoFrame& f) {
  const uint8_t pixels[6] = {9, 8, 7, 6, 5, 4};
  ASSERT_EQ(0, f.SetVideoData(6, pixels));
  f.SetType(kVideoI420);
  f.SetWidth(2);
  f.SetHeight(2);
  f.SetTimeStamp(1);
  f.SetRotation(0);
  f.MutableFaceResult()->valid = true;
}

void ExpectSentinel(const VideoFrame& f) {
  ASSERT_EQ(6u, f.Length());
  const uint8_t pixels[6] = {9, 8, 7, 6, 5, 4};
  EXPECT_EQ(0, std::memcmp(pixels, f.Buffer(), 6));
  EXPECT_EQ(2u, f.Width());
  EXPECT_EQ(1u, f.TimeStamp());
  ASSERT_NE(nullptr, f.FaceResult());
  EXPECT_TRUE(f.FaceResult()->valid);
}

TEST(VideoFrameBytes, RoundTripIsExact) {
  VideoFrame src;
  MakeFrame(src);
  const std::vector<uint8_t> bytes = PackOf(src);
  ASSERT_EQ(VideoFrame::kPackedHeaderSize + src.Length(), bytes.size());

  VideoFrame dst;
  dst.MutableFaceResult()->valid = true;
  ASSERT_EQ(0, dst.Unpack(bytes.data(), bytes.size()));
  EXPECT_EQ(src.Type(), dst.Type());
  EXPECT_EQ(src.Width(), dst.Width());
  EXPECT_EQ(src.Height(), dst.Height());
  EXPECT_EQ(src.TimeStamp(), dst.TimeStamp());
  EXPECT_EQ(src.CaptureTimeMs(), dst.CaptureTimeMs());
  EXPECT_EQ(src.RenderTimeMs(), dst.RenderTimeMs());
  EXPECT_EQ(src.Rotation(), dst.Rotation());
  EXPECT_EQ(src.FaceAngle(), dst.FaceAngle());
  EXPECT_EQ(src.Location(), dst.Location());
  EXPECT_EQ(src.Still(), dst.Still());
  EXPECT_EQ(src.KindTwoSource(), dst.KindTwoSource());
  ASSERT_EQ(src.Length(), dst.Length());
  EXPECT_EQ(0, std::memcmp(src.Buffer(), dst.Buffer(), src.Length()));
  // The face result does not travel; an older one is no longer valid.
  EXPECT_FALSE(dst.FaceResult()->valid);
  EXPECT_EQ(bytes, PackOf(dst));

  // An empty frame of an unknown layout travels too.
  VideoFrame empty, back(kVideoI420);
  const std::vector<uint8_t> emptyBytes = PackOf(empty);
  ASSERT_EQ(VideoFrame::kPackedHeaderSize, emptyBytes.size());
  ASSERT_EQ(0, back.Unpack(emptyBytes.data(), emptyBytes.size()));
  EXPECT_EQ(kVideoUnknown, back.Type());
  EXPECT_EQ(0u, back.Length());
}

// Odd sizes are real (centred crops, decoders): their chroma planes are
// rounded up, and the byte form must carry what the conversions make.
TEST(VideoFrameBytes, OddSizedPicturesFromTheConversionsRoundTrip) {
  VideoFrame src;
  MakeFrame(src);
  for (const auto& size : {std::pair<uint32_t, uint32_t>{15, 7}, {9, 8}, {16, 5}}) {
    VideoFrame cropped;
    ASSERT_TRUE(CropI420(src, cropped, size.first, size.second));
    ASSERT_EQ(CalcBufferSize(kVideoI420, size.first, size.second), cropped.Length());
    const std::vector<uint8_t> bytes = PackOf(cropped);
    VideoFrame back;
    ASSERT_EQ(0, back.Unpack(bytes.data(), bytes.size()))
        << size.first << "x" << size.second;
    EXPECT_EQ(bytes, PackOf(back));
  }
}

// A stated size whose picture would exceed the allocation cap can never
// match the pixels that came with it.
TEST(VideoFrameBytes, RefusesPicturesLargerThanAnyFrame) {
  VideoFrame src;
  MakeFrame(src);
  std::vector<uint8_t> bytes = PackOf(src);
  const uint8_t huge[4] = {0x00, 0x00, 0x01, 0x00};  // 65536
  std::memcpy(bytes.data() + 8, huge, 4);
  std::memcpy(bytes.data() + 12, huge, 4);
  VideoFrame dst;
  MakeSentinel(dst);
  EXPECT_EQ(-1, dst.Unpack(bytes.data(), bytes.size()));
  ExpectSentinel(dst);
}

// 32-bit layouts that the size rule leaves without a size still hold
// width x height pixels of 4 bytes: a 4096 x 4096 picture carried by 16
// bytes is refused, the exact picture accepted.
TEST(VideoFrameBytes, ThirtyTwoBitLayoutsCarryWholePictures) {
  struct Case {
    uint32_t width, height, length;
    bool accepted;
  };
  const Case cases[] = {
      {4096, 4096, 16, false}, {4, 4, 16, false}, {2, 2, 16, true}, {3, 1, 12, true}, {3, 1, 16, false},
  };
  for (VideoType type : {kVideoBGRA, kVideoABGR, kVideoARGB32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "layout " << type << " " << c.width << "x" << c.height
                                      << " in " << c.length << " bytes");
      VideoFrame src(type);
      std::vector<uint8_t> pixels(c.length, 0x5A);
      ASSERT_EQ(0, src.SetVideoData(c.length, pixels.data()));
      src.SetWidth(c.width);
      src.SetHeight(c.height);
      const std::vector<uint8_t> bytes = PackOf(src);
      VideoFrame dst;
      MakeSentinel(dst);
      EXPECT_EQ(c.accepted ? 0 : -1, dst.Unpack(bytes.data(), bytes.size()));
      if (!c.accepted) ExpectSentinel(dst);
    }
  }
}

TEST(VideoFrameBytes, PackRefusesSmallOutputAndPlatformFrames) {
  VideoFrame src;
  MakeFrame(src);
  std::vector<uint8_t> out(src.PackedSize() - 1, 0xAA);
  EXPECT_EQ(-1, src.Pack(out.data(), out.size()));
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xAA), out) << "nothing written";
  EXPECT_EQ(-1, src.Pack(nullptr, 1 << 20));
  int platform = 0;
  src.SetPlatformBuffer(&platform);
  out.resize(src.PackedSize());
  EXPECT_EQ(-1, src.Pack(out.data(), out.size()));
}

TEST(VideoFrameBytes, RefusesTruncatedOverlongAndInconsistentInput) {
  VideoFrame src;
  MakeFrame(src);
  const std::vector<uint8_t> good = PackOf(src);

  VideoFrame dst;
  MakeSentinel(dst);
  // Every truncation.
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_EQ(-1, dst.Unpack(good.data(), n)) << "truncated to " << n;
  }
  // Trailing bytes.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(-1, dst.Unpack(longer.data(), longer.size()));
  EXPECT_EQ(-1, dst.Unpack(nullptr, good.size()));

  struct Patch {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const Patch patches[] = {
      {"magic", 0, {'X'}},
      {"version", 3, {2}},
      {"unknown layout", 4, {17}},
      {"location", 32, {4}},
      {"unknown flag", 36, {0x04}},
      {"reserved byte", 38, {1}},
      // Pixel bytes that do not match the I420 size of the stated picture.
      {"width", 8, {kW + 2}},
      {"height", 12, {0, 0, 1, 0}},
      // A length claiming more than the input holds, and one above the cap.
      {"length beyond input", 40, {0xFF, 0xFF, 0, 0}},
      {"length above cap", 40, {0, 0, 0, 0x20}},
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + p.offset, p.bytes.data(), p.bytes.size());
    EXPECT_EQ(-1, dst.Unpack(bad.data(), bad.size())) << p.what;
  }
  ExpectSentinel(dst);
}

// Deterministic mutation fuzzing: flipped bits, overwritten bytes, cut and
// lengthened inputs. Every outcome must be a clean refusal that leaves the
// frame alone, or a frame whose own byte form is exactly the input.
TEST(VideoFrameBytes, FuzzedInputIsRefusedOrRoundTrips) {
  VideoFrame src;
  MakeFrame(src);
  const std::vector<uint8_t> good = PackOf(src);
  std::mt19937 rng(20261216);
  int accepted = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::vector<uint8_t> input = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:
          input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          // Mostly the header, where the sizes live.
          input[rng() % VideoFrame::kPackedHeaderSize] = static_cast<uint8_t>(rng());
          break;
        case 2:
          input.resize(rng() % (input.size() + 1));
          break;
        default:
          input.resize(input.size() + 1 + rng() % 64, static_cast<uint8_t>(rng()));
          break;
      }
      if (input.empty()) break;
    }
    VideoFrame dst;
    MakeSentinel(dst);
    if (dst.Unpack(input.data(), input.size()) != 0) {
      ExpectSentinel(dst);
      continue;
    }
    ++accepted;
    ASSERT_EQ(input, PackOf(dst)) << "iteration " << iteration;
  }
  // Pixel-only bit flips are valid frames; the fuzzer must reach both sides.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace webrtc
