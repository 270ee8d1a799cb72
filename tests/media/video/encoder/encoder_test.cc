// The generic encoder with a recording stand-in codec on a real kit thread,
// and the video encoder's per-frame decisions in virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/event.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "encoder/generic_encoder.h"
#include "encoder/vie_encoder.h"

namespace webrtc {
namespace {

// What the stand-in codec saw, shared with the test.
struct CodecLog {
  // The codec takes this lock for each write, because it runs on the encoder's thread. The tests
  // read the fields without it, after a Flush() that waits for the frames handed in.
  std::mutex mutex;
  int creations = 0;
  std::vector<VideoEncoderParams> inits;
  // The count handed to InitVideoEncoder, one entry per initialisation. It belongs to the generic
  // encoder and not to the codec, so it goes on rising across codec instances: 0 for the first, 1
  // for the second.
  std::vector<unsigned> resetCounts;
  std::vector<int> flags;
  std::vector<uint32_t> timestamps;
  std::vector<uint32_t> sizes;  // width << 16 | height of encoded frames
  std::vector<int> complexities;
  // Tests set this before delivering frames to steer the frame dropper: very large to fill it,
  // very small to keep it out of the way.
  uint32_t outputBytes = 100;
};

// Encodes nothing: reports a picture of log.outputBytes whose type follows
// the flags as the real codecs do.
class StandInCodec : public VideoEncoder {
 public:
  StandInCodec(VideoEncoderObserver& observer, CodecLog& log) : observer_(observer), log_(log) {}
  bool InitVideoEncoder(const VideoEncoderParams& params, unsigned resetCount) override {
    std::lock_guard<std::mutex> l(log_.mutex);
    log_.inits.push_back(params);
    log_.resetCounts.push_back(resetCount);
    return true;
  }
  int Encode(int flags, VideoFrame& frame) override {
    uint32_t bytes;
    {
      // The lock covers only the logging and the read of outputBytes. It is released before the
      // observer is called, so the whole delivery path runs without the log's mutex held.
      std::lock_guard<std::mutex> l(log_.mutex);
      log_.flags.push_back(flags);
      log_.timestamps.push_back(frame.TimeStamp());
      log_.sizes.push_back(frame.Width() << 16 | frame.Height());
      bytes = log_.outputBytes;
    }
    EncodedFramePrms prms;
    prms.width = frame.Width();
    prms.height = frame.Height();
    prms.timeStamp = frame.TimeStamp();
    // The key flag wins over the others; a forced golden or altref picture without it counts as a
    // recovery frame, and anything else is a delta.
    prms.frameType = (flags & kEncodeKeyFrame)                                ? kVideoFrameKey
                     : (flags & (kEncodeForceGolden | kEncodeForceAltRef)) ? kVideoFrameRecovery
                                                                            : kVideoFrameDelta;
    prms.golden = (flags & kEncodeForceGolden) ? 1 : 0;
    std::vector<uint8_t> data(bytes, 0x55);
    // Delivery happens inside Encode, on the caller's thread. The data vector dies when Encode
    // returns, so the observer may use the pointer only during this call.
    observer_.VideoEncoder_FrameReady(prms, data.data(), bytes, nullptr);
    return kEncodeDelivered;
  }
  bool SetRates(unsigned, unsigned, unsigned) override { return true; }
  void SetVideoCodecComplexity(VideoCodecComplexity c) override {
    std::lock_guard<std::mutex> l(log_.mutex);
    log_.complexities.push_back(c);
  }

