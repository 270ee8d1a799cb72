// The engine's owner of media transports: one peer ICE transport per peer of
// a call, all on the manager's own "network" thread. It carries each media
// channel's outgoing packets to the peer's transport, hands a peer's received
// (decrypted) packets to the peer's receiver, builds and applies the
// transport message the peers exchange through call signalling, turns a
// session allocation into the transport's STUN and relay servers, and starts
// and stops the RTP dump.
//
// Owns: the "network" thread, every peer's JTransport (made by
// CreateTransportChannel, deleted by DestroyTransportChannel or, for any the
// engine left behind, by the destructor), and the dump writer.
// A transport message from a peer that has no channel yet is held (bounded,
// see EarlyTransportMessages) and applied when the channel is made.
// Threads: made on the owner thread (the engine worker "voip.w"); every
// public operation is called there, and every observer call is made there
// (transport events raised on "network" are re-posted with copies of their
// arguments). SendMediaPacket may come from any thread (it posts), packets
// are sent and received on "network". The peer map is written only on the
// owner thread under the exclusive lock and read on "network" under the
// shared lock. Checked in the builds with thread checks.
// Lifetime: the engine's, from its initialisation to its destruction; the
// destructor stops a running dump, deletes leftover transports, stops the
// network thread and drops its messages still queued on the owner thread.
//
// Handler message ids (payloads owned and deleted by the handler):
//   0 owner    channel initialised (peer)
//   1 owner    connection state (peer, audio state + local candidate, video state + local candidate)
//   2 owner    candidates ready (peer)
//   3 owner    ZRTP state (peer, state, code, SAS)
//   4 network  send a media packet (peer, audio flag, RTCP flag, bytes)
//   5 network  flush the RTP dump's buffered blocks (repeats while a dump runs)
// Other ids are ignored.
//
// Settings (TransportMgrSettings): the deployment's default STUN host, the
// account-domain suffix of peers that get no servers, and the fallback
// relay password; all empty unless the deployment sets them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/criticalsection.h"
#include "base/messagehandler.h"
#include "base/thread.h"
#include "net/proxyinfo.h"
#include "services/transport_services.h"
#include "signalling/session_alloc_prms.h"
#include "signalling/signaling_data.h"
#include "transport/jtransport/jtransport.h"
#include "transportmgr/early_messages.h"

namespace pcap {
class RtpFileWriter;
}

namespace voip {

struct TransportMgrSettings {
  // Host of the STUN server used (on port 3478) when an allocation lists none.
  // Empty: no STUN then.
  std::string default_stun_host;
  // Peers whose id contains this text get neither STUN nor relays. Empty:
  // every peer gets the allocation's servers.
  std::string no_server_peer_suffix;
  // Relay password used with the session id as relay user when an allocation
  // names no relay user.
  std::string fallback_relay_password;
  // Where RTP dumps are written. Empty: the application data folder.
  std::string dump_folder;
  // Handed to every transport (loopback gathering for tests and the demo).
  JTransportSettings transport;

  // The settings of the deployment: CORVANE_STUN_HOST,
  // CORVANE_NO_SERVER_PEER_SUFFIX, CORVANE_RELAY_FALLBACK_PASSWORD, and
  // CORVANE_ICE_LOOPBACK=1 to gather on loopback interfaces only (tests and the
  // demo on one machine).
  static TransportMgrSettings FromEnvironment();
};

// The statistics text of a relay list: "UDP:a;UDP:b;TCP:c" (no credentials).
std::string RelayConfigText(const im::SessionAllocPrms& alloc);

class TransportMgrImpl : public TransportMgr, public JTransportObserver, public talk_base::MessageHandler {
 public:
  // User-agent state bits.
  static constexpr unsigned kStateNetworkRunning = 3;
  static constexpr unsigned kStateAudioOut = 4;
  static constexpr unsigned kStateVideoOut = 8;
  // Initial remote state of a PSTN-relay peer: audio on, video off.
  static constexpr unsigned kPstnRemoteState = 5;
  static constexpr unsigned kJitterBufferFlagsSent = 3;
  static constexpr int kDefaultStunPort = 3478;
  static constexpr int kDumpFlushIntervalMs = 1000;

  enum {
    kMsgChannelInitialized = 0,
    kMsgStateChanged = 1,
    kMsgCandidateReady = 2,
    kMsgZrtpStateChanged = 3,
    kMsgSendPacket = 4,
    kMsgFlushDump = 5,
  };

  // Starts the "network" thread. `codecs` (may be null: no codecs) is copied.
  TransportMgrImpl(TransportMgrObserver& observer, talk_base::Thread& owner, const voip2::CodecsConfig* codecs,
                   const TransportMgrSettings& settings = TransportMgrSettings::FromEnvironment());
  ~TransportMgrImpl() override;

