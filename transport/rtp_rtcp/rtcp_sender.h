// The RTCP sender of one RTP/RTCP session: builds compound reports (a sender
// or receiver report with at most one report block, then RPSI, PLI, SLI,
// BYE, one pending APP packet and NACK, in that order, within 1500 bytes),
// decides when the next regular report is due, sends the system's own APP
// packets standalone or with the next report, and keeps the NTP times of
// its last 60 sender reports for the round-trip computation.
//
// Lives on the session's thread ("voip.net"); no locks. NTP and millisecond
// times come from the kit's clock.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTCP_SENDER_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTCP_SENDER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "transport/rtp_rtcp/rtcp_session_hooks.h"
#include "transport/rtp_rtcp/rtp_frame.h"

namespace webrtc {

// Compound report flags.
enum RtcpSendFlags : uint32_t {
  kRtcpReport = 0x0001,
  kRtcpSrReqAnswer = 0x0002,
  kRtcpByeFlag = 0x0008,
  kRtcpPliFlag = 0x0010,
  kRtcpNackFlag = 0x0020,
  kRtcpAppFlag = 0x0800,
  kRtcpSliFlag = 0x4000,
  kRtcpRpsiFlag = 0x8000,
};

// The system's APP packets (subtype and name are equal).
enum RtcpAppKind : uint8_t { kAppCapability = 1, kAppMtu = 2, kAppUdpControl = 3 };
// Capability words, little-endian in the APP data. The answer proves that
// the peer runs this system.
constexpr uint32_t kCapabilityRequestWord = 0x31504143;  // "CAP1"
constexpr uint32_t kCapabilityAnswerWord = 0x4B4F564E;   // "NVOK"

class RTCPSender {
 public:
  static constexpr size_t kMaxPacketLength = 1500;
  static constexpr size_t kMaxCompoundWithApp = 1399;
  static constexpr uint16_t kMaxAppDataLength = 1388;
  static constexpr uint16_t kMaxPendingReplaceLength = 512;
  static constexpr size_t kMaxStandaloneAppData = 1387;
  static constexpr size_t kSenderReportHistory = 60;
  static constexpr int kMaxNackItems = 253;
  static constexpr uint32_t kAudioIntervalMs = 1200;
  static constexpr uint32_t kIdleVideoIntervalMs = 1000;

  RTCPSender(uint32_t ssrc, bool audio, RtcpSessionHooks* session);

  void RegisterSendTransport(Transport* transport) { transport_ = transport; }
  void SetSendingStatus(bool sending) { sending_ = sending; }
  bool GetSendingStatus() const { return sending_; }
  void SetLocalSSRC(uint32_t ssrc);
  void SetRemoteSSRC(uint32_t ssrc) { remote_ssrc_ = ssrc; }
  uint32_t LocalSSRC() const { return ssrc_; }

  bool TimeToSendRTCPReport(uint32_t now_ms) const;
  // 0 when sent; -1 when nothing worth sending was built (8 bytes or less),
  // a builder failed, or there is no transport.
  int32_t SendRTCP(uint32_t flags, int32_t nack_count = 0, const uint16_t* nack_list = nullptr,
                   uint32_t sli_picture_id = 0, int64_t rpsi_picture_id = 0, uint8_t rpsi_payload_type = 0);
  int32_t SetApplicationSpecificData(uint8_t subtype, uint32_t name, const uint8_t* data, uint16_t length);
  int32_t SendApplicationSpecificDataNonCompound(uint8_t subtype, uint32_t name, const uint8_t* data,
                                                 uint16_t length);
  uint32_t GetSendTimeOfSendReport(uint32_t compact_ntp) const;
  uint32_t NextReportDueMs() const { return next_report_ms_; }

 private:
  struct SrRecord {
    uint32_t compact_ntp;
    uint32_t send_ms;
  };

  const bool audio_;
  RtcpSessionHooks* session_;
  Transport* transport_ = nullptr;
  bool sending_ = false;
  uint32_t ssrc_;
  uint32_t remote_ssrc_ = 0;
  uint32_t next_report_ms_;
  std::deque<SrRecord> sr_history_;
  bool app_pending_ = false;
  uint8_t app_subtype_ = 0;
  uint32_t app_name_ = 0;
  std::vector<uint8_t> app_data_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTCP_SENDER_H_
