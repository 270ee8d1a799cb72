// The video channel's playout arithmetic (retransmission allowance, jitter
// sum, lip sync, decoder delay clamp) with a fake voice sync, the channel
// manager's ids over real video RTP/RTCP sessions, and VP8 pictures from the
// engine's encoder travelling as RTP packets through a channel to its sink.
#include "channel/vie_channel_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "codec/vp8_encoder.h"
#include "decoder/video_decoder.h"
#include "encoder/vie_encoder.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace webrtc {
namespace {

// Which late packets were repairs: one packet of a picture missing longer
// than the jitter waits for (20 ms here) is; a picture late as a whole, a
// gap filled within the jitter, a packet far behind or one never missed
// are not.
TEST(GapWatchTest, ARepairIsOnePacketOfAPictureMissingPastTheJitter) {
  struct Packet {
    uint16_t seq;
    uint32_t ts, at;
    bool repair;
  };
  const struct {
    const char* what;
    std::vector<Packet> packets;
  } cases[] = {
      {"one packet of a picture came 300 ms later",
       {{10, 1, 0, false}, {12, 1, 1, false}, {13, 2, 40, false}, {11, 1, 300, true}}},
      {"the same within the jitter", {{10, 1, 0, false}, {12, 1, 1, false}, {11, 1, 15, false}}},
      {"a picture late as a whole, behind three later ones",
       {{10, 1, 0, false}, {12, 3, 66, false}, {13, 4, 99, false}, {14, 5, 132, false}, {11, 2, 140, false}}},
      {"a late picture of two packets", {{10, 1, 0, false}, {13, 3, 66, false}, {11, 2, 140, false}, {12, 2, 141, false}}},
      {"a duplicate and a packet from before the gaps", {{10, 1, 0, false}, {12, 1, 1, false}, {12, 1, 300, false},
                                                         {9, 1, 301, false}}},
      {"the wrap of the sequence numbers", {{65534, 1, 0, false}, {0, 1, 1, false}, {65535, 1, 300, true}}},
      {"a jump of a whole table forgets the gaps",
       {{10, 1, 0, false}, {12, 1, 1, false}, {600, 1, 2, false}, {11, 1, 300, false}}},
  };
  for (const auto& c : cases) {
    GapWatch watch;
    for (const Packet& p : c.packets) EXPECT_EQ(watch.OnPacket(p.seq, p.ts, p.at, 20), p.repair) << c.what << " " << p.seq;
  }
}

TEST(RetransmissionAllowanceTest, TwoHundredAfterALossThenFiftyLessEveryFiveSeconds) {
  RetransmissionAllowance a;
  const struct {
    int losses;
    uint32_t now;
    int allowance;
  } steps[] = {{0, 0, 0}, {1, 1000, 200}, {1, 6000, 200}, {1, 6001, 150}, {1, 11002, 100}, {1, 16003, 50},
               {1, 21004, 0}, {1, 26005, 0}, {2, 26006, 200}};
  for (const auto& s : steps) EXPECT_EQ(a.Update(s.losses, s.now), s.allowance) << s.now;
}

struct NullObserver : VideoChannelObserver, ViEFrameCallback {
  int SendVideoPacket(const void*, int length) override { return length; }
  int SendVideoRTCPPacket(const void*, int length) override { return length; }
  void DeliverVideoFrameI420(VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(m);
    shown.push_back(frame.TimeStamp());
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> shown;
};

struct FakeSync : VoEVideoSync {
  int Release() override { return 0; }
  void SetAudioExtraDelayMs(int channel, int delay_ms) override {
    lastChannel = channel;
    extraDelay = delay_ms;
  }
  void GetAudioNtpAndDelay(int, NTPTimers&, int& delay_ms) override { delay_ms = audioDelay; }
  int SetVideoEngineSendingStatus(bool) override { return 0; }
  int audioDelay = 0;
  int extraDelay = -1;
  int lastChannel = -1;
};

// 64 decoded frames whose transit (render time - timestamp / 90) alternates
// between `base` and `base + spread`: the channel's window then has transit
// offset `base` and peak jitter `spread`.
void FeedFrames(ViEChannel& channel, int base, int spread) {
  for (int i = 0; i < ViEChannel::kEstimatorWindow; ++i) {
    VideoFrame f;
    f.SetTimeStamp(static_cast<uint32_t>(i) * 3000);
    f.SetRenderTimeMs(static_cast<uint32_t>(i * 3000 / 90 + base + (i % 2) * spread));
    channel.RenderDecoderVideoFrame(f);  // not started: the render buffer ignores it
  }
}

TEST(ViEChannelTest, RenderOffsetAndRequestedAudioDelay) {
  NullObserver io;
  struct Case {
    int spread, audio_delay, decoder_delay;
    bool sync;
    int offset, extra;
  } cases[] = {
      // No voice channel: B + C with C = J + 0 + 20, and nothing requested.
      {30, 0, 0, false, 100 + 50, -1},
      // C = 680 + 20 = 700 is halved above 500: 600.
      {680, 0, 0, false, 100 + 600, -1},
      // Audio 80 ms behind: the offset waits for it; the extra delay is
      // max(0, R - J/2) + C + decoder delay (clamped to 0..1000).
      {30, 80, 1500, true, 100 + 80, 0 + 50 + 1000},
      {30, 0, -5, true, 100 + 50, 50},
  };
  for (const Case& c : cases) {
    ViEChannel channel(0, io, nullptr, io);
    FakeSync sync;
    sync.audioDelay = c.audio_delay;
    if (c.sync) channel.ConnectVoiceChannel(3, &sync);
    channel.SetVideoDecoderDelay(c.decoder_delay);
    FeedFrames(channel, 100, c.spread);
    int offset = -1;
    channel.GetAudioVideoJitter(offset);
    EXPECT_EQ(offset, c.offset) << c.spread << " " << c.audio_delay;
    EXPECT_EQ(sync.extraDelay, c.extra) << c.spread << " " << c.audio_delay;
    if (c.sync) {
      EXPECT_EQ(sync.lastChannel, 3);
    }
  }
  // Before a whole window the offset is left as it was, and the sound is
  // not held back: there is no video to wait for (a call without video).
  ViEChannel fresh(0, io, nullptr, io);
  FakeSync sync;
  fresh.ConnectVoiceChannel(3, &sync);
  fresh.SetVideoDecoderDelay(40);
  int offset = 77;
  fresh.GetAudioVideoJitter(offset);
  EXPECT_EQ(offset, 77);
  EXPECT_EQ(sync.extraDelay, 0);
  // A transit of 0 ms (sender and receiver on one clock) is a transit, not
  // "none": the pictures are still held to their render time.
  FeedFrames(fresh, 0, 30);
  fresh.GetAudioVideoJitter(offset);
  EXPECT_EQ(offset, 0 + 50);
  EXPECT_EQ(sync.extraDelay, 50 + 40);
}

struct NoBandwidthWatch : VideoEngineObserver {
  void OnVideoEngine_TooSmallBandwidthForVideo() override {}
};

// The manager with its own video encoder, whose RTP/RTCP manager runs on a
// kit thread of the test.
class ChannelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_.Start();
    manager_ = std::make_unique<ViEChannelManager>(observer_, net_);
  }
  void TearDown() override {
    manager_.reset();
    net_.Stop();
  }
  talk_base::Thread net_;
  NoBandwidthWatch observer_;
  std::unique_ptr<ViEChannelManager> manager_;
  NullObserver io_;
};

