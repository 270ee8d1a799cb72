/*
 * Runs one TURN allocation as a state machine. Start resolves the server name if needed, opens or
 * adopts a socket and sends an Allocate; a 401 supplies the realm and nonce from which the key is
 * derived, and the Allocate goes out again signed. Success makes the client ready, and from then
 * on timers posted to the thread come back through OnMessage to renew the allocation, permissions
 * and channels. Each request class turns its answer, error or time-out into a change of the
 * client's shared state (key, nonce, peer table), which the send and receive paths consult for
 * every datagram. An allocation-level failure ends in Fail, while a refused permission or channel
 * affects just that peer.
 */
#include "net/turnclient.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>

#include "base/logging.h"
#include "base/messagequeue.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "net/asyncresolver.h"

namespace cricket {

namespace {

// Ids for messages the client posts to itself. The allocation refresh carries no data; the other
// three carry a PeerData, which OnMessage casts to by id, so an id and its payload type must
// change together.
const uint32_t kMsgRefreshAllocation = 1;
const uint32_t kMsgRefreshPermission = 2;
const uint32_t kMsgRefreshChannel = 3;
const uint32_t kMsgRedirect = 4;

// Allocated with new for each post; OnMessage takes ownership and frees it.
typedef talk_base::TypedMessageData<talk_base::SocketAddress> PeerData;

// How often a request answered with 438 (stale nonce) is sent again with
// the new nonce before giving up.
const int kMaxStaleNonceRetries = 3;

}  // namespace

// Base of the client's requests: authenticated once the realm is known, and
// a response must then carry a valid MESSAGE-INTEGRITY under the key.
class TurnClient::TurnRequest : public StunRequest {
 public:
  explicit TurnRequest(TurnClient* client) : client_(client) {}

 protected:
  // Judges an answer by how its request was sent: one sent without a key has nothing to verify
  // against, so its answer passes. For a signed request an error without integrity passes only as
  // 401 or 438; an unsigned 403, for example, returns false.
  bool ValidateResponse(const uint8_t* data, size_t size, const StunMessage& response) override {
    if (!authenticated_) return true;
    // 401 and 438 answers carry no integrity by design (the server asks for
    // new credentials); everything else must prove it knows the key.
    if (IsStunErrorResponseType(response.type()) && !response.GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY)) {
      int code = response.GetErrorCodeValue();
      return code == STUN_ERROR_UNAUTHORIZED || code == STUN_ERROR_STALE_NONCE;
    }
    // Checked over the raw received bytes, since the HMAC covers the message exactly as it was on
    // the wire.
    bool ok = StunMessage::ValidateMessageIntegrity(data, size, client_->key_);
    if (!ok)
      LOG(LS_WARNING) << "turn: dropped a " << StunMessageTypeName(response.type()) << " with bad integrity";
    return ok;
  }

  // Adds authentication as it stands when the request is built.
  void Authenticate(StunMessage* msg) {
    // Remembered per request, because the client may gain a key while this one is still waiting.
    // OnAllocateError also uses it to tell the first 401 from a rejection of the credentials.
    authenticated_ = !client_->key_.empty();
    client_->AddAuthentication(msg);
  }

  // Not owned. Requests must be gone from the manager before the client is, which the destructor
  // sees to with requests_.Clear().
  TurnClient* client_;
  bool authenticated_ = false;
};

// The retry count travels with the request: each resend is a new object carrying the count on, so
// the client itself needs no handshake counter.
class TurnClient::AllocateRequest : public TurnRequest {
 public:
  AllocateRequest(TurnClient* client, int retries) : TurnRequest(client), retries_(retries) {}

 protected:
  void Prepare(StunMessage* msg) override {
    msg->SetType(TURN_ALLOCATE_REQUEST);
    // The protocol number sits in the top byte of the 32-bit value and the lower three bytes are
    // reserved, hence the shift by 24.
    msg->AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_REQUESTED_TRANSPORT,
                                                            uint32_t{kTurnTransportUdp} << 24));
    msg->AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, kRequestedLifetimeSec));
    // Comes after the other attributes, because MESSAGE-INTEGRITY covers only what precedes it.
    // The same order holds in the other Prepare methods.
    Authenticate(msg);
  }
  void OnResponse(const StunMessage& response) override { client_->OnAllocateSuccess(response); }
  void OnErrorResponse(const StunMessage& response) override {
    client_->OnAllocateError(response, authenticated_, retries_);
  }
  void OnTimeout() override { client_->Fail(kErrorTimeout, "allocate timed out"); }

 private:
  int retries_;
};

