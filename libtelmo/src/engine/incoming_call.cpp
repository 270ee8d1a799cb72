// A call offered by a peer: the invite makes a ringing session (or is
// declined at once as busy), CallAccept makes it active, and missed-call
// notices reach the application. Everything runs on "voip.w".
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "log/engine_log.h"
#include "base/timeutils.h"
#include "config/config.h"
#include "engine/printable.h"
#include "engine/voip2_impl_internal.h"
#include "signalling/signaling_data.h"

namespace voip2 {

using namespace flow;

namespace {

// An offer rings this long unless its invite says otherwise.
constexpr unsigned kDefaultOfferTimeoutSec = 60;
// Bounds on what a peer's invite controls. Beyond them an invite is
// busy-declined, its member list cut, its time-out shortened, each logged.
constexpr size_t kMaxRingingOffers = 16;

}  // namespace

void Voip2Impl::declineOfferAsBusy(const std::string& peer, const im::SessionGuid& guid, int callId) {
  // No session exists for this offer, so a writer is made just for the decline.
  std::unique_ptr<ProtocolWriter> writer(ProtocolWriter::CreateProtocolWriter(accountType_, *this, account_));
  const std::string data = writeDeclineSignalingData(true);
  if (writer)
    writer->Send_SessionDecline(peer, guid, data, true);
  // Closes the statistics record that sig_InviteReceived opened: this offer gets no session whose
  // end could be reported later, so its end is reported here. callId is used only when statistics
  // exist, so the caller's -1 for none goes no further.
  if (auto* stat = Stat()) {
    stat->sig_AnswerOrHangupSent(callId, 2, false, data);
    stat->voip2_CallDestroyed(callId, SessionEvent_DeclinedBusyHere);
  }
}

// Takes an offer through in a fixed order: unusable peers are refused, a session already held for
// the peer is settled, offers for known calls and offers beyond the ringing limit are declined,
// and only then is a session created, registered, started and announced. The checks come before
// creation, so turning an offer away leaves no half-made session to clean up.
void Voip2Impl::onImIncomingOffered(const std::string& peer, const im::SessionGuid& guid, const std::string& data,
                                    const im::SessionAllocPrms& allocation, bool video, bool fromPush) {
  ON_WORKER_OR_POST(kMsgIncomingOffered, &Voip2Impl::onImIncomingOffered, peer, guid, data, allocation, video,
                    fromPush);
  trace("onImIncomingOffered", peer, guid, data, video, fromPush);
  // Refused before the statistics open a record, so nothing has to be closed, and the sender gets
  // no decline.
  if (peer.empty() || IsZambrelPeer(peer) || peer.find('\0') != std::string::npos) {
    TLOG(LS_WARNING) << "invite from \"" << PrintableText(peer) << "\" refused: not a peer that can call";
    return;
  }
  auto* stat = Stat();
  const int callId = stat ? stat->sig_InviteReceived(peer, video, guid.data(), data, fromPush) : -1;

  if (SessionState_t* existing = findSession(peer)) {
    switch (existing->get_session_state()) {
      case SessionState_OutgoingWaitingAlloc:
        // Both sides called at once; the peer's offer wins over our call that
        // has not even been allocated.
        destroyCall(takeSession(peer), SessionEvent_DeclinedByPeer, nullptr, false);
        break;
      case SessionState_OutgoingAllocated: {
        // Identifier and flag are copied first, because destroyCall ends the session they are read
        // from.
        const im::SessionGuid ours = existing->outgoing.allocatedGuid;
        const bool invited = existing->outgoing.inviteSent;
        destroyCall(takeSession(peer), SessionEvent_DeclinedByPeer, &ours, false);
        if (invited) {
          // The peer has our invite too; it answers that one.
          declineOfferAsBusy(peer, guid, callId);
          return;
        }
        // Our invite had not gone out, so the peer cannot answer that one and its own offer is
        // taken up.
        break;
      }
      case SessionState_IncomingOffer:
        // The same GUID again is a repeat of the offer already ringing and is ignored; a different
        // GUID is a second call from this peer and is declined as busy. The active state below
        // follows the same rule.
        if (existing->incoming.guid != guid)
          declineOfferAsBusy(peer, guid, callId);
        return;
      case SessionState_Active:
        if (existing->active.guid != guid)
          declineOfferAsBusy(peer, guid, callId);
        return;
    }
  }
  // An offer under the GUID of a call we are in already is someone joining
  // that call the wrong way; the conference records bring members in.
  // The zero GUID names no call of its own (every web call starts with it).
  bool knownCall = !guid.IsGuidZero() && isKnownConferenceGuid(im::ConfGuid(guid));
  for (const auto& entry : sessions_) {
    const SessionState_t& s = *entry.second;
    knownCall = knownCall || (!guid.IsGuidZero() && s.get_session_state() == SessionState_Active && s.active.guid == guid);
  }
  if (knownCall) {
    declineOfferAsBusy(peer, guid, callId);
    return;
  }
  // sessions_ holds one session per peer. If one is there after the switch all the same, the offer
  // is dropped, as storing the new session would replace it.
  if (findSession(peer))
    return;
  // With 16 offers ringing the next one is declined; active and outgoing calls do not count.
  size_t ringing = 0;
  for (const auto& entry : sessions_)
    ringing += entry.second->get_session_state() == SessionState_IncomingOffer ? 1 : 0;
  if (ringing >= kMaxRingingOffers) {
    TLOG(LS_WARNING) << "invite from \"" << PrintableText(peer) << "\" declined as busy: " << ringing
                    << " offers ring already";
    declineOfferAsBusy(peer, guid, callId);
    return;
  }

  onAppStopSnapRecording(std::string(), true);

  // The local pointer owns the session until it is moved into sessions_. Moving the owner does not
  // move the object, so session and offer stay valid afterwards.
  std::unique_ptr<SessionState_t> created(SessionState_t::CreateSession(
      SessionState_IncomingOffer, *this, workerThread_.get(), account_, peer, layoutMgr_.get(), false, voeWrap_.get(),
      vieWrap_.get(), this, this, accountType_, callId));
  if (!created)
    return;
  SessionState_t* session = created.get();
  incomingOffer_t& offer = session->incoming;
  offer.peer = peer;
  offer.guid = guid;
  offer.allocPrms = allocation;
  offer.offerTime = talk_base::Time();
  offer.timeoutSec = kDefaultOfferTimeoutSec;
  offer.video = video;
  offer.supportConf = false;
  offer.signalingData = data;
  offer.accepted = false;
  offer.acceptTime = 0;
  offer.fastConnect = false;

  ConfPeers participants;
  unsigned timeout = kDefaultOfferTimeoutSec;
  bool fastConnect = false;
  // If the invite cannot be read, the defaults set above stand: 60 seconds of ringing, no
  // conference support, no members in the offer and no fast connect.
  const bool read = ReadInviteSignalingData(data, participants, timeout, fastConnect);
  if (read) {
    // The caller and our own account are not further members; they go before the size check so
    // that they take up no places in it.
    participants.erase(peer);
    participants.erase(account_);
    if (timeout > kMaxOfferTimeoutSec) {
      TLOG(LS_WARNING) << "invite from \"" << PrintableText(peer) << "\": time-out of " << timeout << " s cut to "
                      << kMaxOfferTimeoutSec << " s";
      timeout = kMaxOfferTimeoutSec;
    }
    if (participants.size() > kMaxOfferMembers) {
      TLOG(LS_WARNING) << "invite from \"" << PrintableText(peer) << "\": " << participants.size()
                      << " members cut to " << kMaxOfferMembers;
      participants.erase(std::next(participants.begin(), kMaxOfferMembers), participants.end());
    }
    offer.timeoutSec = timeout;
    offer.supportConf = true;
    for (const auto& entry : participants) {
      const ConfPeerInfo& p = entry.second;
      if (IsZambrelPeer(entry.first) || entry.first.empty() || entry.first.find('\0') != std::string::npos)
        continue;
      incomingPeerInfo_t info;
      info.confirmed = p.confirmed;
      info.invitedBy = p.invitedBy;
      info.updateTime = talk_base::Time();
      info.fromPeerList = true;
      // A confirmed member brings its own media and conference flags and needs no timer. An
      // unconfirmed one gets a confirm timer as long as the offer's ringing time, which has
      // already been cut to the limit.
      if (p.confirmed) {
        info.supportConf = p.supportConf;
        info.audio = p.audio;
        info.video = p.video;
        info.timeoutSec = 0;
        if (!p.supportConf)
          Signal_SessionEvent(account_, entry.first, GuidText(guid), SessionEvent_PeerWithoutConference);
      } else {
        info.timeoutSec = offer.timeoutSec;
        postDelayedTimer(kMsgIncomingConfirmTimeout, info.timeoutSec,
                         new impl_detail::Payload<std::string, std::string, im::SessionGuid, uint32_t>(
                             true, peer, entry.first, guid, info.updateTime));
      }
      offer.participants[entry.first] = info;
    }
  }
  offer.fastConnect = read && fastConnect;

  // Registered before startCall, so the failure paths below can remove it with takeSession. They
  // pass the guid parameter rather than offer.guid, which goes with the session.
  sessions_[peer] = std::move(created);

  if (!startCall(session, false, offer.allocPrms)) {
    destroyCall(takeSession(peer), SessionEvent_StartFailed, &guid, true);
    return;
  }
  // Fast connect applies the caller's transport and codec data while the call still rings. The
  // data is then cleared, as onAppCallAccept would otherwise hand the same text over a second
  // time.
  if (offer.fastConnect) {
    if (transportMgr_)
      transportMgr_->ReceiveTransportMsg(peer, data);
    if (codecMgr_ && !codecMgr_->UpdateCurrentCodecsFromJson(peer, data)) {
      destroyCall(takeSession(peer), SessionEvent_CodecsRefused, &guid, true);
      return;
    }
    offer.signalingData.clear();
  }

  bool wired = false;
  if (osMonitor_)
    osMonitor_->StartOsMonitor(wired, proximityMonitoring_);
  wiredHeadset_ = wired;
  if (soundMgr_) {
    soundMgr_->SetWiredHeadsetOn(wired);
    soundMgr_->AddPeer(peer, Sound(3));
  }
  if (layoutMgr_) {
    std::vector<std::string> ids;
    for (const auto& entry : offer.participants)
      ids.push_back(entry.first);
    layoutMgr_->AddPeer(peer, video, Channel(participants.empty() ? 3 : 5), &ids);
  }
  if (displayWatchdog_)
    displayWatchdog_->BlockScreensaver(true);

  Signal_SessionEvent(account_, peer, GuidText(guid),
                      (video ? SessionEvent_IncomingWithVideo : SessionEvent_IncomingWithoutVideo));
  // The payload carries peer, GUID and offer time, so a timer that outlives its offer can be told
  // from one for a newer call from the same peer.
  postDelayedTimer(kMsgIncomingAcceptTimeout, offer.timeoutSec,
                   new impl_detail::Payload<std::string, im::SessionGuid, uint32_t>(true, peer, guid, offer.offerTime));
}

// The returned reference is to acceptScratch_, which the next call overwrites; onAppCallAccept
// copies it at once.
const std::string& Voip2Impl::writeAcceptSignalingData(unsigned timeout, const std::string& transportMessage,
                                                       bool fastConnect) {
  SignalingDataWriter writer(transportMessage);
  writer.WriteTimeoutSec(timeout);
  writer.WriteFastConnectEnabled(fastConnect);
  acceptScratch_ = writer.Serialize();
  return acceptScratch_;
}

// Turns the ringing session into an active one in place: the offer's values are copied to the
// active record, media is set up, the peer's transport and codec data is applied, and only then is
// our answer written and sent. Codec data that is refused ends the call before an accept goes out.
void Voip2Impl::onAppCallAccept(const std::string& peer) {
  ON_WORKER_OR_POST(kMsgCallAccept, &Voip2Impl::onAppCallAccept, peer);
  trace("onAppCallAccept", peer);
  SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() == SessionState_Active || session->incoming.accepted)
    return;

