// The media path to one peer: the peer's ICE transport (network manager,
// port allocator, transport with its channels), the release of local
// candidates to the transport manager at the right moment, the peer's
// candidates from its transport messages, connection states, and every
// media packet: outgoing ones multiplexed onto one channel, protected by the
// peer's ZRTP/SRTP session and sent; incoming ones unprotected,
// demultiplexed and handed up. Packets are written in clear to the RTP dump
// when dumping is on.
//
// Owns: the network manager, port allocator and transport, the ZRTP session.
// Thread: lives on the transport manager's "network" thread: every member is
// used only there (checked in builds with thread checks). Every public operation may be
// called from any thread: asynchronous ones post themselves, synchronous ones
// first let everything queued before run (flushMessageQueue) and then send
// themselves and wait.
// Lifetime: made by the manager; the destructor tears everything down
// synchronously on the network thread.
//
// Settings (JTransportSettings): the PSTN relay's synthetic candidates'
// credentials (the deployment's values are the defaults), and test-only
// switches (loopback interfaces, allocator flags).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "base/thread.h"
#include "net/proxyinfo.h"
#include "p2p/portallocator.h"
#include "p2p/transport.h"
#include "records/candidate.h"
#include "records/relayserverconfig.h"
#include "transport/jtransport/connection_state.h"
#include "transport/zrtp_session/zrtp_session.h"

namespace pcap {
class RtpFileWriter;
}

namespace voip {

// Channel names by index.
enum RtpChannelIdx { kAudioRtp = 0, kVideoRtp = 1, kAudioRtcp = 2, kVideoRtcp = 3, kRtpChannelCount = 4 };
extern const char* const RtpChannelName[kRtpChannelCount];  // "audio_rtp", "video_rtp", "audio_rtcp", "video_rtcp"
// Index of a channel name; -1 for any other name.
int RtpChannelNameToIdx(const std::string& name);

// The transport manager's side; every call comes on the network thread.
class JTransportObserver {
 public:
  virtual void OnTransportChannelInitialized(const std::string& peer) = 0;
  virtual void OnTransportStateChanged(const std::string& peer, ConnectionState audio,
                                       const cricket::Candidate& audioLocal, ConnectionState video,
                                       const cricket::Candidate& videoLocal) = 0;
  virtual void OnTransportPacketReceived(const std::string& peer, bool audio, const char* data, size_t length) = 0;
  virtual void OnTransportCandidateReady(const std::string& peer) = 0;
  virtual void OnZRTPStateChanged(const std::string& peer, ZrtpSession::ZrtpState state, int code,
                                  const std::string& sas) = 0;

 protected:
  virtual ~JTransportObserver() = default;
};

struct JTransportSettings {
  // The PSTN relay's two synthetic remote candidates (audio RTP and RTCP).
  std::string pstn_rtp_username = "Tq7wNm2LxZp4VbKs";
  std::string pstn_rtp_password = "rm97086431570864";
  std::string pstn_rtcp_username = "Tq7wNm2LxZp4VbkS";
  std::string pstn_rtcp_password = "cm97086431570864";
  // Tests only: gather on loopback interfaces only, and allocator flags
  // added to the transport's own (e.g. relayed candidates only).
  bool loopback_only = false;
  uint32_t extra_allocator_flags = 0;
  // Tests only: a ZID cache of its own (two peers in one process must not
  // share the process's ZID). Null: the process's cache.
  ZIDCache* zid_cache = nullptr;
};

class JTransport : public sigslot::has_slots<sigslot::single_threaded>, public talk_base::MessageHandler {
 public:
  // Socket buffer sizes of every channel.
  static const int kReceiveBufferSize = 524288;
  static const int kSendBufferSize = 65536;
  // Initial ICE time-outs (ms) before candidates are released anyway.
  static const int kInitialTimeoutPstnMs = 0;
  static const int kInitialTimeoutRelayMs = 5000;
  static const int kInitialTimeoutStunMs = 50;
  static const int kInitialTimeoutHostMs = 20;
  // Delay between gathered candidates and their release.
  static const int kReleaseDelayMs = 200;
  // Outgoing media state repeats this often once asked for.
  static const int kOutgoingMediaStateRepeatMs = 30000;
  static const size_t kProtectBufferSize = 2048;
  static const size_t kMinSendLength = 2;
  static const size_t kMinReceiveLength = 8;

  JTransport(talk_base::Thread& network, JTransportObserver& observer, pcap::RtpFileWriter& dump,
             const JTransportSettings& settings = JTransportSettings());
  ~JTransport() override;
  JTransport(const JTransport&) = delete;
  JTransport& operator=(const JTransport&) = delete;

