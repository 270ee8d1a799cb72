/*
 * Gathers the local candidates of a channel by opening ports on the host's IPv4 networks.
 * CreateSession makes a session, and StartGettingPorts gives each listed network an
 * AllocationSequence, which builds ports from the allocator's flags, servers and port range and
 * passes them to AddPort. The session owns the ports and relays their results through its two
 * signals. Connect to those signals before StartGettingPorts, since a TCP port reports its address
 * from inside PrepareAddress. Settings are read while ports are made, so later changes do not
 * reach ports that exist.
 */
#include "p2p/portallocator.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "base/helpers.h"
#include "base/logging.h"
#include "p2p/tcpport.h"
#include "p2p/turnport.h"
#include "p2p/udpport.h"

namespace cricket {

// Returns one entry per address, not per interface, so an interface with two IPv4 addresses
// appears twice under the same name. A failed getifaddrs gives an empty list, the same as a host
// without networks.
std::vector<Network> BasicNetworkManager::GetNetworks() const {
  std::vector<Network> out;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* it = list; it; it = it->ifa_next) {
    // ifa_addr can be null for an interface without an address, so it is tested before the family
    // is read.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP)) continue;
    bool loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    if (loopback && loopback_mode_ == LOOPBACK_IGNORED) continue;
    if (!loopback && loopback_mode_ == LOOPBACK_ONLY) continue;
    Network n;
    n.name = it->ifa_name;
    n.ip = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    out.push_back(n);
  }
  freeifaddrs(list);
  return out;
}

// Works from the candidate's type first, then its protocol where that matters: a local TCP
// candidate gives PHASE_TCP (3), a local UDP one PHASE_UDP (0). A protocol name that does not
// parse, or an unlisted type, counts as PHASE_UDP.
int WritablePhaseOf(const Candidate& local) {
  ProtocolType proto;
  if (!StringToProto(local.protocol(), &proto)) return PHASE_UDP;
  const std::string& type = local.type();
  if (type == LOCAL_PORT_TYPE) return proto == PROTO_TCP ? PHASE_TCP : PHASE_UDP;
  if (type == STUN_PORT_TYPE) return PHASE_UDP;
  if (type == RELAY_PORT_TYPE || type == RELAYPEER_PORT_TYPE) {
    if (proto == PROTO_TCP) return PHASE_TCP;
    if (proto == PROTO_SSLTCP) return PHASE_SSLTCP;
    return PHASE_RELAY_UDP;
  }
  // TURN is one phase whatever the protocol, so it ranks behind direct UDP but ahead of local TCP.
  if (type == TURN_PORT_TYPE) return PHASE_TURN;
  return PHASE_UDP;
}

// ---------------------------------------------------------------------------

BasicPortAllocator::BasicPortAllocator(talk_base::Thread* thread, NetworkManager* network,
                                       talk_base::PacketSocketFactory* factory)
    : thread_(thread), network_(network), factory_(factory) {
  if (!factory_) {
    own_factory_ = std::make_unique<talk_base::BasicPacketSocketFactory>();
    factory_ = own_factory_.get();
  }
}

BasicPortAllocator::~BasicPortAllocator() = default;

// The pair 0, 0 passes as "any port", but a lone zero does not: 0, 5000 fails on the minimum, and
// 5000, 4000 fails because the range is reversed. A refused call leaves the old range in place.
bool BasicPortAllocator::SetPortRange(int min_port, int max_port) {
  if (!(min_port == 0 && max_port == 0) &&
      (min_port < 1 || max_port > 65535 || max_port < min_port))
    return false;
  min_port_ = min_port;
  max_port_ = max_port;
  return true;
}

void BasicPortAllocator::SetProxy(const std::string& agent, const talk_base::ProxyInfo& proxy) {
  agent_ = agent;
  proxy_ = proxy;
  // Only the allocator's own factory is told of the proxy; a factory supplied by the caller keeps
  // its own settings.
  if (own_factory_) own_factory_->SetProxy(proxy, agent);
}

std::unique_ptr<BasicPortAllocatorSession> BasicPortAllocator::CreateSession(const std::string& channel_name,
                                                                             uint32_t generation) {
  KIT_RUN_ON(thread_);
  return std::make_unique<BasicPortAllocatorSession>(this, channel_name, generation);
}

// Keeps the minimum, with -1 meaning none yet: reports of 3, 1, 3 leave 1. It never moves back
// when a connection is lost.
void BasicPortAllocator::UpdateWritablePhase(int phase) {
  if (best_writable_phase_ < 0 || phase < best_writable_phase_) best_writable_phase_ = phase;
}

// ---------------------------------------------------------------------------

BasicPortAllocatorSession::BasicPortAllocatorSession(BasicPortAllocator* allocator,
                                                     const std::string& channel_name, uint32_t generation)
    : allocator_(allocator), channel_name_(channel_name), generation_(generation) {}

// Port pointers given out through SignalPortReady end here, along with the connections those ports
// own.
BasicPortAllocatorSession::~BasicPortAllocatorSession() {
  // Ports say SignalDestroyed as they go; nobody listens for a session's
  // ports after the session.
  ports_.clear();
}