TEST_F(ChannelManagerTest, SixteenChannelsThenTheFreedIdIsReused) {
  for (int i = 0; i < ViEChannelManager::kMaxChannels; ++i) {
    int id = -2;
    ASSERT_EQ(manager_->CreateVideoChannel(id, io_, io_), 0);
    EXPECT_EQ(id, i);
  }
  int id = -2;
  EXPECT_EQ(manager_->CreateVideoChannel(id, io_, io_), -1);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(manager_->DestroyVideoChannel(5), 0);
  EXPECT_EQ(manager_->DestroyVideoChannel(5), -1);
  EXPECT_EQ(manager_->CreateVideoChannel(id, io_, io_), 0);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(manager_->ConnectVoiceChannel(0, 1), -1);  // no voice engine
  ViEChannelManagerReadScoped scoped(*manager_);
  EXPECT_EQ(scoped.GetViEChannelMap().size(), 16u);
  EXPECT_EQ(scoped.GetViEChannelPtr(16), nullptr);
  EXPECT_NE(scoped.GetViEEncoderPtr(), nullptr);
}

// VP8 pictures from the engine's encoder in RTP packets into channel 0.
struct Pictures : VideoEncoderObserver {
  void VideoEncoder_FrameReady(const EncodedFramePrms& prms, void* data, unsigned length,
                               RTPFragmentationHeader* fragmentation) override {
    RTPVideoTypeHeader header;
    header.frameType = prms.frameType;
    header.pictureId = static_cast<uint16_t>(frames.size());
    header.keyIdx = 0;
    RtpFrame frame;
    RtpWriterVideo writer;
    ASSERT_EQ(writer.VideoFrameToRtp(kVp8PayloadType, static_cast<uint8_t*>(data), length, fragmentation, &header,
                                     1200, frame),
              0);
    std::vector<std::vector<uint8_t>> packets;
    for (const RtpPacket& p : frame.packets) {
      std::vector<uint8_t> b(p.data, p.data + p.length);
      b[0] = static_cast<uint8_t>(0x80 | (b[0] & 0x10));
      b[1] = static_cast<uint8_t>((p.marker ? 0x80 : 0) | kVp8PayloadType);
      b[2] = static_cast<uint8_t>(seq >> 8);
      b[3] = static_cast<uint8_t>(seq);
      seq++;
      const uint32_t ts = prms.timeStamp;
      for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(ts >> (24 - 8 * k));
      b[8] = 0x12;
      packets.push_back(b);
    }
    frames.push_back(packets);
  }
  std::vector<std::vector<std::vector<uint8_t>>> frames;
  uint16_t seq = 100;
};

