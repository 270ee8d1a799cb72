// Generates telephone keypad tones (DTMF, the sixteen events 0-9, *, #, A-D)
// 10 ms at a time for local playout: the two tones of the event's row and
// column, each 6 dB below half full scale less the attenuation, for the
// length asked. Not thread-safe: its owner serialises the engine worker's
// new tones with the playout thread's reads.
#ifndef MEDIA_VOICE_MIXER_DTMF_INBAND_H_
#define MEDIA_VOICE_MIXER_DTMF_INBAND_H_

#include <cstdint>

namespace webrtc {

class DtmfInband {
 public:
  static constexpr int kMinLengthMs = 100;
  static constexpr int kMaxLengthMs = 60000;
  static constexpr int kMaxAttenuationDb = 36;

  DtmfInband();

  // Starts a tone, replacing one that is playing; -1 for an event above 15,
  // a length outside 100..60000 ms or an attenuation outside 0..36 dB.
  int AddTone(uint8_t event, int length_ms, int attenuation_db);
  bool IsAddingTone() const { return remaining_samples_ > 0; }
  // 8000..48000 Hz in steps of 100; a change restarts the tone's phase.
  int SetSampleRate(int hz);
  int GetSampleRate() const { return rate_; }
  // Writes the next 10 ms (rate / 100 samples, zeros past the tone's end)
  // and their count; -1 and nothing written when no tone plays.
  int Get10msTone(int16_t* out, int* samples);

 private:
  int rate_ = 8000;
  int remaining_samples_ = 0;
  int length_ms_ = 0;
  double low_hz_ = 0, high_hz_ = 0, amplitude_ = 0;
  uint32_t position_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_MIXER_DTMF_INBAND_H_
