// The proxy setting handed to every new transport and from there to the
// port allocator. A plain value; the password is a secret and ToString
// leaves it out.
#ifndef PLATFORM_JINGLE_NET_PROXYINFO_H_
#define PLATFORM_JINGLE_NET_PROXYINFO_H_

#include <string>

#include "records/socketaddress.h"

namespace talk_base {

enum ProxyType {
  PROXY_NONE,
  PROXY_HTTPS,
  PROXY_SOCKS5,
  PROXY_UNKNOWN,
};

// "none", "https", "socks5", "unknown".
const char* ProxyToString(ProxyType type);

struct ProxyInfo {
  ProxyType type = PROXY_NONE;
  SocketAddress address;
  std::string autoconfig_url;
  bool autodetect = false;
  std::string bypass_list;
  std::string username;
  std::string password;

  // Type, address and user, for logs.
  std::string ToString() const;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_NET_PROXYINFO_H_
