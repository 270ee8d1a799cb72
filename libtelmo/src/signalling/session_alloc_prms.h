// The result of a call-resource allocation: the session id, the server lists
// and TURN credentials the transport uses, and the telephone peer of a PSTN
// call. Copied by value into posted messages, sessions and results.
#ifndef LIBTELMO_SIGNALLING_SESSION_ALLOC_PRMS_H_
#define LIBTELMO_SIGNALLING_SESSION_ALLOC_PRMS_H_

#include <string>
#include <vector>

#include "signalling/session_guid.h"

namespace im {

struct SessionAllocPrms {
  // Telephone number of a PSTN call; empty for every other call.
  std::string pstnPeer;
  // The allocation id (the session id of the call).
  SessionGuid guid;
  std::vector<std::string> stunAddresses;
  std::vector<std::string> udpRelayAddresses;
  std::vector<std::string> tcpRelayAddresses;
  // Filled by one binary family only; nothing reads it.
  std::vector<std::string> extraAddresses;
  std::string iceUsername;
  std::string iceCredential;
};

}  // namespace im

#endif  // LIBTELMO_SIGNALLING_SESSION_ALLOC_PRMS_H_
