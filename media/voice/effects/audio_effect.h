// The voice changer's effect selection and its standalone processor.
//
// AudioEffectInstWrap owns one effect processor instance (about a megabyte,
// allocated once, checked) with three effect slots and a pitch factor. The
// setters may be called from any thread (single 32-bit stores, read once per
// block); run() belongs to the one thread that feeds audio (the capture path
// or the recording writer).
#ifndef MEDIA_VOICE_EFFECTS_AUDIO_EFFECT_H_
#define MEDIA_VOICE_EFFECTS_AUDIO_EFFECT_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "effects/audio_fx_inst.h"

namespace webrtc {

// Setter rules shared by every owner of the effect slots.
bool AudioEffectSlotValid(int slot);
bool AudioEffectPitchValid(float pitch);

class AudioEffectInstWrap {
 public:
  // nullptr when the instance cannot be allocated.
  static std::unique_ptr<AudioEffectInstWrap> Create();
  ~AudioEffectInstWrap();
  AudioEffectInstWrap(const AudioEffectInstWrap&) = delete;
  AudioEffectInstWrap& operator=(const AudioEffectInstWrap&) = delete;

  // In place; AUDIO_FX_INST_OK or AUDIO_FX_INST_ERR_ARG.
  int run(int16_t* pcm, int count, int sampleRateHz);
  // Slot 0..2; any id is stored. False (nothing changed) for other slots.
  bool SetEffect(int slot, int32_t effect);
  // Accepted when 0.01 < pitch <= 100.
  bool SetPitch(float pitch);
  // Back to a fresh instance: delay line, effect and spectral states cleared.
  int Reset();

 private:
  AudioEffectInstWrap() = default;
  struct Free { void operator()(audio_fx_inst* p) const; };
  std::unique_ptr<audio_fx_inst, Free> inst_;
  int32_t slots_[AUDIO_FX_SLOTS] = {0, 0, 0};
  std::atomic<float> pitch_{1.0f};
};

}  // namespace webrtc

#endif
