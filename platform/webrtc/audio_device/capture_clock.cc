/*
 * Works out which pending frames go and when the next block may leave. Next, Came and Arrived only
 * give the numbers; JudgeCapture, DropAhead and LineUpBlocks erase that many frames from the front
 * of the pending vector and note them in CaptureDrops. After a stale drop the backlog counts
 * afresh, so that what still arrives of the same stall is caught by DropAhead.
 */
#include "audio_device/capture_clock.h"

#include <cstdio>

namespace webrtc {

CaptureClock::Plan CaptureClock::Next(size_t held, int64_t now_us) const {
  Plan plan;
  const size_t limit = static_cast<size_t>(kStaleMs * rate_hz_ / 1000);
  // At 48 kHz with a 480-frame fragment the limit is 4800, so 6000 held frames are 720 over.
  const size_t over = held > fragment_ + limit ? held - fragment_ - limit : 0;
  size_t behind = 0;
  const int64_t late_us = now_us - due_us_ - kStaleMs * 1000;
  if (late_us > 0) behind = static_cast<size_t>(late_us * rate_hz_ / 1000000);
  // Both measures can see the same stall, so the larger counts, not their sum.
  const size_t stale = over > behind ? over : behind;
  const size_t spare = held > block_ ? held - block_ : 0;
  plan.drop = stale < spare ? stale : spare;
  const size_t rest = held - plan.drop;
  if (paced() && plan.drop == 0 && rest <= fragment_ + block_ && now_us < due_us_) plan.wait_us = due_us_ - now_us;
  return plan;
}

void CaptureClock::Dropped(size_t frames, int64_t now_us) {
  // Dropping 4800 frames at 48 kHz moves the due time on by 100 ms, but not past now: a due time
  // ahead would hold a paced stream back.
  const int64_t moved = due_us_ + static_cast<int64_t>(frames) * 1000000 / rate_hz_;
  due_us_ = moved < now_us ? moved : now_us;
}

size_t CapturePhase::Came(int64_t now_us, bool settled) {
  const int64_t since_us = since_us_;
  since_us_ = 0;
  if (!settled) {
    from_us_ = 0;
    done_ = false;
    return 0;
  }
  if (done_ || !since_us) return 0;
  if (!from_us_) {
    from_us_ = now_us;
    least_ = block_;
    waits_ = 0;
  }
  // A wait of half a block or more was for the next delivery, not for the
  // rest of one handed over in pieces.
  if ((now_us - since_us) * 2 * static_cast<int64_t>(rate_hz_) >= static_cast<int64_t>(block_) * 1000000) {
    ++waits_;
    if (held_ < least_) least_ = held_;
  }
  if (now_us - from_us_ < kWindowMs * 1000) return 0;
  done_ = true;
  const size_t least_frames = static_cast<size_t>(kLeastMs * rate_hz_ / 1000);
  const size_t deliveries = static_cast<size_t>(kWindowMs / 20);
  // At 48 kHz this takes 15 counted waits and a least of 96 to 479 frames; a least still equal to
  // block_ was never lowered by a wait.
  return waits_ >= deliveries && least_ >= least_frames && least_ < block_ ? least_ : 0;
}

void CaptureDrops::Report(const char* stream, uint32_t rate_hz, int64_t now_us) {
  static const char* const kWhy[kWhyCount] = {"the source held before the stream started", "nobody read in time",
                                              "to end its 10 ms blocks where the source's deliveries end"};
  // The kinds share last_us_, so a new drop of one kind puts off the telling of the others too.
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
  // Only frames already read can go; the rest of the excess stays counted and comes back with the
  // next arrival inside the window.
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

void LineUpBlocks(CapturePhase& phase, CaptureDrops& drops, std::vector<int16_t>& pending, uint8_t channels,
                  int64_t now_us, bool settled) {
  const size_t held = pending.size() / channels;
  // Needed on every arrival, even with nothing to drop: it also ends the wait that Waiting noted,
  // and forgets the window while the stream is unsettled.
  size_t drop = phase.Came(now_us, settled);
  if (drop > held) drop = held;
  if (!drop) return;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(drop * channels));
  drops.Add(drop, CaptureDrops::kLinedUp, now_us);
}

}  // namespace webrtc
