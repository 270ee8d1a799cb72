// A transport address as the jingle kit passes it around: an IPv4 address
// (host order) or a host name still to be resolved, and a port.
//
// Plain value type: no threads, no locks; copy it freely.
#ifndef PLATFORM_JINGLE_RECORDS_SOCKETADDRESS_H_
#define PLATFORM_JINGLE_RECORDS_SOCKETADDRESS_H_

#include <cstdint>
#include <string>

namespace talk_base {

class SocketAddress {
 public:
  // The nil address: no host name, IP 0, port 0.
  SocketAddress();
  // A dotted IPv4 text sets the IP; any other text is kept as an unresolved
  // host name.
  SocketAddress(const std::string& hostname, uint16_t port);
  SocketAddress(uint32_t ip_host_order, uint16_t port);

  void Clear();

  // Sets the IP and forgets any host name.
  void SetIP(uint32_t ip_host_order);
  // Dotted IPv4 text sets the IP (and forgets the host name); other text
  // becomes the host name with IP 0.
  void SetIP(const std::string& hostname);
  // Keeps the host name; used after resolving it.
  void SetResolvedIP(uint32_t ip_host_order);
  void SetPort(uint16_t port);

  const std::string& hostname() const { return hostname_; }
  uint32_t ip() const { return ip_; }
  uint16_t port() const { return port_; }

  // True when nothing was ever set: no host name, IP 0 and port 0.
  bool IsNil() const;
  // A host name without an IP yet.
  bool IsUnresolved() const;
  bool IsAnyIP() const { return ip_ == 0; }
  bool IsLoopbackIP() const;
  bool IsPrivateIP() const;

  // The dotted IP when one is known, else the host name.
  std::string IPAsString() const;
  std::string PortAsString() const;
  // "host:port" (the host as IPAsString gives it).
  std::string ToString() const;

  // Reads "host:port". The host ends at the first colon; the port must be
  // decimal digits only and fit in 16 bits. On failure the address is left
  // unchanged and the result is false.
  bool FromString(const std::string& text);

  // Resolves an unresolved host name to its first IPv4 address (blocking).
  // With `force` a host name is looked up again even when an IP is known.
  // Returns true when the address has an IP afterwards.
  bool ResolveIP(bool force = false, int* error = nullptr);

  // Equal when both IPs are equal and, for unresolved addresses, the host
  // names are equal too; ports must match.
  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  // Ordering for use as a map key: IP, then host name, then port.
  bool operator<(const SocketAddress& other) const;

  // Strict dotted-quad parsing ("10.0.0.1"); false for anything else.
  static bool StringToIP(const std::string& text, uint32_t* ip_host_order);
  static std::string IPToString(uint32_t ip_host_order);

 private:
  std::string hostname_;
  uint32_t ip_ = 0;
  uint16_t port_ = 0;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_RECORDS_SOCKETADDRESS_H_
