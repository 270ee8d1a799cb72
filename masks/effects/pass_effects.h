// The effects that change only the renderer's default render path: the colour filter ("color_filter"), a
// full-screen pass that recolours the picture through a look-up texture, and the post-process effect
// ("postprocess"), which merges a render path file of the mask's choice.
//
// Made by BaseEffect::Create on the mask renderer's thread; they change the render path once, in Init, and keep no
// state of their own.
#ifndef MASKS_EFFECTS_PASS_EFFECTS_H_
#define MASKS_EFFECTS_PASS_EFFECTS_H_

#include "effects/base_effect.h"

namespace mask {

// The tag of the full-screen command a colour filter edits, before its pass index.
extern const char kViewportPassTag[];  // "viewportpass"
extern const char kViewportPassFile[];  // "RenderPaths/viewport_pass.xml"

// "lut": the look-up texture (a 256 x 1 table, see Shaders/GLSL/ColorFilter.glsl), required; "pass": the render
// path file holding the command tagged "viewportpass".
class ColorFilterEffect : public BaseEffect {
  RUDI3R_OBJECT(ColorFilterEffect, BaseEffect);

 public:
  explicit ColorFilterEffect(Rudi3R::Context* context);
  ~ColorFilterEffect() override;

  bool Init(const Rudi3R::JSONValue& description) override;
  void Update(double timeStep, const FaceDetectResult& result) override;
  // Init into a given render path.
  bool Init(const Rudi3R::JSONValue& description, Rudi3R::RenderPath* target);
};

// "pass": the render path file to merge, required.
class PostProcessEffect : public BaseEffect {
  RUDI3R_OBJECT(PostProcessEffect, BaseEffect);

 public:
  explicit PostProcessEffect(Rudi3R::Context* context);
  ~PostProcessEffect() override;

  bool Init(const Rudi3R::JSONValue& description) override;
};

}  // namespace mask

#endif  // MASKS_EFFECTS_PASS_EFFECTS_H_
