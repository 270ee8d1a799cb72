/*
 * Checks the history of sent packets that answers NACKs: packets go in under a sequence number and
 * come back as copies, subject to a resend interval. The fixture gives each test a fresh history
 * and one output buffer, which a later lookup may overwrite. Times are passed in as plain numbers,
 * so no test waits or needs a clock. The cases also cover sequence numbers wrapping at 65536, the
 * ring overwriting its oldest entries, length limits and the measured resend bitrate.
 */
#include "transport/rtp_rtcp/nack_sender.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace webrtc {
namespace {

// Builds at least 12 bytes so the header can be written, then cuts to the requested length, which
// allows packets too short for RTP. The SSRC stays zero, so a different one in a returned copy
// must come from the store call.
std::vector<uint8_t> RtpPacket(uint16_t seq, size_t length) {
  std::vector<uint8_t> p(length < 12 ? 12 : length, static_cast<uint8_t>(seq));
  p[0] = 0x80;
  p[1] = 122;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  p[8] = p[9] = p[10] = p[11] = 0;
  p.resize(length);
  return p;
}

class NackSenderTest : public ::testing::Test {
 protected:
  void Store(uint16_t seq, size_t length = 200) {
    auto p = RtpPacket(seq, length);
    history_->StoreSentPacket(p.data(), 0xA1B2C3D4, static_cast<uint16_t>(p.size()));
  }
  // A kOk result with length 0 means the packet is known but was resent too recently, so tests
  // check both values.
  int Get(uint16_t seq, uint32_t interval, uint32_t now, uint16_t* length) {
    return history_->GetPacketForResend(seq, interval, out_, length, now);
  }
  std::unique_ptr<NackSender> history_ = std::make_unique<NackSender>();
  uint8_t out_[NackSender::kMaxPacketLength];
};

TEST_F(NackSenderTest, ReturnsTheStoredCopyWithItsSsrc) {
  Store(7, 300);
  uint16_t length = 0;
  ASSERT_EQ(Get(7, 0, 1000, &length), NackSender::kOk);
  ASSERT_EQ(length, 300);
  EXPECT_EQ(out_[2], 0);
  EXPECT_EQ(out_[3], 7);
  EXPECT_EQ(out_[8], 0xA1);
  EXPECT_EQ(out_[11], 0xD4);
  EXPECT_EQ(out_[299], 7);
  EXPECT_EQ(Get(8, 0, 1000, &length), NackSender::kNotFound);
  EXPECT_EQ(NackSender::GetMaxNackHistorySize(), 800);
}

// What a NACK is judged by: first and last send times, and the bytes a
// receiver's progress covers, across the sequence-number wrap; what was
// overwritten or never stored counts nothing.
TEST_F(NackSenderTest, SendTimesAndBytesBetween) {
  // The 16-bit counter wraps by itself, giving twelve packets, 65530 to 65535 and 0 to 5. Length
  // and time follow from the number: packet 2 has 102 bytes and time 5002.
  for (uint16_t seq = 65530; seq != 6; ++seq) {
    auto p = RtpPacket(seq, 100 + seq % 10);
    history_->StoreSentPacket(p.data(), 1, static_cast<uint16_t>(p.size()), 5000 + seq % 100);
  }
  uint16_t length = 0;
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(history_->SendTimes(2, &length, &first, &last));
  EXPECT_EQ(length, 102);
  EXPECT_EQ(first, 5002u);
  EXPECT_EQ(last, 5002u) << "never resent: the first send";
  // Fetching a packet counts as sending it again: the last time moves to 9000 and the first stays.
  ASSERT_EQ(Get(2, 0, 9000, &length), NackSender::kOk);
  ASSERT_TRUE(history_->SendTimes(2, &length, &first, &last));
  EXPECT_EQ(first, 5002u);
  EXPECT_EQ(last, 9000u);
  EXPECT_FALSE(history_->SendTimes(6, &length, &first, &last));
  // 65534, 65535, 0 and 1: 104 + 105 + 100 + 101.
  EXPECT_EQ(history_->BytesBetween(65533, 1), 410u);
  // The lower bound is excluded and the upper included, so this covers 5 to 8.
  EXPECT_EQ(history_->BytesBetween(4, 8), 105u) << "only 5 is stored";
  EXPECT_EQ(history_->BytesBetween(1, 1), 0u);
  EXPECT_EQ(history_->BytesBetween(1, 0), 0u) << "backwards";
  // As many packets as the ring has slots, so none of the earlier ones survives.
  for (uint16_t seq = 6; seq < 6 + NackSender::kHistorySize; ++seq) Store(seq);
  EXPECT_EQ(history_->BytesBetween(65533, 1), 0u) << "overwritten";
}

TEST_F(NackSenderTest, ResendIntervalIsPerPacket) {
  Store(1);
  Store(2);
  uint16_t length = 0;
  EXPECT_EQ(Get(1, 20, 1000, &length), NackSender::kOk);
  EXPECT_EQ(length, 200) << "never resent: always allowed";
  EXPECT_EQ(Get(1, 20, 1015, &length), NackSender::kOk);
  EXPECT_EQ(length, 0) << "15 ms later is too soon";
  EXPECT_EQ(Get(2, 20, 1015, &length), NackSender::kOk);
  EXPECT_EQ(length, 200);
  // Exactly 20 ms after the resend at 1000 is enough. It also shows that the refused request at
  // 1015 did not restart the interval.
  EXPECT_EQ(Get(1, 20, 1020, &length), NackSender::kOk);
  EXPECT_EQ(length, 200);
  EXPECT_EQ(Get(1, 0, 1021, &length), NackSender::kOk);
  EXPECT_EQ(length, 200) << "no interval, no limit";
}

TEST_F(NackSenderTest, RingOverwritesAndWrappedNumbersAreFound) {
  // 1000 packets from 65000 across the wrap: the newest 800 are kept.
  for (int i = 0; i < 1000; ++i) Store(static_cast<uint16_t>(65000 + i));
  uint16_t length = 0;
  // Index 199 is the last of the 200 overwritten packets, and 200 below is the oldest one kept.
  EXPECT_EQ(Get(static_cast<uint16_t>(65000 + 199), 0, 1, &length), NackSender::kNotFound);
  // 535 and 536 are the two sides of the wrap, numbers 65535 and 0.
  for (int i : {200, 535, 536, 600, 999}) {
    uint16_t seq = static_cast<uint16_t>(65000 + i);
    ASSERT_EQ(Get(seq, 0, 1, &length), NackSender::kOk) << seq;
    EXPECT_EQ(out_[2] << 8 | out_[3], seq);
  }
  // Packets out of order in the ring defeat the guess; the search finds them.
  Store(5000);
  // The newest number is now below 5000; counted back modulo 65536, 5000 lies 64536 away, far
  // outside the ring.
  Store(4000);
  EXPECT_EQ(Get(5000, 0, 1, &length), NackSender::kOk);
  EXPECT_EQ(out_[2] << 8 | out_[3], 5000);
}

TEST_F(NackSenderTest, RefusesPacketsThatAreNotRtpOrTooLong) {
  // One byte short of the fixed RTP header. Store reports nothing, so a refusal shows only in the
  // lookups below.
  Store(9, 11);
  Store(10, NackSender::kMaxPacketLength + 1);
  Store(11, NackSender::kMaxPacketLength);
  uint16_t length = 0;
  EXPECT_EQ(Get(9, 0, 1, &length), NackSender::kNotFound);
  EXPECT_EQ(Get(10, 0, 1, &length), NackSender::kNotFound);
  EXPECT_EQ(Get(11, 0, 1, &length), NackSender::kOk);
  EXPECT_EQ(length, NackSender::kMaxPacketLength);
}

TEST(NackBitrate, CountsResentBytes) {
  NackSender history;
  // Starts the measurement at time 0, before any bytes are counted.
  history.ProcessBitrate(0);
  for (uint32_t t = 10; t <= 2000; t += 10) {
    // 125 bytes are 1000 bits, sent 100 times a second.
    history.UpdateNACKBitRate(125, t);  // 100 kbit/s
    history.ProcessBitrate(t);
  }
  EXPECT_NEAR(history.GetNackBitrateBps(), 100000, 2000);
  // With no new bytes, two seconds of processing alone must bring the rate down to exactly zero.
  for (uint32_t t = 2010; t <= 4000; t += 10) history.ProcessBitrate(t);
  EXPECT_EQ(history.GetNackBitrateBps(), 0u);
}

}  // namespace
}  // namespace webrtc
