/*
 * Carries ICE packets over length-prefixed TCP streams, both those accepted by a listener and
 * those dialled to a signalled candidate. Both kinds sit in streams_, keyed by remote address with
 * at most one per address, and sending, receiving and closing all go through that key. A
 * Connection is separate from its stream: an accepted stream has none until CreateConnection is
 * called for its address. PrepareAddress must have succeeded first, as CreateConnection refuses
 * while there are no candidates.
 */
#include "p2p/tcpport.h"

#include "base/logging.h"
#include "p2p/udpport.h"

namespace cricket {

namespace {
// Accepted streams kept at once; more are closed (a peer controls how many
// it opens).
const size_t kMaxStreams = 32;
}  // namespace

TCPPort::TCPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                 const std::string& network_name, uint32_t ip, int min_port, int max_port,
                 const std::string& username, const std::string& password, bool incoming_only)
    : Port(thread, LOCAL_PORT_TYPE, TCP_PROTOCOL_NAME, network_name, ip, username, password),
      factory_(factory),
      min_port_(min_port),
      max_port_(max_port),
      incoming_only_(incoming_only) {}

TCPPort::~TCPPort() = default;

// Plain TCP passes from a check on this port, or from signalling unless incoming_only is set.
// SSLTCP passes only from signalling, since accepted streams are plain TCP.
bool TCPPort::Accepts(const Candidate& remote, CandidateOrigin origin, bool incoming_only) {
  bool ssl = remote.protocol() == SSLTCP_PROTOCOL_NAME;
  if (remote.protocol() != TCP_PROTOCOL_NAME && !ssl) return false;
  if (IsRefusedRelayType(remote.type())) return false;
  if (origin == ORIGIN_OTHER_PORT) return false;
  if (origin == ORIGIN_MESSAGE && incoming_only) return false;
  if (ssl && origin == ORIGIN_THIS_PORT) return false;
  return true;
}

void TCPPort::PrepareAddress() {
  listener_.reset(factory_->CreateServerTcpSocket(talk_base::SocketAddress(ip(), 0), min_port_, max_port_,
                                                  talk_base::TCP_FRAMING_LENGTH_PREFIX));
  if (!listener_) {
    SignalAddressError(this);
    return;
  }
  listener_->SignalNewConnection.connect(this, &TCPPort::OnNewConnection);
  // The candidate needs the port the listener really got, so it is added after listening starts
  // and before SignalAddressReady lets others read it.
  AddAddress(listener_->GetLocalAddress(), talk_base::SocketAddress());
  SignalAddressReady(this);
}

// Replays the options set so far, so a stream opened after SetOption behaves like the older ones.
void TCPPort::Watch(talk_base::AsyncPacketSocket* socket) {
  for (const auto& kv : options_) socket->SetOption(kv.first, kv.second);
  socket->SignalReadPacket.connect(this, &TCPPort::OnStreamPacket);
  socket->SignalClose.connect(this, &TCPPort::OnStreamClose);
}

void TCPPort::OnNewConnection(talk_base::AsyncTCPServerSocket* listener, talk_base::AsyncTCPSocket* socket) {
  // Ownership is taken before the checks so that an early return deletes the socket. A second
  // stream from a known address is dropped and the first stays; dialled streams count toward the
  // limit too.
  std::unique_ptr<talk_base::AsyncPacketSocket> owned(socket);
  talk_base::SocketAddress remote = socket->GetRemoteAddress();
  if (streams_.size() >= kMaxStreams || streams_.count(remote)) return;  // closed as it goes
  Watch(socket);
  streams_[remote] = std::move(owned);
}

Connection* TCPPort::CreateConnection(const Candidate& remote, CandidateOrigin origin) {
  if (!Accepts(remote, origin, incoming_only_) || candidates().empty()) return nullptr;
  if (remote.address().IsUnresolved() || remote.address().IsAnyIP()) return nullptr;
  // An existing stream to the address is reused, whichever side opened it.
  if (!streams_.count(remote.address())) {
    // A check that came on this port came on a stream we hold.
    if (origin == ORIGIN_THIS_PORT) return nullptr;
    // Local port 0 lets the system choose, so a dialled stream does not leave from the listener's
    // port.
    talk_base::AsyncPacketSocket* s = factory_->CreateClientTcpSocket(
        talk_base::SocketAddress(ip(), 0), remote.address(), talk_base::TCP_FRAMING_LENGTH_PREFIX);
    if (!s) return nullptr;
    Watch(s);
    streams_[remote.address()].reset(s);
  }
  Connection* conn = new Connection(this, remote);
  AddConnection(conn);
  return conn;
}

int TCPPort::SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) {
  auto it = streams_.find(addr);
  if (it == streams_.end()) return -1;
  return it->second->Send(data, size);
}

int TCPPort::SetOption(talk_base::AsyncPacketSocket::Option opt, int value) {
  options_[opt] = value;
  for (auto& kv : streams_) kv.second->SetOption(opt, value);
  return 0;
}

void TCPPort::OnStreamPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                             const talk_base::SocketAddress& from) {
  // Uses the stream's remote address rather than `from`, because it is the key that both streams_
  // and the connection lookup depend on.
  Port::OnReadPacket(data, size, socket->GetRemoteAddress());
}

void TCPPort::OnStreamClose(talk_base::AsyncPacketSocket* socket, int error) {
  talk_base::SocketAddress remote = socket->GetRemoteAddress();
  auto it = streams_.find(remote);
  // Only the socket still held under this address may take the entry and its connection down.
  if (it == streams_.end() || it->second.get() != socket) return;
  // The socket is still emitting SignalClose (its own signal walks its slot
  // list after this returns): it goes once this event is over.
  std::unique_ptr<talk_base::AsyncPacketSocket> gone = std::move(it->second);
  streams_.erase(it);
  thread()->Dispose(gone.release());
  // The stream has already left the map, so anything sent while the connection is being destroyed
  // gets -1 from SendTo.
  if (Connection* conn = GetConnection(remote)) conn->Destroy();
}

}  // namespace cricket