  // Sync. False when a channel cannot be made (the manager then drops the
  // transport).
  bool CreateTransportChannels(const std::string& peer, bool pstnRelay, bool hold, const talk_base::ProxyInfo& proxy);
  // Async. `stun` is "host:port" (a name is resolved off the network thread
  // when the STUN port starts); text that does not parse leaves no STUN.
  void UpdateIceServer(const std::string& stun, const std::vector<cricket::RelayServerConfig>& relays);
  // Sync. With `all` the current candidates, else those gathered since the
  // last call; both empty the pending list.
  void GetLocalCandidates(std::vector<cricket::Candidate>* out, bool all);
  // Async. The peer's candidates from its transport message; those of no
  // known channel are ignored. Ends holding the local candidates.
  void ReceiveRemoteCandidates(const std::vector<cricket::Candidate>& candidates);
  void SetPeerZrtpHelloHash(const std::string& hash);
  std::string GetZrtpHelloHash();  // sync
  void ForceChannelConnect();
  void SetFastConnectEnabled(bool enable);
  void UpdateOutgoingMediaState();
  void EnableRtpDump(bool enable);  // sync
  // Async (the setters post themselves): applied at the next gathering.
  void SetPortRange(int minPort, int maxPort);
  void SetAllocatorFlags(uint32_t flags);
  // On the network thread sends at once; from another thread the packet is
  // copied and posted.
  void SendMediaPacket(bool audio, std::vector<char>& packet);
  void destroy();  // sync

  void OnMessage(talk_base::Message* msg) override;

  // Message ids (payloads owned by the handler; others are ignored).
  enum {
    kMsgFlush = 0,
    kMsgNameThread = 1,
    kMsgCreateChannels = 2,
    kMsgInitialTimeout = 3,
    kMsgDestroy = 4,
    kMsgSetPortRange = 5,
    kMsgEnableRtpDump = 6,
    kMsgSetFlags = 7,
    kMsgSendPacket = 8,
    kMsgUpdateIceServer = 9,
    kMsgReceiveRemoteCandidates = 10,
    kMsgUpdateOutgoingMediaState = 11,
    kMsgForceChannelConnect = 12,
    kMsgReleaseCandidates = 13,
    kMsgSetFastConnect = 14,
    kMsgGetLocalCandidates = 15,
    kMsgGetZrtpHelloHash = 16,
    kMsgSetPeerZrtpHelloHash = 17,
  };

  // For tests and diagnostics (network thread).
  bool initialised() const { return initialised_; }
  bool holding() const { return holding_; }
  bool HasChannel(int idx) const { return channels_[idx] != nullptr; }
  cricket::BasicPortAllocator* allocator() const { return allocator_.get(); }

 private:
  struct ConnectionEnds {
    talk_base::SocketAddress local;
    talk_base::SocketAddress remote;
  };

  void CheckThread() const;
  // Lets everything queued on the network thread before run.
  void flushMessageQueue();
  bool DoCreateTransportChannels(const std::string& peer, bool pstnRelay, bool hold, const talk_base::ProxyInfo& proxy);
  bool CreateChannel(int idx);
  void DoUpdateIceServer(const std::string& stun, const std::vector<cricket::RelayServerConfig>& relays);
  void DoReceiveRemoteCandidates(const std::vector<cricket::Candidate>& candidates);
  void DoDestroy();
  void ReleaseLocalCandidates();
  void DoSendMediaPacket(bool audio, std::vector<char>& packet);
  void ReportConnectionState();

  void OnCandidatesReady(cricket::Transport* transport, const std::vector<cricket::Candidate>& candidates);
  void OnWritableState(cricket::Transport* transport, const std::string& name, bool writable,
                       const cricket::Candidate& local, const cricket::Candidate& remote);
  void OnRouteChange(cricket::Transport* transport, const std::string& name, bool writable,
                     const cricket::Candidate& local, const cricket::Candidate& remote);
  void OnReadPacket(cricket::Transport* transport, const std::string& name, const char* data, size_t size);
  void OnSendZrtpPacket(const unsigned char* data, unsigned long length);
  void OnZrtpEvent(ZrtpSession::ZrtpState state, int code);

  talk_base::Thread& network_;
  JTransportObserver& observer_;
  pcap::RtpFileWriter& dump_;
  const JTransportSettings settings_;
  bool dumpEnabled_ = false;
  std::string peer_;
  std::unique_ptr<cricket::BasicNetworkManager> networkManager_;
  std::unique_ptr<cricket::BasicPortAllocator> allocator_;
  int minPort_ = 0;
  int maxPort_ = 0;
  uint32_t flags_ = 0;
  bool pstnRelay_ = false;
  std::unique_ptr<cricket::Transport> transport_;
  cricket::TransportChannel* channels_[kRtpChannelCount] = {};
  std::unique_ptr<ZrtpSession> zrtp_;
  bool initialised_ = false;
  bool hasRelayedCandidate_[kRtpChannelCount] = {};
  bool writable_[kRtpChannelCount] = {};
  ConnectionState state_[kRtpChannelCount] = {ConnectionState_NotConnected, ConnectionState_NotConnected,
                                              ConnectionState_NotConnected, ConnectionState_NotConnected};
  cricket::Candidate selected_[kRtpChannelCount];
  ConnectionEnds ends_[kRtpChannelCount];
  bool holding_ = false;
  std::vector<cricket::Candidate> pending_;
  std::vector<cricket::Candidate> current_;
  bool destroyed_ = false;
  // Where a received packet is unprotected; kept so the receive path does not
  // allocate per packet. Network thread only.
  std::vector<uint8_t> receiveBuffer_;
};

// Connection state of a channel from its writability and local candidate.
ConnectionState ConnectionStateOf(bool writable, const cricket::Candidate& local);

}  // namespace voip
