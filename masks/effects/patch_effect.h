// The patch effect ("patch"): one textured rectangle in the mask scene, filling the picture ("fullscreen"), held at
// a screen anchor (a corner, an edge's centre, the centre) or riding on a point of interest of its face slot. Its
// size and offset combine pixels with fractions of the camera frame or render target (BillboardPosition), so one
// description fits every frame size. It shows always, while its face is detected, between "MouthTrigger" reports
// of an open and a closed mouth (after the show and hide delays), or while its texture animation plays.
//
// Made by BaseEffect::Create and driven on the mask renderer's thread by Update and the frame's "SrcFrameUpdate",
// "MouthTrigger" and "PostUpdate" events. Its node belongs to the scene (it stays there after the effect); the
// effect keeps references to the node, its billboard set and the texture.
#ifndef MASKS_EFFECTS_PATCH_EFFECT_H_
#define MASKS_EFFECTS_PATCH_EFFECT_H_

#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Scene/Node.h"
#include "effects/base_effect.h"
#include "effects/effect_json.h"
#include "effects/effect_texture.h"
#include "effects/trigger_delays.h"

namespace mask {

// A screen anchor: the factor times the reference size is the anchor point
// relative to the picture's centre (y up).
struct ScreenPatchAnchor {
  const char* name;
  Rudi3R::Vector2 factor;
};

extern const ScreenPatchAnchor screenPatchAnchor[9];

// The entry of that exact name, or null.
const ScreenPatchAnchor* FindScreenAnchor(const Rudi3R::String& name);

class PatchEffect : public BaseEffect {
  RUDI3R_OBJECT(PatchEffect, BaseEffect);

 public:
  explicit PatchEffect(Rudi3R::Context* context);
  ~PatchEffect() override;

  bool Init(const Rudi3R::JSONValue& description) override;
  void Update(double timeStep, const FaceDetectResult& result) override;

  static bool IsValidScreenAnchor(const Rudi3R::String& name);
  static float GetPositionValue1D(const BillboardPosition& position, const Rudi3R::Vector2& reference);
  static Rudi3R::Vector2 GetPositionValue2D(const BillboardPosition* positions, const Rudi3R::Vector2& reference);
  static Rudi3R::Vector3 GetPositionValue3D(const BillboardPosition* positions, const Rudi3R::Vector2& reference);
  // The target covered with the frame's aspect ratio.
  static Rudi3R::Vector2 GetFullscreenSize(const Rudi3R::Vector2& target, const Rudi3R::Vector2& frame);
  // "crop": the middle of the image as the UV rectangle; "pad": the whole
  // image at its own aspect ratio. Full-screen patches with a pixel size only.
  void ApplyFitMode(Rudi3R::Billboard* billboard, const Rudi3R::Vector2& target);

  // Visibility with the show and hide delays.
  void SetEnableByTrigger(bool enable);
  void CheckCountdown(double timeStep);
  void SetEnable(bool enable);

  Rudi3R::Node* GetNode() const { return node_; }
  Rudi3R::BillboardSet* GetBillboardSet() const { return billboardSet_; }
  EffectTexture* GetTexture() const { return texture_; }

 private:
  void HandleSrcFrameUpdate(Rudi3R::StringHash eventType, Rudi3R::VariantMap& eventData);
  void HandleTriggers(Rudi3R::StringHash eventType, Rudi3R::VariantMap& eventData);
  void HandlePostUpdate(Rudi3R::StringHash eventType, Rudi3R::VariantMap& eventData);
  bool FaceDetected(const FaceDetectResult& result) const;

  Rudi3R::SharedPtr<Rudi3R::Node> node_;
  Rudi3R::SharedPtr<Rudi3R::BillboardSet> billboardSet_;
  Rudi3R::SharedPtr<EffectTexture> texture_;
  Rudi3R::String anchor_;
  bool pointAnchored_ = false;
  BillboardPosition size_[2];
  BillboardPosition offset_[3];
  Rudi3R::String visible_;
  Rudi3R::String fit_;
  TriggerDelays delays_;
  Rudi3R::Vector2 targetSize_{0.0f, 0.0f};
  Rudi3R::Vector2 frameSize_{0.0f, 0.0f};
};

}  // namespace mask

#endif  // MASKS_EFFECTS_PATCH_EFFECT_H_