// Serves two purposes, told apart by lifetime_: a positive value renews the allocation, and a
// failure is then fatal to the client; 0 deletes it, and then neither success nor a final failure
// changes anything.
class TurnClient::RefreshRequest : public TurnRequest {
 public:
  RefreshRequest(TurnClient* client, int lifetime, int retries)
      : TurnRequest(client), lifetime_(lifetime), retries_(retries) {}

 protected:
  void Prepare(StunMessage* msg) override {
    msg->SetType(TURN_REFRESH_REQUEST);
    if (lifetime_ >= 0)
      msg->AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, static_cast<uint32_t>(lifetime_)));
    Authenticate(msg);
  }
  void OnResponse(const StunMessage& response) override {
    if (lifetime_ == 0) return;
    const StunUInt32Attribute* lt = response.GetUInt32(STUN_ATTR_LIFETIME);
    // The cap of 86400 seconds keeps the cast and the later conversion to milliseconds within int:
    // a granted 0xFFFFFFFF would otherwise turn negative. Without the attribute the previous
    // lifetime stays in use.
    if (lt) client_->lifetime_sec_ = static_cast<int>(std::min<uint32_t>(lt->value(), 24 * 3600));
    // Every successful refresh arms the next one, so this call is what keeps the chain going.
    client_->ScheduleRefresh();
  }
  void OnErrorResponse(const StunMessage& response) override {
    // The first request has retries_ 0 and resends carry 1, 2 and 3, so the fourth 438 in a row
    // falls through to the failure below.
    if (response.GetErrorCodeValue() == STUN_ERROR_STALE_NONCE && retries_ < kMaxStaleNonceRetries &&
        client_->UpdateRealmAndNonce(response)) {
      client_->requests_.Send(new RefreshRequest(client_, lifetime_, retries_ + 1));
      return;
    }
    if (lifetime_ != 0) client_->Fail(response.GetErrorCodeValue(), "refresh refused");
  }
  void OnTimeout() override {
    if (lifetime_ != 0) client_->Fail(kErrorTimeout, "refresh timed out");
  }

 private:
  int lifetime_;
  int retries_;
};

// Asks for a permission for one peer, both the first time and on every refresh. The peer is kept
// by address and looked up again when the answer comes, so no pointer into peers_ is held
// meanwhile.
class TurnClient::CreatePermissionRequest : public TurnRequest {
 public:
  CreatePermissionRequest(TurnClient* client, const talk_base::SocketAddress& peer, int retries)
      : TurnRequest(client), peer_(peer), retries_(retries) {}

 protected:
  void Prepare(StunMessage* msg) override {
    msg->SetType(TURN_CREATE_PERMISSION_REQUEST);
    msg->AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, peer_));
    Authenticate(msg);
  }
  void OnResponse(const StunMessage& response) override {
    auto it = client_->peers_.find(peer_);
    if (it == client_->peers_.end()) return;
    // Read before the flag is set, so that owners are told when a permission appears and not again
    // on each four-minute refresh.
    bool first = !it->second.permission;
    it->second.permission = true;
    // The next refresh is armed by success alone. After a failure the chain stops until
    // CreatePermission is called again.
    client_->thread_->PostDelayed(kPermissionRefreshMs, client_, kMsgRefreshPermission, new PeerData(peer_));
    if (first) client_->SignalPermissionCreated(client_, peer_);
  }
  void OnErrorResponse(const StunMessage& response) override {
    int code = response.GetErrorCodeValue();
    if (code == STUN_ERROR_STALE_NONCE && retries_ < kMaxStaleNonceRetries && client_->UpdateRealmAndNonce(response)) {
      client_->requests_.Send(new CreatePermissionRequest(client_, peer_, retries_ + 1));
      return;
    }
    client_->OnPermissionFailed(peer_, code);
  }
  void OnTimeout() override { client_->OnPermissionFailed(peer_, kErrorTimeout); }

 private:
  talk_base::SocketAddress peer_;
  int retries_;
};

