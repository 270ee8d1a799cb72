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

void DropAhead(CaptureBacklog& backlog, CaptureDrops& drops, std::vector<int16_t>& pending, uint8_t channels,
               size_t frames, int64_t now_us) {
  const size_t excess = backlog.Arrived(frames, now_us);
  const size_t stale = excess < pending.size() / channels ? excess : pending.size() / channels;
  if (!stale) return;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(stale * channels));
  backlog.Dropped(stale);
  drops.Add(stale, backlog.resumed() ? CaptureDrops::kNobodyRead : CaptureDrops::kBeforeStream, now_us);
}

int64_t JudgeCapture(CaptureClock& clock, CaptureBacklog& backlog, CaptureDrops& drops, std::vector<int16_t>& pending,
                     uint8_t channels, int64_t now_us) {
  const CaptureClock::Plan plan = clock.Next(pending.size() / channels, now_us);
  if (!plan.drop) return plan.wait_us;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(plan.drop * channels));
  clock.Dropped(plan.drop, now_us);
  drops.Add(plan.drop, CaptureDrops::kNobodyRead, now_us);
  backlog.Resume(now_us, clock.paced() ? clock.fragment_frames() : 0);
  return 0;
}

}  // namespace webrtc
