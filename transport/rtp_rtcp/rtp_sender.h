// The RTP sender of one RTP/RTCP session: writes the session's SSRC into a
// copy of each packet the manager built once for every peer, sends it through
// the session's transport, keeps video packets for retransmission and serves
// NACKs and the UDP congestion control's selections from that history. An
// audio sender substitutes queued DTMF events (RFC 4733, payload type 97)
// into its outgoing packets.
//
// Lives on the session's thread ("voip.net"); only SendTelephoneEvent may
// come from another thread (the DTMF queue has its own lock). Times come from
// the kit's clock (virtual in tests). The SSRC is taken from the
// process-wide SSRC database and given back on destruction.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTP_SENDER_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTP_SENDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <deque>
#include <string>

#include "transport/rtp_rtcp/bitrate.h"
#include "transport/rtp_rtcp/nack_sender.h"
#include "transport/rtp_rtcp/rtp_frame.h"

namespace webrtc {

class SSRCDatabase;

constexpr int8_t kDtmfPayloadType = 97;

enum RtpVideoCodecTypes : uint8_t { kRtpVp8Video = 11, kRtpH264Video = 12 };

struct SendPayload_t {
  std::string name;  // at most 32 characters
  bool audio = false;
  uint32_t frequency = 0;
  uint8_t videoCodec = 0;
};

// DTMF events waiting to replace outgoing audio packets.
class RTPSenderDtmf {
 public:
  static constexpr size_t kMaxQueued = 20;
  static constexpr uint16_t kMaxDurationMs = 1365;
  static constexpr uint32_t kSpacingMs = 100;
  static constexpr int kEndPacketCopies = 3;
  static constexpr int kEventPacketLength = kRtpHeaderLength + 4;

  // -1 when more than kMaxQueued events wait or the duration is too long.
  int32_t SendTelephoneEvent(uint8_t event, uint16_t duration_ms, uint8_t level);
  // Called for every outgoing audio packet (room for at least
  // kEventPacketLength bytes). When an event replaces it, the payload is
  // rewritten, `length` becomes 16, `marker` tells the marker bit and the
  // result is true. The packet keeps its header (sequence number, timestamp).
  bool ProcessPacket(uint8_t* packet, uint16_t* length, uint32_t frequency_hz, uint32_t now_ms, bool* marker);

 private:
  struct Event {
    uint8_t code;
    uint16_t duration_ms;
    uint8_t level;
  };
  std::mutex mutex_;
  std::deque<Event> queue_;
  bool active_ = false;
  Event current_{};
  uint32_t duration_ts_ = 0;
  bool first_packet_ = false;
  uint32_t start_timestamp_ = 0;
  bool ended_once_ = false;
  uint32_t last_end_ms_ = 0;
  bool ending_ = false;
  int copies_left_ = 0;
  uint8_t end_payload_[4] = {0, 0, 0, 0};
};

class RTPSender {
 public:
  RTPSender(int32_t id, bool audio);
  ~RTPSender();
  RTPSender(const RTPSender&) = delete;
  RTPSender& operator=(const RTPSender&) = delete;

  int32_t RegisterPayload(const char* name, int8_t payload_type, uint32_t frequency);
  int32_t SetSendingMediaPayloadType(int8_t payload_type);
  int8_t SendPayloadType() const { return payload_type_; }
  void SetSendingMediaStatus(bool sending);
  bool SendingMedia() const { return sending_media_; }

  uint32_t GetLocalSSRC() const { return ssrc_; }
  // A fixed SSRC chosen by the application: never replaced on a collision.
  int32_t SetSSRC(uint32_t ssrc);
  // A new SSRC from the database, or 0 when the SSRC is fixed.
  uint32_t GenerateNewSSRC();
  void RegisterSendTransport(Transport* transport) { transport_ = transport; }

  int32_t SendBufferToNetwork(const uint8_t* packet, uint16_t length);
  int32_t StorePacket(const uint8_t* packet, uint16_t length);
  // Sends the listed packets again from the history. With `results` (the UDP
  // congestion control) packets resent less than 20 ms ago are skipped and
  // each gets 1 sent, 0 too recent, -1 missing; without it (RTCP NACK) the
  // limit is rtt + 300 ms. Returns the bytes sent, or -1 without a history.
  int32_t OnReceivedNACK(uint16_t count, const uint16_t* sequence_numbers, uint16_t rtt_ms, int* results);
  // The same with the limit given: packets resent less than `min_interval_ms`
  // ago are skipped (`results`, when given, as above).
  int32_t ResendPackets(uint16_t count, const uint16_t* sequence_numbers, uint32_t min_interval_ms, int* results);
  // The history's view of packet `seq` (NackSender::SendTimes); false without it.
  bool SendTimes(uint16_t seq, uint16_t* length, uint32_t* first_ms, uint32_t* last_ms) const {
    return history_ && history_->SendTimes(seq, length, first_ms, last_ms);
  }
  uint64_t StoredBytesBetween(uint16_t after, uint16_t upto) const {
    return history_ ? history_->BytesBetween(after, upto) : 0;
  }
  int32_t SendTelephoneEvent(uint8_t event, uint16_t duration_ms, uint8_t level);

  void ProcessBitrate(uint32_t now_ms);
  uint32_t GetSendingMediaBitrateBps() const { return media_rate_.BitrateLast(); }
  uint32_t GetSendingNackBitrateBps() const { return history_ ? history_->GetNackBitrateBps() : 0; }
  uint32_t GetPacketCountSent() const { return packets_sent_ + packets_resent_; }
  uint32_t GetPayloadBytesSent() const { return payload_bytes_sent_; }
  uint32_t GetSendPayloadFrequency() const { return send_frequency_; }
  void ResetDataCounters();

  static constexpr uint32_t kUdpControlResendIntervalMs = 20;
  static constexpr uint32_t kNackResendMarginMs = 300;

 private:
  const int32_t id_;
  const bool audio_;
  SSRCDatabase* ssrc_db_;
  uint32_t ssrc_ = 0;
  bool ssrc_fixed_ = false;
  Transport* transport_ = nullptr;
  std::map<int8_t, SendPayload_t> payloads_;
  int8_t payload_type_ = -1;
  bool sending_media_ = false;
  uint32_t send_frequency_;
  uint32_t packets_sent_ = 0;
  uint32_t packets_resent_ = 0;
  uint32_t payload_bytes_sent_ = 0;
  Bitrate media_rate_;
  std::unique_ptr<NackSender> history_;
  RTPSenderDtmf dtmf_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTP_SENDER_H_
