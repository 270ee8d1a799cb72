#include "p2p/port.h"

#include <utility>

#include "base/logging.h"
#include "base/timeutils.h"

namespace cricket {

const char LOCAL_PORT_TYPE[] = "local";
const char STUN_PORT_TYPE[] = "stun";
const char RELAY_PORT_TYPE[] = "relay";
const char TURN_PORT_TYPE[] = "turn";
const char RELAYPEER_PORT_TYPE[] = "relaypeer";
const char RELAYPSTN_PORT_TYPE[] = "relaypstn";
const char UDP_PROTOCOL_NAME[] = "udp";
const char TCP_PROTOCOL_NAME[] = "tcp";
const char SSLTCP_PROTOCOL_NAME[] = "ssltcp";
const char kVirtualRemoteCandidatePassword[] = "<rapidattach>";

namespace {
// Unanswered checks remembered per connection; more add nothing to the
// time-out rules.
const size_t kMaxUnansweredPings = 32;
// A check that arrives on a connection not yet writable triggers one of
// ours, but not more often than this.
const int kTriggeredPingSpacingMs = 50;
}  // namespace

// ---------------------------------------------------------------------------
// Port

Port::Port(talk_base::Thread* thread, const std::string& type, const std::string& protocol,
           const std::string& network_name, uint32_t ip, const std::string& username,
           const std::string& password)
    : thread_(thread),
      type_(type),
      protocol_(protocol),
      network_name_(network_name),
      ip_(ip),
      username_(username),
      password_(password) {}

Port::~Port() {
  destroying_ = true;
  std::map<talk_base::SocketAddress, Connection*> conns;
  conns.swap(connections_);
  for (auto& kv : conns) {
    kv.second->destroyed_ = true;
    kv.second->SignalDestroyed(kv.second);
    delete kv.second;
  }
  SignalDestroyed(this);
}

Connection* Port::GetConnection(const talk_base::SocketAddress& remote) const {
  auto it = connections_.find(remote);
  return it == connections_.end() ? nullptr : it->second;
}

void Port::AddAddress(const talk_base::SocketAddress& address, const talk_base::SocketAddress& related) {
  Candidate c;
  c.set_name(name_);
  c.set_protocol(protocol_);
  c.set_address(address);
  c.set_preference(preference_);
  c.set_username(username_);
  c.set_password(password_);
  c.set_type(type_);
  c.set_network_name(network_name_);
  c.set_generation(generation_);
  c.set_related_address(related);
  candidates_.push_back(c);
}

void Port::AddConnection(Connection* conn) {
  connections_[conn->remote_candidate().address()] = conn;
}

void Port::OnConnectionDestroyed(Connection* conn) {
  if (destroying_) return;
  auto it = connections_.find(conn->remote_candidate().address());
  if (it != connections_.end() && it->second == conn) connections_.erase(it);
  thread_->Dispose(conn);
}

void Port::OnReadPacket(const char* data, size_t size, const talk_base::SocketAddress& addr) {
  KIT_RUN_ON(thread_);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  Connection* conn = GetConnection(addr);
  if (!StunMessage::LooksLikeStun(bytes, size)) {
    if (conn) conn->OnReadPacket(data, size);
    return;
  }
  StunMessage msg;
  if (!msg.Read(bytes, size)) return;
  if (IsStunSuccessResponseType(msg.type()) || IsStunErrorResponseType(msg.type())) {
    if (conn) conn->OnStunResponse(bytes, size);
    return;
  }
  if (msg.type() != STUN_BINDING_REQUEST) return;  // indications and other methods
  std::string remote_username;
  if (!ValidateRequest(bytes, size, msg, addr, &remote_username)) return;
  if (conn)
    conn->HandleBindingRequest(msg, addr);
  else
    SignalUnknownAddress(this, addr, msg, remote_username);
}

bool Port::ValidateRequest(const uint8_t* data, size_t size, const StunMessage& msg,
                           const talk_base::SocketAddress& addr, std::string* remote_username) {
  // Without a good fingerprint the datagram is not a check of ours at all
  // and gets no answer.
  if (!StunMessage::ValidateFingerprint(data, size)) {
    ++refused_checks_;
    return false;
  }
  const StunByteStringAttribute* user = msg.GetByteString(STUN_ATTR_USERNAME);
  if (!user) {
    ++refused_checks_;
    SendBindingErrorResponse(msg, addr, STUN_ERROR_BAD_REQUEST, STUN_ERROR_REASON_BAD_REQUEST);
    return false;
  }
  const std::string& name = user->GetString();
  size_t colon = name.find(':');
  bool ours = colon != std::string::npos && name.compare(0, colon, username_) == 0 &&
              colon == username_.size() && colon + 1 < name.size();
  if (!ours || !StunMessage::ValidateMessageIntegrity(data, size, password_)) {
    ++refused_checks_;
    SendBindingErrorResponse(msg, addr, STUN_ERROR_UNAUTHORIZED, STUN_ERROR_REASON_UNAUTHORIZED);
    return false;
  }
  std::vector<uint16_t> unknown = msg.GetUnknownComprehensionRequired();
  if (!unknown.empty()) {
    ++refused_checks_;
    StunMessage resp = MakeStunUnknownAttributesResponse(msg, unknown, password_);
    std::string bytes = resp.ToBytes();
    SendTo(bytes.data(), bytes.size(), addr, false);
    return false;
  }
  *remote_username = name.substr(colon + 1);
  return true;
}

void Port::SendBindingResponse(const StunMessage& request, const talk_base::SocketAddress& addr) {
  std::string bytes = MakeStunResponse(request, addr, password_).ToBytes();
  SendTo(bytes.data(), bytes.size(), addr, false);
}

void Port::SendBindingErrorResponse(const StunMessage& request, const talk_base::SocketAddress& addr,
                                    int code, const std::string& reason) {
  // Only a request that proved our password earns an answer under it.
  bool authenticated = code != STUN_ERROR_BAD_REQUEST && code != STUN_ERROR_UNAUTHORIZED;
  std::string bytes =
      MakeStunErrorResponse(request, code, reason, authenticated ? password_ : std::string()).ToBytes();
  SendTo(bytes.data(), bytes.size(), addr, false);
}

// ---------------------------------------------------------------------------
// Connection

class Connection::PingRequest : public StunRequest {
 public:
  PingRequest(Connection* conn, bool nominating)
      : conn_(conn), nominating_(nominating), sent_(talk_base::Time()) {}

