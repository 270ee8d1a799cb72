// The textured material of a mask effect, built from a texture description
// (a file name or an object choosing the technique by blend mode, shaders,
// textures per unit, colours, a UV transform, front-camera mirroring and an
// atlas animation started and stopped by face and mouth events).
//
// Made by an effect on the mask renderer's thread and used there only: the
// frame's "Update", "PostUpdate", "SrcFrameUpdate", "UpdateFaceDetected" and
// "MouthTrigger" events drive it. The effect keeps the reference; owner_ is
// not counted. Errors go to the engine log; Create returns null on any.
#ifndef MASKS_EFFECTS_EFFECT_TEXTURE_H_
#define MASKS_EFFECTS_EFFECT_TEXTURE_H_

#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/Material.h"
#include "effects/atlas_animation.h"

namespace mask {

class BaseEffect;

class EffectTexture : public Rudi3R::Object {
  RUDI3R_OBJECT(EffectTexture, Rudi3R::Object);

 public:
  explicit EffectTexture(Rudi3R::Context* context);
  ~EffectTexture() override;

  // A texture whose Init succeeded, or null. owner may be null: then there
  // is no pass suffix and the triggers never fire.
  static Rudi3R::SharedPtr<EffectTexture> Create(Rudi3R::Context* context, const Rudi3R::JSONValue& description,
                                                 BaseEffect* owner);

  bool Init(const Rudi3R::JSONValue& description, BaseEffect* owner);
  bool SetupAnimation(const Rudi3R::JSONValue& animation, const Rudi3R::String& textureName);
  void ApplyAnimationFrame(int frame);
  void ApplyUV(bool mirror, const Rudi3R::Vector4& u, const Rudi3R::Vector4& v);

  Rudi3R::Material* GetMaterial() const { return material_; }
  bool IsAnimated() const { return animated_; }
  bool IsPlaying() const { return playing_; }
  int GetCurrentAtlas() const { return currentAtlas_; }

 private:
  void HandleUpdate(Rudi3R::StringHash eventType, Rudi3R::VariantMap& eventData);
  bool Fires(const Rudi3R::String& trigger, bool face, bool state) const;
  void Triggers(bool face, bool state);

  Rudi3R::SharedPtr<Rudi3R::Material> material_;
  BaseEffect* owner_ = nullptr;
  Rudi3R::Vector4 uTransform_;
  Rudi3R::Vector4 vTransform_;
  bool autoMirror_ = false;
  bool mirror_ = false;
  bool animated_ = false;
  Rudi3R::SharedPtr<ManualAnimationInfo> animationInfo_;
  bool playOnce_ = false;
  Rudi3R::String triggerStart_;
  Rudi3R::String triggerStop_;
  int rows_ = 0;
  int cols_ = 0;
  Rudi3R::Vector<Rudi3R::String> atlasFiles_;
  int currentAtlas_ = -1;
  bool playing_ = false;
  Rudi3R::Vector4 uFrame_{1.0f, 0.0f, 0.0f, 0.0f};
  Rudi3R::Vector4 vFrame_{0.0f, 1.0f, 0.0f, 0.0f};
  bool faceDetected_ = false;
};

// Every technique of the material replaced by a clone whose pass names carry
// the render pass index as a suffix, so the effect's own render path
// commands draw it.
void SuffixTechniquePasses(Rudi3R::Material* material, int renderPassIndex);

}  // namespace mask

#endif  // MASKS_EFFECTS_EFFECT_TEXTURE_H_
