/*
 * Meters frames block by block: ComputeLevel tracks the largest magnitude over a window of
 * kUpdateBlocks and publishes levels when the window fills, so the level getters show the last
 * complete window. The metered time and the optional RMS move on between windows as well.
 */
#include "audio/audio_level.h"

#include <algorithm>
#include <cstdlib>

#include "audio/audio_frame.h"

namespace webrtc {
namespace voe {

const int8_t permutation[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

AudioLevel::AudioLevel(bool withRms) {
  if (withRms) rms_ = std::make_unique<RmsLevelEstimator>();
}

AudioLevel::~AudioLevel() = default;

void AudioLevel::ComputeLevel(const AudioFrame& frame) {
  if (rms_) rms_->UpdateRMS(frame);
  if (frame.sample_rate_hz_ > 0) {
    processed_ms_ += static_cast<int32_t>(static_cast<int64_t>(frame.samples_per_channel_) *
                                          1000 / frame.sample_rate_hz_);
  }

  const int total = frame.TotalSamples();
  int blockMax = 0;
  for (int i = 0; i < total; ++i) blockMax = std::max(blockMax, std::abs(int{frame.data_[i]}));
  // -32768 has no positive 16-bit twin; it meters as full scale.
  blockMax = std::min(blockMax, 32767);

  running_max_ = static_cast<int16_t>(std::max<int>(running_max_, blockMax));
  sum_of_maxima_ += blockMax;
  if (++block_count_ < kUpdateBlocks) return;

  const int windowMax = running_max_;
  full_range_level_ = running_max_;
  peak_ = std::max(peak_, sum_of_maxima_ / kUpdateBlocks);
  sum_of_maxima_ = 0;
  block_count_ = 0;
  // A quarter of the maximum carries over, so the level decays instead of dropping: 20000 followed
  // by silence reads 20000, 5000, 1250.
  running_max_ = static_cast<int16_t>(running_max_ >> 2);
  // At most 32767 / 1000 = 32, the table's last index; 251 to 999 are raised to index 1 so that
  // quiet sound still registers.
  int index = windowMax / 1000;
  if (index == 0 && windowMax > 250) index = 1;
  level_ = permutation[index];
}

void AudioLevel::Clear() {
  running_max_ = 0;
  block_count_ = 0;
  level_ = 0;
  full_range_level_ = 0;
  if (rms_) rms_->Reset();
  sum_of_maxima_ = 0;
  peak_ = 0;
  processed_ms_ = 0;
}

}  // namespace voe
}  // namespace webrtc
