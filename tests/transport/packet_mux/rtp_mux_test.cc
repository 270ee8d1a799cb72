#include "transport/packet_mux/rtp_mux.h"

#include <gtest/gtest.h>

namespace {

using pcap::RtpMux::PaketTypeFromByte1;
using pcap::RtpMux::RtpDemux;

enum Kind { kAudioRtp, kVideoRtp, kAudioRtcp, kVideoRtcp };

const char* Name(Kind k) {
  static const char* names[] = {"audio RTP", "video RTP", "audio RTCP", "video RTCP"};
  return names[k];
}

// What a received second byte means, and what the application gets back.
struct ReceiveCase {
  uint8_t wire;
  Kind kind;
  uint8_t restored;
};

TEST(RtpMux, ClassifiesAndRestoresReceivedBytes) {
  const ReceiveCase cases[] = {
      {0xC8, kAudioRtcp, 0xC8},  // audio sender report travels as is
      {0x48, kVideoRtcp, 0xC8},  // video sender report, bit 7 cleared on the wire
      {0xC9, kAudioRtcp, 0xC9},  // receiver report
      {0x49, kVideoRtcp, 0xC9},
      {0xCC, kAudioRtcp, 0xCC},  // APP
      {0x4C, kVideoRtcp, 0xCC},
      {0xCD, kAudioRtcp, 0xCD},  // transport feedback (NACK)
      {0x4E, kVideoRtcp, 0xCE},  // payload-specific feedback (PLI)
      {0xC0, kAudioRtcp, 0xC0},  // lower end of the RTCP range
      {0x40, kVideoRtcp, 0xC0},
      {0xDF, kAudioRtcp, 0xDF},  // upper end
      {0x5F, kVideoRtcp, 0xDF},
      {0x45, kAudioRtp, 0x45},  // payload type 69 stays RTP ...
      {0xC5, kAudioRtp, 0xC5},  // ... with the marker too
      {0x78, kVideoRtp, 0x78},  // 120
      {0x7A, kVideoRtp, 0x7A},  // 122
      {0xF8, kVideoRtp, 0xF8},  // 120 + marker
      {0xFA, kVideoRtp, 0xFA},  // 122 + marker
      {0x79, kAudioRtp, 0x79},  // 121: only 120 and 122 are video
      {0x7C, kAudioRtp, 0x7C},  // 124
      {0x60, kAudioRtp, 0x60},  // 96
      {0x00, kAudioRtp, 0x00},  // PCMU
      {0x80, kAudioRtp, 0x80},  // PCMU + marker
      {0x3F, kAudioRtp, 0x3F},  // 63, just below the RTCP range
      {0x60 | 0x80, kAudioRtp, 0xE0},  // 96 + marker, just above it
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.wire} << " as " << Name(c.kind));
    const bool wantAudio = c.kind == kAudioRtp || c.kind == kAudioRtcp;
    const bool wantRtcp = c.kind == kAudioRtcp || c.kind == kVideoRtcp;
    bool audio = !wantAudio;
    EXPECT_EQ(PaketTypeFromByte1(c.wire, &audio), wantRtcp);
    EXPECT_EQ(audio, wantAudio);
    bool rtcp = !wantRtcp;
    audio = !wantAudio;
    EXPECT_EQ(RtpDemux(c.wire, &audio, &rtcp), c.restored);
    EXPECT_EQ(audio, wantAudio);
    EXPECT_EQ(rtcp, wantRtcp);
  }
}

TEST(RtpMux, RewritesOnlyVideoRtcp) {
  EXPECT_EQ(pcap::RtpMux::RtpMux(0xC8, true), 0xC8);
  EXPECT_EQ(pcap::RtpMux::RtpMux(0xC8, false), 0x48);
  EXPECT_EQ(pcap::RtpMux::RtpMux(0xCE, false), 0x4E);
  EXPECT_EQ(pcap::RtpMux::RtpMux(0xF8, false), 0xF8);  // video RTP with marker keeps bit 7
  EXPECT_EQ(pcap::RtpMux::RtpMux(0x78, false), 0x78);
  EXPECT_EQ(pcap::RtpMux::RtpMux(0xC5, false), 0xC5);  // payload type 69 is RTP, not RTCP
  EXPECT_EQ(pcap::RtpMux::RtpMux(0x80, true), 0x80);
}

// Every byte a sender really produces survives the trip through the shared
// channel with its kind: RTP with any payload type the system sends (not
// 64..95 except 69) and either marker, and RTCP types 192..223 of either
// media kind. RTCP type 197 is left out: it is not used, and its byte is
// that of RTP payload type 69 with the marker.
TEST(RtpMux, EveryRealHeaderByteRoundTrips) {
  int checked = 0;
  for (int pt = 0; pt < 128; ++pt) {
    if (pt >= 64 && pt <= 95 && pt != 69) continue;
    for (int marker = 0; marker < 2; ++marker) {
      const uint8_t b = static_cast<uint8_t>(marker << 7 | pt);
      const bool video = pt == 120 || pt == 122;
      bool audio = video;
      bool rtcp = true;
      EXPECT_EQ(RtpDemux(pcap::RtpMux::RtpMux(b, !video), &audio, &rtcp), b) << pt;
      EXPECT_EQ(audio, !video) << pt;
      EXPECT_FALSE(rtcp) << pt;
      ++checked;
    }
  }
  for (int type = 192; type <= 223; ++type) {
    if (type == 197) continue;
    for (const bool isAudio : {true, false}) {
      const uint8_t b = static_cast<uint8_t>(type);
      bool audio = !isAudio;
      bool rtcp = false;
      const uint8_t wire = pcap::RtpMux::RtpMux(b, isAudio);
      EXPECT_EQ(wire, isAudio ? b : b & 0x7F) << type;
      EXPECT_EQ(RtpDemux(wire, &audio, &rtcp), b) << type;
      EXPECT_EQ(audio, isAudio) << type;
      EXPECT_TRUE(rtcp) << type;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2 * (128 - 31) + 2 * 31);
}

TEST(RtpMux, NullFlagPointersAreAllowed) {
  EXPECT_TRUE(PaketTypeFromByte1(0x48, nullptr));
  EXPECT_EQ(RtpDemux(0x48, nullptr, nullptr), 0xC8);
}

}  // namespace
