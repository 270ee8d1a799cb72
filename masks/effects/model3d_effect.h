// The 3D model effect ("model3d"): a model file with its materials hung under
// the face node of its face slot, so it moves and turns with the head, and
// optionally pinned to a point of interest of the face. It shows while the
// face is detected or, in mouth mode, after "MouthTrigger" reports of an open
// mouth (with show and hide delays).
//
// Made by BaseEffect::Create and driven on the mask renderer's thread by
// Update and "MouthTrigger". Scene structure: face node -> "anchor_model3d"
// -> "model3d" (StaticModel). The nodes belong to the scene and stay there
// after the effect; the effect keeps references to them.
#ifndef MASKS_EFFECTS_MODEL3D_EFFECT_H_
#define MASKS_EFFECTS_MODEL3D_EFFECT_H_

#include "Rudi3R/Scene/Node.h"
#include "effects/base_effect.h"
#include "effects/trigger_delays.h"

namespace mask {

class Model3DEffect : public BaseEffect {
  RUDI3R_OBJECT(Model3DEffect, BaseEffect);

 public:
  explicit Model3DEffect(Rudi3R::Context* context);
  ~Model3DEffect() override;

  bool Init(const Rudi3R::JSONValue& description) override;
  void Update(double timeStep, const FaceDetectResult& result) override;

  // Loads "model" and its "material" files onto the model node.
  bool CreateModel(const Rudi3R::JSONValue& description);

  // Visibility with the show and hide delays.
  void SetEnableByTrigger(bool enable);
  void CheckCountdown(double timeStep);
  void SetEnable(bool enable);

  Rudi3R::Node* GetModelNode() const { return modelNode_; }
  Rudi3R::Node* GetAnchorNode() const { return anchorNode_; }
  bool IsMouthTriggered() const { return mouthTriggered_; }

 private:
  void HandleTriggers(Rudi3R::StringHash eventType, Rudi3R::VariantMap& eventData);
  bool FaceDetected(const FaceDetectResult& result) const;

  Rudi3R::SharedPtr<Rudi3R::Node> modelNode_;
  Rudi3R::SharedPtr<Rudi3R::Node> anchorNode_;
  Rudi3R::String anchor_;
  bool mouthTriggered_ = false;
  TriggerDelays delays_;
  bool modelReady_ = false;
};

}  // namespace mask

#endif  // MASKS_EFFECTS_MODEL3D_EFFECT_H_
