/*
 * Converts mono 16-bit samples between rates with libspeexdsp, or copies them when both rates
 * match. Insert only queues into `input_`; Available and Pull run Convert, which moves the queue
 * through the filter into `output_`, where `outputRead_` marks what has been taken. Reset has to
 * succeed before samples are accepted.
 */
#include "resampler/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace webrtc {
namespace {

constexpr int kQuality = 8;

}  // namespace

Resampler::Resampler() = default;

Resampler::~Resampler() {
  if (state_)
    speex_resampler_destroy(state_);
}

int Resampler::Reset(int inFreq, int outFreq, ResamplerType type) {
  if (state_)
    speex_resampler_destroy(state_);
  // Cleared before the arguments are checked, so that Insert and Pull return -1 after a failed
  // Reset.
  state_ = nullptr;
  passThrough_ = false;
  input_.clear();
  output_.clear();
  outputRead_ = 0;
  if (type != kResamplerAsynchronous || inFreq < kMinRate || inFreq > kMaxRate || outFreq < kMinRate ||
      outFreq > kMaxRate)
    return -1;
  if (inFreq == outFreq) {
    passThrough_ = true;
    return 0;
  }
  int error = 0;
  state_ = speex_resampler_init(1, static_cast<spx_uint32_t>(inFreq), static_cast<spx_uint32_t>(outFreq), kQuality,
                                &error);
  if (!state_ || error != RESAMPLER_ERR_SUCCESS) {
    if (state_)
      speex_resampler_destroy(state_);
    state_ = nullptr;
    return -1;
  }
  speex_resampler_skip_zeros(state_);
  return 0;
}

int Resampler::Insert(const int16_t* in, size_t length) {
  if (!state_ && !passThrough_)
    return -1;
  if (length && in)
    input_.insert(input_.end(), in, in + length);
  return 0;
}

// Converts everything pushed so far; the filter keeps what it still needs.
void Resampler::Convert() {
  // Taken samples are erased once they fill at least half the buffer, which saves moving the rest
  // on every call: 480 taken of 800 go, 480 of 1000 stay.
  if (outputRead_ > 0 && outputRead_ * 2 >= output_.size()) {
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(outputRead_));
    outputRead_ = 0;
  }
  if (input_.empty())
    return;
  if (passThrough_) {
    output_.insert(output_.end(), input_.begin(), input_.end());
    input_.clear();
    return;
  }
  spx_uint32_t num = 0, den = 0;
  speex_resampler_get_ratio(state_, &num, &den);
  size_t consumed = 0;
  while (consumed < input_.size()) {
    spx_uint32_t inLen = static_cast<spx_uint32_t>(std::min<size_t>(input_.size() - consumed, 1u << 16));
    // The ratio is input to output rate in lowest terms: 44100 to 48000 gives 147/160, so 441
    // samples get 441 * 160 / 147 + 64 = 544 places.
    const size_t room = static_cast<size_t>(inLen) * den / num + 64;
    const size_t at = output_.size();
    output_.resize(at + room);
    spx_uint32_t outLen = static_cast<spx_uint32_t>(room);
    speex_resampler_process_int(state_, 0, input_.data() + consumed, &inLen, output_.data() + at, &outLen);
    output_.resize(at + outLen);
    consumed += inLen;
    // Without progress on either side the loop would never end.
    if (inLen == 0 && outLen == 0)
      break;
  }
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

size_t Resampler::Available() {
  Convert();
  return output_.size() - outputRead_;
}

int Resampler::Pull(int16_t* out, size_t length) {
  if (!state_ && !passThrough_)
    return -1;
  // Available can erase from `output_` and reset `outputRead_`, so it has to run before the copy.
  if (Available() < length)
    return -1;
  if (length)
    std::memcpy(out, output_.data() + outputRead_, length * sizeof(int16_t));
  outputRead_ += length;
  return 0;
}

}  // namespace webrtc
