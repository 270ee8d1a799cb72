#include "transport/udp_ctrl/voip_udp_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using Report = std::vector<uint8_t>;

struct Rx {
  Rx() { udp_ctrl_rx_init(&st); }
  Report Build(uint16_t drop_before = UDP_CTRL_NO_DROP_BEFORE, int* result = nullptr) {
    Report r(UDP_CTRL_MAX_REPORT_BYTES);
    int n = udp_ctrl_rx_get_ack_report(&st, r.data(), static_cast<int>(r.size()), drop_before);
    if (result) *result = n;
    r.resize(n == UDP_CTRL_REPORT_OVERFLOW ? UDP_CTRL_OVERFLOW_REPORT_BYTES : (n > 0 ? n : 0));
    return r;
  }
  udp_ctrl_rx_state st;
};

struct Tx {
  Tx() { udp_ctrl_tx_init(&st, UDP_CTRL_INITIAL_RTT_MS, UDP_CTRL_INITIAL_KBPS); }
  int Ack(const Report& r, uint32_t now) {
    return udp_ctrl_tx_on_ack_recieved(&st, r.data(), static_cast<int>(r.size()), now);
  }
  udp_ctrl_tx_state st;
};

std::vector<std::pair<uint16_t, uint16_t>> Decode(const Report& r, int* result = nullptr) {
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  int n = udp_ctrl_report_decode(r.data(), static_cast<int>(r.size()),
                                 [](void* ctx, uint16_t seq, uint16_t t) {
                                   static_cast<std::vector<std::pair<uint16_t, uint16_t>>*>(ctx)->push_back({seq, t});
                                 },
                                 &pairs);
  if (result) *result = n;
  return pairs;
}

Report WithHeader(uint16_t number, uint16_t echo, uint16_t bits, uint16_t drop, std::vector<uint8_t> list) {
  Report r = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(echo),
              static_cast<uint8_t>(echo >> 8),   static_cast<uint8_t>(bits),   static_cast<uint8_t>(bits >> 8),
              static_cast<uint8_t>(drop),        static_cast<uint8_t>(drop >> 8)};
  r.insert(r.end(), list.begin(), list.end());
  return r;
}

TEST(UdpCtrlReport, GoldenThreePackets) {
  auto rx = std::make_unique<Rx>();
  udp_ctrl_rx_on_packet_rx(&rx->st, 100, 1000);
  udp_ctrl_rx_on_packet_rx(&rx->st, 101, 1020);
  udp_ctrl_rx_on_packet_rx(&rx->st, 102, 1040);
  Report r = rx->Build();
  // Number 1, no echo, 36 bits, no drop-before; 100 and 1000 in 16 bits each,
  // then four se(0) codes ("1") padded with zeros.
  Report want = {0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0xFF, 0xFF, 0x00, 0x64, 0x03, 0xE8, 0xF0};
  EXPECT_EQ(r, want);
  std::vector<std::pair<uint16_t, uint16_t>> expect = {{100, 1000}, {101, 1020}, {102, 1040}};
  EXPECT_EQ(Decode(r), expect);
}

TEST(UdpCtrlReport, SortsWrapsAndKeepsDuplicates) {
  auto rx = std::make_unique<Rx>();
  // Out of order across the 65535 -> 0 wrap, one duplicate, arrival times
  // wrapping the 16-bit clock, and a gap far from the 20 ms guess.
  const std::pair<uint16_t, uint32_t> log[] = {
      {1, 65530}, {65534, 65500}, {0, 65545}, {65535, 65520}, {1, 65600}, {40, 70000}};
  for (auto& e : log) udp_ctrl_rx_on_packet_rx(&rx->st, e.first, e.second);
  std::vector<std::pair<uint16_t, uint16_t>> expect = {{65534, 65500}, {65535, 65520}, {0, 9},
                                                      {1, 65530},      {1, 64},         {40, 4464}};
  EXPECT_EQ(Decode(rx->Build()), expect);
}

