// The rules an effect texture is built by that need no GL: the technique a
// blend mode picks, the render order, the atlas animation's frame keys, the
// atlas cell of a frame and the UV rows sent to the shaders; and
// ManualAnimationInfo, the animation player that keeps the frame it samples
// instead of writing an attribute.
//
// Everything here is used on the mask renderer's thread; the functions are
// pure, ManualAnimationInfo belongs to the texture that plays it.
#ifndef MASKS_EFFECTS_ATLAS_ANIMATION_H_
#define MASKS_EFFECTS_ATLAS_ANIMATION_H_

#include <functional>

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/Math/Vector4.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Scene/ValueAnimation.h"

namespace mask {

// The technique, shader and pixel defines a blend mode selects.
struct TechniqueChoice {
  Rudi3R::String technique;  // empty: the material keeps its techniques
  Rudi3R::String shader;
  Rudi3R::String psDefines;
};

// Known modes ("replace", "alpha", "add", "addalpha", "multiply") name a
// file of the technique family; any other non-empty mode is drawn by the
// blending shader with the mode as its blend function. A shader given by the
// description always goes with the effect technique.
TechniqueChoice ChooseTechnique(const Rudi3R::String& blendMode, bool texturePresent, bool lit,
                                const Rudi3R::String& shader, const Rudi3R::String& psDefines,
                                bool useAlphaMask, bool useAlphaTexture);

// The material render order for a description's "render_order" (a number,
// truncated and held to -100..100 around the default 128); 0 when the
// material keeps its default.
unsigned RenderOrderFor(const Rudi3R::JSONValue& value);

// Atlas i (1 and on) of a unit-0 file: the index before the extension.
Rudi3R::String AtlasFileName(const Rudi3R::String& firstAtlas, int index);

struct FrameKey {
  float time;
  int frame;
};

// The playback an "animation" object describes.
struct AtlasAnimationDesc {
  int rows = 0;
  int cols = 0;
  int frames = 0;  // after the default of every cell of every atlas
  bool playOnce = false;
  Rudi3R::String triggerStart;
  Rudi3R::String triggerStop;
  Rudi3R::Vector<Rudi3R::String> atlasFiles;  // atlas 0 first
  Rudi3R::Vector<FrameKey> keys;              // integer frames, each holds until the next
};

// Reads an "animation" object for the unit-0 file firstAtlas; atlasExists
// says whether an extra atlas file can be had. False with the reason in
// error (the texture's log text) when the object cannot be played.
bool ParseAtlasAnimation(const Rudi3R::JSONValue& animation, const Rudi3R::String& firstAtlas,
                         const std::function<bool(const Rudi3R::String&)>& atlasExists,
                         AtlasAnimationDesc& out, Rudi3R::String& error);

// The cell a frame shows: its atlas and the U and V rows mapping the whole
// texture onto the cell. An atlas past the given count falls back to atlas 0
// with invalidAtlas set to the index asked for.
struct AtlasCell {
  int atlas = 0;
  int invalidAtlas = -1;
  Rudi3R::Vector4 u{1.0f, 0.0f, 0.0f, 0.0f};
  Rudi3R::Vector4 v{0.0f, 1.0f, 0.0f, 0.0f};
};
AtlasCell CellOfFrame(int frame, int rows, int cols, int atlasCount);

// The "UOffset" and "VOffset" rows: the base transform (baseU, baseV, each
// (x, y, 0, w)) first, the frame's cell second; mirror flips U, as a front
// camera's picture needs.
void CombineUV(bool mirror, const Rudi3R::Vector4& baseU, const Rudi3R::Vector4& baseV,
               const Rudi3R::Vector4& u, const Rudi3R::Vector4& v, Rudi3R::Vector4& outU,
               Rudi3R::Vector4& outV);

// Builds the engine animation of the keys (integer values, no interpolation).
Rudi3R::SharedPtr<Rudi3R::ValueAnimation> MakeFrameAnimation(Rudi3R::Context* context,
                                                             const Rudi3R::Vector<FrameKey>& keys);

// Plays a frame animation and keeps the sampled value for the texture to
// read, writing nothing to its target.
class ManualAnimationInfo : public Rudi3R::ValueAnimationInfo {
 public:
  using Rudi3R::ValueAnimationInfo::ValueAnimationInfo;
  const Rudi3R::Variant& GetValue() const { return value_; }

 protected:
  void ApplyValue(const Rudi3R::Variant& newValue) override { value_ = newValue; }

 private:
  Rudi3R::Variant value_;
};

}  // namespace mask

#endif  // MASKS_EFFECTS_ATLAS_ANIMATION_H_
