/*
 * Drives the VP8 wrapper through its public calls and checks what reaches its observer. Each test
 * that encodes builds an encoder around a Sink, initialises it, fills a synthetic I420 frame and
 * passes it to Encode, then reads the last recorded delivery as soon as the call returns. Init has
 * to succeed before Encode or SetRates has any effect, and the frame must match the size given
 * there. The checks cover rate capping, the mapping of flag bits to libvpx, frame types, rotation
 * and the refusal of frames that do not fit.
 */
#include "codec/vp8_encoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

// The coded bytes themselves are not kept; fragmentLength is the length of fragment 0.
struct Delivered {
  EncodedFramePrms prms;
  unsigned length;
  uint16_t fragments;
  uint32_t fragmentLength;
};

class Sink : public VideoEncoderObserver {
 public:
  void VideoEncoder_FrameReady(const EncodedFramePrms& prms, void* data, unsigned length,
                               RTPFragmentationHeader* fragmentation) override {
    ASSERT_NE(data, nullptr);
    // A failed ASSERT returns from the callback, so a picture whose fragments reach past its
    // payload is never recorded.
    ASSERT_TRUE(fragmentation->FitsIn(length));
    frames.push_back({prms, length, fragmentation->fragmentationVectorSize, fragmentation->fragmentationLength[0]});
  }
  std::vector<Delivered> frames;
};

VideoEncoderParams Params(uint16_t w, uint16_t h, uint32_t fps = 30, uint32_t maxKbps = 1200) {
  VideoEncoderParams p;
  p.width = w;
  p.height = h;
  p.frameRate = fps;
  p.maxKbps = maxKbps;
  p.complexity = VP8Encoder::kDefaultSpeed;
  return p;
}

// A moving gradient, so successive pictures differ.
void Fill(VideoFrame& f, uint32_t w, uint32_t h, int step) {
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  ASSERT_EQ(f.VerifyAndAllocate(size), 0);
  // The sum wraps at 256. With w = 64 and step 1, byte 65 is 1 + 1 + 3 = 5.
  for (uint32_t i = 0; i < size; ++i) f.Buffer()[i] = static_cast<uint8_t>(i % w + i / w + step * 3);
  f.SetLength(size);
  f.SetWidth(w);
  f.SetHeight(h);
  f.SetType(kVideoI420);
  f.SetTimeStamp(3000u * step);
}

TEST(VP8EncoderTest, RefusesUnusableParamsAndDoesNothingUninitialised) {
  // Besides a zero side, a frame rate of 0 is refused at init too.
  const VideoEncoderParams bad[] = {Params(0, 48), Params(64, 0), Params(64, 48, 0)};
  for (const VideoEncoderParams& p : bad) {
    Sink sink;
    VP8Encoder enc(sink);
    EXPECT_FALSE(enc.InitVideoEncoder(p, 0));
    VideoFrame f;
    Fill(f, 64, 48, 0);
    EXPECT_EQ(enc.Encode(kEncodeKeyFrame, f), kEncodeNothing);
    EXPECT_FALSE(enc.SetRates(300, 30, 0));
    EXPECT_TRUE(sink.frames.empty());
  }
}

TEST(VP8EncoderTest, RatesAreCappedByTheMaximum) {
  struct Case {
    uint32_t maxKbps;
    unsigned kbps, fps;
    bool ok;
    unsigned target;
  };
  const Case cases[] = {
      {1200, 2000, 30, true, 1200},  // capped
      {1200, 800, 15, true, 800},
      {0, 2000, 30, true, 2000},     // no maximum
      {1200, 800, 0, false, 1200},   // fps 0 refused, target kept from init
  };
  for (const Case& c : cases) {
    Sink sink;
    VP8Encoder enc(sink);
    ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48, 30, c.maxKbps), 0));
    EXPECT_EQ(enc.SetRates(c.kbps, c.fps, 0), c.ok) << c.kbps << "/" << c.fps;
    // A refused SetRates leaves the target that init set, which is the maximum; so 800 kbit/s at 0
    // fps still reads 1200.
    EXPECT_EQ(enc.TargetKbps(), c.ok ? c.target : c.maxKbps);
    if (c.ok) {
      EXPECT_EQ(enc.FrameRate(), c.fps);
    }
  }
}

TEST(VP8EncoderTest, FlagBitsMapToLibvpxFlags) {
  // Indexed by the wrapper's flag bit: bit 0 forces a key frame, 1 and 2 force golden and alt-ref,
  // 3 to 5 bar a reference and 6 to 8 bar an update. The libvpx values are written as plain
  // numbers, so a change in the mapping shows up here.
  const long expected[] = {1, 1L << 19, 1L << 24, 1L << 16, 1L << 17, 1L << 21, 1L << 18, 1L << 22, 1L << 23};
  long all = 0;
  for (int bit = 0; bit < 9; ++bit) {
    EXPECT_EQ(VP8Encoder::VpxFlags(1 << bit), expected[bit]) << "bit " << bit;
    all |= expected[bit];
  }
  // Flags combine by OR, and a bit above the nine known ones, as in the next check, maps to
  // nothing.
  EXPECT_EQ(VP8Encoder::VpxFlags(0x1FF), all);
  EXPECT_EQ(VP8Encoder::VpxFlags(1 << 9), 0);
}

