// The frame decimator: drops incoming camera frames so that what goes on to
// the encoder keeps to a target frame rate, and estimates the incoming and
// the outgoing (kept) frame rates over the last second.
//
// Frames are kept by a credit that grows by target/incoming for every
// incoming frame; a frame is kept when a whole credit has accumulated, so
// kept frames are spread evenly (60 fps in with a target of 25 keeps 5 of
// every 12). Until the incoming rate is known, and whenever it does not
// exceed the target, every frame is kept.
//
// Not thread-safe: the owner (the video encoder) locks around it. Times are
// the caller's milliseconds (the frames' capture times).
#ifndef KIT_VIDEO_CODING_VIDEO_DECIMATOR_H_
#define KIT_VIDEO_CODING_VIDEO_DECIMATOR_H_

#include <cstdint>

namespace webrtc {

class VPMVideoDecimator {
 public:
  // Arrival times kept per estimate: a second of frames up to 90 fps.
  static constexpr uint32_t kHistory = 90;
  static constexpr uint32_t kWindowMs = 1000;

  // 0 keeps every frame.
  void SetTargetFrameRate(uint32_t fps) { target_ = fps; }
  uint32_t GetTargetFrameRate() const { return target_; }
  // Sees one incoming frame at `nowMs`; true when it is not needed for the
  // target frame rate and should be dropped.
  bool UpdateIncomingFrameRate(uint32_t nowMs);
  // Frames per second over the last second (0 until two frames are known).
  uint32_t InputFrameRate(uint32_t nowMs) const;
  uint32_t DecimatedFrameRate(uint32_t nowMs) const;
  void Reset();

 private:
  struct Window {
    uint32_t times[kHistory] = {};
    uint32_t count = 0;  // entries in use, newest first
    void Add(uint32_t nowMs);
    uint32_t Rate(uint32_t nowMs) const;
  };
  uint32_t target_ = 0;
  float credit_ = 1.0f;
  Window incoming_;
  Window outgoing_;
};

}  // namespace webrtc

#endif  // KIT_VIDEO_CODING_VIDEO_DECIMATOR_H_
