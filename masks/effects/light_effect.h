// The light effect ("light"): a directional, spot or point light in the mask scene, a spot or point light
// optionally riding on a point of interest of its face slot, or ("ambient") the ambient colour of the scene's zone.
//
// Made by BaseEffect::Create and updated on the mask renderer's thread. The nodes it makes ("Light", and
// "Light_anchor" under the face node for an anchored light) belong to the scene and outlive the effect; the effect
// keeps references to them and switches an anchored light off in every frame whose face slot has no detected face
// or no position for its point.
#ifndef MASKS_EFFECTS_LIGHT_EFFECT_H_
#define MASKS_EFFECTS_LIGHT_EFFECT_H_

#include "Rudi3R/Scene/Node.h"
#include "effects/base_effect.h"

namespace mask {

class LightEffect : public BaseEffect {
  RUDI3R_OBJECT(LightEffect, BaseEffect);

 public:
  explicit LightEffect(Rudi3R::Context* context);
  ~LightEffect() override;

  // "type" "direct", "spot", "point" or "ambient" (anything else: an error, then as "direct"); "anchor",
  // "position", "rotation", "direction", "scale", "tag", "color", "specular_intensity", "brightness", "range"
  // (500 unless given) and "fov".
  bool Init(const Rudi3R::JSONValue& description) override;
  // The zone's ambient colour from "color"; false without the scene's "Zone" child or its Zone.
  bool InitAmbientLight(const Rudi3R::JSONValue& description);
  // Anchored lights only: on while the face slot is detected and has the point, which the anchor node follows.
  void Update(double timeStep, const FaceDetectResult& result) override;

  Rudi3R::Node* GetLightNode() const { return lightNode_; }
  Rudi3R::Node* GetAnchorNode() const { return anchorNode_; }

 private:
  Rudi3R::SharedPtr<Rudi3R::Node> lightNode_;
  Rudi3R::SharedPtr<Rudi3R::Node> anchorNode_;
  Rudi3R::String anchor_;
};

}  // namespace mask

#endif  // MASKS_EFFECTS_LIGHT_EFFECT_H_
