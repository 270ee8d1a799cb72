// The UDP ports: UDPPort offers its host address (type "local"), StunPort
// the address a STUN server sees for its own socket (type "stun"). Both
// talk only to UDP candidates of the peer that are not relays of the legacy
// kind nor the PSTN relay's ("relay", "relaypeer", "relaypstn").
//
// Live on the thread given at construction (see Port); each owns its socket.
#ifndef PLATFORM_JINGLE_P2P_UDPPORT_H_
#define PLATFORM_JINGLE_P2P_UDPPORT_H_

#include <memory>
#include <string>

#include "net/asyncresolver.h"
#include "p2p/port.h"

namespace cricket {

// True for candidate types a port of this system never connects to through
// UDP, STUN or TCP ports.
bool IsRefusedRelayType(const std::string& type);

class UDPPort : public Port {
 public:
  // The socket is bound to `ip` on a port in [min_port, max_port] (both 0:
  // any port) when PrepareAddress runs.
  UDPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
          const std::string& network_name, uint32_t ip, int min_port, int max_port,
          const std::string& username, const std::string& password);
  ~UDPPort() override;

  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
  int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) override;
  int SetOption(talk_base::AsyncPacketSocket::Option opt, int value) override;
  // UDP candidates that are no relays of the refused kinds.
  static bool Accepts(const Candidate& remote);

  talk_base::AsyncPacketSocket* socket() const { return socket_.get(); }

 protected:
  UDPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory, const std::string& type,
          const std::string& network_name, uint32_t ip, int min_port, int max_port,
          const std::string& username, const std::string& password);
  // Makes the socket; false (and SignalAddressError) when it cannot.
  bool CreateSocket();
  virtual void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                            const talk_base::SocketAddress& from);

  talk_base::PacketSocketFactory* factory_;
  int min_port_;
  int max_port_;
  std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
  std::map<talk_base::AsyncPacketSocket::Option, int> options_;
};

class StunPort : public UDPPort {
 public:
  StunPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
           const std::string& network_name, uint32_t ip, int min_port, int max_port,
           const std::string& username, const std::string& password,
           const talk_base::SocketAddress& server);
  ~StunPort() override;

  // Resolves the server when needed and asks it for the mapped address.
  void PrepareAddress() override;
  const talk_base::SocketAddress& server() const { return server_; }

 private:
  void OnResolved(talk_base::AsyncResolver* resolver);
  void SendBinding();
  void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                    const talk_base::SocketAddress& from) override;
  void OnSendStunPacket(const void* data, size_t size, StunRequest* req);

  talk_base::SocketAddress server_;
  std::unique_ptr<talk_base::AsyncResolver> resolver_;
  StunRequestManager requests_;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_P2P_UDPPORT_H_