TEST(UdpCtrlReport, EmptyOverflowAndNumbering) {
  auto rx = std::make_unique<Rx>();
  Report empty = rx->Build(77);
  EXPECT_EQ(empty, WithHeader(1, 0, 0, 77, {}));

  // Arrival gaps of ~30 s cost two 33-bit codes per packet: the log cannot
  // fit in 8158 bits.
  for (int i = 0; i < 300; ++i) udp_ctrl_rx_on_packet_rx(&rx->st, static_cast<uint16_t>(i * 30000), i * 30011u);
  int result = 0;
  Report over = rx->Build(5, &result);
  EXPECT_EQ(result, UDP_CTRL_REPORT_OVERFLOW);
  EXPECT_EQ(over, Report({0x02, 0x00, 0x00, 0x00, 0xFF, 0x1F}));

  // Report numbers skip 0 when they wrap, and the receiver keeps its counter
  // across a reset.
  rx->st.report_counter = 65535;
  udp_ctrl_rx_reset(&rx->st);
  EXPECT_EQ(rx->Build()[0], 0xFF);
  Report after = rx->Build();
  EXPECT_EQ(after[0] | (after[1] << 8), 1);
  EXPECT_EQ(rx->Build()[0], 2);
  Report small(UDP_CTRL_MAX_REPORT_BYTES - 1);
  EXPECT_EQ(udp_ctrl_rx_get_ack_report(&rx->st, small.data(), static_cast<int>(small.size()), 0),
            UDP_CTRL_BAD_ARGUMENT);
}

TEST(UdpCtrlReport, MalformedAndIgnoredReports) {
  struct Case {
    const char* what;
    Report report;
    int want;
  } cases[] = {
      {"bit count 20", WithHeader(1, 0, 20, 0xFFFF, {0, 0, 0}), UDP_CTRL_MALFORMED},
      {"overflow report", Report({1, 0, 0, 0, 0xFF, 0x1F}), UDP_CTRL_MALFORMED},
      {"shorter than an overflow report", Report({1, 0, 0, 0, 0xFF}), UDP_CTRL_MALFORMED},
      {"header cut after the bit count", Report({1, 0, 0, 0, 36, 0}), UDP_CTRL_MALFORMED},
      {"list longer than the data", WithHeader(1, 0, 36, 0xFFFF, {0, 0x64, 0x03, 0xE8}), UDP_CTRL_MALFORMED},
      {"list longer than the APP data (bits near the cap)", WithHeader(1, 0, 8000, 0xFFFF, {0, 1, 2, 3}),
       UDP_CTRL_MALFORMED},
      {"17 leading zeros", WithHeader(1, 0, 64, 0xFFFF, {0, 0x64, 0x03, 0xE8, 0, 0, 0, 0}), UDP_CTRL_MALFORMED},
      {"code cut by the bit count", WithHeader(1, 0, 34, 0xFFFF, {0, 0x64, 0x03, 0xE8, 0x40}),
       UDP_CTRL_MALFORMED},
      {"empty list", WithHeader(1, 0, 0, 0xFFFF, {}), 0},
      {"bit count above the overflow mark", WithHeader(1, 0, 9000, 0xFFFF, {}), 0},
  };
  for (auto& c : cases) {
    auto tx = std::make_unique<Tx>();
    EXPECT_EQ(tx->Ack(c.report, 5000), c.want) << c.what;
  }
}

