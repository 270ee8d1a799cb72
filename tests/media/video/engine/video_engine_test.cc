// The engine object through its four interfaces: counted interfaces and
// destruction, the codec table and its send-codec checks, and sending that
// starts with the first sending channel and stops after the last.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "base/thread.h"
#include "channel/vie_channel.h"
#include "encoder/video_engine_observer.h"
#include "engine/video_engine.h"
#include "engine/video_engine_impl.h"
#include "system_wrappers/thread_factory.h"

namespace webrtc {
namespace {

// Drives a real engine through its counted interfaces, with a media thread owned by the fixture.
// The fixture holds the base and codec interfaces during each test and must give them back before
// the engine can be destroyed. Camera pictures go straight into the engine's input manager, are
// encoded, and come out as packets at the Channel objects, whose counters the tests read. Because
// those packets are made on other threads, the tests poll or sleep before judging a count.
class Observer : public VideoEngineObserver {
 public:
  void OnVideoEngine_TooSmallBandwidthForVideo() override {}
};

// Stands for the network side of one channel. Only RTP packets are counted, so RTCP traffic cannot
// be mistaken for video being sent. Both send methods report the full length as sent.
class Channel : public VideoChannelObserver, public ViEFrameCallback {
 public:
  int SendVideoPacket(const void*, int length) override {
    ++rtp;
    return length;
  }
  int SendVideoRTCPPacket(const void*, int length) override { return length; }
  void DeliverVideoFrameI420(VideoFrame&) override {}
  // Atomic because the engine's threads add to it while the test polls it.
  std::atomic<int> rtp{0};
};

class VideoEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_.reset(CreateLibjingleThread("voip.net"));
    ASSERT_TRUE(media_->Start());
    engine_ = VideoEngine::CreateVideoEngine(observer_, *media_);
    base_ = ViEBase::GetInterface(engine_);
    codec_ = GetViECodecInterface(engine_);
  }
  void TearDown() override {
    // Interfaces go first, then the engine, then the thread it runs on. A test that releases one
    // of these itself must null the pointer. The destruction check also fails if a test left an
    // interface of its own unreleased.
    if (base_) base_->Release();
    if (codec_) codec_->Release();
    EXPECT_TRUE(VideoEngine::DestroyVideoEngine(engine_));
    media_->Stop();
  }
  VideoCodec Codec(VideoCodecType type, const char* name, uint16_t w, uint16_t h) {
    VideoCodec c;
    c.codecType = type;
    std::strncpy(c.plName, name, sizeof c.plName - 1);
    // Matches the engine's own codec table; every type other than VP8, RED included, gets 122.
    c.plType = type == kVideoCodecVP8 ? 120 : 122;
    c.width = w;
    c.height = h;
    return c;
  }
  // A camera picture into the engine's input, as the capturer hands it on;
  // returns once the capture buffer has passed it to the encoder.
  void Camera(uint32_t timeMs) {
    VideoFrame f(kVideoI420);
    const uint32_t size = CalcBufferSize(kVideoI420, 160, 120);
    std::vector<uint8_t> pixels(size, static_cast<uint8_t>(timeMs));
    f.SetVideoData(size, pixels.data());
    f.SetWidth(160);
    f.SetHeight(120);
    f.SetCaptureTimeMs(timeMs);
    // The input manager is not part of the public interface, so the test goes through the
    // implementation class.
    auto* impl = static_cast<VideoEngineImpl*>(engine_);
    impl->InputManager().OnCameraFrame(f, false);
    std::string a, b, c;
    bool flag;
    // The results are not used; the call is made for its wait.
    impl->InputManager().CapDev_GetActiveMask(a, b, c, flag);
  }
  // Packets are made on the encoder's thread and the media thread; a few
  // pictures and a wait for the counts to move.
  bool Sends(Channel& channel) {
    const int before = channel.rtp;
    // Up to 100 pictures at least 10 ms apart, stopping as soon as a packet is counted. A false
    // result therefore costs a full second or more.
    for (int i = 0; i < 100 && channel.rtp == before; ++i) {
      Camera(time_ += 33);
      usleep(10000);
    }
    return channel.rtp > before;
  }

  Observer observer_;
  std::unique_ptr<talk_base::Thread> media_;
  VideoEngine* engine_ = nullptr;
  ViEBase* base_ = nullptr;
  ViECodec* codec_ = nullptr;
  // Capture time of the latest picture. It is kept across calls so that times go on rising, by 33
  // ms a picture.
  uint32_t time_ = 1000;
};

TEST_F(VideoEngineTest, InterfacesAreCountedAndHoldTheEngine) {
  const int live = VideoEngine::ActiveInstances();
  EXPECT_GE(live, 1);
  ViECapture* capture = ViECapture::GetInterface(engine_);
  ViERTP_RTCP* rtp = ViERTP_RTCP::GetInterface(engine_);
  VideoEngine* copy = engine_;
  EXPECT_FALSE(VideoEngine::DestroyVideoEngine(copy));
  // A refused destruction must leave the caller's pointer as it was.
  EXPECT_EQ(copy, engine_);
  EXPECT_EQ(capture->Release(), 0);
  // The surplus release must not eat into the other interfaces' holds, which the next check relies
  // on.
  EXPECT_EQ(capture->Release(), -1) << "never below 0";
  EXPECT_FALSE(VideoEngine::DestroyVideoEngine(copy)) << "RTP/RTCP still held";
  EXPECT_EQ(rtp->Release(), 0);
  EXPECT_EQ(base_->Release(), 0);
  // Keeps TearDown from releasing the base interface a second time.
  base_ = nullptr;
  EXPECT_FALSE(VideoEngine::DestroyVideoEngine(copy)) << "codec still held";
  EXPECT_EQ(ViEBase::GetInterface(nullptr), nullptr);
  VideoEngine* none = nullptr;
  EXPECT_FALSE(VideoEngine::DestroyVideoEngine(none));
}

