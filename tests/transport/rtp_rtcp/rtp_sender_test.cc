/*
 * Exercises RTPSender through its public calls and inspects the bytes it hands to a capturing
 * transport. Hand-built packets go in through SendBufferToNetwork or StorePacket, and what comes
 * out is checked for SSRC, size, counters and telephone events. Resend spacing and event pacing
 * depend on elapsed time, so those tests hold a fake clock and advance it by exact amounts. The
 * steps inside each test build on the sender's state, so their order matters.
 */
#include "transport/rtp_rtcp/rtp_sender.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace webrtc {
namespace {

// Copies every RTP packet, so a check made later sees the bytes as they were at send time.
// Returning the length reports a complete send, while RTCP is refused with -1.
struct Captured : public Transport {
  int SendRtpPacket(const void* data, int length) override {
    auto p = static_cast<const uint8_t*>(data);
    packets.emplace_back(p, p + length);
    return length;
  }
  int SendRTCPPacket(const void*, int) override { return -1; }
  std::vector<std::vector<uint8_t>> packets;
};

// Builds an RTP packet with a zero SSRC, which makes a sender's own SSRC easy to tell apart. The
// length must be at least 12, because the fixed header is written without a check. The default
// first byte is version 2 with no extension; 0x90 adds the extension bit.
std::vector<uint8_t> Packet(uint16_t seq, uint32_t timestamp, size_t length, uint8_t byte0 = 0x80) {
  std::vector<uint8_t> p(length, 0x33);
  p[0] = byte0;
  p[1] = 0;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  // Big-endian: 90000 is 0x00015F90 and is stored as 00 01 5F 90.
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
  for (int i = 8; i < 12; ++i) p[i] = 0;
  return p;
}

uint32_t Ssrc(const std::vector<uint8_t>& p) { return (p[8] << 24) | (p[9] << 16) | (p[10] << 8) | p[11]; }

TEST(RtpSender, PayloadRegistration) {
  RTPSender audio(0, true), video(1, false);
  struct Case {
    RTPSender* sender;
    const char* name;
    int8_t type;
    uint32_t frequency;
    int32_t result;
  } cases[] = {
      {&audio, "PCMU", 0, 8000, 0},
      {&audio, "pcmu", 0, 8000, 0},  // same entry again
      {&audio, "PCMU", 0, 16000, -1},
      {&audio, "PCMA", 0, 8000, -1},
      {&audio, "PCMUx", 0, 8000, -1},  // other length
      {&audio, "CN", 13, 8000, -1},
      {&audio, "telephone-event", 101, 8000, -1},
      {&audio, "g722", 9, 16000, 0},
      {&audio, "a-name-of-thirty-three-characters", 100, 8000, -1},
      {&audio, nullptr, 100, 8000, -1},
      {&video, "VP8", 120, 0, 0},
      {&video, "vp8-anything", 120, 0, 0},  // known names match as prefixes
      {&video, "H264", 122, 0, 0},
      {&video, "VP9", 123, 0, -1},
  };
  // Rows run in order on the same two senders, so later ones meet earlier registrations: PCMA
  // fails because type 0 already belongs to PCMU, while repeating PCMU at 8000 succeeds.
  for (const Case& c : cases) {
    EXPECT_EQ(c.sender->RegisterPayload(c.name, c.type, c.frequency), c.result) << (c.name ? c.name : "null");
  }
  EXPECT_EQ(audio.SetSendingMediaPayloadType(-1), -1);
  EXPECT_EQ(audio.SetSendingMediaPayloadType(55), -1);
  EXPECT_EQ(audio.SetSendingMediaPayloadType(9), 0);
  EXPECT_EQ(audio.GetSendPayloadFrequency(), 8000u) << "G.722 runs an 8 kHz RTP clock";
  // 127 is accepted although no row registered it, whereas the equally unregistered 55 is refused
  // above.
  EXPECT_EQ(audio.SetSendingMediaPayloadType(127), 0);
  EXPECT_EQ(audio.SendPayloadType(), 9) << "RED keeps the current type";
  EXPECT_EQ(video.SetSendingMediaPayloadType(122), 0);
  EXPECT_EQ(video.GetSendPayloadFrequency(), 90000u);
}

TEST(RtpSender, SendsWithItsSsrcAndServesNacks) {
  talk_base::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(10000);
  Captured wire;
  RTPSender a(0, false), b(1, false);
  EXPECT_NE(a.GetLocalSSRC(), 0u);
  EXPECT_NE(a.GetLocalSSRC(), b.GetLocalSSRC());
  a.RegisterSendTransport(&wire);
  // A packet with the header extension (one word): 20 bytes of headers.
  auto p = Packet(500, 90000, 120, 0x90);
  // 0xBEEB is the extension's profile and the next two bytes its length, one 32-bit word. Headers
  // are then 12 + 4 + 4 = 20 bytes, which leaves the 100 payload bytes expected below.
  p[12] = 0xBE;
  p[13] = 0xEB;
  p[14] = 0;
  p[15] = 1;
  ASSERT_EQ(a.SendBufferToNetwork(p.data(), 120), 0);
  ASSERT_EQ(wire.packets.size(), 1u);
  EXPECT_EQ(Ssrc(wire.packets[0]), a.GetLocalSSRC());
  EXPECT_EQ(Ssrc(p), 0u) << "the shared packet is not touched";
  EXPECT_EQ(a.GetPayloadBytesSent(), 100u);
  auto stored = Packet(501, 90000, 200);
  a.StorePacket(stored.data(), 200);
  EXPECT_EQ(wire.packets.size(), 1u) << "stored, not sent";

  // The UDP congestion control's selection: the 20 ms rule.
  uint16_t seqs[] = {500, 501, 502};
  int results[3];
  // The return value is the bytes resent: 120 for packet 500 plus 200 for 501, which had only been
  // stored. 502 is unknown, so its result is -1 and it adds nothing.
  EXPECT_EQ(a.OnReceivedNACK(3, seqs, 0, results), 320);
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], -1);
  EXPECT_EQ(Ssrc(wire.packets.back()), a.GetLocalSSRC());
  clock.AdvanceTimeMillis(10);
  EXPECT_EQ(a.OnReceivedNACK(1, seqs, 0, results), 0);
  EXPECT_EQ(results[0], 0) << "resent 10 ms ago";
  // Now 20 ms have passed since the last resend. The refused request in between did not restart
  // the wait.
  clock.AdvanceTimeMillis(10);
  EXPECT_EQ(a.OnReceivedNACK(1, seqs, 0, results), 120);
  // An RTCP NACK waits rtt + 300 ms between resends.
  clock.AdvanceTimeMillis(349);
  EXPECT_EQ(a.OnReceivedNACK(1, seqs, 50, nullptr), 0);
  // 349 + 1 = 350 ms since the last resend, exactly the 50 ms round trip plus 300, so the limit
  // itself is enough.
  clock.AdvanceTimeMillis(1);
  EXPECT_EQ(a.OnReceivedNACK(1, seqs, 50, nullptr), 120);
  // One first send plus four resends: 500 and 501 together, then 500 twice more. Storing a packet
  // and refusing a NACK count for nothing.
  EXPECT_EQ(a.GetPacketCountSent(), 1u + 4u);
  a.ResetDataCounters();
  EXPECT_EQ(a.GetPacketCountSent(), 0u);
  EXPECT_EQ(a.GetPayloadBytesSent(), 0u);

  RTPSender audio(2, true);
  EXPECT_EQ(audio.OnReceivedNACK(1, seqs, 0, nullptr), -1) << "audio keeps no history";
  EXPECT_EQ(a.SendTelephoneEvent(1, 100, 10), -1) << "video sends no DTMF";
}