TEST(UdpCtrlReport, FuzzedReportsNeverReadPastTheirData) {
  std::mt19937 rng(7);
  auto tx = std::make_unique<Tx>();
  auto rx = std::make_unique<Rx>();
  for (int i = 0; i < 400; ++i) udp_ctrl_tx_on_packet_tx(&tx->st, static_cast<uint16_t>(i), 1000, 1000 + i);
  for (int i = 0; i < 400; i += 3) udp_ctrl_rx_on_packet_rx(&rx->st, static_cast<uint16_t>(i), 1100 + i * 2);
  Report good = rx->Build(50);
  int truncated_malformed = 0;
  // Every truncation of a real report: the data is copied into a buffer of
  // exactly that size, so ASan sees any read beyond it.
  for (size_t n = 0; n < good.size(); ++n) {
    Report cut(good.begin(), good.begin() + n);
    auto fresh = std::make_unique<Tx>();
    int r = udp_ctrl_tx_on_ack_recieved(&fresh->st, cut.empty() ? nullptr : cut.data(), static_cast<int>(n), 2000);
    if (r == UDP_CTRL_MALFORMED) truncated_malformed++;
    udp_ctrl_rx_on_ack_recieved(&rx->st, cut.empty() ? nullptr : cut.data(), static_cast<int>(n));
  }
  EXPECT_EQ(truncated_malformed, static_cast<int>(good.size()));
  // Random bytes and bit flips of the real report.
  for (int i = 0; i < 20000; ++i) {
    Report r;
    if (i % 2) {
      r.resize(rng() % 64);
      for (auto& b : r) b = static_cast<uint8_t>(rng());
      if (r.size() >= 6 && (i % 4) == 1) {
        r[4] = static_cast<uint8_t>(rng() % 64);  // plausible bit counts
        r[5] = 0;
      }
    } else {
      r = good;
      for (int f = 0; f < 3; ++f) r[rng() % r.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    int res = tx->Ack(r, 3000 + i);
    EXPECT_GE(res, UDP_CTRL_MALFORMED);
    udp_ctrl_rx_on_ack_recieved(&rx->st, r.empty() ? nullptr : r.data(), static_cast<int>(r.size()));
  }
  EXPECT_LE(udp_ctrl_tx_in_flight(&tx->st), 400);
  EXPECT_GE(udp_ctrl_tx_in_flight(&tx->st), 0);
}

TEST(UdpCtrlSender, AcknowledgesAndMeasuresRoundTrip) {
  auto tx = std::make_unique<Tx>();
  auto rx = std::make_unique<Rx>();
  for (uint16_t s = 65530; s != 6; ++s) {
    udp_ctrl_tx_on_packet_tx(&tx->st, s, 1200, 10000);
    udp_ctrl_rx_on_packet_rx(&rx->st, s, 500);
  }
  EXPECT_EQ(udp_ctrl_tx_in_flight(&tx->st), 12);
  Report r = rx->Build();
  EXPECT_EQ(tx->Ack(r, 10060), 12);
  EXPECT_EQ(tx->Ack(r, 10070), 0) << "a repeated report acknowledges nothing new";
  EXPECT_EQ(udp_ctrl_tx_in_flight(&tx->st), 0);
  EXPECT_EQ(tx->st.acked_bytes, 12u * 1200);
  EXPECT_EQ(tx->st.min_rtt, 60);
  EXPECT_EQ(tx->st.table[65535 % UDP_CTRL_TABLE_SIZE].acks, 2u);
}

// Before any acknowledgement the delay averages are only their initial
// values and nothing has been delivered: the estimate must not move. (It
// used to read that as a rising delay with a delivery rate of 0 and halve B
// to 150 within the first second of every call.)
TEST(UdpCtrlSender, BandwidthWaitsForTheFirstRoundTrip) {
  auto tx = std::make_unique<Tx>();
  auto rx = std::make_unique<Rx>();
  udp_ctrl_bandwidth_info info;
  udp_ctrl_tx_get_bandwidth_info(&tx->st, &info, 1000);
  uint16_t seq = 0;
  for (uint32_t now = 1000; now <= 2000; now += 66, ++seq) {
    udp_ctrl_tx_on_packet_tx(&tx->st, seq, 1200, now);
    udp_ctrl_rx_on_packet_rx(&rx->st, seq, now + 20);
    udp_ctrl_tx_get_bandwidth_info(&tx->st, &info, now);
  }
  EXPECT_EQ(info.bandwidth_kbps, 300) << "no acknowledgement yet";
  // The first report brings the first RTT sample; updates run from then on.
  ASSERT_GT(tx->Ack(rx->Build(), 2040), 0);
  EXPECT_NE(tx->st.min_rtt, UDP_CTRL_NO_RTT);
  udp_ctrl_tx_get_bandwidth_info(&tx->st, &info, 2400);
  EXPECT_GT(tx->st.bandwidth_update_ms, 2000u);
}

TEST(UdpCtrlSender, CanSendRules) {
  auto tx = std::make_unique<Tx>();
  tx->st.bandwidth_kbps = 10;
  tx->st.rtt_timeout = 100;
  // 7 in flight may always send; at B = 10 kbps the byte and window rules
  // allow no more than that.
  for (uint16_t s = 0; s < 7; ++s) udp_ctrl_tx_on_packet_tx(&tx->st, s, 1500, 100);
  EXPECT_EQ(udp_ctrl_tx_can_send(&tx->st), 1);
  udp_ctrl_tx_on_packet_tx(&tx->st, 7, 1500, 100);
  EXPECT_EQ(udp_ctrl_tx_can_send(&tx->st), 0);
  EXPECT_EQ(tx->st.refusal_streak, 1);
  for (int i = 0; i < 5; ++i) udp_ctrl_tx_can_send(&tx->st);
  EXPECT_EQ(tx->st.refusal_streak, 0) << "the streak wraps after 5";
  // A stored packet sets the backlog: nothing new may go out, even with
  // little in flight.
  auto fresh = std::make_unique<Tx>();
  udp_ctrl_tx_on_packet_tx_fs(&fresh->st, 1, 1000, 100);
  EXPECT_EQ(udp_ctrl_tx_can_send(&fresh->st), 0);
}

TEST(UdpCtrlSender, WindowGrowsAndSqueezes) {
  auto tx = std::make_unique<Tx>();
  udp_ctrl_tx_wind_est(&tx->st, 0);
  EXPECT_EQ(tx->st.window, 4);
  for (uint16_t s = 0; s < 10; ++s) udp_ctrl_tx_on_packet_tx(&tx->st, s, 1000, 100);
  // Each step is a report taken 150 ms after the previous one (R is 100).
  struct Step {
    int window_before, bandwidth_before, window_after, bandwidth_after;
  } steps[] = {{4, 300, 3, 300}, {3, 300, 3, 288}, {3, 105, 3, 93}, {3, 100, 3, 100}, {3, 93, 3, 93},
               {5, 5000, 4, 4000}};
  uint32_t now = 1000;
  for (auto& s : steps) {
    tx->st.window = s.window_before;
    tx->st.bandwidth_kbps = s.bandwidth_before;
    tx->st.last_report_ms = now += 150;
    udp_ctrl_tx_wind_est(&tx->st, 0);
    EXPECT_EQ(tx->st.window, s.window_after);
    EXPECT_EQ(tx->st.bandwidth_kbps, s.bandwidth_after) << "from " << s.bandwidth_before;
  }
}

// Reports come every 5 to 100 ms (every 10 ms for two seconds after a key
// frame): a full window shrinks, and a window held at 3 lowers B, once per
// round trip R, not once per report. (Per report, a window that fills an
// 80 ms round trip was cut 8 times per round trip and sat at 3; B fell by 12
// every 10 ms and settled at 100 whatever the link.)
TEST(UdpCtrlSender, WindowCutsFollowRoundTripsNotReports) {
  struct Case {
    int window, rtt, report_every;
    int window_after, bandwidth_after;
  } cases[] = {
      {20, 100, 10, 10, 300},          // 10 round trips in the second: 10 cuts
      {20, 250, 5, 16, 300},           // 4 round trips
      {3, 100, 10, 3, 300 - 10 * 12},  // at the floor: one squeeze per round trip
      {6, 100, 100, 3, 300 - 7 * 12},  // one report per round trip: every report cuts
  };
  for (const Case& c : cases) {
    auto tx = std::make_unique<Tx>();
    for (uint16_t s = 0; s < 60; ++s) udp_ctrl_tx_on_packet_tx(&tx->st, s, 1000, 100);
    tx->st.window = c.window;
    tx->st.rtt_timeout = static_cast<float>(c.rtt);
    for (uint32_t now = 1000; now < 2000; now += c.report_every) {
      tx->st.last_report_ms = now;
      udp_ctrl_tx_wind_est(&tx->st, 0);
    }
    EXPECT_EQ(tx->st.window, c.window_after) << "from " << c.window << " at R " << c.rtt;
    EXPECT_EQ(tx->st.bandwidth_kbps, c.bandwidth_after) << "from " << c.window << " at R " << c.rtt;
  }
}

// The packets of the path's own round trip cannot have been acknowledged
// yet: only those beyond it fill the window. (Counted whole, 120 packets a
// second over a 50 ms round trip held the window at 3 and took 12 kbps from
// B every round trip on an idle link.)
TEST(UdpCtrlSender, WindowCountsOnlyPacketsBeyondTheRoundTrip) {
  struct Case {
    int sent_ms_before_report;  // first send of the unacknowledged packets
    int window_after, bandwidth_after;
  } cases[] = {
      {30, 4, 300},   // all within the 60 ms minimum round trip: the window grows
      {200, 3, 288},  // queued beyond it: full at 3, B squeezed
  };
  for (const Case& c : cases) {
    auto tx = std::make_unique<Tx>();
    auto rx = std::make_unique<Rx>();
    udp_ctrl_tx_on_packet_tx(&tx->st, 0, 1000, 1000);
    udp_ctrl_rx_on_packet_rx(&rx->st, 0, 1030);
    ASSERT_EQ(tx->Ack(rx->Build(), 1060), 1);
    ASSERT_LE(tx->st.min_rtt, 61);
    const uint32_t report = 2000;
    for (uint16_t s = 1; s <= 8; ++s) udp_ctrl_tx_on_packet_tx(&tx->st, s, 1000, report - c.sent_ms_before_report);
    tx->st.last_report_ms = report;
    udp_ctrl_tx_wind_est(&tx->st, 0);
    EXPECT_EQ(tx->st.window, c.window_after) << c.sent_ms_before_report;
    EXPECT_EQ(tx->st.bandwidth_kbps, c.bandwidth_after) << c.sent_ms_before_report;
  }
}

// B follows the queue the path builds, read from the peer's arrival times
// (its clock's offset does not matter): with no queue and the rate used, it
// grows by an eighth per update at any round trip while the
// rate given is used; with a queue it comes
// back below the delivery rate so the queue drains. (It grew by 2 kbps per
// update, and only below a 50 ms round trip, unless frames came as trains of
// five packets or more: 15 s were not enough to reach half of a 1000 kbit/s
// link.)
TEST(UdpCtrlSender, BandwidthProbesAnIdlePathAndDrainsAQueue) {
  struct Case {
    int one_way_ms, queue_growth_ms, rate_kbps;
    int bandwidth_min, bandwidth_max;
  } cases[] = {
      {20, 0, 600, 670, 680},   // idle path, short round trip
      {150, 0, 600, 670, 680},  // idle path, 300 ms round trip
      {20, 2, 600, 25, 580},     // each packet queued 2 ms longer than the one before
      {20, -40, 600, 595, 620},  // frames of 3 queued behind each other, the first of each not: kept
  };
  for (const Case& c : cases) {
    auto tx = std::make_unique<Tx>();
    auto rx = std::make_unique<Rx>();
    udp_ctrl_bandwidth_info info;
    const uint32_t peer_offset = 40000;  // the peer's clock
    tx->st.bandwidth_kbps = c.rate_kbps;
    uint16_t seq = 0;
    int queued = 0;
    for (uint32_t now = 1000; now < 5000; now += 10) {
      // One 750-byte packet every 10 ms: exactly the rate B of 600 kbps.
      udp_ctrl_tx_on_packet_tx(&tx->st, seq, 750, now);
      // A negative growth is a frame of three packets whose second and third
      // wait that many ms each behind the one before (a slow link).
      const int burst = c.queue_growth_ms < 0 ? (seq % 3) * -c.queue_growth_ms : 0;
      udp_ctrl_rx_on_packet_rx(&rx->st, seq, now + c.one_way_ms + queued + burst + peer_offset);
      if (c.queue_growth_ms > 0) queued += c.queue_growth_ms;
      ++seq;
      if (now % 50 == 0 && now > 1000 + 2u * c.one_way_ms + queued) {
        Report r = rx->Build();
        if (tx->Ack(r, now) >= 0) udp_ctrl_rx_on_ack_recieved(&rx->st, r.data(), static_cast<int>(r.size()));
      }
      udp_ctrl_tx_get_bandwidth_info(&tx->st, &info, now);
      if (c.queue_growth_ms <= 0) tx->st.bandwidth_kbps = std::min(tx->st.bandwidth_kbps, c.rate_kbps);
    }
    // The idle cases held B at the source's 600 kbps: the next update adds
    // an eighth; the queued case is cut below what is delivered; frames
    // queued only behind their own packets are neither probed above nor
    // drained.
    tx->st.bandwidth_kbps = c.rate_kbps;
    udp_ctrl_tx_get_bandwidth_info(&tx->st, &info, 5400);
    EXPECT_GE(info.bandwidth_kbps, c.bandwidth_min) << c.one_way_ms << " " << c.queue_growth_ms;
    EXPECT_LE(info.bandwidth_kbps, c.bandwidth_max) << c.one_way_ms << " " << c.queue_growth_ms;
  }
}

// Frames may go out while one round trip at B is in flight, however long the
// round trip. (The rule allowed half of R + 200 ms: above a 200 ms round
// trip it refused frames below B.)
TEST(UdpCtrlSender, CanSendAllowsARoundTripAtTheRate) {
  auto tx = std::make_unique<Tx>();
  tx->st.bandwidth_kbps = 480;
  tx->st.rtt_timeout = 400;
  // 400 ms at 480 kbps is 24000 bytes: 19 packets of 1200 may be in flight.
  for (uint16_t s = 0; s < 19; ++s) udp_ctrl_tx_on_packet_tx(&tx->st, s, 1200, 100);
  EXPECT_EQ(udp_ctrl_tx_can_send(&tx->st), 1);
  for (uint16_t s = 19; s < 22; ++s) udp_ctrl_tx_on_packet_tx(&tx->st, s, 1200, 100);
  EXPECT_EQ(udp_ctrl_tx_can_send(&tx->st), 0);
}

TEST(UdpCtrlSender, SelectionSendsStoredResendsLateAndGivesUpDropped) {
  auto tx = std::make_unique<Tx>();
  for (uint16_t s = 10; s < 14; ++s) udp_ctrl_tx_on_packet_tx(&tx->st, s, 1000, 1000);
  udp_ctrl_tx_on_packet_tx(&tx->st, 14, 1000, 1030);
  udp_ctrl_tx_on_packet_tx_fs(&tx->st, 15, 1000, 1030);
  udp_ctrl_tx_on_packet_tx_fs(&tx->st, 16, 1000, 1030);
  // Only 12 and 14 arrived: 14 was sent 30 ms after 10, 11 and 13, so those
  // are sent again at once; 12 was sent with them and is acknowledged.
  auto rx = std::make_unique<Rx>();
  udp_ctrl_rx_on_packet_rx(&rx->st, 12, 2000);
  udp_ctrl_rx_on_packet_rx(&rx->st, 14, 2030);
  ASSERT_EQ(tx->Ack(rx->Build(), 1080), 2);
  uint16_t out[256];
  int n = udp_ctrl_tx_get_packets_to_retransmit(&tx->st, out, 256, 1080);
  EXPECT_EQ(std::vector<uint16_t>(out, out + n), std::vector<uint16_t>({10, 11, 13, 15, 16}));
  EXPECT_EQ(tx->st.backlog, 1);
  EXPECT_EQ(udp_ctrl_tx_get_packets_to_retransmit(&tx->st, out, 2, 1080), 2) << "max honoured";

  udp_ctrl_tx_on_packet_retransmit(&tx->st, 10, 1081, UDP_CTRL_RESEND_SENT);
  udp_ctrl_tx_on_packet_retransmit(&tx->st, 11, 1081, UDP_CTRL_RESEND_NOT_YET);
  udp_ctrl_tx_on_packet_retransmit(&tx->st, 13, 1081, UDP_CTRL_RESEND_MISSING);
  udp_ctrl_tx_on_packet_retransmit(&tx->st, 15, 1081, UDP_CTRL_RESEND_SENT);
  udp_ctrl_tx_on_packet_retransmit(&tx->st, 16, 1081, UDP_CTRL_RESEND_MISSING);
  EXPECT_EQ(tx->st.resent_bytes, 1000u);
  EXPECT_EQ(tx->st.sent_packets, 6u) << "the stored 15 counts as sent once it left";
  EXPECT_EQ(tx->st.given_up_packets, 1u) << "16 never left, so it is dropped without a give-up";
  EXPECT_EQ(udp_ctrl_tx_in_flight(&tx->st), 3);  // 10, 11, 15

  // 10 was resent: it is not chosen again before the time-out; 11 is.
  n = udp_ctrl_tx_get_packets_to_retransmit(&tx->st, out, 256, 1090);
  EXPECT_EQ(std::vector<uint16_t>(out, out + n), std::vector<uint16_t>({11}));
  n = udp_ctrl_tx_get_packets_to_retransmit(&tx->st, out, 256, 1081 + 301);
  EXPECT_EQ(std::vector<uint16_t>(out, out + n), std::vector<uint16_t>({10, 11, 15}));

  // The peer no longer wants anything up to 11: those are given up, not sent.
  auto rx2 = std::make_unique<Rx>();
  udp_ctrl_rx_on_packet_rx(&rx2->st, 12, 2000);
  tx->Ack(rx2->Build(11), 1400);
  n = udp_ctrl_tx_get_packets_to_retransmit(&tx->st, out, 256, 1400);
  EXPECT_EQ(std::vector<uint16_t>(out, out + n), std::vector<uint16_t>({15}));
  EXPECT_EQ(tx->st.given_up_packets, 3u);
  EXPECT_EQ(udp_ctrl_tx_in_flight(&tx->st), 1);

  udp_ctrl_tx_reset(&tx->st, 1);
  EXPECT_EQ(udp_ctrl_tx_in_flight(&tx->st), 0);
  EXPECT_EQ(udp_ctrl_tx_get_packets_to_retransmit(&tx->st, out, 256, 5000), 0);
  EXPECT_EQ(tx->st.window, 3);
}

TEST(UdpCtrlReceiver, EchoConfirmsAndFullLogStops) {
  auto rx = std::make_unique<Rx>();
  for (uint16_t s = 0; s < 3; ++s) udp_ctrl_rx_on_packet_rx(&rx->st, s, 100 + s);
  Report first = rx->Build();  // number 1, covers 0..2
  udp_ctrl_rx_on_packet_rx(&rx->st, 3, 200);
  EXPECT_EQ(Decode(rx->Build()).size(), 4u) << "unconfirmed packets are reported again";
  // The peer echoes report 1 and carries its own number 9.
  udp_ctrl_rx_on_ack_recieved(&rx->st, WithHeader(9, 1, 0, 0xFFFF, {}).data(), 8);
  EXPECT_EQ(rx->st.confirmed_start, 3u);
  EXPECT_EQ(rx->st.peer_report, 9u);
  Report next = rx->Build();
  EXPECT_EQ(Decode(next).size(), 1u);
  EXPECT_EQ(next[2], 9) << "our next report echoes the peer's";
  // Without a valid echo an older peer number is not taken.
  udp_ctrl_rx_on_ack_recieved(&rx->st, WithHeader(8, 0, 0, 0xFFFF, {}).data(), 8);
  EXPECT_EQ(rx->st.peer_report, 9u);

  for (int i = 0; i < 2000; ++i) udp_ctrl_rx_on_packet_rx(&rx->st, static_cast<uint16_t>(4 + i), 300 + i);
  EXPECT_EQ(rx->st.write_count - rx->st.confirmed_start, 1024u) << "a full log stops logging";
}

TEST(UdpCtrlRateEstimator, FollowsASteadyRate) {
  udp_ctrl_rate_est est;
  udp_ctrl_tx_state* dummy = nullptr;
  (void)dummy;
  auto tx = std::make_unique<Tx>();
  est = tx->st.send_rate;
  int kbps = 0;
  // 1250 bytes every 10 ms = 1000 kbit/s, across the 16-bit clock wrap.
  for (uint32_t t = 60000; t < 80000; t += 10) kbps = udp_ctrl_estimate_kbps_ex(&est, 1250, t);
  EXPECT_NEAR(kbps, 1000, 50);
  EXPECT_GE(est.gain, 0.001f);
  EXPECT_LE(est.gain, 0.25f);
  for (uint32_t t = 80000; t < 90000; t += 10) kbps = udp_ctrl_estimate_kbps_ex(&est, -1250, t);
  EXPECT_EQ(kbps, 0) << "never negative";
}

}  // namespace
