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
#include <deque>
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
  // Without the UDP congestion control, the rate the peer's reports show the
  // link delivering is measured over windows of at least this long; when a
  // queue shows (the round trip this far above its minimum, or first sends
  // this far above what was delivered), the target comes down to a share of
  // that rate.
  static constexpr uint32_t kDeliveryWindowMs = 1000;
  static constexpr uint32_t kQueueRttMs = 150;
  // The round trip's floor is the minimum over the last one to two of these.
  static constexpr uint32_t kMinRttBucketMs = 5000;
  static constexpr uint32_t kSentOverDeliveredPercent = 125;
  static constexpr uint32_t kDeliveryCapPercent = 85;
  // A further percent below it per this many ms of queue, up to a limit.
  static constexpr uint32_t kDrainMsPerPercent = 40;
  static constexpr uint32_t kMaxDrainPercent = 35;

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
  // Every tick, under the UDP congestion control: asks the encoder again for
  // the key picture a given-up repeat made necessary, until one is sent.
  void RepeatOwedKeyRequest();
  void SendBufferToNetwork(const uint8_t* packet, uint16_t length, uint16_t seq, uint32_t now_ms);
  void StorePacket(const uint8_t* packet, uint16_t length, uint16_t seq, uint32_t now_ms);
  uint16_t GetMaxTransferUnit() const { return mtu_; }
  uint16_t GetTransportOverhead() const { return transport_overhead_; }
  bool GetSendingStatus() const { return rtcp_sender_.GetSendingStatus(); }
  // Under the UDP congestion control: min(window, its own); -1 while packets
  // it held back have not left (a later picture may not overtake them).
  int QuerySendWindowSizeLimit(int window) const;
  int TxCanSendSafe();
  void TxResetSafe(bool restore_window);
  // A key picture is on its way: nothing given up before it is owed any more.
  void KeyPictureStarted() { key_owed_ = false; }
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
  // Sends again what a NACK lists, newest first, except what may still be on
  // its way (sent after `highest`, the newest packet the receiver had, or
  // resent within the round trip) and what the send budget does not cover.
  void HandleNack(const std::vector<uint16_t>& seqs, bool have_highest, uint16_t highest, uint32_t now_ms);
  // The round trip of a report about our stream: the estimate rises with
  // each later sample at once and falls slowly.
  void NoteRoundTrip(uint16_t rtt, uint32_t now_ms);
  uint16_t MinRoundTrip() const;
  // The target follows the measured delivery rate down while a queue shows.
  void FollowDelivery(uint16_t highest, uint16_t rtt, uint32_t now_ms);
  // A repeat was given up: the key picture that makes it moot is asked for,
  // once until one is started.
  void OweKeyPicture();
  uint32_t BudgetKbps() const;
  void UpdateRemoteSSRC(uint32_t ssrc);
  int UpdateBandwidthEstimator(uint8_t fraction_lost, uint16_t rtt, uint32_t extended_max);
  void FillBwReport(StatGroup& group, BwEstimatorStatisticReport& report);

  const int channel_;
  const bool audio_;
  // Stored packets not yet sent, oldest first (the front is checked
  // against the congestion control's table when asked).
  mutable std::deque<uint16_t> held_;
  bool HoldsBackPackets() const;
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
  // Video: first and repeated sends share the target rate.
  SendBudget send_budget_;
  uint64_t first_sent_bytes_ = 0;
  // The open delivery window: since when, the receiver's newest packet then,
  // and the first-sent bytes then.
  // The round trip as reports about our stream show it, queueing included.
  // Kept here because the receiver keeps RTTs per remote SSRC, which a peer
  // that sends no video never gives; the average of all samples since the
  // call began also lags far behind a queue that has just grown, and repeats
  // timed by it went again while the first was still queued.
  uint32_t rtt_estimate_ms_ = 0;
  uint16_t min_rtt_ms_ = 0;         // this bucket's
  uint16_t min_rtt_before_ms_ = 0;  // the bucket before
  uint32_t min_rtt_bucket_ms_ = 0;
  bool late_before_ = false;
  bool delivery_open_ = false;
  uint32_t delivery_start_ms_ = 0;
  uint16_t delivery_seq_ = 0;
  uint64_t delivery_sent_ = 0;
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
