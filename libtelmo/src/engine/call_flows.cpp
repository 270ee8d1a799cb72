// What every call flow shares: finding and removing sessions, starting a
// session's media, configuring an active one, and the one teardown routine.
#include <utility>

#include "log/engine_log.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/voip2_impl_internal.h"
#include "signalling/signaling_data.h"

namespace voip2 {

using namespace flow;

SessionState_t* Voip2Impl::findSession(const std::string& peer) const {
  KIT_RUN_ON(workerThread_.get());
  auto it = sessions_.find(peer);
  return it == sessions_.end() ? nullptr : it->second.get();
}

std::unique_ptr<SessionState_t> Voip2Impl::takeSession(const std::string& peer) {
  KIT_RUN_ON(workerThread_.get());
  auto it = sessions_.find(peer);
  if (it == sessions_.end())
    return nullptr;
  std::unique_ptr<SessionState_t> session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

bool Voip2Impl::isGroupChatPeer(const std::string& peer) const {
  return IsGroupChatPeer(peer);
}

void Voip2Impl::postDelayedTimer(uint32_t id, unsigned seconds, talk_base::MessageData* payload) {
  if (!workerThread_) {
    talk_base::ReleaseMsgData(payload);
    return;
  }
  // Keeps a huge configured time-out from wrapping into a negative delay.
  const uint64_t ms = static_cast<uint64_t>(seconds) * 1000u;
  const int delay = ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(ms);
  workerThread_->PostDelayed(delay, this, id, payload);
}

bool Voip2Impl::startCall(SessionState_t* session, bool holdCandidates, const im::SessionAllocPrms& allocation) {
  KIT_RUN_ON(workerThread_.get());
  const std::string peer = session->email();
  if (auto* stat = Stat()) {
    stat->MicrophonePermission(OsPermissionChecker::Instance().GetMicrophonePermission());
    stat->CameraPermission(OsPermissionChecker::Instance().GetCameraPermission());
  }
  updateCameraState();
  if (codecMgr_)
    codecMgr_->PeerAdd(peer, session->get_pstn_flag());
  if (session->is_zambrel()) {
    if (layoutMgr_)
      layoutMgr_->SetChannelStatus(peer, static_cast<webrtc::ChannelStatus>(1));
  } else {
    if (!transportMgr_) {
      TLOG(LS_ERROR) << "call to " << peer << ": no transport";
      return false;
    }
    if (!transportMgr_->CreateTransportChannel(peer, session, session->call_id(), session->get_pstn_flag(),
                                               holdCandidates, &allocation, false)) {
      TLOG(LS_ERROR) << "call to " << peer << ": transport channel refused";
      return false;
    }
  }
  if (!session->CreateMediaChannel()) {
    TLOG(LS_ERROR) << "call to " << peer << ": media channel refused";
    return false;
  }
  if (!soundMgr_ && voeWrap_ && !session->is_zambrel() && !callPlayoutStarted_)
    callPlayoutStarted_ = voeWrap_->StartPlayoutDevice();
  if (sessions_.size() == 1) {
    videoReenableTime_ = 0;
    videoShutdownForBandwidth_ = false;
  }
  return true;
}

void Voip2Impl::configureActiveMediaSession(SessionState_t* session) {
  session->EnableOutgoingVoice(voiceEnabled());
  session->EnableOutgoingVideo(cameraEnabled());
  bool audio = true;
  session->get_incoming_media_state(&audio, nullptr);
  session->set_incoming_media_state(audio, session->active.video);
  unsigned active = 0;
  for (const auto& entry : sessions_)
    active += entry.second->get_session_state() == SessionState_Active;
  if (active == 1 && voeWrap_)
    voeWrap_->ConfigureAudioProcessing();
}

std::string Voip2Impl::writeDeclineSignalingData(bool alreadyInvited) const {
  SignalingDataWriter writer;
  writer.WriteAlreadyInvited(alreadyInvited);
  return writer.Serialize();
}

void Voip2Impl::destroyCall(std::unique_ptr<SessionState_t> session, SessionEvent event, const im::SessionGuid* guid,
                            bool sendDecline) {
  KIT_RUN_ON(workerThread_.get());
  if (!session)
    return;
  const std::string peer = session->email();
  const bool wasActive = session->get_session_state() == SessionState_Active;
  if (soundMgr_)
    soundMgr_->RemovePeer(peer, event);
  if (layoutMgr_)
    layoutMgr_->RemovePeer(peer, event, wasActive);
  if (guid) {
    if (sendDecline)
      session->Send_SessionDecline(*guid, writeDeclineSignalingData(false), transportMgr_.get(), event == 141);
    if (event >= 128 && event <= 131 && msgQueue_)
      msgQueue_->onDeclineReceived(*guid, peer);
  }
  abortSnapRecording(session.get(), SnapRecording_PreviewEnded);
  im::SessionGuid zero;
  Signal_SessionEvent(session->account_uid(), peer, guid ? GuidText(*guid) : GuidText(zero), event);
  session->DestroyMediaChannel();
  if (transportMgr_ && !session->is_zambrel())
    transportMgr_->DestroyTransportChannel(peer);
  const int callId = session->call_id();
  session.reset();
  if (auto* stat = Stat()) {
    stat->MicrophonePermission(OsPermissionChecker::Instance().GetMicrophonePermission());
    stat->CameraPermission(OsPermissionChecker::Instance().GetCameraPermission());
    stat->voip2_CallDestroyed(callId, event);
  }
  if (wasActive)
    removedActiveUnverifiedChilder(peer);
  if (codecMgr_)
    codecMgr_->PeerRemove(peer);
  check_rtpdump_state();
  if (sessions_.empty()) {
    if (callPlayoutStarted_ && voeWrap_)
      voeWrap_->StopPlayoutDevice();
    callPlayoutStarted_ = false;
    // Who our members named matters only while we are in a call.
    announcedMembers_.clear();
    heldAddMe_.clear();
    if (displayWatchdog_)
      displayWatchdog_->BlockScreensaver(false);
    if (osMonitor_)
      osMonitor_->StopOsMonitor();
  }
  updateCameraState();
}

std::string Voip2Impl::GuidText(const im::SessionGuid& guid) { return guid.IsGuidZero() ? std::string() : guid.ToString(); }

void Voip2Impl::onAppCallDecline(const std::string& peer, bool busy, bool broadcast) {
  ON_WORKER_OR_POST(kMsgCallDecline, &Voip2Impl::onAppCallDecline, peer, busy, broadcast);
  trace("onAppCallDecline", peer, busy, broadcast);
  SessionState_t* found = findSession(peer);
  if (!found)
    return;
  if (auto* stat = Stat())
    stat->voip2_CallStop(found->call_id());
  const SessionState before = found->get_session_state();
  if (broadcast && (before == SessionState_Active ||
                    (before == SessionState_OutgoingAllocated && found->outgoing.inviteSent)))
    broadcastConfRemovePeer(peer);
  std::unique_ptr<SessionState_t> session = takeSession(peer);
  const SessionEvent ended = SessionEvent_StoppedHere;
  switch (session->get_session_state()) {
    case SessionState_OutgoingWaitingAlloc:
      destroyCall(std::move(session), ended, nullptr, false);
      break;
    case SessionState_OutgoingAllocated: {
      const im::SessionGuid guid = session->outgoing.allocatedGuid;
      const bool invited = session->outgoing.inviteSent;
      destroyCall(std::move(session), ended, &guid, invited);
      break;
    }
    case SessionState_IncomingOffer: {
      const im::SessionGuid guid = session->incoming.guid;
      destroyCall(std::move(session), busy ? SessionEvent_DeclinedBusyHere : ended, &guid, true);
      break;
    }
    case SessionState_Active: {
      const im::SessionGuid guid = session->active.guid;
      destroyCall(std::move(session), ended, &guid, true);
      break;
    }
  }
}

void Voip2Impl::onAppCallStop() {
  ON_WORKER_OR_POST(kMsgCallStop, &Voip2Impl::onAppCallStop);
  trace("onAppCallStop");
  if (findSession(kZambrelPeer))
    destroyCall(takeSession(kZambrelPeer), SessionEvent_StoppedHere, nullptr, false);
  std::vector<std::string> peers;
  for (const auto& entry : sessions_) {
    const SessionState_t& s = *entry.second;
    // Offers still waiting for the user keep ringing.
    if (s.get_session_state() == SessionState_IncomingOffer && !s.incoming.accepted)
      continue;
    peers.push_back(entry.first);
  }
  for (const std::string& peer : peers)
    onAppCallDecline(peer, false, false);
}

}  // namespace voip2
