/*
 * Synthesises a keypad tone as the sum of two sine waves, one block of 10 ms per read. AddTone
 * fixes the pair, the amplitude and the length; Get10msTone then counts remaining_samples_ down,
 * and that counter alone tells whether a tone is playing.
 */
#include "mixer/dtmf_inband.h"

#include <cmath>

namespace webrtc {

namespace {
const double kRows[4] = {697, 770, 852, 941};
const double kColumns[4] = {1209, 1336, 1477, 1633};
// Keypad position of each event: 0-9, *, #, A-D.
const uint8_t kRowOf[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
const uint8_t kColumnOf[16] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3, 3, 3, 3};
}  // namespace

DtmfInband::DtmfInband() = default;

int DtmfInband::AddTone(uint8_t event, int length_ms, int attenuation_db) {
  if (event > 15 || length_ms < kMinLengthMs || length_ms > kMaxLengthMs || attenuation_db < 0 ||
      attenuation_db > kMaxAttenuationDb) {
    return -1;
  }
  low_hz_ = kRows[kRowOf[event]];
  high_hz_ = kColumns[kColumnOf[event]];
  // Every 20 dB divides the amplitude by ten: 0 dB gives 8192, 20 dB gives 819.2. Two sines at 0
  // dB reach at most 16384 together, which fits 16 bits.
  amplitude_ = 8192.0 * std::pow(10.0, -attenuation_db / 20.0);
  length_ms_ = length_ms;
  remaining_samples_ = length_ms * (rate_ / 1000);
  position_ = 0;
  return 0;
}

int DtmfInband::SetSampleRate(int hz) {
  if (hz < 8000 || hz > 48000 || hz % 100 != 0) return -1;
  if (hz != rate_) {
    // The tone goes on at the new rate for the time it still had.
    const int64_t left_ms = static_cast<int64_t>(remaining_samples_) * 1000 / rate_;
    rate_ = hz;
    // 800 samples left at 8000 Hz are 100 ms, which become 1600 samples at 16000 Hz.
    remaining_samples_ = static_cast<int>(left_ms * hz / 1000);
    position_ = 0;
  }
  return 0;
}

int DtmfInband::Get10msTone(int16_t* out, int* samples) {
  if (remaining_samples_ <= 0) return -1;
  const int n = rate_ / 100;
  for (int i = 0; i < n; ++i) {
    double v = 0;
    if (i < remaining_samples_) {
      const double t = static_cast<double>(position_ + i) / rate_;
      v = amplitude_ * (std::sin(2 * M_PI * low_hz_ * t) + std::sin(2 * M_PI * high_hz_ * t));
    }
    out[i] = static_cast<int16_t>(std::lround(v));
  }
  position_ += static_cast<uint32_t>(n);
  // May go below zero when the tone ends inside a block; that reads as finished, like zero.
  remaining_samples_ -= n;
  *samples = n;
  return 0;
}

}  // namespace webrtc