// `frames` 64x48 pictures (the first a key picture) from the engine's VP8
// encoder, as RTP packets.
void EncodePictures(Pictures& pictures, int frames) {
  VP8Encoder encoder(pictures);
  VideoEncoderParams params;
  params.width = 64;
  params.height = 48;
  params.frameRate = 30;
  params.maxKbps = 300;
  ASSERT_TRUE(encoder.InitVideoEncoder(params, 0));
  ASSERT_TRUE(encoder.SetRates(300, 30, 0));
  VideoFrame frame;
  const uint32_t size = CalcBufferSize(kVideoI420, 64, 48);
  ASSERT_EQ(frame.VerifyAndAllocate(size), 0);
  frame.SetWidth(64);
  frame.SetHeight(48);
  frame.SetLength(size);
  frame.SetType(kVideoI420);
  for (int n = 0; n < frames; ++n) {
    for (uint32_t i = 0; i < size; ++i) frame.Buffer()[i] = static_cast<uint8_t>(i + n * 3);
    frame.SetTimeStamp(static_cast<uint32_t>(n) * 3000);
    ASSERT_EQ(encoder.Encode(n == 0 ? kEncodeKeyFrame : 0, frame), kEncodeDelivered);
  }
}

TEST_F(ChannelManagerTest, PacketsOfAVp8StreamReachTheSinkAsPictures) {
  int id = -1;
  ASSERT_EQ(manager_->CreateVideoChannel(id, io_, io_), 0);
  Pictures pictures;
  const int kFrames = 10;
  EncodePictures(pictures, kFrames);
  {
    ViEChannelManagerReadScoped scoped(*manager_);
    ViEChannel* channel = scoped.GetViEChannelPtr(id);
    ASSERT_NE(channel, nullptr);
    for (const auto& packets : pictures.frames) {
      for (const auto& p : packets) {
        EXPECT_EQ(channel->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), talk_base::Time()), 0);
      }
    }
    // Padding and garbage are no pictures and no failure.
    const uint8_t junk[3] = {1, 2, 3};
    EXPECT_EQ(channel->IncomingPacket(junk, sizeof junk, talk_base::Time()), -1);
  }
  std::unique_lock<std::mutex> lock(io_.m);
  // No render offset yet (less than a window of frames): each frame is shown
  // as it comes, unless two arrive within one render pass.
  ASSERT_TRUE(io_.cv.wait_for(lock, std::chrono::seconds(10), [&] {
    return !io_.shown.empty() && io_.shown.back() == static_cast<uint32_t>(kFrames - 1) * 3000;
  }));
  for (size_t i = 1; i < io_.shown.size(); ++i) EXPECT_GT(io_.shown[i], io_.shown[i - 1]);
}

// A decoder still busy with the first picture when its channel goes: it
// hands the picture over once the channel's destruction is under way.
class SlowDecoder : public VideoDecoder {
 public:
  explicit SlowDecoder(std::promise<void>& decoding) : decoding_(decoding) {
    const uint32_t size = CalcBufferSize(kVideoI420, 64, 48);
    picture_.VerifyAndAllocate(size);
    picture_.SetWidth(64);
    picture_.SetHeight(48);
    picture_.SetLength(size);
    picture_.SetType(kVideoI420);
  }
  bool InitVideoDecoder() override { return true; }
  bool Decode(const EncodedImage&, VideoFrame** out, DecodedFrameInfo*, const RTPFragmentationHeader*) override {
    if (!told_) decoding_.set_value();
    told_ = true;
    // Decoding work, longer than the destruction takes to reach the channel's buffers.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    *out = &picture_;
    return true;
  }

