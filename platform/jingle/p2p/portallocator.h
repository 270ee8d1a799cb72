// Gathering of local candidates: the network manager lists the host's
// IPv4 interfaces, the port allocator holds the servers and switches every
// channel's gathering uses, and one allocator session per channel (and
// gathering generation) makes the ports, one allocation sequence per
// network.
//
// No legacy relay ports are made: relayed candidates come only from TURN
// ports. The allocator also keeps the best writable phase any connection
// reached (a lower phase is better).
//
// Lives on the network thread given at construction: the allocator, its
// sessions and their ports are used only there (checked in builds with thread checks).
// Sessions must go before their allocator.
#ifndef PLATFORM_JINGLE_P2P_PORTALLOCATOR_H_
#define PLATFORM_JINGLE_P2P_PORTALLOCATOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/sigslot.h"
#include "base/thread.h"
#include "net/asyncpacketsocket.h"
#include "net/proxyinfo.h"
#include "p2p/port.h"
#include "records/relayserverconfig.h"

namespace cricket {

struct Network {
  std::string name;  // the interface name, carried as the candidates' network name
  uint32_t ip = 0;   // host order
};

class NetworkManager {
 public:
  virtual ~NetworkManager() = default;
  virtual std::vector<Network> GetNetworks() const = 0;
};

// The host's IPv4 interfaces that are up. Loopback interfaces are left out
// unless a setting lets them in (tests run on loopback only).
class BasicNetworkManager : public NetworkManager {
 public:
  enum LoopbackMode {
    LOOPBACK_IGNORED,  // the default: only real interfaces
    LOOPBACK_ALLOWED,  // real interfaces and loopback
    LOOPBACK_ONLY,     // loopback only
  };
  std::vector<Network> GetNetworks() const override;
  void set_loopback_mode(LoopbackMode mode) { loopback_mode_ = mode; }
  LoopbackMode loopback_mode() const { return loopback_mode_; }

 private:
  LoopbackMode loopback_mode_ = LOOPBACK_IGNORED;
};

// Allocator flags.
enum {
  PORTALLOCATOR_DISABLE_UDP = 0x01,   // no host UDP ports
  PORTALLOCATOR_DISABLE_STUN = 0x02,  // no STUN ports
  PORTALLOCATOR_DISABLE_TCP = 0x04,   // no TCP ports
  PORTALLOCATOR_DISABLE_TURN = 0x08,  // no TURN ports (the PSTN relay's mode)
  // Relayed candidates only: what a setting asks for to force the TURN path.
  PORTALLOCATOR_RELAY_ONLY = PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_TCP,
};

// Writable phases, a lower one better.
enum WritablePhase {
  PHASE_UDP = 0,
  PHASE_TURN = 1,
  PHASE_RELAY_UDP = 2,
  PHASE_TCP = 3,
  PHASE_SSLTCP = 4,
};
// The phase a writable connection's local candidate stands for.
int WritablePhaseOf(const Candidate& local);

class BasicPortAllocatorSession;

class BasicPortAllocator {
 public:
  // `network` and the thread outlive the allocator. With no factory given
  // the allocator makes ordinary sockets.
  BasicPortAllocator(talk_base::Thread* thread, NetworkManager* network,
                     talk_base::PacketSocketFactory* factory = nullptr);
  ~BasicPortAllocator();

  talk_base::Thread* thread() const { return thread_; }
  NetworkManager* network_manager() const { return network_; }
  talk_base::PacketSocketFactory* socket_factory() const { return factory_; }

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  // Local ports of UDP and TCP ports come from [min, max]; false (and no
  // change) when the range is not within 1..65535 or max < min. Both 0:
  // any port.
  bool SetPortRange(int min_port, int max_port);
  int min_port() const { return min_port_; }
  int max_port() const { return max_port_; }
  const talk_base::SocketAddress& stun_address() const { return stun_address_; }
  void set_stun_address(const talk_base::SocketAddress& address) { stun_address_ = address; }
  const RelayServerConfigs& relays() const { return relays_; }
  void SetRelays(const RelayServerConfigs& relays) { relays_ = relays; }
  // TCP and TLS connections to servers go through the proxy.
  void SetProxy(const std::string& agent, const talk_base::ProxyInfo& proxy);
  const talk_base::ProxyInfo& proxy() const { return proxy_; }
  const std::string& agent() const { return agent_; }

  std::unique_ptr<BasicPortAllocatorSession> CreateSession(const std::string& channel_name,
                                                           uint32_t generation);

  // The best writable phase reached so far, -1 before any.
  int best_writable_phase() const { return best_writable_phase_; }
  void UpdateWritablePhase(int phase);

 private:
  talk_base::Thread* thread_;
  NetworkManager* network_;
  std::unique_ptr<talk_base::BasicPacketSocketFactory> own_factory_;
  talk_base::PacketSocketFactory* factory_;
  uint32_t flags_ = 0;
  int min_port_ = 0;
  int max_port_ = 0;
  talk_base::SocketAddress stun_address_;
  RelayServerConfigs relays_;
  talk_base::ProxyInfo proxy_;
  std::string agent_;
  int best_writable_phase_ = -1;
};

class AllocationSequence;

class BasicPortAllocatorSession : public sigslot::has_slots<> {
 public:
  BasicPortAllocatorSession(BasicPortAllocator* allocator, const std::string& channel_name,
                            uint32_t generation);
  ~BasicPortAllocatorSession() override;

  const std::string& channel_name() const { return channel_name_; }
  uint32_t generation() const { return generation_; }
  BasicPortAllocator* allocator() const { return allocator_; }

  // Makes the ports of every network and starts each getting its address.
  void StartGettingPorts();
  const std::vector<std::unique_ptr<Port>>& ports() const { return ports_; }
  // Ports still getting their address.
  size_t pending_ports() const { return pending_; }

  // A connection of one of the channel's ports changed state: a newly
  // writable one reports its phase to the allocator.
  void OnConnectionStateChange(Connection* conn);

  sigslot::signal2<BasicPortAllocatorSession*, Port*> SignalPortReady;
  sigslot::signal2<BasicPortAllocatorSession*, const std::vector<Candidate>&> SignalCandidatesReady;

 private:
  friend class AllocationSequence;
  void AddPort(std::unique_ptr<Port> port, float preference);
  void OnAddressReady(Port* port);
  void OnAddressError(Port* port);

  BasicPortAllocator* allocator_;
  std::string channel_name_;
  uint32_t generation_;
  std::vector<std::unique_ptr<AllocationSequence>> sequences_;
  std::vector<std::unique_ptr<Port>> ports_;
  size_t pending_ = 0;
};

// The ports of one network, made in a fixed order.
class AllocationSequence {
 public:
  AllocationSequence(BasicPortAllocatorSession* session, const Network& network);
  void Start();

  void CreateUDPPorts();
  void CreateStunPorts();
  void CreateTCPPorts();
  // Legacy relay ports: this system makes none.
  void CreateRelayPorts() {}
  void CreateTurnPorts();

 private:
  BasicPortAllocatorSession* session_;
  Network network_;
};

// Candidate preferences by port kind (a higher one is tried first).
const float kPreferenceLocalUdp = 1.0f;
const float kPreferenceStun = 0.9f;
const float kPreferenceLocalTcp = 0.6f;
const float kPreferenceTurnUdp = 0.5f;
const float kPreferenceTurnTcp = 0.4f;
const float kPreferenceTurnTls = 0.3f;

}  // namespace cricket

#endif  // PLATFORM_JINGLE_P2P_PORTALLOCATOR_H_