 protected:
  void Prepare(StunMessage* request) override {
    const Candidate& remote = conn_->remote_candidate_;
    request->SetType(STUN_BINDING_REQUEST);
    request->AddAttribute(std::make_unique<StunByteStringAttribute>(
        STUN_ATTR_USERNAME, remote.username() + ":" + conn_->port_->username_fragment()));
    bool controlling = !conn_->role_ || conn_->role_->controlling;
    uint64_t tie = conn_->role_ ? conn_->role_->tie_breaker : 0;
    request->AddAttribute(std::make_unique<StunUInt64Attribute>(
        controlling ? STUN_ATTR_ICE_CONTROLLING : STUN_ATTR_ICE_CONTROLLED, tie));
    if (nominating_) request->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE, ""));
    request->AddMessageIntegrity(remote.password());
    request->AddFingerprint();
  }
  bool ValidateResponse(const uint8_t* data, size_t size, const StunMessage& response) override {
    return StunMessage::ValidateFingerprint(data, size) &&
           StunMessage::ValidateMessageIntegrity(data, size, conn_->remote_candidate_.password());
  }
  void OnResponse(const StunMessage& response) override { conn_->OnPingResponse(sent_, nominating_); }
  void OnErrorResponse(const StunMessage& response) override {
    LOG(LS_INFO) << "ice: check " << conn_->port_->candidates().front().address().ToString() << " -> "
                 << conn_->remote_candidate_.address().ToString() << " refused with "
                 << response.GetErrorCodeValue();
  }

 private:
  Connection* conn_;
  bool nominating_;
  uint32_t sent_;
};

Connection::Connection(Port* port, const Candidate& remote)
    : port_(port), remote_candidate_(remote), requests_(port->thread()) {
  // Checks are repeated by the channel's schedule, not by the STUN layer.
  requests_.set_max_sends(1);
  requests_.SignalSendPacket.connect(this, &Connection::OnSendStunPacket);
  created_ = last_ping_received_ = last_ping_response_received_ = talk_base::Time();
}

Connection::~Connection() = default;

bool Connection::remote_is_virtual() const {
  return remote_candidate_.password() == kVirtualRemoteCandidatePassword;
}

int Connection::Send(const void* data, size_t size) {
  if (write_state_ != STATE_WRITABLE && write_state_ != STATE_WRITE_UNRELIABLE) return -1;
  return port_->SendTo(data, size, remote_candidate_.address(), true);
}

void Connection::OnSendStunPacket(const void* data, size_t size, StunRequest* req) {
  port_->SendTo(data, size, remote_candidate_.address(), false);
}

bool Connection::PingDue(uint32_t now) const {
  // Our checks to a virtual candidate could not carry the peer's password.
  if (remote_is_virtual() || destroyed_) return false;
  if (!pinged_) return true;
  bool settled = writable() && pings_since_last_response_.empty() && !(nominating_ && !nominated_);
  int interval = settled ? kWritablePingIntervalMs : kPingIntervalMs;
  return talk_base::TimeDiff(now, last_ping_sent_) >= interval;
}

