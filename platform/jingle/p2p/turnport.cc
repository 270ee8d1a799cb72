/*
 * Fits a TurnClient to the Port interface. PrepareAddress starts the client, its ready signal
 * publishes the relayed address, and connections are refused until the port has a candidate.
 * Outgoing packets go through the client; a non-payload one that fails for want of a permission is
 * parked in waiting_ and sent when the client reports a permission or a bound channel for that
 * peer. Incoming packets pass straight on to Port.
 */
#include "p2p/turnport.h"

#include "base/logging.h"

namespace cricket {

TurnPort::TurnPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                   const std::string& network_name, uint32_t ip, const ProtocolAddress& server,
                   const RelayCredentials& credentials, const std::string& username,
                   const std::string& password)
    : Port(thread, TURN_PORT_TYPE, UDP_PROTOCOL_NAME, network_name, ip, username, password),
      server_(server),
      client_(new TurnClient(thread, factory, server, credentials, talk_base::SocketAddress(ip, 0))) {
  client_->SignalReady.connect(this, &TurnPort::OnReady);
  client_->SignalError.connect(this, &TurnPort::OnError);
  client_->SignalReadPacket.connect(this, &TurnPort::OnReadPacket);
  client_->SignalPermissionCreated.connect(this, &TurnPort::OnPeerAllowed);
  client_->SignalChannelBound.connect(this, &TurnPort::OnChannelBound);
}

TurnPort::~TurnPort() = default;

void TurnPort::PrepareAddress() { client_->Start(); }

void TurnPort::OnReady(TurnClient* client) {
  // SetOption may have run before the client had a socket, when it could only record the values;
  // they are applied here, before the address is announced.
  for (const auto& kv : options_)
    if (client_->socket()) client_->socket()->SetOption(kv.first, kv.second);
  AddAddress(client_->relayed_address(), client_->mapped_address());
  SignalAddressReady(this);
}

void TurnPort::OnError(TurnClient* client, int code, const std::string& reason) {
  LOG(LS_WARNING) << "ice: TURN server " << server_.address.ToString() << " failed: " << code << " " << reason;
  // Only a failure before the address was ready ends gathering on this port;
  // later ones leave its connections to time out.
  if (candidates().empty()) SignalAddressError(this);
}

bool TurnPort::Accepts(const Candidate& remote) {
  return remote.protocol() == UDP_PROTOCOL_NAME && remote.type() == TURN_PORT_TYPE;
}

Connection* TurnPort::CreateConnection(const Candidate& remote, CandidateOrigin origin) {
  if (!Accepts(remote)) return nullptr;
  if (candidates().empty() || remote.address().IsUnresolved() || remote.address().IsAnyIP()) return nullptr;
  // The channel is bound before the Connection exists, so a refused bind returns null with no
  // connection to take back.
  if (client_->BindChannel(remote.address()) < 0) return nullptr;
  Connection* conn = new Connection(this, remote);
  AddConnection(conn);
  return conn;
}

int TurnPort::SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) {
  int sent = client_->SendTo(data, size, addr);
  // The answer to a fast-connect check is made before the server lets us
  // reach its sender; keep it rather than make the peer wait for its next
  // check.
  if (sent < 0 && !payload && client_->state() == TurnClient::STATE_READY && !client_->HasPermission(addr) &&
      (waiting_.count(addr) || waiting_.size() < kMaxWaitingPeers)) {
    // A copy is kept, since `data` belongs to the caller. A newer message to the same address
    // replaces the older one, so the map stays at 16 entries or fewer: with 16 addresses waiting,
    // a seventeenth is not kept, but one already there can still be updated.
    waiting_[addr].assign(static_cast<const char*>(data), size);
  }
  // Still negative when the message was kept, so the caller sees a failed send even though the
  // message may go out later.
  return sent;
}

void TurnPort::OnPeerAllowed(TurnClient* client, const talk_base::SocketAddress& peer) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // Permissions are per IP address.
    if (it->first.ip() != peer.ip()) {
      ++it;
      continue;
    }
    // One permission releases messages for different ports of the same IP, each sent to its own
    // full address.
    client_->SendTo(it->second.data(), it->second.size(), it->first);
    it = waiting_.erase(it);
  }
}

int TurnPort::SetOption(talk_base::AsyncPacketSocket::Option opt, int value) {
  // Recorded even when a socket exists; without one the call returns 0 and OnReady applies the
  // value.
  options_[opt] = value;
  return client_->socket() ? client_->socket()->SetOption(opt, value) : 0;
}

void TurnPort::OnReadPacket(TurnClient* client, const char* data, size_t size,
                            const talk_base::SocketAddress& from) {
  Port::OnReadPacket(data, size, from);
}

}  // namespace cricket
