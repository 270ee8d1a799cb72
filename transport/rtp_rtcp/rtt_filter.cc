/*
 * Keeps a running average and mean deviation of round-trip samples, and restarts both when a
 * sample lands too far out.
 */
#include "transport/rtp_rtcp/rtt_filter.h"

#include <cmath>

namespace webrtc {

void RttFilter::Reset() {
  avg_ = 0;
  dev_ = 0;
  samples_ = 0;
}

void RttFilter::Update(uint32_t rtt_ms, int* direction) {
  const float rtt = static_cast<float>(rtt_ms);
  if (direction) *direction = 0;
  if (samples_ == 0) {
    avg_ = rtt;
    dev_ = 0;
    samples_ = 1;
    return;
  }
  const float error = rtt - avg_;
  const float limit = std::fmax(3 * dev_, kMinJumpMs);
  if (samples_ >= kMinSamples && std::fabs(error) > limit) {
    if (direction) *direction = error > 0 ? 1 : -1;
    avg_ = rtt;
    dev_ = 0;
    samples_ = 1;
    return;
  }
  // Gains of 1/2, 1/3 and so on give a plain mean of the first eight samples; later ones weigh
  // 1/8.
  const float gain = samples_ < 8 ? 1.0f / static_cast<float>(samples_ + 1) : 0.125f;
  avg_ += gain * error;
  dev_ += gain * (std::fabs(error) - dev_);
  samples_++;
}

}  // namespace webrtc
