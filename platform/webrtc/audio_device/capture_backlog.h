// What a recording stream hands over faster than real time while it starts.
// A live microphone cannot deliver more sound than time has passed since the
// stream came up; what a source held before anyone listened (a pipe, or a
// device buffer read out in one go when the stream starts) arrives as a
// burst. Sent as it is, it leaves in a burst of packets, and the receiver's
// jitter buffer keeps the delay its first packet set for the whole call.
//
// Counts the frames in against the kit's clock for the first kWindowMs of a
// stream, allowing the time since the stream came up plus the source's first
// delivery or its fragment, the larger (one fragment of the source, which
// may run ahead of the clock):
// the excess is sound older than the stream, which the back-end drops from
// its oldest frames not yet delivered. A late read (a loaded machine) or a
// source that starts late never makes excess, and after the window nothing is
// dropped, so a running call loses no sound.
//
// One per recording stream; used on its recording thread only (Start before
// that thread runs).
#ifndef KIT_AUDIO_DEVICE_CAPTURE_BACKLOG_H_
#define KIT_AUDIO_DEVICE_CAPTURE_BACKLOG_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

class CaptureBacklog {
 public:
  static constexpr int64_t kWindowMs = 200;

  explicit CaptureBacklog(uint32_t rate_hz) : rate_hz_(rate_hz) {}

  // The stream came up at `now_us` (the kit's clock); the device hands over
  // `fragment_frames` at once (a first delivery larger than that is allowed
  // as well).
  void Start(int64_t now_us, size_t fragment_frames = 0) { Begin(now_us, true, fragment_frames); }
  // The stream held sound nobody read in time (the process was stopped, or
  // its thread starved) and the back-end dropped what it had of it: what
  // the server still sends of that sound arrives faster than real time from
  // `now_us` on. Nothing is allowed beyond the clock, not even a first
  // fragment: it would be the oldest of that sound; only a device that
  // hands over large fragments (`fragment_frames`) has its next one allowed.
  void Resume(int64_t now_us, size_t fragment_frames = 0) { Begin(now_us, false, fragment_frames); }
  // `frames` arrived at `now_us`; returns how many frames the stream is
  // ahead of real time, 0 outside the window.
  size_t Arrived(size_t frames, int64_t now_us);
  // Since Resume rather than Start: the excess is a stall's sound.
  bool resumed() const { return !allow_first_; }
  // Past the window at `now_us`: nothing more is excess.
  bool Settled(int64_t now_us) const { return now_us - start_us_ > kWindowMs * 1000; }
  // The caller dropped `frames` of the excess.
  void Dropped(size_t frames) { in_ -= frames < in_ ? frames : in_; }

 private:
  void Begin(int64_t now_us, bool allow_first, size_t fragment_frames) {
    start_us_ = now_us;
    in_ = 0;
    fragment_ = fragment_frames;
    seen_ = false;
    allow_first_ = allow_first;
  }

  const uint32_t rate_hz_;
  int64_t start_us_ = 0;
  uint64_t in_ = 0;
  uint64_t fragment_ = 0;  // frames allowed beyond the clock
  bool seen_ = false;
  bool allow_first_ = true;
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_CAPTURE_BACKLOG_H_
