// Conferences: ordinary two-party sessions that share one allocation GUID,
// one session per other member, no mixer. Members learn of each other
// through four records carried in transport messages: "addMe", "invitedPeer",
// "acceptedPeer" and "removePeer". Everything runs on "voip.w".
//
// A record can open a session that receives the user's voice, so who may
// send which record is checked: "invitedPeer", "acceptedPeer" and
// "removePeer" count only from a member of our conference (or the host of
// the offer they update), and "addMe" only from a peer that one of our
// members named first. Such a naming counts whatever GUID it came under: native callees see the
// conference under the zero GUID while their host uses its own.
#include <cstdio>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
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

// How many named members and held "addMe" records are kept at most.
constexpr size_t kMaxAnnouncedMembers = 64;
// A newer record from the same sender replaces its older one, and when the list is full the one at
// the front, the oldest, makes room.
constexpr size_t kMaxHeldAddMe = 16;

// Conference records refused, held or cut are told on standard error: the
// engine's own log is quiet in the plug-in, and these are what an operator
// looks for when a member is missing.
void Note(const std::ostream& line) {
  // The cast holds only because callers pass a temporary std::ostringstream with text streamed
  // into it. Any other kind of stream here would be undefined behaviour.
  TLOG(LS_INFO) << "conference: " << static_cast<const std::ostringstream&>(line).str();
}

// Caps a time-out that a peer chose before it is stored or armed, so a record cannot keep a member
// or a timer alive beyond the limit. Values up to the limit, zero included, pass unchanged.
unsigned BoundedTimeout(unsigned seconds, const std::string& sender, const char* record) {
  if (seconds <= kMaxOfferTimeoutSec)
    return seconds;
  Note(std::ostringstream() << "\"" << record << "\" from \"" << PrintableText(sender) << "\": time-out of " << seconds
                  << " s cut to " << kMaxOfferTimeoutSec << " s");
  return kMaxOfferTimeoutSec;
}

// A member id a record may name: an account, not the mask preview.
// Whether a peer's naming of new members counts: it is in a call with us,
// or offers us one that the naming updates.
bool MayNameMembers(const SessionState_t* from) {
  // A sender without a session is a stranger, so its namings count for nothing.
  if (!from || from->is_zambrel())
    return false;
  const SessionState state = from->get_session_state();
  // Wider than isConferenceMember: an offer counts here even before the user accepts it, because
  // its host may already be naming the other members. Only a session still waiting for its
  // allocation is left out.
  return state == SessionState_OutgoingAllocated || state == SessionState_Active ||
         state == SessionState_IncomingOffer;
}

// An id with an embedded NUL is refused because std::string compares it whole while C string
// handling would stop at the NUL, so the two could take it for different peers.
bool NamesAPeer(const std::string& id) {
  return !id.empty() && !IsZambrelPeer(id) && id.find('\0') == std::string::npos;
}

// Each state keeps its allocation in its own record, so the state picks which one to read. The
// default branch is meant for Active; the one caller filters with isConferenceMember first, so a
// session waiting for allocation does not get here. The reference lives only as long as the
// session.
const im::SessionGuid& AllocationGuidOf(const SessionState_t& s) {
  switch (s.get_session_state()) {
    case SessionState_OutgoingAllocated:
      return s.outgoing.allocPrms.guid;
    case SessionState_IncomingOffer:
      return s.incoming.allocPrms.guid;
    default:
      return s.active.allocPrms.guid;
  }
}

// Whether the conference already has as many members as an offer may list:
// a member's records open no session beyond that.
template <typename Sessions, typename IsMember>
bool ConferenceFull(const Sessions& sessions, IsMember isMember) {
  // Counts by the caller's membership test, so unaccepted offers and sessions waiting for
  // allocation take no place. With a limit of N, a newcomer is let in at N - 1 members and refused
  // at N.
  size_t members = 0;
  for (const auto& entry : sessions)
    members += isMember(*entry.second) ? 1 : 0;
  return members >= kMaxOfferMembers;
}

