// The RTP receiver of one RTP/RTCP session: checks each received packet's
// payload type against the registered receive payloads, notices new SSRCs
// and payload changes, tells first transmissions from retransmissions, keeps
// the RFC 3550 reception statistics that the RTCP sender reports, and reads
// the codec-specific fields (VP8 descriptor, H.264 NAL and our extension,
// RED block header, telephone events) into the WebRtcRTPHeader that the
// voice channel or the video jitter buffer consumes.
//
// Lives on the session's thread ("voip.net"); no locks. Every field of a
// packet is read through a bounds-checked reader: a short or inconsistent
// payload is a parse failure, never a read past the packet.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTP_RECEIVER_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTP_RECEIVER_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "transport/rtp_rtcp/rtp_header_parser.h"

namespace webrtc {

enum RtpReceivedCodec : uint8_t { kRtpCodecNone = 0, kRtpCodecH264 = 2, kRtpCodecVp8 = 8 };

struct WebRtcRTPHeader {
  RTPHeader header;
  bool isCN = false;
  uint8_t channel = 1;
  uint8_t codec = kRtpCodecNone;
  uint8_t partitionId = 0;
  bool beginningOfPartition = false;
  int16_t pictureId = -1;
  int16_t keyIdx = -1;
  uint8_t rotation = 0;
  bool noSkip = false;        // H.264: the sender's temporal flag of this frame
  bool skipAllowed = false;   // H.264: ... of the previous frame
  bool isFirstPacket = false;
  int32_t frameType = 4;      // 3 key, 4 delta, 5 recovery
  bool isRed = false;
};

struct Payload {
  std::string name;  // at most 31 characters
  bool audio = false;
  uint32_t frequency = 0;
  uint8_t channels = 0;
  uint32_t rate = 0;
  uint8_t videoCodec = 0;  // 11 VP8, 12 H.264
};

class RTPReceiver {
 public:
  static constexpr uint8_t kNoPayloadType = 255;
  static constexpr int32_t kMaxJitterDifference = 449999;
  static constexpr uint16_t kLossTrendStep = 40;

  explicit RTPReceiver(bool audio);

  void InitRTPReceiver();
  int32_t RegisterReceivePayload(const char* name, int8_t payload_type, uint32_t frequency, uint8_t channels,
                                 uint32_t rate);
  // `header->header` holds the parsed RTP header of `data`. Returns 0 (with
  // the payload, or length 0 when it cannot be read) or -1.
  int32_t IncomingRTPPacket(WebRtcRTPHeader* header, const uint8_t* data, uint16_t length, uint16_t min_rtt_ms,
                            uint32_t now_ms, bool& new_ssrc, bool& new_payload, const uint8_t** payload,
                            uint32_t* payload_length);
  int32_t GetReceiverStatistics(uint8_t* fraction_lost, uint32_t* cumulative_lost, uint32_t* extended_max,
                                uint32_t* jitter);

  uint32_t SSRC() const { return ssrc_; }
  uint32_t PacketsReceived() const { return received_; }
  uint32_t PacketsRetransmitted() const { return retransmitted_; }
  uint32_t JitterQ4() const { return jitter_q4_; }
  uint32_t ReceivedFrequency() const { return audio_ ? received_frequency_ : 90000; }
  uint32_t AverageOverhead() const { return overhead_; }
  bool ActiveTelephoneEvent(uint8_t event) const { return events_.count(event) != 0; }

 private:
  void ResetStatistics();
  bool CheckPayload(WebRtcRTPHeader* header, const uint8_t* payload, uint32_t length, bool& new_payload,
                    uint8_t* real_type, bool* is_event_or_cn);
  int32_t ParseAudio(WebRtcRTPHeader* header, uint8_t type, const uint8_t** payload, uint32_t* length);
  bool ParseVp8(WebRtcRTPHeader* header, const uint8_t** payload, uint32_t* length);
  bool ParseH264(WebRtcRTPHeader* header, const uint8_t* payload, uint32_t length);

  const bool audio_;
  std::map<int8_t, Payload> payloads_;
  uint8_t red_type_ = kNoPayloadType;
  uint8_t last_type_ = kNoPayloadType;
  uint32_t ssrc_ = 0;
  bool have_ssrc_ = false;
  uint32_t last_arrival_ms_ = 0;
  uint32_t last_payload_length_ = 0;
  uint32_t last_timestamp_ = 0;
  bool have_last_timestamp_ = false;

  // Reception statistics.
  bool any_packet_ = false;
  uint16_t base_seq_ = 0;
  uint16_t max_seq_ = 0;
  uint16_t cycles_ = 0;
  uint32_t received_ = 0;
  uint32_t retransmitted_ = 0;
  uint32_t bytes_received_ = 0;
  uint32_t jitter_q4_ = 0;
  int32_t cumulative_lost_ = 0;
  uint32_t last_arrival_rtp_ = 0;
  uint32_t overhead_ = 12;
  bool reported_once_ = false;
  uint32_t received_at_report_ = 0;
  uint32_t retransmitted_at_report_ = 0;
  uint16_t max_seq_at_report_ = 0;
  uint8_t last_fraction_ = 0;
  bool loss_trend_ = false;
  uint16_t trend_max_seq_ = 0;
  int32_t trend_cumulative_lost_ = 0;

  // Audio.
  uint32_t received_frequency_ = 8000;
  uint8_t telephone_event_type_ = kNoPayloadType;
  uint8_t cn_types_[3] = {kNoPayloadType, kNoPayloadType, kNoPayloadType};  // 8, 16, 32 kHz
  uint8_t last_cn_type_ = kNoPayloadType;
  std::set<uint8_t> events_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTP_RECEIVER_H_
