// How a peer's media path is connected, as the transport reports it to the
// engine and the engine to the page; never renumber.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voip {

enum ConnectionState : int32_t {
  ConnectionState_NotConnected = 1,
  ConnectionState_Udp = 2,
  ConnectionState_Tcp = 3,
  ConnectionState_Relay = 4,
};

// Room for the SRTP tag (the longest the ZRTP session agrees) and for a
// relay's framing: ChannelData once a channel is bound, a Send or Data
// indication (IPv4 peer, DATA padded) before, on our leg and on the peer's,
// so the larger. The transport checks both against what it really adds.
constexpr size_t kSrtpTagRoom = 10;
constexpr size_t kRelayFramingRoom = 39;

// What the media path in `state` adds to every RTP packet beyond its IP and
// UDP headers. The video packets leave this much room within the MTU, so
// that a protected, relayed packet is not fragmented.
constexpr size_t MediaPathOverhead(ConnectionState state) {
  return kSrtpTagRoom + (state == ConnectionState_Relay ? kRelayFramingRoom : 0);
}

}  // namespace voip
