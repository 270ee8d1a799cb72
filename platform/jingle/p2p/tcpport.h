// The TCP port: a listener on a host address (candidate type "local",
// protocol "tcp"), connections accepted from peers and connections made to
// their TCP candidates, each stream cut into packets by a 16-bit length
// (RFC 4571). It talks only to "tcp" and "ssltcp" candidates that are not
// relays, never for a check that arrived on another port, not from the
// peer's signalling when it only accepts incoming connections, and to
// "ssltcp" candidates not for a check that arrived on itself. An "ssltcp"
// candidate is reached with the same plain framing: the peers have no
// certificates to show each other.
//
// Lives on the thread given at construction (see Port); owns its listener
// and every stream.
#ifndef PLATFORM_JINGLE_P2P_TCPPORT_H_
#define PLATFORM_JINGLE_P2P_TCPPORT_H_

#include <map>
#include <memory>
#include <string>

#include "net/asyncsockets.h"
#include "p2p/port.h"

namespace cricket {

class TCPPort : public Port {
 public:
  TCPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
          const std::string& network_name, uint32_t ip, int min_port, int max_port,
          const std::string& username, const std::string& password, bool incoming_only);
  ~TCPPort() override;

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) override;
  int SetOption(talk_base::AsyncPacketSocket::Option opt, int value) override;
  bool incoming_only() const { return incoming_only_; }

  // Refusal rules alone (no socket needed): whether a connection to
  // `remote` for a check from `origin` may be made.
  static bool Accepts(const Candidate& remote, CandidateOrigin origin, bool incoming_only);

 private:
  void OnNewConnection(talk_base::AsyncTCPServerSocket* listener, talk_base::AsyncTCPSocket* socket);
  void OnStreamPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                      const talk_base::SocketAddress& from);
  void OnStreamClose(talk_base::AsyncPacketSocket* socket, int error);
  void Watch(talk_base::AsyncPacketSocket* socket);

  talk_base::PacketSocketFactory* factory_;
  int min_port_;
  int max_port_;
  bool incoming_only_;
  std::unique_ptr<talk_base::AsyncTCPServerSocket> listener_;
  // Streams by the peer's address: accepted or made by us.
  std::map<talk_base::SocketAddress, std::unique_ptr<talk_base::AsyncPacketSocket>> streams_;
  std::map<talk_base::AsyncPacketSocket::Option, int> options_;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_P2P_TCPPORT_H_
