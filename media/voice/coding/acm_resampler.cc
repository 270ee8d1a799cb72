/*
 * Turns one 10 ms block into another rate through a Speex resampler that is kept between calls. A
 * call first checks its arguments, then copies straight through when the rates agree. Otherwise it
 * rebuilds the resampler if the rate pair or channel count differs from the last one, and feeds it
 * the block.
 */
#include "coding/acm_resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace webrtc {

namespace {

constexpr int kQuality = 8;  // speexdsp 0..10: 8 keeps aliasing well under G.711's noise

// Ensures that 10 ms is a whole number of samples: 44100 Hz gives 441, while 11025 Hz would give
// 110.25 and is refused.
bool Usable(int frequency) { return frequency > 0 && frequency % 100 == 0; }

}  // namespace

ACMResampler::~ACMResampler() {
  if (state_) speex_resampler_destroy(state_);
}

int ACMResampler::Resample10Msec(const int16_t* in, int in_frequency, int16_t* out, int out_frequency,
                                 uint8_t channels) {
  if (!in || !out || channels < 1 || channels > 2 || !Usable(in_frequency) || !Usable(out_frequency)) return -1;
  const int in_per_channel = in_frequency / 100, out_per_channel = out_frequency / 100;
  if (out_per_channel > kMaxOutPerChannel) return -1;
  // Equal rates leave state_ and its remembered rates alone, so a later return to the old pair
  // continues with the old filter history.
  if (in_frequency == out_frequency) {
    std::memcpy(out, in, sizeof(int16_t) * in_per_channel * channels);
    return in_per_channel;
  }
  if (!state_ || in_frequency != in_frequency_ || out_frequency != out_frequency_ || channels != channels_) {
    if (state_) speex_resampler_destroy(state_);
    int error = 0;
    state_ = speex_resampler_init(channels, static_cast<spx_uint32_t>(in_frequency),
                                  static_cast<spx_uint32_t>(out_frequency), kQuality, &error);
    if (!state_ || error != RESAMPLER_ERR_SUCCESS) {
      if (state_) speex_resampler_destroy(state_);
      // Null forces a rebuild on the next call, even though the remembered rates still describe
      // the earlier resampler.
      state_ = nullptr;
      return -1;
    }
    in_frequency_ = in_frequency;
    out_frequency_ = out_frequency;
    channels_ = channels;
  }
  spx_uint32_t in_len = static_cast<spx_uint32_t>(in_per_channel);
  // Speex takes the room per channel here and overwrites it with the samples per channel it wrote,
  // which becomes the result.
  spx_uint32_t out_len = static_cast<spx_uint32_t>(kMaxOutPerChannel);
  const int rc = channels == 1
                     ? speex_resampler_process_int(state_, 0, in, &in_len, out, &out_len)
                     : speex_resampler_process_interleaved_int(state_, in, &in_len, out, &out_len);
  if (rc != RESAMPLER_ERR_SUCCESS) return -1;
  return static_cast<int>(out_len);
}

}  // namespace webrtc
