// The RTP/RTCP session between this endpoint and one peer, for one media
// kind: an RTP sender and receiver, an RTCP sender and receiver, the loss-
// based rate control, MTU probing and, for video under the UDP congestion
// control (jitter-buffer flag bit 0, for good once set), that control's
// sender and receiver states. It routes RTCP feedback: NACKs to the
// retransmission history, intra, slice-loss and reference-picture requests
// to the manager, the system's APP packets to the capability probe, the MTU
// prober or the congestion control; and it feeds the bandwidth statistics.
//
// Created, driven and destroyed by its manager (RtpRtcpMgr) and lives on the
// manager's thread ("voip.net"); calls from other threads are run there as
// sent messages, and builds with thread checks assert the thread elsewhere.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTP_RTCP_SESSION_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTP_RTCP_SESSION_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "base/messagehandler.h"
#include "encoded/video_stream_state.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "transport/bw_estimator/vbv_bw.h"
#include "transport/rtp_rtcp/bandwidth_management.h"
#include "transport/rtp_rtcp/rtcp_receiver.h"
#include "transport/rtp_rtcp/rtcp_sender.h"
#include "transport/rtp_rtcp/rtp_mtu_utility.h"
#include "transport/rtp_rtcp/rtp_receiver.h"
#include "transport/rtp_rtcp/rtp_sender.h"
#include "transport/rtp_rtcp/send_budget.h"
#include "transport/udp_ctrl/voip_udp_control.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class RtpRtcpMgr;

// Implemented by the voice channel: APP packets for the voice engine.
class RtpAudioChannelFeedback {
 public:
  virtual ~RtpAudioChannelFeedback() = default;
  virtual void OnApplicationDataReceived(uint8_t subtype, uint32_t name, uint16_t length, const void* data) = 0;
};

class RtpRtcpImpl : public talk_base::MessageHandler, public RtcpSessionHooks {
 public:
  enum MessageId {
    kMsgFlush = 0,
    kMsgIncomingPacket = 1,
    kMsgRegisterAudioFeedback = 2,
    kMsgSetSendingStatus = 3,
    kMsgRegisterTransport = 4,
    kMsgUpdateRtcpState = 5,
    kMsgTelephoneEvent = 6,
    kMsgJitterBufferFlags = 7,
    kMsgAudioBwStat = 8,
    kMsgVideoBwStat = 9,
    kMsgTransportOverhead = 10,
  };
  static constexpr uint16_t kDefaultMtu = 1400;
  // The most a media path may add to a packet (more is taken as this much):
  // an MTU never falls below 300, so packets keep room for a frame's headers.
  static constexpr uint16_t kMaxTransportOverhead = 200;
  static constexpr uint32_t kCapabilityProbeMs = 1000;
  static constexpr uint32_t kMtuAdoptMs = 5000;
  static constexpr uint32_t kMaxMissingForNack = 256;
  // The send budget never runs below the manager's floor for the encoder.
  static constexpr uint32_t kMinBudgetKbps = 30;
  static constexpr uint32_t kBudgetHeadroomPercent = 25;

  RtpRtcpImpl(int channel, bool audio, RtpRtcpMgr* manager, talk_base::Thread* thread);
  ~RtpRtcpImpl() override;

  // ---- the channel's interface ----
  void RegisterRtpAudioChannelFeedback(RtpAudioChannelFeedback* feedback);
  // < 0 for packets that are not RTP or RTCP the session can use.
  int IncomingRtpPacket(const uint8_t* data, uint16_t length, uint32_t now_ms, bool& new_ssrc,
                        WebRtcRTPHeader& header, const uint8_t** payload, uint32_t* payload_length,
                        NTPTimers& remote_ntp, bool& sender_report);
  void RegisterSendTransport(Transport* transport);
  void SetSendingStatus(bool sending);
  void UpdateRtcpState(const VideoStreamState* state, uint8_t payload_type, uint32_t now_ms);
  int32_t SendTelephoneEventOutband(uint8_t event, uint16_t duration_ms, uint8_t level);
  void SetJitterBufferFlags(uint32_t flags);
  // What the peer's media path adds to every packet beyond IP and UDP (SRTP,
  // a relay's framing): the packets built for this session leave that much
  // room within its MTU. 0 at first.
  void SetTransportOverhead(uint16_t bytes);
  void GetAudioBwStatReport(BwEstimatorStatisticReport& report);
  void GetVideoBwStatReport(BwEstimatorStatisticReport& report, VideoRetransmitStatistics& retransmit);

