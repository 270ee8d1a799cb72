// How calls end besides the local commands: the peer's decline and the six
// call timers. Timers are never cancelled; each expiry first checks that the
// session it was armed for is still there and unchanged (state, GUID and the
// time value it carries) and otherwise does nothing. Runs on "voip.w".
#include <memory>
#include <utility>
#include <vector>

#include "config/config.h"
#include "engine/voip2_impl_internal.h"
#include "signalling/signaling_data.h"

namespace voip2 {

using namespace flow;

namespace {

SessionEvent DeclineReasonEvent(int reason) {
  switch (reason) {
    case ProtocolReaderResult::DeclineEx_Declined:
      return SessionEvent_DeclinedByPeer;
    case ProtocolReaderResult::DeclineEx_HandledByAnotherInstance:
      return SessionEvent_HandledByAnotherInstance;
    case ProtocolReaderResult::DeclineEx_Busy:
      return SessionEvent_PeerBusy;
    default:
      return SessionEvent_DeclinedOther;
  }
}

}  // namespace

void Voip2Impl::onImOutgoingDeclined(const std::string& peer, unsigned timestamp, const im::SessionGuid& guid,
                                     const std::string& data, int reason) {
  ON_WORKER_OR_POST(kMsgOutgoingDeclined, &Voip2Impl::onImOutgoingDeclined, peer, timestamp, guid, data, reason);
  trace("onImOutgoingDeclined", peer, timestamp, guid, data, reason);
  if (auto* stat = Stat())
    stat->sig_AnswerOrHangupReceived(CallIdFromGuid(peer, guid), 1, false, data);

  SessionState_t* session = findSession(peer);
  if (!session) {
    // A member of a ringing conference offer left before we answered.
    for (auto& entry : sessions_) {
      SessionState_t* offer = entry.second.get();
      if (offer->get_session_state() == SessionState_IncomingOffer && offer->incoming.participants.erase(peer))
        incomingConfPeerUpdate(offer);
    }
    if (accountType_ == AccountType_Tarn)
      onImMissedCallReceived(peer, timestamp, guid, reason);
    return;
  }

  const SessionEvent event = DeclineReasonEvent(reason);
  switch (session->get_session_state()) {
    case SessionState_IncomingOffer:
      if (session->incoming.guid != guid)
        return;
      break;
    case SessionState_Active:
      if (session->active.guid != guid)
        return;
      // A peer that knows conferences tells the other members itself.
      if (!session->active.supportConf)
        broadcastConfRemovePeer(peer);
      break;
    case SessionState_OutgoingAllocated: {
      if (session->outgoing.allocatedGuid != guid)
        return;
      bool alreadyInvited = false;
      ReadDeclineSignalingData(data, alreadyInvited);
      if (!alreadyInvited)
        broadcastConfRemovePeer(peer);
      break;
    }
    case SessionState_OutgoingWaitingAlloc:
      return;
  }
  destroyCall(takeSession(peer), event, &guid, false);
}

void Voip2Impl::onVoipOutgoingAllocateTimeout(const std::string& peer, uint32_t startTime, unsigned attempt) {
  trace("onVoipOutgoingAllocateTimeout", peer, startTime, attempt);
  SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() != SessionState_OutgoingWaitingAlloc ||
      session->outgoing.startTime != startTime)
    return;
  if (attempt >= config::current()->callAllocTimeoutCount || session->get_pstn_flag()) {
    if (auto* stat = Stat())
      stat->sig_AllocCompleted(session->call_id(), true);
    destroyCall(takeSession(peer), SessionEvent_NoAllocation, nullptr, false);
    return;
  }
  // With the outgoing queue on, a native account's queue resends by itself.
  if (!(accountType_ == AccountType_Native && msgQueueEnabled_))
    session->Send_SessionAlloc(session->outgoing.guid);
  postDelayedTimer(kMsgOutgoingAllocateTimeout, config::current()->callAllocTimeoutSec,
                   new impl_detail::Payload<std::string, uint32_t, unsigned>(true, peer, startTime, attempt + 1));
}

void Voip2Impl::onVoipOutgoingAcceptTimeout(const std::string& peer, const im::SessionGuid& guid, uint32_t allocTime) {
  trace("onVoipOutgoingAcceptTimeout", peer, guid, allocTime);
  SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() != SessionState_OutgoingAllocated ||
      session->outgoing.allocatedGuid != guid || session->outgoing.allocTime != allocTime)
    return;
  broadcastConfRemovePeer(peer);
  destroyCall(takeSession(peer), SessionEvent_NoAnswer, &guid, true);
}

void Voip2Impl::onVoipIncomingAcceptTimeout(const std::string& peer, const im::SessionGuid& guid, uint32_t offerTime) {
  trace("onVoipIncomingAcceptTimeout", peer, guid, offerTime);
  SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() != SessionState_IncomingOffer || session->incoming.accepted ||
      session->incoming.guid != guid || session->incoming.offerTime != offerTime)
    return;
  destroyCall(takeSession(peer), SessionEvent_OfferNotAnswered, &guid, true);
}

void Voip2Impl::onVoipIncomingConfirmTimeout(const std::string& peer, const std::string& member,
                                             const im::SessionGuid& guid, uint32_t memberTime) {
  trace("onVoipIncomingConfirmTimeout", peer, member, guid, memberTime);
  SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() != SessionState_IncomingOffer || session->incoming.accepted ||
      session->incoming.guid != guid)
    return;
  auto& members = session->incoming.participants;
  auto it = members.find(member);
  if (it == members.end() || it->second.confirmed || it->second.updateTime != memberTime)
    return;
  members.erase(it);
  incomingConfPeerUpdate(session);
}

void Voip2Impl::onVoipActiveConfirmTimeout(const std::string& peer, const im::SessionGuid& guid, uint32_t startTime) {
  trace("onVoipActiveConfirmTimeout", peer, guid, startTime);
  SessionState_t* session = findSession(peer);
  // The carried GUID is not compared: the start time names the activation.
  if (!session || session->get_session_state() != SessionState_Active || session->active.confirmed ||
      session->active.startTime != startTime)
    return;
  const im::SessionGuid active = session->active.guid;
  broadcastConfRemovePeer(peer);
  destroyCall(takeSession(peer), SessionEvent_MemberNotConfirmed, &active, true);
}

void Voip2Impl::onVoipReconnectTimeout(const std::string& peer, const im::SessionGuid& guid, int reconnectCount,
                                       uint32_t startTime) {
  trace("onVoipReconnectTimeout", peer, guid, reconnectCount, startTime);
  SessionState_t* session = findSession(peer);
  if (!session || session->connected() || session->get_session_state() != SessionState_Active ||
      session->active.guid != guid || session->active.startTime != startTime)
    return;
  const activeSession_t& active = session->active;
  if (active.confirmed && active.answeredHere && !active.supportConf)
    return;
  // A change of the connected flag in between raised the count and so
  // disarmed this timer.
  if (session->get_reconnect_count() != reconnectCount)
    return;
  destroyCall(takeSession(peer),
              (reconnectCount == 0 ? SessionEvent_NeverConnected : SessionEvent_ReconnectFailed), &guid, true);
}

}  // namespace voip2