 private:
  VideoEncoderObserver& observer_;
  CodecLog& log_;
};

// The returned factory and the codecs it makes keep a reference to the log, so the log must
// outlive both. The fixtures declare log before encoder for that reason: members are destroyed in
// reverse order.
VCMGenericEncoder::CodecFactory StandIn(CodecLog& log) {
  return [&log](int type, VideoEncoderObserver& observer) -> std::unique_ptr<VideoEncoder> {
    // Other types get a null codec and are not counted in creations.
    if (type != kVideoCodecVP8 && type != kVideoCodecH264) return nullptr;
    std::lock_guard<std::mutex> l(log.mutex);
    log.creations++;
    return std::make_unique<StandInCodec>(observer, log);
  };
}

// One delivered picture, copied by value so that it stays valid after the callback. The payload
// itself is not kept, only its length.
struct Delivered {
  RTPVideoTypeHeader header;
  EncodedFramePrms prms;
  unsigned length;
};

// Gathers the generic encoder's output in delivery order. The callback locks because it arrives
// from encoding work, while tests index frames directly once Flush() has returned.
class Collector : public GenericEncoderObserver {
 public:
  void GenericEncoderObserver_FrameReady(const RTPVideoTypeHeader& header, const EncodedFramePrms& prms, void*,
                                         unsigned length, RTPFragmentationHeader*) override {
    std::lock_guard<std::mutex> l(mutex);
    frames.push_back({header, prms, length});
  }
  std::mutex mutex;
  std::vector<Delivered> frames;
};

void Fill(VideoFrame& f, uint32_t w, uint32_t h, uint32_t ts) {
  const uint32_t n = CalcBufferSize(kVideoI420, w, h);
  // ASSERT_EQ leaves only this function, not the calling test, and it compiles here only because
  // Fill returns void.
  ASSERT_EQ(f.VerifyAndAllocate(n), 0);
  // The picture is one flat value, the low byte of the timestamp: 3000 gives 184.
  std::memset(f.Buffer(), static_cast<int>(ts & 0xFF), n);
  f.SetLength(n);
  f.SetWidth(w);
  f.SetHeight(h);
  f.SetType(kVideoI420);
  f.SetTimeStamp(ts);
}

// Codec size and frame size are equal and match the 64x48 pictures of Encode(), so nothing is
// scaled by default. Only frameRate varies by argument, since changing it is enough to force a new
// codec.
GenericEncoderParams Params(uint32_t frameRate = 30) {
  GenericEncoderParams p;
  p.codecType = kVideoCodecVP8;
  p.width = p.frameWidth = 64;
  p.height = p.frameHeight = 48;
  p.frameRate = frameRate;
  p.maxKbps = 1200;
  p.targetKbps = 500;
  p.inputFrameRate = 30;
  return p;
}

// Holds a kit thread busy until released.
class Blocker : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message*) override { release.Wait(talk_base::Event::kForever); }
  // Starts unsignalled, so the thread that runs OnMessage stays inside it until the test calls
  // Set().
  talk_base::Event release{false, false};
};

class GenericEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread.SetName("v.encoder");
    ASSERT_TRUE(thread.Start());
    // keyInterval is read here, so a derived fixture has to set it in its constructor; its own
    // test body would be too late.
    encoder = std::make_unique<VCMGenericEncoder>(collector, thread, false, true, keyInterval);
    encoder->SetCodecFactory(StandIn(log));
    encoder->EncUpdate_StartEncoding();
  }
  void TearDown() override {
    // The encoder holds on to the thread it was given, so it is destroyed while that thread still
    // exists and runs.
    encoder.reset();
    thread.Stop();
  }
  // Flushing after each frame makes the tests deterministic: without it the next frame could
  // replace one still pending, and the picture counts would vary.
  void Encode(uint32_t ts, const GenericEncoderParams& p = Params()) {
    VideoFrame f(kVideoI420);
    Fill(f, 64, 48, ts);
    encoder->EncodeFrame(p, f);
    encoder->Flush();
  }
  // Returns positions in the delivery order, not timestamps or picture ids, so frames that were
  // never encoded leave no gap.
  std::vector<int> KeyFrames() {
    std::vector<int> keys;
    for (size_t i = 0; i < collector.frames.size(); ++i) {
      if (collector.frames[i].prms.frameType == kVideoFrameKey) keys.push_back(static_cast<int>(i));
    }
    return keys;
  }
  unsigned keyInterval = 0;
  talk_base::Thread thread;
  Collector collector;
  CodecLog log;
  std::unique_ptr<VCMGenericEncoder> encoder;
};