// Returns a reference into the session, chosen by state as in AllocationGuidOf. Whoever goes on to
// make or end sessions must copy it first.
const im::SessionAllocPrms& AllocationOf(const SessionState_t& s) {
  switch (s.get_session_state()) {
    case SessionState_OutgoingAllocated:
      return s.outgoing.allocPrms;
    case SessionState_IncomingOffer:
      return s.incoming.allocPrms;
    default:
      return s.active.allocPrms;
  }
}

}  // namespace

// The one test for who belongs to the current conference; broadcasts, the member limit and the
// checks on senders rest on it.
bool Voip2Impl::isConferenceMember(const SessionState_t& s) {
  if (s.is_zambrel())
    return false;
  switch (s.get_session_state()) {
    case SessionState_OutgoingAllocated:
    case SessionState_Active:
      return true;
    case SessionState_IncomingOffer:
      // An accepted offer belongs to the conference before its session turns active, which lets
      // processAcceptedSignalingData find the conference while the host is still in the offer
      // state.
      return s.incoming.accepted;
    default:
      return false;
  }
}

// Taken per receiver, because each session's messages carry the GUID of its own state even though
// the conference is shared.
im::SessionGuid Voip2Impl::confSendGuid(const SessionState_t& s) { return s.current_guid(); }

// The first member found answers for the whole conference, which works because its sessions share
// one allocation GUID. Either out parameter may be null, and both stay untouched when the result
// is false.
bool Voip2Impl::findCurrentConferenceGuid(im::ConfGuid* guid, const im::SessionAllocPrms** allocation) const {
  for (const auto& entry : sessions_) {
    const SessionState_t& s = *entry.second;
    if (!isConferenceMember(s))
      continue;
    if (guid)
      *guid = AllocationGuidOf(s);
    if (allocation)
      *allocation = &AllocationOf(s);
    return true;
  }
  return false;
}

// Finds an offer still ringing under this allocation GUID and gives the host's id. Accepted offers
// are passed over, since findCurrentConferenceGuid reports those.
bool Voip2Impl::findIncomingConferenceGuid(const im::ConfGuid& guid, std::string* peer) const {
  for (const auto& entry : sessions_) {
    const SessionState_t& s = *entry.second;
    if (s.get_session_state() != SessionState_IncomingOffer || s.incoming.accepted || s.incoming.allocPrms.guid != guid)
      continue;
    if (peer)
      *peer = entry.first;
    return true;
  }
  return false;
}

// A record's GUID is known if it is that of the conference we are in or of an offer still ringing.
// The callers then ask findIncomingConferenceGuid which of the two it is.
bool Voip2Impl::isKnownConferenceGuid(const im::ConfGuid& guid) const {
  im::ConfGuid current;
  if (findCurrentConferenceGuid(&current, nullptr) && current == guid)
    return true;
  return findIncomingConferenceGuid(guid, nullptr);
}

// ---- writing and broadcasting

const std::string& Voip2Impl::writeConfAddMe(bool audio, bool video, const std::string& base) {
  // Starting from `base` puts the "addMe" into the same message as the transport data given there,
  // so the receiver gets both at once. The result refers to confScratch_, which the next write
  // call overwrites.
  SignalingDataWriter writer(base);
  writer.WriteConfAddMe(audio, video, config::current()->callFirstConnectTimeoutSec);
  confScratch_ = writer.Serialize();
  return confScratch_;
}

const std::string& Voip2Impl::writeConfInvitedPeer(const std::string& peer, bool video) {
  // Cleared first so that a peer without a session yields an empty text and not the one written
  // before.
  confScratch_.clear();
  if (const SessionState_t* s = findSession(peer)) {
    SignalingDataWriter writer;
    writer.WriteConfInvitedPeer(s->email(), config::current()->callAcceptTimeoutSec, video);
    confScratch_ = writer.Serialize();
  }
  return confScratch_;
}

const std::string& Voip2Impl::writeConfAcceptedPeer(const std::string& peer, unsigned timeoutSec) {
  confScratch_.clear();
  const SessionState_t* s = findSession(peer);
  // Only an active session has the video and conference facts that the record reports; for any
  // other state the text stays empty.
  if (s && s->get_session_state() == SessionState_Active) {
    SignalingDataWriter writer;
    writer.WriteConfAcceptedPeer(s->email(), true, s->active.video, s->active.supportConf, timeoutSec);
    confScratch_ = writer.Serialize();
  }
  return confScratch_;
}

