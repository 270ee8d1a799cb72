/*
 * Opens one UDP socket per port and turns it into a candidate. UDPPort announces the socket's
 * local address at once. StunPort shares the socket setup but resolves its server if needed, sends
 * a binding request from that same socket and announces the mapped address in the answer; a
 * mapping learned through another socket would not lead peers to this one. Received packets end in
 * Port, after StunPort has taken out the answers to its own requests.
 */
#include "p2p/udpport.h"

#include "base/logging.h"

namespace cricket {

// TURN_PORT_TYPE is not in this list, so UDP and STUN ports do connect to a peer's "turn"
// candidates.
bool IsRefusedRelayType(const std::string& type) {
  return type == RELAY_PORT_TYPE || type == RELAYPEER_PORT_TYPE || type == RELAYPSTN_PORT_TYPE;
}

UDPPort::UDPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                 const std::string& network_name, uint32_t ip, int min_port, int max_port,
                 const std::string& username, const std::string& password)
    : UDPPort(thread, factory, LOCAL_PORT_TYPE, network_name, ip, min_port, max_port, username, password) {}

// Takes the type as an argument so that StunPort can reuse everything here under its own candidate
// type. No socket is opened yet, so options set before PrepareAddress are only recorded.
UDPPort::UDPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory, const std::string& type,
                 const std::string& network_name, uint32_t ip, int min_port, int max_port,
                 const std::string& username, const std::string& password)
    : Port(thread, type, UDP_PROTOCOL_NAME, network_name, ip, username, password),
      factory_(factory),
      min_port_(min_port),
      max_port_(max_port) {}

UDPPort::~UDPPort() = default;

bool UDPPort::CreateSocket() {
  // The address carries port 0; the allowed range goes to the factory separately.
  socket_.reset(factory_->CreateUdpSocket(talk_base::SocketAddress(ip(), 0), min_port_, max_port_));
  if (!socket_) {
    LOG(LS_WARNING) << "ice: no UDP socket on " << talk_base::SocketAddress::IPToString(ip());
    SignalAddressError(this);
    return false;
  }
  for (const auto& kv : options_) socket_->SetOption(kv.first, kv.second);
  // OnReadPacket is virtual, so this one connection reaches StunPort's override when the port is a
  // StunPort.
  socket_->SignalReadPacket.connect(this, &UDPPort::OnReadPacket);
  return true;
}

void UDPPort::PrepareAddress() {
  if (!CreateSocket()) return;
  AddAddress(socket_->GetLocalAddress(), talk_base::SocketAddress());
  SignalAddressReady(this);
}

bool UDPPort::Accepts(const Candidate& remote) {
  return remote.protocol() == UDP_PROTOCOL_NAME && !IsRefusedRelayType(remote.type());
}

Connection* UDPPort::CreateConnection(const Candidate& remote, CandidateOrigin origin) {
  if (!Accepts(remote)) return nullptr;
  // The candidate list is empty until the port's address is known, so a StunPort makes no
  // connection before its server has answered. An unresolved or wildcard remote address gives no
  // destination to send to.
  if (candidates().empty() || remote.address().IsUnresolved() || remote.address().IsAnyIP()) return nullptr;
  Connection* conn = new Connection(this, remote);
  AddConnection(conn);
  return conn;
}

int UDPPort::SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) {
  if (!socket_) return -1;
  return socket_->SendTo(data, size, addr);
}

int UDPPort::SetOption(talk_base::AsyncPacketSocket::Option opt, int value) {
  // Kept as well as applied, so that CreateSocket can set it on a socket made later.
  options_[opt] = value;
  return socket_ ? socket_->SetOption(opt, value) : 0;
}

void UDPPort::OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                           const talk_base::SocketAddress& from) {
  Port::OnReadPacket(data, size, from);
}

// ---------------------------------------------------------------------------

StunPort::StunPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                   const std::string& network_name, uint32_t ip, int min_port, int max_port,
                   const std::string& username, const std::string& password,
                   const talk_base::SocketAddress& server)
    : UDPPort(thread, factory, STUN_PORT_TYPE, network_name, ip, min_port, max_port, username, password),
      server_(server),
      requests_(thread) {
  // The request manager has no socket of its own; it hands finished requests to OnSendStunPacket,
  // which sends them from this port's socket.
  requests_.SignalSendPacket.connect(this, &StunPort::OnSendStunPacket);
}

StunPort::~StunPort() = default;

void StunPort::PrepareAddress() {
  if (!CreateSocket()) return;
  if (server_.IsUnresolved()) {
    // Name lookups never run on the network thread.
    resolver_ = std::make_unique<talk_base::AsyncResolver>();
    resolver_->SignalDone.connect(this, &StunPort::OnResolved);
    resolver_->Start(server_);
    // Nothing is announced yet: OnResolved carries on from here, either to SendBinding or to
    // SignalAddressError.
    return;
  }
  SendBinding();
}

void StunPort::OnResolved(talk_base::AsyncResolver* resolver) {
  if (resolver->error()) {
    LOG(LS_WARNING) << "ice: STUN server " << server_.hostname() << " does not resolve";
    SignalAddressError(this);
    return;
  }
  // The resolved address replaces the host name because requests are sent to server_ and the
  // sender of each packet is compared with it.
  server_ = resolver->address();
  SendBinding();
}

void StunPort::SendBinding() {
  requests_.Send(new StunBindingRequest([this](int error, const talk_base::SocketAddress& mapped) {
    if (error) {
      LOG(LS_WARNING) << "ice: STUN server " << server_.ToString() << " gave no address (" << error << ")";
      SignalAddressError(this);
      return;
    }
    // The arguments are the other way round from what a reader may expect: the mapped address
    // comes first, as the one offered to peers, and the socket's local address second. UDPPort
    // passes its local address first and leaves the second empty.
    AddAddress(mapped, socket_->GetLocalAddress());
    SignalAddressReady(this);
  }));
}

void StunPort::OnSendStunPacket(const void* data, size_t size, StunRequest* req) {
  if (socket_) socket_->SendTo(data, size, server_);
}

void StunPort::OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                            const talk_base::SocketAddress& from) {
  // A packet is swallowed only if it comes from the server and also matches a request of ours. The
  // sender is tested first, so packets from other addresses are never tried as answers, and
  // anything else the server sends still reaches Port.
  if (from == server_ && requests_.CheckResponse(reinterpret_cast<const uint8_t*>(data), size)) return;
  Port::OnReadPacket(data, size, from);
}

}  // namespace cricket
