#include "net/proxyinfo.h"

namespace talk_base {

const char* ProxyToString(ProxyType type) {
  switch (type) {
    case PROXY_NONE: return "none";
    case PROXY_HTTPS: return "https";
    case PROXY_SOCKS5: return "socks5";
    default: return "unknown";
  }
}

std::string ProxyInfo::ToString() const {
  std::string s = ProxyToString(type);
  if (type != PROXY_NONE) s += " " + address.ToString();
  if (!username.empty()) s += " user " + username;
  if (autodetect) s += " autodetect";
  return s;
}

}  // namespace talk_base
