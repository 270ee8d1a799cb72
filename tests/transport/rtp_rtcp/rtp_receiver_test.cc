/*
 * Feeds hand-built RTP packets to a receiver and checks what it reports: the payload it finds, the
 * codec fields it fills in, and the loss, jitter and sequence statistics. Rtp writes the packet
 * bytes; Feed parses the header, hands the packet over and gathers the outcome in a Result, so a
 * test is mostly a list of packets with arrival times. Payload types have to be registered first,
 * which Audio and Video do with the numbers the tests then use. Statistics carry over from packet
 * to packet within one receiver, so the order of the Feed calls matters.
 */
#include "transport/rtp_rtcp/rtp_receiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace webrtc {
namespace {

// Builds a version 2 packet without CSRCs. The extension has to be a multiple of 4 bytes and below
// 1024, since its length is written as a single byte of 32-bit words. profile is the 16-bit number
// in front of the extension. pt goes out as given, so its top bit would set the marker.
std::vector<uint8_t> Rtp(uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, std::vector<uint8_t> payload,
                         std::vector<uint8_t> extension = {}, uint16_t profile = 0, uint8_t padding = 0) {
  std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | (extension.empty() ? 0 : 0x10) | (padding ? 0x20 : 0)),
                            pt,
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(ts >> 24),
                            static_cast<uint8_t>(ts >> 16),
                            static_cast<uint8_t>(ts >> 8),
                            static_cast<uint8_t>(ts),
                            static_cast<uint8_t>(ssrc >> 24),
                            static_cast<uint8_t>(ssrc >> 16),
                            static_cast<uint8_t>(ssrc >> 8),
                            static_cast<uint8_t>(ssrc)};
  if (!extension.empty()) {
    p.push_back(static_cast<uint8_t>(profile >> 8));
    p.push_back(static_cast<uint8_t>(profile));
    p.push_back(0);
    p.push_back(static_cast<uint8_t>(extension.size() / 4));
    p.insert(p.end(), extension.begin(), extension.end());
  }
  p.insert(p.end(), payload.begin(), payload.end());
  // The last padding byte gives the length of the padding, itself included: 4 goes out as 0, 0, 0,
  // 4.
  for (int i = 0; i < padding; ++i) p.push_back(i + 1 == padding ? padding : 0);
  return p;
}

// r is the receiver's return value, or -2 when the header parser refused the packet and the
// receiver never saw it. An r of 0 with a length of 0 is a packet taken in with no payload to pass
// on, as with padding alone or a damaged payload.
struct Result {
  int32_t r;
  bool new_ssrc, new_payload;
  uint32_t length;
  WebRtcRTPHeader header;
};

// The payload pointer leads into the copy made here, which is freed on return, so only the length
// is handed back.
Result Feed(RTPReceiver& rx, const std::vector<uint8_t>& p, uint32_t now, uint16_t rtt = 0) {
  Result out{};
  // An exact-size copy: a read past the packet is caught by the sanitizer.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[p.size()]);
  std::copy(p.begin(), p.end(), copy.get());
  if (!RtpHeaderParser::Parse(copy.get(), p.size(), &out.header.header)) {
    out.r = -2;
    return out;
  }
  const uint8_t* payload = nullptr;
  out.r = rx.IncomingRTPPacket(&out.header, copy.get(), static_cast<uint16_t>(p.size()), rtt, now, out.new_ssrc,
                               out.new_payload, &payload, &out.length);
  if (out.length) {
    EXPECT_TRUE(payload >= copy.get() && payload + out.length <= copy.get() + p.size());
  }
  return out;
}

// Type 0 is the codec proper; RED, events and comfort noise are registered beside it. Other
// numbers stay unknown, and the RED test needs that for type 5.
std::unique_ptr<RTPReceiver> Audio() {
  auto rx = std::make_unique<RTPReceiver>(true);
  rx->InitRTPReceiver();
  EXPECT_EQ(rx->RegisterReceivePayload("PCMU", 0, 8000, 1, 64000), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("red", 127, 8000, 1, 0), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("telephone-event", 97, 8000, 1, 0), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("CN", 13, 8000, 1, 0), 0);
  return rx;
}

