#include "signalling/relay_config.h"

#include <cctype>
#include <cstdint>

namespace voip2 {
namespace {

// Shorter items cannot hold a prefix, an address and a port that peers
// would send; they are skipped unread.
constexpr size_t kMinItemLength = 13;

std::vector<std::string> SplitDroppingEmpty(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool PrefixProtocol(const std::string& item, cricket::ProtocolType* proto) {
  std::string prefix = item.substr(0, 4);
  for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (prefix == "UDP:") {
    *proto = cricket::PROTO_UDP;
  } else if (prefix == "TCP:") {
    *proto = cricket::PROTO_TCP;
  } else if (prefix == "SSL:") {
    *proto = cricket::PROTO_SSLTCP;
  } else {
    return false;
  }
  return true;
}

// host ":" digits...; reading stops at the first non-digit and no digits
// give port 0. A port above 65535 skips the item: cutting it to 16 bits
// would send the call's relay traffic to a port nobody configured.
bool ParseHostPort(const std::string& text, talk_base::SocketAddress* address) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  uint32_t port = 0;
  for (size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    port = port * 10 + static_cast<uint32_t>(text[i] - '0');
    if (port > 65535) return false;
  }
  *address = talk_base::SocketAddress(text.substr(0, colon), static_cast<uint16_t>(port));
  return true;
}

}  // namespace

std::vector<cricket::RelayServerConfig> ParseRelayConfigStringVeld(const std::string& config,
                                                                    const std::string& username,
                                                                    const std::string& password) {
  std::vector<cricket::RelayServerConfig> result;
  for (const std::string& group : SplitDroppingEmpty(config, '|')) {
    cricket::RelayServerConfig entry;
    entry.credentials = cricket::RelayCredentials(username, password);
    for (const std::string& raw : SplitDroppingEmpty(group, ';')) {
      const std::string item = Trim(raw);
      if (item.size() < kMinItemLength) continue;
      cricket::ProtocolType proto;
      if (!PrefixProtocol(item, &proto)) continue;
      talk_base::SocketAddress address;
      if (!ParseHostPort(item.substr(4), &address)) continue;
      entry.ports.push_back(cricket::ProtocolAddress(address, proto));
    }
    if (!entry.ports.empty()) result.push_back(entry);
  }
  return result;
}

}  // namespace voip2
