#include "transportmgr/early_messages.h"

#include "log/engine_log.h"

namespace voip {

bool EarlyTransportMessages::Hold(const std::string& peer, const std::string& message, int64_t now_ms) {
  Expire(now_ms);
  auto it = peers_.find(peer);
  if (it == peers_.end()) {
    if (peers_.size() >= kMaxPeers) {
      TLOG(LS_WARNING) << "transport manager: a transport message for a peer without a channel dropped ("
                      << kMaxPeers << " peers already waiting)";
      return false;
    }
    it = peers_.emplace(peer, Held()).first;
    it->second.first_ms = now_ms;
  }
  Held& held = it->second;
  if (held.messages.size() >= kMaxMessages || held.bytes + message.size() > kMaxBytes) {
    TLOG(LS_WARNING) << "transport manager: a transport message for a peer without a channel dropped (already "
                    << held.messages.size() << " messages, " << held.bytes << " bytes held)";
    if (held.messages.empty()) peers_.erase(it);
    return false;
  }
  held.bytes += message.size();
  held.messages.push_back(message);
  return true;
}

std::vector<std::string> EarlyTransportMessages::Take(const std::string& peer, int64_t now_ms) {
  Expire(now_ms);
  auto it = peers_.find(peer);
  if (it == peers_.end()) return {};
  std::vector<std::string> out(std::make_move_iterator(it->second.messages.begin()),
                               std::make_move_iterator(it->second.messages.end()));
  peers_.erase(it);
  return out;
}

void EarlyTransportMessages::Expire(int64_t now_ms) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (now_ms - it->second.first_ms <= kHoldMs) {
      ++it;
      continue;
    }
    TLOG(LS_WARNING) << "transport manager: " << it->second.messages.size()
                    << " transport messages dropped: no channel was made for their peer within " << kHoldMs << " ms";
    it = peers_.erase(it);
  }
}

size_t EarlyTransportMessages::message_count(const std::string& peer) const {
  auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second.messages.size();
}

}  // namespace voip