// Binds or renews one channel. Over the wire a renewal is the same request with the same number
// and peer, so first use and refresh share this class.
class TurnClient::ChannelBindRequest : public TurnRequest {
 public:
  ChannelBindRequest(TurnClient* client, const talk_base::SocketAddress& peer, uint16_t channel, int retries)
      : TurnRequest(client), peer_(peer), channel_(channel), retries_(retries) {}

 protected:
  void Prepare(StunMessage* msg) override {
    msg->SetType(TURN_CHANNEL_BIND_REQUEST);
    // The channel number occupies the upper 16 bits and the lower 16 are reserved: 0x4000 is sent
    // as 0x40000000.
    msg->AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_CHANNEL_NUMBER, uint32_t{channel_} << 16));
    msg->AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, peer_));
    Authenticate(msg);
  }
  void OnResponse(const StunMessage& response) override {
    auto it = client_->peers_.find(peer_);
    // An answer counts only if the peer still has the number that was asked for.
    if (it == client_->peers_.end() || it->second.channel != channel_) return;
    bool first = !it->second.channel_bound;
    // All flags are settled before the signal below, so a slot that calls SendTo at once already
    // gets ChannelData.
    it->second.channel_requested = false;
    it->second.channel_bound = true;
    // A channel binding installs the permission too.
    it->second.permission = true;
    client_->thread_->PostDelayed(kChannelRefreshMs, client_, kMsgRefreshChannel, new PeerData(peer_));
    if (first) client_->SignalChannelBound(client_, peer_, channel_);
  }
  void OnErrorResponse(const StunMessage& response) override {
    int code = response.GetErrorCodeValue();
    if (code == STUN_ERROR_STALE_NONCE && retries_ < kMaxStaleNonceRetries && client_->UpdateRealmAndNonce(response)) {
      client_->requests_.Send(new ChannelBindRequest(client_, peer_, channel_, retries_ + 1));
      return;
    }
    client_->OnChannelBindFailed(peer_, channel_, code);
  }
  void OnTimeout() override { client_->OnChannelBindFailed(peer_, channel_, kErrorTimeout); }

 private:
  talk_base::SocketAddress peer_;
  uint16_t channel_;
  int retries_;
};

// ---------------------------------------------------------------------------

TurnClient::TurnClient(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                       const ProtocolAddress& server, const RelayCredentials& credentials,
                       const talk_base::SocketAddress& local)
    : thread_(thread), factory_(factory), server_(server), credentials_(credentials), local_(local),
      requests_(thread) {
  requests_.SignalSendPacket.connect(this, &TurnClient::OnSendPacket);
}

// Takes ownership of the socket and leaves factory_ null. CreateSocket then uses the given socket,
// and a redirect over a stream fails, as there is nothing to make a new connection with.
TurnClient::TurnClient(talk_base::Thread* thread, talk_base::AsyncPacketSocket* socket,
                       const ProtocolAddress& server, const RelayCredentials& credentials)
    : thread_(thread), server_(server), credentials_(credentials), socket_(socket), requests_(thread) {
  requests_.SignalSendPacket.connect(this, &TurnClient::OnSendPacket);
}

TurnClient::~TurnClient() {
  Release();
  requests_.Clear();
  // Wipe what the password became before the memory goes back.
  std::fill(credentials_.password.begin(), credentials_.password.end(), '\0');
  std::fill(key_.begin(), key_.end(), '\0');
}

// Acts only in the idle state, so a second call does nothing and a failed or released client
// cannot be started again.
void TurnClient::Start() {
  KIT_RUN_ON(thread_);
  if (state_ != STATE_IDLE) return;
  if (server_.proto != PROTO_UDP && server_.proto != PROTO_TCP && server_.proto != PROTO_SSLTCP) {
    Fail(kErrorTransport, "unsupported relay protocol");
    return;
  }
  // A stream does its own retransmission and a datagram socket does not. The request manager must
  // know which it has before the first Send.
  requests_.set_reliable(server_.proto != PROTO_UDP);
  if (server_.address.IsUnresolved()) {
    state_ = STATE_RESOLVING;
    resolver_.reset(new talk_base::AsyncResolver());
    resolver_->SignalDone.connect(this, &TurnClient::OnResolved);
    resolver_->Start(server_.address);
    return;
  }
  CreateSocket();
}

