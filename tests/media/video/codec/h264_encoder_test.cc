// The H.264 wrapper: its configuration (thread count, speed, buffer, byte
// targets), the flag bits mapped to reference and store slots, and the two
// temporal layers seen in the coded pictures' nal_ref_idc. The streams are
// decoded by outside decoders in h264_encode_tools_test.
#include "codec/h264_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "system_wrappers/cpu_info.h"

namespace webrtc {
namespace {

// A copy of one delivered picture, so the tests can look at it after the callback has returned.
// sliceHeader stays -1 when no coded slice was found, which matches none of the expected header
// bytes.
struct Delivered {
  EncodedFramePrms prms;
  std::vector<uint8_t> data;
  // nal_ref_idc and type of the picture's first slice
  int sliceHeader = -1;
};

class Sink : public VideoEncoderObserver {
 public:
  void VideoEncoder_FrameReady(const EncodedFramePrms& prms, void* data, unsigned length,
                               RTPFragmentationHeader* fragmentation) override {
    EXPECT_EQ(fragmentation, nullptr);
    Delivered d{prms, std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length)};
    // Stopping at i + 4 < size keeps the read of data[i + 3] in range and cannot wrap for buffers
    // under four bytes. Matching three bytes also finds the four-byte start code, since 00 00 00
    // 01 contains 00 00 01 one byte later. Parameter sets and other units are passed over until
    // the first slice, type 1 (non-IDR) or 5 (IDR).
    for (size_t i = 0; i + 4 < d.data.size(); i++) {
      if (d.data[i] == 0 && d.data[i + 1] == 0 && d.data[i + 2] == 1) {
        const int type = d.data[i + 3] & 31;
        if (type == 1 || type == 5) {
          // The whole header byte is kept, so one comparison covers both fields: 0x65 is
          // nal_ref_idc 3 with type 5, 0x61 is nal_ref_idc 3 with type 1, and 0x01 is nal_ref_idc
          // 0 with type 1.
          d.sliceHeader = d.data[i + 3];
          break;
        }
      }
    }
    frames.push_back(std::move(d));
  }
  std::vector<Delivered> frames;
};

VideoEncoderParams Params(uint16_t w, uint16_t h, uint32_t fps = 30, uint32_t maxKbps = 800) {
  VideoEncoderParams p;
  p.width = w;
  p.height = h;
  p.frameRate = fps;
  p.maxKbps = maxKbps;
  return p;
}

void Fill(VideoFrame& f, uint32_t w, uint32_t h, int step) {
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  // A failed ASSERT here returns from Fill only; the calling test is marked failed but goes on
  // with an unfilled frame.
  ASSERT_EQ(f.VerifyAndAllocate(size), 0);
  // One flat index runs over all three planes, with w as the row length throughout. The cast wraps
  // values at 256, and each step shifts them by 5 so that successive pictures differ.
  for (uint32_t i = 0; i < size; ++i) f.Buffer()[i] = static_cast<uint8_t>((i % w) * 2 + i / w + step * 5);
  f.SetLength(size);
  f.SetWidth(w);
  f.SetHeight(h);
  f.SetType(kVideoI420);
  // 3000 ticks are one frame at 30 fps on the 90 kHz RTP clock.
  f.SetTimeStamp(3000u * step);
}

TEST(H264EncoderTest, ThreadCountAndSpeedFollowTheirFormulas) {
  struct {
    unsigned w, h, fps;
    uint32_t cores, mhz;
    int threads;
  } threads[] = {
      {640, 480, 30, 4, 2400, 2},   {1280, 720, 30, 4, 2400, 3}, {1280, 720, 30, 1, 2400, 1},
      {1280, 720, 30, 0, 2400, 1},  {1280, 720, 30, 8, 0, 1},    {1920, 1080, 30, 16, 2400, 4},
      {320, 240, 15, 8, 3000, 1},   {1280, 720, 30, 8, 666, 4},  {640, 480, 30, 2, 2400, 1},
  };
  // Zero cores or zero MHz must still give one thread. The other rows show the count moving with
  // the picture size, the cores and the clock: 1280x720 gets 3 threads on 4 cores, but 640x480
  // gets 2.
  for (const auto& c : threads)
    EXPECT_EQ(H264Encoder::ThreadCount(c.w, c.h, c.fps, c.cores, c.mhz), c.threads)
        << c.w << "x" << c.h << "@" << c.fps << " on " << c.cores << " x " << c.mhz;
  // From -10 to -3 the speed is -3 minus the complexity, so -9 gives 6. Past that -16 is held at 7
  // and -1 at 0, while 0, 5 and -17 fall to the default of 3.
  const int speeds[][2] = {{-16, 7}, {-10, 7}, {-9, 6}, {-8, 5}, {-7, 4}, {-6, 3}, {-5, 2},
                           {-4, 1},  {-3, 0},  {-1, 0}, {0, 3},  {5, 3},  {-17, 3}};
  for (const auto& s : speeds) EXPECT_EQ(H264Encoder::SpeedForComplexity(s[0]), s[1]) << s[0];
}

TEST(H264EncoderTest, RefusesUnusableParamsAndDoesNothingUninitialised) {
  // A zero side and an odd width are refused. After a refused init the encoder must stay inert:
  // even a key-frame request with a well-formed frame delivers nothing.
  for (const VideoEncoderParams& p : {Params(0, 48), Params(64, 0), Params(65, 48)}) {
    Sink sink;
    H264Encoder enc(sink);
    EXPECT_FALSE(enc.InitVideoEncoder(p, 0));
    VideoFrame f;
    Fill(f, 64, 48, 0);
    EXPECT_EQ(enc.Encode(kEncodeKeyFrame, f), kEncodeNothing);
    EXPECT_FALSE(enc.SetRates(300, 30, 0));
    EXPECT_TRUE(sink.frames.empty());
  }
  Sink sink;
  H264Encoder enc(sink);
  ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48), 0));
  // The byte target is a division by the frame rate, so zero fps has to be refused just as zero
  // kbit/s is.
  EXPECT_FALSE(enc.SetRates(0, 30, 0));
  EXPECT_FALSE(enc.SetRates(300, 0, 0));
  // A frame of another size or a short one is not coded.
  VideoFrame small, shortFrame;
  Fill(small, 32, 48, 0);
  Fill(shortFrame, 64, 48, 0);
  // 64 * 48 = 3072 bytes cover the luma plane alone; a whole I420 picture of this size takes 4608.
  shortFrame.SetLength(64 * 48);
  EXPECT_EQ(enc.Encode(0, small), kEncodeNothing);
  EXPECT_EQ(enc.Encode(0, shortFrame), kEncodeNothing);
  EXPECT_TRUE(sink.frames.empty());
}

