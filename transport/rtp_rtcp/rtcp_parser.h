// RTCP parser of the platform: splits a compound RTCP packet into its items
// (reports and report blocks, SDES, BYE, APP, generic NACK, sender-report
// request, PLI, SLI, RPSI, FIR, REMB, XR VoIP metrics, extended jitter
// reports). Every packet header and every item is read through the
// bounds-checked reader: a length field that runs past the compound packet,
// a packet that is not version 2, or an item that does not fit rejects the
// whole compound packet, so no half-read item ever reaches the receiver.
//
// A plain function of its input; safe on any thread.
#ifndef TRANSPORT_RTP_RTCP_RTCP_PARSER_H_
#define TRANSPORT_RTP_RTCP_RTCP_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

enum RtcpPacketType : uint8_t {
  kRtcpFir2032 = 192,
  kRtcpNack2032 = 193,
  kRtcpIj = 195,
  kRtcpSr = 200,
  kRtcpRr = 201,
  kRtcpSdes = 202,
  kRtcpBye = 203,
  kRtcpApp = 204,
  kRtcpRtpfb = 205,
  kRtcpPsfb = 206,
  kRtcpXr = 207,
};

struct RtcpReportBlock {
  uint32_t ssrc = 0;  // the source the block is about
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;  // 24 bits
  uint32_t extendedHighestSeq = 0;
  uint32_t jitter = 0;
  uint32_t lastSR = 0;
  uint32_t delaySinceLastSR = 0;
};

struct RtcpItem {
  enum Kind {
    kSenderReport,
    kReceiverReport,
    kSdes,
    kBye,
    kApp,
    kNack,
    kSrRequest,
    kPli,
    kSli,
    kRpsi,
    kFir,
    kRemb,
    kXrVoipMetrics,
    kExtendedJitter,
  };
  Kind kind;
  uint32_t senderSsrc = 0;
  uint32_t mediaSsrc = 0;  // feedback: the source it is about
  // Sender report.
  uint32_t ntpSeconds = 0, ntpFraction = 0, rtpTimestamp = 0, packetCount = 0, octetCount = 0;
  std::vector<RtcpReportBlock> blocks;  // SR, RR
  // APP.
  uint8_t subtype = 0;
  uint32_t name = 0;
  std::vector<uint8_t> data;
  // NACK: {PID, BLP} pairs.
  std::vector<std::pair<uint16_t, uint16_t>> nackItems;
  // SLI.
  uint8_t sliPictureId = 0;
  // RPSI.
  uint8_t rpsiPaddingBits = 0;
  uint8_t rpsiPayloadType = 0;
  std::vector<uint8_t> rpsiBitString;
  // FIR: {SSRC, sequence number} items.
  std::vector<std::pair<uint32_t, uint8_t>> firItems;
  // REMB.
  uint32_t rembBitrate = 0;
  std::vector<uint32_t> rembSsrcs;
};

class RtcpParser {
 public:
  // Bounds on what a peer can make us hold per compound packet.
  static constexpr size_t kMaxItems = 64;
  static constexpr size_t kMaxNackItems = 256;

  // False (and `items` empty) when the compound packet is malformed.
  static bool Parse(const uint8_t* data, size_t length, std::vector<RtcpItem>* items);
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_RTCP_PARSER_H_
