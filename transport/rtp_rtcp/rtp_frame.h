// The RTP packets built from one encoded frame, and the outgoing transport
// every RTP/RTCP session sends through.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTP_FRAME_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTP_FRAME_H_

#include <cstdint>
#include <vector>

namespace webrtc {

constexpr int kRtpHeaderLength = 12;
constexpr int kRtpMaxPacketLength = 1500;
// The video header extension: 4-byte extension header and one data word.
constexpr int kRtpVideoExtensionLength = 8;

// One packet of a frame. The writers fill bytes from 12 on and byte 0 (0x10
// when the header extension follows); the manager completes the header.
struct RtpPacket {
  bool marker = false;
  int length = 0;
  uint8_t data[kRtpMaxPacketLength];
};

struct RtpFrame {
  std::vector<RtpPacket> packets;

  void Clear() { packets.clear(); }
  RtpPacket& Add() {
    packets.emplace_back();
    RtpPacket& p = packets.back();
    for (int i = 0; i < kRtpHeaderLength; ++i) p.data[i] = 0;
    return p;
  }
};

// Implemented by the voice and video channels: where a session's packets go.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual int SendRtpPacket(const void* data, int length) = 0;
  virtual int SendRTCPPacket(const void* data, int length) = 0;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTP_FRAME_H_
