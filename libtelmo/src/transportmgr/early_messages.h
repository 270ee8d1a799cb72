// Transport messages that arrive from a peer before the engine has made the
// peer's channel. Signalling runs ahead of the call flow: a peer that opened
// its side first may send its candidates, user-agent information and ZRTP
// hello hash before ours is made, and it sends them only once. They are held
// here, per peer, and handed over when the channel is made.
//
// Everything is bounded, because the peer (and whoever forges signalling for
// it) chooses what is sent: at most kMaxPeers peers, kMaxMessages messages and
// kMaxBytes bytes per peer, each held at most kHoldMs. A message past a bound
// is dropped with a log line, and so is whatever no channel came for in time.
// Earlier messages win: the first one carries the information block.
//
// Not thread-safe: owned and called by the transport manager on its owner
// thread. Times are the caller's milliseconds (monotonic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace voip {

class EarlyTransportMessages {
 public:
  static constexpr size_t kMaxPeers = 32;
  static constexpr size_t kMaxMessages = 16;
  static constexpr size_t kMaxBytes = 64 * 1024;
  static constexpr int64_t kHoldMs = 30000;

  // Keeps `message` for `peer`; false when a bound refused it.
  bool Hold(const std::string& peer, const std::string& message, int64_t now_ms);
  // The messages held for `peer`, oldest first, and forgets them.
  std::vector<std::string> Take(const std::string& peer, int64_t now_ms);
  // Drops what has been held longer than kHoldMs.
  void Expire(int64_t now_ms);
  // Forgets everything held for `peer`.
  void Forget(const std::string& peer) { peers_.erase(peer); }

  size_t peer_count() const { return peers_.size(); }
  size_t message_count(const std::string& peer) const;

 private:
  struct Held {
    int64_t first_ms = 0;
    size_t bytes = 0;
    std::deque<std::string> messages;
  };
  std::map<std::string, Held> peers_;
};

}  // namespace voip