TEST_F(GenericEncoderTest, NumbersPicturesAndMakesTheFirstAKeyFrame) {
  for (uint32_t i = 0; i < 4; ++i) Encode(3000 * i);
  ASSERT_EQ(collector.frames.size(), 4u);
  EXPECT_EQ(log.creations, 1);
  // The codec is initialised with the count as it stood before, 0, while the encoder reports 1
  // afterwards.
  EXPECT_EQ(log.resetCounts, std::vector<unsigned>{0});
  EXPECT_EQ(encoder->ResetCount(), 1u);
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(collector.frames[i].header.pictureId, i);
  EXPECT_EQ(collector.frames[0].header.frameType, kVideoFrameKey);
  EXPECT_EQ(collector.frames[0].header.keyIdx, 0);
  EXPECT_EQ(collector.frames[0].header.prevTemporalFlag, 1);
  EXPECT_EQ(collector.frames[1].header.frameType, kVideoFrameDelta);
  EXPECT_EQ(log.flags[1], ReferencePictureSelection::kOrdinaryFlags);
}

TEST_F(GenericEncoderTest, TheNewestPendingFrameReplacesAnOlderOne) {
  Encode(0);
  Blocker blocker;
  // With the thread stuck in the blocker, both frames below are handed in before it can take
  // either. Without this the first might be encoded before the second arrives.
  thread.Post(&blocker);
  VideoFrame a(kVideoI420), b(kVideoI420);
  Fill(a, 64, 48, 3000);
  Fill(b, 64, 48, 6000);
  encoder->EncodeFrame(Params(), a);
  encoder->EncodeFrame(Params(), b);
  blocker.release.Set();
  encoder->Flush();
  // Two pictures in all: timestamp 0 from before the block, then 6000. The one at 3000 was
  // replaced and never reached the codec.
  ASSERT_EQ(log.timestamps.size(), 2u);
  EXPECT_EQ(log.timestamps[1], 6000u);
}

TEST_F(GenericEncoderTest, ParameterChangesAndRestartsRecreateTheCodecWithAKeyFrame) {
  Encode(0);
  Encode(3000);
  Encode(6000, Params(15));  // a new frame rate
  EXPECT_EQ(log.creations, 2);
  EXPECT_EQ(log.inits.back().frameRate, 15u);
  EXPECT_EQ(log.resetCounts.back(), 1u);
  encoder->EncUpdate_StopEncoding();
  Encode(9000, Params(15));  // stopped: nothing
  encoder->EncUpdate_StartEncoding();
  Encode(12000, Params(15));
  EXPECT_EQ(log.creations, 3);
  // The frame at 9000 was not encoded, so the delivered pictures are 0, 3000, 6000 and 12000.
  // Position 2 follows the new frame rate and position 3 the restart.
  EXPECT_EQ(KeyFrames(), (std::vector<int>{0, 2, 3}));
  // Key pictures are numbered from 0, so the third one carries 2.
  EXPECT_EQ(collector.frames[3].header.keyIdx, 2);
  // Scaling to another size than the frame's.
  GenericEncoderParams half = Params(15);
  half.width = half.frameWidth = 32;
  half.height = half.frameHeight = 24;
  // Encode() still fills a 64x48 picture; the codec must see 32x24, which shows that scaling
  // happens before it is called.
  Encode(15000, half);
  EXPECT_EQ(log.sizes.back(), (32u << 16) | 24u);
}