TEST(RtpSender, SsrcChangesWhenSendingStopsUnlessFixed) {
  RTPSender s(0, true);
  uint32_t first = s.GetLocalSSRC();
  s.SetSendingMediaStatus(true);
  s.SetSendingMediaStatus(false);
  EXPECT_NE(s.GetLocalSSRC(), first);
  uint32_t fresh = s.GenerateNewSSRC();
  EXPECT_EQ(fresh, s.GetLocalSSRC());
  ASSERT_EQ(s.SetSSRC(0x11223344), 0);
  // The first sender must still be alive here, since the clash is with an SSRC in current use.
  RTPSender other(1, true);
  EXPECT_EQ(other.SetSSRC(0x11223344), -1) << "held by the first sender";
  // Once SetSSRC has fixed the value, 0 means no new one was generated, and the stop below keeps
  // it too.
  EXPECT_EQ(s.GenerateNewSSRC(), 0u);
  s.SetSendingMediaStatus(true);
  s.SetSendingMediaStatus(false);
  EXPECT_EQ(s.GetLocalSSRC(), 0x11223344u);
}

TEST(RtpSenderDtmf, EventsReplacePacketsAndEndThreeTimes) {
  talk_base::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(5000);
  Captured wire;
  RTPSender s(0, true);
  s.RegisterSendTransport(&wire);
  s.RegisterPayload("PCMU", 0, 8000);
  s.SetSendingMediaPayloadType(0);
  // Fills the queue to its limit of 21 before any audio is sent; events leave the queue only as
  // packets pass through the sender.
  for (int i = 0; i < 21; ++i) ASSERT_EQ(s.SendTelephoneEvent(static_cast<uint8_t>(i % 10), 60, 10), 0) << i;
  EXPECT_EQ(s.SendTelephoneEvent(1, 60, 10), -1) << "21 already queued";
  RTPSender t(1, true);
  EXPECT_EQ(t.SendTelephoneEvent(1, 1366, 10), -1);
  EXPECT_EQ(t.SendTelephoneEvent(1, 1365, 10), 0);

  // 20 ms PCMU packets: each event of 60 ms (480 ticks) covers three packets,
  // then three end packets, then at least 100 ms of plain audio.
  std::vector<int> events_seen;
  for (int i = 0; i < 40; ++i) {
    // 172 bytes are 12 of header and 160 of PCMU. The timestamp steps by 160, matching the 20 ms
    // the clock advances at 8 kHz.
    auto p = Packet(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 160), 172);
    p[0] = 0x90;  // an extension bit that the event must clear
    s.SendBufferToNetwork(p.data(), 172);
    clock.AdvanceTimeMillis(20);
  }
  std::vector<std::string> kinds;
  for (const auto& p : wire.packets) {
    // The low seven bits are the payload type; the top bit is the marker, which is tested
    // separately below.
    if ((p[1] & 0x7F) != kDtmfPayloadType) {
      kinds.push_back("audio");
      EXPECT_EQ(p.size(), 172u);
      continue;
    }
    // 12 header bytes plus a four-byte event: code, end bit with volume, and a 16-bit duration.
    // Every packet of an event, the first included, carries the full 480 ticks.
    EXPECT_EQ(p.size(), 16u);
    EXPECT_EQ(p[0] & 0x10, 0);
    EXPECT_EQ((p[14] << 8) | p[15], 480);
    EXPECT_EQ(p[13] & 0x3F, 10);
    std::string k = (p[13] & 0x80) ? "end" : "event";
    if (p[1] & 0x80) k += "+M";
    kinds.push_back(k + std::to_string(p[12]));
  }
  // Five audio packets make the 100 ms gap between events, and the marker appears only on the
  // first packet of each. Just this prefix is compared, as the 40 packets sent run beyond it.
  const std::vector<std::string> want_start = {"event+M0", "event0", "event0", "end0",   "end0",  "end0",
                                               "audio",    "audio",  "audio",  "audio",  "audio", "event+M1",
                                               "event1",   "event1", "end1",   "end1",   "end1",  "audio"};
  ASSERT_GE(kinds.size(), want_start.size());
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + want_start.size()), want_start);
  // Sequence numbers and timestamps are the audio packets' own.
  EXPECT_EQ(wire.packets[4][3], 4);
  // Packet 4 is the second end packet of event 0. Its timestamp is 640, or 0x0280, so the low two
  // bytes are enough to check it.
  EXPECT_EQ((wire.packets[4][6] << 8) | wire.packets[4][7], 4 * 160);
}

}  // namespace
}  // namespace webrtc
