/*
 * Reduces packet arrivals and bandwidth estimates to summary figures. AddPacket closes windows of
 * about a second and stores one rate for each, which GetPercentiles later sorts out into a
 * summary. AddSample separately weights each estimate by the time since the sample before it, and
 * GetReport divides the sums by that time. Both readers clear what they have read, so a summary
 * covers only the time since the last one.
 */
#include "transport/bw_estimator/percentile_estimator.h"

#include <algorithm>
#include <cmath>

namespace webrtc {

Percentiles IntegerPercentileEstimator::GetPercentiles() {
  Percentiles p;
  if (values_.empty()) return p;
  uint64_t sum = 0;
  for (uint32_t v : values_) sum += v;
  p.mean = static_cast<uint32_t>(sum / values_.size());
  p.minimum = *std::min_element(values_.begin(), values_.end());
  p.maximum = *std::max_element(values_.begin(), values_.end());
  // Takes the value at rank floor(q * n), without interpolation: for 10, 20, 30, 40 the median is
  // index 2, so 30. nth_element reorders values_, which does no harm because each call selects
  // afresh and the list is cleared afterwards.
  auto at = [&](double q) {
    size_t index = static_cast<size_t>(std::floor(q * static_cast<double>(values_.size())));
    if (index >= values_.size()) index = values_.size() - 1;
    std::nth_element(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(index), values_.end());
    return values_[index];
  };
  p.p5 = at(0.05);
  p.p25 = at(0.25);
  p.p50 = at(0.5);
  p.p75 = at(0.75);
  p.p95 = at(0.95);
  values_.clear();
  return p;
}

void BitrateEstimator::AddPacket(uint32_t bytes, uint32_t now_ms) {
  if (!started_) {
    started_ = true;
    window_start_ = now_ms;
    window_bytes_ = bytes;
    return;
  }
  // The signed difference survives a wrap of the millisecond clock, and a packet with an earlier
  // time just joins the open window. Dividing by 125 turns bytes per second into kbit/s: 125000
  // bytes give 1000.
  if (static_cast<int32_t>(now_ms - window_start_) > 1000 && window_bytes_ > 0) {
    percentiles_.Add(static_cast<uint32_t>(window_bytes_ / 125));
    window_start_ += 1000;
    // The packet that closes a window counts in the next one. With a start at 0, a packet at 1500
    // moves the start to 1000; one at 5000 restarts it at 5000, so silent seconds add no zero
    // rates.
    if (static_cast<int32_t>(now_ms - window_start_) <= 1000) {
      window_bytes_ = bytes;
    } else {
      window_start_ = now_ms;
      window_bytes_ = bytes;
    }
    return;
  }
  window_bytes_ += bytes;
}

void VoipBwEstimatorStat::AddSample(uint32_t estimate_kbps, bool reliable, uint32_t now_ms, uint32_t buffer_bytes,
                                    uint32_t buffer_ms) {
  // The first sample only sets the starting time, since there is no interval to weight it with.
  if (!have_previous_) {
    have_previous_ = true;
    previous_ms_ = now_ms;
    return;
  }
  // The interval is held to 0..1000 ms, so a clock step back weighs nothing and a 5 s pause counts
  // as 1 s.
  uint32_t w = now_ms - previous_ms_;
  if (static_cast<int32_t>(w) < 0) w = 0;
  if (w > 1000) w = 1000;
  previous_ms_ = now_ms;
  if (!reliable) {
    unreliable_ms_ += w;
    return;
  }
  reliable_ms_ += w;
  // Zero means no minimum yet, so zero estimates are left out of it.
  if (estimate_kbps != 0 && (min_estimate_ == 0 || estimate_kbps < min_estimate_)) min_estimate_ = estimate_kbps;
  max_estimate_ = std::max(max_estimate_, estimate_kbps);
  max_buffer_bytes_ = std::max(max_buffer_bytes_, buffer_bytes);
  max_buffer_ms_ = std::max(max_buffer_ms_, buffer_ms);
  sum_estimate_ += static_cast<double>(w) * estimate_kbps;
  sum_buffer_ms_ += static_cast<double>(w) * buffer_ms;
  sum_buffer_bytes_ += static_cast<double>(w) * buffer_bytes;
}

// Leaves the round-trip and rate fields of the report as they were. The reset also drops the
// previous time, so the next sample again only starts the clock.
void VoipBwEstimatorStat::GetReport(BwEstimatorStatisticReport* r) {
  r->reliableTimeMs = static_cast<uint32_t>(reliable_ms_);
  r->unreliableTimeMs = static_cast<uint32_t>(unreliable_ms_);
  const double t = static_cast<double>(reliable_ms_);
  // The average is weighted by time: 100 kbit/s for 20 ms and 200 for 60 ms give 14000 / 80 = 175.
  r->avgBandwidthKbps = t > 0 ? static_cast<uint32_t>(std::lround(sum_estimate_ / t)) : 0;
  r->minBandwidthKbps = min_estimate_;
  r->maxBandwidthKbps = max_estimate_;
  r->avgBufferDelayMs = t > 0 ? static_cast<uint32_t>(std::lround(sum_buffer_ms_ / t)) : 0;
  r->avgBufferBytes = t > 0 ? static_cast<uint32_t>(std::lround(sum_buffer_bytes_ / t)) : 0;
  r->maxBufferDelayMs = max_buffer_ms_;
  r->maxBufferBytes = max_buffer_bytes_;
  *this = VoipBwEstimatorStat();
}

}  // namespace webrtc