TEST_F(GenericEncoderTest, SliceLossGivesARecoveryFrameAndOnlyTheLastKeyPictureIsAcknowledged) {
  encoder->EncUpdate_RttMs(10);
  Encode(0);
  Encode(3000);
  encoder->EncUpdate_RPSI(1);  // not the key picture: ignored
  encoder->EncUpdate_SLI(1);
  Encode(6000);
  EXPECT_EQ(log.flags.back(), ReferencePictureSelection::kRecoveryFlags);
  EXPECT_EQ(collector.frames.back().header.frameType, kVideoFrameRecovery);
  Encode(9000);
  // Much later another loss: nobody ever acknowledged, so recover again.
  encoder->EncUpdate_SLI(3);
  // This is 84000 ticks, about 0.93 s, after the recovery picture at 6000. As the fifth picture it
  // has id 4, which the acknowledgement below names.
  Encode(90000);
  EXPECT_EQ(log.flags.back(), ReferencePictureSelection::kRecoveryFlags);
  // The receivers acknowledge the recovery picture (id 4): then an SLI long
  // after an unacknowledged golden asks for a key frame.
  encoder->EncUpdate_RPSI(4);
  encoder->EncUpdate_RPSI(0x8004);  // bit 15: ignored
  Encode(93000);
  encoder->EncUpdate_SLI(5);
  Encode(96000);  // recovery from the acknowledged golden
  EXPECT_EQ(log.flags.back(), ReferencePictureSelection::kRecoveryFlags);
  encoder->EncUpdate_SLI(7);
  // The recovery picture at 96000 is now 104000 ticks old, about 1.16 s, and unacknowledged.
  // Unlike at 90000, an acknowledgement has been seen before, so the silence now leads to a key
  // frame and not to another recovery.
  Encode(200000);
  EXPECT_EQ(log.flags.back(), kEncodeKeyFrame);
}

class KeyIntervalTest : public GenericEncoderTest {
 protected:
  // Set in the constructor because SetUp passes the value to the encoder.
  KeyIntervalTest() { keyInterval = 30; }
};

TEST_F(KeyIntervalTest, ForcesAKeyFrameAfterTheInterval) {
  for (uint32_t i = 0; i < 70; ++i) Encode(3000 * i);
  // An interval of 30 allows 30 pictures between two key frames, so they come 31 apart: 0, 31, 62.
  // The next would be 93, beyond the 70 encoded.
  EXPECT_EQ(KeyFrames(), (std::vector<int>{0, 31, 62}));
}

// The video encoder in virtual time, its engine thread the test's own.
class VideoEncoderTest : public ::testing::Test, public VideoEngineObserver {
 protected:
  void SetUp() override {
    clock.AdvanceTimeMillis(100000);
    encoder = std::make_unique<ViEEncoder>(*this, engine);
    encoder->GenericEncoder().SetCodecFactory(StandIn(log));
  }
  void OnVideoEngine_TooSmallBandwidthForVideo() override { tooSmall++; }
  // Returns the encoder's verdict, so tests can check refusals as well as set up a codec. The
  // defaults match the default picture size of Frames(), which then needs no scaling.
  bool SetCodec(int plType, VideoCodecType type, uint16_t w = 640, uint16_t h = 480, int complexity = 0) {
    VideoCodec codec;
    codec.codecType = type;
    codec.plType = plType;
    codec.width = w;
    codec.height = h;
    codec.complexity = complexity;
    return encoder->SetSendVideoCodec(codec, 30);
  }
  // One camera frame per `step` ms of virtual time.
  void Frames(int n, uint32_t w = 640, uint32_t h = 480, bool kindTwo = false, int step = 33) {
    for (int i = 0; i < n; ++i) {
      clock.AdvanceTimeMillis(step);
      VideoFrame f(kVideoI420);
      // The timestamp stays 0 here; the encoder derives the real one from the capture time set
      // next.
      Fill(f, w, h, 0);
      f.SetCaptureTimeMs(talk_base::Time());
      f.SetKindTwoSource(kindTwo);
      encoder->DeliverVideoFrameI420(f);
      // The order matters: Flush() waits for the encoder's own thread, and ProcessMessages then
      // runs what was posted to the engine thread. Both finish before the clock moves again.
      encoder->GenericEncoder().Flush();
      engine.ProcessMessages(0);
    }
  }
  talk_base::ScopedFakeClock clock;
  // Makes the test's thread usable as the engine thread; its messages run only when Frames() calls
  // ProcessMessages.
  talk_base::AutoThread engine;
  CodecLog log;
  int tooSmall = 0;
  std::unique_ptr<ViEEncoder> encoder;
};

