// The speech level meter the transmit and output mixers run over the frames
// they pass: a 0..9 level and a full-range level refreshed every 11th
// block, the peak of the window means since the last clear, and optionally
// the RMS of everything metered.
//
// Not thread-safe: called by the audio path that owns it; readers on other
// threads go through that owner's lock.
#ifndef MEDIA_VOICE_AUDIO_AUDIO_LEVEL_H_
#define MEDIA_VOICE_AUDIO_AUDIO_LEVEL_H_

#include <cstdint>
#include <memory>

#include "audio/rms_level.h"

namespace webrtc {

class AudioFrame;

namespace voe {

// Maps (window maximum / 1000) to the 0..9 speech level.
extern const int8_t permutation[33];

class AudioLevel {
 public:
  // Blocks per metering window.
  static constexpr int kUpdateBlocks = 11;

  explicit AudioLevel(bool withRms);
  ~AudioLevel();

  void ComputeLevel(const AudioFrame& frame);

  int8_t Level() const { return level_; }
  int16_t LevelFullRange() const { return full_range_level_; }
  int32_t Peak() const { return peak_; }
  // 0 without an RMS estimator.
  int RMS() const { return rms_ ? rms_->RMS() : 0; }
  int32_t ProcessedMS() const { return processed_ms_; }
  void Clear();

 private:
  int16_t running_max_ = 0;
  int16_t block_count_ = 0;
  int8_t level_ = 0;
  int16_t full_range_level_ = 0;
  std::unique_ptr<RmsLevelEstimator> rms_;
  int32_t sum_of_maxima_ = 0;
  int32_t peak_ = 0;
  int32_t processed_ms_ = 0;
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_AUDIO_AUDIO_LEVEL_H_
