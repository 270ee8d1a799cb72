#include "transport/packet_mux/rtp_mux.h"

namespace pcap {
namespace RtpMux {

namespace {

constexpr uint8_t kBit7 = 0x80;
constexpr uint8_t kRtcpFirst = 64;   // 192 with bit 7 cleared
constexpr uint8_t kRtcpLast = 95;    // 223 with bit 7 cleared
constexpr uint8_t kAudioPayload69 = 69;  // an audio payload type inside the RTCP range
constexpr uint8_t kVideoMask = static_cast<uint8_t>(~0x82);
constexpr uint8_t kVideoPayload = 120;   // 120 and 122 after masking bit 1

bool IsRtcp(uint8_t b) {
  const uint8_t m = b & 0x7F;
  return m >= kRtcpFirst && m <= kRtcpLast && m != kAudioPayload69;
}

}  // namespace

bool PaketTypeFromByte1(uint8_t b, bool* audio) {
  const bool rtcp = IsRtcp(b);
  const bool isAudio = rtcp ? (b & kBit7) != 0 : (b & kVideoMask) != kVideoPayload;
  if (audio) *audio = isAudio;
  return rtcp;
}

uint8_t RtpMux(uint8_t b, bool audio) {
  if (!audio && IsRtcp(b)) return b & 0x7F;
  return b;
}

uint8_t RtpDemux(uint8_t b, bool* audio, bool* rtcp) {
  const bool isRtcp = PaketTypeFromByte1(b, audio);
  if (rtcp) *rtcp = isRtcp;
  if (isRtcp && (b & kBit7) == 0) return b | kBit7;
  return b;
}

}  // namespace RtpMux
}  // namespace pcap