TEST_F(VideoEncoderTest, SendCodecSetsTheRates) {
  RtpRtcpImpl* session = encoder->CreateVideoRtpRtcpChannel(0);
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(SetCodec(0, kVideoCodecVP8));
  EXPECT_FALSE(SetCodec(120, kVideoCodecRED));
  // Both refused codecs, payload type 0 and RED, must leave the maximum rate untouched.
  EXPECT_EQ(encoder->MaxKbps(), ViEEncoder::kInitialMaxKbps);
  ASSERT_TRUE(SetCodec(120, kVideoCodecVP8));
  EXPECT_EQ(encoder->MaxKbps(), 1200u);
  // The session's starting target is three tenths of the maximum: 1200 * 0.3 = 360.
  EXPECT_EQ(session->GetTargetSendBitrateKbit(talk_base::Time()), 360u);
  // Tiny pictures stay above the floor; huge ones below the cap.
  ASSERT_TRUE(SetCodec(120, kVideoCodecVP8, 16, 16));
  EXPECT_EQ(encoder->MaxKbps(), 30u);
  ASSERT_TRUE(SetCodec(122, kVideoCodecH264, 1920, 1200, -12));
  EXPECT_EQ(encoder->MaxKbps(), 4000u);
  encoder->DestroyVideoRtpRtcpChannel(0);
}

TEST_F(VideoEncoderTest, IntraRequestsAreSpacedBy300Ms) {
  EXPECT_TRUE(encoder->intraFrameRequest());
  clock.AdvanceTimeMillis(200);
  EXPECT_FALSE(encoder->intraFrameRequest());
  clock.AdvanceTimeMillis(100);
  // This is 300 ms after the accepted request but only 100 ms after the refused one, so a refusal
  // does not restart the spacing, and exactly 300 ms is enough.
  EXPECT_TRUE(encoder->intraFrameRequest());
  EXPECT_EQ(encoder->KeyState(), ViEEncoder::kKeyRequested);
}

TEST_F(VideoEncoderTest, BestMatchSize) {
  struct Case {
    uint32_t w, h, maxArea, outW, outH;
  } cases[] = {
      {1280, 720, 307200, 640, 360}, {640, 480, 307200, 640, 480}, {640, 480, 76800, 320, 240},
      {641, 481, 307200, 640, 480}, {1280, 720, 2, 2, 2},
  };
  // 1280x720 has 921600 pixels against a limit of 307200 and comes down to 640x360, keeping its
  // shape. 640x480 fits exactly and is left alone. With a limit of 2 the result is 2x2, since a
  // side never goes below 2 there even though the area is then 4.
  for (const Case& c : cases) {
    uint32_t w = c.w, h = c.h;
    // The first two arguments are overwritten with the result, so copies are passed and the case
    // keeps its input for the failure message.
    ViEEncoder::GetBestMatchFramesize(w, h, c.w, c.h, c.maxArea);
    EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " " << c.maxArea;
    EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " " << c.maxArea;
  }
}

TEST_F(VideoEncoderTest, CameraFramesAreSizedTimedAndKeyFramesRequested) {
  ASSERT_TRUE(SetCodec(120, kVideoCodecVP8));
  Frames(3);  // not encoding: ignored
  EXPECT_TRUE(log.timestamps.empty());
  encoder->StartEncoding();
  encoder->SendKeyFrame();
  Frames(3, 1280, 720);
  ASSERT_EQ(log.timestamps.size(), 3u);
  EXPECT_EQ(log.flags[0], kEncodeKeyFrame);
  // Frames() advances the clock before each picture, so the current time is still the last one's
  // capture time. Multiplying milliseconds by 90 gives the 90 kHz timestamp.
  EXPECT_EQ(log.timestamps[2], talk_base::Time() * 90);
  // The codec was set to 640x480, an area of 307200, so a 1280x720 picture is reduced to 640x360
  // as in BestMatchSize.
  EXPECT_EQ(log.sizes[0], (640u << 16) | 360u);
  // Encoding the requested key frame clears the request.
  EXPECT_EQ(encoder->KeyState(), ViEEncoder::kKeyNormal);
  uint32_t w = 0, h = 0;
  encoder->CurrentSize(w, h);
  // Packs both sides into one number: 640 * 10000 + 360.
  EXPECT_EQ(w * 10000 + h, 6400360u);
  // Kind-two frames keep their size.
  Frames(1, 1280, 720, true);
  EXPECT_EQ(log.sizes.back(), (1280u << 16) | 720u);
  // The CPU speed stays within [-16, -3] (complexity 0 gives -3).
  for (int c : log.complexities) EXPECT_EQ(c, ViEEncoder::kSlowestComplexity);
}

