/*
 * Keeps an address as a host-order IPv4 number, an optional host name and a port, and converts it
 * to and from text. Text goes through SetIP, which either parses it as dotted IPv4 or keeps it as
 * a name with IP 0; ResolveIP later fills in the IP and leaves the name. An IP of 0 together with
 * a name means not yet resolved, and printing, comparison and ordering depend on that.
 */
#include "records/socketaddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <tuple>

namespace talk_base {

SocketAddress::SocketAddress() = default;

SocketAddress::SocketAddress(const std::string& hostname, uint16_t port) : port_(port) {
  SetIP(hostname);
}

SocketAddress::SocketAddress(uint32_t ip_host_order, uint16_t port)
    : ip_(ip_host_order), port_(port) {}

void SocketAddress::Clear() {
  hostname_.clear();
  ip_ = 0;
  port_ = 0;
}

void SocketAddress::SetIP(uint32_t ip_host_order) {
  hostname_.clear();
  ip_ = ip_host_order;
}

void SocketAddress::SetIP(const std::string& hostname) {
  uint32_t ip = 0;
  if (StringToIP(hostname, &ip)) {
    SetIP(ip);
    return;
  }
  hostname_ = hostname;
  ip_ = 0;
}

void SocketAddress::SetResolvedIP(uint32_t ip_host_order) { ip_ = ip_host_order; }

void SocketAddress::SetPort(uint16_t port) { port_ = port; }

bool SocketAddress::IsNil() const { return hostname_.empty() && ip_ == 0 && port_ == 0; }

bool SocketAddress::IsUnresolved() const { return !hostname_.empty() && ip_ == 0; }

bool SocketAddress::IsLoopbackIP() const { return (ip_ >> 24) == 127; }

bool SocketAddress::IsPrivateIP() const {
  return (ip_ >> 24) == 10 || (ip_ >> 20) == ((172u << 4) | 1u) || (ip_ >> 16) == ((192u << 8) | 168u) ||
         IsLoopbackIP();
}

std::string SocketAddress::IPAsString() const {
  if (ip_ == 0 && !hostname_.empty()) return hostname_;
  return IPToString(ip_);
}

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const { return IPAsString() + ":" + PortAsString(); }

bool SocketAddress::FromString(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string digits = text.substr(colon + 1);
  // Five digits at most keep the sum within 99999, so it can't overflow; 70000 gets through the
  // loop and is refused by the range check.
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port > 65535) return false;
  SetIP(text.substr(0, colon));
  port_ = static_cast<uint16_t>(port);
  return true;
}

bool SocketAddress::ResolveIP(bool force, int* error) {
  if (error) *error = 0;
  if (hostname_.empty()) return ip_ != 0;
  if (ip_ != 0 && !force) return true;
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(hostname_.c_str(), nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    if (error) *error = rc != 0 ? rc : EAI_NONAME;
    return false;
  }
  // The AF_INET hint is what makes this cast to sockaddr_in valid.
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  ip_ = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(result);
  return true;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  if (ip_ != other.ip_ || port_ != other.port_) return false;
  if (ip_ == 0) return hostname_ == other.hostname_;
  return true;
}

// Follows operator== in ignoring names once the IP is non-zero, so two equal addresses never order
// before one another.
bool SocketAddress::operator<(const SocketAddress& other) const {
  if (ip_ != other.ip_) return ip_ < other.ip_;
  if (ip_ == 0 && hostname_ != other.hostname_) return hostname_ < other.hostname_;
  return port_ < other.port_;
}

bool SocketAddress::StringToIP(const std::string& text, uint32_t* ip_host_order) {
  if (text.find('\0') != std::string::npos) return false;
  in_addr addr;
  if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
  if (ip_host_order) *ip_host_order = ntohl(addr.s_addr);
  return true;
}

std::string SocketAddress::IPToString(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xff) + "." +
         std::to_string((ip >> 8) & 0xff) + "." + std::to_string(ip & 0xff);
}

}  // namespace talk_base