const std::string& Voip2Impl::writeConfRemovePeer(const std::string& peer) {
  confScratch_.clear();
  // The record takes the member's id from its session, so it must be written while findSession
  // still finds the peer, before the session is taken out.
  if (const SessionState_t* s = findSession(peer)) {
    SignalingDataWriter writer;
    writer.WriteConfRemovePeer(s->email());
    confScratch_ = writer.Serialize();
  }
  return confScratch_;
}

void Voip2Impl::broadcastConfAcceptedPeer(const std::string& peer, unsigned timeoutSec) {
  // A copy, because confScratch_ is shared by all the write methods. The text is the same for
  // everyone; only the GUID it is sent under differs from member to member.
  const std::string text = writeConfAcceptedPeer(peer, timeoutSec);
  for (const auto& entry : sessions_)
    if (entry.first != peer && isConferenceMember(*entry.second))
      entry.second->Send_ConfMessage(confSendGuid(*entry.second), text);
}

void Voip2Impl::broadcastConfRemovePeer(const std::string& peer) {
  // Needs the leaving peer's session to be in place still, since writeConfRemovePeer reads the id
  // from it.
  const std::string text = writeConfRemovePeer(peer);
  for (const auto& entry : sessions_)
    if (entry.first != peer && isConferenceMember(*entry.second))
      entry.second->Send_ConfMessage(confSendGuid(*entry.second), text);
}

void Voip2Impl::incomingConfPeerUpdate(SessionState_t* session) {
  // The layout manager gets the complete list of members and not just the change, so one call
  // serves for additions and removals alike.
  std::vector<std::string> ids;
  for (const auto& entry : session->incoming.participants)
    ids.push_back(entry.first);
  if (layoutMgr_)
    layoutMgr_->UpdateIncomigPeer(session->email(), ids);
  Signal_SessionEvent(account_, session->email(), GuidText(session->incoming.guid),
                      SessionEvent_OfferMembersChanged);
}

// Ends the active sessions that rest on `peer` having invited them. If A brought in B and C, and
// only B has been confirmed with conference support, then A's leaving ends C and keeps B.
void Voip2Impl::removedActiveUnverifiedChilder(const std::string& peer) {
  // Names are gathered first because taking a session out while walking sessions_ would invalidate
  // the iterator.
  std::vector<std::string> vouched;
  for (const auto& entry : sessions_) {
    const SessionState_t& s = *entry.second;
    if (entry.first != peer && s.get_session_state() == SessionState_Active && s.active.invitedBy == peer &&
        (!s.active.confirmed || !s.active.supportConf))
      vouched.push_back(entry.first);
  }
  for (const std::string& member : vouched) {
    std::unique_ptr<SessionState_t> session = takeSession(member);
    // Ending one session may already have ended another on the list, so a missing one is skipped.
    if (!session)
      continue;
    // Copied out because the session is moved into destroyCall, and a reference into it could
    // dangle there.
    const im::SessionGuid guid = session->active.guid;
    destroyCall(std::move(session), SessionEvent_StoppedHere, &guid, false);
  }
}

void Voip2Impl::onAppShowIncomingConferenceParticipants(const std::string& peer,
                                                        std::vector<std::string>* participants) {
  ON_WORKER_OR_SEND(kMsgShowIncomingConferenceParticipants, &Voip2Impl::onAppShowIncomingConferenceParticipants,
                    peer, participants);
  trace("onAppShowIncomingConferenceParticipants", peer);
  const SessionState_t* session = findSession(peer);
  if (!session || session->get_session_state() != SessionState_IncomingOffer)
    return;
  // Ids are appended to what the caller's vector already holds; without an offer from this peer
  // the vector is left as it was.
  for (const auto& entry : session->incoming.participants)
    participants->push_back(entry.first);
}

// ---- joining the members of an accepted offer

