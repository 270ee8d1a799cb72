// How a peer's media path is connected, as the transport reports it to the
// engine and the engine to the page; never renumber.
#pragma once

#include <cstdint>

namespace voip {

enum ConnectionState : int32_t {
  ConnectionState_NotConnected = 1,
  ConnectionState_Udp = 2,
  ConnectionState_Tcp = 3,
  ConnectionState_Relay = 4,
};

}  // namespace voip
