// The video jitter buffer driven packet by packet in virtual time: frames
// out in order and byte-exact, the hand-out rules (continuity, picture id,
// skipping a droppable picture, key and recovery frames), NACK lists, key
// requests, the hostile limits and frames given back from another thread.
#include "jitter_buffer/jitter_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "jitter_buffer/sequence_numbers.h"

namespace webrtc {
namespace {

struct Packet {
  WebRtcRTPHeader header;
  std::vector<uint8_t> payload;
};

// Packets as the RTP receiver reads them: the VP8 key flag only on a frame's
// first packet, the H.264 fields on every packet.
Packet MakePacket(uint8_t codec, uint16_t seq, uint32_t ts, bool first, bool marker, int type, int picture_id,
                  int key_idx, uint32_t bytes = 100, uint8_t payload_type = 120) {
  Packet p;
  p.header.header.payloadType = payload_type;
  p.header.header.sequenceNumber = seq;
  p.header.header.timestamp = ts;
  p.header.header.markerBit = marker;
  p.header.codec = codec;
  p.header.isFirstPacket = first;
  p.header.frameType = type;
  p.header.pictureId = static_cast<int16_t>(picture_id);
  p.header.keyIdx = static_cast<int16_t>(key_idx);
  p.payload.resize(bytes);
  for (uint32_t i = 0; i < bytes; ++i) p.payload[i] = static_cast<uint8_t>(seq + i);
  return p;
}

// One picture of `count` packets starting at `seq`.
std::vector<Packet> Vp8Frame(uint16_t seq, uint32_t ts, int count, int type, int picture_id, int key_idx = 0) {
  std::vector<Packet> out;
  for (int i = 0; i < count; ++i) {
    const int t = (type == kVideoFrameKey && i > 0) ? kVideoFrameDelta : type;
    out.push_back(MakePacket(kRtpCodecVp8, static_cast<uint16_t>(seq + i), ts, i == 0, i == count - 1, t, picture_id,
                             key_idx));
  }
  return out;
}

struct Result {
  bool key = false;
  std::vector<uint16_t> nack;
  std::vector<uint32_t> frames;  // timestamps handed out
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<int> types;
};

class JitterBufferTest : public ::testing::Test {
 protected:
  Result Insert(const Packet& p, uint32_t now) {
    Result r;
    uint16_t nack[VCMJitterBuffer::kMaxNackRange];
    uint32_t count = 0;
    std::list<VCMEncodedFrame*> out;
    jb_.InsertRtpPacket(p.payload.empty() ? nullptr : p.payload.data(), static_cast<uint32_t>(p.payload.size()),
                        p.header, now, &r.key, nack, &count, out);
    r.nack.assign(nack, nack + count);
    for (VCMEncodedFrame* f : out) {
      r.frames.push_back(f->_timeStamp);
      r.bytes.emplace_back(f->_buffer, f->_buffer + f->_length);
      r.types.push_back(f->_frameType);
    }
    jb_.ReleaseFrames(out);
    return r;
  }
  // Inserts all and gathers what came out; `key` is true if any asked.
  Result InsertAll(const std::vector<Packet>& packets, uint32_t now) {
    Result all;
    for (const Packet& p : packets) {
      Result r = Insert(p, now);
      all.key |= r.key;
      all.nack.insert(all.nack.end(), r.nack.begin(), r.nack.end());
      all.frames.insert(all.frames.end(), r.frames.begin(), r.frames.end());
      all.bytes.insert(all.bytes.end(), r.bytes.begin(), r.bytes.end());
      all.types.insert(all.types.end(), r.types.begin(), r.types.end());
    }
    return all;
  }
  VCMJitterBuffer jb_{0};
};

TEST(JitterBufferOrderTest, SequenceTimestampAndPictureIdRules) {
  struct SeqCase {
    int a, b, latest, diff;
  } seq_cases[] = {
      {2, 65534, 2, 4},            // 2 after 65534 is 4 ahead
      {300, 65500, 65500, -65200},  // 300 is above 254: not wrapped
      {-1, 7, 7, 8},
      {10, 11, 11, -1},
  };
  for (const auto& c : seq_cases) {
    EXPECT_EQ(LatestSequenceNumber(c.a, c.b), c.latest) << c.a << " " << c.b;
    EXPECT_EQ(LatestSequenceNumber(c.b, c.a), c.latest) << c.b << " " << c.a;
    if (c.a != -1) {
      EXPECT_EQ(SequenceNumberDiff(c.a, c.b), c.diff) << c.a << " " << c.b;
    }
  }
  EXPECT_EQ(LatestSequenceNumber(-1, -1), -1);

  struct TsCase {
    uint32_t a, b, latest;
    bool wrapped;
  } ts_cases[] = {
      {0xFFFFFF00u, 0x100, 0x100, true},
      {0x100, 0xFFFFFF00u, 0x100, true},
      {0xFFFEFFFFu, 0x100, 0xFFFEFFFFu, false},  // not near enough the wrap
      {3000, 6000, 6000, false},
  };
  for (const auto& c : ts_cases) {
    bool wrapped = !c.wrapped;
    EXPECT_EQ(LatestTimestamp(c.a, c.b, &wrapped), c.latest);
    EXPECT_EQ(wrapped, c.wrapped);
  }

  struct PicCase {
    int candidate, last, step;
    bool follows;
  } pic_cases[] = {
      {0, 127, 1, true},     // 7-bit wrap while the last id is at most 255
      {0, 32767, 1, true},   // 15-bit wrap
      {0, 300, 1, false},
      {1, 127, 2, true},
      {129, 127, 2, true},
      {-1, -2, 1, false},
      {5, 3, 1, false},
  };
  for (const auto& c : pic_cases) {
    EXPECT_EQ(PictureIdFollows(c.candidate, c.last, c.step), c.follows) << c.candidate << " after " << c.last;
  }

  const struct {
    uint8_t turn;
    uint16_t degrees;
  } rotations[] = {{0, 0}, {64, 90}, {128, 180}, {192, 270}, {63, 0}, {127, 90}, {255, 270}};
  for (const auto& r : rotations) EXPECT_EQ(VCMFrameBuffer::RotationDegrees(r.turn), r.degrees) << int(r.turn);
}

TEST_F(JitterBufferTest, ReorderedAndDuplicatedPacketsComeOutAsWholeFramesInOrder) {
  std::vector<Packet> key = Vp8Frame(1000, 90000, 3, kVideoFrameKey, 10);
  std::vector<Packet> d1 = Vp8Frame(1003, 93000, 2, kVideoFrameDelta, 11);
  std::vector<Packet> d2 = Vp8Frame(1005, 96000, 3, kVideoFrameDelta, 12);
  // Key frame in order; the first delta's packets swapped and one repeated;
  // the second delta's middle packet last.
  std::vector<Packet> order = {key[0], key[1], key[2], d1[1], d1[1], d2[0], d1[0], d2[2], d2[1]};
  Result r = InsertAll(order, 1000);
  EXPECT_FALSE(r.key);
  ASSERT_EQ(r.frames, (std::vector<uint32_t>{90000, 93000, 96000}));
  EXPECT_EQ(r.types, (std::vector<int>{kVideoFrameKey, kVideoFrameDelta, kVideoFrameDelta}));
  auto joined = [](const std::vector<Packet>& frame) {
    std::vector<uint8_t> b;
    for (const Packet& p : frame) b.insert(b.end(), p.payload.begin(), p.payload.end());
    return b;
  };
  EXPECT_EQ(r.bytes[0], joined(key));
  EXPECT_EQ(r.bytes[1], joined(d1));
  EXPECT_EQ(r.bytes[2], joined(d2));
  EXPECT_EQ(jb_.GetLastDecodedSeqNum(), 1007);
  // Late copies of handed-out packets are old and change nothing.
  EXPECT_TRUE(InsertAll({d1[0], key[1]}, 1010).frames.empty());
}

TEST_F(JitterBufferTest, H264PayloadsAreStoredBehindTheirLength) {
  std::vector<Packet> frame;
  frame.push_back(MakePacket(kRtpCodecH264, 7, 3000, true, false, kVideoFrameKey, 0, 0, 5, 122));
  frame.push_back(MakePacket(kRtpCodecH264, 8, 3000, false, true, kVideoFrameKey, 0, 0, 300, 122));
  Result r = InsertAll({frame[1], frame[0]}, 0);
  ASSERT_EQ(r.frames.size(), 1u);
  std::vector<uint8_t> expect = {0, 5};
  expect.insert(expect.end(), frame[0].payload.begin(), frame[0].payload.end());
  expect.push_back(1);
  expect.push_back(44);
  expect.insert(expect.end(), frame[1].payload.begin(), frame[1].payload.end());
  EXPECT_EQ(r.bytes[0], expect);
}

TEST_F(JitterBufferTest, DeltaFramesNeedContinuityAndTheNextPictureId) {
  InsertAll(Vp8Frame(100, 3000, 1, kVideoFrameKey, 5), 0);
  // Continuous, but picture id 7 does not follow 5.
  EXPECT_TRUE(InsertAll(Vp8Frame(101, 6000, 1, kVideoFrameDelta, 7), 10).frames.empty());
  // A gap in sequence numbers holds the next frame back too.
  jb_.Reset(20);
  InsertAll(Vp8Frame(200, 30000, 1, kVideoFrameKey, 100), 30);
  EXPECT_TRUE(InsertAll(Vp8Frame(202, 33000, 1, kVideoFrameDelta, 101), 40).frames.empty());
  // Picture ids wrap in 7 bits while they are small.
  jb_.Reset(50);
  InsertAll(Vp8Frame(300, 60000, 1, kVideoFrameKey, 127), 60);
  EXPECT_EQ(InsertAll(Vp8Frame(301, 63000, 1, kVideoFrameDelta, 0), 70).frames.size(), 1u);
}

TEST_F(JitterBufferTest, AMissingDroppablePictureMayBeSkipped) {
  auto h264 = [](uint16_t seq, uint32_t ts, int type, int pic, bool no_skip, bool skip_allowed) {
    Packet p = MakePacket(kRtpCodecH264, seq, ts, true, true, type, pic, 0, 50, 122);
    p.header.noSkip = no_skip;
    p.header.skipAllowed = skip_allowed;
    return p;
  };
  InsertAll({h264(10, 3000, kVideoFrameKey, 0, false, false)}, 0);
  // Picture 1 (droppable: no-skip set) is lost; picture 2 may follow picture 0.
  Result r = Insert(h264(12, 9000, kVideoFrameDelta, 2, false, true), 10);
  EXPECT_EQ(r.frames, std::vector<uint32_t>{9000});
  // Picture 3 is lost; picture 4 does not allow the skip.
  EXPECT_TRUE(Insert(h264(14, 15000, kVideoFrameDelta, 4, false, false), 20).frames.empty());
  // After a droppable picture nothing may be skipped, even with the flag.
  jb_.Reset(40);
  InsertAll({h264(30, 30000, kVideoFrameKey, 10, false, false), h264(31, 33000, kVideoFrameDelta, 11, true, false)}, 50);
  EXPECT_TRUE(Insert(h264(33, 39000, kVideoFrameDelta, 13, false, true), 60).frames.empty());
}

TEST_F(JitterBufferTest, RecoveryFrameOfTheLastKeyIndexRestartsAfterLoss) {
  InsertAll(Vp8Frame(100, 3000, 1, kVideoFrameKey, 1, 4), 0);
  EXPECT_TRUE(jb_.IsRecoveryAllowed());
  // Picture 2 lost: a recovery frame of key index 4 goes on.
  EXPECT_EQ(InsertAll(Vp8Frame(102, 9000, 1, kVideoFrameRecovery, 3, 4), 10).frames, std::vector<uint32_t>{9000});
  // Picture 4 lost: one that names another key index does not.
  EXPECT_TRUE(InsertAll(Vp8Frame(104, 15000, 1, kVideoFrameRecovery, 5, 5), 20).frames.empty());
  EXPECT_FALSE(jb_.IsRecoveryAllowed());
}

TEST_F(JitterBufferTest, NackListsTheMissingPacketsEvery100Ms) {
  InsertAll(Vp8Frame(98, 3000, 3, kVideoFrameKey, 0), 0);  // last decoded 100
  EXPECT_EQ(jb_.GetLastDecodedSeqNum(), 100);
  // 101..103 lost: the first later packet (more than 100 ms after the last
  // list) lists exactly them.
  Result r = Insert(Vp8Frame(104, 6000, 2, kVideoFrameDelta, 2)[0], 150);
  EXPECT_EQ(r.nack, (std::vector<uint16_t>{101, 102, 103}));
  // Not again within 100 ms.
  EXPECT_TRUE(Insert(Vp8Frame(104, 6000, 2, kVideoFrameDelta, 2)[1], 200).nack.empty());
  // Repairs leave the list.
  Insert(Vp8Frame(101, 4000, 3, kVideoFrameDelta, 1)[1], 230);
  EXPECT_EQ(Insert(Vp8Frame(106, 9000, 1, kVideoFrameDelta, 3)[0], 260).nack, (std::vector<uint16_t>{101, 103}));
}

TEST_F(JitterBufferTest, BeforeTheStartOnlyThePacketBeforeTheOldestFrameIsAskedFor) {
  std::vector<Packet> key = Vp8Frame(500, 3000, 3, kVideoFrameKey, 0);
  Result r = Insert(key[2], 0);
  EXPECT_EQ(r.nack, std::vector<uint16_t>{501});
  EXPECT_TRUE(r.key);  // waiting, and the oldest frame is not yet a key frame
  EXPECT_TRUE(Insert(key[1], 50).nack.empty());
  EXPECT_EQ(Insert(key[1], 120).nack, std::vector<uint16_t>{500});
  r = Insert(key[0], 130);
  EXPECT_FALSE(r.key);
  EXPECT_EQ(r.frames, std::vector<uint32_t>{3000});
}

TEST_F(JitterBufferTest, PayloadTypeChangeResetsAndAsksForAKeyFrameUnlessItStartsOne) {
  InsertAll(Vp8Frame(10, 3000, 1, kVideoFrameKey, 0), 0);
  Packet delta = Vp8Frame(11, 6000, 1, kVideoFrameDelta, 1)[0];
  delta.header.header.payloadType = 100;
  Result r = Insert(delta, 10);
  EXPECT_TRUE(r.key);
  EXPECT_TRUE(r.frames.empty());
  EXPECT_TRUE(jb_.Waiting());
  Packet key = Vp8Frame(12, 9000, 1, kVideoFrameKey, 2)[0];
  key.header.header.payloadType = 120;
  r = Insert(key, 20);
  EXPECT_FALSE(r.key);
  EXPECT_EQ(r.frames, std::vector<uint32_t>{9000});
  EXPECT_FALSE(jb_.Waiting());
}

TEST_F(JitterBufferTest, StallAsksForAKeyFrameAndFlushesWhenTooMuchIsMissing) {
  InsertAll(Vp8Frame(0, 0, 1, kVideoFrameKey, 0), 0);  // a first key frame at timestamp 0 starts decoding
  ASSERT_EQ(jb_.GetLastDecodedSeqNum(), 0);
  // Picture 1 lost; pictures 2..30 wait behind it. Only when the newest is
  // more than 500 ms (peak jitter 0 here) past the last decoded one does a
  // key request come.
  bool asked_early = false, asked = false;
  for (int i = 2; i <= 30; ++i) {
    Result r = Insert(Vp8Frame(static_cast<uint16_t>(i * 2), i * 3000u, 2, kVideoFrameDelta, i)[0], i * 33u);
    if (i * 3000 / 90 <= 500) asked_early |= r.key;
    if (i * 3000 / 90 > 500) asked |= r.key;
  }
  EXPECT_FALSE(asked_early);
  EXPECT_TRUE(asked);
  // More than 20 packets missing: the buffer was flushed.
  EXPECT_EQ(jb_.GetLastDecodedSeqNum(), -1);
}

TEST_F(JitterBufferTest, HostileStreamsFlushTheBufferAndAskForAKeyFrame) {
  // 801 packets in one frame.
  Insert(Vp8Frame(0, 3000, 1, kVideoFrameKey, 0)[0], 0);
  bool key = false;
  int at = -1;
  for (int i = 0; i < 801 && at < 0; ++i) {
    Result r = Insert(MakePacket(kRtpCodecVp8, static_cast<uint16_t>(1 + i), 6000, i == 0, false, kVideoFrameDelta, 1,
                                 0, 10),
                      1 + i / 100);
    if (r.key) at = i;
    key |= r.key;
  }
  EXPECT_EQ(at, 800);
  EXPECT_EQ(jb_.GetLastDecodedSeqNum(), -1);

  // A frame of more than 4,000,000 bytes.
  jb_.Reset(100);
  Insert(Vp8Frame(2000, 30000, 1, kVideoFrameKey, 0)[0], 100);
  at = -1;
  for (int i = 0; i < 800 && at < 0; ++i) {
    Result r = Insert(MakePacket(kRtpCodecVp8, static_cast<uint16_t>(2001 + i), 33000, i == 0, false,
                                 kVideoFrameDelta, 1, 0, 9000),
                      110);
    if (r.key) at = i;
  }
  EXPECT_EQ(at, 4000000 / 9000);  // the first packet past the cap

  EXPECT_EQ(jb_.GetLastDecodedSeqNum(), -1);

  // The pooled buffer that held the big frame takes new frames again.
  // 301 old packets in a row.
  jb_.Reset(200);
  ASSERT_EQ(InsertAll(Vp8Frame(5000, 90000, 1, kVideoFrameKey, 0), 200).frames.size(), 1u);
  at = -1;
  for (int i = 0; i < 301; ++i) {
    Result r = Insert(MakePacket(kRtpCodecVp8, static_cast<uint16_t>(4000 + i), 80000, false, false,
                                 kVideoFrameDelta, 1, 0, 10),
                      210);
    if (r.key && at < 0) at = i;
  }
  EXPECT_EQ(at, 300);
  EXPECT_EQ(jb_.GetLastDecodedSeqNum(), -1);
  EXPECT_LE(jb_.FramesInPool(), static_cast<size_t>(VCMJitterBuffer::kMaxFrames));
}

TEST_F(JitterBufferTest, FramesGivenBackByTheDecoderThreadAreReused) {
  std::list<VCMEncodedFrame*> held;
  uint16_t nack[VCMJitterBuffer::kMaxNackRange];
  uint32_t count;
  bool key;
  for (int i = 0; i < 50; ++i) {
    const Packet p = Vp8Frame(static_cast<uint16_t>(i), i * 3000u + 3000, 1, i ? kVideoFrameDelta : kVideoFrameKey,
                              i)[0];
    std::list<VCMEncodedFrame*> out;
    jb_.InsertRtpPacket(p.payload.data(), static_cast<uint32_t>(p.payload.size()), p.header, i * 33u, &key, nack,
                        &count, out);
    ASSERT_EQ(out.size(), 1u);
    std::thread([&] { jb_.ReleaseFrames(out); }).join();
  }
  EXPECT_EQ(jb_.FramesInPool(), static_cast<size_t>(VCMJitterBuffer::kStartFrames));
  // A pointer that is not the buffer's is ignored.
  VCMEncodedFrame stranger;
  jb_.ReleaseFrame(&stranger);
  Insert(Vp8Frame(50, 153000, 1, kVideoFrameDelta, 50)[0], 2000);
}

TEST_F(JitterBufferTest, CorruptedPacketStreamsNeverBreakTheBuffer) {
  std::mt19937 rng(7);
  std::vector<uint8_t> big(1400, 0xAB);
  for (int i = 0; i < 20000; ++i) {
    Packet p = MakePacket(rng() % 3 == 0 ? kRtpCodecH264 : kRtpCodecVp8, static_cast<uint16_t>(rng() % 1200),
                          (rng() % 40) * 3000u + (rng() % 50 == 0 ? 0xFFFFF000u : 0), rng() % 4 == 0,
                          rng() % 4 == 0, std::vector<int>{0, 3, 4, 5}[rng() % 4], static_cast<int>(rng() % 300) - 1,
                          static_cast<int>(rng() % 33) - 1, rng() % 3 ? static_cast<uint32_t>(rng() % 1400) : 0,
                          rng() % 100 == 0 ? 121 : 120);
    p.header.noSkip = rng() & 1;
    p.header.skipAllowed = rng() & 1;
    Result r = Insert(p, i * 3u);
    for (const auto& b : r.bytes) ASSERT_LE(b.size(), VCMFrameBuffer::kMaxFrameBytes);
    ASSERT_LE(r.nack.size(), static_cast<size_t>(VCMJitterBuffer::kMaxNackRange));
    ASSERT_LE(jb_.FramesInPool(), static_cast<size_t>(VCMJitterBuffer::kMaxFrames));
  }
}

}  // namespace
}  // namespace webrtc
