/*
 * Reworks a frame's samples in place, so the channel conversions depend on loop direction and
 * change the channel count only after the samples.
 */
#include "audio/audio_frame_operations.h"

#include <algorithm>
#include <cmath>

namespace webrtc {

int AudioFrameOperations::MonoToStereo(AudioFrame& frame) {
  if (frame.num_channels_ != 1 || frame.samples_per_channel_ * 2 > AudioFrame::kMaxDataSizeSamples) return -1;
  // Runs from the last sample down: going up, the copy of sample 0 would overwrite sample 1 before
  // it is read.
  for (int i = frame.samples_per_channel_ - 1; i >= 0; --i) {
    frame.data_[2 * i] = frame.data_[i];
    frame.data_[2 * i + 1] = frame.data_[i];
  }
  frame.num_channels_ = 2;
  return 0;
}

int AudioFrameOperations::StereoToMono(AudioFrame& frame) {
  if (frame.num_channels_ != 2) return -1;
  for (int i = 0; i < frame.samples_per_channel_; ++i) {
    // The sum is an int, so two samples of 32767 do not overflow before the shift.
    frame.data_[i] = static_cast<int16_t>((frame.data_[2 * i] + frame.data_[2 * i + 1]) >> 1);
  }
  frame.num_channels_ = 1;
  return 0;
}

void AudioFrameOperations::Mute(AudioFrame& frame) { frame.Mute(); }

void AudioFrameOperations::ScaleWithSat(float scale, AudioFrame& frame) {
  const int n = frame.TotalSamples();
  for (int i = 0; i < n; ++i) {
    const float v = std::round(frame.data_[i] * scale);
    // Clamped before the cast, because a float beyond the 16-bit range has no defined conversion.
    frame.data_[i] = static_cast<int16_t>(std::min(32767.0f, std::max(-32768.0f, v)));
  }
}

}  // namespace webrtc
