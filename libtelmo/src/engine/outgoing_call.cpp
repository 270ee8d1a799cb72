// An outgoing call from CallStart to an active session: the session, its
// allocation, the transport, the invite with its signalling data, ringing,
// and the peer's acceptance. Everything runs on "voip.w".
#include <utility>
#include <vector>

#include "log/engine_log.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/voip2_impl_internal.h"
#include "signalling/signaling_data.h"

namespace voip2 {

using namespace flow;

// Works in a fixed order: refuse duplicates, clear away what cannot run beside the new call,
// choose the GUID, create and register the session. The preview then becomes active within this
// call, while other calls wait for processAllocationParameters.
void Voip2Impl::onAppStartCall(const std::string& peer) {
  ON_WORKER_OR_POST(kMsgStartCall, &Voip2Impl::onAppStartCall, peer);
  trace("onAppStartCall", peer);
  if (peer.empty()) {
    TLOG(LS_WARNING) << "call start without a peer id refused";
    return;
  }
  // Sessions are keyed by peer, so a second start for the same peer changes nothing.
  if (sessions_.count(peer))
    return;
  // The peer may also be a participant of an incoming offer that is still unanswered and stored
  // under another peer's key. That offer already covers them, so no second call is made.
  for (const auto& entry : sessions_) {
    const SessionState_t& s = *entry.second;
    if (s.get_session_state() == SessionState_IncomingOffer && s.incoming.participants.count(peer))
      return;
  }

  const bool zambrel = IsZambrelPeer(peer);
  if (zambrel && !sessions_.empty()) {
    std::vector<std::string> peers;
    // The keys are copied first, because declining a call can remove its entry from sessions_ and
    // would invalidate an iterator over it.
    for (const auto& entry : sessions_)
      peers.push_back(entry.first);
    for (const std::string& other : peers)
      onAppCallDecline(other, false, false);
  }
  // The opposite case: a real call ends the preview. It leaves the map before anything below
  // searches sessions_, so the conference lookup cannot meet it.
  if (!zambrel && findSession(kZambrelPeer)) {
    std::unique_ptr<SessionState_t> preview = takeSession(kZambrelPeer);
    // A copy, because destroyCall receives the session itself and a pointer into it could dangle
    // before the GUID was last used.
    const im::SessionGuid guid = preview->active.guid;
    destroyCall(std::move(preview), SessionEvent_StoppedHere, &guid, true);
  }

  bool wired = false;
  // The monitor reports the headset through wired, which stays false without a monitor. The
  // preview never asks for proximity monitoring, whatever the setting.
  if (osMonitor_)
    osMonitor_->StartOsMonitor(wired, zambrel ? false : proximityMonitoring_);
  wiredHeadset_ = wired;
  if (soundMgr_) {
    soundMgr_->SetWiredHeadsetOn(wired);
    if (!zambrel)
      soundMgr_->AddPeer(peer, Sound(0));
  }

  auto* stat = Stat();
  // Without a statistics object the session carries -1 as its call id.
  const int callId = stat ? stat->voip2_CallStart(peer) : -1;

  const bool groupChat = isGroupChatPeer(peer);
  // A call started while another runs joins its conference: same GUID, same
  // allocation.
  im::ConfGuid conference;
  const im::SessionAllocPrms* conferenceAllocation = nullptr;
  // Asked before the new session enters sessions_, so it can only find calls that were there
  // earlier. Both outputs are used only when this is true.
  const bool inConference = !groupChat && !zambrel && findCurrentConferenceGuid(&conference, &conferenceAllocation);
  im::SessionGuid guid;
  // The order matters: a chat's id wins over a running conference, and a random GUID is made only
  // for a native account with neither. Other accounts start with the zero GUID, and the allocation
  // brings the one the call goes on with.
  if (groupChat)
    guid.FromChatId(peer);
  else if (inConference)
    guid = conference;
  else if (accountType_ == AccountType_Native)
    guid.SetRandomSessionGuid();
  else
    guid.SetToZero();

  // Signalled before the session is created, so a failed creation shows up as a pair of events:
  // outgoing, then CreateFailed.
  Signal_SessionEvent(account_, peer, GuidText(guid), (outgoingVideo_ ? SessionEvent_OutgoingWithVideo : SessionEvent_OutgoingWithoutVideo));

  std::unique_ptr<SessionState_t> created(SessionState_t::CreateSession(
      SessionState_OutgoingWaitingAlloc, *this, workerThread_.get(), account_, peer, layoutMgr_.get(),
      IsPstnPeer(peer), voeWrap_.get(), vieWrap_.get(), this, this, accountType_, callId));
  // At this point the session is not in sessions_ and neither the layout nor the screensaver has
  // been touched.
  if (!created) {
    if (soundMgr_)
      soundMgr_->RemovePeer(peer, SessionEvent_CreateFailed);
    Signal_SessionEvent(account_, peer, GuidText(guid), SessionEvent_CreateFailed);
    return;
  }
  // Stays valid after the move into sessions_ below, since that moves the ownership and not the
  // object.
  SessionState_t* session = created.get();
  session->outgoing.peer = peer;
  // Also marks this attempt: the allocation timer carries it, so a timer left from an earlier call
  // to the same peer can be told from the current one.
  session->outgoing.startTime = talk_base::Time();
  session->outgoing.guid = guid;

  // A group chat needs no allocation round: every member derives the same id.
  bool prepared = false;
  im::SessionAllocPrms allocation;
  if (groupChat) {
    allocation.guid = guid;
    prepared = true;
  } else if (inConference) {
    // Copied, so this call's allocation does not depend on how long the other session lives.
    allocation = *conferenceAllocation;
    prepared = true;
  }

  // Must happen before the allocation message is handled, because processAllocationParameters
  // finds the session by its peer and drops the message if there is none.
  sessions_[peer] = std::move(created);

  if (!zambrel) {
    // A group chat enters the layout without video even when outgoing video is on.
    if (layoutMgr_)
      layoutMgr_->AddPeer(peer, groupChat ? false : outgoingVideo_, Channel(0), nullptr);
    if (displayWatchdog_)
      displayWatchdog_->BlockScreensaver(true);
  } else {
    // Has to come before AddPeer, which is given outgoingVideo_: the preview is there to show the
    // camera's picture, whatever the setting was.
    onAppEnableOutgoingVideo(true);
    if (layoutMgr_)
      layoutMgr_->AddPeer(peer, outgoingVideo_, Channel(7), nullptr);
  }
  updateCameraState();

  // The preview has nobody to invite. It skips allocation, invite and acceptance and goes from
  // waiting straight to active, so the fields that processAcceptedOutgoingCall would fill are set
  // by hand, with a zero GUID and no timeout.
  if (zambrel) {
    activeSession_t& active = session->active;
    active.allocPrms = im::SessionAllocPrms();
    active.guid.SetToZero();
    active.allocPrms.guid.SetToZero();
    active.startTime = talk_base::Time();
    active.timeoutSec = 0;
    active.video = true;
    active.confirmed = true;
    active.supportConf = false;
    active.answeredHere = false;
    active.invitedBy.clear();
    active.acceptanceReceived = false;
    session->set_session_state(SessionState_Active);
    configureActiveMediaSession(session);
    check_rtpdump_state();
    if (!startCall(session, false, allocation)) {
      // Taken out of the map first, and the GUID copied, because destroyCall takes over the
      // session. The pointer named session must not be used after this.
      std::unique_ptr<SessionState_t> failed = takeSession(peer);
      const im::SessionGuid activeGuid = failed->active.guid;
      destroyCall(std::move(failed), SessionEvent_StartFailed, &activeGuid, true);
    }
    return;
  }

  // Queued although this is already the worker. A ready allocation thus takes the same path as one
  // that arrives later, and the session is checked again when the message runs.
  if (prepared) {
    POST_MESSAGE(workerThread_.get(), kMsgProcessAllocationParameters, &Voip2Impl::processAllocationParameters, peer,
         allocation);
  } else if (accountType_ != AccountType_Native || iceConfigurationRequest_) {
    // The answer comes back through onImOutgoingAllocated or onImIceServer; the timer below covers
    // the case that neither arrives.
    session->Send_SessionAlloc(guid);
    postDelayedTimer(kMsgOutgoingAllocateTimeout, config::current()->callAllocTimeoutSec,
                     new impl_detail::Payload<std::string, uint32_t, unsigned>(true, peer,
                                                                               session->outgoing.startTime, 0u));
  } else {
    // The plug-in's case: no allocation round; the transport's default STUN
    // server serves the call.
    im::SessionAllocPrms own;
    own.guid = guid;
    POST_MESSAGE(workerThread_.get(), kMsgProcessAllocationParameters, &Voip2Impl::processAllocationParameters, peer, own);
  }
}

void Voip2Impl::onImOutgoingAllocated(const im::SessionAllocPrms& allocation) {
  ON_WORKER_OR_POST(kMsgOutgoingAllocated, &Voip2Impl::onImOutgoingAllocated, allocation);
  trace("onImOutgoingAllocated", allocation);
  std::vector<SessionState_t*> targets;
  if (!allocation.pstnPeer.empty()) {
    // Telephone sessions are stored under the number followed by kPstnMark, while the allocation
    // names the bare number.
    SessionState_t* s = findSession(allocation.pstnPeer + kPstnMark);
    if (s && s->get_session_state() == SessionState_OutgoingWaitingAlloc)
      targets.push_back(s);
  } else {
    // One allocation serves every call being started at once.
    for (const auto& entry : sessions_) {
      SessionState_t* s = entry.second.get();
      // Telephone calls are left out, as they accept only an allocation that names their number.
      if (s->get_session_state() == SessionState_OutgoingWaitingAlloc && !s->get_pstn_flag())
        targets.push_back(s);
    }
  }
  for (SessionState_t* s : targets) {
    if (auto* stat = Stat())
      stat->sig_AllocCompleted(s->call_id(), false);
    POST_MESSAGE(workerThread_.get(), kMsgProcessAllocationParameters, &Voip2Impl::processAllocationParameters, s->email(),
         allocation);
  }
}

void Voip2Impl::processAllocationParameters(const std::string& peer, const im::SessionAllocPrms& allocation) {
  ON_WORKER_OR_POST(kMsgProcessAllocationParameters, &Voip2Impl::processAllocationParameters, peer, allocation);
  trace("processAllocationParameters", peer, allocation);
  SessionState_t* session = findSession(peer);
  // The call may have ended while the message was queued, or a second allocation may arrive. The
  // first one moves the state on, so a later one is dropped here.
  if (!session || session->get_session_state() != SessionState_OutgoingWaitingAlloc)
    return;
  outgoingCall_t& out = session->outgoing;
  out.allocPrms = allocation;
  // From here on this GUID identifies the call, and no longer the one chosen at the start: the
  // invite carries it and onImOutgoingAccepted compares against it.
  out.allocatedGuid = allocation.guid;
  // A telephone call sends no invite and counts as invited from here on.
  out.inviteSent = session->get_pstn_flag();
  out.ringingShown = false;
  out.allocTime = talk_base::Time();
  // Set before startCall, because onVoipTransportChannelInitialized goes on only in this state and
  // would otherwise ignore the channel.
  session->set_session_state(SessionState_OutgoingAllocated);
  if (!startCall(session, true, out.allocPrms)) {
    std::unique_ptr<SessionState_t> failed = takeSession(peer);
    const im::SessionGuid guid = failed->outgoing.allocatedGuid;
    destroyCall(std::move(failed), SessionEvent_StartFailed, &guid, false);
  }
}

void Voip2Impl::onImIceServer(const std::string& peer, const im::SessionGuid& guid,
                              const im::SessionAllocPrms& allocation) {
  ON_WORKER_OR_POST(kMsgIceServer, &Voip2Impl::onImIceServer, peer, guid, allocation);
  trace("onImIceServer", peer, guid, allocation);
  for (const auto& entry : sessions_) {
    SessionState_t* s = entry.second.get();
    // Only the configuration answering our request for this call: a GUID
    // alone (the zero GUID of every web call, say) is known to others too.
    if (s->current_guid() != guid || !s->IsAddressedBy(peer))
      continue;
    // A session still waiting takes the configuration as its allocation; one further on only has
    // its transport's servers updated. Posting matters inside this loop:
    // processAllocationParameters removes a session that fails to start, which would invalidate
    // the iterator.
    if (s->get_session_state() == SessionState_OutgoingWaitingAlloc)
      POST_MESSAGE(workerThread_.get(), kMsgProcessAllocationParameters, &Voip2Impl::processAllocationParameters, entry.first,
           allocation);
    else if (transportMgr_ && !s->is_zambrel())
      transportMgr_->UpdateIceServer(entry.first, &allocation);
  }
}

void Voip2Impl::onVoipTransportChannelInitialized(const std::string& peer) {
  ON_WORKER_OR_POST(kMsgTransportChannelInitialized, &Voip2Impl::onVoipTransportChannelInitialized, peer);
  trace("onVoipTransportChannelInitialized", peer);
  SessionState_t* session = findSession(peer);
  // The invite goes out from here and not from processAllocationParameters, because it contains
  // the transport's own message, which is asked for once the channel is initialized.
  if (!session || session->get_session_state() != SessionState_OutgoingAllocated)
    return;
  if (soundMgr_)
    soundMgr_->SetChannelStatus(peer, Sound(1));
  if (layoutMgr_)
    layoutMgr_->SetChannelStatus(peer, Channel(1));
  if (transportMgr_)
    transportMgr_->EnableFastConnect(peer);

  outgoingCall_t& out = session->outgoing;
  if (session->get_pstn_flag()) {
    if (auto* stat = Stat())
      stat->sig_GuidAssigned(session->call_id(), out.allocatedGuid.data());
  } else {
    const std::string transport = transportMgr_ ? transportMgr_->GetCurrentTransportMessage(peer, true) : "";
    const std::string data = writeInviteSignalingData(peer, transport, true);
    session->Send_SessionInvite(out.allocatedGuid, data, out.allocPrms, outgoingVideo_);
    // Opens the way for onImRinging, which ignores ringing for a call that has not sent its
    // invite, and makes this peer one of those told about later members.
    out.inviteSent = true;
    // The other members hear of the new one.
    for (const auto& entry : sessions_) {
      const SessionState_t& other = *entry.second;
      const SessionState state = other.get_session_state();
      // Passes over the new peer, the preview, and sessions whose call is not yet announced or
      // answered. An outgoing call left out here misses nothing: its own invite comes later and
      // lists the participants of that moment.
      if (entry.first == peer || other.is_zambrel() || state == SessionState_OutgoingWaitingAlloc ||
          state == SessionState_IncomingOffer ||
          (state == SessionState_OutgoingAllocated && !other.outgoing.inviteSent))
        continue;
      // An active session keeps its allocation in its active part, the others still in the
      // outgoing part.
      const im::SessionGuid allocationGuid =
          state == SessionState_Active ? other.active.allocPrms.guid : other.outgoing.allocPrms.guid;
      other.Send_ConfMessage(allocationGuid, writeConfInvitedPeer(peer, outgoingVideo_));
    }
  }
  // Started for telephone calls too. The GUID and the allocation time travel along, so that an
  // expiry can be matched to this very attempt.
  postDelayedTimer(kMsgOutgoingAcceptTimeout, config::current()->callAcceptTimeoutSec,
                   new impl_detail::Payload<std::string, im::SessionGuid, uint32_t>(true, peer, out.allocatedGuid,
                                                                                    out.allocTime));
}

// The returned reference points at scratch_ and holds only until scratch_ is written again, so a
// caller that needs the text longer must copy it, as onVoipTransportChannelInitialized does. With
// A active and B still being called, an invite to C lists A as recorded in its session and B as
// unconfirmed, invited by this account.
const std::string& Voip2Impl::writeInviteSignalingData(const std::string& peer, const std::string& transportMessage,
                                                       bool fastConnect) {
  SignalingDataWriter writer(transportMessage);
  writer.WriteTimeoutSec(config::current()->callAcceptTimeoutSec);
  std::vector<ConfPeerInfo> participants;
  for (const auto& entry : sessions_) {
    const SessionState_t& s = *entry.second;
    if (entry.first == peer || s.is_zambrel())
      continue;
    ConfPeerInfo info;
    info.email = entry.first;
    if (s.get_session_state() == SessionState_Active) {
      info.confirmed = s.active.confirmed;
      info.invitedBy = s.active.invitedBy;
      // Conference support and media state are filled in for confirmed members only; for the
      // others they keep the defaults of ConfPeerInfo.
      if (info.confirmed) {
        info.supportConf = s.active.supportConf;
        s.get_incoming_media_state(&info.audio, &info.video);
      }
    } else if (s.get_session_state() == SessionState_OutgoingAllocated) {
      info.confirmed = false;
      info.invitedBy = account_;
    } else {
      // In any other state, such as an unanswered incoming offer, the peer is not yet a member and
      // is not listed.
      continue;
    }
    participants.push_back(info);
  }
  writer.WriteConfParticipants(participants);
  writer.WriteFastConnectEnabled(fastConnect);
  scratch_ = writer.Serialize();
  return scratch_;
}

void Voip2Impl::onImRinging(const std::string& peer, const im::SessionGuid& guid, const std::string& data) {
  ON_WORKER_OR_POST(kMsgRinging, &Voip2Impl::onImRinging, peer, guid, data);
  trace("onImRinging", peer, guid, data);
  // Recorded before the checks, so repeated or late ringing still reaches the statistics; the
  // checks only govern what is heard and shown.
  if (auto* stat = Stat())
    stat->sig_RingingReceived(CallIdFromGuid(peer, guid));
  SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() != SessionState_OutgoingAllocated || !session->outgoing.inviteSent ||
      session->outgoing.ringingShown)
    return;
  // Keeps a repeated ringing message from setting the sound and layout status again.
  session->outgoing.ringingShown = true;
  if (soundMgr_)
    soundMgr_->SetChannelStatus(peer, Sound(2));
  if (layoutMgr_)
    layoutMgr_->SetChannelStatus(peer, Channel(2));
}

