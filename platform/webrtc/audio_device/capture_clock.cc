#include "audio_device/capture_clock.h"

#include <cstdio>

namespace webrtc {

CaptureClock::Plan CaptureClock::Next(size_t held, int64_t now_us) const {
  Plan plan;
  const size_t limit = static_cast<size_t>(kStaleMs * rate_hz_ / 1000);
  const size_t over = held > fragment_ + limit ? held - fragment_ - limit : 0;
  size_t behind = 0;
  const int64_t late_us = now_us - due_us_ - kStaleMs * 1000;
  if (late_us > 0) behind = static_cast<size_t>(late_us * rate_hz_ / 1000000);
  const size_t stale = over > behind ? over : behind;
  const size_t spare = held > block_ ? held - block_ : 0;
  plan.drop = stale < spare ? stale : spare;
  const size_t rest = held - plan.drop;
  if (paced() && plan.drop == 0 && rest <= fragment_ + block_ && now_us < due_us_) plan.wait_us = due_us_ - now_us;
  return plan;
}

void CaptureClock::Dropped(size_t frames, int64_t now_us) {
  const int64_t moved = due_us_ + static_cast<int64_t>(frames) * 1000000 / rate_hz_;
  due_us_ = moved < now_us ? moved : now_us;
}

void CaptureDrops::Report(const char* stream, uint32_t rate_hz, int64_t now_us) {
  static const char* const kWhy[kWhyCount] = {"the source held before the stream started", "nobody read in time"};
  if (now_us && now_us - last_us_ < kQuietMs * 1000) return;
  for (int why = 0; why < kWhyCount; ++why) {
    if (!told_[why]) continue;
    // Rounded up: a drop is never told as nothing.
    const unsigned long long ms = (told_[why] * 1000ull + rate_hz - 1) / rate_hz;
    std::fprintf(stderr, "%s:%d: %s: dropped %llu ms of sound %s\n", __FILE_NAME__, __LINE__, stream, ms, kWhy[why]);
    told_[why] = 0;
  }
}

}  // namespace webrtc