std::unique_ptr<RTPReceiver> Video() {
  auto rx = std::make_unique<RTPReceiver>(false);
  rx->InitRTPReceiver();
  EXPECT_EQ(rx->RegisterReceivePayload("VP8", 120, 90000, 0, 0), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("H264", 122, 90000, 0, 0), 0);
  return rx;
}

TEST(RtpReceiver, Registration) {
  RTPReceiver audio(true), video(false);
  struct Case {
    RTPReceiver* rx;
    const char* name;
    int8_t type;
    uint32_t frequency;
    uint8_t channels;
    uint32_t rate;
    int32_t result;
  } cases[] = {
      {&audio, "PCMU", 72, 8000, 1, 0, -1}, {&audio, "PCMU", 64, 8000, 1, 0, -1},
      {&audio, "PCMU", 81, 8000, 1, 0, -1}, {&audio, "PCMU", 80, 8000, 1, 0, 0},
      {&audio, "pcmu", 80, 8000, 1, 64000, 0},  // compatible rate: updated
      {&audio, "PCMU", 80, 16000, 1, 0, -1},    {&audio, "PCMA", 80, 8000, 1, 0, -1},
      {&audio, "CN", 13, 8000, 1, 0, 0},        {&audio, "CN", 98, 48000, 1, 0, -1},
      {&audio, "thirty-two-characters-long-name!", 100, 8000, 1, 0, -1},
      {&video, "VP8", 120, 90000, 0, 0, 0},     {&video, "H264-anything", 122, 90000, 0, 0, 0},
      {&video, "ULPFEC", 123, 90000, 0, 0, -1}, {&video, "red", 124, 90000, 0, 0, -1},
  };
  // The rows build on each other. Type 80 is taken by the first row that succeeds; the lower-case
  // name matches it and may supply the rate left at 0, while another frequency or name for the
  // same number is refused. With the marker bit set, type 72 would put 200 in the second byte, the
  // type of an RTCP sender report. A name of 32 characters is refused as well.
  for (const Case& c : cases) {
    EXPECT_EQ(c.rx->RegisterReceivePayload(c.name, c.type, c.frequency, c.channels, c.rate), c.result)
        << c.name << " " << static_cast<int>(c.type);
  }
  // The same codec under a new type replaces the old registration.
  ASSERT_EQ(audio.RegisterReceivePayload("PCMU", 96, 8000, 1, 0), 0);
  bool a, b;
  const uint8_t* payload;
  uint32_t len;
  WebRtcRTPHeader h;
  auto p = Rtp(80, 1, 0, 1, {1, 2, 3});
  RtpHeaderParser::Parse(p.data(), p.size(), &h.header);
  // The codec has moved to 96, so type 80 is unknown again and its packet fails.
  EXPECT_EQ(audio.IncomingRTPPacket(&h, p.data(), static_cast<uint16_t>(p.size()), 0, 0, a, b, &payload, &len), -1);
}

