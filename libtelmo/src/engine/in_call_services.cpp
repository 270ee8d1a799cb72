// Services while a call runs: DTMF and call progress of telephone calls, the
// ZRTP short authentication string, connection quality, the camera stop on
// too little bandwidth, and the media channels' road to the transport (in
// part_events.cpp). Everything here runs on "voip.w".
#include <ctime>
#include <string>

#include "base/timeutils.h"
#include "engine/voip2_impl_internal.h"

namespace voip2 {

using namespace flow;

namespace {

// RTCP application packet names as the media path hands them over: the
// first character in the lowest byte.
constexpr unsigned AppName(char a, char b, char c, char d) {
  return static_cast<unsigned>(static_cast<unsigned char>(a)) |
         static_cast<unsigned>(static_cast<unsigned char>(b)) << 8 |
         static_cast<unsigned>(static_cast<unsigned char>(c)) << 16 |
         static_cast<unsigned>(static_cast<unsigned char>(d)) << 24;
}
constexpr unsigned kAppHangUp = AppName('B', 'Y', 'E', ' ');
constexpr unsigned kAppAnswered = AppName('T', 'A', 'L', 'K');

// After the user turns video on again following an automatic stop, the next
// automatic stop waits this long.
constexpr uint32_t kVideoStopHoldOffMs = 7200000;

constexpr DeviceType kVideoCapturing = static_cast<DeviceType>(2);
constexpr DeviceStatus kDeviceStoppedForBandwidth = static_cast<DeviceStatus>(4);

int HangUpReason(const std::string& text) {
  if (text == "BUSY")
    return ProtocolReaderResult::DeclineEx_Busy;
  if (text == "WRONG NUMBER")
    return 5;
  return ProtocolReaderResult::DeclineEx_Declined;
}

}  // namespace

void Voip2Impl::onAppSendAndPlayOobDTMF(const std::string& peer, int event, int lengthMs, int attenuationDb) {
  ON_WORKER_OR_POST(kMsgSendAndPlayOobDTMF, &Voip2Impl::onAppSendAndPlayOobDTMF, peer, event, lengthMs,
                    attenuationDb);
  trace("onAppSendAndPlayOobDTMF", peer, event, lengthMs, attenuationDb);
  SessionState_t* session = findSession(peer);
  if (!session || !session->get_pstn_flag())
    return;
  const SessionState state = session->get_session_state();
  if (state != SessionState_OutgoingAllocated && state != SessionState_Active)
    return;
  session->SendOobDTMF(event);
  if (soundMgr_)
    soundMgr_->PlayDTMFTone(event, lengthMs, attenuationDb);
}

void Voip2Impl::onAppGetCipherSAS(const std::string& peer, std::string* sas) {
  ON_WORKER_OR_SEND(kMsgGetCipherSAS, &Voip2Impl::onAppGetCipherSAS, peer, sas);
  trace("onAppGetCipherSAS", peer);
  const SessionState_t* session = findSession(peer);
  if (!session || !transportMgr_)
    return;
  // A SAS means something only once the peer's hello hash from the
  // signalling has been checked against its ZRTP hello.
  voip::ZrtpState zrtp;
  session->get_connection_state(nullptr, nullptr, &zrtp);
  if (zrtp == voip::ZrtpState_SecureVerified)
    *sas = transportMgr_->GetZrtpSAS(peer);
}

void Voip2Impl::onVoipMediaAppData(const std::string& peer, unsigned char subtype, unsigned name,
                                   const std::string& data) {
  ON_WORKER_OR_POST(kMsgMediaAppData, &Voip2Impl::onVoipMediaAppData, peer, subtype, name, data);
  trace("onVoipMediaAppData", peer, subtype, name, data);
  // Call progress comes this way only from a telephone gateway.
  const SessionState_t* session = findSession(peer);
  if (!session || !session->get_pstn_flag())
    return;
  im::SessionGuid guid;
  switch (session->get_session_state()) {
    case SessionState_OutgoingAllocated:
      guid = session->outgoing.allocatedGuid;
      break;
    case SessionState_Active:
      guid = session->active.guid;
      break;
    default:
      return;
  }
  if (name == kAppHangUp)
    onImOutgoingDeclined(peer, static_cast<unsigned>(time(nullptr)), guid, std::string(), HangUpReason(data));
  else if (name == kAppAnswered)
    onImOutgoingAccepted(peer, guid, std::string(), false);
}

void Voip2Impl::onVoipConnectionQualityChanged(const std::string& peer, voip::ConnectionQuality quality) {
  ON_WORKER_OR_POST(kMsgConnectionQualityChanged, &Voip2Impl::onVoipConnectionQualityChanged, peer, quality);
  trace("onVoipConnectionQualityChanged", peer, quality);
  const SessionState_t* session = findSession(peer);
  if (!session || quality < 0 || quality > 2)
    return;
  Signal_SessionEvent(session->account_uid(), peer, GuidText(session->active.guid),
                      static_cast<SessionEvent>(SessionEvent_Quality0 + quality));
}

void Voip2Impl::applyOutgoingVideo(bool on) {
  for (const auto& entry : sessions_)
    if (entry.second->get_session_state() == SessionState_Active)
      entry.second->EnableOutgoingVideo(on);
  if (transportMgr_)
    transportMgr_->UpdateOutgoingMediaState(outgoingAudio_, on);
  if (layoutMgr_)
    layoutMgr_->SetCameraEnabled(on);
  if (soundMgr_)
    soundMgr_->SetOutgoingVideoEnabled(on);
}

void Voip2Impl::onVoipTooSmallBandwidthForVideo() {
  ON_WORKER_OR_POST(kMsgTooSmallBandwidthForVideo, &Voip2Impl::onVoipTooSmallBandwidthForVideo);
  trace("onVoipTooSmallBandwidthForVideo");
  if (!videoShutdownOnLowBandwidth_ || !outgoingVideo_ || !cameraMgr_)
    return;
  const std::string camera = cameraMgr_->CameraGetSelectedDeviceUid();
  if (camera.empty())
    return;
  if (videoReenableTime_ != 0 && talk_base::TimeIsLater(talk_base::Time(), videoReenableTime_ + kVideoStopHoldOffMs))
    return;
  if (auto* stat = Stat())
    stat->BandwidthLowForVideo();
  cameraMgr_->CameraStop();
  Signal_DeviceStatusChanged(kVideoCapturing, camera, kDeviceStoppedForBandwidth);
  // What the user asked for stays; the camera is off until they ask again.
  applyOutgoingVideo(false);
  for (const auto& entry : sessions_) {
    if (entry.second->get_session_state() != SessionState_Active)
      continue;
    Signal_SessionEvent(entry.second->account_uid(), entry.first, GuidText(entry.second->active.guid),
                        SessionEvent_VideoStoppedLowBandwidth);
    break;
  }
  videoShutdownForBandwidth_ = true;
  videoReenableTime_ = 0;
}

}  // namespace voip2
