// The links of rtp_session_pair over real transports: side A's transport
// manager with one channel per peer, and one manager per peer with a channel
// to A, each on its own owner thread, joined on loopback the way two engines
// are (this code relays their transport messages as the page would) until
// ZRTP is secure on every channel. A session sends through its link
// (TransportMgr::SendMediaPacket); what a manager's receiver gets is queued
// per kind and handed out by the receiving link's Due, on the tool's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/rtp_rtcp/rtp_frame.h"

namespace session_pair {

using Bytes = std::vector<uint8_t>;

// One direction of one media kind between two sides.
class Wire : public webrtc::Transport {
 public:
  // Packets that arrived by `now` (ms of the tool's clock).
  virtual std::vector<Bytes> Due(uint32_t now) = 0;
  // Sees every packet handed to the link, before any loss.
  std::function<void(const Bytes&)> on_send;
};

class NetworkLinks {
 public:
  // `peers` channels from A; `video_loss` (0..1) of A's video RTP is dropped
  // before it is sent, with a fixed seed.
  NetworkLinks(int peers, double video_loss);
  ~NetworkLinks();
  // Makes the channels and waits (at most `ms`) for ZRTP on all of them.
  // With `peers_first` every peer's first transport message has reached A
  // before A makes its channels (signalling running ahead of A's call flow).
  bool Connect(int ms, bool peers_first = false);
  // A to peer i, and peer i back to A.
  Wire* Out(int peer, bool audio);
  Wire* Back(int peer, bool audio);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace session_pair