TEST(RtpReceiver, OrderWrapAndStatistics) {
  auto rx = Audio();
  uint8_t fraction;
  uint32_t cum, ext, jitter;
  EXPECT_EQ(rx->GetReceiverStatistics(&fraction, &cum, &ext, &jitter), -1) << "no packet yet";
  // Only padding: nothing counts.
  Result r = Feed(*rx, Rtp(0, 65530, 0, 7, {}, {}, 0, 4), 1000);
  EXPECT_EQ(r.r, 0);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(rx->GetReceiverStatistics(&fraction, &cum, &ext, &jitter), -1);

  r = Feed(*rx, Rtp(0, 65534, 160, 7, std::vector<uint8_t>(160, 1)), 1000);
  // The padding packet had the same SSRC but did not count, so the first packet with a payload is
  // still reported as new.
  EXPECT_TRUE(r.new_ssrc);
  EXPECT_TRUE(r.new_payload);
  EXPECT_EQ(r.length, 160u);
  Feed(*rx, Rtp(0, 65535, 320, 7, std::vector<uint8_t>(160, 1)), 1020);
  Feed(*rx, Rtp(0, 2, 800, 7, std::vector<uint8_t>(160, 1)), 1080);  // 0 and 1 lost
  ASSERT_EQ(rx->GetReceiverStatistics(&fraction, &cum, &ext, &jitter), 0);
  // Sequence number 2 after 65535 means one wrap, hence 65536 + 2. Counted from 65534 that makes 5
  // packets expected, 3 received and 2 lost, and the fraction is 2 * 255 / 5 = 102.
  EXPECT_EQ(ext, 65536u + 2);
  EXPECT_EQ(cum, 2u);
  EXPECT_EQ(fraction, 2 * 255 / 5);

  // 1 arrives long after its time: a retransmission, which lowers the loss
  // of the next interval.
  Feed(*rx, Rtp(0, 3, 960, 7, std::vector<uint8_t>(160, 1)), 1100);
  // Its stamp is 320 ticks, or 40 ms, before that of packet 3, which came at 1100. It was due near
  // 1060 and arrives some 440 ms late, with a round trip of 100 ms.
  r = Feed(*rx, Rtp(0, 1, 640, 7, std::vector<uint8_t>(160, 1)), 1500, 100);
  EXPECT_EQ(rx->PacketsRetransmitted(), 1u);
  Feed(*rx, Rtp(0, 5, 1280, 7, std::vector<uint8_t>(160, 1)), 1140);  // 4 lost
  ASSERT_EQ(rx->GetReceiverStatistics(&fraction, &cum, &ext, &jitter), 0);
  // The interval spans 3 to 5: three expected and two received make one lost, less the one
  // retransmitted. The total stays at 2 + 1 - 1.
  EXPECT_EQ(cum, 2u) << "one lost, one retransmitted";

  // A reordered packet that arrives at once is a first transmission.
  Feed(*rx, Rtp(0, 7, 1600, 7, std::vector<uint8_t>(160, 1)), 1200);
  // Stamped 20 ms before packet 7, it was due near 1180. At 1201 it is 21 ms late, well within the
  // round trip of 100 ms.
  Feed(*rx, Rtp(0, 6, 1440, 7, std::vector<uint8_t>(160, 1)), 1201, 100);
  EXPECT_EQ(rx->PacketsRetransmitted(), 1u);
  ASSERT_EQ(rx->GetReceiverStatistics(&fraction, &cum, &ext, &jitter), 0);
  EXPECT_EQ(cum, 2u);
  EXPECT_EQ(ext, 65536u + 7);

  // A new SSRC starts the statistics again.
  r = Feed(*rx, Rtp(0, 100, 0, 8, std::vector<uint8_t>(160, 1)), 1300);
  EXPECT_TRUE(r.new_ssrc);
  ASSERT_EQ(rx->GetReceiverStatistics(&fraction, &cum, &ext, &jitter), 0);
  // No wrap is carried over from the old SSRC: counting starts at this packet's own number.
  EXPECT_EQ(ext, 100u);
  EXPECT_EQ(cum, 0u);
}

TEST(RtpReceiver, JitterFollowsRfc3550) {
  auto rx = Audio();
  // 20 ms packets arriving alternately 0 and 10 ms late: |D| = 80 ticks.
  uint32_t expect_q4 = 0;
  for (int i = 0; i < 50; ++i) {
    Feed(*rx, Rtp(0, static_cast<uint16_t>(i), i * 160u, 9, std::vector<uint8_t>(160, 1)),
         1000 + i * 20 + (i % 2 ? 10 : 0));
    // The estimate is kept in sixteenths of a tick, and the 8 rounds the shift. The first step
    // gives 1288 >> 4 = 80, the second adds 1208 >> 4 = 75 for 155. The value climbs towards 16 *
    // 80 = 1280 without passing it, so the unsigned difference never wraps.
    if (i > 0) expect_q4 += (16 * 80 - expect_q4 + 8) >> 4;
  }
  EXPECT_EQ(rx->JitterQ4(), expect_q4);
  // Events and comfort noise ride beside the codec: no statistics reset.
  Result r = Feed(*rx, Rtp(97, 50, 50 * 160, 9, {5, 0x0A, 0x01, 0x40}), 2000);
  EXPECT_FALSE(r.new_payload);
  EXPECT_EQ(r.length, 0u);
  // Event 5 stays active until a packet has the end bit, 0x80 of the second byte: 0x0A lacks it,
  // 0x8A has it.
  EXPECT_TRUE(rx->ActiveTelephoneEvent(5));
  Feed(*rx, Rtp(97, 51, 50 * 160, 9, {5, 0x8A, 0x01, 0x40}), 2020);
  EXPECT_FALSE(rx->ActiveTelephoneEvent(5));
  r = Feed(*rx, Rtp(97, 52, 50 * 160, 9, {5, 0x8A, 0x01}), 2040);
  EXPECT_EQ(r.r, 0);
  EXPECT_EQ(r.length, 0u) << "not a multiple of 4";
  // 50 audio packets and 3 event packets, the malformed one included; a reset at the change of
  // type would have left fewer.
  EXPECT_EQ(rx->PacketsReceived(), 53u);
}