TEST(H264EncoderTest, ConfigurationAndByteTargets) {
  Sink sink;
  H264Encoder enc(sink);
  VideoEncoderParams p = Params(100, 100, 30, 800);
  p.complexity = -3;
  p.denoise = 1;
  ASSERT_TRUE(enc.InitVideoEncoder(p, 5));
  const H264E_config& c = enc.Config();
  // A quarter of a second at the 800 kbit/s maximum: 800 * 1000 / 8 / 4 = 25000. It rests on the
  // maximum from init, as no rate has been set yet.
  EXPECT_EQ(c.vbv_bytes, 25000);
  // 100 is not a multiple of the 16-pixel macroblock, so this size needs the padding.
  EXPECT_EQ(c.pad_to_mb, 1);
  EXPECT_EQ(c.long_term_count, 2);
  EXPECT_EQ(c.sps_id, 5);
  EXPECT_EQ(c.temporal_denoise, 1);
  EXPECT_EQ(c.idr_period, 0);
  EXPECT_EQ(c.layer_count, 1);
  EXPECT_EQ(enc.Speed(), 0);
  EXPECT_TRUE(enc.SetRates(600, 30, 0));
  VideoFrame f;
  Fill(f, 100, 100, 0);
  // The first frame is a key frame whatever the flags say.
  ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered);
  // An ordinary frame gets 600 * 1000 / 8 / 30 = 2500 bytes, and at this frame rate a key frame
  // gets half as much again, 3750. With 0 as the third argument of SetRates the quantiser may
  // range from 16 to 36.
  EXPECT_EQ(enc.LastFrameControl().target_bytes, 3750);
  EXPECT_EQ(enc.LastFrameControl().qp_min, 16);
  EXPECT_EQ(enc.LastFrameControl().qp_max, 36);
  Fill(f, 100, 100, 1);
  ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered);
  EXPECT_EQ(enc.LastFrameControl().target_bytes, 2500);
  // The target is capped by the max; a fixed QP pins the quantiser.
  EXPECT_TRUE(enc.SetRates(5000, 15, 28));
  EXPECT_EQ(enc.TargetKbps(), 800u);
  ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered);
  // The division truncates to 6666 bytes. It uses the capped 800 kbit/s and not the 5000 asked
  // for.
  EXPECT_EQ(enc.LastFrameControl().target_bytes, 800 * 1000 / 8 / 15);
  EXPECT_EQ(enc.LastFrameControl().qp_min, 28);
  EXPECT_EQ(enc.LastFrameControl().qp_max, 28);
  // At 10 fps the IDR target rests on 300 kbit/s.
  EXPECT_TRUE(enc.SetRates(600, 10, 0));
  ASSERT_EQ(enc.Encode(kEncodeKeyFrame, f), kEncodeDelivered);
  // 600 kbit/s at 10 fps would allow 7500 bytes for an ordinary frame; the key frame gets 3750.
  EXPECT_EQ(enc.LastFrameControl().target_bytes, 300 * 1000 / 8 / 10);
  ASSERT_EQ(sink.frames.size(), 4u);
  EXPECT_EQ(sink.frames[0].prms.frameType, kVideoFrameKey);
  EXPECT_EQ(sink.frames[0].prms.timeStamp, 0u);
  EXPECT_EQ(sink.frames[1].prms.timeStamp, 3000u);
  EXPECT_EQ(sink.frames[3].prms.frameType, kVideoFrameKey);
}

