// A loaded mask's voice effects on the mask preview's recording: the names
// its properties carry, mapped onto effect slots.
#ifndef LIBTELMO_SRC_ENGINE_MASK_EFFECTS_H_
#define LIBTELMO_SRC_ENGINE_MASK_EFFECTS_H_

#include <string>

#include "engine/voip2_types.h"
#include "input/mask_services.h"

namespace voip2 {

// Whatever applies voice effects (the mask preview's recording).
class VoiceEffectTarget {
 public:
  // False when the slot is refused.
  virtual bool SetEffect(int slot, voip::e_AudioEffect effect) = 0;
  virtual void SetPitch(float pitch) = 0;

 protected:
  ~VoiceEffectTarget() = default;
};

// The effect a name stands for, compared without case; no effect for any
// other name.
voip::e_AudioEffect AudioEffectOfName(const std::string& name);

// Pitch 1 and the three preset slots off, then every name of the properties
// into the slot of its position (the target refuses slots it lacks), then
// the mask's pitch.
void ApplyMaskVoiceEffects(const mask::MaskProp& props, VoiceEffectTarget& target);

}  // namespace voip2

#endif  // LIBTELMO_SRC_ENGINE_MASK_EFFECTS_H_
