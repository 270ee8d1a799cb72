#include "transportmgr/transportmgr.h"

#include <cstdlib>
#include <cstring>

#include "log/engine_log.h"
#include "base/msgdata.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "net/stunrequest.h"
#include "services/callstat_services.h"
#include "services/engine_parts.h"
#include "signalling/relay_config.h"
#include "system_wrappers/thread_factory.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transportmgr/version.h"

namespace voip {

using talk_base::MsgData;
using talk_base::ReleaseMsgData;

namespace {

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

call_stat::CallStatInt* Stats() { return call_stat::CallStatInt::Get(); }

// The RTCP APP packet type.
constexpr uint8_t kRtcpApp = 204;
// The length field counts 32-bit words minus one in 16 bits.
constexpr unsigned kMaxAppDataLength = (0xFFFFu - 2) * 4;

}  // namespace

TransportMgrSettings TransportMgrSettings::FromEnvironment() {
  TransportMgrSettings s;
  s.default_stun_host = EnvText("CORVANE_STUN_HOST");
  s.no_server_peer_suffix = EnvText("CORVANE_NO_SERVER_PEER_SUFFIX");
  s.fallback_relay_password = EnvText("CORVANE_RELAY_FALLBACK_PASSWORD");
  s.transport.loopback_only = EnvText("CORVANE_ICE_LOOPBACK") == "1";
  return s;
}

std::string RelayConfigText(const im::SessionAllocPrms& alloc) {
  std::string text;
  auto add = [&text](const char* scheme, const std::string& address) {
    if (!text.empty()) text += ';';
    text += scheme;
    text += address;
  };
  for (const std::string& a : alloc.udpRelayAddresses) add("UDP:", a);
  for (const std::string& a : alloc.tcpRelayAddresses) add("TCP:", a);
  return text;
}

std::vector<char> MakeAppDataRTCP(unsigned char subtype, unsigned name, const uint8_t* data, unsigned length) {
  if (!data || length % 4 != 0 || length > kMaxAppDataLength) return {};
  talk_base::ByteWriter w;
  w.WriteUInt8(static_cast<uint8_t>(0x80 | (subtype & 0x1F)));
  w.WriteUInt8(kRtcpApp);
  w.WriteUInt16(static_cast<uint16_t>(length / 4 + 2));
  w.WriteUInt32(0);  // SSRC
  w.WriteUInt32(name);
  w.WriteBytes(data, length);
  return std::vector<char>(w.bytes().begin(), w.bytes().end());
}

TransportMgrImpl::TransportMgrImpl(TransportMgrObserver& observer, talk_base::Thread& owner,
                                   const voip2::CodecsConfig* codecs, const TransportMgrSettings& settings)
    : observer_(observer), settings_(settings), owner_(owner) {
  if (codecs) {
    audioCodecs_ = codecs->audioCodecs;
    videoCodecs_ = codecs->videoCodecs;
    videoWidth_ = codecs->width;
    videoHeight_ = codecs->height;
    videoFps_ = codecs->fps;
    videoComplexity_ = codecs->cmpl;
  }
  dump_ = std::make_unique<pcap::RtpFileWriter>(settings_.dump_folder.empty() ? ApplicationDataFolder()
                                                                              : settings_.dump_folder);
  network_.reset(webrtc::CreateLibjingleThread("network"));
  if (network_ && network_->Start()) {
    userAgentState_ |= kStateNetworkRunning;
    proxy_.autodetect = true;
  } else {
    TLOG(LS_ERROR) << "transport manager: the network thread did not start; no transport can be made";
    network_.reset();
  }
}

TransportMgrImpl::~TransportMgrImpl() {
  CheckOwner();
  StopRtpDumpWriter();
  // The engine destroys every channel it made; any it left behind would keep
  // its sockets and timers on a thread that is about to stop.
  while (!peers_.empty()) DestroyTransportChannel(peers_.begin()->first);
  if (network_) {
    network_->Clear(this);
    network_->Stop();
  }
  network_.reset();
  dump_.reset();
  owner_.Clear(this);
}

void TransportMgrImpl::CheckOwner() const { KIT_RUN_ON(&owner_); }

bool TransportMgrImpl::OnOwner() const { return owner_.IsCurrent(); }

TransportMgrImpl::ChannelInfo* TransportMgrImpl::Find(const std::string& peer) {
  auto it = peers_.find(peer);
  return it == peers_.end() ? nullptr : it->second.get();
}

std::string TransportMgrImpl::dump_file() const { return dump_ ? dump_->CurrentFile() : std::string(); }

// ---------------------------------------------------------------------------
// Channels

bool TransportMgrImpl::CreateTransportChannel(const std::string& peer, MediaPacketsReceiver* receiver, int callId,
                                              bool pstnRelay, bool holdCandidates, const void* allocation, bool) {
  CheckOwner();
  if (peers_.count(peer) || !network_) return false;
  auto info = std::make_unique<ChannelInfo>();
  info->peer = peer;
  info->receiver = receiver;
  info->callId = callId;
  if (pstnRelay) {
    // A telephone relay sends no information block; its media is audio only.
    info->userAgentInfoReceived = true;
    info->remoteUserAgentState = kPstnRemoteState;
  }
  info->transport = std::make_unique<JTransport>(*network_, *this, *dump_, settings_.transport);
  const im::SessionAllocPrms none;
  Configure(*info, allocation ? *static_cast<const im::SessionAllocPrms*>(allocation) : none);
  if (dumpActive_ && dump_->AddPeer(peer)) info->transport->EnableRtpDump(true);
  if (!info->transport->CreateTransportChannels(peer, pstnRelay, holdCandidates, proxy_)) {
    TLOG(LS_WARNING) << "transport manager: channels for a peer could not be made";
    dump_->RemovePeer(peer);
    return false;
  }
  {
    talk_base::ExclusiveScope lock(&peersLock_);
    peers_[peer] = std::move(info);
  }
  // What the peer sent before its channel was made, in the order it came.
  for (const std::string& message : early_.Take(peer, talk_base::TimeMillis64())) {
    if (!Find(peer)) break;  // the observer destroyed the channel
    ReceiveTransportMsg(peer, message);
  }
  return true;
}

void TransportMgrImpl::DestroyTransportChannel(const std::string& peer) {
  CheckOwner();
  early_.Forget(peer);
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  std::unique_ptr<ChannelInfo> gone;
  {
    talk_base::ExclusiveScope lock(&peersLock_);
    gone = std::move(it->second);
    peers_.erase(it);
  }
  // Outside the lock: the transport stops on the network thread, which may
  // be waiting for the lock to hand over a packet.
  gone.reset();
  dump_->RemovePeer(peer);
}

void TransportMgrImpl::ServersFor(const std::string& peer, const im::SessionAllocPrms& alloc, std::string* stun,
                                  std::vector<cricket::RelayServerConfig>* relays, std::string* relayText) const {
  stun->clear();
  relays->clear();
  relayText->clear();
  const std::string& suffix = settings_.no_server_peer_suffix;
  if (!suffix.empty() && peer.find(suffix) != std::string::npos) return;
  *relayText = RelayConfigText(alloc);
  if (!alloc.stunAddresses.empty())
    *stun = alloc.stunAddresses.front();
  else if (!settings_.default_stun_host.empty())
    *stun = settings_.default_stun_host + ":" + std::to_string(kDefaultStunPort);
  std::string user = alloc.iceUsername;
  std::string password = alloc.iceCredential;
  if (user.empty()) {
    user = alloc.guid.ToString();
    password = settings_.fallback_relay_password;
  }
  *relays = voip2::ParseRelayConfigStringVeld(*relayText, user, password);
}

void TransportMgrImpl::Configure(ChannelInfo& info, const im::SessionAllocPrms& alloc) {
  if (!info.transport) return;
  std::string stun, relayText;
  std::vector<cricket::RelayServerConfig> relays;
  ServersFor(info.peer, alloc, &stun, &relays, &relayText);
  if (call_stat::CallStatInt* stats = Stats()) {
    stats->jc_ConfigureStun(info.callId, stun);
    stats->jc_ConfigureRelay(info.callId, relays);
  }
  info.transport->UpdateIceServer(stun, relays);
}

void TransportMgrImpl::UpdateIceServer(const std::string& peer, const void* allocation) {
  CheckOwner();
  ChannelInfo* info = Find(peer);
  if (!info) return;
  const im::SessionAllocPrms none;
  Configure(*info, allocation ? *static_cast<const im::SessionAllocPrms*>(allocation) : none);
}

void TransportMgrImpl::ForceChannelConnect(const std::string& peer) {
  CheckOwner();
  if (ChannelInfo* info = Find(peer)) info->transport->ForceChannelConnect();
}

void TransportMgrImpl::EnableFastConnect(const std::string& peer) {
  CheckOwner();
  if (ChannelInfo* info = Find(peer)) info->transport->SetFastConnectEnabled(true);
}

std::string TransportMgrImpl::GetZrtpSAS(const std::string& peer) {
  CheckOwner();
  ChannelInfo* info = Find(peer);
  return info ? info->sas : std::string();
}

// ---------------------------------------------------------------------------
// Transport messages

std::string TransportMgrImpl::GetCurrentTransportMessage(const std::string& peer, bool full) {
  CheckOwner();
  ChannelInfo* info = Find(peer);
  if (!info) return std::string();
  full = full || !info->fullMessageSent;
  std::vector<cricket::Candidate> candidates;
  info->transport->GetLocalCandidates(&candidates, full);
  voip2::SignalingDataWriter writer;
  writer.WriteIceCandidates(candidates);
  writer.WriteUseragentState(userAgentState_);
  if (full) {
    writer.WriteUseragentInfo(GetVoipVersion(), GetAgentVersion(), GetSystemCaps());
    voip2::CodecsConfig codecs;
    codecs.audioCodecs = audioCodecs_;
    codecs.videoCodecs = videoCodecs_;
    codecs.width = videoWidth_;
    codecs.height = videoHeight_;
    codecs.fps = videoFps_;
    codecs.cmpl = videoComplexity_;
    writer.WriteCodecsConfig(codecs);
    writer.WriteJitterBufferFlags(kJitterBufferFlagsSent);
    std::string hash = info->transport->GetZrtpHelloHash();
    if (!hash.empty()) writer.WriteZrtpHelloHash(hash);
    info->fullMessageSent = true;
  }
  return writer.Serialize();
}

void TransportMgrImpl::ReceiveTransportMsg(const std::string& peer, const std::string& message) {
  CheckOwner();
  ChannelInfo* info = Find(peer);
  if (!info) {
    // Signalling may run ahead of the call flow; the peer sends this once.
    early_.Hold(peer, message, talk_base::TimeMillis64());
    return;
  }
  voip2::SignalingDataReader reader(message);
  if (!info->userAgentInfoReceived) {
    std::string voipVersion, agentVersion;
    unsigned caps = 0;
    if (reader.ReadUseragentInfo(voipVersion, agentVersion, caps)) {
      info->userAgentInfoReceived = true;
      std::string hash;
      reader.ReadZrtpHelloHash(hash);
      info->transport->SetPeerZrtpHelloHash(hash);
    }
    // Flags count only up to the message that brings the information block.
    unsigned flags = 0;
    if (reader.ReadJitterBufferFlags(flags)) observer_.OnTransportMgr_JitterBufferFlagsReceived(peer, flags);
    // The observer may have destroyed the channel.
    info = Find(peer);
    if (!info) return;
  }
  unsigned state = 0;
  if (reader.ReadUseragentState(state) && (!info->remoteStateKnown || state != info->remoteUserAgentState)) {
    info->remoteUserAgentState = state;
    info->remoteStateKnown = true;
    const bool audio = (state & kStateAudioOut) != 0;
    const bool video = (state & kStateVideoOut) != 0;
    if (call_stat::CallStatInt* stats = Stats()) stats->jc_IncomingMediaUpdated(info->callId, audio, video);
    observer_.OnTransportMgr_IncomingMediaStateChanged(peer, audio, video);
    info = Find(peer);
    if (!info) return;
  }
  std::vector<cricket::Candidate> candidates;
  if (reader.ReadIceCandidates(candidates)) info->transport->ReceiveRemoteCandidates(candidates);
}

void TransportMgrImpl::UpdateOutgoingMediaState(bool audio, bool video) {
  CheckOwner();
  userAgentState_ &= ~(kStateAudioOut | kStateVideoOut);
  if (audio) userAgentState_ |= kStateAudioOut;
  if (video) userAgentState_ |= kStateVideoOut;
  for (auto& entry : peers_) entry.second->transport->UpdateOutgoingMediaState();
}

void TransportMgrImpl::SetProxy(const talk_base::ProxyInfo& proxy) {
  CheckOwner();
  proxy_ = proxy;
}

void TransportMgrImpl::SetEnableTrafficMark(bool on) { cricket::StunRequest::enable_traffic_mark_ = on; }

// ---------------------------------------------------------------------------
// Media packets

void TransportMgrImpl::SendMediaPacket(const std::string& peer, bool audio, bool rtcp, const uint8_t* data,
                                       unsigned length) {
  if (!network_ || !data || length == 0) return;
  network_->Post(this, kMsgSendPacket,
                 new MsgData<std::string, bool, bool, std::vector<char>>(
                     true, peer, audio, rtcp, std::vector<char>(data, data + length)));
}

void TransportMgrImpl::SendAppDataRTCP(const std::string& peer, unsigned char subtype, unsigned name,
                                       const uint8_t* data, unsigned length) {
  CheckOwner();
  if (!Find(peer)) return;
  std::vector<char> packet = MakeAppDataRTCP(subtype, name, data, length);
  if (packet.empty()) return;
  SendMediaPacket(peer, true, true, reinterpret_cast<const uint8_t*>(packet.data()),
                  static_cast<unsigned>(packet.size()));
}

void TransportMgrImpl::SendOnNetwork(const std::string& peer, bool audio, std::vector<char>& packet) {
  KIT_RUN_ON(network_.get());
  talk_base::SharedScope lock(&peersLock_);
  auto it = peers_.find(peer);
  // The transport tells RTP from RTCP by the packet itself.
  if (it != peers_.end()) it->second->transport->SendMediaPacket(audio, packet);
}

void TransportMgrImpl::OnTransportPacketReceived(const std::string& peer, bool audio, const char* data,
                                                 size_t length) {
  KIT_RUN_ON(network_.get());
  talk_base::SharedScope lock(&peersLock_);
  auto it = peers_.find(peer);
  if (it == peers_.end() || !it->second->receiver) return;
  it->second->receiver->RecvMediaPacket(peer, audio, reinterpret_cast<const uint8_t*>(data),
                                        static_cast<unsigned>(length));
}

// ---------------------------------------------------------------------------
// Transport events

void TransportMgrImpl::OnTransportChannelInitialized(const std::string& peer) {
  if (!OnOwner()) {
    owner_.Post(this, kMsgChannelInitialized, new MsgData<std::string>(true, peer));
    return;
  }
  if (Find(peer)) observer_.OnTransportMgr_ChannelInitialized(peer);
}

void TransportMgrImpl::OnTransportCandidateReady(const std::string& peer) {
  if (!OnOwner()) {
    owner_.Post(this, kMsgCandidateReady, new MsgData<std::string>(true, peer));
    return;
  }
  if (Find(peer)) observer_.OnTransportMgr_MessageAvailable(peer);
}

void TransportMgrImpl::OnTransportStateChanged(const std::string& peer, ConnectionState audio,
                                               const cricket::Candidate& audioLocal, ConnectionState video,
                                               const cricket::Candidate& videoLocal) {
  if (!OnOwner()) {
    owner_.Post(this, kMsgStateChanged,
                new MsgData<std::string, ConnectionState, cricket::Candidate, ConnectionState, cricket::Candidate>(
                    true, peer, audio, audioLocal, video, videoLocal));
    return;
  }
  ChannelInfo* info = Find(peer);
  if (!info) return;
  const bool changed = info->audioState != audio || info->videoState != video;
  info->audioState = audio;
  info->videoState = video;
  if (call_stat::CallStatInt* stats = Stats())
    stats->jc_ConnectionStateUpdated(info->callId, audio, audioLocal, video, videoLocal);
  if (changed) observer_.OnTransportMgr_ConnectionStateChanged(peer, audio, video);
}

void TransportMgrImpl::OnZRTPStateChanged(const std::string& peer, ZrtpSession::ZrtpState state, int code,
                                          const std::string& sas) {
  if (!OnOwner()) {
    owner_.Post(this, kMsgZrtpStateChanged,
                new MsgData<std::string, ZrtpSession::ZrtpState, int, std::string>(true, peer, state, code, sas));
    return;
  }
  ChannelInfo* info = Find(peer);
  if (!info) return;
  if (call_stat::CallStatInt* stats = Stats()) stats->jc_ZrtpStateChanged(info->callId, state, code);
  if (state == info->zrtpState) return;
  info->zrtpState = state;
  info->sas = sas;
  observer_.OnTransportMgr_ZrtpStateChanged(peer, static_cast<ZrtpState>(state));
}

void TransportMgrImpl::OnMessage(talk_base::Message* msg) {
  talk_base::MessageData* data = msg->pdata;
  switch (msg->message_id) {
    case kMsgChannelInitialized:
      OnTransportChannelInitialized(static_cast<MsgData<std::string>*>(data)->p1);
      break;
    case kMsgStateChanged: {
      auto* d =
          static_cast<MsgData<std::string, ConnectionState, cricket::Candidate, ConnectionState, cricket::Candidate>*>(
              data);
      OnTransportStateChanged(d->p1, d->p2, d->p3, d->p4, d->p5);
      break;
    }
    case kMsgCandidateReady:
      OnTransportCandidateReady(static_cast<MsgData<std::string>*>(data)->p1);
      break;
    case kMsgZrtpStateChanged: {
      auto* d = static_cast<MsgData<std::string, ZrtpSession::ZrtpState, int, std::string>*>(data);
      OnZRTPStateChanged(d->p1, d->p2, d->p3, d->p4);
      break;
    }
    case kMsgSendPacket: {
      auto* d = static_cast<MsgData<std::string, bool, bool, std::vector<char>>*>(data);
      SendOnNetwork(d->p1, d->p2, d->p4);
      break;
    }
    case kMsgFlushDump:
      dump_->Flush();
      network_->PostDelayed(kDumpFlushIntervalMs, this, kMsgFlushDump);
      break;
    default:
      break;
  }
  ReleaseMsgData(data);
}

// ---------------------------------------------------------------------------
// RTP dump

void TransportMgrImpl::ScheduleDumpFlush() {
  if (!network_) return;
  network_->Clear(this, kMsgFlushDump);
  if (dumpActive_) network_->PostDelayed(kDumpFlushIntervalMs, this, kMsgFlushDump);
}

bool TransportMgrImpl::StartRtpDumpWriter(const std::string& name) {
  CheckOwner();
  if (dumpActive_) StopRtpDumpWriter();
  if (!dump_->Open(name)) return false;
  for (auto& entry : peers_) {
    if (!dump_->AddPeer(entry.first)) {
      dump_->Close();
      return false;
    }
  }
  for (auto& entry : peers_) entry.second->transport->EnableRtpDump(true);
  dumpActive_ = true;
  ScheduleDumpFlush();
  return true;
}

void TransportMgrImpl::StopRtpDumpWriter() {
  CheckOwner();
  if (!dumpActive_) return;
  for (auto& entry : peers_) entry.second->transport->EnableRtpDump(false);
  dumpActive_ = false;
  ScheduleDumpFlush();
  dump_->Close();
}

}  // namespace voip