  // Every other call ends; offers still waiting for the user keep ringing.
  onAppCallStop();
  // onAppCallStop ends sessions, so the old pointer can no longer be relied on; the session is
  // looked up and its state checked again.
  session = findSession(peer);
  if (!session)
    return;
  if (auto* stat = Stat())
    stat->voip2_CallAccept(session->call_id());
  if (session->get_session_state() != SessionState_IncomingOffer)
    return;

  incomingOffer_t& offer = session->incoming;
  offer.accepted = true;
  offer.acceptTime = talk_base::Time();
  activeSession_t& active = session->active;
  active.allocPrms = offer.allocPrms;
  active.guid = offer.guid;
  // From here the time allowed is the one for a first connection, not the offer's ringing time.
  active.timeoutSec = config::current()->callFirstConnectTimeoutSec;
  active.startTime = talk_base::Time();
  active.confirmed = true;
  active.answeredHere = true;
  active.video = offer.video;
  active.supportConf = offer.supportConf;
  active.invitedBy.clear();
  // The state changes before the RTP dump check below, because switchSessionViews hands it the
  // state of each session.
  session->set_session_state(SessionState_Active);

  configureActiveMediaSession(session);
  check_rtpdump_state();

  const bool connected = session->connected();
  // Three cases in order: connected, not connected after at least one reconnect, and not connected
  // with no reconnect so far.
  if (soundMgr_)
    soundMgr_->SetChannelStatus(peer, Sound(connected ? 4 : session->get_reconnect_count() ? 6 : 5));
  if (layoutMgr_) {
    layoutMgr_->SetAudioStatus(peer, true);
    layoutMgr_->SetVideoStatus(peer, active.video, connected);
    layoutMgr_->SetChannelStatus(peer, Channel(connected ? 7 : 6));
  }

