/*
 * Sends one audio or video stream to several peers, each with its own session, and merges what
 * they report back into single answers for the encoder. Work runs on one thread: outside calls
 * wait for it through RunOnThread, while video frames are copied and posted. Frames are cut into
 * packets with shared sequence numbers; audio goes straight to TimeToSendPacket, video through the
 * pacer or, beyond the send window, into storage until a session releases it. The channel mask
 * ties together the sessions, the picture acknowledgements and the released packets.
 */
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"

namespace webrtc {

namespace {

struct ClosureData : public talk_base::MessageData {
  explicit ClosureData(std::function<void()> f) : fn(std::move(f)) {}
  std::function<void()> fn;
};

// The same sum MaxPayload makes, for a 1500-byte MTU: 1500 - 28 = 1472.
const uint32_t kNoSessionPayload = 1472;
const uint32_t kIpUdpHeaders = 28;

}  // namespace

RtpRtcpMgr::RtpRtcpMgr(bool audio, talk_base::Thread* thread) : audio_(audio), thread_(thread) {
  if (!audio) pacer_ = std::make_unique<OutgoingQueue>(*this, kPacerStartKbps, thread);
}

RtpRtcpMgr::~RtpRtcpMgr() {
  Flush();
  RunOnThread(kMsgDestroy, [&] {
    if (!audio_) ReportSendStages(talk_base::Time(), true);
    // The pacer goes first because it works through this manager, whose send path walks the
    // sessions. Clearing the thread last drops queued messages that would otherwise reach a
    // destroyed object.
    pacer_.reset();
    sessions_.clear();
    thread_->Clear(this);
  });
}

void RtpRtcpMgr::CheckThread() const { KIT_RUN_ON(thread_); }

// A caller already on the thread runs fn directly, so these methods can be used from either side.
void RtpRtcpMgr::RunOnThread(uint32_t id, const std::function<void()>& fn) {
  if (thread_->IsCurrent()) {
    fn();
    return;
  }
  // The closure can live on this stack, and callers may capture locals by reference, because Send
  // returns only after the handler has run.
  ClosureData data(fn);
  thread_->Send(this, id, &data);
}

void RtpRtcpMgr::Flush() { RunOnThread(kMsgFlush, [] {}); }

void RtpRtcpMgr::OnMessage(talk_base::Message* msg) {
  if (msg->message_id == kMsgTick) {
    const uint32_t now = talk_base::Time();
    for (auto& s : sessions_) {
      s.second->SendRtcpReportAndUpdateBitrate(now);
      s.second->UpdateMtu(now);
      s.second->UpdateUdpCtrlRx(now);
      s.second->RepeatOwedKeyRequest();
    }
    if (!audio_) ReportSendStages(now, false);
    // Each tick posts the next. The chain ends with the last session, and CreateRtpRtcpChannel
    // starts it again.
    if (!sessions_.empty()) thread_->PostDelayed(kTickMs, this, kMsgTick);
    return;
  }
  if (!msg->pdata) return;
  auto* data = static_cast<ClosureData*>(msg->pdata);
  data->fn();
  // Posted frames own their payload; sent calls leave it to the sender.
  if (msg->message_id == kMsgSendVideo) delete data;
}

void RtpRtcpMgr::StartTick() {
  if (!tick_running_) {
    tick_running_ = true;
    thread_->PostDelayed(kTickMs, this, kMsgTick);
  }
}

// Returns null if the channel is out of range or already open. The manager keeps ownership, so the
// pointer is good until DestroyRtpRtcpChannel or the destructor.
RtpRtcpImpl* RtpRtcpMgr::CreateRtpRtcpChannel(int channel, uint32_t start_kbps, uint32_t min_kbps,
                                              uint32_t max_kbps) {
  RtpRtcpImpl* result = nullptr;
  RunOnThread(kMsgCreateChannel, [&] {
    if (channel < 0 || channel >= kMaxChannels || sessions_.count(channel)) return;
    auto session = std::make_unique<RtpRtcpImpl>(channel, audio_, this, thread_);
    session->InitSender();
    session->InitReceiver();
    if (!audio_) {
      // Capped before the cast: 70000 becomes 65535, where a bare cast would give 4464.
      session->SetInitialSendBitrate(start_kbps, static_cast<uint16_t>(std::min<uint32_t>(min_kbps, 0xFFFF)),
                                     static_cast<uint16_t>(std::min<uint32_t>(max_kbps, 0xFFFF)));
    }
    result = session.get();
    sessions_[channel] = std::move(session);
    channel_mask_ |= 1u << channel;
    // Pictures listed so far were sent before this peer joined; waiting for its bit would hold
    // them back.
    ack_list_.clear();
    if (sessions_.size() == 1) {
      tick_running_ = false;
      StartTick();
    }
  });
  return result;
}

void RtpRtcpMgr::DestroyRtpRtcpChannel(int channel) {
  RunOnThread(kMsgDestroyChannel, [&] {
    auto it = sessions_.find(channel);
    if (it == sessions_.end()) return;
    std::unique_ptr<RtpRtcpImpl> session = std::move(it->second);
    sessions_.erase(it);
    channel_mask_ &= ~(1u << channel);
    // Stop waiting for the departed peer: its bit is taken as set, and every
    // picture the remaining peers have all acknowledged is reported once.
    for (AckEntry& e : ack_list_) e.mask |= 1u << channel;
    // With channels 0 and 1 open and a picture acknowledged by 0 alone, closing 1 leaves
    // channel_mask_ at 1 and the entry at 3, so the picture is reported now.
    ReportAckedPictures();
    for (AckEntry& e : ack_list_) e.mask &= channel_mask_;
    session.reset();
    if (sessions_.empty()) {
      thread_->Clear(this, kMsgTick);
      tick_running_ = false;
    }
    // Channel -1 matches no session, so the sending state is worked out from those that remain.
    onSendingStatusChanged(-1, false);
  });
}

// The send side's account of the pictures, beside the receive side's the
// peer prints: printed when a stage moved by more than a few ms (at most
// once a second), and when the manager goes.
void RtpRtcpMgr::ReportSendStages(uint32_t now_ms, bool going) {
  PictureStages::Medians m;
  if (!send_stages_.AccountToReport(now_ms, going, &m)) return;
  std::fprintf(stderr,
               "video sent pictures: capture to the encoder %d ms, in the encoder %d ms, paced out %d ms, first to "
               "last packet %d ms (median of %d pictures)\n",
               m.between[kCaptured], m.between[kToEncoder], m.between[kEncoded], m.between[kFirstPacketOut],
               m.pictures);
}

// Queues the pacer's stored copy and notes the channel's bit, by which TimeToSendPacket picks the
// receivers. If the pacer cannot queue it, no entry is made, since a stale one would misdirect a
// later packet with the same number.
bool RtpRtcpMgr::ReleaseStoredPacket(int channel, uint16_t seq) {
  CheckThread();
  if (!pacer_ || channel < 0 || channel >= kMaxChannels) return false;
  if (!pacer_->QueueStoredPacket(0, seq, OutgoingQueue::kNormalPriority)) return false;
  // Each entry leaves with its packet; what a switched-off pacer dropped is
  // forgotten at the next key picture, and the table never outgrows the
  // pacer's history.
  if (released_.size() >= OutgoingQueue::kHistorySize) released_.clear();
  released_[seq] |= 1u << channel;
  return true;
}

// A picture is erased before it is reported, so it is reported once. The test for an empty channel
// mask is needed because every entry would match it.
void RtpRtcpMgr::ReportAckedPictures() {
  for (auto it = ack_list_.begin(); it != ack_list_.end();) {
    if (channel_mask_ != 0 && (it->mask & channel_mask_) == channel_mask_) {
      const uint16_t picture = it->pictureId;
      it = ack_list_.erase(it);
      if (video_feedback_ && picture != 0xFFFF) video_feedback_->OnRPSIReceived(picture);
    } else {
      ++it;
    }
  }
}

// Changing the pointer on the manager's thread keeps the change from overlapping its use there.
// Null turns the callbacks off.
void RtpRtcpMgr::RegisterRtpAudioFeedback(RtpAudioFeedback* feedback) {
  RunOnThread(kMsgRegisterAudioFeedback, [&] { audio_feedback_ = feedback; });
}

void RtpRtcpMgr::RegisterRtpVideoFeedback(RtpVideoFeedback* feedback) {
  RunOnThread(kMsgRegisterVideoFeedback, [&] { video_feedback_ = feedback; });
}

void RtpRtcpMgr::SetInitialSendBitrate(uint32_t start_kbps, uint16_t min_kbps, uint16_t max_kbps) {
  RunOnThread(kMsgInitialBitrate, [&] {
    for (auto& s : sessions_) s.second->SetInitialSendBitrate(start_kbps, min_kbps, max_kbps);
  });
}

// One set of packets serves all the sessions, so the tightest sets the limit: room for 1400 and
// 1200 bytes gives 1200 - 28 = 1172. This is more than a query, as it also sets the payload type
// on each session's sender.
uint32_t RtpRtcpMgr::MaxPayload(int8_t payload_type) {
  uint32_t mtu = 1500;
  for (auto& s : sessions_) {
    s.second->rtp_sender().SetSendingMediaPayloadType(payload_type);
    mtu = std::min<uint32_t>(mtu, s.second->GetMaxTransferUnit() - s.second->GetTransportOverhead());
  }
  return sessions_.empty() ? kNoSessionPayload : mtu - kIpUdpHeaders;
}

// Writes the 12-byte RTP header into each packet, keeping only the extension bit of the first
// byte. With the marker and type 96 the second byte is 0xE0. Numbers run in one series for the
// whole manager, so a packet can be stored and released by number across sessions. The SSRC stays
// zero, as the same bytes go to several sessions.
void RtpRtcpMgr::CompleteHeaders(RtpFrame& frame, int8_t payload_type, uint32_t timestamp, bool video, int* window) {
  for (RtpPacket& p : frame.packets) {
    p.data[0] = static_cast<uint8_t>(0x80 | (p.data[0] & 0x10));
    p.data[1] = static_cast<uint8_t>((p.marker ? 0x80 : 0) | (payload_type & 0x7F));
    p.data[2] = static_cast<uint8_t>(sequence_number_ >> 8);
    p.data[3] = static_cast<uint8_t>(sequence_number_);
    sequence_number_++;
    for (int i = 0; i < 4; ++i) p.data[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    std::memset(p.data + 8, 0, 4);
    if (video) {
      for (auto& s : sessions_) {
        if (!s.second->GetSendingStatus()) continue;
        int w = s.second->QuerySendWindowSizeLimit(*window);
        *window = w == INT_MAX ? INT_MAX : std::min(*window, w);
      }
    }
  }
}

// Audio skips the pacer and is handed to the sessions before the call returns, so the payload
// needs no copy. The result is -1 if packetizing fails and 0 otherwise, even when no session is
// sending.
int32_t RtpRtcpMgr::SendOutgoingData_Audio(int frame_type, int audio_level, int8_t payload_type, uint32_t timestamp,
                                           const uint8_t* payload, uint32_t length,
                                           const RTPFragmentationHeader* fragmentation) {
  int32_t result = 0;
  RunOnThread(kMsgSendAudio, [&] {
    if (!sending_) return;
    const uint32_t max = MaxPayload(payload_type);
    RtpFrame frame;
    int8_t pt = payload_type;
    if (audio_writer_.AudioFrameToRtp(frame_type, audio_level, pt, timestamp, payload, length, fragmentation, max,
                                      frame) != 0) {
      result = -1;
      return;
    }
    int window = 0;
    CompleteHeaders(frame, pt, timestamp, false, &window);
    const uint32_t now = talk_base::Time();
    for (const RtpPacket& p : frame.packets) {
      const uint16_t seq = static_cast<uint16_t>((p.data[2] << 8) | p.data[3]);
      TimeToSendPacket(0, seq, now, p.data, static_cast<uint32_t>(p.length));
    }
  });
  return result;
}

void RtpRtcpMgr::SendOutgoingData_Video(int8_t payload_type, uint32_t timestamp, const uint8_t* payload,
                                        uint32_t length, const RTPFragmentationHeader& fragmentation,
                                        const RTPVideoTypeHeader& header) {
  // Always posted, with a copy, so the encoder never waits for the network.
  std::vector<uint8_t> copy(payload, payload + length);
  auto* data = new ClosureData([this, payload_type, timestamp, copy = std::move(copy), fragmentation, header] {
    SendVideoFrame(payload_type, timestamp, copy, fragmentation, header);
  });
  thread_->Post(this, kMsgSendVideo, data);
}

// Runs from the message queue after the encoder's call has returned, so sending_ is tested at this
// point and a failure just drops the frame.
void RtpRtcpMgr::SendVideoFrame(int8_t payload_type, uint32_t timestamp, const std::vector<uint8_t>& payload,
                                const RTPFragmentationHeader& fragmentation, const RTPVideoTypeHeader& header) {
  CheckThread();
  if (!sending_ || payload.empty()) return;
  const uint32_t max = MaxPayload(payload_type);
  RtpFrame frame;
  const RTPFragmentationHeader* frag = fragmentation.fragmentationVectorSize ? &fragmentation : nullptr;
  if (video_writer_.VideoFrameToRtp(payload_type, payload.data(), static_cast<uint32_t>(payload.size()), frag,
                                    &header, max, frame) != 0) {
    return;
  }
  const uint32_t now = talk_base::Time();
  // The reference-picture acknowledgement list.
  if (header.frameType == kVideoFrameKey) {
    // Pictures before a key picture are no longer needed as references, so their acknowledgements
    // stop mattering.
    ack_list_.clear();
  } else {
    ack_list_.erase(std::remove_if(ack_list_.begin(), ack_list_.end(),
                                   [&](const AckEntry& e) { return now - e.created > kAckListExpiryMs; }),
                    ack_list_.end());
  }
  // A second entry for the same picture id would report that picture twice.
  if (std::none_of(ack_list_.begin(), ack_list_.end(),
                   [&](const AckEntry& e) { return e.pictureId == header.pictureId; })) {
    ack_list_.push_back({header.pictureId, 0, now});
  }
  int window = kStartWindow;
  CompleteHeaders(frame, payload_type, timestamp, true, &window);
  for (size_t j = 0; j < frame.packets.size(); ++j) {
    const RtpPacket& p = frame.packets[j];
    const uint16_t seq = static_cast<uint16_t>((p.data[2] << 8) | p.data[3]);
    // Packet 0 counts too: a window of 3 lets packets 0 to 3 go, four in all. INT_MAX means no
    // limit.
    if (window == INT_MAX || static_cast<int>(j) <= window) {
      pacer_->PushPacket(p.data, static_cast<uint16_t>(p.length), OutgoingQueue::kNormalPriority);
    } else {
      // Kept by the pacer too: when a session's window lets it go, it
      // leaves through the pacer behind the rest of its picture.
      pacer_->StorePacket(p.data, static_cast<uint16_t>(p.length));
      for (auto& s : sessions_) {
        if (s.second->GetSendingStatus()) s.second->StorePacket(p.data, static_cast<uint16_t>(p.length), seq, now);
      }
    }
  }
}

// Hands one packet to the sending sessions, and returns true even when there are none to take it.
bool RtpRtcpMgr::TimeToSendPacket(uint32_t /*ssrc*/, uint32_t sequence_number, uint32_t now_ms,
                                  const uint8_t* packet, uint32_t length) {
  CheckThread();
  // A stored packet goes only to the peers whose window released it.
  uint32_t to = UINT32_MAX;
  if (!released_.empty()) {
    auto it = released_.find(static_cast<uint16_t>(sequence_number));
    if (it != released_.end()) {
      to = it->second;
      // The entry goes with its packet, or a later one reusing the number after a wrap would be
      // held to the same peers.
      released_.erase(it);
    }
  }
  bool sent = false;
  for (auto& s : sessions_) {
    // One bit per channel: a mask of 4 sends to channel 2 alone, all ones to everyone who is
    // sending.
    if (s.second->GetSendingStatus() && (to >> s.first & 1u)) {
      s.second->SendBufferToNetwork(packet, static_cast<uint16_t>(length), static_cast<uint16_t>(sequence_number),
                                    now_ms);
      sent = true;
    }
  }
  if (sent && !audio_ && length >= 8) {
    const uint32_t timestamp = static_cast<uint32_t>(packet[4]) << 24 | static_cast<uint32_t>(packet[5]) << 16 |
                               static_cast<uint32_t>(packet[6]) << 8 | packet[7];
    send_stages_.Mark(timestamp, kFirstPacketOut, now_ms);
    send_stages_.MarkLatest(timestamp, kLastPacketOut, now_ms);
  }
  return true;
}

// Works out whether at least one session is sending. The reporting channel is judged by the
// argument and the others by asking them, so the answer does not depend on the reporter's own
// flag. The pacer is switched only when the combined answer flips.
void RtpRtcpMgr::onSendingStatusChanged(int channel, bool sending) {
  CheckThread();
  bool now_sending = channel >= 0 && sending;
  for (auto& s : sessions_) {
    if (s.first != channel && s.second->GetSendingStatus()) now_sending = true;
  }
  if (now_sending != sending_) {
    sending_ = now_sending;
    if (pacer_) pacer_->Enable(sending_);
  }
}

// One stream serves every peer, so the weakest sets the terms: audio passes on the highest loss,
// video the lowest target rate and the longest round trip. With no video session sending, the last
// reported rate stands.
void RtpRtcpMgr::onPacketLossStatisticsUpdate(uint32_t now_ms) {
  CheckThread();
  if (audio_) {
    uint32_t max_fraction = 0, frame_length = 0;
    uint32_t flags = UINT32_MAX;
    for (auto& s : sessions_) {
      flags = std::min(flags, s.second->GetJitterBufferFlags());
      if (!s.second->GetSendingStatus()) continue;
      max_fraction = std::max<uint32_t>(max_fraction, s.second->GetRemoteFractionLost());
      if (now_ms - s.second->GetRemoteTimeReceived() < 1200) {
        frame_length = std::max(frame_length, s.second->GetRemoteFrameLength());
      }
    }
    if (audio_feedback_) {
      audio_feedback_->OnStatisticsUpdate(max_fraction, frame_length, sessions_.empty() ? 2 : static_cast<int>(flags & 2),
                                          now_ms);
    }
    return;
  }
  uint32_t b = UINT32_MAX;
  uint16_t r = 0;
  bool any = false;
  for (auto& s : sessions_) {
    if (!s.second->GetSendingStatus()) continue;
    any = true;
    b = std::min(b, s.second->GetTargetSendBitrateKbit(now_ms) * 1000);
    uint16_t rtt = 0;
    if (s.second->GetRemoteRTT(&rtt) == 0) r = std::max(r, rtt);
  }
  if (!any) return;
  double n = 0;
  for (auto& s : sessions_) {
    const double total = s.second->GetSendingTotalBitrateBps();
    const double nack = s.second->GetSendingNackBitrateBps();
    // Estimates what NACK traffic will take from its present share; the 1 avoids dividing by zero.
    // With a target of 1000000, a total of 999999 and 100000 for NACK, n is 100000, which leaves
    // the encoder 900000 bit/s and the pacer 900 kbit/s.
    n = std::max(n, nack * (s.second->GetTargetSendBitrateKbit(now_ms) * 1000.0) / (total + 1));
  }
  // The floor keeps the rate positive when n exceeds b, which the unsigned cast below relies on.
  const double rate = std::max(static_cast<double>(b) - n, 30000.0);
  if (video_feedback_) video_feedback_->OnNetworkChanged(static_cast<uint32_t>(rate), r);
  if (pacer_) pacer_->UpdateBitrateLimits(static_cast<int>(rate / 1000));
}

// True if at least one sending peer in mode 1 cannot send now; `mode` gets the lowest mode among
// the sending peers. When nothing is sending, `mode` is not written, so the caller must set it
// beforehand.
bool RtpRtcpMgr::HaveCongestion(int* mode) {
  bool result = false;
  RunOnThread(kMsgHaveCongestion, [&] {
    if (!sending_) return;
    int m = INT_MAX;
    for (auto& s : sessions_) {
      if (!s.second->GetSendingStatus()) continue;
      m = std::min(m, s.second->CongestionMode());
      if (s.second->CongestionMode() == 1 && !s.second->TxCanSendSafe()) result = true;
    }
    *mode = m;
  });
  return result;
}

// Clears the way for a key picture. Switching the pacer off and on drops what it had queued, and
// the release table is emptied too, since its entries would wait for packets that no longer come.
void RtpRtcpMgr::OnIdrFrame(bool restore_window) {
  RunOnThread(kMsgIdrFrame, [&] {
    if (sending_ && pacer_) {
      pacer_->Enable(false);
      pacer_->Enable(true);
    }
    released_.clear();
    for (auto& s : sessions_) {
      if (!s.second->GetSendingStatus()) continue;
      if (s.second->CongestionMode() == 1) s.second->TxResetSafe(restore_window);
      else s.second->KeyPictureStarted();
    }
  });
}

// The channel is ignored because a key picture goes to all the peers, whoever asked.
void RtpRtcpMgr::onReceivedIntraFrameRequest(int) {
  if (video_feedback_) video_feedback_->OnReceivedIntraFrameRequest();
}

void RtpRtcpMgr::onReceivedSliceLossIndication(int, uint8_t picture_id) {
  if (video_feedback_) video_feedback_->OnSLIReceived(picture_id);
}

void RtpRtcpMgr::OnNackSent(int channel, uint32_t bytes) {
  if (video_feedback_) video_feedback_->OnNackSent(channel, bytes);
}

// The id is cut to 16 bits to match the list. One that has expired or predates the last key
// picture matches nothing, and a repeated acknowledgement sets the same bit again.
void RtpRtcpMgr::onReceivedReferencePictureSelectionIndication(int channel, uint64_t picture_id) {
  CheckThread();
  if (channel < 0 || channel >= kMaxChannels) return;
  for (AckEntry& e : ack_list_) {
    if (e.pictureId == static_cast<uint16_t>(picture_id)) e.mask |= 1u << channel;
  }
  ReportAckedPictures();
}

}  // namespace webrtc