void Voip2Impl::processAcceptedSignalingData(const std::string& account, const std::string& peer) {
  // Turns the members listed in an accepted offer into active sessions. The host's offer must
  // already be marked accepted, or another member be present, as otherwise no current conference
  // is found and nothing happens.
  SessionState_t* host = findSession(peer);
  im::ConfGuid conference;
  const im::SessionAllocPrms* current = nullptr;
  if (!host || !findCurrentConferenceGuid(&conference, &current))
    return;
  // Copies: the loop below makes and ends sessions.
  const im::SessionAllocPrms allocation = *current;
  std::map<std::string, incomingPeerInfo_t> members = host->incoming.participants;
  for (const auto& entry : members)
    announceConfMember(entry.first);

  // Held messages are delivered in a second pass, once the sessions for all members have been
  // started.
  std::vector<std::string> withMessages;
  const uint32_t now = talk_base::Time();
  for (auto& entry : members) {
    const std::string& member = entry.first;
    incomingPeerInfo_t& info = entry.second;
    if (SessionState_t* existing = findSession(member)) {
      // A session already under way with this member is kept as it is; only an offer gives way.
      if (existing->get_session_state() != SessionState_IncomingOffer)
        continue;
      // Its own offer is replaced by the conference's session.
      const im::SessionGuid offered = existing->incoming.guid;
      destroyCall(takeSession(member), SessionEvent_StoppedHere, &offered, true);
    }
    // A confirmed member gets the full first-connect time. An unconfirmed one gets only what is
    // left of its own time-out, worked out below.
    unsigned timeout = config::current()->callFirstConnectTimeoutSec;
    if (!info.confirmed) {
      // The signed difference stays right when the millisecond clock wraps. Updated at 10000 with
      // 30 s, and accepted at 15400, a member has 24600 ms left.
      const int32_t left = talk_base::TimeDiff(info.updateTime + info.timeoutSec * 1000u, now);
      if (left <= 0)
        continue;
      // Rounds to the nearest second: 24600 ms becomes 25 s, and 499 ms becomes 0, which the next
      // check treats as expired.
      timeout = static_cast<unsigned>((left + 500) / 1000);
      if (timeout == 0)
        continue;
    }
    auto* stat = Stat();
    const int callId =
        stat ? stat->sig_CreateByAcceptKnownParticipant(account, member, conference.data(), peer, timeout) : -1;
    // The second argument is false only for a member known solely through its own "addMe". The
    // host is passed as the inviter, and the allocation is the shared one, which makes the new
    // session part of the same conference.
    const bool started =
        createAndStartActiveSession(member, info.fromPeerList || !info.fromAddMe, peer, info.confirmed, timeout, now,
                                    info.supportConf, allocation, callId, info.video);
    // Only members from the offer's list are sent our "addMe". A later "invitedPeer" clears
    // fromPeerList, and an "addMe" resets it, so those members are not asked.
    if (started && info.fromPeerList) {
      if (SessionState_t* session = findSession(member)) {
        const std::string transport = transportMgr_ ? transportMgr_->GetCurrentTransportMessage(member, true) : "";
        session->Send_ConfMessage(session->active.guid, writeConfAddMe(outgoingAudio_, outgoingVideo_, transport));
      }
    }
    if (!info.transportMessages.empty())
      withMessages.push_back(member);
  }
  for (const std::string& member : withMessages)
    for (const std::string& message : members[member].transportMessages)
      if (transportMgr_ && findSession(member))
        transportMgr_->ReceiveTransportMsg(member, message);
  // Looked up again because the loop above makes and ends sessions and the earlier pointer may no
  // longer be valid. Clearing the messages keeps them from being delivered twice.
  if (SessionState_t* stillThere = findSession(peer))
    for (const std::string& member : withMessages)
      if (stillThere->incoming.participants.count(member))
        stillThere->incoming.participants[member].transportMessages.clear();
}

// ---- received records

