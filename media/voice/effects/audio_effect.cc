/*
 * Wraps the C effect processor in an owning object: Create allocates and initialises it, the
 * setters store values atomically, and run hands the slots and one reading of the pitch to each
 * block.
 */
#include "effects/audio_effect.h"

#include <cstdlib>
#include <new>

namespace webrtc {

// One comparison covers both ends: -1 becomes 4294967295 as unsigned and fails.
bool AudioEffectSlotValid(int slot) { return static_cast<unsigned>(slot) < AUDIO_FX_SLOTS; }
bool AudioEffectPitchValid(float pitch) { return pitch > 0.01f && pitch <= 100.0f; }

void AudioEffectInstWrap::Free::operator()(audio_fx_inst* p) const {
  audio_fx_inst_close(p);
  std::free(p);
}

std::unique_ptr<AudioEffectInstWrap> AudioEffectInstWrap::Create() {
  auto* mem = static_cast<audio_fx_inst*>(std::calloc(1, audio_fx_inst_size()));
  if (!mem) return nullptr;
  std::unique_ptr<audio_fx_inst, Free> inst(mem);
  // The deleter is already armed, so a failed init still goes through close and free.
  if (audio_fx_inst_init(inst.get()) != AUDIO_FX_INST_OK) return nullptr;
  std::unique_ptr<AudioEffectInstWrap> w(new (std::nothrow) AudioEffectInstWrap());
  if (!w) return nullptr;
  w->inst_ = std::move(inst);
  return w;
}

AudioEffectInstWrap::~AudioEffectInstWrap() = default;

int AudioEffectInstWrap::run(int16_t* pcm, int count, int sampleRateHz) {
  float pitch = pitch_.load(std::memory_order_relaxed);
  return audio_fx_inst_run(inst_.get(), pcm, count, sampleRateHz, slots_, pitch);
}

bool AudioEffectInstWrap::SetEffect(int slot, int32_t effect) {
  if (!AudioEffectSlotValid(slot)) return false;
  __atomic_store_n(&slots_[slot], effect, __ATOMIC_RELAXED);
  return true;
}

bool AudioEffectInstWrap::SetPitch(float pitch) {
  if (!AudioEffectPitchValid(pitch)) return false;
  pitch_.store(pitch, std::memory_order_relaxed);
  return true;
}

// Slots and pitch live outside the instance and keep their values.
int AudioEffectInstWrap::Reset() { return audio_fx_inst_init(inst_.get()); }

}  // namespace webrtc