  if (transportMgr_)
    transportMgr_->ReceiveTransportMsg(peer, offer.signalingData);
  if (codecMgr_ && !codecMgr_->UpdateCurrentCodecsFromJson(peer, offer.signalingData)) {
    const im::SessionGuid guid = offer.guid;
    destroyCall(takeSession(peer), SessionEvent_CodecsRefused, &guid, true);
    return;
  }

  const std::string transport = transportMgr_ ? transportMgr_->GetCurrentTransportMessage(peer, true) : "";
  const std::string data = writeAcceptSignalingData(active.timeoutSec, transport, offer.fastConnect);
  // The same text goes out twice, as the accept and as a transport message, both under the offer's
  // GUID.
  session->Send_SessionAccept(offer.guid, data, outgoingVideo_);
  session->Send_TransportMsg(offer.guid, data);

  Signal_SessionEvent(account_, peer, GuidText(active.guid),
                      (outgoingVideo_ ? SessionEvent_AcceptedHereWithVideo : SessionEvent_AcceptedHereWithoutVideo));
  // Copied before restartConnectionStateNotification, after which the session is looked up again
  // and may be gone; active would then refer to freed memory.
  const im::SessionGuid activeGuid = active.guid;
  const unsigned timeoutSec = active.timeoutSec;
  const uint32_t startTime = active.startTime;
  restartConnectionStateNotification(peer);
  session = findSession(peer);
  if (!session)
    return;
  postDelayedTimer(kMsgReconnectTimeout, timeoutSec,
                   new impl_detail::Payload<std::string, im::SessionGuid, int, uint32_t>(
                       true, peer, activeGuid, session->get_reconnect_count(), startTime));
  processAcceptedSignalingData(account_, peer);
  updateCameraState();
}