void TurnClient::OnResolved(talk_base::AsyncResolver* resolver) {
  if (resolver->error()) {
    Fail(kErrorResolve, "cannot resolve " + server_.address.hostname());
    return;
  }
  // Replaces the unresolved address for good: sends go to it, and over UDP OnReadPacket compares
  // each packet's source with it.
  server_.address = resolver->address();
  CreateSocket();
}

// Reached from Start, OnResolved and Redirect. A socket already present, handed in or kept over a
// UDP redirect, is used as it is; otherwise the factory makes one to suit the protocol.
void TurnClient::CreateSocket() {
  if (!socket_) {
    if (!factory_) {
      Fail(kErrorTransport, "no socket");
      return;
    }
    talk_base::AsyncPacketSocket* s = nullptr;
    if (server_.proto == PROTO_UDP)
      s = factory_->CreateUdpSocket(local_, 0, 0);
    else if (server_.proto == PROTO_TCP)
      s = factory_->CreateClientTcpSocket(local_, server_.address, talk_base::TCP_FRAMING_STUN);
    else
      s = factory_->CreateClientTlsSocket(local_, server_.address, talk_base::TCP_FRAMING_STUN,
                                          server_.address.hostname());
    if (!s) {
      Fail(kErrorTransport, "cannot create socket");
      return;
    }
    socket_.reset(s);
  }
  ConnectSocketSignals();
  // A stream still connecting has to wait for OnSocketConnect to send the Allocate. UDP, or a
  // stream handed in already connected, goes straight on.
  if (server_.proto != PROTO_UDP && socket_->GetState() != talk_base::AsyncPacketSocket::STATE_CONNECTED) {
    state_ = STATE_CONNECTING;
    return;
  }
  SendAllocate();
}

// Runs again after a UDP redirect on the same socket. Without the disconnects the second connect
// would add to the first, and every packet would be handled twice.
void TurnClient::ConnectSocketSignals() {
  // Once only, also when a redirect keeps the socket.
  socket_->SignalReadPacket.disconnect(this);
  socket_->SignalConnect.disconnect(this);
  socket_->SignalClose.disconnect(this);
  socket_->SignalReadPacket.connect(this, &TurnClient::OnReadPacket);
  socket_->SignalConnect.connect(this, &TurnClient::OnSocketConnect);
  socket_->SignalClose.connect(this, &TurnClient::OnSocketClose);
}

void TurnClient::OnSocketConnect(talk_base::AsyncPacketSocket* socket) {
  // The state check keeps a connect signal that comes at any other time from starting a second
  // Allocate.
  if (state_ == STATE_CONNECTING) SendAllocate();
}

void TurnClient::OnSocketClose(talk_base::AsyncPacketSocket* socket, int error) {
  if (state_ == STATE_RELEASED || state_ == STATE_FAILED) return;
  Fail(kErrorTransport, "connection to the relay closed");
}

void TurnClient::SendAllocate() {
  state_ = STATE_ALLOCATING;
  requests_.Send(new AllocateRequest(this, 0));
}

void TurnClient::AddAuthentication(StunMessage* msg) const {
  // A key exists only after a challenge has been taken in, so realm_ and nonce_ are filled
  // whenever this branch runs.
  if (!key_.empty()) {
    msg->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, credentials_.username));
    msg->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_REALM, realm_));
    msg->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_NONCE, nonce_));
    msg->AddMessageIntegrity(key_);
  }
  // Must stay last: FINGERPRINT covers the whole message before it, MESSAGE-INTEGRITY included.
  msg->AddFingerprint();
}

bool TurnClient::UpdateRealmAndNonce(const StunMessage& response) {
  const StunByteStringAttribute* realm = response.GetByteString(STUN_ATTR_REALM);
  const StunByteStringAttribute* nonce = response.GetByteString(STUN_ATTR_NONCE);
  // A nonce is required, but a realm may be missing if one is already known: a 438 with just a new
  // nonce keeps the present realm and key. False makes the callers treat the error as final.
  if (!nonce || (!realm && realm_.empty())) return false;
  // The key depends on the realm and not on the nonce, so it is derived again only when the realm
  // changes. Redirect relies on this by clearing realm_, which forces a new key at the next
  // server.
  if (realm && realm->GetString() != realm_) {
    realm_ = realm->GetString();
    key_ = ComputeStunLongTermKey(credentials_.username, realm_, credentials_.password);
  }
  nonce_ = nonce->GetString();
  return true;
}

