// Resamples one 10 ms block at a time between any two rates that are whole
// multiples of 100 Hz, mono or interleaved stereo. It keeps the filter state
// between blocks of the same rate pair and channel layout (re-armed when either
// changes), so consecutive blocks join without clicks. Not thread-safe: one
// owner thread (the playout thread for decoding, the encoding thread for
// sending).
#ifndef MEDIA_VOICE_CODING_ACM_RESAMPLER_H_
#define MEDIA_VOICE_CODING_ACM_RESAMPLER_H_

#include <cstdint>

struct SpeexResamplerState_;

namespace webrtc {

class ACMResampler {
 public:
  // Output capacity per channel of one call: 10 ms at 48 kHz.
  static constexpr int kMaxOutPerChannel = 480;

  ACMResampler() = default;
  ~ACMResampler();
  ACMResampler(const ACMResampler&) = delete;
  ACMResampler& operator=(const ACMResampler&) = delete;

  // Samples per channel written to out (which holds channels x 480), or -1
  // for rates that are not positive multiples of 100 Hz, more than two
  // channels, or an output that would not fit.
  int Resample10Msec(const int16_t* in, int in_frequency, int16_t* out, int out_frequency, uint8_t channels);

 private:
  SpeexResamplerState_* state_ = nullptr;
  int in_frequency_ = 0;
  int out_frequency_ = 0;
  int channels_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODING_ACM_RESAMPLER_H_