TEST_F(VideoEngineTest, CodecTableAndSendCodecChecks) {
  EXPECT_EQ(codec_->NumberOfCodecs(), 2);
  VideoCodecDesc d;
  ASSERT_EQ(codec_->GetVideoCodecDesc(0, d), 0);
  EXPECT_EQ(d.codecType, kVideoCodecVP8);
  EXPECT_STREQ(d.plName, "VP8");
  EXPECT_EQ(d.plType, 120);
  ASSERT_EQ(codec_->GetVideoCodecDesc(1, d), 0);
  EXPECT_EQ(d.codecType, kVideoCodecH264);
  EXPECT_STREQ(d.plName, "H264");
  EXPECT_EQ(d.plType, 122);
  EXPECT_EQ(codec_->GetVideoCodecDesc(2, d), -1);
  EXPECT_EQ(codec_->GetVideoCodecDesc(-1, d), -1);

  struct Case {
    VideoCodecType type;
    const char* name;
    uint16_t w, h;
    int result;
  } cases[] = {
      {kVideoCodecVP8, "VP8", 640, 480, 0},     {kVideoCodecH264, "H264", 1920, 1200, 0},
      {kVideoCodecVP8, "VP8", 1920, 1201, -1},  {kVideoCodecVP8, "VP8", 1921, 1080, -1},
      {kVideoCodecVP8, "VP8x", 640, 480, -1},   {kVideoCodecVP8, "vp8", 640, 480, -1},
      {kVideoCodecH264, "VP8", 640, 480, -1},   {kVideoCodecRED, "H264", 640, 480, -1},
  };
  // Each side has its own limit: 1921x1080 is refused although it has fewer pixels than the
  // accepted 1920x1200. Names are compared exactly, case included, and must agree with the type.
  for (const Case& c : cases) {
    EXPECT_EQ(codec_->SetSendVideoCodec(Codec(c.type, c.name, c.w, c.h), 30), c.result)
        << c.name << " " << c.w << "x" << c.h;
  }
  // A name filling its whole field without a terminator is no codec's.
  VideoCodec unterminated = Codec(kVideoCodecVP8, "VP8", 640, 480);
  std::memset(unterminated.plName, 'V', sizeof unterminated.plName);
  EXPECT_EQ(codec_->SetSendVideoCodec(unterminated, 30), -1);
}

TEST_F(VideoEngineTest, FirstSenderStartsEncodingAndLastStopsIt) {
  ASSERT_EQ(base_->Init(nullptr), 0);
  EXPECT_EQ(base_->Init(nullptr), 0) << "once initialised, Init is 0";
  ASSERT_EQ(codec_->SetSendVideoCodec(Codec(kVideoCodecVP8, "VP8", 160, 120), 30), 0);
  Channel one, two;
  const int a = base_->CreateChannel(one, one);
  const int b = base_->CreateChannel(two, two);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  // Sends() uses up all its pictures here, since no packet ever comes.
  EXPECT_FALSE(Sends(one)) << "nothing is sent before StartSend";

  ASSERT_EQ(base_->StartSend(a), 0);
  ASSERT_EQ(base_->StartSend(b), 0);
  EXPECT_TRUE(Sends(one));
  EXPECT_TRUE(Sends(two));

  ASSERT_EQ(base_->StopSend(a), 0);
  // Read only after StopSend has returned, so the check below measures just the packets that trail
  // in later.
  const int stopped = one.rtp;
  EXPECT_TRUE(Sends(two)) << "the other channel keeps sending";
  usleep(100000);
  EXPECT_LE(one.rtp - stopped, 5) << "at most what was already on its way";

  // The channel is deleted while still sending, so deletion alone has to count as the last sender
  // stopping.
  ASSERT_EQ(base_->DeleteChannel(b), 0);
  const int after = two.rtp;
  for (int i = 0; i < 10; ++i) Camera(time_ += 33);
  usleep(100000);
  // Strict equality, unlike the allowance of 5 above: after DeleteChannel returns, nothing more
  // may reach this observer.
  EXPECT_EQ(two.rtp, after) << "the last sender gone: the encoder stopped";

  EXPECT_EQ(base_->StartSend(b), -1);
  EXPECT_EQ(base_->StopSend(b), -1);
  EXPECT_EQ(base_->DeleteChannel(b), -1);
  EXPECT_EQ(base_->SetJitterBufferFlags(b, 1), -1);
  // The refused calls above leave the last error at 0; failure shows only in their return values.
  EXPECT_EQ(base_->LastError(), 0);
  ViERTP_RTCP* rtp = ViERTP_RTCP::GetInterface(engine_);
  const uint8_t packet[12] = {0x80, 120};
  EXPECT_EQ(rtp->ReceivedPacket(b, packet, sizeof packet), -1);
  EXPECT_EQ(rtp->ReceivedPacket(a, packet, sizeof packet), 0);
  // Only 12 bytes stand behind the pointer, so the length has to be refused before the data is
  // read.
  EXPECT_EQ(rtp->ReceivedPacket(a, packet, 70000), -1) << "longer than any packet";
  EXPECT_EQ(rtp->ReceivedPacket(a, nullptr, 12), -1);
  // Without this the engine would still be held and TearDown's destruction check would fail.
  rtp->Release();
  // Stopping did not remove this channel, so deleting it succeeds. It must go before the local
  // observers leave scope, since the channel was given references to them.
  EXPECT_EQ(base_->DeleteChannel(a), 0);
}

}  // namespace
}  // namespace webrtc