void TurnClient::OnAllocateSuccess(const StunMessage& response) {
  // Only IPv4 relayed addresses are accepted; a missing or other one is a protocol error that ends
  // the client.
  const StunAddressAttribute* relayed = response.GetAddress(STUN_ATTR_XOR_RELAYED_ADDRESS);
  if (!relayed || relayed->family() != STUN_ADDRESS_IPV4) {
    Fail(kErrorProtocol, "allocation without an IPv4 relayed address");
    return;
  }
  relayed_address_ = relayed->GetAddress();
  // A server that relays on "any address" means its own.
  if (relayed_address_.IsAnyIP()) relayed_address_.SetIP(server_.address.ip());
  if (const StunAddressAttribute* mapped = response.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS))
    mapped_address_ = mapped->GetAddress();
  const StunUInt32Attribute* lt = response.GetUInt32(STUN_ATTR_LIFETIME);
  // Without a LIFETIME the default of 600 seconds is assumed. The cap is the same as for
  // refreshes.
  lifetime_sec_ = lt ? static_cast<int>(std::min<uint32_t>(lt->value(), 24 * 3600)) : 600;
  // Must precede SignalReady: CreatePermission, BindChannel and SendTo refuse to work in any other
  // state, and a slot may well call them right away.
  state_ = STATE_READY;
  LOG(LS_INFO) << "turn: allocated " << relayed_address_.ToString() << " on " << server_.address.ToString()
               << " for user " << credentials_.username;
  ScheduleRefresh();
  SignalReady(this);
}

void TurnClient::OnAllocateError(const StunMessage& response, bool authenticated, int retries) {
  int code = response.GetErrorCodeValue();
  // Resends with the count unchanged. It cannot loop, since the new request is signed and another
  // 401 then arrives with authenticated true.
  if (code == STUN_ERROR_UNAUTHORIZED && !authenticated && UpdateRealmAndNonce(response)) {
    requests_.Send(new AllocateRequest(this, retries));
    return;
  }
  if (code == STUN_ERROR_STALE_NONCE && retries < kMaxStaleNonceRetries && UpdateRealmAndNonce(response)) {
    requests_.Send(new AllocateRequest(this, retries + 1));
    return;
  }
  // On success the state stays STATE_ALLOCATING until the queued redirect runs; OnMessage checks
  // for exactly that state.
  if (code == STUN_ERROR_TRY_ALTERNATE && TryAlternate(response)) return;
  const StunErrorCodeAttribute* e = response.GetErrorCode();
  // A second 401 after authenticating means the credentials are wrong; the
  // handshake is not repeated.
  Fail(code ? code : kErrorProtocol, e ? e->reason() : "allocate refused");
}

// Only checks the alternate and queues the switch. False sends OnAllocateError on to Fail with the
// server's 300.
bool TurnClient::TryAlternate(const StunMessage& response) {
  const StunAddressAttribute* alt = response.GetAddress(STUN_ATTR_ALTERNATE_SERVER);
  if (!alt || alt->family() != STUN_ADDRESS_IPV4 || alt->ipv4() == 0 || alt->port() == 0) return false;
  // visited_ gains one entry per redirect, so with a limit of 3 the fourth Try Alternate is
  // refused.
  if (visited_.size() >= kMaxRedirects) return false;
  // The new server keeps the name the relay was given by: over TLS it must
  // prove that same name.
  talk_base::SocketAddress next = server_.address;
  next.SetResolvedIP(alt->ipv4());
  next.SetPort(alt->port());
  // Added before the loop check, so a server that names itself as the alternate is caught as well.
  visited_.push_back(server_.address);
  for (const auto& seen : visited_)
    if (seen == next) return false;  // a loop
  LOG(LS_INFO) << "turn: " << server_.address.ToString() << " redirects to " << next.ToString();
  // The socket may be the one delivering this answer: switch from the queue.
  thread_->Post(this, kMsgRedirect, new PeerData(next));
  return true;
}