void Voip2Impl::onImOutgoingAccepted(const std::string& peer, const im::SessionGuid& guid, const std::string& data,
                                     bool video) {
  ON_WORKER_OR_POST(kMsgOutgoingAccepted, &Voip2Impl::onImOutgoingAccepted, peer, guid, data, video);
  trace("onImOutgoingAccepted", peer, guid, data, video);
  if (!findSession(peer))
    return;
  // Comes before the GUID checks, so a stale acceptance is recorded too, while one from a peer
  // without a session is not.
  if (auto* stat = Stat())
    stat->sig_AnswerOrHangupReceived(CallIdFromGuid(peer, guid), 0, video, data);
  if (peer != kZambrelPeer && findSession(kZambrelPeer))
    destroyCall(takeSession(kZambrelPeer), SessionEvent_StoppedHere, nullptr, false);
  // Looked up again because a session was destroyed in between, and the first result says nothing
  // about the state after that.
  SessionState_t* session = findSession(peer);
  if (!session)
    return;
  const SessionState state = session->get_session_state();
  // Only the call this acceptance answers: a stale GUID (an earlier call of
  // the same peer) changes nothing.
  if (state == SessionState_OutgoingAllocated) {
    if (guid != session->outgoing.allocatedGuid)
      return;
  } else if (state == SessionState_Active) {
    // The call can become active before its acceptance arrives. acceptanceReceived is then still
    // false, which lets the first acceptance through and drops any repeat.
    if (guid != session->active.guid || session->active.acceptanceReceived)
      return;
  } else {
    return;
  }
  processAcceptedOutgoingCall(session, video, data, true);
}

