#include <gtest/gtest.h>

#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/rtp_rtcp/rtt_filter.h"
#include "transport/rtp_rtcp/bandwidth_management.h"
#include "transport/rtp_rtcp/rtp_mtu_utility.h"
#include "transport/rtp_rtcp/send_budget.h"

namespace webrtc {
namespace {

// One side probes, the other acknowledges whatever reaches it; sizes above
// `path_limit` are lost on the way.
std::vector<uint16_t> Climb(uint16_t path_limit, uint32_t ms, RTPMtuUtility* prober) {
  RTPMtuUtility peer;
  prober->Enable(true);
  std::vector<uint16_t> sizes;
  uint8_t buffer[RTPMtuUtility::kMaxBuffer];
  for (uint32_t now = 1000; now < 1000 + ms; now += 10) {
    uint16_t length = 0;
    if (prober->GetMtuAsBuffer(now, buffer, length)) {
      uint16_t size = static_cast<uint16_t>(length - RTPMtuUtility::kProbeHeader);
      sizes.push_back(size);
      if (size <= path_limit) peer.IncomingMtuProbePacket(buffer, length);
    }
    if (peer.GetAckAsBuffer(now, buffer, length)) prober->IncomingMtuProbePacket(buffer, length);
  }
  return sizes;
}

TEST(MtuProbing, ClimbsToTheLimitAndBacksOff) {
  RTPMtuUtility prober;
  std::vector<uint16_t> sizes = Climb(1371, 8000, &prober);
  std::vector<uint16_t> want = {480, 680, 880, 980, 1030, 1080, 1130, 1180, 1230, 1280, 1330, 1380};
  ASSERT_GE(sizes.size(), want.size());
  EXPECT_EQ(std::vector<uint16_t>(sizes.begin(), sizes.begin() + 12), want);
  EXPECT_EQ(prober.Mtu(), 1330) << "the peer ignores 1380";
  // 1380 went three times unanswered: the size shrinks by 75 but not below
  // the MTU, and the interval doubles.
  EXPECT_GE(prober.IntervalMs(), 1000);

  RTPMtuUtility limited;
  Climb(1150, 8000, &limited);
  EXPECT_EQ(limited.Mtu(), 1130);
  limited.Reset();
  EXPECT_EQ(limited.Mtu(), 0);
  EXPECT_EQ(limited.IntervalMs(), 500);
}

TEST(MtuProbing, AcknowledgementsAndRefusals) {
  RTPMtuUtility peer;
  uint8_t probe[20] = {0, 0, 0x80, 0, 0, 11, 1, 0, 0};  // size 11
  for (int i = 0; i < 11; ++i) peer.IncomingMtuProbePacket(probe, 20);
  uint8_t ack[RTPMtuUtility::kMaxBuffer];
  uint16_t length = 0;
  ASSERT_TRUE(peer.GetAckAsBuffer(1000, ack, length));
  EXPECT_EQ(length, 28);
  EXPECT_EQ((ack[4] << 8) | ack[5], 28) << "6 + 2 x 11";
  peer.IncomingMtuProbePacket(probe, 20);
  EXPECT_FALSE(peer.GetAckAsBuffer(1040, ack, length)) << "at most every 50 ms";
  EXPECT_TRUE(peer.GetAckAsBuffer(1050, ack, length));

  RTPMtuUtility prober;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint16_t mtu_after;
  } cases[] = {
      {"too short", {0, 0, 0x40, 0, 0}, 0},
      {"length field past the data", {0, 0, 0x40, 0, 0, 10, 2, 0}, 0},
      {"size over 1372", {0, 0, 0x40, 0, 0, 8, 0x05, 0x5D}, 0},
      {"odd trailing byte ignored", {0, 0, 0x40, 0, 0, 9, 0x03, 0x00, 0x07}, 768},
      {"a larger size", {0, 0, 0x40, 0, 0, 8, 0x04, 0x00}, 1024},
      {"a smaller size keeps the MTU", {0, 0, 0x40, 0, 0, 8, 0x01, 0x00}, 1024},
  };
  for (const Case& c : cases) {
    prober.IncomingMtuProbePacket(c.data.data(), static_cast<uint16_t>(c.data.size()));
    EXPECT_EQ(prober.Mtu(), c.mtu_after) << c.what;
  }
  std::vector<uint8_t> big(1373, 0);
  big[2] = 0x40;
  big[5] = 8;
  big[6] = 0x05;
  prober.IncomingMtuProbePacket(big.data(), static_cast<uint16_t>(big.size()));
  EXPECT_EQ(prober.Mtu(), 1024) << "data over 1372 bytes is ignored";
}

class BandwidthTest : public ::testing::Test {
 protected:
  BandwidthTest() { clock_.AdvanceTimeMillis(1000); }
  // One report: `packets` new packets with `loss` (Q8) and `rtt`.
  uint32_t Report(uint32_t packets, uint8_t loss, uint16_t rtt = 50, uint32_t nack_bps = 0) {
    seq_ += packets;
    uint32_t rate = 0;
    uint8_t f = loss;
    EXPECT_EQ(bwm_.UpdatePacketLoss(seq_, 0, nack_bps, 0, rtt, &f, &rate), 0);
    return rate;
  }
  talk_base::ScopedFakeClock clock_;
  BandwidthManagement bwm_{0};
  uint32_t seq_ = 1000;
};

TEST_F(BandwidthTest, NeedsBounds) {
  uint8_t f = 0;
  uint32_t rate = 0;
  EXPECT_EQ(bwm_.UpdatePacketLoss(100, 0, 0, 0, 50, &f, &rate), -1);
}

TEST_F(BandwidthTest, LossCutsAndQuietGrows) {
  bwm_.SetInitialBounds(500, 30, 2000);
  Report(50, 0);
  // 20 % loss (51 in Q8) cuts at every report.
  uint32_t previous = bwm_.CurrentBitrate();
  for (int i = 0; i < 5; ++i) {
    clock_.AdvanceTimeMillis(1000);
    uint32_t now_rate = Report(50, 51);
    EXPECT_LT(now_rate, previous) << i;
    previous = now_rate;
  }
  // Then no loss: cuts go on while the smoothed loss fades; an increase
  // comes only 5 s after the last cut, 1 s after the last increase, by 5 %.
  uint32_t last_cut = talk_base::Time(), last_increase = 0;
  int increases = 0;
  for (int i = 0; i < 60; ++i) {
    clock_.AdvanceTimeMillis(500);
    const uint32_t now = talk_base::Time();
    uint32_t r = Report(25, 0);
    if (r < previous) last_cut = now;
    if (r > previous) {
      EXPECT_GT(now - last_cut, 5000u);
      EXPECT_TRUE(last_increase == 0 || now - last_increase > 1000);
      EXPECT_LE(r, previous * 1.05 + 1001);
      last_increase = now;
      increases++;
    }
    previous = r;
  }
  EXPECT_GE(increases, 5);
}

TEST_F(BandwidthTest, SmallReportsAndSmallRates) {
  bwm_.SetInitialBounds(8, 0, 0);
  Report(50, 0);
  clock_.AdvanceTimeMillis(6000);
  // Under 10 packets: loss 0 for the smoothing (kept for the next report).
  EXPECT_EQ(Report(5, 255), 9400u) << "8000 x 1.05 + 0.5, plus 1000 below 10000";
  EXPECT_EQ(bwm_.SmoothedLossQ12(), 0);
  clock_.AdvanceTimeMillis(100);
  Report(5, 0);
  EXPECT_GT(bwm_.SmoothedLossQ12(), 0) << "the ten packets now count";
}

TEST_F(BandwidthTest, HoldAfterRepeatedDecreasesAtOneRate) {
  bwm_.SetInitialBounds(1000, 30, 1000);
  Report(50, 0);
  uint32_t t0 = talk_base::Time();
  for (int k = 0; k < 3; ++k) {
    // Grow back to the top, then one sharp loss report cuts.
    for (int i = 0; i < 40 && bwm_.CurrentBitrate() < 1000000; ++i) {
      clock_.AdvanceTimeMillis(1100);
      Report(50, 0);
    }
    clock_.AdvanceTimeMillis(1100);
    Report(50, 60);
    clock_.AdvanceTimeMillis(6000);
    for (int i = 0; i < 20; ++i) Report(0, 0);  // let the smoothed loss fade
  }
  uint32_t last_decrease_hold = bwm_.HoldUntil();
  EXPECT_GT(last_decrease_hold, t0);
  // Three decreases recorded at about the same rate: a hold of 10000 x 3^(4/3).
  EXPECT_NEAR(static_cast<double>(last_decrease_hold - (talk_base::Time() - 6000)), 43267.0, 1.0);
}

// What the link was measured to deliver caps the rate: only downwards, never
// below the minimum, and like a loss cut it holds the rate for 5 s.
TEST_F(BandwidthTest, DeliveryCapHoldsLikeACut) {
  bwm_.SetInitialBounds(500, 30, 2000);
  Report(50, 0);
  bwm_.CapBitrate(600000);
  EXPECT_EQ(bwm_.CurrentBitrate(), 500000u) << "never raises";
  bwm_.CapBitrate(200000);
  EXPECT_EQ(bwm_.CurrentBitrate(), 200000u);
  for (int i = 0; i < 4; ++i) {
    clock_.AdvanceTimeMillis(1100);
    EXPECT_EQ(Report(50, 0), 200000u) << "held within 5 s of the cap";
  }
  clock_.AdvanceTimeMillis(1100);
  EXPECT_GT(Report(50, 0), 200000u) << "then grows again";
  bwm_.CapBitrate(1000);
  EXPECT_EQ(bwm_.CurrentBitrate(), 30000u) << "the minimum";
}

TEST(RttFilter, JumpsAreReported) {
  RttFilter f;
  int direction = 0;
  for (int i = 0; i < 10; ++i) f.Update(100 + (i % 3), &direction);
  EXPECT_EQ(direction, 0);
  EXPECT_NEAR(f.AvgRttMs(), 101, 2);
  f.Update(300, &direction);
  EXPECT_EQ(direction, 1);
  for (int i = 0; i < 6; ++i) f.Update(300, &direction);
  f.Update(100, &direction);
  EXPECT_EQ(direction, -1);
  f.Reset();
  f.Update(500, &direction);
  EXPECT_EQ(direction, 0);
}

// The send budget: full at the start, refilled at the target up to its cap,
// first sends run into debt (bounded), repeats only while covered, and a
// repeat that did not leave is given back.
TEST(SendBudget, RefillDebtAndRepeats) {
  SendBudget b;
  b.Refill(1000, 400);  // cap: 250 ms of 400 kbit/s
  EXPECT_EQ(b.bytes(), 12500);
  EXPECT_TRUE(b.TrySpend(12000));
  EXPECT_FALSE(b.TrySpend(1000)) << "500 left";
  b.Refill(1010, 400);  // +500
  EXPECT_TRUE(b.TrySpend(1000));
  b.Refill(1000000, 400);
  EXPECT_EQ(b.bytes(), 12500) << "idle time fills no more than the cap";
  for (int i = 0; i < 100; ++i) b.Spend(1500);
  EXPECT_EQ(b.bytes(), -SendBudget::kDebtCaps * 12500) << "debt bounded";
  EXPECT_FALSE(b.TrySpend(1));
  b.Refund(1000);
  EXPECT_EQ(b.bytes(), -SendBudget::kDebtCaps * 12500 + 1000);
  b.Refill(1000100, 30);  // 100 ms of 30 kbit/s
  EXPECT_EQ(b.bytes(), -SendBudget::kDebtCaps * 12500 + 1000 + 375);
  b.Refill(999000, 30);
  EXPECT_EQ(b.bytes(), -SendBudget::kDebtCaps * 12500 + 1375) << "time going back adds nothing";
  b.Refill(1100000, 30);
  EXPECT_EQ(b.bytes(), SendBudget::kMinCapBytes) << "a low target still leaves two packets' room";
}

}  // namespace
}  // namespace webrtc
