// The engine's record of one call with one peer: identifiers, signalling
// state, the protocol writer that sends its messages, its media channel and
// the connection facts the call flows decide on.
//
// Lives on: "voip.w". Only RecvMediaPacket runs on the transport's packet
// path; it reads the state and touches nothing but the two atomic
// receive-started flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "engine/voip2_types.h"
#include "engine/mask_effects.h"
#include "engine/zambrel_channel.h"
#include "services/transport_services.h"
#include "signalling/protocol_rw.h"
#include "signalling/session_alloc_prms.h"
#include "signalling/session_guid.h"

namespace layout {
class TLayoutManager;
}
namespace talk_base {
class Thread;
}

namespace voip2 {

// Peer ids that carry meaning.
extern const char kZambrelPeer[];  // "@zambrel": the mask preview, no signalling, no transport
extern const char kPstnMark[];     // "@pstn" inside an id: a telephone call, audio only
bool IsZambrelPeer(const std::string& peer);
bool IsPstnPeer(const std::string& peer);

enum SessionState : int32_t {
  SessionState_OutgoingWaitingAlloc = 0,
  SessionState_OutgoingAllocated = 1,
  SessionState_IncomingOffer = 2,
  SessionState_Active = 3,
};

// Whether a session may move from `from` to `to`: 0 → 1 → 3, 0 → 3 (the mask
// preview only) and 2 → 3. Sessions never move back.
bool IsAllowedSessionMove(SessionState from, SessionState to, bool zambrel);

struct outgoingCall_t {
  std::string peer;
  uint32_t startTime = 0;  // identifies the allocation timer of this attempt
  im::SessionGuid guid;    // chosen at start
  im::SessionAllocPrms allocPrms;
  im::SessionGuid allocatedGuid;
  bool inviteSent = false;
  bool ringingShown = false;
  uint32_t allocTime = 0;  // identifies the accept timer of the invite
};

// One member of a ringing conference offer.
struct incomingPeerInfo_t {
  bool confirmed = false;      // known to have joined
  bool fromPeerList = false;   // taken from the offer's member list
  bool fromAddMe = false;      // asked to be taken in ("addMe")
  unsigned addMeTimeoutSec = 0;
  bool supportConf = false;
  bool audio = false;
  bool video = false;
  uint32_t updateTime = 0;     // made or refreshed; names its confirm timer
  unsigned timeoutSec = 0;     // how long it is kept unconfirmed
  std::string invitedBy;       // empty for "addMe" members
  std::list<std::string> transportMessages;  // arrived before the user accepted
};

struct incomingOffer_t {
  std::string peer;
  im::SessionGuid guid;
  im::SessionAllocPrms allocPrms;
  uint32_t offerTime = 0;
  unsigned timeoutSec = 60;
  bool video = false;
  bool supportConf = false;
  std::string signalingData;
  std::map<std::string, incomingPeerInfo_t> participants;
  bool accepted = false;
  uint32_t acceptTime = 0;
  bool fastConnect = false;
};

struct activeSession_t {
  im::SessionAllocPrms allocPrms;
  im::SessionGuid guid;  // every message of the active call carries it
  uint32_t startTime = 0;
  unsigned timeoutSec = 0;
  bool video = false;
  bool confirmed = false;
  bool supportConf = false;
  bool answeredHere = false;
  std::string invitedBy;
  bool acceptanceReceived = false;
  bool confPath = false;  // made active through a conference record
};

class SessionBase {
 public:
  SessionBase(SessionState state, int callId, const std::string& account, const std::string& peer, bool pstn,
              ProtocolWriter* writer);
  virtual ~SessionBase();
  SessionBase(const SessionBase&) = delete;
  SessionBase& operator=(const SessionBase&) = delete;

  virtual bool connected() const { return connected_priv(true, true); }

  const std::string& account_uid() const { return account_; }
  const std::string& email() const { return email_; }
  int call_id() const { return callId_; }
  SessionState get_session_state() const { return state_.load(); }
  // Refuses (and logs) a move the state rules do not allow.
  bool set_session_state(SessionState state);
  bool get_pstn_flag() const { return pstn_; }
  bool is_zambrel() const { return zambrel_; }
  int get_reconnect_count() const { return reconnectCount_; }
  void increase_reconnect_count() { ++reconnectCount_; }
  void get_connection_state(voip::ConnectionState* audio, voip::ConnectionState* video,
                            voip::ZrtpState* zrtp) const;
  void set_connection_state(voip::ConnectionState audio, voip::ConnectionState video, voip::ZrtpState zrtp);

  // Transport messages that arrived before the acceptance, oldest first.
  void push_transport_prm(const std::string& text) { transportPrms_.push_back(text); }
  size_t held_transport_prm_count() const { return transportPrms_.size(); }
  const std::string* show_transport_prm() const { return transportPrms_.empty() ? nullptr : &transportPrms_.front(); }
  void pop_transport_prm() {
    if (!transportPrms_.empty())
      transportPrms_.pop_front();
  }

  // Whether signalling from `sender` speaks for this session's peer (a
  // telephone call's messages name the number without its mark).
  bool IsAddressedBy(const std::string& sender) const;

