/*
 * Keeps one sliding window of times for incoming frames and one for kept frames. Each frame enters
 * the incoming window first, so it counts in the rate that decides its fate. Reset clears windows
 * and credit but not the target.
 */
#include "video_coding/video_decimator.h"

#include <algorithm>

namespace webrtc {

void VPMVideoDecimator::Window::Add(uint32_t nowMs) {
  const uint32_t n = std::min(count, kHistory - 1);
  for (uint32_t i = n; i > 0; --i) times[i] = times[i - 1];
  times[0] = nowMs;
  count = n + 1;
}

uint32_t VPMVideoDecimator::Window::Rate(uint32_t nowMs) const {
  // Frames of the last second, counted from the oldest one inside it.
  uint32_t n = 0;
  while (n < count && nowMs - times[n] <= kWindowMs) ++n;
  if (n < 2) return 0;
  const uint32_t span = times[0] - times[n - 1];
  if (span == 0) return 0;
  // Intervals, not frames, are counted, rounded to nearest: 4 frames spanning 100 ms give 3050 /
  // 100 = 30.
  return static_cast<uint32_t>(((n - 1) * 1000u + span / 2) / span);
}

bool VPMVideoDecimator::UpdateIncomingFrameRate(uint32_t nowMs) {
  incoming_.Add(nowMs);
  const uint32_t in = incoming_.Rate(nowMs);
  bool drop = false;
  if (target_ != 0 && in > target_) {
    // At 60 in and 25 wanted, credit 1.0 grows to 1.417 (kept, 0.417 left), then 0.833 (dropped),
    // then 1.25 (kept).
    credit_ += static_cast<float>(target_) / static_cast<float>(in);
    if (credit_ >= 1.0f) {
      credit_ -= 1.0f;
    } else {
      drop = true;
    }
  } else {
    // The first frame over the target is kept.
    credit_ = 1.0f;
  }
  if (!drop) outgoing_.Add(nowMs);
  return drop;
}

uint32_t VPMVideoDecimator::InputFrameRate(uint32_t nowMs) const { return incoming_.Rate(nowMs); }

uint32_t VPMVideoDecimator::DecimatedFrameRate(uint32_t nowMs) const { return outgoing_.Rate(nowMs); }

void VPMVideoDecimator::Reset() {
  credit_ = 1.0f;
  incoming_ = Window();
  outgoing_ = Window();
}

}  // namespace webrtc
