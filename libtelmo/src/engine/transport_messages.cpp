// The transport messages two engines keep exchanging during a call (fresh
// candidates, codecs, jitter-buffer bits, the ZRTP hello hash, conference
// records), and each call's connection state as the transport reports it:
// turned into session events, channel and video states for the layout, and
// channel states for the sounds, with the reconnect count and timer.
// Everything runs on "voip.w".
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "log/engine_log.h"
#include "config/config.h"
#include "engine/printable.h"
#include "engine/voip2_impl_internal.h"
#include "signalling/signaling_data.h"

namespace voip2 {

using namespace flow;

namespace {

// Transport messages held for a call that is not answered yet. A peer sends
// a handful; beyond this the rest are dropped with a line.
constexpr size_t kMaxHeldTransportMessages = 64;

// A medium's path event: none, UDP, TCP, and relay for any other state.
SessionEvent PathEvent(SessionEvent none, voip::ConnectionState state) {
  // The offset below is added to the medium's first event, so the enumerators must stay in this
  // order for both media.
  static_assert(SessionEvent_AudioPathRelay == SessionEvent_AudioPathNone + 3 &&
                    SessionEvent_VideoPathRelay == SessionEvent_VideoPathNone + 3,
                "path events in state order");
  // Starts at relay, so a state outside the range keeps 3. A state two above NotConnected gives
  // `none` + 2, one past Tcp gives `none` + 3.
  unsigned offset = 3;
  if (state >= voip::ConnectionState_NotConnected && state <= voip::ConnectionState_Tcp)
    offset = static_cast<unsigned>(state - voip::ConnectionState_NotConnected);
  return static_cast<SessionEvent>(none + offset);
}

// Secure would fall under the default, but updateConnectionState, the caller, filters it out
// beforehand.
SessionEvent ZrtpEvent(voip::ZrtpState state) {
  switch (state) {
    case voip::ZrtpState_SecureVerified:
      return SessionEvent_ZrtpSecureVerified;
    case voip::ZrtpState_NotSupported:
      return SessionEvent_ZrtpPeerWithout;
    default:
      return SessionEvent_ZrtpOther;
  }
}

}  // namespace

// Takes a message through the conference steps, the statistics and then the session's state: held
// while an outgoing call is unanswered, applied when the call is active, ignored otherwise.
void Voip2Impl::onImTransportMsgReceived(const std::string& peer, const im::SessionGuid& guid,
                                         const std::string& data) {
  ON_WORKER_OR_POST(kMsgTransportMsgReceived, &Voip2Impl::onImTransportMsgReceived, peer, guid, data);
  trace("onImTransportMsgReceived", peer, guid, data);

  // Records that may bring a new member come before the sender's own call
  // is looked at: the sender may have none yet.
  const SignalingDataReader record(data);
  confAddMe(peer, guid, data, record);
  confInvitedPeer(peer, guid, data, record);

  const int callId = CallIdFromGuid(peer, guid);
  // The statistics get the message before any session check, so it is counted even when the peer
  // has no session or the message is ignored below.
  if (callId != -1)
    if (auto* stat = Stat())
      stat->sig_TransportMsgReceived(callId, data);

  if (!findSession(peer))
    return;
  confRemovePeer(peer, guid, data, record);
  confAcceptedPeer(peer, guid, data, record);

  // Looked up afresh rather than kept from the check above: the conference steps in between are
  // given the peer, and a pointer taken before them would dangle if one of them ended its session.
  SessionState_t* session = findSession(peer);
  if (!session || session->is_zambrel())
    return;
  switch (session->get_session_state()) {
    // The identifier must be the one allocated for this call, so a message left over from another
    // call with the same peer is not held for this one.
    case SessionState_OutgoingAllocated:
      // Not answered yet: the acceptance applies these first.
      if (guid != session->outgoing.allocatedGuid || data.empty())
        return;
      // With 63 held the next is still stored; with 64 it is dropped and the earlier ones are
      // kept, in their order of arrival.
      if (session->held_transport_prm_count() >= kMaxHeldTransportMessages) {
        TLOG(LS_WARNING) << "transport message from \"" << PrintableText(peer) << "\" dropped: "
                        << kMaxHeldTransportMessages << " wait for the answer already";
        return;
      }
      session->push_transport_prm(data);
      return;
    case SessionState_Active:
      // As above, a message of another call with this peer must not change the transport or codecs
      // of the running one.
      if (guid != session->active.guid)
        return;
      applyActiveTransportMessage(session, data);
      return;
    default:
      return;
  }
}

// Returns false when the peer's codecs were refused. The session has then been destroyed, so a
// caller that goes on after the call must check the result before it touches `session` again.
bool Voip2Impl::applyActiveTransportMessage(SessionState_t* session, const std::string& text) {
  // A copy, because the name is still needed while the session itself is being taken and
  // destroyed.
  const std::string peer = session->email();
  if (transportMgr_)
    transportMgr_->ReceiveTransportMsg(peer, text);
  // negotiatesCodecs comes first because it also checks that there is a codec manager to ask.
  if (negotiatesCodecs() && !codecMgr_->UpdateCurrentCodecsFromJson(peer, text)) {
    std::unique_ptr<SessionState_t> refused = takeSession(peer);
    // Copied out before the session is moved into destroyCall, which gets the identifier by
    // pointer beside it.
    const im::SessionGuid guid = refused->active.guid;
    destroyCall(std::move(refused), SessionEvent_CodecsRefused, &guid, true);
    return false;
  }
  // Checked on its own: a codec manager with both codec lists empty skips the negotiation above
  // but still reads this mode.
  if (codecMgr_)
    codecMgr_->UpdateMinimalBandwithModeFromJson(peer, text);
  return true;
}

// Without media engines the engine offers no codec, the call carries no
// media, and there is nothing a peer's codecs could be refused against.
bool Voip2Impl::negotiatesCodecs() const {
  // One non-empty list is enough; with both empty a peer's codecs can neither refuse a message nor
  // end the call on connection.
  return codecMgr_ && (!codecsConfig_.audioCodecs.empty() || !codecsConfig_.videoCodecs.empty());
}

// Sends the transport's current message for the peer under the active call's identifier; an empty
// text means there is nothing to send.
void Voip2Impl::onVoipSendTransportMsgToPeer(const std::string& peer) {
  ON_WORKER_OR_POST(kMsgSendTransportMsgToPeer, &Voip2Impl::onVoipSendTransportMsgToPeer, peer);
  trace("onVoipSendTransportMsgToPeer", peer);
  SessionState_t* session = findSession(peer);
  // Before the call is active the invite or the acceptance carries it.
  if (!session || session->get_session_state() != SessionState_Active || !transportMgr_)
    return;
  const std::string text = transportMgr_->GetCurrentTransportMessage(peer, false);
  if (!text.empty())
    session->Send_TransportMsg(session->active.guid, text);
}

// The transport reports connection, ZRTP state and arriving media separately. Each of the three
// handlers fills in what it was not told from the session and passes the full set to
// updateConnectionState, so one place compares old with new.
void Voip2Impl::onVoipConnectionStateChanged(const std::string& peer, voip::ConnectionState audio,
                                             voip::ConnectionState video) {
  ON_WORKER_OR_POST(kMsgConnectionStateChanged, &Voip2Impl::onVoipConnectionStateChanged, peer, audio, video);
  trace("onVoipConnectionStateChanged", peer, audio, video);
  TLOG(LS_INFO) << PrintableText(peer) << ": transport connection state audio " << static_cast<int>(audio) << " video "
                 << static_cast<int>(video);
  const SessionState_t* session = findSession(peer);
  if (!session)
    return;
  voip::ZrtpState zrtp;
  // Null stands for a value the caller does not want; here the report itself brings the audio and
  // video states.
  session->get_connection_state(nullptr, nullptr, &zrtp);
  bool incomingAudio, incomingVideo;
  session->get_incoming_media_state(&incomingAudio, &incomingVideo);
  updateConnectionState(peer, audio, video, incomingAudio, incomingVideo, zrtp);
}

// Here the ZRTP state is new and the rest comes from the session.
void Voip2Impl::onVoipZrtpStateChanged(const std::string& peer, voip::ZrtpState state) {
  ON_WORKER_OR_POST(kMsgZrtpStateChanged, &Voip2Impl::onVoipZrtpStateChanged, peer, state);
  trace("onVoipZrtpStateChanged", peer, state);
  TLOG(LS_INFO) << PrintableText(peer) << ": ZRTP state " << static_cast<int>(state);
  const SessionState_t* session = findSession(peer);
  if (!session)
    return;
  voip::ConnectionState audio, video;
  session->get_connection_state(&audio, &video, nullptr);
  bool incomingAudio, incomingVideo;
  session->get_incoming_media_state(&incomingAudio, &incomingVideo);
  updateConnectionState(peer, audio, video, incomingAudio, incomingVideo, state);
}

// Here the arriving media are new; both connection states and the ZRTP state come from the
// session.
void Voip2Impl::onVoipIncomingMediaStateChanged(const std::string& peer, bool audio, bool video) {
  ON_WORKER_OR_POST(kMsgIncomingMediaStateChanged, &Voip2Impl::onVoipIncomingMediaStateChanged, peer, audio, video);
  trace("onVoipIncomingMediaStateChanged", peer, audio, video);
  const SessionState_t* session = findSession(peer);
  if (!session)
    return;
  voip::ConnectionState audioState, videoState;
  voip::ZrtpState zrtp;
  session->get_connection_state(&audioState, &videoState, &zrtp);
  updateConnectionState(peer, audioState, videoState, audio, video, zrtp);
}

// Goes straight to the session: the flags take no part in the state comparison, and no event is
// sent for them here.
void Voip2Impl::OnVoipJitterBufferFlagsReceived(const std::string& peer, unsigned flags) {
  ON_WORKER_OR_POST(kMsgJitterBufferFlagsReceived, &Voip2Impl::OnVoipJitterBufferFlagsReceived, peer, flags);
  trace("OnVoipJitterBufferFlagsReceived", peer, flags);
  if (SessionState_t* session = findSession(peer))
    session->SetJitterBufferFlags(flags);
}

// Stores the new state, then reports the differences from the old one in a fixed order:
// connection, ZRTP, audio path, video path, arriving media, sounds. Before the call is active it
// only stores.
void Voip2Impl::updateConnectionState(const std::string& peer, voip::ConnectionState audio,
                                      voip::ConnectionState video, bool incomingAudio, bool incomingVideo,
                                      voip::ZrtpState zrtp) {
  SessionState_t* session = findSession(peer);
  if (!session)
    return;
  // The old values must be read before the setters below overwrite them, since what is reported
  // depends on the difference.
  voip::ConnectionState oldAudio, oldVideo;
  voip::ZrtpState oldZrtp;
  session->get_connection_state(&oldAudio, &oldVideo, &oldZrtp);
  bool oldIncomingAudio, oldIncomingVideo;
  session->get_incoming_media_state(&oldIncomingAudio, &oldIncomingVideo);
  const bool wasConnected = session->connected();
  session->set_incoming_media_state(incomingAudio, incomingVideo);
  session->set_connection_state(audio, video, zrtp);
  // Kept for the moment the call becomes active, which replays them.
  if (session->get_session_state() != SessionState_Active)
    return;

  // A reference into the session, so it must not be used once the session is gone; the refusal
  // below returns at once for that reason.
  const std::string& account = session->account_uid();
  const std::string guid = GuidText(session->active.guid);
  const bool isConnected = session->connected();
  if (isConnected != wasConnected) {
    // Asked before anything is announced: a call refused here ends without a Connected event or a
    // channel status.
    if (isConnected && negotiatesCodecs() && !codecMgr_->PeerConnected(peer)) {
      std::unique_ptr<SessionState_t> refused = takeSession(peer);
      const im::SessionGuid activeGuid = refused->active.guid;
      destroyCall(std::move(refused), SessionEvent_CodecsRefused, &activeGuid, true);
      return;
    }
    // Counts changes both ways. From 0, the first connection makes it 1, a loss 2 and the return
    // 3.
    session->increase_reconnect_count();
    TLOG(LS_INFO) << PrintableText(peer) << ": " << (isConnected ? "connected" : "connection lost") << ", reconnect count "
                   << session->get_reconnect_count();
    if (isConnected) {
      if (layoutMgr_)
        layoutMgr_->SetChannelStatus(peer, Channel(7));
      Signal_SessionEvent(account, peer, guid, SessionEvent_Connected);
    } else {
      if (wasConnected)
        postDelayedTimer(kMsgReconnectTimeout, config::current()->callReconnectTimeoutSec,
                         new impl_detail::Payload<std::string, im::SessionGuid, int, uint32_t>(
                             true, peer, session->active.guid, session->get_reconnect_count(),
                             session->active.startTime));
      if (layoutMgr_)
        layoutMgr_->SetChannelStatus(peer, Channel(6));
      Signal_SessionEvent(account, peer, guid, SessionEvent_ConnectionLost);
    }
  }

  // Reaching Secure sends no ZRTP event of its own, but as a change it still repeats both path
  // events below.
  if (zrtp != oldZrtp && zrtp != voip::ZrtpState_Secure)
    Signal_SessionEvent(account, peer, guid, ZrtpEvent(zrtp));

  // Media flow only once they are keyed, or the peer has no ZRTP at all.
  const bool secure = zrtp != voip::ZrtpState_Negotiating && zrtp != voip::ZrtpState_Error;
  // A ZRTP change counts too, because it can open or close sending on an unchanged path: on UDP,
  // going from Negotiating to Secure turns audio on although `audio` equals `oldAudio`.
  if (audio != oldAudio || zrtp != oldZrtp) {
    session->UpdateConnectionStateAudio(audio != voip::ConnectionState_NotConnected && secure);
    Signal_SessionEvent(account, peer, guid, PathEvent(SessionEvent_AudioPathNone, audio));
  }
  if (video != oldVideo || zrtp != oldZrtp) {
    // Before the channel may send: its first packets already leave room for
    // the path's framing.
    session->SetVideoPathOverhead(static_cast<unsigned>(voip::MediaPathOverhead(video)));
    session->UpdateConnectionStateVideo(video != voip::ConnectionState_NotConnected && secure);
    Signal_SessionEvent(account, peer, guid, PathEvent(SessionEvent_VideoPathNone, video));
  }

  // Set until one pass has run on the active call, so the application hears the media state once
  // even if it equals what was stored before the answer.
  const bool firstReport = !session->get_incoming_media_state_reported();
  if (incomingAudio != oldIncomingAudio || firstReport) {
    if (layoutMgr_)
      layoutMgr_->SetAudioStatus(peer, incomingAudio);
    Signal_SessionEvent(account, peer, guid,
                        incomingAudio ? SessionEvent_PeerAudioArriving : SessionEvent_PeerAudioStopped);
  }
  // The layout's video status includes the connection, so a connection change alone repeats it.
  if (isConnected != wasConnected || incomingVideo != oldIncomingVideo || firstReport) {
    if (layoutMgr_)
      layoutMgr_->SetVideoStatus(peer, incomingVideo, isConnected);
    Signal_SessionEvent(account, peer, guid,
                        incomingVideo ? SessionEvent_PeerVideoArriving : SessionEvent_PeerVideoStopped);
  }
  session->set_incoming_media_state_reported(true);

  if (soundMgr_) {
    // With no media arriving the status stays 7, connected or not. Otherwise it is 4 when
    // connected, 6 when not connected with a count above 0, and 5 while the count is still 0.
    int status = 7;
    if (incomingAudio || incomingVideo)
      status = isConnected ? 4 : session->get_reconnect_count() ? 6 : 5;
    soundMgr_->SetChannelStatus(peer, Sound(status));
    // One flag serves all calls, so every session is looked at: video stopping for this peer must
    // not clear it while another active call still receives some.
    bool anyVideo = false;
    for (const auto& entry : sessions_) {
      bool arriving = false;
      entry.second->get_incoming_media_state(nullptr, &arriving);
      anyVideo = anyVideo || (entry.second->get_session_state() == SessionState_Active && arriving);
    }
    soundMgr_->SetHaveIncomingVideo(anyVideo);
  }
}

// Replays the stored state as if it had just been reported: reads it, puts a blank state in its
// place and passes the real one through updateConnectionState, which stores it again even if the
// call is not active.
void Voip2Impl::restartConnectionStateNotification(const std::string& peer) {
  SessionState_t* session = findSession(peer);
  if (!session)
    return;
  voip::ConnectionState audio, video;
  voip::ZrtpState zrtp;
  session->get_connection_state(&audio, &video, &zrtp);
  bool incomingAudio, incomingVideo;
  session->get_incoming_media_state(&incomingAudio, &incomingVideo);
  // From "nothing known": every state that differs is reported anew.
  session->set_connection_state(voip::ConnectionState_NotConnected, voip::ConnectionState_NotConnected,
                                voip::ZrtpState_Negotiating);
  // True here makes a medium that is not arriving count as a change and be reported as stopped.
  // One that is arriving does not differ, so its event relies on the first-report flag or, for
  // video, on a connection change.
  session->set_incoming_media_state(true, true);
  updateConnectionState(peer, audio, video, incomingAudio, incomingVideo, zrtp);
}

}  // namespace voip2
