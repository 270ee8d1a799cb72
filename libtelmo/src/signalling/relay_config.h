// The relay configuration text the transport builds from a session's relay
// lists: groups separated by '|' (one relay server entry each), items
// separated by ';' (one address each), every item "UDP:", "TCP:" or "SSL:"
// followed by host:port.
#ifndef LIBTELMO_SIGNALLING_RELAY_CONFIG_H_
#define LIBTELMO_SIGNALLING_RELAY_CONFIG_H_

#include <string>
#include <vector>

#include "records/relayserverconfig.h"

namespace voip2 {

// Every entry carries `username` and `password`. Unusable items are skipped
// silently and a group without a usable item yields no entry, so the result
// may be empty; it never fails.
std::vector<cricket::RelayServerConfig> ParseRelayConfigStringVeld(const std::string& config,
                                                                    const std::string& username,
                                                                    const std::string& password);

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_RELAY_CONFIG_H_