  // TransportMgr. `allocation` is an im::SessionAllocPrms (null: none).
  bool CreateTransportChannel(const std::string& peer, MediaPacketsReceiver* receiver, int callId, bool pstnRelay,
                              bool holdCandidates, const void* allocation, bool unused) override;
  void DestroyTransportChannel(const std::string& peer) override;
  void UpdateIceServer(const std::string& peer, const void* allocation) override;
  void EnableFastConnect(const std::string& peer) override;
  void ForceChannelConnect(const std::string& peer) override;
  std::string GetCurrentTransportMessage(const std::string& peer, bool full) override;
  void ReceiveTransportMsg(const std::string& peer, const std::string& message) override;
  std::string GetZrtpSAS(const std::string& peer) override;
  void SendAppDataRTCP(const std::string& peer, unsigned char subtype, unsigned name, const uint8_t* data,
                       unsigned length) override;
  void SendMediaPacket(const std::string& peer, bool audio, bool rtcp, const uint8_t* data, unsigned length) override;
  void SetEnableTrafficMark(bool on) override;
  void SetProxy(const talk_base::ProxyInfo& proxy) override;
  bool StartRtpDumpWriter(const std::string& name) override;
  void StopRtpDumpWriter() override;
  void UpdateOutgoingMediaState(bool audio, bool video) override;

  // JTransportObserver: on "network" (re-posted to the owner) or the owner.
  void OnTransportChannelInitialized(const std::string& peer) override;
  void OnTransportStateChanged(const std::string& peer, ConnectionState audio, const cricket::Candidate& audioLocal,
                               ConnectionState video, const cricket::Candidate& videoLocal) override;
  void OnTransportPacketReceived(const std::string& peer, bool audio, const char* data, size_t length) override;
  void OnTransportCandidateReady(const std::string& peer) override;
  void OnZRTPStateChanged(const std::string& peer, ZrtpSession::ZrtpState state, int code,
                          const std::string& sas) override;

  void OnMessage(talk_base::Message* msg) override;

  // For tests and diagnostics (owner thread).
  unsigned user_agent_state() const { return userAgentState_; }
  bool dump_active() const { return dumpActive_; }
  std::string dump_file() const;
  size_t peer_count() const { return peers_.size(); }
  // Transport messages held for peers that have no channel yet.
  const EarlyTransportMessages& early_messages() const { return early_; }
  talk_base::Thread* network() const { return network_.get(); }
  const talk_base::ProxyInfo& proxy() const { return proxy_; }
  // The STUN address and relay list the configuration step gives `alloc`
  // for `peer` (what UpdateIceServer hands the transport).
  void ServersFor(const std::string& peer, const im::SessionAllocPrms& alloc, std::string* stun,
                  std::vector<cricket::RelayServerConfig>* relays, std::string* relayText) const;

 private:
  struct ChannelInfo {
    std::string peer;
    MediaPacketsReceiver* receiver = nullptr;
    int callId = 0;
    std::unique_ptr<JTransport> transport;
    ConnectionState audioState = ConnectionState_NotConnected;
    ConnectionState videoState = ConnectionState_NotConnected;
    bool userAgentInfoReceived = false;
    unsigned remoteUserAgentState = 0;
    bool remoteStateKnown = false;
    ZrtpSession::ZrtpState zrtpState = ZrtpSession::kZrtpNegotiating;
    std::string sas;
    bool fullMessageSent = false;
  };

  void CheckOwner() const;
  bool OnOwner() const;
  ChannelInfo* Find(const std::string& peer);
  void Configure(ChannelInfo& info, const im::SessionAllocPrms& alloc);
  void SendOnNetwork(const std::string& peer, bool audio, std::vector<char>& packet);
  void ScheduleDumpFlush();

  TransportMgrObserver& observer_;
  const TransportMgrSettings settings_;
  std::vector<std::string> audioCodecs_;
  std::vector<std::string> videoCodecs_;
  uint32_t videoWidth_ = 0;
  uint32_t videoHeight_ = 0;
  uint32_t videoFps_ = 0;
  int32_t videoComplexity_ = 0;
  talk_base::ProxyInfo proxy_;
  talk_base::Thread& owner_;
  std::unique_ptr<talk_base::Thread> network_;
  unsigned userAgentState_ = 0;
  talk_base::SharedExclusiveLock peersLock_;
  std::map<std::string, std::unique_ptr<ChannelInfo>> peers_;
  bool dumpActive_ = false;
  std::unique_ptr<pcap::RtpFileWriter> dump_;
  EarlyTransportMessages early_;
};

// The application RTCP packet SendAppDataRTCP sends: 12 + length bytes, or
// empty when `data` is null or `length` is not a multiple of 4.
std::vector<char> MakeAppDataRTCP(unsigned char subtype, unsigned name, const uint8_t* data, unsigned length);

}  // namespace voip