TEST(VP8EncoderTest, FrameTypesFollowTheFlagsAndLibvpx) {
  Sink sink;
  VP8Encoder enc(sink);
  ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48), 0));
  ASSERT_TRUE(enc.SetRates(300, 30, 0));
  struct Step {
    int flags;
    int32_t type;
    uint8_t golden, temporal;
  };
  // The steps share one encoder, so their order matters. The temporal flag is set only where all
  // three buffer updates are barred, as no later picture can then refer to that one. Forcing
  // golden or alt-ref makes a recovery frame, but only golden sets the golden field.
  const Step steps[] = {
      {0, kVideoFrameKey, 0, 0},  // the first picture is a key frame whatever the flags
      {0, kVideoFrameDelta, 0, 0},
      {kEncodeForceGolden, kVideoFrameRecovery, 1, 0},
      {kEncodeForceAltRef, kVideoFrameRecovery, 0, 0},
      {kEncodeNoUpdateLast | kEncodeNoUpdateGolden | kEncodeNoUpdateAltRef, kVideoFrameDelta, 0, 1},
      {kEncodeKeyFrame, kVideoFrameKey, 0, 0},
      {0, kVideoFrameDelta, 0, 0},  // no automatic key frames
  };
  VideoFrame f;
  int i = 0;
  for (const Step& s : steps) {
    Fill(f, 64, 48, i);
    ASSERT_EQ(enc.Encode(s.flags, f), kEncodeDelivered) << "step " << i;
    const Delivered& d = sink.frames.back();
    EXPECT_EQ(d.prms.frameType, s.type) << "step " << i;
    EXPECT_EQ(d.prms.golden, s.golden) << "step " << i;
    EXPECT_EQ(d.prms.temporalFlag, s.temporal) << "step " << i;
    EXPECT_EQ(d.prms.timeStamp, 3000u * i);
    EXPECT_EQ(d.prms.width, 64u);
    EXPECT_EQ(d.fragments, 1);
    // The single fragment spans the whole coded picture.
    EXPECT_EQ(d.fragmentLength, d.length);
    ++i;
  }
}

TEST(VP8EncoderTest, RotationAddsTheFaceAngleTheWayTheCameraFaces) {
  struct Case {
    VideoCaptureDeviceLocation location;
    uint16_t face, rotation;
    int expected;
  };
  // The back camera subtracts the face angle, 90 - 90 = 0, while front and other add it modulo
  // 360: 180 + 270 = 450 gives 90.
  const Case cases[] = {
      {kVideoCaptureLocationFront, 90, 90, 180},
      {kVideoCaptureLocationBack, 90, 90, 0},
      {kVideoCaptureLocationBack, 0, 270, 270},
      {kVideoCaptureLocationOther, 270, 180, 90},
  };
  Sink sink;
  VP8Encoder enc(sink);
  ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48), 0));
  VideoFrame f;
  int i = 0;
  for (const Case& c : cases) {
    Fill(f, 64, 48, i++);
    f.SetLocation(c.location);
    f.SetFaceAngle(c.face);
    f.SetRotation(c.rotation);
    ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered);
    EXPECT_EQ(sink.frames.back().prms.rotation, c.expected);
  }
}

// The planes are read straight from the frame: anything but a whole I420
// picture of the initialised size must not reach libvpx.
TEST(VP8EncoderTest, FramesThatDoNotMatchAreNotEncoded) {
  Sink sink;
  VP8Encoder enc(sink);
  ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48), 0));
  VideoFrame f;
  Fill(f, 64, 48, 0);
  f.SetLength(64 * 48);  // chroma missing
  EXPECT_EQ(enc.Encode(0, f), kEncodeNothing);
  Fill(f, 64, 48, 0);
  f.SetType(kVideoYUY2);
  EXPECT_EQ(enc.Encode(0, f), kEncodeNothing);
  Fill(f, 32, 24, 0);  // smaller than the codec's size
  EXPECT_EQ(enc.Encode(0, f), kEncodeNothing);
  Fill(f, 128, 96, 0);  // larger
  EXPECT_EQ(enc.Encode(0, f), kEncodeNothing);
  // Type and size are right here, but the frame holds no picture data.
  VideoFrame empty(kVideoI420);
  empty.SetWidth(64);
  empty.SetHeight(48);
  EXPECT_EQ(enc.Encode(0, empty), kEncodeNothing);
  EXPECT_TRUE(sink.frames.empty());

  // Re-creating the codec for the new size takes the larger frame.
  ASSERT_TRUE(enc.InitVideoEncoder(Params(128, 96), 1));
  // f still holds the 128x96 picture refused above; only the new init makes it acceptable.
  EXPECT_EQ(enc.Encode(0, f), kEncodeDelivered);
  EXPECT_EQ(sink.frames.back().prms.width, 128u);
}

}  // namespace
}  // namespace webrtc
