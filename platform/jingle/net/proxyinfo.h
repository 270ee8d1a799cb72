// The proxy setting handed to every new transport and from there to the
// socket factory, the client side of the two tunnels a proxy offers (HTTP
// CONNECT and SOCKS5), and the proxy the environment names. ProxyInfo is a
// plain value; the password is a secret and ToString leaves it out.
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

// Fills `proxy` from the usual variables ("https_proxy", "HTTPS_PROXY",
// "all_proxy", "ALL_PROXY", first set wins; "no_proxy" becomes the bypass
// list): "http://[user:password@]host:port" gives an HTTPS (CONNECT) proxy,
// "socks5://..." (or "socks5h", "socks") a SOCKS5 one. False when none is
// set or the value does not parse.
bool GetProxyFromEnvironment(ProxyInfo* proxy);
// The same from one value, for tests and callers with their own source.
bool ParseProxyUrl(const std::string& url, ProxyInfo* proxy);

// Client side of a tunnel through `proxy` to `target`: the bytes to send and
// the parsing of the proxy's answers, with no socket of its own. Replies
// are read only as far as their own lengths say; what follows belongs to the
// tunnel.
class ProxyHandshake {
 public:
  ProxyHandshake(const ProxyInfo& proxy, const SocketAddress& target, const std::string& user_agent);

  // The first bytes to send.
  std::string Start();
  // Takes received bytes. Returns 0 when the tunnel is open (`leftover()`
  // then holds what came after the proxy's reply), EAGAIN when more is
  // needed (after appending to `out` whatever must be sent now), or an
  // errno value: EACCES when the proxy refuses our credentials,
  // ECONNREFUSED when it refuses the target, EPROTO for an answer that is
  // not its protocol.
  int OnData(const char* data, size_t size, std::string* out);
  const std::string& leftover() const { return leftover_; }

  // Longest reply header accepted from an HTTP proxy.
  static const size_t kMaxHttpReply = 8192;

 private:
  enum Stage { HTTP_REPLY, SOCKS_METHOD, SOCKS_AUTH, SOCKS_REPLY, DONE };
  std::string SocksRequest() const;

  ProxyInfo proxy_;
  SocketAddress target_;
  std::string user_agent_;
  Stage stage_ = DONE;
  std::string in_;
  std::string leftover_;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_NET_PROXYINFO_H_