TEST(RtpReceiver, RedSingleBlockGivesUpItsHeader) {
  auto rx = Audio();
  Result r = Feed(*rx, Rtp(127, 1, 0, 3, {0x00, 0xAB, 0xCD}), 100);
  EXPECT_EQ(r.r, 0);
  EXPECT_TRUE(r.header.isRed);
  // The RED byte 0x00 has its top bit clear, so it is the last block header, and it names type 0.
  // It is cut off, which leaves 2 of the 3 bytes, and the header takes on the inner type.
  EXPECT_EQ(r.header.header.payloadType, 0);
  EXPECT_EQ(r.length, 2u);
  r = Feed(*rx, Rtp(127, 2, 160, 3, {0x85, 0x00, 0x04, 0x00}), 120);
  EXPECT_EQ(r.r, -1) << "a RED block of an unknown type";
}

TEST(RtpReceiver, Vp8Descriptor) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int32_t frame_type;
    bool first;
    int pid, keyidx;
    uint32_t length;  // 0: parse failure
  } cases[] = {
      {"key frame", {0x90, 0xF0, 0x81, 0x2C, 0x10, 0x01, 0x10, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, true, 300, 1, 10},
      {"key frame header under 10 bytes", {0x90, 0xF0, 0x81, 0x2C, 0x10, 0x01, 0x10, 2, 3}, 4, true, 300, 1, 0},
      {"recovery: Y with key index", {0x80, 0xB0, 0x05, 0x20, 0x11, 0x22}, 5, false, 5, 0, 2},
      {"delta, second partition start", {0x91, 0x80, 0x7F, 0x01, 0x02}, 4, false, 127, -1, 2},
      {"no extension byte", {0x10, 0x01, 0x02}, 4, true, -1, -1, 2},
      {"cut in the picture id", {0x90, 0x80, 0x81}, 4, false, -1, -1, 0},
      {"cut before TID/KEYIDX", {0x90, 0xB0, 0x05}, 4, false, -1, -1, 0},
      {"TL0PICIDX skipped", {0x80, 0xC0, 0x05, 0x77, 0xEE}, 4, false, 5, -1, 1},
  };
  // Each row gets a fresh receiver, so no state carries over. In the first row 0x90 announces an
  // extension byte and a partition start, and 0xF0 all four optional fields. 0x81 0x2C is a 15-bit
  // picture id, 1 * 256 + 44 = 300; one byte of TL0PICIDX and one with the key index follow. These
  // 6 bytes leave 10 of the 16.
  for (const Case& c : cases) {
    auto rx = Video();
    Result r = Feed(*rx, Rtp(120, 10, 0, 5, c.payload, {64, 0, 0, 0}, 0x0000), 10);
    EXPECT_EQ(r.r, 0) << c.what;
    EXPECT_EQ(r.length, c.length) << c.what;
    if (c.length == 0) continue;
    EXPECT_EQ(r.header.codec, kRtpCodecVp8);
    // The key frame bit of the VP8 payload counts only at the start of a frame. In the last row
    // 0xEE has it at 0, the value for a key frame, yet the packet is a delta one because it is not
    // the first.
    EXPECT_EQ(r.header.frameType, c.frame_type) << c.what;
    EXPECT_EQ(r.header.isFirstPacket, c.first) << c.what;
    EXPECT_EQ(r.header.pictureId, c.pid) << c.what;
    EXPECT_EQ(r.header.keyIdx, c.keyidx) << c.what;
    EXPECT_EQ(r.header.rotation, 64);
  }
}

