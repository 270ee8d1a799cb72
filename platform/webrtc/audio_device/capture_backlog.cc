/*
 * Weighs the frames counted in against elapsed time; an excess is returned again until Dropped
 * takes it off.
 */
#include "audio_device/capture_backlog.h"

namespace webrtc {

size_t CaptureBacklog::Arrived(size_t frames, int64_t now_us) {
  if (!seen_) {
    seen_ = true;
    if (allow_first_ && frames > fragment_) fragment_ = frames;
  }
  in_ += frames;
  const int64_t elapsed_us = now_us - start_us_;
  if (elapsed_us > kWindowMs * 1000) return 0;
  // At 48 kHz, 50 ms in, a 480-frame fragment allows 2880 frames.
  const uint64_t allowed = fragment_ + static_cast<uint64_t>(elapsed_us > 0 ? elapsed_us : 0) * rate_hz_ / 1000000;
  return in_ > allowed ? static_cast<size_t>(in_ - allowed) : 0;
}

}  // namespace webrtc
