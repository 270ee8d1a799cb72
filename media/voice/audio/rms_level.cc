/*
 * Keeps a running sum of squares and a sample count, fed by UpdateRMS and ProcessMuted and turned
 * into a level by the two readers. RMS_dB clears both after reading, while RMS leaves them for the
 * next call.
 */
#include "audio/rms_level.h"

#include <cmath>

#include "audio/audio_frame.h"

namespace webrtc {

RmsLevelEstimator::RmsLevelEstimator() : sum_square_(0), sample_count_(0) {}

RmsLevelEstimator::~RmsLevelEstimator() = default;

void RmsLevelEstimator::Reset() {
  sum_square_ = 0;
  sample_count_ = 0;
}

void RmsLevelEstimator::UpdateRMS(const AudioFrame& frame) {
  const int total = frame.TotalSamples();
  const int shift = frame.num_channels_ > 1 ? 1 : 0;
  uint64_t sum = 0;
  for (int i = 0; i < total; ++i) {
    const int64_t x = frame.data_[i] >> shift;
    sum += static_cast<uint64_t>(x * x);
  }
  sum_square_ += sum;
  sample_count_ += total;
}

void RmsLevelEstimator::ProcessMuted(const AudioFrame& frame) {
  // Raises the count but not the sum, so muted audio pulls the mean down.
  if (frame.samples_per_channel_ > 0) sample_count_ += frame.samples_per_channel_;
}

int RmsLevelEstimator::RMS_dB() {
  int level = kMinLevelDb;
  if (sample_count_ > 0 && sum_square_ > 0) {
    // 1073741824 is 32768 squared, the power of full scale. An RMS near 3277 gives v = -20 and
    // level 20; adding 0.5 before the cast below rounds to the nearest dB.
    const double v = 10.0 * std::log10(static_cast<double>(sum_square_) /
                                       (static_cast<double>(sample_count_) * 1073741824.0));
    if (v > 0) {
      level = 0;
    } else if (v >= -kMinLevelDb) {
      level = static_cast<int>(0.5 - v);
    }
  }
  Reset();
  return level;
}

int RmsLevelEstimator::RMS() const {
  if (sample_count_ <= 0 || sum_square_ == 0) return 0;
  const double rms = std::round(std::sqrt(static_cast<double>(sum_square_) / sample_count_));
  return rms > 32767.0 ? 32767 : static_cast<int>(rms);
}

}  // namespace webrtc
