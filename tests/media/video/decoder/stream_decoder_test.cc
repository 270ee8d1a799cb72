// The H.264 depacketiser over every packetisation and over damaged input,
// the H.264 decoder with a lost fragment, and the stream decoder's rules
// with a decoder the test holds still: the overload rule, request spacing,
// picture acknowledgement, NACKs switched off, unknown payload types and
// waiting for a key frame after a failed decode.
#include "decoder/stream_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "codec/h264_encoder.h"
#include "decoder/h264_decoder.h"
#include "decoder/h264_rtp2nal.h"
#include "decoder/vp8_decoder.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace webrtc {
namespace {

std::vector<std::vector<uint8_t>> AllNals(H264Rtp2Nal& d, const std::vector<uint8_t>& payload, int capacity = 4096) {
  std::vector<std::vector<uint8_t>> out;
  H264Rtp2Nal_init(&d, payload.data(), static_cast<int>(payload.size()));
  // One buffer for the whole frame: fragmented units are rebuilt in it.
  static std::vector<uint8_t> buf(4096);
  for (;;) {
    const int n = H264Rtp2Nal_make_nal(&d, buf.data(), capacity);
    if (n == kH264Rtp2NalError) {
      out.push_back({0xEE});  // marks an error
      break;
    }
    if (n == 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

TEST(H264Rtp2NalTest, SingleStapAAndFuAPayloads) {
  H264Rtp2Nal d;
  H264Rtp2Nal_reset(&d);
  EXPECT_EQ(AllNals(d, {0x65, 1, 2, 3}), (std::vector<std::vector<uint8_t>>{{0x65, 1, 2, 3}}));
  // STAP-A with SPS, PPS and a slice: three units in order.
  EXPECT_EQ(AllNals(d, {0x78, 0, 2, 0x67, 9, 0, 1, 0x68, 0, 3, 0x65, 7, 8}),
            (std::vector<std::vector<uint8_t>>{{0x67, 9}, {0x68}, {0x65, 7, 8}}));
  // A unit claiming more than is left ends the payload.
  EXPECT_EQ(AllNals(d, {0x78, 0, 1, 0x67, 0, 9, 1}), (std::vector<std::vector<uint8_t>>{{0x67}}));
  // FU-A over three packets: one unit after the end fragment, header rebuilt
  // from the indicator's NRI and the FU header's type.
  EXPECT_TRUE(AllNals(d, {0x7C, 0x85, 1, 2}).empty());
  EXPECT_TRUE(AllNals(d, {0x7C, 0x05, 3}).empty());
  EXPECT_EQ(AllNals(d, {0x7C, 0x45, 4}), (std::vector<std::vector<uint8_t>>{{0x65, 1, 2, 3, 4}}));
  // A lost start fragment: the next fragments are an error, not a unit.
  EXPECT_EQ(AllNals(d, {0x7C, 0x05, 3}), (std::vector<std::vector<uint8_t>>{{0xEE}}));
  // A unit bigger than the buffer is an error; so is an FU-A that outgrows it.
  EXPECT_EQ(AllNals(d, {0x65, 1, 2, 3}, 3), (std::vector<std::vector<uint8_t>>{{0xEE}}));
  EXPECT_TRUE(AllNals(d, {0x7C, 0x85, 1}, 3).empty());
  EXPECT_EQ(AllNals(d, {0x7C, 0x45, 2, 3}, 3), (std::vector<std::vector<uint8_t>>{{0xEE}}));
  // A new frame forgets an unfinished fragment.
  EXPECT_TRUE(AllNals(d, {0x7C, 0x85, 1}).empty());
  H264Rtp2Nal_reset(&d);
  EXPECT_EQ(AllNals(d, {0x7C, 0x45, 2}), (std::vector<std::vector<uint8_t>>{{0xEE}}));
}

TEST(H264Rtp2NalTest, ArbitraryPayloadsStayInsideTheBuffer) {
  std::mt19937 rng(3);
  H264Rtp2Nal d;
  H264Rtp2Nal_reset(&d);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> p(rng() % 64);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    if (!p.empty() && rng() % 2) p[0] = static_cast<uint8_t>((p[0] & 0xE0) | (rng() % 2 ? 24 : 28));
    if (rng() % 50 == 0) H264Rtp2Nal_reset(&d);
    std::vector<uint8_t> buf(32);  // ASan watches the end
    H264Rtp2Nal_init(&d, p.data(), static_cast<int>(p.size()));
    for (int n; (n = H264Rtp2Nal_make_nal(&d, buf.data(), 32)) > 0;) ASSERT_LE(n, 32);
  }
}

// Frames of the engine's H.264 encoder in the jitter buffer's framing,
// packetised small so that pictures become FU-A fragments.
struct H264Stream : VideoEncoderObserver {
  void VideoEncoder_FrameReady(const EncodedFramePrms& prms, void* data, unsigned length,
                               RTPFragmentationHeader*) override {
    RTPVideoTypeHeader header;
    header.frameType = prms.frameType;
    RtpFrame frame;
    RtpWriterVideo writer;
    ASSERT_EQ(writer.VideoFrameToRtp(kH264PayloadType, static_cast<uint8_t*>(data), length, nullptr, &header, 120,
                                     frame),
              0);
    std::vector<std::vector<uint8_t>> units;
    for (const RtpPacket& p : frame.packets) {
      const int front = kRtpHeaderLength + kRtpVideoExtensionLength;
      units.emplace_back(p.data + front, p.data + p.length);
    }
    pictures.push_back(units);
    types.push_back(prms.frameType);
  }
  static std::vector<uint8_t> Framed(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> out;
    for (const auto& u : units) {
      out.push_back(static_cast<uint8_t>(u.size() >> 8));
      out.push_back(static_cast<uint8_t>(u.size()));
      out.insert(out.end(), u.begin(), u.end());
    }
    return out;
  }
  std::vector<std::vector<std::vector<uint8_t>>> pictures;
  std::vector<int> types;
};

TEST(H264DecoderTest, LostFragmentFailsTheFrameAndTheNextKeyFrameRecovers) {
  H264Stream stream;
  H264Encoder encoder(stream);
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
  for (int n = 0; n < 4; ++n) {
    for (uint32_t i = 0; i < size; ++i) frame.Buffer()[i] = static_cast<uint8_t>(i * 7 + n * 13);
    ASSERT_EQ(encoder.Encode(n == 0 || n == 3 ? kEncodeKeyFrame : 0, frame), kEncodeDelivered);
  }
  ASSERT_EQ(stream.types[0], kVideoFrameKey);

  H264Decoder decoder;
  ASSERT_TRUE(decoder.InitVideoDecoder());
  auto decode = [&](const std::vector<uint8_t>& bytes, bool* key_request) {
    VCMEncodedFrame encoded;
    encoded.Grow(static_cast<uint32_t>(bytes.size()) + 1);
    std::memcpy(encoded._buffer, bytes.data(), bytes.size());
    encoded._length = static_cast<uint32_t>(bytes.size());
    VideoFrame* out = nullptr;
    DecodedFrameInfo info;
    const bool ok = decoder.Decode(encoded, &out, &info, nullptr);
    *key_request = info.keyFrameRequest;
    return ok && out && out->Width() == 64 && out->Height() == 48;
  };
  bool key = false;
  EXPECT_TRUE(decode(H264Stream::Framed(stream.pictures[0]), &key));
  EXPECT_FALSE(key);
  // Picture 1 without the packet that starts its slice.
  std::vector<std::vector<uint8_t>> damaged = stream.pictures[1];
  auto start = std::find_if(damaged.begin(), damaged.end(), [](const auto& u) {
    return (u[0] & 0x1F) == 28 && (u[1] & 0x80);
  });
  ASSERT_NE(start, damaged.end());
  damaged.erase(start);
  EXPECT_FALSE(decode(H264Stream::Framed(damaged), &key));
  EXPECT_TRUE(key);
  EXPECT_TRUE(decode(H264Stream::Framed(stream.pictures[3]), &key));
  EXPECT_FALSE(key);
  // Units of impossible length end the frame's decode.
  EXPECT_FALSE(decode({0, 2, 0x65, 0}, &key));
  EXPECT_FALSE(decode({0, 9, 0x65}, &key));
}

TEST(H264DecoderTest, ArbitraryFramesNeverBreakEitherDecoder) {
  std::mt19937 rng(9);
  H264Decoder h264;
  VP8Decoder vp8;
  ASSERT_TRUE(h264.InitVideoDecoder());
  ASSERT_TRUE(vp8.InitVideoDecoder());
  for (int i = 0; i < 3000; ++i) {
    VCMEncodedFrame f;
    const uint32_t n = rng() % 300;
    f.Grow(n + 1);
    for (uint32_t k = 0; k < n; ++k) f._buffer[k] = static_cast<uint8_t>(rng());
    // Mostly well-formed units, to reach the platform decoder.
    for (uint32_t k = 0; k + 2 < n && rng() % 3; k += 2 + ((f._buffer[k] << 8) | f._buffer[k + 1])) {
      const uint32_t unit = std::min<uint32_t>(n - k - 2, 3 + rng() % 60);
      f._buffer[k] = static_cast<uint8_t>(unit >> 8);
      f._buffer[k + 1] = static_cast<uint8_t>(unit);
    }
    f._length = n;
    VideoFrame* out = nullptr;
    DecodedFrameInfo info;
    h264.Decode(f, &out, &info, nullptr);
    vp8.Decode(f, &out, &info, nullptr);
  }
}

// A decoder the test holds still: Decode waits at a gate, then yields a
// 16x16 picture (or fails, when told to).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  int entered = 0;
  bool fail = false;
  // True when this decode is to fail (as set when it entered).
  bool Enter() {
    std::unique_lock<std::mutex> lock(m);
    const bool failing = fail;
    entered++;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    return failing;
  }
  void SetFail(bool f) {
    std::lock_guard<std::mutex> lock(m);
    fail = f;
  }
  void Set(bool o) {
    std::lock_guard<std::mutex> lock(m);
    open = o;
    cv.notify_all();
  }
  void WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered >= n; });
  }
};