TEST(H264EncoderTest, ResetCountsWrapIntoTheStandardsIdentifiersAndHugeRatesStayPositive) {
  // From 32 on a raw reset count is no identifier decoders accept; past
  // INT_MAX it would not even be a positive one.
  const struct {
    // The expected identifier is the low five bits of the reset count: 63 gives 31 and 32 gives 0
    // again.
    unsigned reset;
    int spsId;
  } cases[] = {{0, 0}, {31, 31}, {32, 0}, {63, 31}, {0x7fffffffu, 31}, {0xffffffffu, 31}};
  for (const auto& c : cases) {
    Sink sink;
    H264Encoder enc(sink);
    // The largest 32-bit rate times 1000 does not fit in 32 bits, so the buffer size and byte
    // target checked below would show a conversion that wraps to zero or less.
    ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48, 30, 0xffffffffu), c.reset)) << c.reset;
    EXPECT_EQ(enc.Config().sps_id, c.spsId) << c.reset;
    EXPECT_GT(enc.Config().vbv_bytes, 0);
    VideoFrame f;
    Fill(f, 64, 48, 0);
    ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered) << c.reset;
    // The first call codes a key frame; this second one takes the target of an ordinary frame
    // through the same check.
    ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered) << c.reset;
    EXPECT_GT(enc.LastFrameControl().target_bytes, 0);
  }
}

TEST(H264EncoderTest, SliceThreadsFollowThisMachine) {
  Sink sink;
  H264Encoder enc(sink);
  ASSERT_TRUE(enc.InitVideoEncoder(Params(1280, 720), 0));
  // The expected count is worked out from the CPU values of the running machine, so the test holds
  // on any number of cores.
  EXPECT_EQ(enc.Threads(), H264Encoder::ThreadCount(1280, 720, 30, CpuInfo::DetectNumberOfCores(),
                                                    CpuInfo::DetectCpuFreqMHzMax()));
  VideoFrame f;
  for (int i = 0; i < 2; i++) {
    Fill(f, 1280, 720, i);
    ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered);
  }
  // A second init starts a new stream with a new pool.
  ASSERT_TRUE(enc.InitVideoEncoder(Params(640, 480), 1));
  Fill(f, 640, 480, 0);
  ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered);
  EXPECT_EQ(sink.frames.back().prms.frameType, kVideoFrameKey);
}

TEST(H264EncoderTest, OrdinaryFramesAlternateNotKeptAndKept) {
  Sink sink;
  H264Encoder enc(sink);
  ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48), 0));
  // Pairs of reference slot and store slot; -1 means no reference, or a picture that is not kept.
  // The key frame goes to slot 1, and pictures 1 and 2 both predict from it. Picture 2 is the
  // first one stored in slot 0, which the later pictures predict from.
  std::vector<std::pair<int, int>> slots;
  VideoFrame f;
  for (int i = 0; i < 7; i++) {
    Fill(f, 64, 48, i);
    ASSERT_EQ(enc.Encode(0, f), kEncodeDelivered);
    slots.emplace_back(enc.LastFrameControl().ref_slot, enc.LastFrameControl().store_slot);
  }
  // The key frame is long-term frame 0; the next picture predicts from it.
  EXPECT_EQ(slots, (std::vector<std::pair<int, int>>{{-1, 1}, {1, -1}, {1, 0}, {0, -1}, {0, 0}, {0, -1}, {0, 0}}));
  // Pictures with store slot -1 carry 0x01, nal_ref_idc 0, and can be dropped without harming the
  // others; the temporal flag marks the same pictures.
  const int headers[] = {0x65, 0x01, 0x61, 0x01, 0x61, 0x01, 0x61};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(sink.frames[i].sliceHeader, headers[i]) << i;
    EXPECT_EQ(sink.frames[i].prms.temporalFlag, i % 2) << i;
    EXPECT_EQ(sink.frames[i].prms.frameType, i == 0 ? kVideoFrameKey : kVideoFrameDelta) << i;
  }
}

