/*
 * Turns switch settings and a snapshot of the sessions into results for the worker: a proxy
 * record, a running or stopped RTP dump, the text and call identifier of a bandwidth notice, and a
 * call table. Only RtpDumpSwitch keeps state between calls; the other functions work from their
 * arguments alone. The snapshot must be taken afresh for each call, because the choices rest on
 * the session states in it.
 */
#include "engine_switches/engine_switches.h"

#include <algorithm>
#include <cstring>

#include "signalling/signaling_data.h"

namespace voip2 {

talk_base::ProxyInfo MakeProxyInfo(int type, const std::string& address, const std::string& user,
                                   const std::string& password) {
  talk_base::ProxyInfo info;
  if (type == 1 || type == 2)
    info.type = talk_base::PROXY_HTTPS;
  else if (type == 3 || type == 4)
    info.type = talk_base::PROXY_SOCKS5;
  else
    info.type = talk_base::PROXY_NONE;
  info.address.FromString(address);
  info.autodetect = true;
  info.username = user;
  info.password = password;
  return info;
}

void RtpDumpSwitch::Enable(bool on, voip::TransportMgr* transport, const std::vector<SwitchSessionView>& sessions) {
  // Repeating the current setting does nothing, so a second "on" does not retry a failed dump;
  // Check does.
  if (on == enabled_)
    return;
  enabled_ = on;
  if (on) {
    Check(transport, sessions);
    return;
  }
  if (transport)
    transport->StopRtpDumpWriter();
  running_ = false;
}

void RtpDumpSwitch::Check(voip::TransportMgr* transport, const std::vector<SwitchSessionView>& sessions) {
  // Without a transport the switch stays on, and a later Check with one starts the dump.
  if (!enabled_ || !transport)
    return;
  // The match names a dump only when it starts; a running dump keeps its name.
  auto active = std::find_if(sessions.begin(), sessions.end(),
                             [](const SwitchSessionView& s) { return s.state == 3; });
  if (active == sessions.end()) {
    transport->StopRtpDumpWriter();
    running_ = false;
    return;
  }
  // A dump that failed to start is tried again at the next call change.
  if (!running_)
    running_ = transport->StartRtpDumpWriter(active->account);
}

std::string MinimalBandwidthNoticeText(bool on) {
  SignalingDataWriter writer;
  writer.WriteMinimalBandwithMode(on);
  return writer.Serialize();
}

// On false, guid is left untouched.
bool MinimalBandwidthNoticeGuid(const SwitchSessionView& session, im::SessionGuid& guid) {
  switch (session.state) {
    case 1:
      if (!session.inviteSent)
        return false;
      guid = session.allocatedGuid;
      return true;
    case 2:
      if (!session.offerAccepted)
        return false;
      guid = session.offerGuid;
      return true;
    case 3:
      guid = session.activeGuid;
      return true;
    default:
      return false;
  }
}

void FillCallInfo(bool outgoingAudio, bool outgoingVideo, const std::vector<SwitchSessionView>& sessions,
                  CallInfo& info) {
  info.outgoingAudio = outgoingAudio;
  info.outgoingVideo = outgoingVideo;
  info.count = static_cast<uint32_t>(sessions.size());
  info.entries.assign(sessions.size(), CallInfo::Entry());
  for (size_t i = 0; i < sessions.size(); ++i) {
    CallInfo::Entry& e = info.entries[i];
    const std::string& account = sessions[i].account;
    // One byte is kept for the terminator: a 300-byte account is cut to 255 bytes.
    const size_t n = std::min(account.size(), CallInfo::kAccountSize - 1);
    std::memcpy(e.account, account.data(), n);
    e.account[n] = '\0';
    e.audioState = sessions[i].audioState;
    e.videoState = sessions[i].videoState;
    e.incomingAudio = sessions[i].incomingAudio;
    e.incomingVideo = sessions[i].incomingVideo;
  }
}

}  // namespace voip2