class HeldDecoder : public VideoDecoder {
 public:
  explicit HeldDecoder(Gate& gate) : gate_(gate) {
    picture_.VerifyAndAllocate(CalcBufferSize(kVideoI420, 16, 16));
  }
  bool InitVideoDecoder() override { return true; }
  bool Decode(const EncodedImage& frame, VideoFrame** out, DecodedFrameInfo* info,
              const RTPFragmentationHeader*) override {
    const bool failing = gate_.Enter();
    info->keyFrameRequest = false;
    if (failing) return false;
    picture_.SetWidth(16);
    picture_.SetHeight(16);
    picture_.SetTimeStamp(frame._timeStamp);
    *out = &picture_;
    return true;
  }

 private:
  Gate& gate_;
  VideoFrame picture_;
};

struct Renderer : VideoStreamDecoderObserver {
  void RenderDecoderVideoFrame(VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(m);
    shown.push_back(frame.TimeStamp());
    cv.notify_all();
  }
  void WaitShown(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return shown.size() >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> shown;
};

class StreamDecoderTest : public ::testing::Test {
 protected:
  // One single-packet VP8 picture.
  VideoStreamState Send(int picture, int type, uint32_t now, uint8_t payload_type = 120, bool empty = false) {
    WebRtcRTPHeader h;
    h.header.payloadType = payload_type;
    h.header.sequenceNumber = static_cast<uint16_t>(picture);
    h.header.timestamp = static_cast<uint32_t>(picture) * 3000;
    h.header.markerBit = true;
    h.codec = kRtpCodecVp8;
    h.isFirstPacket = true;
    h.frameType = type;
    h.pictureId = static_cast<int16_t>(picture);
    h.keyIdx = 0;
    const uint8_t payload[20] = {};
    VideoStreamState state;
    decoder_->OnReceivedRtpPayloadData(empty ? nullptr : payload, empty ? 0 : sizeof payload, h, now, state);
    return state;
  }
  Gate gate_;
  Renderer renderer_;
  std::unique_ptr<VideoStreamDecoder> decoder_ = std::make_unique<VideoStreamDecoder>(
      0, renderer_, nullptr, [this](uint8_t pt) -> std::unique_ptr<VideoDecoder> {
        if (pt != kDecoderPayloadVp8 && pt != kDecoderPayloadH264) return nullptr;
        return std::make_unique<HeldDecoder>(gate_);
      });
};

TEST_F(StreamDecoderTest, OverloadAsksForRecoveryThenDropsToTheNextKeyFrame) {
  gate_.Set(false);
  Send(0, kVideoFrameKey, 1000);
  gate_.WaitEntered(1);  // picture 0 is being decoded, the queue is empty
  // Pictures 1..3 queue without overload; 4, 5, 6 are overloaded pushes that
  // are kept; 7 is the fourth: seven queued, no seekable one, nothing dropped,
  // a recovery frame asked for.
  for (int p = 1; p <= 6; ++p) {
    VideoStreamState s = Send(p, kVideoFrameDelta, 1000 + p);
    EXPECT_FALSE(s.recoveryFrameRequest || s.keyFrameRequest) << p;
  }
  VideoStreamState s = Send(7, kVideoFrameDelta, 1500);
  EXPECT_TRUE(s.recoveryFrameRequest);
  EXPECT_FALSE(s.keyFrameRequest);
  // Within 400 ms no second request.
  EXPECT_FALSE(Send(8, kVideoFrameDelta, 1600).recoveryFrameRequest);
  // A key frame: the eight deltas before it leave the queue unused.
  Send(9, kVideoFrameKey, 1700);
  gate_.Set(true);
  renderer_.WaitShown(2);
  decoder_.reset();
  EXPECT_EQ(renderer_.shown, (std::vector<uint32_t>{0, 27000}));
}

TEST_F(StreamDecoderTest, ThirtyOverloadedPushesGiveUpAndAskForAKeyFrame) {
  gate_.Set(false);
  Send(0, kVideoFrameKey, 1000);
  gate_.WaitEntered(1);
  int at = -1;
  for (int p = 1; p <= 40 && at < 0; ++p) {
    // The give-up resets the jitter buffer: nothing decoded any more.
    if (Send(p, kVideoFrameDelta, 1000 + p).lastDecodedSequenceNumber == -1) at = p;
  }
  // 3 pushes fill the queue, the 30th overloaded push (picture 33) gives up.
  EXPECT_EQ(at, 33);
  // The key request it made waits for the 400 ms spacing (a recovery request
  // went out at picture 7).
  EXPECT_FALSE(Send(34, kVideoFrameDelta, 1300).keyFrameRequest);
  EXPECT_TRUE(Send(35, kVideoFrameDelta, 1500).keyFrameRequest);
  gate_.Set(true);
}

TEST_F(StreamDecoderTest, KeyPictureIsAcknowledgedInThreeStates) {
  std::vector<int> acks;
  acks.push_back(Send(0, kVideoFrameKey, 1000).acknowledgedPictureId);
  for (int p = 1; p <= 4; ++p) acks.push_back(Send(p, kVideoFrameDelta, 1000 + p).acknowledgedPictureId);
  EXPECT_EQ(acks, (std::vector<int>{0, 0, 0, -1, -1}));
  VideoStreamState s = Send(5, kVideoFrameDelta, 1010);
  EXPECT_EQ(s.lastDecodedSequenceNumber, 5);
}

TEST_F(StreamDecoderTest, NackCountIsZeroWhenFlagBitZeroIsSet) {
  Send(0, kVideoFrameKey, 1000);
  EXPECT_EQ(Send(3, kVideoFrameDelta, 1200).nackCount, 2u);  // 1 and 2 missing
  decoder_->SetJitterBufferFlags(VideoStreamDecoder::kFlagNoNack);
  EXPECT_EQ(Send(5, kVideoFrameDelta, 1400).nackCount, 0u);
}

TEST_F(StreamDecoderTest, FailedDecodeAsksForAKeyFrameAndWaitsForIt) {
  Send(0, kVideoFrameKey, 1000);
  renderer_.WaitShown(1);
  gate_.SetFail(true);
  // The failure comes back on "v.dec", maybe before this state is complete.
  bool asked = Send(1, kVideoFrameDelta, 1100).keyFrameRequest;
  gate_.WaitEntered(2);
  gate_.SetFail(false);
  // Otherwise padding of the last decoded picture (which changes nothing)
  // carries the request once the flag is up; bounded.
  for (int i = 0; i < 2000 && !asked; ++i) {
    asked = Send(1, kFrameEmpty, 1200, 120, true).keyFrameRequest;
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int p = 2;
  EXPECT_TRUE(asked);
  Send(p, kVideoFrameDelta, 1600);
  Send(p + 1, kVideoFrameKey, 1610);
  renderer_.WaitShown(2);
  decoder_.reset();
  EXPECT_EQ(renderer_.shown, (std::vector<uint32_t>{0, static_cast<uint32_t>(p + 1) * 3000}));
}

TEST_F(StreamDecoderTest, PayloadType121NeverMakesAPicture) {
  for (int p = 0; p < 5; ++p) Send(p, p ? kVideoFrameDelta : kVideoFrameKey, 1000 + 33 * p, 121);
  Send(5, kVideoFrameKey, 1200);  // 120: a decoder exists again
  renderer_.WaitShown(1);
  decoder_.reset();
  EXPECT_EQ(renderer_.shown, std::vector<uint32_t>{15000});
}

}  // namespace
}  // namespace webrtc