TEST(H264EncoderTest, FlagBitsChooseSlots) {
  // Each row: flags of one frame after the previous rows, the slots chosen,
  // the frame type and the temporal flag.
  struct Row {
    // The reference falls through slots 0, 1 and 2 as the flags bar them: NoRefLast leads to 1,
    // NoRefGolden on top of it to 2, and barring all three forces an IDR. An IDR empties the other
    // slots, so a later frame left with slot 2 alone becomes an IDR as well.
    int flags, ref, store, type, temporal;
  } rows[] = {
      {kEncodeKeyFrame, -1, 1, kVideoFrameKey, 0},
      {kEncodeNoRefLast, 1, 2, kVideoFrameDelta, 0},                                   // long-term 1 present
      {kEncodeNoRefLast | kEncodeNoUpdateAltRef | kEncodeForceGolden, 1, 0, kVideoFrameRecovery, 0},
      {kEncodeNoRefLast | kEncodeNoRefGolden, 2, 1, kVideoFrameDelta, 0},
      {kEncodeNoRefLast | kEncodeNoRefGolden | kEncodeNoUpdateGolden, 2, 0, kVideoFrameDelta, 0},
      {0, 0, -1, kVideoFrameDelta, 1},
      {0, 0, 0, kVideoFrameDelta, 0},
      {kEncodeNoRefLast | kEncodeNoRefGolden | kEncodeNoRefAltRef, -1, 1, kVideoFrameKey, 0},
      // long-term 1 is gone after that IDR: nothing but another IDR
      {kEncodeNoRefLast | kEncodeNoRefGolden, -1, 1, kVideoFrameKey, 0},
      {kEncodeForceAltRef, 1, -1, kVideoFrameRecovery, 1},
  };
  Sink sink;
  H264Encoder enc(sink);
  ASSERT_TRUE(enc.InitVideoEncoder(Params(64, 48), 0));
  VideoFrame f;
  int i = 0;
  // One encoder runs through all rows and each result rests on the slots filled before it, so rows
  // cannot be reordered or removed on their own.
  for (const Row& r : rows) {
    Fill(f, 64, 48, i);
    ASSERT_EQ(enc.Encode(r.flags, f), kEncodeDelivered) << "row " << i;
    EXPECT_EQ(enc.LastFrameControl().frame_kind, H264E_FRAME_EXPLICIT);
    EXPECT_EQ(enc.LastFrameControl().ref_slot, r.ref) << "row " << i;
    EXPECT_EQ(enc.LastFrameControl().store_slot, r.store) << "row " << i;
    EXPECT_EQ(sink.frames.back().prms.frameType, r.type) << "row " << i;
    EXPECT_EQ(sink.frames.back().prms.temporalFlag, r.temporal) << "row " << i;
    // Both force flags give a recovery frame, but golden is set for the golden one alone; the last
    // row is a recovery frame with golden 0.
    EXPECT_EQ(sink.frames.back().prms.golden, (r.flags & kEncodeForceGolden) ? 1 : 0);
    ++i;
  }
}

TEST(H264EncoderTest, RecordingModeKeepsEveryPictureAtSpeedNine) {
  Sink sink;
  H264Encoder enc(sink);
  VideoEncoderParams p = Params(64, 48);
  p.recordingMode = 1;
  ASSERT_TRUE(enc.InitVideoEncoder(p, 0));
  VideoFrame f;
  // The slot flag in the third entry has no effect on the frame kind here; the key-frame flag in
  // the last one still starts a new IDR.
  const int flags[] = {0, 0, kEncodeNoRefLast, 0, kEncodeKeyFrame};
  const int kinds[] = {H264E_FRAME_IDR_LT, H264E_FRAME_P, H264E_FRAME_P, H264E_FRAME_P, H264E_FRAME_IDR_LT};
  for (int i = 0; i < 5; i++) {
    Fill(f, 64, 48, i);
    ASSERT_EQ(enc.Encode(flags[i], f), kEncodeDelivered);
    EXPECT_EQ(enc.LastFrameControl().frame_kind, kinds[i]) << i;
    EXPECT_EQ(enc.LastFrameControl().speed, H264Encoder::kRecordingSpeed);
    EXPECT_EQ(sink.frames.back().prms.temporalFlag, 0);
    // An ordinary picture shows 0x61 and never 0x01: with a single temporal layer each one may
    // serve as a reference.
    EXPECT_EQ(sink.frames.back().sliceHeader, kinds[i] == H264E_FRAME_P ? 0x61 : 0x65) << i;
  }
}

}  // namespace
}  // namespace webrtc
