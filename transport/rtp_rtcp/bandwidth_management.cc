#include "transport/rtp_rtcp/bandwidth_management.h"

#include <algorithm>
#include <cmath>

#include "base/timeutils.h"

namespace webrtc {

namespace {
// Weights of the decrease history, newest first.
const double kAvgWnd[BandwidthManagement::kHistorySize] = {0.12652147, 0.1255238,  0.12254657, 0.11763669,
                                                           0.11087161, 0.10235802, 0.09223018, 0.08064782,
                                                           0.0677936,  0.05387022};
}  // namespace

float BandwidthManagement::RateControl::DownByPercent(uint32_t now, uint32_t average_rtt, uint32_t rtt) {
  if (paused_ && static_cast<int32_t>(now - pause_start_) < 2000) return 1.0f;
  const uint32_t since = now - last_step_;
  if (since > std::max<uint32_t>(average_rtt, 50) * 3 / 2 && since > 200) {
    steps_ = 0;
  } else {
    steps_++;
    if (steps_ > 4) {
      paused_ = true;
      pause_start_ = now;
      steps_ = 0;
      return 1.0f;
    }
  }
  paused_ = false;
  if (rtt < 50 && rtt < average_rtt / 2) steps_ = 0;
  last_step_ = now;
  if (average_rtt <= 50) return 0.95f;
  return steps_ == 0 ? 0.8f : steps_ == 1 ? 0.88f : 0.95f;
}

BandwidthManagement::BandwidthManagement(int channel) : channel_(channel), hold_until_(talk_base::Time()) {}

void BandwidthManagement::SetInitialBounds(uint32_t start_kbps, uint16_t min_kbps, uint16_t max_kbps) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = start_kbps * 1000;
  min_ = static_cast<uint32_t>(min_kbps) * 1000;
  if (max_kbps) max_ = static_cast<uint32_t>(max_kbps) * 1000;
}

void BandwidthManagement::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  rtt_filter_.Reset();
}

uint32_t BandwidthManagement::CurrentBitrate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}
int16_t BandwidthManagement::SmoothedLossQ12() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return smoothed_q12_;
}
uint32_t BandwidthManagement::HoldUntil() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hold_until_;
}

void BandwidthManagement::SmoothLoss(uint32_t q, uint8_t loss, int* l_out) {
  if (have_seq_ && q >= last_seq_) {
    loss_sum_ += static_cast<uint64_t>(q - last_seq_) * loss;
    loss_packets_ += q - last_seq_;
  }
  int l = 0;
  if (loss_packets_ >= 10) {
    l = static_cast<int>(loss_sum_ / loss_packets_);
    loss_sum_ = 0;
    loss_packets_ = 0;
  }
  have_seq_ = true;
  last_seq_ = q;
  if (smoothed_q12_ < 0) {
    smoothed_q12_ = static_cast<int16_t>(l * 16);
  } else {
    smoothed_q12_ = static_cast<int16_t>(((smoothed_q12_ * 14 + 8) >> 4) + 2 * l);
  }
  *l_out = l;
}

void BandwidthManagement::RecordDecrease(uint32_t now) {
  for (int i = kHistorySize - 1; i > 0; --i) {
    history_rate_[i] = history_rate_[i - 1];
    history_interval_[i] = history_interval_[i - 1];
  }
  history_rate_[0] = current_;
  history_interval_[0] = now - last_recorded_decrease_;
  last_recorded_decrease_ = now;
  if (history_count_ < kHistorySize) history_count_++;
  if (start_phase_ && history_count_ == kHistorySize) start_phase_ = false;

  double weights = 0, level = 0, interval = 0;
  for (int i = 0; i < history_count_; ++i) {
    weights += kAvgWnd[i];
    level += kAvgWnd[i] * history_rate_[i];
    interval += kAvgWnd[i] * history_interval_[i];
  }
  level /= weights;
  interval /= weights;
  if (history_count_ == kHistorySize) interval *= 5;
  weighted_level_ = static_cast<uint32_t>(level);
  const double lo = start_phase_ ? 0.78 : 0.85, hi = start_phase_ ? 1.22 : 1.15;
  int n = 0;
  for (int i = 0; i < history_count_; ++i) {
    if (history_rate_[i] >= lo * level && history_rate_[i] <= hi * level) n++;
  }
  if (n > 0) {
    double hold = std::max(interval, 10000.0 * std::pow(static_cast<double>(n), 4.0 / 3.0));
    hold_until_ = now + static_cast<uint32_t>(std::min<double>(kMaxHoldMs, hold));
  } else {
    hold_until_ = now;
  }
}

void BandwidthManagement::CapBitrate(uint32_t bps) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ == 0) return;
  if (bps < min_) bps = min_;
  if (bps >= current_) return;
  const uint32_t now = talk_base::Time();
  if (static_cast<int32_t>(last_increase_ - last_decrease_) >= 0) RecordDecrease(now);
  current_ = bps;
  last_decrease_ = now;
}

int32_t BandwidthManagement::UpdatePacketLoss(uint32_t extended_highest_seq, uint32_t /*total_rate_bps*/,
                                              uint32_t nack_rate_bps, uint32_t /*media_rate_bps*/, uint16_t rtt_ms,
                                              uint8_t* fraction_lost, uint32_t* new_bitrate_bps) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ == 0) return -1;
  const uint32_t now = talk_base::Time();
  last_fraction_ = *fraction_lost;
  last_rtt_ = rtt_ms;
  int l = 0;
  SmoothLoss(extended_highest_seq, *fraction_lost, &l);
  int direction = 0;
  rtt_filter_.Update(rtt_ms, &direction);
  const int L = smoothed_q12_;
  double next = current_;
  if ((L > 159 && static_cast<int32_t>(now - last_decrease_) > 500) || l > 40) {
    if (static_cast<int32_t>(last_increase_ - last_decrease_) >= 0) RecordDecrease(now);
    next = static_cast<double>(current_) * (256 - L / 16) / 256;
    last_decrease_ = now;
  } else if (L <= 159 && direction > 0) {
    next = current_ * rate_control_.DownByPercent(now, rtt_filter_.AvgRttMs(), rtt_ms);
    last_decrease_ = now;
  } else {
    const bool level_allows =
        weighted_level_ == 0 || weighted_level_ > current_ * (start_phase_ ? 1.22 : 1.15) ||
        (hold_until_ != 0 && static_cast<int32_t>(now - hold_until_) >= 0);
    if (now != last_decrease_ && 0.1 * current_ > nack_rate_bps && l < 6 && L <= 95 &&
        static_cast<int32_t>(now - last_increase_) > 1000 && static_cast<int32_t>(now - last_decrease_) > 5000 &&
        level_allows) {
      next = current_ * 1.05 + 0.5;
      if (next <= 9999) next += 1000;
      last_increase_ = now;
    }
  }
  uint32_t result = next < 0 ? 0 : static_cast<uint32_t>(next);
  if (max_ && result > max_) result = max_;
  if (result < min_) result = min_;
  current_ = result;
  *new_bitrate_bps = result;
  *fraction_lost = static_cast<uint8_t>(std::min(255, L / 16));
  last_update_ = now;
  return 0;
}

}  // namespace webrtc
