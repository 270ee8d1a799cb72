/*
 * Runs one peer's share of the media stream: it sorts incoming datagrams into RTP and RTCP, turns
 * the peer's feedback into a send rate and repeats, and sends or stores the packets the manager
 * hands over. The channel's calls hop to the session's thread through RunOnThread, while the
 * manager's calls run there already. Feedback enters at IncomingRtpPacket and branches in
 * HandleRtcp. With mode_ at -1, report blocks and NACKs steer target_kbps_ and the resends; with
 * mode_ at 1, the budget and rate come from udp_tx_. First sends and repeats draw on one
 * send_budget_, and repeats given up end in a key picture request.
 */
#include "transport/rtp_rtcp/rtp_rtcp_session.h"

#include <strings.h>

#include <algorithm>
#include <climits>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "codec_db/acm_codec_database.h"
#include "transport/rtp_rtcp/rtp_header_parser.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"

namespace webrtc {

namespace {

// A call from another thread, run on the session's thread.
struct ClosureData : public talk_base::MessageData {
  // The closure is copied, but what it captured by reference still lives in the caller's frame, so
  // the caller has to wait until it has run.
  explicit ClosureData(const std::function<void()>& f) : fn(f) {}
  std::function<void()> fn;
};

// Added to packet lengths for the rate counters and the bandwidth model; the send budget and the
// congestion control are given the bare packet length.
const uint32_t kWireOverhead = 28;

// Least significant byte first whatever the host's order: 0x01020304 is written as 04 03 02 01.
void LittleEndian32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before its shift, because a value of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t ReadLittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// The group owns its model. The allocation may yield null, which IncomingRtpPacket checks before
// feeding it; the converter is tied to the media clock rate given here.
RtpRtcpImpl::StatGroup::StatGroup(int levels, uint32_t rate) : model(vbv_bw_alloc(levels)) {
  timestamp2ms_init(&converter, rate);
}

RtpRtcpImpl::StatGroup::~StatGroup() { vbv_bw_free(model); }

// rtcp_sender_ is built from the SSRC of rtp_sender_, so rtp_sender_ has to stay declared before
// it in the class: members are built in declaration order, not in the order of this list.
RtpRtcpImpl::RtpRtcpImpl(int channel, bool audio, RtpRtcpMgr* manager, talk_base::Thread* thread)
    : channel_(channel),
      audio_(audio),
      manager_(manager),
      thread_(thread),
      rtp_sender_(channel, audio),
      rtp_receiver_(audio),
      rtcp_sender_(rtp_sender_.GetLocalSSRC(), audio, this),
      rtcp_receiver_(this),
      bwm_(channel),
      audio_stats_(VBV_BW_AUDIO_LEVELS, 48000),
      video_stats_(VBV_BW_VIDEO_LEVELS, 90000) {
  // The congestion control states exist for video alone; for audio both pointers stay null, so
  // code that touches them has to rule audio out first.
  if (!audio) {
    udp_tx_ = std::make_unique<udp_ctrl_tx_state>();
    udp_rx_ = std::make_unique<udp_ctrl_rx_state>();
    udp_ctrl_tx_init(udp_tx_.get(), UDP_CTRL_INITIAL_RTT_MS, UDP_CTRL_INITIAL_KBPS);
    udp_ctrl_rx_init(udp_rx_.get());
  }
  rtcp_receiver_.SetLocalSSRC(rtp_sender_.GetLocalSSRC());
}

RtpRtcpImpl::~RtpRtcpImpl() {
  // Drops messages still queued for this object, which would otherwise be delivered to it after
  // its destruction.
  if (thread_) thread_->Clear(this);
}

void RtpRtcpImpl::CheckThread() const { KIT_RUN_ON(thread_); }

// Returns after fn has run, whichever thread calls. The callers depend on that: their lambdas
// capture arguments and result variables by reference. Without a thread, fn runs on the spot.
void RtpRtcpImpl::RunOnThread(uint32_t id, const std::function<void()>& fn) {
  if (!thread_ || thread_->IsCurrent()) {
    fn();
    return;
  }
  // The data can sit on the stack because Send blocks until the message has been handled.
  ClosureData data(fn);
  thread_->Send(this, id, &data);
}

void RtpRtcpImpl::OnMessage(talk_base::Message* msg) {
  // The data is not deleted here, since it belongs to the stack frame of the sender waiting in
  // RunOnThread.
  if (msg->pdata) static_cast<ClosureData*>(msg->pdata)->fn();
}

// ---- start-up ----

void RtpRtcpImpl::InitSender() {
  CheckThread();
  // Allows one more SSRC change should the peer turn out to use ours.
  collision_handled_ = false;
  rtcp_receiver_.SetLocalSSRC(rtp_sender_.GetLocalSSRC());
  rtcp_sender_.SetLocalSSRC(rtp_sender_.GetLocalSSRC());
  if (!audio_) {
    // Starts the window and the packet table afresh, so nothing from an earlier run counts as
    // outstanding.
    udp_ctrl_tx_init(udp_tx_.get(), UDP_CTRL_INITIAL_RTT_MS, UDP_CTRL_INITIAL_KBPS);
    rtp_sender_.RegisterPayload("VP8", kVp8PayloadType, 90000);
    rtp_sender_.RegisterPayload("H264", kH264PayloadType, 90000);
    return;
  }
  // RED, comfort noise and telephone-event entries are left out for sending; InitReceiver
  // registers the whole table, so they can still be received.
  for (int i = 0; i < ACMCodecDB::GetNumVoiceCodecs(); ++i) {
    const VoiceCodec* c = ACMCodecDB::GetCodecById(i);
    if (ACMCodecDB::isCodecRED(*c) || strcasecmp(c->plname, "cn") == 0 ||
        strcasecmp(c->plname, "telephone-event") == 0) {
      continue;
    }
    rtp_sender_.RegisterPayload(c->plname, static_cast<int8_t>(c->pltype), static_cast<uint32_t>(c->plfreq));
  }
}

void RtpRtcpImpl::InitReceiver() {
  CheckThread();
  // Back to rate control by report blocks; SetJitterBufferFlags can move a video session to the
  // congestion control again.
  mode_ = -1;
  rtp_receiver_.InitRTPReceiver();
  if (!audio_) {
    rtp_receiver_.RegisterReceivePayload("VP8", kVp8PayloadType, 90000, 0, 0);
    rtp_receiver_.RegisterReceivePayload("H264", kH264PayloadType, 90000, 0, 0);
    return;
  }
  for (int i = 0; i < ACMCodecDB::GetNumVoiceCodecs(); ++i) {
    const VoiceCodec* c = ACMCodecDB::GetCodecById(i);
    // A negative rate in the codec table is registered as 0, as the cast alone would turn it into
    // a huge unsigned number.
    rtp_receiver_.RegisterReceivePayload(c->plname, static_cast<int8_t>(c->pltype), static_cast<uint32_t>(c->plfreq),
                                         static_cast<uint8_t>(c->channels),
                                         c->rate < 0 ? 0 : static_cast<uint32_t>(c->rate));
  }
}

void RtpRtcpImpl::SetInitialSendBitrate(uint32_t start_kbps, uint16_t min_kbps, uint16_t max_kbps) {
  CheckThread();
  // The target has 16 bits: 70000 is held at 65535, where a plain cast would wrap it to 4464. The
  // estimator receives the start rate unclamped.
  target_kbps_ = static_cast<uint16_t>(start_kbps > 0xFFFF ? 0xFFFF : start_kbps);
  bwm_.SetInitialBounds(start_kbps, min_kbps, max_kbps);
}

// ---- the channel's calls ----

void RtpRtcpImpl::RegisterRtpAudioChannelFeedback(RtpAudioChannelFeedback* feedback) {
  // The pointer is kept, not owned. Null switches the callback off, as HandleRtcp checks it before
  // use.
  RunOnThread(kMsgRegisterAudioFeedback, [&] { audio_feedback_ = feedback; });
}

void RtpRtcpImpl::RegisterSendTransport(Transport* transport) {
  RunOnThread(kMsgRegisterTransport, [&] {
    rtp_sender_.RegisterSendTransport(transport);
    rtcp_sender_.RegisterSendTransport(transport);
  });
}

void RtpRtcpImpl::SetSendingStatus(bool sending) {
  RunOnThread(kMsgSetSendingStatus, [&] {
    // A repeated status changes nothing, so it neither restarts the MTU search nor notifies the
    // manager twice.
    if (rtcp_sender_.GetSendingStatus() == sending) return;
    mtu_ = kDefaultMtu;
    if (sending) {
      mtu_prober_.Reset();
      mtu_prober_.Enable(true);
      rtcp_sender_.SetSendingStatus(true);
      rtp_sender_.SetSendingMediaStatus(true);
    } else {
      mtu_prober_.Enable(false);
      rtcp_sender_.SetSendingStatus(false);
      rtp_sender_.SetSendingMediaStatus(false);
      // Stopping clears the estimate and the counters, so a later start does not judge the path by
      // figures from before the pause.
      bwm_.Reset();
      rtp_sender_.ResetDataCounters();
    }
    collision_handled_ = false;
    rtcp_receiver_.SetLocalSSRC(rtp_sender_.GetLocalSSRC());
    rtcp_sender_.SetLocalSSRC(rtp_sender_.GetLocalSSRC());
    // Told last, when both senders and the SSRC copies already match the new status.
    manager_->onSendingStatusChanged(channel_, sending);
  });
}

void RtpRtcpImpl::SetJitterBufferFlags(uint32_t flags) {
  // Bit 0 is the one acted on here, and clearing it later does not undo mode_; the whole word is
  // stored.
  RunOnThread(kMsgJitterBufferFlags, [&] {
    // Once under the UDP congestion control, a session stays there.
    if (!audio_ && (flags & 1)) mode_ = 1;
    jb_flags_ = flags;
  });
}

void RtpRtcpImpl::SetTransportOverhead(uint16_t bytes) {
  RunOnThread(kMsgTransportOverhead, [&] { transport_overhead_ = std::min(bytes, kMaxTransportOverhead); });
}

int32_t RtpRtcpImpl::SendTelephoneEventOutband(uint8_t event, uint16_t duration_ms, uint8_t level) {
  // Stays -1 for a video session; for audio the closure overwrites it before RunOnThread returns.
  int32_t result = -1;
  RunOnThread(kMsgTelephoneEvent, [&] { result = audio_ ? rtp_sender_.SendTelephoneEvent(event, duration_ms, level) : -1; });
  return result;
}

// Takes over the peer's SSRC and resolves a clash with our own. Two peers that both react could go
// on changing, so collision_handled_ permits one change until InitSender or a change of sending
// status clears it.
void RtpRtcpImpl::UpdateRemoteSSRC(uint32_t ssrc) {
  rtcp_sender_.SetRemoteSSRC(ssrc);
  rtcp_receiver_.SetRemoteSSRC(ssrc);
  if (ssrc != rtp_sender_.GetLocalSSRC() || collision_handled_) return;
  collision_handled_ = true;
  const uint32_t old_ssrc = rtp_sender_.GetLocalSSRC();
  if (rtp_sender_.GenerateNewSSRC() != 0) {
    // Say goodbye under the old SSRC, then go on under the new one.
    rtcp_sender_.SetLocalSSRC(old_ssrc);
    rtcp_sender_.SendRTCP(kRtcpByeFlag);
  }
  // The RTCP halves keep their own copies of the local SSRC; left alone, they would go on under
  // the old one after the goodbye.
  rtcp_receiver_.SetLocalSSRC(rtp_sender_.GetLocalSSRC());
  rtcp_sender_.SetLocalSSRC(rtp_sender_.GetLocalSSRC());
}

// Gives -1 for a datagram that is refused, 0 for RTCP, and otherwise the RTP receiver's result.
// The outputs are cleared first, apart from header, which is reset once the datagram proves not to
// be RTCP.
int RtpRtcpImpl::IncomingRtpPacket(const uint8_t* data, uint16_t length, uint32_t now_ms, bool& new_ssrc,
                                   WebRtcRTPHeader& header, const uint8_t** payload, uint32_t* payload_length,
                                   NTPTimers& remote_ntp, bool& sender_report) {
  int result = -1;
  RunOnThread(kMsgIncomingPacket, [&] {
    new_ssrc = false;
    sender_report = false;
    *payload = nullptr;
    *payload_length = 0;
    remote_ntp = NTPTimers();
    // A first byte of 0x80 to 0xBF carries RTP version 2 in its top two bits, whatever the other
    // six say; 0x7F or 0xC0 is dropped. The length check comes before any header byte beyond the
    // first is read.
    if (!data || length < 8 || data[0] < 0x80 || data[0] > 0xBF) return;
    if (RtpHeaderParser::IsRtcp(data, length)) {
      HandleRtcp(data, length, now_ms, remote_ntp, sender_report);
      result = 0;
      return;
    }
    header = WebRtcRTPHeader();
    if (!RtpHeaderParser::Parse(data, length, &header.header)) return;
    uint16_t min_rtt = 0;
    rtcp_receiver_.GetRemoteRTT(nullptr, nullptr, &min_rtt, nullptr);
    bool new_payload = false;
    result = rtp_receiver_.IncomingRTPPacket(&header, data, length, min_rtt, now_ms, new_ssrc, new_payload, payload,
                                             payload_length);
    if (result < 0) return;
    if (new_ssrc) UpdateRemoteSSRC(header.header.ssrc);
    const uint32_t wire = length + kWireOverhead;
    StatGroup& group = audio_ ? audio_stats_ : video_stats_;
    if (!audio_) {
      // A new source numbers its packets from an unrelated start, so the log of the old one would
      // show gaps that never happened. The reset comes before this packet is logged below.
      if (new_ssrc) {
        udp_ctrl_rx_reset(udp_rx_.get());
        rx_overflow_ = false;
      }
      if (header.frameType == kVideoFrameKey && header.isFirstPacket) {
        key_start_seen_ = true;
        last_key_start_ms_ = now_ms;
        // After an overflow the log no longer describes what arrived. A key picture needs nothing
        // from before it, so its first packet is where logging can begin again.
        if (rx_overflow_) {
          udp_ctrl_rx_reset(udp_rx_.get());
          rx_overflow_ = false;
        }
      }
    }
    // The new source's timestamps have their own origin, which the old conversion would misread as
    // a jump in time.
    if (new_ssrc) timestamp2ms_init(&group.converter, audio_ ? 48000 : 90000);
    if (group.model) {
      vbv_bw_result r;
      vbv_bw_on_packet_rx3(group.model, static_cast<int>(wire), now_ms,
                           timestamp2ms_run(&group.converter, header.header.timestamp, now_ms), &r);
      // The flag marks an estimate as reliable from a confidence of 0.75 for audio and 0.5 for
      // video: 0.6 passes for video but not for audio.
      group.stat.AddSample(static_cast<uint32_t>(r.estimate_kbps), r.confidence >= (audio_ ? 0.75f : 0.5f), now_ms,
                           static_cast<uint32_t>(r.buffer_bytes), static_cast<uint32_t>(r.buffer_ms));
    }
    group.receive_rate.AddPacket(wire, now_ms);
    // A packet without payload counts in the receive rate above but is not entered in the log from
    // which acknowledgements are made.
    if (!audio_ && *payload_length > 0) {
      udp_ctrl_rx_on_packet_rx(udp_rx_.get(), header.header.sequenceNumber, now_ms);
      last_packet_logged_ms_ = now_ms;
    }
  });
  return result;
}

// Acts on one RTCP datagram, which may carry several kinds of feedback at once. The report block
// comes first, because the NACK handling uses the round trip estimate it refreshes.
void RtpRtcpImpl::HandleRtcp(const uint8_t* data, uint16_t length, uint32_t now_ms, NTPTimers& remote_ntp,
                             bool& sender_report) {
  RTCPPacketInfo info;
  if (rtcp_receiver_.IncomingRTCPPacket(data, length, &info, now_ms) != 0) return;
  bool update = false;
  if (info.reportBlock) {
    // An audio report block is always passed on to the manager; a video one only when the
    // estimator produced a new rate from it.
    if (audio_) {
      update = true;
    } else if (mode_ == -1) {
      // The order matters: FollowDelivery compares against the minimum that NoteRoundTrip updates,
      // and its cap is in place before the estimator works out the next rate.
      NoteRoundTrip(info.roundTripTime, now_ms);
      FollowDelivery(static_cast<uint16_t>(info.lastReceivedExtendedHighSeqNum), info.roundTripTime, now_ms);
      update = UpdateBandwidthEstimator(info.fractionLost, info.roundTripTime, info.lastReceivedExtendedHighSeqNum) == 1;
    }
  }
  if (info.flags & kInfoSr) {
    rtcp_receiver_.GetRemoteNTP(&remote_ntp);
    sender_report = true;
  }
  if (info.flags & kInfoSrReq) rtcp_sender_.SendRTCP(kRtcpReport);
  // Under the congestion control, NACKs are left alone: the control reports select the repeats
  // there, and serving both would send packets twice.
  if ((info.flags & kInfoNack) && mode_ == -1 && !info.nackSequenceNumbers.empty()) {
    // The report block of the same packet says how far the receiver had got
    // when it asked.
    HandleNack(info.nackSequenceNumbers, info.reportBlock,
               static_cast<uint16_t>(info.lastReceivedExtendedHighSeqNum), now_ms);
  }
  if (info.flags & (kInfoPli | kInfoFir)) manager_->onReceivedIntraFrameRequest(channel_);
  if (info.flags & kInfoSli) manager_->onReceivedSliceLossIndication(channel_, info.sliPictureId);
  if (info.flags & kInfoRpsi) manager_->onReceivedReferencePictureSelectionIndication(channel_, info.rpsiPictureId);
  if (info.flags & kInfoApp) {
    // The manager is notified inside this branch, so the return passes over the common
    // notification at the end.
    if (!audio_ && info.appName == kAppUdpControl) {
      HandleUdpControlReport(info.appData, now_ms);
      manager_->onPacketLossStatisticsUpdate(now_ms);
      return;
    }
    if (audio_) {
      // The callback takes a 16-bit length, so data beyond 65535 bytes is dropped rather than cut
      // short.
      if (audio_feedback_ && info.appData.size() <= 0xFFFF) {
        audio_feedback_->OnApplicationDataReceived(info.appSubType, info.appName,
                                                   static_cast<uint16_t>(info.appData.size()), info.appData.data());
      }
    } else if (info.appSubType == kAppCapability && info.appData.size() >= 4) {
      const uint32_t word = ReadLittleEndian32(info.appData.data());
      // The two sides find out about each other with two words: a request is answered with the
      // answer word, and receiving that word sets peer_confirmed_, which ends the requests
      // UpdateMtu repeats.
      if (word == kCapabilityRequestWord) {
        uint8_t answer[4];
        LittleEndian32(answer, kCapabilityAnswerWord);
        rtcp_sender_.SetApplicationSpecificData(kAppCapability, kAppCapability, answer, 4);
      } else if (word == kCapabilityAnswerWord) {
        peer_confirmed_ = true;
      }
    } else if (info.appSubType == kAppMtu && info.appData.size() <= 0xFFFF) {
      mtu_prober_.IncomingMtuProbePacket(info.appData.data(), static_cast<uint16_t>(info.appData.size()));
    }
  }
  if (update) manager_->onPacketLossStatisticsUpdate(now_ms);
}

// The peer's report serves both directions: the send side takes its acknowledgements first and
// picks repeats, then the receive side reads the same bytes.
void RtpRtcpImpl::HandleUdpControlReport(const std::vector<uint8_t>& report, uint32_t now_ms) {
  const int length = static_cast<int>(report.size());
  const int newly = udp_ctrl_tx_on_ack_recieved(udp_tx_.get(), report.data(), length, now_ms);
  // A report that cannot be applied leaves the send state unusable, so it is restarted and a key
  // picture gives the receiver a new start.
  if (newly < 0) {
    udp_ctrl_tx_reset(udp_tx_.get(), 0);
    manager_->onReceivedIntraFrameRequest(channel_);
  } else {
    udp_ctrl_tx_wind_est(udp_tx_.get(), newly);
    // No more repeats than the window allows, and no more than the 256 that this array and those
    // in SendSelected hold: a window of 300 gives 256, one of 40 gives 40.
    const int max = udp_tx_->window < 256 ? udp_tx_->window : 256;
    uint16_t seqs[256];
    const int n = udp_ctrl_tx_get_packets_to_retransmit(udp_tx_.get(), seqs, max, now_ms);
    if (n > 0) SendSelected(seqs, n, now_ms);
  }
  udp_ctrl_rx_on_ack_recieved(udp_rx_.get(), report.data(), length);
}

// The rate at which send_budget_ refills. The comparison is signed, so a zero or negative
// bandwidth also ends at the floor, and repeats are never starved completely.
uint32_t RtpRtcpImpl::BudgetKbps() const {
  const int b = mode_ == 1 ? udp_tx_->bandwidth_kbps : target_kbps_;
  const uint32_t target = b > static_cast<int>(kMinBudgetKbps) ? static_cast<uint32_t>(b) : kMinBudgetKbps;
  // The encoder hears the target less the repeats' share only a report
  // later; the headroom lets a random loss be repaired meanwhile.
  return target + target * kBudgetHeadroomPercent / 100;
}

// Sends what the congestion control selected, as far as the budget reaches. count must not exceed
// 256, and the sequence numbers must have entries in the table, whose lengths and sent flags are
// read here.
void RtpRtcpImpl::SendSelected(const uint16_t* seqs, int count, uint32_t now_ms) {
  send_budget_.Refill(now_ms, BudgetKbps());
  // The selection is oldest first; the newest repeats are the ones a picture
  // still being decoded waits for, so they are charged first.
  uint16_t go[256];
  uint32_t charged[256];
  int kept = 0;
  // Charging runs newest to oldest but sending oldest to newest, so the decision is kept per
  // packet. With three equal packets and budget for two, the last two are charged, the first is
  // given up, and the two leave in their original order.
  bool keep[256];
  // A repeat given up here never reaches the receiver, which would otherwise
  // wait for it until its stall rule asks for a key picture (most of a
  // second): the key picture is asked for now, as for a packet gone from the
  // history.
  bool given_up = false;
  for (int i = count - 1; i >= 0; --i) {
    const udp_ctrl_tx_packet& e = udp_tx_->table[seqs[i] % UDP_CTRL_TABLE_SIZE];
    // A packet that has not left yet passes without a charge here; it is charged when it really
    // goes out.
    keep[i] = !e.sent || send_budget_.TrySpend(e.length);
  }
  for (int i = 0; i < count; ++i) {
    if (keep[i]) {
      const udp_ctrl_tx_packet& e = udp_tx_->table[seqs[i] % UDP_CTRL_TABLE_SIZE];
      // A packet the window held back leaves for the first time through the
      // pacer, behind the rest of its picture and within its budget; sent
      // from here it would overtake them. It counts as sent when it leaves.
      if (!e.sent && manager_->ReleaseStoredPacket(channel_, seqs[i])) continue;
      // A charge of 0 marks a first send for the loop after the resend, which then leaves it out
      // of the resent count and charges it separately.
      charged[kept] = e.sent ? e.length : 0;
      go[kept++] = seqs[i];
      continue;
    }
    // The congestion control is told as well, with the result used for a missing packet; otherwise
    // it would not learn that this repeat was abandoned.
    udp_ctrl_tx_on_packet_retransmit(udp_tx_.get(), seqs[i], now_ms, UDP_CTRL_RESEND_MISSING);
    retransmit_.droppedOverBudget++;
    given_up = true;
  }
  retransmit_.selected += static_cast<uint32_t>(count);
  bool missing = false;
  int results[256];
  if (kept > 0) rtp_sender_.OnReceivedNACK(static_cast<uint16_t>(kept), go, 0, results);
  for (int i = 0; i < kept; ++i) {
    if (results[i] != 0) retransmit_.servedOrMissing++;
    if (results[i] == UDP_CTRL_RESEND_SENT && charged[i] != 0) retransmit_.resent++;
    if (results[i] < 0) missing = true;
    // Budget taken for a packet that did not leave is returned, so it can pay for another.
    if (results[i] != UDP_CTRL_RESEND_SENT) send_budget_.Refund(charged[i]);
    // A stored packet leaving for the first time is charged like any first send.
    if (results[i] == UDP_CTRL_RESEND_SENT && charged[i] == 0) {
      send_budget_.Spend(udp_tx_->table[go[i] % UDP_CTRL_TABLE_SIZE].length);
    }
    udp_ctrl_tx_on_packet_retransmit(udp_tx_.get(), go[i], now_ms, results[i]);
  }
  if (missing || given_up) {
    // The encoder refuses a request that comes within its spacing of the
    // last one, and the picture lost may be the key picture that request
    // brought: the request is repeated each tick until a key picture is on
    // its way (TxResetSafe).
    key_owed_ = true;
    manager_->onReceivedIntraFrameRequest(channel_);
  }
}

void RtpRtcpImpl::RepeatOwedKeyRequest() {
  CheckThread();
  // Does nothing under NACK rate control, where the request made by OweKeyPicture stands alone.
  if (key_owed_ && mode_ == 1) manager_->onReceivedIntraFrameRequest(channel_);
}

void RtpRtcpImpl::OweKeyPicture() {
  // The receiver asks for what is missing again and again; one request for
  // the key picture answers them all.
  if (key_owed_) return;
  key_owed_ = true;
  manager_->onReceivedIntraFrameRequest(channel_);
}

// Answers a NACK list within the budget, skipping packets whose last copy may still arrive.
// highest is used only when the same datagram had a report block.
void RtpRtcpImpl::HandleNack(const std::vector<uint16_t>& seqs, bool have_highest, uint16_t highest,
                             uint32_t now_ms) {
  // The shortest wait between two resends of a packet: the smoothed round trip plus a margin, so a
  // copy has time to arrive and be reported.
  const uint32_t interval = rtt_estimate_ms_ + RTPSender::kNackResendMarginMs;
  // On a path that keeps order, a packet whose last send left after the
  // newest one the receiver had is not lost but still on its way: the
  // receiver lists it again on every NACK until it arrives. (A resend in the
  // same millisecond as that packet may be behind it; the first sends of one
  // picture leave in order.) Only when nothing newer reaches the receiver
  // for twice the resend interval is that copy taken for lost.
  uint16_t length = 0;
  uint32_t horizon = 0, last = 0;
  // The horizon is the first send time of the newest packet the receiver had. Without a report
  // block, or with that packet gone from the history, nothing is presumed in flight.
  const bool have_horizon = have_highest && rtp_sender_.SendTimes(highest, &length, &horizon, &last) && horizon != 0;
  send_budget_.Refill(now_ms, BudgetKbps());
  // Entries past the first 256 are ignored this time, as the local arrays hold no more.
  const size_t count = seqs.size() < 256 ? seqs.size() : 256;
  uint16_t go[256];
  uint32_t charged[256];
  int kept = 0;
  bool given_up = false;
  // Newest first: those are what a picture still being decoded waits for.
  for (size_t i = count; i-- > 0;) {
    const uint16_t seq = seqs[i];
    uint32_t first = 0;
    if (!rtp_sender_.SendTimes(seq, &length, &first, &last)) continue;  // gone: the receiver's stall rule asks
    // The signed difference survives the wrap of the millisecond clock: a last send at 5 against a
    // horizon of 0xFFFFFFFB gives 10, not a huge gap.
    const int32_t after = static_cast<int32_t>(last - horizon);
    // With an interval of 60, a horizon of 1000 and a resend at 1020, a NACK at 1100 is skipped:
    // 20 after the horizon and 80 ms old, under 120. At 1140 the copy is 120 ms old and counts as
    // lost.
    if (have_horizon && last != 0 && (after > 0 || (after == 0 && last != first)) &&
        static_cast<int32_t>(now_ms - last) < 2 * static_cast<int32_t>(interval)) {
      retransmit_.nackInFlight++;
      continue;
    }
    // Applies to packets already resent, whose last send differs from the first; one sent a single
    // time may be repeated at once.
    if (last != first && static_cast<int32_t>(now_ms - last) < static_cast<int32_t>(interval)) continue;
    if (!send_budget_.TrySpend(length)) {
      given_up = true;
      retransmit_.droppedOverBudget++;
      continue;
    }
    charged[kept] = length;
    go[kept++] = seq;
  }
  // Done before the early return, because the request is needed most when the budget let nothing
  // through.
  if (given_up) OweKeyPicture();
  if (kept == 0) return;
  int results[256];
  // The list goes out newest first, in the order it was charged.
  const int32_t bytes = rtp_sender_.ResendPackets(static_cast<uint16_t>(kept), go, interval, results);
  for (int i = 0; i < kept; ++i) {
    if (results[i] == UDP_CTRL_RESEND_SENT) {
      retransmit_.resent++;
    } else {
      send_budget_.Refund(charged[i]);
    }
  }
  if (bytes > 0) manager_->OnNackSent(channel_, static_cast<uint32_t>(bytes));
}

void RtpRtcpImpl::NoteRoundTrip(uint16_t rtt, uint32_t now_ms) {
  if (rtt == 0) return;  // the report named no sender report of ours
  // The minimum of the last one to two buckets: a path (or a busy host)
  // whose round trip has grown for good becomes the new floor.
  if (min_rtt_ms_ == 0 || static_cast<int32_t>(now_ms - min_rtt_bucket_ms_) >= static_cast<int32_t>(kMinRttBucketMs)) {
    // The finished bucket's minimum is kept beside the new one, so the floor does not jump to a
    // single sample when a bucket begins. On the first sample it is 0, meaning none.
    min_rtt_before_ms_ = min_rtt_ms_;
    min_rtt_ms_ = rtt;
    min_rtt_bucket_ms_ = now_ms;
  } else if (rtt < min_rtt_ms_) {
    min_rtt_ms_ = rtt;
  }
  // Rises at once and falls by an eighth of the difference: from 100, a sample of 140 gives 140,
  // while one of 60 gives 760 / 8 = 95. Resends are thus rather late than early.
  rtt_estimate_ms_ = rtt > rtt_estimate_ms_ ? rtt : (7 * rtt_estimate_ms_ + rtt) / 8;
}

uint16_t RtpRtcpImpl::MinRoundTrip() const {
  // An older minimum of 40 beats a current one of 90; an older one of 0 is no measurement and is
  // passed over.
  return min_rtt_before_ms_ != 0 && min_rtt_before_ms_ < min_rtt_ms_ ? min_rtt_before_ms_ : min_rtt_ms_;
}

// Compares, over windows of at least kDeliveryWindowMs, what the peer received with what was first
// sent, and lowers the rate when the round trip shows a queue building up.
void RtpRtcpImpl::FollowDelivery(uint16_t highest, uint16_t rtt, uint32_t now_ms) {
  // Opens the first window, or a new one when the highest number moves backwards. The 16-bit
  // signed difference copes with the wrap: from 65530 to 5 is 11 forward.
  if (!delivery_open_ || static_cast<int16_t>(highest - delivery_seq_) < 0) {
    delivery_open_ = true;
    delivery_start_ms_ = now_ms;
    delivery_seq_ = highest;
    delivery_sent_ = first_sent_bytes_;
    return;
  }
  const uint32_t elapsed = now_ms - delivery_start_ms_;
  if (elapsed < kDeliveryWindowMs) return;
  const uint64_t delivered = rtp_sender_.StoredBytesBetween(delivery_seq_, highest);
  const uint64_t sent = first_sent_bytes_ - delivery_sent_;
  // The next window opens before the verdict, so the early return below leaves no window half
  // closed.
  delivery_start_ms_ = now_ms;
  delivery_seq_ = highest;
  delivery_sent_ = first_sent_bytes_;
  // One report a little late is a key picture passing; a queue shows in two
  // windows running, in one far later, or in one where the first sends also
  // outran the deliveries.
  const uint16_t min_rtt = MinRoundTrip();
  const uint32_t queue_ms = rtt > min_rtt ? rtt - min_rtt : 0;
  const bool late = rtt != 0 && queue_ms > kQueueRttMs;
  // The previous window's verdict is read before this one replaces it; two late windows in a row
  // count as a queue.
  const bool late_before = late_before_;
  late_before_ = late;
  const bool queue = late && (late_before || queue_ms > 2 * kQueueRttMs ||
                              sent * 100 > delivered * kSentOverDeliveredPercent);
  if (!queue || delivered == 0) return;
  // Below the delivery rate by more, the longer the queue, so that it drains
  // within a few seconds rather than at the margin's pace.
  const uint32_t drain = queue_ms / kDrainMsPerPercent < kMaxDrainPercent ? queue_ms / kDrainMsPerPercent
                                                                          : kMaxDrainPercent;
  // Worked in 64 bits, as the product can exceed 32: 125000 bytes in 1000 ms make 1000000 bits per
  // second, of which the percentage is then taken. The result is clamped before the narrowing
  // cast.
  const uint64_t cap_bps = delivered * 8 * 1000 / elapsed * (kDeliveryCapPercent - drain) / 100;
  bwm_.CapBitrate(static_cast<uint32_t>(cap_bps > 0xFFFFFFFFu ? 0xFFFFFFFFu : cap_bps));
  const uint32_t kbps = bwm_.CurrentBitrate() / 1000;
  // Lowers the target at once, but never raises it; increases come from UpdateBandwidthEstimator.
  if (kbps < target_kbps_) target_kbps_ = static_cast<uint16_t>(kbps);
}

// Feeds one report to the estimator and returns 1 when that gave a new target, 0 when the old one
// stands.
int RtpRtcpImpl::UpdateBandwidthEstimator(uint8_t fraction_lost, uint16_t rtt, uint32_t extended_max) {
  if (rtp_sender_.GetSendingMediaBitrateBps() != 0) {
    // The loss fraction is turned back into packets, and losses of up to two packets or under a
    // quarter are treated as none. For 100 new packets, a fraction of 26 gives 10 lost and becomes
    // 0; one of 77 gives 30 and is kept.
    const uint32_t increase = extended_max - last_extended_max_;
    const uint32_t lost = (static_cast<uint32_t>(fraction_lost) * increase + 128) / 255;
    if (lost <= 2 || lost < increase / 4) fraction_lost = 0;
    last_extended_max_ = extended_max;
  }
  uint32_t new_bitrate = 0;
  const uint32_t nack = rtp_sender_.GetSendingNackBitrateBps(), media = rtp_sender_.GetSendingMediaBitrateBps();
  if (bwm_.UpdatePacketLoss(extended_max, media + nack, nack, media, rtt, &fraction_lost, &new_bitrate) != 0) {
    return 0;
  }
  target_kbps_ = static_cast<uint16_t>(new_bitrate / 1000 > 0xFFFF ? 0xFFFF : new_bitrate / 1000);
  return 1;
}

// Turns the state of the video receiver into RTCP requests to the peer. A null state sends
// nothing.
void RtpRtcpImpl::UpdateRtcpState(const VideoStreamState* state, uint8_t payload_type, uint32_t now_ms) {
  RunOnThread(kMsgUpdateRtcpState, [&] {
    if (!state) return;
    // A value of -1 leaves the earlier position in force; UpdateUdpCtrlRx passes it on with its
    // next report.
    if (state->lastDecodedSequenceNumber != -1) drop_before_ = state->lastDecodedSequenceNumber;
    // A key picture makes a recovery picture needless, so just one of the two is requested.
    if (state->keyFrameRequest) {
      rtcp_sender_.SendRTCP(kRtcpReport | kRtcpPliFlag);
    } else if (state->recoveryFrameRequest) {
      rtcp_sender_.SendRTCP(kRtcpReport | kRtcpSliFlag, 0, nullptr, 0);
    }
    if (state->acknowledgedPictureId >= 0) {
      rtcp_sender_.SendRTCP(kRtcpReport | kRtcpRpsiFlag, 0, nullptr, 0, state->acknowledgedPictureId, payload_type);
    }
    const uint32_t n = state->nackCount < VideoStreamState::kMaxNackCount ? state->nackCount
                                                                          : VideoStreamState::kMaxNackCount;
    if (n == 0) return;
    // With this many packets missing, a whole new picture is asked for instead of repairing the
    // old one piece by piece.
    if (n > kMaxMissingForNack) {
      rtcp_sender_.SendRTCP(kRtcpReport | kRtcpPliFlag);
      return;
    }
    const uint16_t newest = state->nackList[n - 1];
    uint16_t avg_rtt = 0;
    rtcp_receiver_.GetRemoteRTT(nullptr, &avg_rtt, nullptr, nullptr);
    // The wait before the same NACK is repeated, to which 500 ms are added below. An average round
    // trip of 100 gives 3 * (150 + 5) = 465, so 965 ms in all; an unknown one of 0 gives 800 ms.
    const uint32_t t = (3 * avg_rtt) / 2 == 0 ? 300 : 3 * ((3 * avg_rtt) / 2 + 5);
    // The list is taken as unchanged while its last entry is the same. A new last entry is
    // reported without waiting.
    if (nack_sent_once_ && newest == last_nack_newest_ &&
        static_cast<int32_t>(now_ms - 500 - t - last_nack_ms_) < 0) {
      return;
    }
    nack_sent_once_ = true;
    last_nack_ms_ = now_ms;
    last_nack_newest_ = newest;
    rtcp_sender_.SendRTCP(kRtcpReport | kRtcpNackFlag, static_cast<int32_t>(n), state->nackList);
  });
}

// ---- every 10 ms ----

void RtpRtcpImpl::SendRtcpReportAndUpdateBitrate(uint32_t now_ms) {
  CheckThread();
  rtp_sender_.ProcessBitrate(now_ms);
  if (rtcp_sender_.TimeToSendRTCPReport(now_ms)) rtcp_sender_.SendRTCP(kRtcpReport);
}

void RtpRtcpImpl::UpdateMtu(uint32_t now_ms) {
  CheckThread();
  if (audio_ || !rtcp_sender_.GetSendingStatus()) return;
  // Asked at the first chance and then after each kCapabilityProbeMs, until an answer has been
  // seen.
  if (!peer_confirmed_ && (!probed_capability_ || now_ms - last_capability_probe_ms_ > kCapabilityProbeMs)) {
    uint8_t request[4];
    LittleEndian32(request, kCapabilityRequestWord);
    rtcp_sender_.SetApplicationSpecificData(kAppCapability, kAppCapability, request, 4);
    probed_capability_ = true;
    last_capability_probe_ms_ = now_ms;
  }
  uint8_t buffer[RTPMtuUtility::kMaxBuffer];
  uint16_t length = 0;
  if (mtu_prober_.GetMtuAsBuffer(now_ms, buffer, length)) {
    rtcp_sender_.SendApplicationSpecificDataNonCompound(kAppMtu, kAppMtu, buffer, length);
  }
  if (mtu_prober_.GetAckAsBuffer(now_ms, buffer, length)) {
    rtcp_sender_.SetApplicationSpecificData(kAppMtu, kAppMtu, buffer, length);
  }
  // Between these checks mtu_ stands still, even if the prober moves. A result of 0 is no finding
  // and keeps the current value.
  if (now_ms - last_mtu_update_ms_ >= kMtuAdoptMs) {
    const uint16_t mtu = mtu_prober_.Mtu();
    if (mtu != 0 && mtu != mtu_) mtu_ = mtu;
    last_mtu_update_ms_ = now_ms;
  }
}

void RtpRtcpImpl::UpdateUdpCtrlRx(uint32_t now_ms) {
  CheckThread();
  if (audio_ || mode_ != 1) return;
  const bool key_recent = key_start_seen_ && static_cast<int32_t>(now_ms - last_key_start_ms_) < 2000;
  // In the 2000 ms after a key picture began, 5 ms without a packet or 50 ms since the last report
  // is enough, so its losses are known early; otherwise a report is due after 100 ms.
  const bool due = key_recent ? (static_cast<int32_t>(now_ms - last_packet_logged_ms_) >= 5 ||
                                 static_cast<int32_t>(now_ms - last_report_ms_) >= 50)
                              : static_cast<int32_t>(now_ms - last_report_ms_) >= 100;
  if (!due) return;
  uint8_t report[UDP_CTRL_MAX_REPORT_BYTES];
  const uint16_t drop = drop_before_ >= 0 ? static_cast<uint16_t>(drop_before_) : UDP_CTRL_NO_DROP_BEFORE;
  int n = udp_ctrl_rx_get_ack_report(udp_rx_.get(), report, sizeof(report), drop);
  // The log no longer fits a report. The fixed-size overflow form is sent instead, and the flag
  // has the next key picture clear the log in IncomingRtpPacket.
  if (n == UDP_CTRL_REPORT_OVERFLOW) {
    n = UDP_CTRL_OVERFLOW_REPORT_BYTES;
    rx_overflow_ = true;
  }
  // Leaves last_report_ms_ unchanged, so the next call may try again straight away.
  if (n <= 0) return;
  rtcp_sender_.SendApplicationSpecificDataNonCompound(kAppUdpControl, kAppUdpControl, report,
                                                      static_cast<uint16_t>(n));
  last_report_ms_ = now_ms;
}

// ---- sending ----

void RtpRtcpImpl::SendBufferToNetwork(const uint8_t* packet, uint16_t length, uint16_t seq, uint32_t now_ms) {
  CheckThread();
  if (!audio_) {
    // The packet is recorded before it leaves, with its bare length, so an acknowledgement finds
    // an entry for it.
    udp_ctrl_tx_on_packet_tx(udp_tx_.get(), seq, length, now_ms);
    send_budget_.Refill(now_ms, BudgetKbps());
    // A first send is charged but not refused; what it uses is no longer there for repeats.
    send_budget_.Spend(length);
    first_sent_bytes_ += length;
    video_stats_.send_rate.AddPacket(length + kWireOverhead, now_ms);
  } else {
    audio_stats_.send_rate.AddPacket(length + kWireOverhead, now_ms);
  }
  rtp_sender_.SendBufferToNetwork(packet, length);
}

// Keeps a packet the send window held back: it enters the congestion control's table and the
// sender's history without going to the network. SendSelected lets it out later.
void RtpRtcpImpl::StorePacket(const uint8_t* packet, uint16_t length, uint16_t seq, uint32_t now_ms) {
  CheckThread();
  if (!audio_) {
    udp_ctrl_tx_on_packet_tx_fs(udp_tx_.get(), seq, length, now_ms);
    // The list is no longer than the table: a number a whole table size behind shares its slot
    // with a newer one and could not be looked up any more.
    if (held_.size() >= UDP_CTRL_TABLE_SIZE) held_.pop_front();
    held_.push_back(seq);
  }
  rtp_sender_.StorePacket(packet, length);
}

// Tells whether a stored packet still waits for its first send, discarding settled entries from
// the front as it looks.
bool RtpRtcpImpl::HoldsBackPackets() const {
  while (!held_.empty()) {
    const udp_ctrl_tx_packet& e = udp_tx_->table[held_.front() % UDP_CTRL_TABLE_SIZE];
    // The slot may have been taken over by another packet, so its number has to match before its
    // length and sent flag mean anything.
    if (e.seq == held_.front() && e.length != 0 && !e.sent) return true;
    held_.pop_front();  // sent, given up or forgotten by a reset
  }
  return false;
}

int RtpRtcpImpl::QuerySendWindowSizeLimit(int window) const {
  if (audio_) return 0;
  // Without the congestion control there is no window, and a whole picture may go at once.
  if (mode_ == -1) return INT_MAX;
  // While packets the window held back wait, the next picture waits behind
  // them (all of it stored): sent at once, its first packets overtook them
  // and the receiver took the earlier picture for one that came late.
  if (HoldsBackPackets()) return -1;
  return udp_tx_->window < window ? udp_tx_->window : window;
}

int RtpRtcpImpl::TxCanSendSafe() { return audio_ ? 0 : udp_ctrl_tx_can_send(udp_tx_.get()); }

void RtpRtcpImpl::TxResetSafe(bool restore_window) {
  if (audio_) return;
  // A key picture follows: whatever was given up before it no longer matters.
  udp_ctrl_tx_reset(udp_tx_.get(), restore_window ? 1 : 0);
  key_owed_ = false;
}

uint32_t RtpRtcpImpl::GetTargetSendBitrateKbit(uint32_t now_ms) {
  if (audio_) return 0;
  if (mode_ == -1) return target_kbps_;
  udp_ctrl_bandwidth_info info;
  udp_ctrl_tx_get_bandwidth_info(udp_tx_.get(), &info, now_ms);
  // A negative bandwidth would become an enormous rate through the cast, so it is reported as 0.
  return info.bandwidth_kbps > 0 ? static_cast<uint32_t>(info.bandwidth_kbps) : 0;
}

// Under the congestion control too, what is sent again is taken out of the
// rate the encoder is given.
uint32_t RtpRtcpImpl::GetSendingNackBitrateBps() const { return rtp_sender_.GetSendingNackBitrateBps(); }

uint32_t RtpRtcpImpl::GetSendingTotalBitrateBps() {
  return rtp_sender_.GetSendingMediaBitrateBps() + rtp_sender_.GetSendingNackBitrateBps();
}

int32_t RtpRtcpImpl::GetRemoteRTT(uint16_t* rtt) const { return rtcp_receiver_.GetRemoteRTT(rtt, nullptr, nullptr, nullptr); }

bool RtpRtcpImpl::GetReceiverStatistics(uint8_t* fraction_lost, uint32_t* cumulative_lost, uint32_t* extended_max,
                                        uint32_t* jitter) {
  // The receiver signals success with 0, which becomes true here.
  return rtp_receiver_.GetReceiverStatistics(fraction_lost, cumulative_lost, extended_max, jitter) == 0;
}

bool RtpRtcpImpl::GetRemoteNTP(uint32_t* rs, uint32_t* rf, uint32_t* as, uint32_t* af) {
  NTPTimers t;
  // On failure the four outputs are left untouched, so the caller has to look at the result before
  // using them.
  if (!rtcp_receiver_.GetRemoteNTP(&t)) return false;
  *rs = t.remoteSeconds;
  *rf = t.remoteFraction;
  *as = t.arrivalSeconds;
  *af = t.arrivalFraction;
  return true;
}

// ---- statistics ----

void RtpRtcpImpl::FillBwReport(StatGroup& group, BwEstimatorStatisticReport& report) {
  group.stat.GetReport(&report);
  report.sendRate = group.send_rate.Percentile().GetPercentiles();
  report.receiveRate = group.receive_rate.Percentile().GetPercentiles();
  uint16_t last = 0, avg = 0, mn = 0, mx = 0;
  // If no round trip is known, the report keeps the values it came with.
  if (rtcp_receiver_.GetRemoteRTT(&last, &avg, &mn, &mx) == 0) {
    report.minRttMs = mn;
    report.maxRttMs = mx;
    report.avgRttMs = avg;
  }
}

void RtpRtcpImpl::GetAudioBwStatReport(BwEstimatorStatisticReport& report) {
  RunOnThread(kMsgAudioBwStat, [&] { FillBwReport(audio_stats_, report); });
}

void RtpRtcpImpl::GetVideoBwStatReport(BwEstimatorStatisticReport& report, VideoRetransmitStatistics& retransmit) {
  RunOnThread(kMsgVideoBwStat, [&] {
    FillBwReport(video_stats_, report);
    // Copied and cleared in one step on the session's thread, where the counters are also raised,
    // so no event is lost or counted twice. Each report therefore covers the time since the one
    // before.
    retransmit = retransmit_;
    retransmit_ = VideoRetransmitStatistics();
  });
}

}  // namespace webrtc
