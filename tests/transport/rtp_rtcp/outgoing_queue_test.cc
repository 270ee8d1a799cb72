#include "transport/rtp_rtcp/outgoing_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace webrtc {
namespace {

struct Sent {
  uint32_t at, seq, length;
};

class Recorder : public OutgoingQueue::Callback {
 public:
  bool TimeToSendPacket(uint32_t, uint32_t seq, uint32_t now, const uint8_t*, uint32_t length) override {
    sent.push_back({now, seq, length});
    return true;
  }
  std::vector<Sent> sent;
};

class PacerTest : public ::testing::Test {
 protected:
  PacerTest() {
    clock_.AdvanceTimeMillis(1000);
    start_ = talk_base::Time();
    pacer_ = std::make_unique<OutgoingQueue>(recorder_, 2000, &thread_);
  }
  void Push(uint16_t seq, uint16_t length, int priority = OutgoingQueue::kNormalPriority) {
    std::vector<uint8_t> p(length, 0);
    p[0] = 0x80;
    p[1] = 120;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    EXPECT_TRUE(pacer_->PushPacket(p.data(), length, priority));
  }
  void Run(int ms) {
    for (int i = 0; i < ms; ++i) {
      clock_.AdvanceTimeMillis(1);
      thread_.ProcessMessages(0);
    }
  }
  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  Recorder recorder_;
  std::unique_ptr<OutgoingQueue> pacer_;
  uint32_t start_ = 0;
};

// Packets a send window held back are kept, not queued; released, they
// take their place in sequence order among the queued ones (a released
// packet of an older picture goes before a newer picture's), they are paced
// with the rest, and a packet the history never held is refused.
TEST_F(PacerTest, StoredPacketsJoinTheQueueInSequenceOrder) {
  pacer_->Enable(true);
  auto packet = [](uint16_t seq) {
    std::vector<uint8_t> p(1000, 0);
    p[0] = 0x80;
    p[1] = 120;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    return p;
  };
  for (uint16_t seq : {65534, 65535}) Push(seq, 1000);
  for (uint16_t seq : {0, 1, 2}) EXPECT_TRUE(pacer_->StorePacket(packet(seq).data(), 1000));
  EXPECT_EQ(pacer_->QueuedPackets(), 2u);
  Push(3, 1000);
  Push(4, 1000);
  EXPECT_TRUE(pacer_->QueueStoredPacket(0, 1, OutgoingQueue::kNormalPriority));
  EXPECT_TRUE(pacer_->QueueStoredPacket(0, 0, OutgoingQueue::kNormalPriority));
  EXPECT_TRUE(pacer_->QueueStoredPacket(0, 0, OutgoingQueue::kNormalPriority)) << "queued once";
  EXPECT_FALSE(pacer_->QueueStoredPacket(0, 7, OutgoingQueue::kNormalPriority)) << "never stored";
  EXPECT_EQ(pacer_->QueuedPackets(), 6u);
  Run(40);
  std::vector<uint32_t> order;
  for (const Sent& s : recorder_.sent) order.push_back(s.seq);
  EXPECT_EQ(order, (std::vector<uint32_t>{65534, 65535, 0, 1, 3, 4})) << "2 is still held back";
  // 1250 bytes of budget per 5 ms pass at the start rate: 6000 bytes take
  // some 20 ms, released packets included.
  EXPECT_GE(recorder_.sent.back().at - recorder_.sent.front().at, 15u);
}

TEST_F(PacerTest, BudgetRule) {
  EXPECT_EQ(pacer_->BytesRemaining(), 1250) << "5 ms at 2000 kbit/s";
  pacer_->UpdateBitrateLimits(500);
  EXPECT_EQ(pacer_->TargetKbps(), 2000);
  pacer_->UpdateBitrateLimits(0);  // a target of 1000 kbit/s: 625 bytes per 5 ms
  pacer_->Enable(true);
  thread_.ProcessMessages(0);  // the first pass uses the start budget
  for (uint16_t s = 0; s < 100; ++s) Push(s, 125);
  Run(45);
  // Each 5 ms pass adds 625 bytes and sends while the budget is positive;
  // the first also spends what the start left (1250 bytes).
  std::vector<int> per_pass(10, 0);
  for (const Sent& s : recorder_.sent) {
    uint32_t pass = (s.at - start_) / 5;
    ASSERT_EQ((s.at - start_) % 5, 0u);
    per_pass[pass] += static_cast<int>(s.length);
  }
  EXPECT_EQ(per_pass[1], 1875);
  for (int p = 2; p < 9; ++p) EXPECT_EQ(per_pass[p], 625) << "pass " << p;
}

TEST_F(PacerTest, OldPacketFlushesEveryQueue) {
  pacer_->UpdateBitrateLimits(0);
  pacer_->Enable(true);
  thread_.ProcessMessages(0);
  for (uint16_t s = 0; s < 200; ++s) Push(s, 1200, s % 3 == 0 ? OutgoingQueue::kLowPriority
                                                               : OutgoingQueue::kNormalPriority);
  Run(95);
  EXPECT_GT(pacer_->QueuedPackets(), 0u);
  Run(25);  // the oldest has now waited over 99 ms
  EXPECT_EQ(pacer_->QueuedPackets(), 0u);
  EXPECT_EQ(recorder_.sent.size(), 200u);
}

TEST_F(PacerTest, PrioritiesDuplicatesAndLostHistory) {
  pacer_->Enable(true);
  Push(1, 100, OutgoingQueue::kLowPriority);
  Push(2, 100, OutgoingQueue::kNormalPriority);
  Push(2, 100, OutgoingQueue::kNormalPriority);
  Push(3, 100, OutgoingQueue::kHighPriority);
  EXPECT_EQ(pacer_->QueuedPackets(), 3u);
  thread_.ProcessMessages(0);
  ASSERT_EQ(recorder_.sent.size(), 3u);
  EXPECT_EQ(recorder_.sent[0].seq, 3u);
  EXPECT_EQ(recorder_.sent[1].seq, 2u);
  EXPECT_EQ(recorder_.sent[2].seq, 1u);

  // Off and on before a key frame: the history forgets, the queue does not;
  // the next pass drops what it cannot find and allows 500 ms of the target.
  for (uint16_t s = 10; s < 20; ++s) Push(s, 1500);
  pacer_->Enable(false);
  EXPECT_FALSE(pacer_->PushPacket(std::vector<uint8_t>(100, 0x80).data(), 100, 2)) << "disabled";
  pacer_->Enable(true);
  Run(5);
  EXPECT_EQ(recorder_.sent.size(), 3u);
  EXPECT_EQ(pacer_->QueuedPackets(), 0u);
  EXPECT_EQ(pacer_->BytesRemaining(), 16384) << "500 ms of the 2000 kbit/s target, capped";
  EXPECT_FALSE(pacer_->PushPacket(std::vector<uint8_t>(5, 0x80).data(), 5, 2)) << "not an RTP packet";
}

}  // namespace
}  // namespace webrtc