  // ---- the manager's calls, on its thread ----
  void InitSender();
  void InitReceiver();
  void SetInitialSendBitrate(uint32_t start_kbps, uint16_t min_kbps, uint16_t max_kbps);
  void SendRtcpReportAndUpdateBitrate(uint32_t now_ms);
  void UpdateMtu(uint32_t now_ms);
  void UpdateUdpCtrlRx(uint32_t now_ms);
  // Every tick: asks the encoder again for the key picture a given-up repeat
  // made necessary, until one is sent.
  void RepeatOwedKeyRequest();
  void SendBufferToNetwork(const uint8_t* packet, uint16_t length, uint16_t seq, uint32_t now_ms);
  void StorePacket(const uint8_t* packet, uint16_t length, uint16_t seq, uint32_t now_ms);
  uint16_t GetMaxTransferUnit() const { return mtu_; }
  uint16_t GetTransportOverhead() const { return transport_overhead_; }
  bool GetSendingStatus() const { return rtcp_sender_.GetSendingStatus(); }
  int QuerySendWindowSizeLimit(int window) const;
  int TxCanSendSafe();
  void TxResetSafe(bool restore_window);
  uint32_t GetTargetSendBitrateKbit(uint32_t now_ms);
  uint32_t GetSendingTotalBitrateBps() override;
  uint32_t GetSendingNackBitrateBps() const;
  uint8_t GetRemoteFractionLost() const { return rtcp_receiver_.GetRemoteFractionLost(); }
  uint32_t GetRemoteFrameLength() const { return rtcp_receiver_.GetRemoteFrameLength(); }
  uint32_t GetRemoteTimeReceived() const { return rtcp_receiver_.GetRemoteTimeReceived(); }
  int32_t GetRemoteRTT(uint16_t* rtt) const;
  uint32_t GetJitterBufferFlags() const { return jb_flags_; }
  int CongestionMode() const { return mode_; }
  RTPSender& rtp_sender() { return rtp_sender_; }
  uint32_t LocalSSRC() const { return rtp_sender_.GetLocalSSRC(); }

  // ---- RtcpSessionHooks ----
  bool GetReceiverStatistics(uint8_t* fraction_lost, uint32_t* cumulative_lost, uint32_t* extended_max,
                             uint32_t* jitter) override;
  bool GetRemoteNTP(uint32_t* remote_seconds, uint32_t* remote_fraction, uint32_t* arrival_seconds,
                    uint32_t* arrival_fraction) override;
  uint32_t GetCurrentSendFrequencyHz() override { return rtp_sender_.GetSendPayloadFrequency(); }
  uint32_t GetPacketCountSent() override { return rtp_sender_.GetPacketCountSent(); }
  uint32_t GetPayloadBytesSent() override { return rtp_sender_.GetPayloadBytesSent(); }
  uint32_t GetSendTimeOfSendReport(uint32_t compact_ntp) override {
    return rtcp_sender_.GetSendTimeOfSendReport(compact_ntp);
  }

  void OnMessage(talk_base::Message* msg) override;

 private:
  struct StatGroup {
    StatGroup(int levels, uint32_t rate);
    ~StatGroup();
    timestamp2ms_state converter;
    vbv_bw_state* model;
    VoipBwEstimatorStat stat;
    BitrateEstimator send_rate;
    BitrateEstimator receive_rate;
  };

  // Runs `fn` on the session's thread (at once when already there).
  void RunOnThread(uint32_t id, const std::function<void()>& fn);
  void CheckThread() const;
  void HandleRtcp(const uint8_t* data, uint16_t length, uint32_t now_ms, NTPTimers& remote_ntp,
                  bool& sender_report);
  void HandleUdpControlReport(const std::vector<uint8_t>& report, uint32_t now_ms);
  // Sends what the congestion control selected: packets held back by the
  // window always, repeats newest first while the send budget covers them;
  // the older repeats beyond it are given up.
  void SendSelected(const uint16_t* seqs, int count, uint32_t now_ms);
  uint32_t BudgetKbps() const;
  void UpdateRemoteSSRC(uint32_t ssrc);
  int UpdateBandwidthEstimator(uint8_t fraction_lost, uint16_t rtt, uint32_t extended_max);
  void FillBwReport(StatGroup& group, BwEstimatorStatisticReport& report);

  const int channel_;
  const bool audio_;
  RtpRtcpMgr* manager_;
  talk_base::Thread* thread_;
  RTPSender rtp_sender_;
  RTPReceiver rtp_receiver_;
  RTCPSender rtcp_sender_;
  RTCPReceiver rtcp_receiver_;
  BandwidthManagement bwm_;
  bool collision_handled_ = false;
  bool nack_sent_once_ = false;
  uint32_t last_nack_ms_ = 0;
  uint16_t last_nack_newest_ = 0;
  uint32_t last_extended_max_ = 0;
  RtpAudioChannelFeedback* audio_feedback_ = nullptr;
  uint16_t target_kbps_ = 0;
  int mode_ = -1;
  std::unique_ptr<udp_ctrl_tx_state> udp_tx_;
  std::unique_ptr<udp_ctrl_rx_state> udp_rx_;
  // Video under the congestion control: first and repeated sends share the
  // target rate.
  SendBudget send_budget_;
  // A repeat was given up (or gone from the history) and no key picture has
  // been started since.
  bool key_owed_ = false;
  bool rx_overflow_ = false;
  uint32_t jb_flags_ = 0;
  bool peer_confirmed_ = false;
  bool probed_capability_ = false;
  uint32_t last_capability_probe_ms_ = 0;
  RTPMtuUtility mtu_prober_;
  uint16_t mtu_ = kDefaultMtu;
  uint16_t transport_overhead_ = 0;
  uint32_t last_mtu_update_ms_ = 0;
  uint32_t last_packet_logged_ms_ = 0;
  bool key_start_seen_ = false;
  uint32_t last_key_start_ms_ = 0;
  uint32_t last_report_ms_ = 0;
  int drop_before_ = -1;
  StatGroup audio_stats_;
  StatGroup video_stats_;
  VideoRetransmitStatistics retransmit_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTP_RTCP_SESSION_H_
