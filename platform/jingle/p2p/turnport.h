// The TURN port: a relayed address allocated on a TURN server (candidate
// type "turn", protocol "udp"), reached over UDP, TCP or TLS. It talks only
// to the peer's "turn" candidates over UDP; a connection binds a channel to
// its peer, which also installs the peer's permission on the server.
//
// With unknown peers accepted (fast connect) it also hands on checks from
// peers it has no permission for yet, which a server that relays without
// permissions delivers; they are authenticated like every check. A check
// message (not media) that cannot go out before the peer's permission
// exists is kept, the latest one per peer, and sent once it does.
//
// Lives on the thread given at construction (see Port); owns its TURN client.
#ifndef PLATFORM_JINGLE_P2P_TURNPORT_H_
#define PLATFORM_JINGLE_P2P_TURNPORT_H_

#include <memory>
#include <string>

#include "net/turnclient.h"
#include "p2p/port.h"
#include "records/relayserverconfig.h"

namespace cricket {

class TurnPort : public Port {
 public:
  TurnPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
           const std::string& network_name, uint32_t ip, const ProtocolAddress& server,
           const RelayCredentials& credentials, const std::string& username,
           const std::string& password);
  ~TurnPort() override;

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) override;
  int SetOption(talk_base::AsyncPacketSocket::Option opt, int value) override;
  // Only UDP "turn" candidates.
  static bool Accepts(const Candidate& remote);

  void set_accept_unknown_peers(bool accept) override { client_->set_accept_unknown_peers(accept); }
  const ProtocolAddress& server() const { return server_; }
  TurnClient* client() const { return client_.get(); }

 private:
  void OnReady(TurnClient* client);
  void OnError(TurnClient* client, int code, const std::string& reason);
  void OnReadPacket(TurnClient* client, const char* data, size_t size, const talk_base::SocketAddress& from);
  void OnPeerAllowed(TurnClient* client, const talk_base::SocketAddress& peer);
  void OnChannelBound(TurnClient* client, const talk_base::SocketAddress& peer, int channel) {
    OnPeerAllowed(client, peer);
  }

  // Peers with a check message waiting for their permission.
  static const size_t kMaxWaitingPeers = 16;

  ProtocolAddress server_;
  std::unique_ptr<TurnClient> client_;
  std::map<talk_base::AsyncPacketSocket::Option, int> options_;
  std::map<talk_base::SocketAddress, std::string> waiting_;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_P2P_TURNPORT_H_