// Each call appends a new set of sequences and ports, so call it once per session. With no
// networks, no signal follows.
void BasicPortAllocatorSession::StartGettingPorts() {
  KIT_RUN_ON(allocator_->thread());
  for (const Network& n : allocator_->network_manager()->GetNetworks()) {
    sequences_.push_back(std::make_unique<AllocationSequence>(this, n));
    sequences_.back()->Start();
  }
}

// Name, generation and preference must be set before PrepareAddress, because candidates are filled
// in from them. The slots and the pending count also come first, as the port may answer before
// PrepareAddress returns.
void BasicPortAllocatorSession::AddPort(std::unique_ptr<Port> port, float preference) {
  port->set_name(channel_name_);
  port->set_generation(generation_);
  port->set_preference(preference);
  port->SignalAddressReady.connect(this, &BasicPortAllocatorSession::OnAddressReady);
  port->SignalAddressError.connect(this, &BasicPortAllocatorSession::OnAddressError);
  Port* p = port.get();
  ports_.push_back(std::move(port));
  ++pending_;
  p->PrepareAddress();
}

// The port is announced before its candidates, so a listener knows the port by the time they
// arrive. The test on pending_ keeps the unsigned count from wrapping below zero.
void BasicPortAllocatorSession::OnAddressReady(Port* port) {
  if (pending_) --pending_;
  SignalPortReady(this, port);
  SignalCandidatesReady(this, port->candidates());
}

// A failed port stays in ports_ without candidates and is not announced; only the pending count
// shows the change.
void BasicPortAllocatorSession::OnAddressError(Port* port) {
  if (pending_) --pending_;
}

// Every state change may be passed in, but only a writable connection counts. The local candidate
// is the port's first one, so the port must have its address by then.
void BasicPortAllocatorSession::OnConnectionStateChange(Connection* conn) {
  if (conn->writable()) allocator_->UpdateWritablePhase(WritablePhaseOf(conn->local_candidate()));
}

// ---------------------------------------------------------------------------

namespace {
// Called afresh for each port, because a port recognises checks meant for it by its own fragment
// and password.
std::string RandomUfrag() { return talk_base::CreateRandomString(kIceUfragLength); }
std::string RandomPwd() { return talk_base::CreateRandomString(kIcePwdLength); }
}  // namespace

AllocationSequence::AllocationSequence(BasicPortAllocatorSession* session, const Network& network)
    : session_(session), network_(network) {}

void AllocationSequence::Start() {
  CreateUDPPorts();
  CreateStunPorts();
  CreateTCPPorts();
  CreateRelayPorts();
  CreateTurnPorts();
}

void AllocationSequence::CreateUDPPorts() {
  BasicPortAllocator* a = session_->allocator();
  if (a->flags() & PORTALLOCATOR_DISABLE_UDP) return;
  session_->AddPort(std::make_unique<UDPPort>(a->thread(), a->socket_factory(), network_.name, network_.ip,
                                              a->min_port(), a->max_port(), RandomUfrag(), RandomPwd()),
                    kPreferenceLocalUdp);
}

void AllocationSequence::CreateStunPorts() {
  BasicPortAllocator* a = session_->allocator();
  if ((a->flags() & PORTALLOCATOR_DISABLE_STUN) || a->stun_address().IsNil()) return;
  session_->AddPort(std::make_unique<StunPort>(a->thread(), a->socket_factory(), network_.name, network_.ip,
                                               a->min_port(), a->max_port(), RandomUfrag(), RandomPwd(),
                                               a->stun_address()),
                    kPreferenceStun);
}

// The final false is incoming_only, so these ports also dial out to candidates the peer signals.
void AllocationSequence::CreateTCPPorts() {
  BasicPortAllocator* a = session_->allocator();
  if (a->flags() & PORTALLOCATOR_DISABLE_TCP) return;
  session_->AddPort(std::make_unique<TCPPort>(a->thread(), a->socket_factory(), network_.name, network_.ip,
                                              a->min_port(), a->max_port(), RandomUfrag(), RandomPwd(),
                                              false),
                    kPreferenceLocalTcp);
}

// Makes one port per server address on each network: two networks and a relay with three addresses
// give six ports. The allocator's port range is not applied to them.
void AllocationSequence::CreateTurnPorts() {
  BasicPortAllocator* a = session_->allocator();
  if (a->flags() & PORTALLOCATOR_DISABLE_TURN) return;
  for (const RelayServerConfig& relay : a->relays()) {
    for (const ProtocolAddress& server : relay.ports) {
      // Anything other than UDP or TCP falls through to the TLS preference, the lowest.
      float pref = server.proto == PROTO_UDP   ? kPreferenceTurnUdp
                   : server.proto == PROTO_TCP ? kPreferenceTurnTcp
                                               : kPreferenceTurnTls;
      session_->AddPort(std::make_unique<TurnPort>(a->thread(), a->socket_factory(), network_.name,
                                                   network_.ip, server, relay.credentials, RandomUfrag(),
                                                   RandomPwd()),
                        pref);
    }
  }
}

}  // namespace cricket