void Voip2Impl::announceConfMember(const std::string& peer) {
  // Our own account is passed over, since members also name us to one another.
  if (!NamesAPeer(peer) || peer == account_)
    return;
  // Only a new name can push out an old one; naming a known peer again just renews its time.
  if (!announcedMembers_.count(peer) && announcedMembers_.size() >= kMaxAnnouncedMembers) {
    // Finds the entry named longest ago by a plain scan, which the small limit keeps cheap.
    // TimeIsLater takes the earlier time first and copes with clock wrap.
    auto oldest = announcedMembers_.begin();
    for (auto it = announcedMembers_.begin(); it != announcedMembers_.end(); ++it)
      if (talk_base::TimeIsLater(it->second, oldest->second))
        oldest = it;
    announcedMembers_.erase(oldest);
  }
  announcedMembers_[peer] = talk_base::Time();

  // An "addMe" that came before the naming is taken now, unless it is stale.
  const uint32_t now = talk_base::Time();
  std::vector<HeldAddMe> ready;
  for (auto it = heldAddMe_.begin(); it != heldAddMe_.end();) {
    // A record held for exactly its time-out still counts: with 20 s, 20000 ms is accepted and
    // 20001 ms is stale. Stale records of other senders are swept out in the same pass.
    const bool stale = talk_base::TimeDiff(now, it->heldAt) > static_cast<int32_t>(it->timeoutSec * 1000u);
    if (stale || it->sender == peer) {
      if (!stale)
        ready.push_back(std::move(*it));
      it = heldAddMe_.erase(it);
    } else {
      ++it;
    }
  }
  // Queued behind the record that named it, as if it had just arrived.
  for (const HeldAddMe& held : ready) {
    Note(std::ostringstream() << "\"addMe\" from \"" << PrintableText(held.sender) << "\" taken now that a member named it");
    // The full original message is replayed with its GUID. This time confAddMe finds the sender
    // announced and does not hold it again.
    POST_MESSAGE(workerThread_.get(), kMsgTransportMsgReceived, &Voip2Impl::onImTransportMsgReceived, held.sender,
                 held.guid, held.text);
  }
}

// Looks only at whether the name is present; the time stored with it is not checked here.
bool Voip2Impl::isAnnouncedConfMember(const std::string& peer) const { return announcedMembers_.count(peer) != 0; }

