// The ICE transport of one peer: its channels by name over one port
// allocator, gathering started for all of them at once, the peer's
// candidates routed to the channel they name, and the channels' events
// passed on with the channel's name.
//
// Lives on the allocator's network thread (checked in builds with thread checks); owns
// its channels. The allocator outlives it.
#ifndef PLATFORM_JINGLE_P2P_TRANSPORT_H_
#define PLATFORM_JINGLE_P2P_TRANSPORT_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/sigslot.h"
#include "p2p/p2ptransportchannel.h"

namespace cricket {

class Transport : public sigslot::has_slots<> {
 public:
  explicit Transport(BasicPortAllocator* allocator);
  ~Transport() override;

  // A new channel with its socket buffer sizes (bytes); null when the name
  // is taken. Made after ConnectChannels, it starts gathering at once.
  TransportChannel* CreateChannel(const std::string& name, int receive_buffer, int send_buffer);
  TransportChannel* GetChannel(const std::string& name) const;
  bool HasChannel(const std::string& name) const { return GetChannel(name) != nullptr; }
  void DestroyChannel(const std::string& name);

  // Starts gathering on every channel; with `restart` gathers again (a new
  // generation) with the allocator's current servers.
  void ConnectChannels(bool restart);
  bool connected() const { return connected_; }

  // Hands the peer's candidate to the channel it names; other names are
  // dropped (false).
  bool OnRemoteCandidate(const Candidate& candidate);
  int SendTransportPacket(const std::string& name, const char* data, size_t size);

  sigslot::signal2<Transport*, const std::vector<Candidate>&> SignalCandidatesReady;
  // Channel name, writable, and the best connection's local and remote
  // candidates (empty without one).
  sigslot::signal5<Transport*, const std::string&, bool, const Candidate&, const Candidate&> SignalWritableState;
  // Channel name, whether the new best connection is writable, its local
  // and remote candidates.
  sigslot::signal5<Transport*, const std::string&, bool, const Candidate&, const Candidate&> SignalRouteChange;
  sigslot::signal4<Transport*, const std::string&, const char*, size_t> SignalReadPacket;

 private:
  void OnChannelCandidates(TransportChannel* channel, const std::vector<Candidate>& candidates);
  void OnChannelWritable(TransportChannel* channel);
  void OnChannelRoute(TransportChannel* channel, Connection* conn);
  void OnChannelRead(TransportChannel* channel, const char* data, size_t size);

  BasicPortAllocator* allocator_;
  std::map<std::string, std::unique_ptr<P2PTransportChannel>> channels_;
  bool connected_ = false;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_P2P_TRANSPORT_H_