  // The GUID the session's messages carry in its current state.
  im::SessionGuid current_guid() const;

  // Signalling through the session's writer, each followed by its statistics
  // event. Nothing is sent for the mask preview or without a writer.
  void Send_SessionAlloc(const im::SessionGuid& guid) const;
  void Send_SessionInvite(const im::SessionGuid& guid, const std::string& data, const im::SessionAllocPrms& prms,
                          bool video) const;
  void Send_SessionAccept(const im::SessionGuid& guid, const std::string& data, bool video) const;
  // A telephone call hangs up over RTCP through `transport` (five packets,
  // 10 ms apart, on the calling thread); every other call through the writer.
  void Send_SessionDecline(const im::SessionGuid& guid, const std::string& data, voip::TransportMgr* transport,
                           bool busy) const;
  void Send_TransportMsg(const im::SessionGuid& guid, const std::string& data) const;
  void Send_ConfMessage(const im::SessionGuid& guid, const std::string& data) const;

  outgoingCall_t outgoing;
  incomingOffer_t incoming;
  activeSession_t active;

 protected:
  bool connected_priv(bool audio, bool video) const;

 private:
  const int callId_;
  const std::string account_;
  const std::string writerPeer_;
  const std::string email_;
  const bool pstn_;
  const bool zambrel_;
  std::atomic<SessionState> state_;
  voip::ConnectionState audioState_ = voip::ConnectionState_NotConnected;
  voip::ConnectionState videoState_ = voip::ConnectionState_NotConnected;
  voip::ZrtpState zrtpState_ = voip::ZrtpState_Negotiating;
  int reconnectCount_ = 0;
  std::list<std::string> transportPrms_;
  std::unique_ptr<ProtocolWriter> writer_;
};

class SessionState_t : public SessionBase, public voip::MediaPacketsReceiver, public VoiceEffectTarget {
 public:
  // Null when the session's channel cannot be made; statistics then hear of
  // the failure (event 138).
  static SessionState_t* CreateSession(SessionState state, VoipConnectionInt& connection, talk_base::Thread* worker,
                                       const std::string& account, const std::string& peer,
                                       layout::TLayoutManager* frameCallback, bool pstn, voip::VoEWrap* voice,
                                       voip::ViEWrap* video, voip::MediaChannelObserver* mediaObserver,
                                       ZambrelChannelObserver* zambrelObserver, AccountType accountType, int callId);
  ~SessionState_t() override;

  bool connected() const override { return connected_priv(incomingAudio_, incomingVideo_); }

  // Without media parts (no voice or video engine plugged in) the session has
  // no media channel and these succeed with nothing to do.
  bool CreateMediaChannel();
  void DestroyMediaChannel();
  void EnableOutgoingVoice(bool on);
  void EnableOutgoingVideo(bool on);
  void set_incoming_media_state(bool audio, bool video);
  void get_incoming_media_state(bool* audio, bool* video) const;
  bool get_incoming_media_state_reported() const { return incomingReported_; }
  void set_incoming_media_state_reported(bool on) { incomingReported_ = on; }
  void UpdateConnectionStateAudio(bool on);
  void UpdateConnectionStateVideo(bool on);
  void SetVideoPathOverhead(unsigned bytes);
  void SetJitterBufferFlags(unsigned flags);
  void SendOobDTMF(int event);

  void RecvMediaPacket(const std::string& peer, bool audio, const uint8_t* data, unsigned length) override;

  // The mask preview's recording (its channel), by snap name; the other
  // sessions have none and refuse. The snap name is that of the recording
  // under way, empty when none; every stop clears it.
  const std::string& snap_name() const { return snapName_; }
  bool StartRecording(const std::string& name, bool firstFramePreview, voip::VoipSnapMode mode, int chunkSeconds);
  // True when the file holds video; its size in width and height.
  bool StopRecording_WaitRecordingComplete(unsigned& width, unsigned& height);
  void StopRecording_DeleteFile();
  bool SetEffect(int slot, voip::e_AudioEffect effect) override;
  void SetPitch(float pitch) override;

  // RTCP (payload types 64..95 in the second byte's low seven bits, 69 left
  // to RTP) rather than RTP; at least two bytes.
  static bool IsRtcpPacket(const uint8_t* data, unsigned length);

 private:
  SessionState_t(SessionState state, int callId, const std::string& account, const std::string& peer, bool pstn,
                 ProtocolWriter* writer, voip::MediaChannelObserver* mediaObserver);
  bool init(voip::VoEWrap* voice, voip::ViEWrap* video, layout::TLayoutManager* frameCallback,
            talk_base::Thread* worker, ZambrelChannelObserver* zambrelObserver);

  bool incomingAudio_ = true;
  bool incomingVideo_ = true;
  bool incomingReported_ = false;
  std::unique_ptr<voip::MediaChannel> media_;
  std::unique_ptr<ZambrelChannel> zambrelChannel_;
  std::string snapName_;
  voip::MediaChannelObserver* mediaObserver_;
  std::atomic<bool> audioRecvStarted_{false};
  std::atomic<bool> videoRecvStarted_{false};
};

}  // namespace voip2
