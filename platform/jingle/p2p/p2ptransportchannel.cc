#include "p2p/p2ptransportchannel.h"

#include <algorithm>

#include "base/helpers.h"
#include "base/logging.h"
#include "base/timeutils.h"

namespace cricket {

namespace {
enum { kMsgPing = 1 };

int WriteRank(const Connection* c) {
  switch (c->write_state()) {
    case Connection::STATE_WRITABLE:
      return 0;
    case Connection::STATE_WRITE_UNRELIABLE:
      return 1;
    case Connection::STATE_WRITE_INIT:
      return 2;
    default:
      return 3;
  }
}
}  // namespace

void TransportChannel::set_writable(bool writable) {
  if (writable_ == writable) return;
  writable_ = writable;
  SignalWritableState(this);
}

void TransportChannel::set_readable(bool readable) {
  if (readable_ == readable) return;
  readable_ = readable;
  SignalReadableState(this);
}

P2PTransportChannel::P2PTransportChannel(const std::string& name, BasicPortAllocator* allocator)
    : TransportChannel(name), thread_(allocator->thread()), allocator_(allocator) {
  role_.tie_breaker = talk_base::CreateRandomId64();
}

P2PTransportChannel::~P2PTransportChannel() {
  destroying_ = true;
  thread_->Clear(this);
  // Ports and connections go with the sessions; their last signals find
  // this channel still whole but ignoring them.
  sessions_.clear();
}

void P2PTransportChannel::Connect() {
  KIT_RUN_ON(thread_);
  auto session = allocator_->CreateSession(name(), static_cast<uint32_t>(sessions_.size()));
  session->SignalPortReady.connect(this, &P2PTransportChannel::OnPortReady);
  session->SignalCandidatesReady.connect(this, &P2PTransportChannel::OnCandidatesReady);
  BasicPortAllocatorSession* s = session.get();
  sessions_.push_back(std::move(session));
  s->StartGettingPorts();
}

void P2PTransportChannel::OnPortReady(BasicPortAllocatorSession* session, Port* port) {
  ports_.push_back(port);
  port->SignalUnknownAddress.connect(this, &P2PTransportChannel::OnUnknownAddress);
  port->SignalDestroyed.connect(this, &P2PTransportChannel::OnPortDestroyed);
  for (const auto& kv : options_) port->SetOption(kv.first, kv.second);
  ApplyUnknownPeers(port);
  for (const Candidate& c : remote_candidates_) CreateConnection(port, c, nullptr, false);
  SortConnections();
}

void P2PTransportChannel::OnCandidatesReady(BasicPortAllocatorSession* session,
                                            const std::vector<Candidate>& candidates) {
  SignalCandidatesReady(this, candidates);
}

void P2PTransportChannel::OnPortDestroyed(Port* port) {
  if (destroying_) return;
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void P2PTransportChannel::ApplyUnknownPeers(Port* port) {
  if (port->type() == TURN_PORT_TYPE) port->set_accept_unknown_peers(unknown_turn_connections_);
}

void P2PTransportChannel::OnRemoteCandidate(const Candidate& candidate) {
  KIT_RUN_ON(thread_);
  bool known = false;
  for (const Candidate& c : remote_candidates_) known = known || c.IsEquivalent(candidate);
  if (!known) {
    if (remote_candidates_.size() >= kMaxRemoteCandidates) {
      LOG(LS_WARNING) << "ice: " << name() << ": too many remote candidates, " << candidate.ToString()
                      << " dropped";
      return;
    }
    remote_candidates_.push_back(candidate);
  }
  for (Port* port : std::vector<Port*>(ports_)) CreateConnection(port, candidate, nullptr, false);
  SortConnections();
}

void P2PTransportChannel::OnUnknownAddress(Port* port, const talk_base::SocketAddress& address,
                                           const StunMessage& request, const std::string& remote_username) {
  KIT_RUN_ON(thread_);
  if (destroying_) return;
  Candidate candidate;
  bool found = false;
  for (const Candidate& c : remote_candidates_) {
    if (c.username() == remote_username) {
      candidate = c;
      found = true;
      break;
    }
  }
  if (!found) {
    if (!unknown_turn_connections_ || port->type() != TURN_PORT_TYPE) {
      port->SendBindingErrorResponse(request, address, STUN_ERROR_STALE_CREDENTIALS,
                                     STUN_ERROR_REASON_STALE_CREDENTIALS);
      return;
    }
    if (remote_candidates_.size() >= kMaxRemoteCandidates) {
      port->SendBindingErrorResponse(request, address, STUN_ERROR_SERVER_ERROR, STUN_ERROR_REASON_SERVER_ERROR);
      return;
    }
    candidate.set_name(port->name());
    candidate.set_protocol(UDP_PROTOCOL_NAME);
    candidate.set_address(address);
    candidate.set_preference(port->preference());
    candidate.set_username(remote_username);
    candidate.set_password(kVirtualRemoteCandidatePassword);
    candidate.set_type(port->type());
    candidate.set_generation(0);
    remote_candidates_.push_back(candidate);
    LOG(LS_INFO) << "ice: " << name() << ": virtual remote candidate " << candidate.ToString();
  }
  candidate.set_address(address);
  if (!CreateConnection(port, candidate, port, false)) {
    port->SendBindingErrorResponse(request, address, STUN_ERROR_SERVER_ERROR, STUN_ERROR_REASON_SERVER_ERROR);
    return;
  }
  // The connection answers the check itself (role, nomination, readable).
  if (Connection* conn = port->GetConnection(address)) {
    conn->HandleBindingRequest(request, address);
    SortConnections();
  }
}

bool P2PTransportChannel::CreateConnection(Port* port, const Candidate& remote, Port* origin_port,
                                           bool readable) {
  if (Connection* existing = port->GetConnection(remote.address())) {
    const Candidate& have = existing->remote_candidate();
    if (have.IsEquivalent(remote)) return true;
    if (existing->remote_is_virtual() && have.name() == remote.name() && have.protocol() == remote.protocol() &&
        have.address() == remote.address() && have.username() == remote.username() &&
        have.type() == remote.type()) {
      existing->AdoptRemoteCandidate(remote);
      LOG(LS_INFO) << "ice: " << name() << ": fast-connected path adopts " << remote.ToString();
      return true;
    }
    return false;
  }
  CandidateOrigin origin = !origin_port ? ORIGIN_MESSAGE : origin_port == port ? ORIGIN_THIS_PORT : ORIGIN_OTHER_PORT;
  if (origin == ORIGIN_MESSAGE && incoming_only_) return false;
  Connection* conn = port->CreateConnection(remote, origin);
  if (!conn) return false;
  AddConnection(conn);
  if (readable) conn->ReceivedPing();
  return true;
}

void P2PTransportChannel::AddConnection(Connection* conn) {
  connections_.push_back(conn);
  conn->set_role(&role_);
  conn->SignalStateChange.connect(this, &P2PTransportChannel::OnConnectionStateChange);
  conn->SignalDestroyed.connect(this, &P2PTransportChannel::OnConnectionDestroyed);
  conn->SignalReadPacket.connect(this, &P2PTransportChannel::OnConnectionReadPacket);
  conn->SignalNominated.connect(this, &P2PTransportChannel::OnNominated);
  conn->SignalPeerRole.connect(this, &P2PTransportChannel::OnPeerRole);
  SchedulePing();
}

void P2PTransportChannel::OnConnectionStateChange(Connection* conn) {
  if (destroying_) return;
  if (!sessions_.empty()) sessions_.back()->OnConnectionStateChange(conn);
  SortConnections();
}

void P2PTransportChannel::OnConnectionDestroyed(Connection* conn) {
  if (destroying_) return;
  connections_.erase(std::remove(connections_.begin(), connections_.end(), conn), connections_.end());
  if (best_connection_ == conn) best_connection_ = nullptr;
  SortConnections();
}

void P2PTransportChannel::OnConnectionReadPacket(Connection* conn, const char* data, size_t size) {
  SignalReadPacket(this, data, size);
}

void P2PTransportChannel::OnNominated(Connection* conn) {
  if (destroying_) return;
  SortConnections();
}

void P2PTransportChannel::OnPeerRole(Connection* conn, bool peer_controlling, uint64_t peer_tie_breaker) {
  // Both sides apply the same rule, so a conflict ends with exactly one
  // controlling side: the larger tie-breaker.
  bool before = role_.controlling;
  if (peer_controlling && role_.controlling && role_.tie_breaker < peer_tie_breaker)
    role_.controlling = false;
  else if (!peer_controlling && !role_.controlling && role_.tie_breaker >= peer_tie_breaker)
    role_.controlling = true;
  if (before != role_.controlling) {
    LOG(LS_INFO) << "ice: " << name() << ": now " << (role_.controlling ? "controlling" : "controlled");
    for (Connection* c : connections_) c->set_nominating(false);
  }
}

void P2PTransportChannel::SortConnections() {
  if (destroying_) return;
  bool controlled = !role_.controlling;
  std::stable_sort(connections_.begin(), connections_.end(), [controlled](const Connection* a, const Connection* b) {
    int ra = WriteRank(a), rb = WriteRank(b);
    if (ra != rb) return ra < rb;
    if (controlled && a->nominated() != b->nominated()) return a->nominated();
    float pa = a->local_candidate().preference() + a->remote_candidate().preference();
    float pb = b->local_candidate().preference() + b->remote_candidate().preference();
    if (pa != pb) return pa > pb;
    return a->rtt_ms() < b->rtt_ms();
  });
  Connection* top = connections_.empty() ? nullptr : connections_.front();
  // A connection that cannot carry anything does not replace one that can.
  if (top && WriteRank(top) >= 2 && best_connection_ && WriteRank(best_connection_) < 2) top = best_connection_;
  if (top != best_connection_) {
    best_connection_ = top;
    if (top)
      LOG(LS_INFO) << "ice: " << name() << ": route " << top->local_candidate().address().ToString() << " -> "
                   << top->remote_candidate().address().ToString();
    SignalRouteChange(this, best_connection_);
  }
  if (role_.controlling && best_connection_ && best_connection_->writable() && !best_connection_->nominated() &&
      !best_connection_->remote_is_virtual() && !best_connection_->nominating()) {
    // Nominate at once rather than at the next keep-alive.
    best_connection_->set_nominating(true);
    uint32_t now = talk_base::Time();
    if (talk_base::TimeDiff(now, best_connection_->last_ping_sent()) >= kPingTickMs) best_connection_->Ping(now);
  }
  UpdateChannelState();
}

void P2PTransportChannel::UpdateChannelState() {
  bool writable = best_connection_ && best_connection_->writable();
  bool readable = false;
  for (Connection* c : connections_) readable = readable || c->readable();
  set_readable(readable);
  if (writable == this->writable()) return;
  if (writable) {
    was_writable_ = true;
    set_writable(true);
    return;
  }
  set_writable(false);
  if (was_writable_) {
    // The path we had is gone: look for another with fresh candidates.
    was_writable_ = false;
    if (sessions_.size() >= kMaxAutomaticGenerations) return;
    LOG(LS_INFO) << "ice: " << name() << ": lost writability, gathering again";
    Connect();
  }
}

void P2PTransportChannel::SchedulePing() {
  if (ping_scheduled_ || destroying_) return;
  ping_scheduled_ = true;
  thread_->PostDelayed(kPingTickMs, this, kMsgPing);
}

void P2PTransportChannel::OnMessage(talk_base::Message* msg) {
  if (msg->message_id != kMsgPing) return;
  ping_scheduled_ = false;
  uint32_t now = talk_base::Time();
  for (Connection* c : std::vector<Connection*>(connections_)) c->UpdateState(now);
  SortConnections();
  PingNext(now);
  if (!connections_.empty()) SchedulePing();
}

void P2PTransportChannel::PingNext(uint32_t now) {
  // The best connection first (nomination and keep-alive), then the due
  // connection that waited longest (never checked ones before all).
  Connection* pick = best_connection_ && best_connection_->PingDue(now) ? best_connection_ : nullptr;
  for (Connection* c : connections_) {
    if (pick == best_connection_ && pick) break;
    if (!c->PingDue(now)) continue;
    if (!pick || (pick->pinged() && (!c->pinged() || talk_base::TimeDiff(pick->last_ping_sent(), c->last_ping_sent()) > 0)))
      pick = c;
  }
  if (!pick) return;
  if (!checked_) {
    checked_ = true;
    first_check_time_ = now;
  }
  pick->Ping(now);
}

int P2PTransportChannel::SendPacket(const char* data, size_t size) {
  KIT_RUN_ON(thread_);
  if (!best_connection_) return -1;
  return best_connection_->Send(data, size);
}

int P2PTransportChannel::SetOption(talk_base::AsyncPacketSocket::Option opt, int value) {
  options_[opt] = value;
  for (Port* p : ports_) p->SetOption(opt, value);
  return 0;
}

void P2PTransportChannel::enable_unknown_turn_connections(bool enable) {
  KIT_RUN_ON(thread_);
  if (unknown_turn_connections_ && !enable) {
    remote_candidates_.erase(std::remove_if(remote_candidates_.begin(), remote_candidates_.end(),
                                            [](const Candidate& c) {
                                              return c.password() == kVirtualRemoteCandidatePassword;
                                            }),
                             remote_candidates_.end());
    if (writable() && best_connection_ && best_connection_->remote_is_virtual()) was_writable_ = false;
    for (Connection* c : std::vector<Connection*>(connections_))
      if (c->remote_is_virtual()) c->Destroy();
  }
  unknown_turn_connections_ = enable;
  for (Port* p : ports_) ApplyUnknownPeers(p);
}

}  // namespace cricket