TEST_F(VideoEncoderTest, ConsecutiveDropsRequestAKeyFrame) {
  // Without a peer nobody sends: the frame dropper alone decides. Pictures
  // far over the target fill it, and every later frame is dropped.
  ASSERT_TRUE(SetCodec(120, kVideoCodecVP8));
  encoder->StartEncoding();
  // That is 32 million bits, more than 26 seconds' worth even at the 1200 kbit/s maximum, while
  // the 21 frames that follow cover only 693 ms.
  log.outputBytes = 4000000;
  Frames(1);
  ASSERT_EQ(log.timestamps.size(), 1u);
  Frames(20);
  EXPECT_EQ(log.timestamps.size(), 1u);
  // Twenty drops in a row are still tolerated.
  EXPECT_EQ(encoder->KeyState(), ViEEncoder::kKeyNormal);
  Frames(1);  // the 21st drop in a row
  EXPECT_EQ(encoder->KeyState(), ViEEncoder::kKeyRequested);
  // Kind-two frames (a shared screen) may be dropped 200 times in a row.
  encoder->SendKeyFrame();
  Frames(150, 640, 480, true);
  // The state was already kKeyRequested before these frames; the check is that 150 of them leave
  // it so.
  EXPECT_EQ(encoder->KeyState(), ViEEncoder::kKeyRequested);
}

// The transport reports retransmissions in bytes: a resent 1200-byte packet
// costs the frame dropper one packet's bits, and frames at the target keep
// going. (Counted as 1200 packets it filled the dropper for half a minute.)
TEST_F(VideoEncoderTest, ARetransmissionCostsItsBytes) {
  ASSERT_TRUE(SetCodec(120, kVideoCodecVP8));
  encoder->StartEncoding();
  encoder->OnNetworkChanged(300000, 40);
  log.outputBytes = 900;  // about 216 kbit/s at 30 frames a second
  Frames(30);
  const size_t before = log.timestamps.size();
  // One of the 30 frames may be dropped.
  EXPECT_GE(before, 29u);
  encoder->OnNackSent(0, 1200);
  // Together 4800 bytes, or 38400 bits: 128 ms of the 300 kbit/s target. Since the pictures use
  // only about 216 kbit/s, the dropper can absorb this with at most two frames lost.
  encoder->OnNackSent(0, 3 * 1200);
  Frames(30);
  EXPECT_GE(log.timestamps.size() - before, 28u) << "frames after four resent packets";
}

TEST_F(VideoEncoderTest, LowBandwidthIsReportedOncePerTenSeconds) {
  ASSERT_TRUE(SetCodec(120, kVideoCodecVP8));
  encoder->StartEncoding();
  // Tiny pictures never strain the dropper, so the reported network rate alone decides the
  // outcome.
  log.outputBytes = 10;
  encoder->OnNetworkChanged(20000, 40);
  // Ten frames 100 ms apart make one second of virtual time.
  auto seconds = [&](int s) { Frames(s * 10, 640, 480, false, 100); };
  // The first frame can start the timer only at 0.1 s, so ten seconds of frames span 9.9 s and
  // nothing is reported yet.
  seconds(10);
  EXPECT_EQ(tooSmall, 0);
  seconds(1);  // past 10 s
  EXPECT_EQ(tooSmall, 1);
  seconds(5);
  EXPECT_EQ(tooSmall, 1);
  // Now at 22 s, more than ten seconds after the first report; at 16 s it was too early for a
  // second.
  seconds(6);
  EXPECT_EQ(tooSmall, 2);
  // Enough rate clears the timer.
  encoder->OnNetworkChanged(200000, 40);
  // Twelve seconds would be long enough for a third report if the timer were still running.
  seconds(12);
  EXPECT_EQ(tooSmall, 2);
}

}  // namespace
}  // namespace webrtc