// Handles a peer asking to be taken in. An unnamed sender is held, one that belongs to a ringing
// offer is added to its member list, and otherwise a session is started or an existing one is
// connected again.
void Voip2Impl::confAddMe(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                          const SignalingDataReader& record) {
  bool audio = false;
  bool video = false;
  unsigned timeoutSec = 0;
  if (!record.ReadConfAddMe(audio, video, timeoutSec) || !isKnownConferenceGuid(im::ConfGuid(guid)))
    return;
  if (sender == account_ || !NamesAPeer(sender))
    return;
  timeoutSec = BoundedTimeout(timeoutSec, sender, "addMe");

  std::string host;
  const bool ringing = findIncomingConferenceGuid(im::ConfGuid(guid), &host);
  SessionState_t* hostSession = ringing ? findSession(host) : nullptr;
  SessionState_t* own = findSession(sender);
  // Three things admit a sender: a member has named it, it is already in the conference with us,
  // or the ringing offer lists it.
  const bool admitted = isAnnouncedConfMember(sender) || (own && isConferenceMember(*own)) ||
                        (hostSession && hostSession->incoming.participants.count(sender));
  if (!admitted) {
    // The member who brings it in names it later; until its own time-out.
    for (auto it = heldAddMe_.begin(); it != heldAddMe_.end(); ++it)
      if (it->sender == sender) {
        heldAddMe_.erase(it);
        break;
      }
    if (heldAddMe_.size() >= kMaxHeldAddMe)
      heldAddMe_.pop_front();
    // Appending keeps the list in order of arrival, which is what makes dropping the front drop
    // the oldest. The whole text is kept because its transport data is needed on replay.
    heldAddMe_.push_back({sender, guid, text, talk_base::Time(), timeoutSec});
    Note(std::ostringstream() << "\"addMe\" from \"" << PrintableText(sender)
                    << "\" held: no member of our conference named it");
    return;
  }

  if (ringing) {
    if (!hostSession || sender == host)
      return;
    auto& members = hostSession->incoming.participants;
    const bool isNew = !members.count(sender);
    // The limit binds newcomers only, so a listed member can still refresh its entry in a full
    // offer.
    if (isNew && members.size() >= kMaxOfferMembers) {
      Note(std::ostringstream() << "\"addMe\" from \"" << PrintableText(sender) << "\" dropped: the offer has "
                      << kMaxOfferMembers << " members");
      return;
    }
    incomingPeerInfo_t& info = members[sender];
    // A repeated "addMe" starts the entry afresh: older held messages, the inviter and the
    // fromPeerList mark all go.
    info = incomingPeerInfo_t();
    // The peer spoke for itself, so no "acceptedPeer" from another member is needed.
    info.confirmed = true;
    info.fromAddMe = true;
    info.addMeTimeoutSec = timeoutSec;
    info.timeoutSec = timeoutSec;
    info.supportConf = true;
    info.audio = audio;
    info.video = video;
    info.updateTime = talk_base::Time();
    // Nothing goes to the transport while the offer rings; processAcceptedSignalingData delivers
    // this text once the user has accepted.
    info.transportMessages.push_back(text);
    // A refresh leaves the list of ids as it was, so only a new member is reported.
    if (isNew)
      incomingConfPeerUpdate(hostSession);
    return;
  }

  if (!own) {
    if (ConferenceFull(sessions_, &Voip2Impl::isConferenceMember)) {
      Note(std::ostringstream() << "\"addMe\" from \"" << PrintableText(sender) << "\" dropped: the conference has "
                      << kMaxOfferMembers << " members");
      return;
    }
    im::ConfGuid conference;
    const im::SessionAllocPrms* current = nullptr;
    if (!findCurrentConferenceGuid(&conference, &current))
      return;
    // Copied before the session is started, because `current` points into another session's
    // record.
    const im::SessionAllocPrms allocation = *current;
    auto* stat = Stat();
    const int callId = stat ? stat->sig_CreateByAddMe(sender, guid.data(), sender, audio, video, timeoutSec) : -1;
    // The sender stands as its own inviter and is confirmed from the start, with conference
    // support taken as given since it sent a conference record.
    createAndStartActiveSession(sender, false, sender, true, timeoutSec, talk_base::Time(), true, allocation, callId,
                                video);
  } else if (own->get_session_state() == SessionState_Active) {
    if (transportMgr_)
      transportMgr_->ForceChannelConnect(sender);
  } else {
    // In the remaining states, such as an invite the peer has not yet answered, the record does
    // nothing and its text is not passed on.
    return;
  }
  if (!transportMgr_)
    return;
  // Must follow the session's creation or the reconnect above, so that the transport data has a
  // call to belong to.
  transportMgr_->ReceiveTransportMsg(sender, text);
  // Looked up again since starting the session may have failed. The reply gives the sender our own
  // transport data under the GUID it used.
  if (SessionState_t* session = findSession(sender))
    session->Send_TransportMsg(guid, transportMgr_->GetCurrentTransportMessage(sender, true));
}