void Connection::Ping(uint32_t now) {
  if (remote_is_virtual() || destroyed_) return;
  pinged_ = true;
  last_ping_sent_ = now;
  pings_since_last_response_.push_back(now);
  if (pings_since_last_response_.size() > kMaxUnansweredPings)
    pings_since_last_response_.erase(pings_since_last_response_.begin());
  bool nominate = nominating_ && role_ && role_->controlling;
  requests_.Send(new PingRequest(this, nominate));
}

void Connection::OnPingResponse(uint32_t sent, bool nominating) {
  uint32_t now = talk_base::Time();
  rtt_ms_ = talk_base::TimeDiff(now, sent);
  pings_since_last_response_.clear();
  last_ping_response_received_ = now;
  if (nominating && !nominated_) {
    nominated_ = true;
    nominating_ = false;
    SignalNominated(this);
  }
  set_write_state(STATE_WRITABLE);
}

void Connection::ReceivedPing() {
  last_ping_received_ = talk_base::Time();
  set_read_state(STATE_READABLE);
  // We cannot check a virtual candidate ourselves; the peer's authenticated
  // checks arriving here prove the path, and our answers go back on it.
  if (remote_is_virtual()) set_write_state(STATE_WRITABLE);
}

void Connection::HandleBindingRequest(const StunMessage& request, const talk_base::SocketAddress& from) {
  if (const StunUInt64Attribute* r = static_cast<const StunUInt64Attribute*>(
          request.GetAttribute(STUN_ATTR_ICE_CONTROLLING)))
    SignalPeerRole(this, true, r->value());
  else if (const StunUInt64Attribute* r2 = static_cast<const StunUInt64Attribute*>(
               request.GetAttribute(STUN_ATTR_ICE_CONTROLLED)))
    SignalPeerRole(this, false, r2->value());
  if (destroyed_) return;
  ReceivedPing();
  port_->SendBindingResponse(request, from);
  if (request.GetAttribute(STUN_ATTR_USE_CANDIDATE) && role_ && !role_->controlling && !nominated_) {
    nominated_ = true;
    SignalNominated(this);
  }
  uint32_t now = talk_base::Time();
  if (!writable() && (!pinged_ || talk_base::TimeDiff(now, last_ping_sent_) >= kTriggeredPingSpacingMs))
    Ping(now);
}

void Connection::OnReadPacket(const char* data, size_t size) {
  // Media only from a peer that proved itself on this path.
  if (!readable() && !writable()) return;
  SignalReadPacket(this, data, size);
}

bool Connection::UpdateState(uint32_t now) {
  if (destroyed_) return false;
  if (remote_is_virtual()) {
    if (write_state_ == STATE_WRITABLE &&
        talk_base::TimeDiff(now, last_ping_received_) > kConnectionWriteConnectTimeoutMs)
      set_write_state(STATE_WRITE_UNRELIABLE);
  } else if (write_state_ == STATE_WRITABLE &&
             pings_since_last_response_.size() >= static_cast<size_t>(kConnectionWriteConnectFailures) &&
             talk_base::TimeDiff(now, pings_since_last_response_.front()) > kConnectionWriteConnectTimeoutMs) {
    set_write_state(STATE_WRITE_UNRELIABLE);
  }
  uint32_t last_answer = remote_is_virtual() ? last_ping_received_ : last_ping_response_received_;
  if ((write_state_ == STATE_WRITE_INIT || write_state_ == STATE_WRITE_UNRELIABLE) &&
      talk_base::TimeDiff(now, last_answer) > kConnectionWriteTimeoutMs)
    set_write_state(STATE_WRITE_TIMEOUT);
  if (read_state_ != STATE_READ_TIMEOUT && talk_base::TimeDiff(now, last_ping_received_) > kConnectionReadTimeoutMs)
    set_read_state(STATE_READ_TIMEOUT);
  if (write_state_ == STATE_WRITE_TIMEOUT && read_state_ == STATE_READ_TIMEOUT) {
    Destroy();
    return false;
  }
  return true;
}

void Connection::set_write_state(WriteState state) {
  if (state == write_state_) return;
  write_state_ = state;
  SignalStateChange(this);
}

void Connection::set_read_state(ReadState state) {
  if (state == read_state_) return;
  read_state_ = state;
  SignalStateChange(this);
}

void Connection::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  requests_.Clear();
  SignalDestroyed(this);
  port_->OnConnectionDestroyed(this);
}

}  // namespace cricket