// Forgets everything tied to the old server and starts the handshake afresh. The first Allocate to
// the new one is unsigned again, because key_ is empty.
void TurnClient::Redirect(const talk_base::SocketAddress& next) {
  server_.address = next;
  realm_.clear();
  nonce_.clear();
  std::fill(key_.begin(), key_.end(), '\0');
  key_.clear();
  requests_.Clear();
  // A datagram socket can talk to the new server as it is; a stream must be
  // made again.
  if (server_.proto != PROTO_UDP) {
    if (!factory_) {
      Fail(kErrorTransport, "cannot reconnect for the alternate server");
      return;
    }
    // Released from socket_ so that CreateSocket sees none and makes a new one. The signals are
    // cut first, or a late close of the old connection would reach OnSocketClose and fail the
    // client.
    talk_base::AsyncPacketSocket* old = socket_.release();
    old->SignalReadPacket.disconnect(this);
    old->SignalConnect.disconnect(this);
    old->SignalClose.disconnect(this);
    thread_->Dispose(old);
  }
  CreateSocket();
}

void TurnClient::ScheduleRefresh() {
  // Leaves at most one allocation refresh pending, whatever led here.
  thread_->Clear(this, kMsgRefreshAllocation);
  // A lifetime of 600 gives a refresh after 540 seconds. At 120 or less the margin would eat up
  // too much, so half is used: 100 gives 50, and 0 or 1 gives the minimum of 1, which avoids a
  // refresh loop without delay.
  int delay_sec = lifetime_sec_ > 2 * kAllocationRefreshMarginSec ? lifetime_sec_ - kAllocationRefreshMarginSec
                                                                   : std::max(1, lifetime_sec_ / 2);
  thread_->PostDelayed(delay_sec * 1000, this, kMsgRefreshAllocation);
}

// Ends the client once: later calls return at the first line, so owners get a single SignalError.
// The state is set before anything else, and the signal comes last, when timers and requests are
// already cleared.
void TurnClient::Fail(int code, const std::string& reason) {
  if (state_ == STATE_FAILED || state_ == STATE_RELEASED) return;
  state_ = STATE_FAILED;
  thread_->Clear(this);
  // Nothing else will be answered usefully. (A request whose answer or
  // time-out led here has already left the manager.)
  requests_.Clear();
  LOG(LS_WARNING) << "turn: " << server_.address.ToString() << " failed: " << code << " " << reason;
  SignalError(this, code, reason);
}

void TurnClient::Release() {
  KIT_RUN_ON(thread_);
  // Only a ready client has an allocation to give back. The state change below also makes a second
  // call, such as the destructor's after an explicit Release, send nothing more.
  if (state_ == STATE_READY && socket_) {
    requests_.Clear();
    // Lifetime 0 deletes the allocation; nobody waits for the answer.
    requests_.Send(new RefreshRequest(this, 0, 0));
  }
  // A failed client stays failed, so the owner can still see how it ended.
  if (state_ != STATE_FAILED) state_ = STATE_RELEASED;
  thread_->Clear(this);
}

bool TurnClient::HasPermission(const talk_base::SocketAddress& peer) const {
  // Compares the IP alone, as TURN permissions ignore the port: one asked for with port 5000 also
  // covers port 6000 of the same host. Hence the scan instead of a lookup by full address.
  for (const auto& kv : peers_)
    if (kv.first.ip() == peer.ip() && kv.second.permission) return true;
  return false;
}

// Unlike a permission, a channel belongs to the exact address and port. A number that is reserved
// but not yet confirmed by the server reads as 0.
uint16_t TurnClient::ChannelOf(const talk_base::SocketAddress& peer) const {
  auto it = peers_.find(peer);
  return it != peers_.end() && it->second.channel_bound ? it->second.channel : 0;
}