// Can run twice for one call: with received false when it becomes active without an acceptance
// message, then with true when the message arrives. It may return early, and the caller should not
// use the session pointer afterwards.
void Voip2Impl::processAcceptedOutgoingCall(SessionState_t* session, bool video, const std::string& data,
                                            bool received) {
  // A copy, because the name is needed for the lookup near the end, when the session may be gone.
  const std::string peer = session->email();
  // Has to be worked out before the fields below are overwritten, as both the state and
  // acceptanceReceived are about to change.
  const bool activeByMedia =
      session->get_session_state() == SessionState_Active && !session->active.acceptanceReceived;

  // The configured value stands unless the acceptance data brings its own. Whether it did is
  // remembered, since supportConf below depends on it.
  unsigned timeout = config::current()->callFirstConnectTimeoutSec;
  const bool timeoutGiven = ReadAcceptSignalingData(data, timeout);

  activeSession_t& active = session->active;
  active.allocPrms = session->outgoing.allocPrms;
  active.guid = session->outgoing.allocatedGuid;
  // Taken anew on each pass, so a reconnect timer from the first pass carries a different start
  // time than one from the second.
  active.startTime = talk_base::Time();
  active.confirmed = true;
  active.answeredHere = false;
  active.timeoutSec = timeout;
  active.video = video;
  // Engines that know conferences write "timeoutSec" into their acceptance.
  active.supportConf = !received || timeoutGiven;
  active.invitedBy.clear();
  active.acceptanceReceived = received;
  if (session->get_session_state() != SessionState_Active)
    session->set_session_state(SessionState_Active);

  configureActiveMediaSession(session);
  check_rtpdump_state();

  // Not signalled while the call is active without a received acceptance: supportConf is then
  // assumed true, and the second pass decides.
  if (!active.supportConf)
    Signal_SessionEvent(session->account_uid(), peer, GuidText(active.guid), SessionEvent_PeerWithoutConference);
  broadcastConfAcceptedPeer(peer, timeout);

  // The acceptance's data joins the transport messages that queued up before it, and the loop
  // below works through them all.
  if (!data.empty())
    session->push_transport_prm(data);
  while (const std::string* message = session->show_transport_prm()) {
    // Copied and popped before use, because the pointer refers to the queue's own entry. If
    // applying the text fails, the method returns at once without touching the session again.
    const std::string text = *message;
    session->pop_transport_prm();
    if (!applyActiveTransportMessage(session, text))
      return;
  }

  const bool connected = session->connected();
  // Connected gives 4; otherwise 6 after at least one reconnect and 5 before any. A call that was
  // already active before its acceptance keeps the sound status it has, while the layout is
  // updated in both cases.
  if (!activeByMedia && soundMgr_)
    soundMgr_->SetChannelStatus(peer, Sound(connected ? 4 : session->get_reconnect_count() ? 6 : 5));
  if (layoutMgr_)
    layoutMgr_->SetChannelStatus(peer, Channel(connected ? 7 : 6));
  Signal_SessionEvent(session->account_uid(), peer, GuidText(active.guid), (video ? SessionEvent_AcceptedByPeerWithVideo : SessionEvent_AcceptedByPeerWithoutVideo));
  restartConnectionStateNotification(peer);
  // Found again in case the calls above ended the session; the old pointer would then refer to
  // freed memory.
  session = findSession(peer);
  if (!session)
    return;

  if (transportMgr_)
    session->Send_TransportMsg(active.guid, transportMgr_->GetCurrentTransportMessage(peer, true));

  // Runs for the peer's timeout if it sent one. The reconnect count and start time go along, so an
  // expiry set before a later reconnect can be recognised as outdated.
  postDelayedTimer(kMsgReconnectTimeout, timeout,
                   new impl_detail::Payload<std::string, im::SessionGuid, int, uint32_t>(
                       true, peer, active.guid, session->get_reconnect_count(), active.startTime));
}

}  // namespace voip2