// Makes a session that is active from the start, without ringing. It returns false for an unusable
// peer, for one that already has a session, and when creation or start fails; on true the session
// has been registered and started, and one timer posted for it.
bool Voip2Impl::createAndStartActiveSession(const std::string& peer, bool holdCandidates, const std::string& invitedBy,
                                            bool confirmed, unsigned timeoutSec, uint32_t startTime, bool supportConf,
                                            const im::SessionAllocPrms& allocation, int callId, bool video) {
  if (peer.empty() || IsZambrelPeer(peer) || findSession(peer))
    return false;
  std::unique_ptr<SessionState_t> created(SessionState_t::CreateSession(
      SessionState_Active, *this, workerThread_.get(), account_, peer, layoutMgr_.get(), false, voeWrap_.get(),
      vieWrap_.get(), this, this, accountType_, callId));
  if (!created)
    return false;
  SessionState_t* session = created.get();
  activeSession_t& active = session->active;
  active.allocPrms = allocation;
  active.guid = allocation.guid;
  active.startTime = startTime;
  active.video = video;
  active.confirmed = confirmed;
  // An unconfirmed member gets the first-connect time once it confirms; until
  // then it counts as a peer without conferences.
  active.timeoutSec = confirmed ? timeoutSec : config::current()->callFirstConnectTimeoutSec.value();
  active.supportConf = confirmed && supportConf;
  active.answeredHere = true;
  active.invitedBy = invitedBy;
  active.acceptanceReceived = false;
  sessions_[peer] = std::move(created);

  configureActiveMediaSession(session);
  check_rtpdump_state();
  const im::SessionGuid guid = active.guid;
  // Sent before startCall, so a failed start ends a member the application has already been told
  // of.
  Signal_SessionEvent(account_, peer, GuidText(guid),
                      (video ? SessionEvent_MemberWithVideo : SessionEvent_MemberWithoutVideo));
  if (confirmed && !supportConf)
    Signal_SessionEvent(account_, peer, GuidText(guid), SessionEvent_PeerWithoutConference);

  if (!startCall(session, holdCandidates, allocation)) {
    destroyCall(takeSession(peer), SessionEvent_StartFailed, &guid, true);
    return false;
  }
  bool wired = false;
  if (osMonitor_)
    osMonitor_->StartOsMonitor(wired, proximityMonitoring_);
  wiredHeadset_ = wired;
  const bool connected = session->connected();
  if (soundMgr_)
    soundMgr_->SetWiredHeadsetOn(wired);
  if (layoutMgr_)
    layoutMgr_->AddPeer(peer, video, Channel(connected ? 7 : 6), nullptr);
  // A confirmed peer without conference support gets the same sound status as a connected one,
  // even if its connection is not up yet.
  if (soundMgr_)
    soundMgr_->AddPeer(peer, Sound((confirmed && !supportConf) || connected ? 4
                                   : session->get_reconnect_count()    ? 6
                                                                       : 5));
  if (displayWatchdog_)
    displayWatchdog_->BlockScreensaver(true);

  // One timer is posted either way: a confirmed member is timed for connecting, an unconfirmed one
  // for confirming.
  if (confirmed)
    postDelayedTimer(kMsgReconnectTimeout, timeoutSec,
                     new impl_detail::Payload<std::string, im::SessionGuid, int, uint32_t>(
                         true, peer, guid, session->get_reconnect_count(), startTime));
  else
    postDelayedTimer(kMsgActiveConfirmTimeout, timeoutSec,
                     new impl_detail::Payload<std::string, im::SessionGuid, uint32_t>(true, peer, guid, startTime));
  return true;
}

// The GUID decides: a notice for the ringing or active call held with this peer ends that call,
// while one for another call, or one that arrives during an outgoing attempt, is only signalled as
// missed. The reason is passed on only with the decline.
void Voip2Impl::onImMissedCallReceived(const std::string& peer, unsigned timestamp, const im::SessionGuid& guid,
                                       int reason) {
  ON_WORKER_OR_POST(kMsgMissedCallReceived, &Voip2Impl::onImMissedCallReceived, peer, timestamp, guid, reason);
  trace("onImMissedCallReceived", peer, timestamp, guid, reason);
  if (const SessionState_t* session = findSession(peer)) {
    const SessionState state = session->get_session_state();
    // A notice about the call that is still here ends it like a decline.
    if ((state == SessionState_IncomingOffer && session->incoming.guid == guid) ||
        (state == SessionState_Active && session->active.guid == guid)) {
      onImOutgoingDeclined(peer, timestamp, guid, std::string(), reason);
      return;
    }
  }
  Signal_MissedCall(account_, peer, GuidText(guid), timestamp);
}

}  // namespace voip2
