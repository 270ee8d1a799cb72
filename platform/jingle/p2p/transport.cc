/*
 * Keeps a map from name to channel and stands between it and the outside. Calls coming in are
 * looked up by name; the channels' signals go out again through the handlers at the end, which
 * replace the channel pointer with its name, except for candidates, which go out as they are.
 * CreateChannel wires those signals before a channel can start, and connected_ remembers that
 * ConnectChannels has run, so channels made before and after it both get their Connect call.
 */
#include "p2p/transport.h"

namespace cricket {

Transport::Transport(BasicPortAllocator* allocator) : allocator_(allocator) {}

Transport::~Transport() {
  // Channels first, while the slots they may still call are whole.
  std::map<std::string, std::unique_ptr<P2PTransportChannel>> gone;
  // After the swap the map is already empty, so a lookup by name during the teardown finds nothing
  // instead of a channel being destroyed.
  gone.swap(channels_);
  for (auto& kv : gone) kv.second->disconnect_all();
  gone.clear();
}

TransportChannel* Transport::CreateChannel(const std::string& name, int receive_buffer, int send_buffer) {
  KIT_RUN_ON(allocator_->thread());
  if (channels_.count(name)) return nullptr;
  auto channel = std::make_unique<P2PTransportChannel>(name, allocator_);
  channel->SetOption(talk_base::AsyncPacketSocket::OPT_RCVBUF, receive_buffer);
  channel->SetOption(talk_base::AsyncPacketSocket::OPT_SNDBUF, send_buffer);
  // All four signals are wired before the Connect call below, so nothing the channel reports while
  // starting is missed.
  channel->SignalCandidatesReady.connect(this, &Transport::OnChannelCandidates);
  channel->SignalWritableState.connect(this, &Transport::OnChannelWritable);
  channel->SignalRouteChange.connect(this, &Transport::OnChannelRoute);
  channel->SignalReadPacket.connect(this, &Transport::OnChannelRead);
  P2PTransportChannel* c = channel.get();
  channels_[name] = std::move(channel);
  if (connected_) c->Connect();
  return c;
}

TransportChannel* Transport::GetChannel(const std::string& name) const {
  auto it = channels_.find(name);
  return it == channels_.end() ? nullptr : it->second.get();
}

void Transport::DestroyChannel(const std::string& name) {
  auto it = channels_.find(name);
  if (it == channels_.end()) return;
  std::unique_ptr<P2PTransportChannel> gone = std::move(it->second);
  // The entry leaves the map before the channel is destroyed at the end of the function, so the
  // name is free and a lookup made meanwhile returns null.
  channels_.erase(it);
  gone->disconnect_all();
}

void Transport::ConnectChannels(bool restart) {
  KIT_RUN_ON(allocator_->thread());
  // Repeated calls do nothing unless `restart` is set, which runs Connect again on channels that
  // already had it.
  if (connected_ && !restart) return;
  connected_ = true;
  for (auto& kv : channels_) kv.second->Connect();
}

bool Transport::OnRemoteCandidate(const Candidate& candidate) {
  P2PTransportChannel* channel = nullptr;
  auto it = channels_.find(candidate.name());
  if (it != channels_.end()) channel = it->second.get();
  if (!channel) return false;
  channel->OnRemoteCandidate(candidate);
  return true;
}

int Transport::SendTransportPacket(const std::string& name, const char* data, size_t size) {
  TransportChannel* channel = GetChannel(name);
  // An unknown name gives -1; otherwise the result is the channel's own.
  return channel ? channel->SendPacket(data, size) : -1;
}

void Transport::OnChannelCandidates(TransportChannel* channel, const std::vector<Candidate>& candidates) {
  SignalCandidatesReady(this, candidates);
}

void Transport::OnChannelWritable(TransportChannel* channel) {
  Connection* best = channel->GetP2PChannel()->best_connection();
  SignalWritableState(this, channel->name(), channel->writable(), best ? best->local_candidate() : Candidate(),
                      best ? best->remote_candidate() : Candidate());
}

void Transport::OnChannelRoute(TransportChannel* channel, Connection* conn) {
  // A null `conn` is passed on as not writable with two empty candidates, so listeners need no
  // pointer check.
  SignalRouteChange(this, channel->name(), conn && conn->writable(), conn ? conn->local_candidate() : Candidate(),
                    conn ? conn->remote_candidate() : Candidate());
}

void Transport::OnChannelRead(TransportChannel* channel, const char* data, size_t size) {
  SignalReadPacket(this, channel->name(), data, size);
}

}  // namespace cricket