TEST(RtpReceiver, H264NalRules) {
  // Picture id 0x0102, then key index 3 above three flag bits, then the rotation. This layout goes
  // with profile 0xBEEB; the VP8 test uses profile 0 and puts the rotation first.
  const std::vector<uint8_t> ext = {0x01, 0x02, (3 << 3) | 0x04 | 0x02 | 0x01, 128};
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int32_t frame_type;
    bool first;
    bool ok;
  } cases[] = {
      {"STAP-A with SPS, PPS and IDR", {24, 0, 2, 0x67, 1, 0, 2, 0x68, 2, 0, 2, 0x65, 0x88}, 3, true, true},
      {"STAP-A of two slices", {24, 0, 2, 0x41, 0x9A, 0, 2, 0x41, 0x9A}, 5, true, true},
      {"STAP-A size past the end", {24, 0, 9, 0x67, 1}, 5, false, false},
      {"STAP-A empty", {24}, 5, false, false},
      {"FU-A start of an IDR: key, not first", {0x7C, 0x85, 0x88}, 3, false, true},
      {"FU-A start of a slice at macroblock 0", {0x5C, 0x81, 0x9A}, 5, true, true},
      {"FU-A start of a later slice", {0x5C, 0x81, 0x1A}, 5, false, true},
      {"FU-A cut after the FU header", {0x5C, 0x81}, 5, false, false},
      {"FU-A without FU header", {0x5C}, 5, false, false},
      {"SPS is first", {0x67, 0x42}, 3, true, true},
      {"IDR alone", {0x65, 0x88}, 3, false, true},
      {"slice at macroblock 0", {0x41, 0x9A}, 5, true, true},
      {"slice cut after the NAL header", {0x41}, 5, false, false},
      {"type 30", {0x1E, 0}, 5, false, false},
  };
  // The low 5 bits of the first byte are the NAL type: 24 is STAP-A, and 0x7C and 0x5C are both
  // 28, FU-A. A slice begins with its first macroblock number in Exp-Golomb code, where a leading
  // 1 bit means 0: 0x9A has it and so opens the picture, 0x1A does not. In a key frame the SPS
  // marks the first packet, so an IDR alone is not first.
  for (const Case& c : cases) {
    auto rx = Video();
    Result r = Feed(*rx, Rtp(122, 10, 0, 5, c.payload, ext, 0xBEEB), 10);
    EXPECT_EQ(r.r, 0) << c.what;
    // Unlike with VP8, the whole payload is passed on, its aggregation or fragment headers
    // included.
    EXPECT_EQ(r.length, c.ok ? c.payload.size() : 0u) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(r.header.codec, kRtpCodecH264);
    EXPECT_EQ(r.header.frameType, c.frame_type) << c.what;
    EXPECT_EQ(r.header.isFirstPacket, c.first) << c.what;
    EXPECT_EQ(r.header.pictureId, 0x0102);
    EXPECT_EQ(r.header.keyIdx, 3);
    EXPECT_TRUE(r.header.noSkip);
    EXPECT_TRUE(r.header.skipAllowed);
    EXPECT_EQ(r.header.rotation, 128);
  }
}

// Sends random packets of 12 to 51 bytes to two long-lived receivers, so damaged state can build
// up as well. The results are dropped; the exact-size copy and the pointer check in Feed do the
// judging.
TEST(RtpReceiver, FuzzedPacketsNeverReadOutside) {
  std::mt19937 rng(5);
  auto audio = Audio();
  auto video = Video();
  const uint8_t types[] = {0, 97, 127, 13, 120, 122, 5};
  for (int i = 0; i < 30000; ++i) {
    std::vector<uint8_t> p(12 + rng() % 40);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    // Version 2 is fixed, while the padding, extension and CSRC bits stay random, so a header may
    // claim more bytes than the packet has.
    p[0] = static_cast<uint8_t>(0x80 | (p[0] & 0x3F));
    // Each receiver also sees the other's types, and type 5, which neither has registered. The 7
    // has to match the size of types.
    p[1] = static_cast<uint8_t>((p[1] & 0x80) | types[rng() % 7]);
    Feed(*audio, p, static_cast<uint32_t>(i), 50);
    Feed(*video, p, static_cast<uint32_t>(i), 50);
  }
}

}  // namespace
}  // namespace webrtc
