#include "engine/call_session.h"

#include <chrono>
#include <thread>

#include "log/engine_log.h"
#include "engine/engine_observers.h"
#include "services/callstat_services.h"
#include "services/engine_parts.h"

namespace voip2 {

const char kZambrelPeer[] = "@zambrel";
const char kPstnMark[] = "@pstn";

bool IsZambrelPeer(const std::string& peer) { return peer == kZambrelPeer; }
bool IsPstnPeer(const std::string& peer) { return peer.find(kPstnMark) != std::string::npos; }

bool IsAllowedSessionMove(SessionState from, SessionState to, bool zambrel) {
  switch (from) {
    case SessionState_OutgoingWaitingAlloc:
      return to == SessionState_OutgoingAllocated || (zambrel && to == SessionState_Active);
    case SessionState_OutgoingAllocated:
    case SessionState_IncomingOffer:
      return to == SessionState_Active;
    default:
      return false;
  }
}

namespace {

voip::call_stat::CallStatInt* Stat() { return voip::call_stat::CallStatInt::Get(); }

// The writer of a telephone call is given the number, the text before "@pstn".
std::string WriterPeer(const std::string& peer, bool pstn) {
  if (!pstn)
    return peer;
  size_t mark = peer.find(kPstnMark);
  return mark == std::string::npos ? peer : peer.substr(0, mark);
}

// Name of the RTCP hang-up packet; the transport writes it in network order,
// so the wire carries 0x20 0x45 0x59 0x42.
constexpr unsigned kPstnHangupName = 0x20455942;
constexpr int kPstnHangupPackets = 5;
constexpr int kPstnHangupGapMs = 10;

}  // namespace

SessionBase::SessionBase(SessionState state, int callId, const std::string& account, const std::string& peer,
                         bool pstn, ProtocolWriter* writer)
    : callId_(callId),
      account_(account),
      writerPeer_(peer),
      email_(peer),
      pstn_(pstn),
      zambrel_(IsZambrelPeer(peer)),
      state_(state),
      writer_(writer) {}

SessionBase::~SessionBase() = default;

bool SessionBase::set_session_state(SessionState state) {
  if (!IsAllowedSessionMove(state_.load(), state, zambrel_)) {
    TLOG(LS_ERROR) << "session " << email_ << ": refused state move " << state_.load() << " -> " << state;
    return false;
  }
  state_ = state;
  return true;
}

void SessionBase::get_connection_state(voip::ConnectionState* audio, voip::ConnectionState* video,
                                       voip::ZrtpState* zrtp) const {
  if (audio)
    *audio = audioState_;
  if (video)
    *video = videoState_;
  if (zrtp)
    *zrtp = zrtpState_;
}

void SessionBase::set_connection_state(voip::ConnectionState audio, voip::ConnectionState video,
                                       voip::ZrtpState zrtp) {
  audioState_ = audio;
  videoState_ = video;
  zrtpState_ = zrtp;
}

bool SessionBase::connected_priv(bool audio, bool video) const {
  bool up = true;
  if (audio && video)
    up = audioState_ != voip::ConnectionState_NotConnected || videoState_ != voip::ConnectionState_NotConnected;
  else if (audio)
    up = audioState_ != voip::ConnectionState_NotConnected;
  else if (video)
    up = videoState_ != voip::ConnectionState_NotConnected;
  // Media count only once they are keyed, or the peer has no ZRTP at all.
  if (zrtpState_ == voip::ZrtpState_Negotiating || zrtpState_ == voip::ZrtpState_Error)
    return false;
  return up;
}

bool SessionBase::IsAddressedBy(const std::string& sender) const {
  return !sender.empty() && (sender == email_ || (pstn_ && sender == WriterPeer(email_, true)));
}

im::SessionGuid SessionBase::current_guid() const {
  switch (state_.load()) {
    case SessionState_OutgoingWaitingAlloc:
      return outgoing.guid;
    case SessionState_OutgoingAllocated:
      return outgoing.allocatedGuid;
    case SessionState_IncomingOffer:
      return incoming.guid;
    default:
      return active.guid;
  }
}

void SessionBase::Send_SessionAlloc(const im::SessionGuid& guid) const {
  if (zambrel_)
    return;
  if (writer_)
    writer_->Send_SessionAlloc(WriterPeer(writerPeer_, pstn_), guid, pstn_);
  if (auto* stat = Stat())
    stat->sig_AllocSent(callId_);
}

void SessionBase::Send_SessionInvite(const im::SessionGuid& guid, const std::string& data,
                                     const im::SessionAllocPrms& prms, bool video) const {
  if (zambrel_)
    return;
  if (writer_)
    writer_->Send_SessionInvite(writerPeer_, guid, data, prms, video);
  if (auto* stat = Stat()) {
    stat->sig_GuidAssigned(callId_, guid.data());
    stat->sig_InviteSent(callId_, video, data);
  }
}

void SessionBase::Send_SessionAccept(const im::SessionGuid& guid, const std::string& data, bool video) const {
  if (zambrel_)
    return;
  if (writer_)
    writer_->Send_SessionAccept(writerPeer_, guid, data, video);
  if (auto* stat = Stat())
    if (stat->CallIdFromGuid(writerPeer_, guid.data(), im::SessionGuid::kSize) == callId_)
      stat->sig_AnswerOrHangupSent(callId_, 0, video, data);
}

void SessionBase::Send_SessionDecline(const im::SessionGuid& guid, const std::string& data,
                                      voip::TransportMgr* transport, bool busy) const {
  if (zambrel_)
    return;
  if (pstn_) {
    // The telephone gateway hears the hang-up on the media path; a few copies
    // survive a lost packet.
    for (int i = 0; i < kPstnHangupPackets; ++i) {
      if (transport)
        transport->SendAppDataRTCP(email_, 0, kPstnHangupName, guid.data(), im::SessionGuid::kSize);
      std::this_thread::sleep_for(std::chrono::milliseconds(kPstnHangupGapMs));
    }
  } else if (writer_) {
    writer_->Send_SessionDecline(writerPeer_, guid, data, busy);
  }
  if (auto* stat = Stat())
    if (stat->CallIdFromGuid(writerPeer_, guid.data(), im::SessionGuid::kSize) == callId_)
      stat->sig_AnswerOrHangupSent(callId_, busy ? 2 : 1, false, data);
}

void SessionBase::Send_TransportMsg(const im::SessionGuid& guid, const std::string& data) const {
  if (zambrel_)
    return;
  if (writer_)
    writer_->Send_TransportMsg(writerPeer_, guid, data);
  if (auto* stat = Stat())
    stat->sig_TransportMsgSent(callId_, data);
}

// Conference records travel as transport messages.
void SessionBase::Send_ConfMessage(const im::SessionGuid& guid, const std::string& data) const {
  Send_TransportMsg(guid, data);
}

// ---- SessionState_t

SessionState_t::SessionState_t(SessionState state, int callId, const std::string& account, const std::string& peer,
                               bool pstn, ProtocolWriter* writer, voip::MediaChannelObserver* mediaObserver)
    : SessionBase(state, callId, account, peer, pstn, writer), mediaObserver_(mediaObserver) {}

SessionState_t::~SessionState_t() = default;

SessionState_t* SessionState_t::CreateSession(SessionState state, VoipConnectionInt& connection,
                                              talk_base::Thread* worker, const std::string& account,
                                              const std::string& peer, layout::TLayoutManager* frameCallback,
                                              bool pstn, voip::VoEWrap* voice, voip::ViEWrap* video,
                                              voip::MediaChannelObserver* mediaObserver,
                                              ZambrelChannelObserver* zambrelObserver, AccountType accountType,
                                              int callId) {
  ProtocolWriter* writer = ProtocolWriter::CreateProtocolWriter(accountType, connection, account);
  std::unique_ptr<SessionState_t> session(
      new SessionState_t(state, callId, account, peer, pstn, writer, mediaObserver));
  if (!session->init(voice, video, frameCallback, worker, zambrelObserver)) {
    if (auto* stat = Stat())
      stat->voip2_CallDestroyed(callId, SessionEvent_CreateFailed);
    return nullptr;
  }
  return session.release();
}

bool SessionState_t::init(voip::VoEWrap* voice, voip::ViEWrap* video, layout::TLayoutManager* frameCallback,
                          talk_base::Thread* worker, ZambrelChannelObserver* zambrelObserver) {
  // Without a voice or video engine the mask preview runs without a channel
  // and refuses snaps.
  if (is_zambrel()) {
    if (voice && video && worker && zambrelObserver)
      zambrelChannel_ = std::make_unique<ZambrelChannel>(*voice, *video, *worker, *zambrelObserver);
    return true;
  }
  if (!mediaObserver_)
    return false;
  media_ = voip::GetEngineParts().CreateMediaChannel(voice, video, call_id(), get_pstn_flag(), email(),
                                                     *mediaObserver_, frameCallback);
  return true;
}

bool SessionState_t::CreateMediaChannel() {
  if (zambrelChannel_)
    return zambrelChannel_->CreateZambrelChannel();
  return media_ ? media_->CreateMediaChannel() : true;
}

void SessionState_t::DestroyMediaChannel() {
  if (zambrelChannel_)
    zambrelChannel_->DestroyZambrelChannel();
  if (media_)
    media_->DestroyMediaChannel();
}

bool SessionState_t::StartRecording(const std::string& name, bool firstFramePreview, voip::VoipSnapMode mode,
                                    int chunkSeconds) {
  if (!zambrelChannel_ || !zambrelChannel_->StartZambrelRecording(name, firstFramePreview, mode, chunkSeconds))
    return false;
  snapName_ = name;
  return true;
}

bool SessionState_t::StopRecording_WaitRecordingComplete(unsigned& width, unsigned& height) {
  snapName_.clear();
  width = height = 0;
  return zambrelChannel_ && zambrelChannel_->StopZambrelRecording_WaitRecordingComplete(width, height);
}

void SessionState_t::StopRecording_DeleteFile() {
  snapName_.clear();
  if (zambrelChannel_)
    zambrelChannel_->StopZambrelRecording_DeleteFile(nullptr);
}

bool SessionState_t::SetEffect(int slot, voip::e_AudioEffect effect) {
  return zambrelChannel_ && zambrelChannel_->SetEffect(slot, effect);
}

void SessionState_t::SetPitch(float pitch) {
  if (zambrelChannel_)
    zambrelChannel_->SetPitch(pitch);
}

void SessionState_t::EnableOutgoingVoice(bool on) {
  if (is_zambrel())
    return;
  if (media_)
    media_->EnableOutgoingVoice(on);
  if (auto* stat = Stat())
    stat->jc_OutgoingMediaUpdated_Audio(call_id(), on);
}

void SessionState_t::EnableOutgoingVideo(bool on) {
  if (is_zambrel())
    return;
  if (media_)
    media_->EnableOutgoingVideo(on);
  if (auto* stat = Stat())
    stat->jc_OutgoingMediaUpdated_Video(call_id(), on);
}

void SessionState_t::set_incoming_media_state(bool audio, bool video) {
  if (media_)
    media_->UpdateIncomingVideoState(video);
  incomingAudio_ = audio;
  incomingVideo_ = video;
}

void SessionState_t::get_incoming_media_state(bool* audio, bool* video) const {
  if (audio)
    *audio = incomingAudio_;
  if (video)
    *video = incomingVideo_;
}

void SessionState_t::UpdateConnectionStateAudio(bool on) {
  if (media_)
    media_->UpdateConnectionStateAudio(on);
}

void SessionState_t::UpdateConnectionStateVideo(bool on) {
  if (media_)
    media_->UpdateConnectionStateVideo(on);
}

void SessionState_t::SetVideoPathOverhead(unsigned bytes) {
  if (media_)
    media_->SetVideoPathOverhead(bytes);
}

void SessionState_t::SetJitterBufferFlags(unsigned flags) {
  if (media_)
    media_->SetJitterBufferFlags(flags);
}

void SessionState_t::SendOobDTMF(int event) {
  if (media_)
    media_->SendOobDTMF(event);
}

bool SessionState_t::IsRtcpPacket(const uint8_t* data, unsigned length) {
  if (!data || length < 2)
    return false;
  unsigned type = data[1] & 0x7F;
  return type >= 64 && type <= 95 && type != 69;
}

void SessionState_t::RecvMediaPacket(const std::string& peer, bool audio, const uint8_t* data, unsigned length) {
  if (is_zambrel() || !data || length == 0)
    return;
  const bool rtcp = IsRtcpPacket(data, length);
  if (get_session_state() == SessionState_OutgoingAllocated && !rtcp) {
    // The first media of either kind may accept a call whose acceptance
    // message is late.
    std::atomic<bool>& started = audio ? audioRecvStarted_ : videoRecvStarted_;
    if (!started.exchange(true) && mediaObserver_)
      mediaObserver_->OnMediaRecvStreamStarted(email(), audio);
  }
  if (get_session_state() != SessionState_Active || !media_)
    return;
  if (audio)
    media_->RecvAudioPacket(data, length);
  else
    media_->RecvVideoPacket(data, length);
}

}  // namespace voip2