bool TurnClient::CreatePermission(const talk_base::SocketAddress& peer) {
  KIT_RUN_ON(thread_);
  // The address must be resolved, since it is sent to the server as an IP and serves as the key in
  // peers_.
  if (state_ != STATE_READY || peer.IsUnresolved()) return false;
  PeerEntry& entry = peers_[peer];
  // Installed or on its way: the refresh timer keeps it alive.
  if (entry.permission || entry.permission_requested) return true;
  entry.permission_requested = true;
  requests_.Send(new CreatePermissionRequest(this, peer, 0));
  return true;
}

// The returned number may still be waiting for the server's answer; SendTo uses it only once
// channel_bound is set, and SignalChannelBound tells when.
int TurnClient::BindChannel(const talk_base::SocketAddress& peer) {
  KIT_RUN_ON(thread_);
  if (state_ != STATE_READY || peer.IsUnresolved()) return -1;
  PeerEntry& entry = peers_[peer];
  if (entry.channel_bound || entry.channel_requested) return entry.channel;
  // A peer keeps its number, also for another try after a refusal.
  if (!entry.channel) {
    // Numbers are handed out upwards and not reused. When they run out, new peers get -1 while
    // peers that already have one go on as before.
    if (next_channel_ > kMaxTurnChannelNumber) return -1;
    entry.channel = next_channel_++;
  }
  entry.channel_requested = true;
  requests_.Send(new ChannelBindRequest(this, peer, entry.channel, 0));
  return entry.channel;
}

// Clearing permission_requested is what lets the next CreatePermission send again. The client
// itself stays ready, and other peers are not touched.
void TurnClient::OnPermissionFailed(const talk_base::SocketAddress& peer, int code) {
  auto it = peers_.find(peer);
  if (it != peers_.end()) {
    // The server no longer lets the peer in (a bound channel still does);
    // the next CreatePermission asks again instead of trusting a request
    // that failed.
    it->second.permission_requested = false;
    it->second.permission = it->second.channel_bound;
  }
  LOG(LS_WARNING) << "turn: permission for " << peer.ToString() << " refused (" << code << ")";
  SignalPermissionError(this, peer, code);
}

// The number stays in the entry for another try, while ChannelOf returns 0 from here on, which
// moves SendTo over to indications.
void TurnClient::OnChannelBindFailed(const talk_base::SocketAddress& peer, uint16_t channel, int code) {
  auto it = peers_.find(peer);
  if (it != peers_.end() && it->second.channel == channel) {
    // ChannelData for a binding the server does not hold would be dropped
    // there: fall back to indications. The permission the binding carried
    // lapses with it unless a CreatePermission of our own keeps it.
    it->second.channel_requested = false;
    it->second.channel_bound = false;
    if (!it->second.permission_requested) it->second.permission = false;
  }
  LOG(LS_WARNING) << "turn: channel bind for " << peer.ToString() << " refused (" << code << ")";
  SignalChannelBindError(this, peer, code);
}

// Picks the cheaper framing when it can: ChannelData for a bound channel, otherwise a Send
// indication if the peer's IP has a permission. Nothing is queued, so a datagram sent too early is
// refused with -1.
int TurnClient::SendTo(const void* data, size_t size, const talk_base::SocketAddress& peer) {
  KIT_RUN_ON(thread_);
  if (state_ != STATE_READY || !socket_) return -1;
  if (uint16_t channel = ChannelOf(peer)) {
    std::vector<uint8_t> frame = EncodeChannelData(channel, static_cast<const uint8_t*>(data), size,
                                                   server_.proto != PROTO_UDP);
    if (frame.empty()) return -1;
    int r = socket_->SendTo(frame.data(), frame.size(), server_.address);
    // Reports the payload size and not the framed size, so the caller sees its own byte count
    // whichever framing was used.
    return r < 0 ? r : static_cast<int>(size);
  }
  if (!HasPermission(peer)) return -1;
  StunMessage msg;
  msg.SetType(TURN_SEND_INDICATION);
  msg.GenerateTransactionID();
  msg.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, peer));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(
      STUN_ATTR_DATA, std::string(static_cast<const char*>(data), size)));
  std::vector<uint8_t> bytes;
  if (!msg.Write(&bytes)) return -1;  // too long for one indication
  int r = socket_->SendTo(bytes.data(), bytes.size(), server_.address);
  return r < 0 ? r : static_cast<int>(size);
}