// Handles word that a member is inviting someone else. While an offer rings the invited peer joins
// its list unconfirmed; in a running conference an unconfirmed session is started for it.
void Voip2Impl::confInvitedPeer(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                                const SignalingDataReader& record) {
  std::string email;
  unsigned timeoutSec = 0;
  bool video = false;
  if (!record.ReadConfInvitedPeer(email, timeoutSec, video) || email == sender)
    return;
  if (!NamesAPeer(email)) {
    Note(std::ostringstream() << "\"invitedPeer\" from \"" << PrintableText(sender) << "\" names no peer: ignored");
    return;
  }
  const SessionState_t* from = findSession(sender);
  const bool fromMember = from && isConferenceMember(*from);
  // Done before the GUID is checked, as a naming counts under any GUID. It may also release an
  // "addMe" held from that peer.
  if (MayNameMembers(from))
    announceConfMember(email);
  if (!isKnownConferenceGuid(im::ConfGuid(guid)))
    return;
  timeoutSec = BoundedTimeout(timeoutSec, sender, "invitedPeer");

  std::string host;
  if (findIncomingConferenceGuid(im::ConfGuid(guid), &host)) {
    if (sender != host && !fromMember) {
      Note(std::ostringstream() << "\"invitedPeer\" from \"" << PrintableText(sender)
                      << "\" ignored: neither the host of the offer nor a member");
      return;
    }
    SessionState_t* offer = findSession(host);
    // We and the host are not listed, as the offer itself already stands for both.
    if (!offer || email == account_ || email == host)
      return;
    auto& members = offer->incoming.participants;
    auto it = members.find(email);
    if (it == members.end()) {
      if (members.size() >= kMaxOfferMembers) {
        Note(std::ostringstream() << "\"invitedPeer\" from \"" << PrintableText(sender) << "\" dropped: the offer has "
                        << kMaxOfferMembers << " members");
        return;
      }
      // The entry starts unconfirmed, and stays so until an "acceptedPeer" or the peer's own
      // "addMe" arrives.
      incomingPeerInfo_t info;
      info.video = video;
      info.updateTime = talk_base::Time();
      info.timeoutSec = timeoutSec;
      info.invitedBy = sender;
      it = members.emplace(email, std::move(info)).first;
    } else if (!it->second.confirmed) {
      // A fresh invitation restarts the wait of a member not yet confirmed. It also drops the list
      // mark, so accepting the offer no longer sends this member our "addMe".
      it->second.fromPeerList = false;
      it->second.updateTime = talk_base::Time();
      it->second.timeoutSec = timeoutSec;
    }
    // The timer carries the updateTime just set, which tells it apart from timers armed before a
    // refresh.
    if (!it->second.confirmed)
      postDelayedTimer(kMsgIncomingConfirmTimeout, it->second.timeoutSec,
                       new impl_detail::Payload<std::string, std::string, im::SessionGuid, uint32_t>(
                           true, host, email, offer->incoming.guid, it->second.updateTime));
    incomingConfPeerUpdate(offer);
    return;
  }

  if (!fromMember) {
    Note(std::ostringstream() << "\"invitedPeer\" from \"" << PrintableText(sender)
                    << "\" ignored: not a member of our conference");
    return;
  }
  // Any existing session with the invited peer, whatever its state, is left alone.
  if (email == account_ || findSession(email))
    return;
  if (ConferenceFull(sessions_, &Voip2Impl::isConferenceMember)) {
    Note(std::ostringstream() << "\"invitedPeer\" from \"" << PrintableText(sender) << "\" dropped: the conference has "
                    << kMaxOfferMembers << " members");
    return;
  }
  im::ConfGuid conference;
  const im::SessionAllocPrms* current = nullptr;
  if (!findCurrentConferenceGuid(&conference, &current))
    return;
  const im::SessionAllocPrms allocation = *current;
  auto* stat = Stat();
  const int callId = stat ? stat->sig_CreateByInvitedPeer(email, guid.data(), sender, timeoutSec) : -1;
  // Started unconfirmed, without conference support and with the sender as inviter;
  // confAcceptedPeer fills in the rest when the peer answers.
  createAndStartActiveSession(email, false, sender, false, timeoutSec, talk_base::Time(), false, allocation, callId,
                              video);
}

// Handles word that a member is gone. A ringing offer only loses an entry from its list; in a
// running conference the member's session is ended.
void Voip2Impl::confRemovePeer(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                               const SignalingDataReader& record) {
  std::string email;
  if (!record.ReadConfRemovePeer(email) || email == sender || email.empty())
    return;
  const SessionState_t* from = findSession(sender);
  // The offer this record updates: the sender's own, or one of the GUID.
  std::string host;
  // The sender's own ringing offer comes first, whatever GUID the record came under; only
  // otherwise does the GUID choose the offer.
  if (from && from->get_session_state() == SessionState_IncomingOffer && !from->incoming.accepted)
    host = sender;
  else
    findIncomingConferenceGuid(im::ConfGuid(guid), &host);
  if (!host.empty()) {
    if (host != sender && !(from && isConferenceMember(*from)))
      return;
    SessionState_t* offer = findSession(host);
    // erase returns how many entries went, so the change is reported only if the member was
    // listed.
    if (offer && offer->incoming.participants.erase(email))
      incomingConfPeerUpdate(offer);
    // When the record belongs to a ringing offer, running sessions are not touched.
    return;
  }
  if (!from || !isConferenceMember(*from)) {
    Note(std::ostringstream() << "\"removePeer\" from \"" << PrintableText(sender)
                    << "\" ignored: not a member of our conference");
    return;
  }
  SessionState_t* leaving = findSession(email);
  if (!leaving)
    return;
  switch (leaving->get_session_state()) {
    case SessionState_Active: {
      // Copied before the session is handed over, as destroyCall is given the GUID by pointer.
      const im::SessionGuid active = leaving->active.guid;
      destroyCall(takeSession(email), SessionEvent_DeclinedByPeer, &active, false);
      break;
    }
    case SessionState_OutgoingAllocated: {
      const im::SessionGuid allocated = leaving->outgoing.allocatedGuid;
      destroyCall(takeSession(email), SessionEvent_DeclinedByPeer, &allocated, false);
      break;
    }
    // An offer from that peer, or a call still waiting for its allocation, is not ended by another
    // member's word.
    default:
      break;
  }
}

