/*
 * Tracks a byte allowance that grows with time at the target rate, shrinks with sending and may go
 * negative.
 */
#include "transport/rtp_rtcp/send_budget.h"

#include <algorithm>

namespace webrtc {

int32_t SendBudget::Cap() const {
  // Kilobits per second times milliseconds gives bits, hence the 8: 1000 kbps allows 31250 bytes.
  return std::max<int32_t>(kMinCapBytes, static_cast<int32_t>(static_cast<uint64_t>(kbps_) * kCapMs / 8));
}

void SendBudget::Refill(uint32_t now_ms, uint32_t target_kbps) {
  kbps_ = target_kbps;
  if (!started_) {
    started_ = true;
    last_ms_ = now_ms;
    bytes_ = Cap();
    return;
  }
  // The signed difference survives the clock's wrap, and a time that steps back adds nothing.
  const int32_t elapsed = static_cast<int32_t>(now_ms - last_ms_);
  if (elapsed <= 0) return;
  last_ms_ = now_ms;
  const uint64_t add = static_cast<uint64_t>(elapsed) * target_kbps / 8;
  bytes_ = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(bytes_) + static_cast<int64_t>(add), Cap()));
}

void SendBudget::Spend(uint32_t bytes) {
  // At 1000 kbps debt stops at -125000 bytes.
  bytes_ = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(bytes_) - bytes, -kDebtCaps * static_cast<int64_t>(Cap())));
}

bool SendBudget::TrySpend(uint32_t bytes) {
  if (bytes_ < 0 || static_cast<uint32_t>(bytes_) < bytes) return false;
  bytes_ -= static_cast<int32_t>(bytes);
  return true;
}

void SendBudget::Refund(uint32_t bytes) {
  bytes_ = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(bytes_) + bytes, Cap()));
}

}  // namespace webrtc
