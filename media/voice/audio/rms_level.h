// Accumulates the energy of audio frames and reports it as an RMS sample
// value or as a level in dB below full scale (0 loudest, 127 silence).
//
// Not thread-safe: owned and called by one audio path (the transmit mixer's
// or a level meter's).
#ifndef MEDIA_VOICE_AUDIO_RMS_LEVEL_H_
#define MEDIA_VOICE_AUDIO_RMS_LEVEL_H_

#include <cstdint>

namespace webrtc {

class AudioFrame;

class RmsLevelEstimator {
 public:
  // The level reported for silence or when nothing was accumulated.
  static constexpr int kMinLevelDb = 127;

  RmsLevelEstimator();
  virtual ~RmsLevelEstimator();

  virtual void Reset();
  // Adds the frame's squared samples; with more than one channel each
  // sample is halved first, so a stereo sum cannot overflow the meter.
  virtual void UpdateRMS(const AudioFrame& frame);
  // Counts the frame's samples per channel as silence.
  virtual void ProcessMuted(const AudioFrame& frame);
  // Level in dB below full scale, 0..127, then starts a new accumulation.
  virtual int RMS_dB();
  // round(sqrt(mean square)), at most 32767; 0 with nothing accumulated.
  // Leaves the accumulation as it is.
  virtual int RMS() const;

 private:
  uint64_t sum_square_;
  int32_t sample_count_;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_AUDIO_RMS_LEVEL_H_
