// RTP header utilities: tells RTCP from RTP on a shared channel and parses
// the fixed RTP header with its CSRCs, first header extension and padding,
// every field read through the bounds-checked reader.
#ifndef TRANSPORT_RTP_RTCP_RTP_HEADER_PARSER_H_
#define TRANSPORT_RTP_RTCP_RTP_HEADER_PARSER_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

constexpr int kRtpCsrcSize = 15;

struct RTPHeader {
  bool markerBit = false;
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t numCSRCs = 0;
  uint32_t arrOfCSRCs[kRtpCsrcSize] = {};
  uint8_t paddingLength = 0;
  uint16_t headerLength = 0;  // fixed header, CSRCs and extension
  // The first header extension: its profile, its data length in bytes and
  // up to its first 4 data bytes.
  bool hasExtension = false;
  uint16_t extensionProfile = 0;
  uint16_t extensionLength = 0;
  uint8_t extensionData[4] = {};
};

class RtpHeaderParser {
 public:
  // True for RTCP: a second byte that is an RTCP packet type (SR, RR, SDES,
  // BYE, APP, RTPFB, PSFB, XR: 200..207; FIR, NACK of RFC 2032 and IJ: 192,
  // 193, 195), which RTP payload types 64..79 with the marker bit would be.
  static bool IsRtcp(const uint8_t* packet, size_t length);
  // False when the packet is not version 2 or its headers do not fit.
  static bool Parse(const uint8_t* packet, size_t length, RTPHeader* header);
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_RTP_HEADER_PARSER_H_