// Handles word that an invited peer has accepted. It only confirms entries or sessions that
// already exist; apart from announcing the name it adds no one.
void Voip2Impl::confAcceptedPeer(const std::string& sender, const im::SessionGuid& guid, const std::string& text,
                                 const SignalingDataReader& record) {
  std::string email;
  bool audio = false;
  bool video = false;
  bool supportConf = false;
  unsigned timeoutSec = 0;
  if (!record.ReadConfAcceptedPeer(email, audio, video, supportConf, timeoutSec) || !NamesAPeer(email))
    return;
  const SessionState_t* from = findSession(sender);
  const bool fromMember = from && isConferenceMember(*from);
  if (MayNameMembers(from))
    announceConfMember(email);
  if (!isKnownConferenceGuid(im::ConfGuid(guid)))
    return;
  timeoutSec = BoundedTimeout(timeoutSec, sender, "acceptedPeer");

  std::string host;
  const bool ringing = findIncomingConferenceGuid(im::ConfGuid(guid), &host);
  // A confirmation keeps a member its inviter leaves behind: only the host
  // of the offer or a member may give one.
  if (!fromMember && !(ringing && sender == host)) {
    Note(std::ostringstream() << "\"acceptedPeer\" from \"" << PrintableText(sender)
                    << "\" ignored: neither the host of the offer nor a member");
    return;
  }
  if (ringing) {
    SessionState_t* offer = findSession(host);
    if (!offer || email == account_ || email == host)
      return;
    auto it = offer->incoming.participants.find(email);
    // The first confirmation settles the details, and repeats are ignored. An id the offer does
    // not list is ignored too.
    if (it == offer->incoming.participants.end() || it->second.confirmed)
      return;
    // Once confirmed, the member gets the full first-connect time when the user accepts, and not
    // the remainder of its invitation.
    it->second.confirmed = true;
    it->second.supportConf = supportConf;
    it->second.audio = audio;
    it->second.video = video;
    if (!supportConf)
      Signal_SessionEvent(account_, email, GuidText(offer->incoming.guid), SessionEvent_PeerWithoutConference);
    return;
  }

  SessionState_t* member = findSession(email);
  // Only an active session still waiting for confirmation is updated, so a repeated record neither
  // alters its details nor arms a second timer.
  if (!member || member->get_session_state() != SessionState_Active || member->active.confirmed)
    return;
  activeSession_t& active = member->active;
  // Together with supportConf this lets the session outlast its inviter in
  // removedActiveUnverifiedChilder.
  active.confirmed = true;
  active.confPath = true;
  active.supportConf = supportConf;
  active.timeoutSec = timeoutSec;
  active.video = video;
  if (supportConf) {
    // The payload holds the GUID, reconnect count and start time as they are now, tying the timer
    // to this session and this attempt.
    postDelayedTimer(kMsgReconnectTimeout, timeoutSec,
                     new impl_detail::Payload<std::string, im::SessionGuid, int, uint32_t>(
                         true, email, active.guid, member->get_reconnect_count(), active.startTime));
    return;
  }
  // Reached only when the peer has no conference support: no reconnect timer is armed, and the
  // sound, the layout and the application are told at once.
  if (soundMgr_)
    soundMgr_->SetChannelStatus(email, Sound(4));
  if (layoutMgr_)
    layoutMgr_->SetVideoStatus(email, true, true);
  Signal_SessionEvent(account_, email, GuidText(active.guid), SessionEvent_PeerWithoutConference);
}

}  // namespace voip2