// Carries the request manager's packets to the socket. A failed send is not fatal here; the
// request's OnTimeout deals with an answer that does not come. EWOULDBLOCK just means a full
// buffer and is not logged.
void TurnClient::OnSendPacket(const void* data, size_t size, StunRequest* request) {
  if (!socket_) return;
  if (socket_->SendTo(data, size, server_.address) < 0 && socket_->GetError() != EWOULDBLOCK)
    LOG(LS_WARNING) << "turn: send to " << server_.address.ToString() << " failed (errno "
                    << socket_->GetError() << ")";
}

// Sorts incoming packets three ways: ChannelData, Data indications, and everything else as a
// possible answer to a pending request. ChannelData is tested first because it is not a STUN
// message and would not parse as one.
void TurnClient::OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                              const talk_base::SocketAddress& from) {
  KIT_RUN_ON(thread_);
  // Only the server speaks on this socket; anything else is spoofed or stray.
  if (server_.proto == PROTO_UDP && from != server_.address) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  if (IsChannelData(bytes, size)) {
    uint16_t channel;
    const uint8_t* payload;
    size_t payload_size;
    if (!DecodeChannelData(bytes, size, &channel, &payload, &payload_size)) return;
    // ChannelData names its sender only by number, so the peer's address is found by searching the
    // table. Data on a channel that is not bound here is dropped.
    for (const auto& kv : peers_) {
      if (kv.second.channel_bound && kv.second.channel == channel) {
        SignalReadPacket(this, reinterpret_cast<const char*>(payload), payload_size, kv.first);
        return;
      }
    }
    return;
  }
  StunMessage msg;
  if (!msg.Read(bytes, size)) return;
  if (msg.type() == TURN_DATA_INDICATION) {
    // Indications with attributes we must understand but do not are
    // dropped (RFC 5389 7.3.2).
    if (msg.GetUnknownComprehensionRequired().empty()) HandleDataIndication(msg);
    return;
  }
  requests_.CheckResponse(bytes, size);
}

void TurnClient::HandleDataIndication(const StunMessage& msg) {
  const StunAddressAttribute* peer = msg.GetAddress(STUN_ATTR_XOR_PEER_ADDRESS);
  const StunByteStringAttribute* payload = msg.GetByteString(STUN_ATTR_DATA);
  if (!peer || !payload || peer->family() != STUN_ADDRESS_IPV4) return;
  talk_base::SocketAddress from = peer->GetAddress();
  // The server only relays from peers we allowed; check all the same,
  // unless the owner takes checks from peers it has not heard of yet.
  if (!accept_unknown_peers_ && !HasPermission(from)) return;
  // The pointer leads into the parsed message, so a slot that needs the data after it returns must
  // copy it.
  SignalReadPacket(this, payload->GetString().data(), payload->GetString().size(), from);
}

void TurnClient::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(thread_);
  // Takes ownership first, so the payload is freed on every path, early returns included. The peer
  // references below point into it and hold until this method ends.
  std::unique_ptr<talk_base::MessageData> data(msg->pdata);
  if (msg->message_id == kMsgRedirect) {
    // Handled before the ready check, as a redirect happens while still allocating. If the client
    // failed or was released meanwhile, it is ignored.
    if (state_ == STATE_ALLOCATING) Redirect(static_cast<PeerData*>(msg->pdata)->data());
    return;
  }
  if (state_ != STATE_READY) return;
  switch (msg->message_id) {
    case kMsgRefreshAllocation:
      requests_.Send(new RefreshRequest(this, kRequestedLifetimeSec, 0));
      break;
    case kMsgRefreshPermission: {
      const talk_base::SocketAddress& peer = static_cast<PeerData*>(msg->pdata)->data();
      // A refresh starts with a retry count of 0, so each one has its own allowance of stale nonce
      // answers.
      if (peers_.count(peer)) requests_.Send(new CreatePermissionRequest(this, peer, 0));
      break;
    }
    case kMsgRefreshChannel: {
      const talk_base::SocketAddress& peer = static_cast<PeerData*>(msg->pdata)->data();
      auto it = peers_.find(peer);
      if (it != peers_.end() && it->second.channel)
        requests_.Send(new ChannelBindRequest(this, peer, it->second.channel, 0));
      break;
    }
    default:
      break;
  }
}

}  // namespace cricket
