// Relay (TURN) server entries handed to the ICE port allocator: one entry per
// server, each with its addresses and the credentials of the call.
//
// Plain value types: no threads, no locks; copy them freely.
#ifndef PLATFORM_JINGLE_RECORDS_RELAYSERVERCONFIG_H_
#define PLATFORM_JINGLE_RECORDS_RELAYSERVERCONFIG_H_

#include <string>
#include <vector>

#include "records/candidate.h"
#include "records/socketaddress.h"

namespace cricket {

struct ProtocolAddress {
  ProtocolAddress() = default;
  ProtocolAddress(const talk_base::SocketAddress& a, ProtocolType p) : address(a), proto(p) {}

  bool operator==(const ProtocolAddress& other) const {
    return address == other.address && proto == other.proto;
  }

  talk_base::SocketAddress address;
  ProtocolType proto = PROTO_UDP;
};

typedef std::vector<ProtocolAddress> PortList;

struct RelayCredentials {
  RelayCredentials() = default;
  RelayCredentials(const std::string& user, const std::string& pass) : username(user), password(pass) {}

  bool operator==(const RelayCredentials& other) const {
    return username == other.username && password == other.password;
  }

  std::string username;
  std::string password;
};

struct RelayServerConfig {
  bool operator==(const RelayServerConfig& other) const {
    return ports == other.ports && credentials == other.credentials;
  }

  PortList ports;
  RelayCredentials credentials;
};

typedef std::vector<RelayServerConfig> RelayServerConfigs;

}  // namespace cricket

#endif  // PLATFORM_JINGLE_RECORDS_RELAYSERVERCONFIG_H_