 private:
  std::promise<void>& decoding_;
  bool told_ = false;
  VideoFrame picture_;
};

TEST_F(ChannelManagerTest, AChannelDestroyedWhileAPictureIsDecodedTakesThatPictureSafely) {
  const int kId = ViEChannelManager::kMaxChannels - 1;
  ViEEncoder* encoder = ViEChannelManagerReadScoped(*manager_).GetViEEncoderPtr();
  RtpRtcpImpl* rtp = encoder->CreateVideoRtpRtcpChannel(kId);
  ASSERT_NE(rtp, nullptr);
  std::promise<void> decoding;
  auto channel = std::make_unique<ViEChannel>(kId, io_, rtp, io_, nullptr,
                                              [&](uint8_t) { return std::make_unique<SlowDecoder>(decoding); });
  ASSERT_EQ(channel->InitVideoChannel(), 0);
  Pictures pictures;
  EncodePictures(pictures, 2);
  for (const auto& packets : pictures.frames) {
    for (const auto& p : packets) channel->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), talk_base::Time());
  }
  ASSERT_EQ(decoding.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // "v.dec" is in Decode: the picture comes out while the channel goes.
  channel.reset();
  encoder->DestroyVideoRtpRtcpChannel(kId);
  std::lock_guard<std::mutex> lock(io_.m);
  EXPECT_TRUE(io_.shown.empty());
}

// Three windows of pictures at an even pace, one of them late once: it
// came 100 ms late, behind three later pictures (as a sender's reordering
// or a stall sends it). Nothing was lost and nothing repaired, so once the
// late picture's window has passed the render delay is what the jitter
// measures (0 here) plus the margin: the late picture is not a reason to
// add the retransmission allowance, which held the delay 200 ms higher for
// five seconds and more.
TEST_F(ChannelManagerTest, RenderDelayFollowsTheJitterNotOnePictureThatCameLate) {
  const int kId = ViEChannelManager::kMaxChannels - 1;
  ViEEncoder* encoder = ViEChannelManagerReadScoped(*manager_).GetViEEncoderPtr();
  RtpRtcpImpl* rtp = encoder->CreateVideoRtpRtcpChannel(kId);
  ASSERT_NE(rtp, nullptr);
  std::atomic<uint32_t> now{100000};
  auto owned = std::make_unique<ViEChannel>(kId, io_, rtp, io_, [&] { return now.load(); });
  ViEChannel& channel = *owned;
  rtp->RegisterSendTransport(&channel);
  Pictures pictures;
  const int kFrames = 3 * ViEChannel::kEstimatorWindow + 10;
  EncodePictures(pictures, kFrames);
  const uint32_t start = now;
  auto arrival = [&](int n) { return start + static_cast<uint32_t>(n * 3000 / 90); };
  auto deliver = [&](int n, uint32_t at) {
    now = at;
    for (const auto& p : pictures.frames[n]) channel.IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), at);
  };
  auto decoded = [&](uint32_t count) {
    for (int i = 0; i < 10000; ++i) {
      JitterAndLostStatistics jitter;
      VideoDecoderStatistics stats;
      channel.GetVideoJitterAndLossStat(jitter, stats);
      if (stats.framesDecoded >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  const int kLate = 70;
  // One picture at a time, as they are decoded: a decoder with a queue
  // drops pictures (that is its overload rule, not what is tested here).
  for (int n = 0; n < kFrames; ++n) {
    if (n == kLate) continue;
    deliver(n, arrival(n));
    if (n == kLate + 3) deliver(kLate, arrival(n) + 1);
    if (n < kLate || n >= kLate + 3) ASSERT_TRUE(decoded(static_cast<uint32_t>(n + 1))) << n;
  }
  // The transit of an even pace is the arrival less the timestamp in ms.
  const int transit = static_cast<int>(start);
  int offset = -1;
  channel.GetAudioVideoJitter(offset);
  EXPECT_EQ(offset, transit + 0 + ViEChannel::kJitterMarginMs) << "late once, nothing lost";
  owned.reset();
  encoder->DestroyVideoRtpRtcpChannel(kId);
}

}  // namespace
}  // namespace webrtc
