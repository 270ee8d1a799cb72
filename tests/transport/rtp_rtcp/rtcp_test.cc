/*
 * Drives the RTCP sender, parser and receiver against one another without a network. A sender
 * writes its packets into FakeSession, which stores a copy of each one; the tests then compare the
 * bytes, read them back through Parse, or feed hand-built packets to a receiver. Round-trip tests
 * also close the loop the other way: the receiver asks the session when a report went out, and the
 * session passes the question to the sender named in peer_sender. Two kinds of time run side by
 * side, the fake clock and the now argument of the receiver, and a round-trip test moves both.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/rtp_rtcp/rtcp_parser.h"
#include "transport/rtp_rtcp/rtcp_receiver.h"
#include "transport/rtp_rtcp/rtcp_sender.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

// Plays both the session that sender and receiver consult and the transport they write to.
// have_stats and bitrate are read afresh on each call, so a test may change them between two
// reports. peer_sender is borrowed and has to live as long as a receiver may ask through it.
struct FakeSession : public RtcpSessionHooks, public Transport {
  bool GetReceiverStatistics(uint8_t* f, uint32_t* c, uint32_t* e, uint32_t* j) override {
    // False leaves the report without a report block, so a receiver report shrinks to the 8 bytes
    // of its header and SSRC.
    if (!have_stats) return false;
    *f = 10;
    *c = 7;
    *e = 0x10005;
    *j = 33;
    return true;
  }
  // No sender report has been heard from the far side, which is why the block checked below
  // carries a last-SR of 0.
  bool GetRemoteNTP(uint32_t*, uint32_t*, uint32_t*, uint32_t*) override { return false; }
  uint32_t GetCurrentSendFrequencyHz() override { return 8000; }
  uint32_t GetPacketCountSent() override { return 5; }
  uint32_t GetPayloadBytesSent() override { return 800; }
  uint32_t GetSendingTotalBitrateBps() override { return bitrate; }
  // compact is the middle 32 bits of an NTP time, the form in which a receiver report echoes the
  // sender report it answers. The result is 0 both without a peer sender and for a report the
  // sender does not remember, and the receiver then has no send time to work from.
  uint32_t GetSendTimeOfSendReport(uint32_t compact) override {
    return peer_sender ? peer_sender->GetSendTimeOfSendReport(compact) : 0;
  }
  int SendRtpPacket(const void*, int) override { return -1; }
  int SendRTCPPacket(const void* d, int n) override {
    auto p = static_cast<const uint8_t*>(d);
    sent.emplace_back(p, p + n);
    return n;
  }
  bool have_stats = false;
  uint32_t bitrate = 0;
  RTCPSender* peer_sender = nullptr;
  std::vector<Bytes> sent;
};

std::vector<RtcpItem> Parse(const Bytes& b) {
  std::vector<RtcpItem> items;
  // An exact-size copy: the sanitizer sees any read beyond it.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() ? b.size() : 1]);
  std::copy(b.begin(), b.end(), copy.get());
  // Only the list is passed on, so a refused packet shows as an empty one, which the malformed
  // cases below rely on.
  RtcpParser::Parse(copy.get(), b.size(), &items);
  return items;
}

// With have_stats left false, the compound packets here begin with an 8-byte receiver report and
// the item under test follows it. The steps share one sender, and the APP steps at the end depend
// on what the step before left pending.
TEST(RtcpSender, WorkedCases) {
  talk_base::ScopedFakeClock clock(0, 1767225600LL * talk_base::kNumNanosecsPerSec);
  FakeSession s;
  RTCPSender sender(0x11111111, false, &s);
  sender.RegisterSendTransport(&s);
  sender.SetRemoteSSRC(0x22222222);

  // NACK 100, 101, 117, 118: (100, 0x0001) and (117, 0x0001).
  const uint16_t nack[] = {100, 101, 117, 118};
  // The mask of a NACK item covers the 16 numbers after its first one, so 100 reaches up to 116:
  // 101 is bit 0, and 117 has to open a second item.
  ASSERT_EQ(sender.SendRTCP(kRtcpReport | kRtcpNackFlag, 4, nack), 0);
  auto items = Parse(s.sent.back());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, RtcpItem::kReceiverReport);
  EXPECT_EQ(items[1].kind, RtcpItem::kNack);
  EXPECT_EQ(items[1].mediaSsrc, 0x22222222u);
  std::vector<std::pair<uint16_t, uint16_t>> want = {{100, 0x0001}, {117, 0x0001}};
  EXPECT_EQ(items[1].nackItems, want);

  // RPSI 200: groups 0x81 0x48, no pad byte; below 128: one group, 8 pad bits.
  struct Rpsi {
    // The id goes out in groups of 7 bits, highest first, with the top bit set on all but the
    // last. 200 is 1 * 128 + 72, hence 0x81 0x48; 2^21 + 5 needs four groups, 0x81 0x80 0x80 0x05.
    int64_t id;
    // First the number of padding bits, then the payload type 120, then the groups, filled up to a
    // multiple of 4 bytes. Four groups and the two leading bytes make 6, so 2 bytes, or 16 bits,
    // are added.
    Bytes fci;
    // The RTCP length counts 32-bit words less one: 12 bytes of header and SSRCs plus 4 of FCI are
    // 4 words, so 3.
    uint16_t length_words;
  } rpsi[] = {{200, {0, 120, 0x81, 0x48}, 3},
              {100, {8, 120, 100, 0}, 3},
              {(1LL << 21) + 5, {16, 120, 0x81, 0x80, 0x80, 0x05, 0, 0}, 4}};
  for (const Rpsi& r : rpsi) {
    ASSERT_EQ(sender.SendRTCP(kRtcpRpsiFlag, 0, nullptr, 0, r.id, 120), 0);
    const Bytes& p = s.sent.back();
    // An 8-byte RR then the RPSI.
    ASSERT_GE(p.size(), 8u + 12u + r.fci.size());
    // Version 2 with feedback format 3, reference picture selection; 206 is payload-specific
    // feedback.
    EXPECT_EQ(p[8], 0x83);
    EXPECT_EQ(p[9], 206);
    EXPECT_EQ((p[10] << 8) | p[11], r.length_words);
    EXPECT_EQ(Bytes(p.begin() + 20, p.end()), r.fci) << r.id;
  }
  EXPECT_EQ(sender.SendRTCP(kRtcpRpsiFlag, 0, nullptr, 0, -1, 120), -1);

  // A lone 8-byte RR is not sent.
  size_t before = s.sent.size();
  EXPECT_EQ(sender.SendRTCP(kRtcpReport), -1);
  EXPECT_EQ(s.sent.size(), before);

  // APP data of 5 bytes goes as 8, padded with 0x01.
  const uint8_t five[5] = {9, 9, 9, 9, 9};
  ASSERT_EQ(sender.SendApplicationSpecificDataNonCompound(2, 2, five, 5), 0);
  // Subtype 2 sits in the low bits of the first byte. The length field is 4: 12 bytes of header,
  // SSRC and name plus 8 of data are five words, less one.
  EXPECT_EQ(s.sent.back(), Bytes({0x82, 204, 0, 4, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 2, 9, 9, 9, 9, 9, 1, 1, 1}));
  std::vector<uint8_t> big(1388, 0);
  // The limit applies after padding: 1385 bytes become 1388 and, with the 12 bytes in front, 1400,
  // while 1384 make 1396 and pass.
  EXPECT_EQ(sender.SendApplicationSpecificDataNonCompound(2, 2, big.data(), 1385), -1);
  EXPECT_EQ(sender.SendApplicationSpecificDataNonCompound(2, 2, big.data(), 1384), 0);
  EXPECT_EQ(sender.SetApplicationSpecificData(1, 1, big.data(), 1389), -2);
  ASSERT_EQ(sender.SetApplicationSpecificData(1, 1, big.data(), 600), 0);
  EXPECT_EQ(sender.SetApplicationSpecificData(1, 1, five, 4), -2) << "a pending packet over 512 bytes stays";
  EXPECT_TRUE(sender.TimeToSendRTCPReport(0)) << "a pending APP packet makes a report due";
  // Sending the report uses up the pending APP packet, which makes room for the next
  // SetApplicationSpecificData.
  ASSERT_EQ(sender.SendRTCP(kRtcpReport), 0);
  items = Parse(s.sent.back());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].kind, RtcpItem::kApp);
  EXPECT_EQ(items[1].data.size(), 600u);
  // Past 1399 bytes with the APP packet: the call fails and drops the data.
  ASSERT_EQ(sender.SetApplicationSpecificData(1, 1, big.data(), 1388), 0);
  EXPECT_EQ(sender.SendRTCP(kRtcpReport), -1);
  // No report is due any more, which shows that the data did not stay pending after the failure.
  EXPECT_FALSE(sender.TimeToSendRTCPReport(0));
}

// The clock stands at 1000 ms until the last loop, so the due times below are 1000 plus an
// interval.
TEST(RtcpSender, SenderReportsAndTiming) {
  talk_base::ScopedFakeClock clock(0, 1767225600LL * talk_base::kNumNanosecsPerSec);
  clock.AdvanceTimeMillis(1000);
  FakeSession s;
  s.have_stats = true;
  RTCPSender video(0x11111111, false, &s), audio(0x33333333, true, &s);
  video.RegisterSendTransport(&s);
  // Video is first due 500 ms after the sender was made, audio after 600 ms, and both bounds are
  // tested to the millisecond.
  EXPECT_FALSE(video.TimeToSendRTCPReport(1499));
  EXPECT_TRUE(video.TimeToSendRTCPReport(1500));
  EXPECT_TRUE(audio.TimeToSendRTCPReport(1600));
  EXPECT_FALSE(audio.TimeToSendRTCPReport(1599));
  // From here on the reports are sender reports, which carry the NTP time that the rest of the
  // test needs.
  video.SetSendingStatus(true);
  ASSERT_EQ(video.SendRTCP(kRtcpReport), 0);
  EXPECT_EQ(video.NextReportDueMs(), 2000u) << "1000 ms while nothing is sent";
  s.bitrate = 1000000;
  video.SendRTCP(kRtcpReport);
  // At 1000000 bit/s the next report is due after 360 ms instead of 1000.
  EXPECT_EQ(video.NextReportDueMs(), 1360u);
  auto items = Parse(s.sent.back());
  ASSERT_EQ(items.size(), 1u);
  const RtcpItem& sr = items[0];
  EXPECT_EQ(sr.kind, RtcpItem::kSenderReport);
  EXPECT_EQ(sr.packetCount, 5u);
  EXPECT_EQ(sr.octetCount, 800u);
  ASSERT_EQ(sr.blocks.size(), 1u);
  EXPECT_EQ(sr.blocks[0].fractionLost, 10);
  EXPECT_EQ(sr.blocks[0].cumulativeLost, 7u);
  EXPECT_EQ(sr.blocks[0].extendedHighestSeq, 0x10005u);
  EXPECT_EQ(sr.blocks[0].lastSR, 0u);
  // Video RTP time runs at 90 kHz from the NTP time.
  uint64_t ntp_ms = talk_base::NtpToMs(sr.ntpSeconds, sr.ntpFraction);
  // 90 ticks a millisecond, with the product wrapped to 32 bits like the field in the packet.
  EXPECT_EQ(sr.rtpTimestamp, static_cast<uint32_t>(ntp_ms * 90));
  // Low 16 bits of the seconds and high 16 of the fraction, so one unit is 1/65536 s.
  uint32_t compact = (sr.ntpSeconds << 16) | (sr.ntpFraction >> 16);
  EXPECT_EQ(video.GetSendTimeOfSendReport(compact), static_cast<uint32_t>(ntp_ms));
  EXPECT_EQ(video.GetSendTimeOfSendReport(compact + 1), 0u);
  // The history keeps 60 reports.
  for (int i = 0; i < 60; ++i) {
    // Steps of 10 ms give each report its own compact time. The two reports sent at 1000 ms share
    // the one looked up here, and 60 newer ones are enough to push out both.
    clock.AdvanceTimeMillis(10);
    video.SendRTCP(kRtcpReport);
  }
  EXPECT_EQ(video.GetSendTimeOfSendReport(compact), 0u);
}

// Builds a receiver report with one report block: 8 words or 32 bytes, the size the callers pass.
// about is the SSRC the block reports on; lsr and dlsr echo a sender report and the delay since it
// came in. lost has to stay below 2^24, or it would run into the fraction lost, which is fixed at
// 5.
Bytes Rr(uint32_t sender, uint32_t about, uint32_t lsr, uint32_t dlsr, uint32_t ext = 100, uint32_t lost = 0) {
  Bytes p = {0x81, 201, 0, 7};
  auto u32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(sender);
  u32(about);
  u32((5u << 24) | lost);
  u32(ext);
  u32(0);
  u32(lsr);
  u32(dlsr);
  return p;
}

TEST(RtcpReceiver, RoundTripFromLsrAndDlsrAndBye) {
  talk_base::ScopedFakeClock clock(0, 1767225600LL * talk_base::kNumNanosecsPerSec);
  clock.AdvanceTimeMillis(1000);
  FakeSession s;
  RTCPSender sender(0xA, false, &s);
  sender.RegisterSendTransport(&s);
  sender.SetSendingStatus(true);
  // The receiver needs this link to turn lsr into a send time; without it each lookup gives 0 and
  // there is no round trip.
  s.peer_sender = &sender;
  RTCPReceiver receiver(&s);
  receiver.SetLocalSSRC(0xA);
  receiver.SetRemoteSSRC(0xB);
  ASSERT_EQ(sender.SendRTCP(kRtcpReport | kRtcpPliFlag), 0);
  auto sr = Parse(s.sent.back())[0];
  uint32_t lsr = (sr.ntpSeconds << 16) | (sr.ntpFraction >> 16);
  // The peer held it 20 ms (1310.72 units of 1/65536 s) and its answer
  // arrives 120 ms after we sent it: 100 ms of round trip.
  clock.AdvanceTimeMillis(120);
  RTCPPacketInfo info;
  ASSERT_EQ(receiver.IncomingRTCPPacket(Rr(0xB, 0xA, lsr, 1311).data(), 32, &info, 1120), 0);
  EXPECT_TRUE(info.flags & kInfoRr);
  EXPECT_TRUE(info.reportBlock);
  EXPECT_EQ(info.roundTripTime, 100);
  uint16_t last, avg, mn, mx;
  ASSERT_EQ(receiver.GetRemoteRTT(&last, &avg, &mn, &mx), 0);
  EXPECT_EQ(last, 100);
  EXPECT_EQ(receiver.GetRemoteFractionLost(), 5);
  // An unknown last-SR value: RTT 0 in the info, statistics unchanged.
  RTCPPacketInfo unknown;
  // lsr + 7 matches no report that was sent, so the session answers 0. The block itself is still
  // valid and is reported.
  receiver.IncomingRTCPPacket(Rr(0xB, 0xA, lsr + 7, 0, 120).data(), 32, &unknown, 1200);
  EXPECT_TRUE(unknown.reportBlock);
  EXPECT_EQ(unknown.roundTripTime, 0);
  receiver.GetRemoteRTT(&last, &avg, &mn, &mx);
  EXPECT_EQ(last, 100);
  // BYE from the peer: its state goes.
  Bytes bye = {0x81, 203, 0, 1, 0, 0, 0, 0xB};
  RTCPPacketInfo bye_info;
  receiver.IncomingRTCPPacket(bye.data(), bye.size(), &bye_info, 1300);
  EXPECT_EQ(receiver.GetRemoteRTT(&last, nullptr, nullptr, nullptr), -1);
}

TEST(RtcpReceiver, FeedbackItems) {
  FakeSession s;
  RTCPReceiver receiver(&s);
  receiver.SetLocalSSRC(0xA);
  receiver.SetRemoteSSRC(0xB);
  const Bytes rr = {0x80, 201, 0, 1, 0, 0, 0, 0xB};
  struct Case {
    const char* what;
    Bytes packet;
    uint32_t now;
    uint32_t flag;
    bool set;
  } cases[] = {
      {"PLI before the sender was heard", {0x81, 206, 0, 2, 0, 0, 0, 0xB, 0, 0, 0, 0xA}, 10, kInfoPli, false},
      {"RR makes the sender known", rr, 20, kInfoRr, true},
      {"PLI to us", {0x81, 206, 0, 2, 0, 0, 0, 0xB, 0, 0, 0, 0xA}, 30, kInfoPli, true},
      {"PLI to someone else", {0x81, 206, 0, 2, 0, 0, 0, 0xB, 0, 0, 0, 0xC}, 40, kInfoPli, false},
      {"FIR seq 1", {0x84, 206, 0, 4, 0, 0, 0, 0xB, 0, 0, 0, 0, 0, 0, 0, 0xA, 1, 0, 0, 0}, 50, kInfoFir, true},
      {"FIR seq 1 again", {0x84, 206, 0, 4, 0, 0, 0, 0xB, 0, 0, 0, 0, 0, 0, 0, 0xA, 1, 0, 0, 0}, 100, kInfoFir, false},
      {"FIR seq 2 within 17 ms", {0x84, 206, 0, 4, 0, 0, 0, 0xB, 0, 0, 0, 0, 0, 0, 0, 0xA, 2, 0, 0, 0}, 60, kInfoFir,
       false},
      {"FIR seq 2 later", {0x84, 206, 0, 4, 0, 0, 0, 0xB, 0, 0, 0, 0, 0, 0, 0, 0xA, 2, 0, 0, 0}, 120, kInfoFir, true},
      {"SR request", {0x85, 205, 0, 2, 0, 0, 0, 0xB, 0, 0, 0, 0xA}, 130, kInfoSrReq, true},
      {"PLI after 6 s of silence", {0x81, 206, 0, 2, 0, 0, 0, 0xB, 0, 0, 0, 0xA}, 6200, kInfoPli, true},
      {"PLI once the sender was forgotten", {0x81, 206, 0, 2, 0, 0, 0, 0xB, 0, 0, 0, 0xA}, 6300, kInfoPli, false},
  };
  // One receiver goes through the rows in order, and later rows lean on the state the earlier ones
  // left. The FIR with number 2 is refused at 60, only 10 ms after the one accepted at 50, but
  // this does not use up the number: the same request passes at 120. By 6300 the peer is
  // forgotten, so its PLI no longer counts.
  for (const Case& c : cases) {
    RTCPPacketInfo info;
    ASSERT_EQ(receiver.IncomingRTCPPacket(c.packet.data(), c.packet.size(), &info, c.now), 0) << c.what;
    EXPECT_EQ((info.flags & c.flag) != 0, c.set) << c.what;
  }
  // NACK PID 500 BLP 0x8001: 500, 501 and 516.
  Bytes nack = {0x81, 205, 0, 3, 0, 0, 0, 0xB, 0, 0, 0, 0xA, 0x01, 0xF4, 0x80, 0x01};
  RTCPPacketInfo info;
  // The peer is still forgotten at this point, yet its NACK is reported. The RR is fed again
  // before the RPSI to make the sender known.
  ASSERT_EQ(receiver.IncomingRTCPPacket(nack.data(), nack.size(), &info, 7000), 0);
  // The mask 0x8001 has bits 0 and 15 set, for 500 + 1 and 500 + 16.
  EXPECT_EQ(info.nackSequenceNumbers, std::vector<uint16_t>({500, 501, 516}));
  // RPSI 200 and SLI from a known sender.
  receiver.IncomingRTCPPacket(rr.data(), rr.size(), &info, 7000);
  Bytes rpsi = {0x83, 206, 0, 3, 0, 0, 0, 0xB, 0, 0, 0, 0xA, 0, 120, 0x81, 0x48};
  RTCPPacketInfo r;
  receiver.IncomingRTCPPacket(rpsi.data(), rpsi.size(), &r, 7010);
  EXPECT_TRUE(r.flags & kInfoRpsi);
  EXPECT_EQ(r.rpsiPictureId, 200u);
  Bytes app = {0x81, 204, 0, 3, 0, 0, 0, 0xB, 0, 0, 0, 1, 0x43, 0x41, 0x50, 0x31};
  RTCPPacketInfo a;
  receiver.IncomingRTCPPacket(app.data(), app.size(), &a, 7020);
  EXPECT_EQ(a.appSubType, 1);
  // The four name bytes are read as one big-endian number, and what follows them is the data.
  EXPECT_EQ(a.appName, 1u);
  EXPECT_EQ(a.appData, Bytes({0x43, 0x41, 0x50, 0x31}));
}

TEST(RtcpReceiver, FrameLengthSettlesNearTwentyMs) {
  talk_base::ScopedFakeClock clock(0, 1767225600LL * talk_base::kNumNanosecsPerSec);
  clock.AdvanceTimeMillis(1000);
  FakeSession s;
  RTCPSender sender(0xA, true, &s);
  sender.RegisterSendTransport(&s);
  sender.SetSendingStatus(true);
  s.peer_sender = &sender;
  RTCPReceiver receiver(&s);
  receiver.SetLocalSSRC(0xA);
  receiver.SetRemoteSSRC(0xB);
  // Each round adds 50 to the highest sequence number and 1000 ms to the arrival time, so a packet
  // stands for 1000 / 50 = 20 ms. The estimate gets ten rounds to settle and may be off by 1 ms.
  for (int i = 0; i < 10; ++i) {
    sender.SendRTCP(kRtcpReport);
    auto sr = Parse(s.sent.back())[0];
    clock.AdvanceTimeMillis(1000);
    RTCPPacketInfo info;
    receiver.IncomingRTCPPacket(Rr(0xB, 0xA, (sr.ntpSeconds << 16) | (sr.ntpFraction >> 16), 0, 100 + 50 * i).data(),
                                32, &info, 1000 + 1000 * i);
  }
  EXPECT_NEAR(static_cast<int>(receiver.GetRemoteFrameLength()), 20, 1);
}

TEST(RtcpParser, RefusesMalformedAndSurvivesFuzz) {
  // One fault voids the whole datagram: the row with a trailing half header starts with a good
  // receiver report, yet no item comes out.
  const Bytes bad[] = {
      {},
      {0x80, 201, 0},
      {0x80, 201, 0, 2, 0, 0, 0, 1},                          // length past the end
      {0x40, 201, 0, 1, 0, 0, 0, 1},                          // version 1
      {0x81, 201, 0, 1, 0, 0, 0, 1},                          // a block that does not fit
      {0xA0, 201, 0, 1, 0, 0, 0, 9},                          // padding longer than the packet
      {0x80, 201, 0, 1, 0, 0, 0, 1, 0x80, 200},               // trailing half header
      {0x83, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2},              // RPSI without FCI
      {0x82, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2},              // SLI without its item
  };
  FakeSession s;
  RTCPReceiver receiver(&s);
  for (const Bytes& b : bad) {
    EXPECT_TRUE(Parse(b).empty());
    RTCPPacketInfo info;
    // Empty input comes in as a null pointer with size 0 and has to be refused like the others.
    EXPECT_EQ(receiver.IncomingRTCPPacket(b.empty() ? nullptr : b.data(), b.size(), &info, 0), -1);
  }
  // A real compound packet, truncated at every length and mutated.
  talk_base::ScopedFakeClock clock(0, 1767225600LL * talk_base::kNumNanosecsPerSec);
  s.have_stats = true;
  RTCPSender sender(0xA, false, &s);
  sender.RegisterSendTransport(&s);
  sender.SetSendingStatus(true);
  const uint16_t nack[] = {1, 2, 3, 40};
  const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
  sender.SetApplicationSpecificData(3, 3, data, 7);
  ASSERT_EQ(sender.SendRTCP(kRtcpReport | kRtcpNackFlag | kRtcpPliFlag | kRtcpSliFlag | kRtcpRpsiFlag | kRtcpByeFlag,
                            4, nack, 9, 123456, 120),
            0);
  const Bytes good = s.sent.back();
  // The sender report, APP, NACK, PLI, SLI, RPSI and BYE, so that the damage done below reaches
  // many kinds of item.
  EXPECT_EQ(Parse(good).size(), 7u);
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937 rng(3);
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + n);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
    std::copy(cut.begin(), cut.end(), copy.get());
    RTCPPacketInfo info;
    // The result is not checked, since a cut between two packets can leave a valid shorter
    // compound. The exact-size copy is what makes an overread show.
    receiver.IncomingRTCPPacket(copy.get(), n, &info, 100);
  }
  for (int i = 0; i < 20000; ++i) {
    Bytes b = good;
    // Up to four bytes change, as a position may be drawn twice. Every third packet is also cut to
    // a length from 0 to one less than its size.
    for (int f = 0; f < 4; ++f) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    if (i % 3 == 0) b.resize(rng() % b.size());
    std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() ? b.size() : 1]);
    std::copy(b.begin(), b.end(), copy.get());
    RTCPPacketInfo info;
    receiver.IncomingRTCPPacket(copy.get(), b.size(), &info, 200 + i);
    // A NACK item of 4 bytes names up to 17 packets, so the list can outgrow the datagram; the cap
    // has to hold whatever came in.
    EXPECT_LE(info.nackSequenceNumbers.size(), RTCPPacketInfo::kMaxNackNumbers);
  }
}

}  // namespace
}  // namespace webrtc
