// The bytes a video session may still put on the wire at its target rate.
// Refilled at the target, spent by every video packet that leaves, first
// transmissions and retransmissions alike, so that what is sent again comes
// out of the same rate as the pictures and cannot pile up on a bottleneck
// the target has already backed away from. First transmissions are always
// sent (the encoder follows the target); a retransmission goes only while
// the budget covers it.
//
// Not thread-safe: owned by the session, on the manager's thread. Times are
// u32 ms of the local clock.
#pragma once

#include <cstdint>

namespace webrtc {

class SendBudget {
 public:
  // The budget holds at most this much of the target rate (a burst of
  // retransmissions after a loss), but never less than kMinCapBytes.
  static constexpr uint32_t kCapMs = 250;
  static constexpr int32_t kMinCapBytes = 3000;
  // First sends beyond the target are owed, up to this many caps (a second
  // of the target), before older debt is forgotten.
  static constexpr int32_t kDebtCaps = 4;

  // Adds the target's bytes for the time since the last refill.
  void Refill(uint32_t now_ms, uint32_t target_kbps);
  // A packet that left in any case (the debt is kept within kDebtCaps caps).
  void Spend(uint32_t bytes);
  // Spends and answers true when the budget covers `bytes`.
  bool TrySpend(uint32_t bytes);
  // Gives back what a packet that did not leave after all was charged.
  void Refund(uint32_t bytes);

  int32_t bytes() const { return bytes_; }

 private:
  int32_t Cap() const;

  bool started_ = false;
  uint32_t last_ms_ = 0;
  uint32_t kbps_ = 0;
  int32_t bytes_ = 0;
};

}  // namespace webrtc
