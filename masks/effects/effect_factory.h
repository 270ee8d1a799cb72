// Making effects from an effect list: the classes the "name" of a
// description selects, the render pass globals an effect list shares, and
// the list builder the renderer's InitEffects runs.
//
// Mask renderer's thread only, like the effects.
#ifndef MASKS_EFFECTS_EFFECT_FACTORY_H_
#define MASKS_EFFECTS_EFFECT_FACTORY_H_

#include "effects/base_effect.h"

namespace mask {

// Context globals shared by the effects of one list.
extern const char kCurrentRenderPassIndex[];  // "current_rp_idx": next index to hand out
extern const char kPreviousRenderPassIndex[];  // "prev_rp_idx": the last index handed out
extern const char kMainRenderPassAdded[];      // "main_rp_added": the main pass file was merged
extern const char kMainPassFile[];             // "RenderPaths/main_pass.xml"

using EffectMaker = BaseEffect* (*)(Rudi3R::Context*);

struct EffectClass {
  const char* name;  // the description's "name"
  EffectMaker make;  // null: the class is not part of this build
};

// The product classes, in the order names are matched.
const Rudi3R::Vector<EffectClass>& ProductEffectClasses();

// Create over a given class table (the product one, or a test's).
Rudi3R::SharedPtr<BaseEffect> CreateEffect(const Rudi3R::Vector<EffectClass>& classes, Rudi3R::Context* context,
                                           Rudi3R::Scene* scene, const Rudi3R::JSONValue& description);

// Resets the render pass globals and appends an effect per enabled, named
// element of the array. Null is an empty list (true); another non-array is
// false. The first effect that cannot be made ends the list with false; the
// effects before it stay.
bool AppendEffects(const Rudi3R::Vector<EffectClass>& classes, Rudi3R::Context* context, Rudi3R::Scene* scene,
                   const Rudi3R::JSONValue& effects, EffectList& list);

// The context global as an integer in the engine's usual way.
int GlobalInt(Rudi3R::Context* context, const char* name);

}  // namespace mask

#endif  // MASKS_EFFECTS_EFFECT_FACTORY_H_
