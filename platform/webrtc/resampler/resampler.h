// Sample-rate conversion of 16-bit PCM in its asynchronous form: the owner
// pushes input with Insert whenever it has some and takes output with Pull
// when it needs a block, so neither side has to hold whole 10 ms blocks of
// the other's rate. Only the mono form is built (the call sounds are mixed
// to mono before they are converted).
//
// The filter's own delay is skipped, so output sample 0 is input sample 0:
// a converted sound lines up with the original. Quality is libspeexdsp's
// level 8 (aliasing far under a 16-bit signal's noise).
//
// No locks: one owner makes every call.
#ifndef PLATFORM_WEBRTC_RESAMPLER_RESAMPLER_H_
#define PLATFORM_WEBRTC_RESAMPLER_RESAMPLER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace webrtc {

enum ResamplerType {
  // Push with Insert, take with Pull; one channel.
  kResamplerAsynchronous = 17,
};

class Resampler {
 public:
  // Lowest and highest rate accepted on either side.
  static constexpr int kMinRate = 1000;
  static constexpr int kMaxRate = 192000;

  Resampler();
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Starts afresh from `inFreq` to `outFreq`, dropping anything held; -1
  // (and no usable state) for a type other than the asynchronous one or a
  // rate outside kMinRate..kMaxRate.
  int Reset(int inFreq, int outFreq, ResamplerType type);
  // Takes `length` input samples; -1 before a successful Reset.
  int Insert(const int16_t* in, size_t length);
  // Writes `length` output samples and returns 0, or returns -1 (taking
  // nothing) while fewer have been made from the input so far.
  int Pull(int16_t* out, size_t length);
  // Output samples ready without more input.
  size_t Available();

 private:
  void Convert();

  SpeexResamplerState_* state_ = nullptr;
  bool passThrough_ = false;
  std::vector<int16_t> input_;
  std::vector<int16_t> output_;
  size_t outputRead_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_RESAMPLER_RESAMPLER_H_
