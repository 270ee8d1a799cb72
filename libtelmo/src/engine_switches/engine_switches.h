// The rules behind the engine's process-wide switches, kept apart from the
// worker so each can be checked on its own: the proxy record the transports
// get, the RTP-dump switch, which sessions hear of a minimal-bandwidth change
// and under which call identifier, and the call overview.
//
// Everything here is used on the engine worker "voip.w" only.
#ifndef LIBTELMO_ENGINE_SWITCHES_ENGINE_SWITCHES_H_
#define LIBTELMO_ENGINE_SWITCHES_ENGINE_SWITCHES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "net/proxyinfo.h"
#include "services/transport_services.h"
#include "signalling/session_guid.h"

namespace voip2 {

// What the switch rules read of one call session. The worker lists its
// sessions in peer-id order.
struct SwitchSessionView {
  std::string peer;
  std::string account;          // the own account the session was made with
  int state = 0;                // voip2::SessionState
  bool inviteSent = false;      // outgoing, allocated (state 1)
  bool offerAccepted = false;   // incoming offer (state 2)
  im::SessionGuid allocatedGuid;  // state 1
  im::SessionGuid offerGuid;      // state 2
  im::SessionGuid activeGuid;     // state 3
  voip::ConnectionState audioState = voip::ConnectionState_NotConnected;
  voip::ConnectionState videoState = voip::ConnectionState_NotConnected;
  bool incomingAudio = true;
  bool incomingVideo = true;
};

// Maps the application's proxy type (1, 2: HTTPS; 3, 4: SOCKS5; anything
// else: none) and reads `address` as "host:port"; the automatic-detection
// flag is set. An address that does not parse stays empty.
talk_base::ProxyInfo MakeProxyInfo(int type, const std::string& address, const std::string& user,
                                   const std::string& password);

// The RTP dump follows the calls: while switched on, a dump runs exactly when
// some session is active, and it is named after the first active session in
// peer-id order (the transport reduces that account text to a safe file-name
// component inside the data folder).
class RtpDumpSwitch {
 public:
  // Switches, and when switched on starts a dump at once if a call is active.
  void Enable(bool on, voip::TransportMgr* transport, const std::vector<SwitchSessionView>& sessions);
  // Run whenever a call starts, is accepted, becomes active or ends.
  void Check(voip::TransportMgr* transport, const std::vector<SwitchSessionView>& sessions);
  bool enabled() const { return enabled_; }
  bool running() const { return running_; }

 private:
  bool enabled_ = false;
  bool running_ = false;
};

// The signalling data announcing the mode: only the "mbm" key.
std::string MinimalBandwidthNoticeText(bool on);
// Whether a session hears of a minimal-bandwidth change, and under which call
// identifier: an allocated outgoing call once its invite went out, an offer
// once accepted here, every active call; never a call still waiting for its
// allocation.
bool MinimalBandwidthNoticeGuid(const SwitchSessionView& session, im::SessionGuid& guid);

// The internal call overview.
struct CallInfo {
  static constexpr size_t kAccountSize = 256;
  struct Entry {
    char account[kAccountSize] = {};  // at most 255 bytes, zero-terminated
    voip::ConnectionState audioState = voip::ConnectionState_NotConnected;
    voip::ConnectionState videoState = voip::ConnectionState_NotConnected;
    bool incomingAudio = false;
    bool incomingVideo = false;
  };
  bool outgoingAudio = false;
  bool outgoingVideo = false;
  uint32_t count = 0;
  // One per session; sized by the filler, so it always has room.
  std::vector<Entry> entries;
};

void FillCallInfo(bool outgoingAudio, bool outgoingVideo, const std::vector<SwitchSessionView>& sessions,
                  CallInfo& info);

}  // namespace voip2

#endif  // LIBTELMO_ENGINE_SWITCHES_ENGINE_SWITCHES_H_
