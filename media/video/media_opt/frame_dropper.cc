/*
 * Keeps a leaky bucket in kilobits: encoded frames and NACKed packets fill it, Leak drains one
 * frame's share of the target rate, and DropFrame compares the level with kWindowSeconds of that
 * rate.
 */
#include "media_opt/frame_dropper.h"

namespace webrtc {

void VCMFrameDropper::Reset() {
  fillKbit_ = 0;
  keyPendingKbit_ = 0;
  keyStepKbit_ = 0;
  meanFrameKbit_ = 0;
}

void VCMFrameDropper::Leak(uint32_t frameRate) {
  if (frameRate == 0) return;
  if (keyPendingKbit_ > 0) {
    // The last step is cut to what is pending, so the excess is added exactly once.
    const float step = keyStepKbit_ < keyPendingKbit_ ? keyStepKbit_ : keyPendingKbit_;
    fillKbit_ += step;
    keyPendingKbit_ -= step;
  }
  // 300 kbps at 30 frames per second drains 10 kbit.
  fillKbit_ -= targetKbps_ / static_cast<float>(frameRate);
  if (fillKbit_ < 0) fillKbit_ = 0;
}

bool VCMFrameDropper::DropFrame() {
  if (!enabled_ || targetKbps_ <= 0) return false;
  return fillKbit_ > targetKbps_ * kWindowSeconds;
}

void VCMFrameDropper::UpdateWithEncodedData(uint32_t bytes, bool deltaFrame) {
  const float kbit = static_cast<float>(bytes) * 8 / 1000.0f;
  if (deltaFrame || meanFrameKbit_ <= 0 || kbit <= meanFrameKbit_) {
    fillKbit_ += kbit;
    if (deltaFrame) meanFrameKbit_ = meanFrameKbit_ <= 0 ? kbit : 0.9f * meanFrameKbit_ + 0.1f * kbit;
    return;
  }
  // A key frame: the mean part now, the excess over the next frames.
  fillKbit_ += meanFrameKbit_;
  // With a mean of 10, a key frame of 50 kbit adds 10 now and leaves 40 pending.
  keyPendingKbit_ += kbit - meanFrameKbit_;
  keyStepKbit_ = keyPendingKbit_ / kKeySpreadFrames;
}

void VCMFrameDropper::UpdateNack(uint32_t count) { fillKbit_ += static_cast<float>(count) * kNackPacketKbit; }

}  // namespace webrtc
