// The interface every mask effect implements, and the renderer's list of
// effects with the order in which each processed frame updates it.
//
// An effect dresses one face slot of the mask scene. Effects are engine
// objects, counted through Object; the list holds the references. Effects
// and the list live on the mask renderer's thread only (no locks): they are
// made, updated and released there.
#ifndef MASKS_EFFECTS_BASE_EFFECT_H_
#define MASKS_EFFECTS_BASE_EFFECT_H_

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Object.h"
#include "frame/face_detect_result.h"

namespace Rudi3R {
class JSONValue;
class RenderPath;
class Scene;
}  // namespace Rudi3R

namespace mask {

struct EffectClass;

// Effects of this type name place the face mesh that other effects draw on,
// so they are updated before every other effect.
extern const char kFaceModelEffectTypeName[];

// GetType, GetTypeName and GetTypeInfo come from each effect class.
class BaseEffect : public Rudi3R::Object {
 public:
  explicit BaseEffect(Rudi3R::Context* context);
  ~BaseEffect() override;

  // Once per processed camera frame, with its time step in seconds and its
  // face result. Nothing in the base.
  virtual void Update(double timeStep, const FaceDetectResult& result);
  // Reads the effect's own keys of its description; false when the effect
  // cannot be made from it.
  virtual bool Init(const Rudi3R::JSONValue& description) = 0;

  // A new effect of the class the description's "name" selects, initialised
  // from it; null (with the reason logged) when it cannot be made.
  static Rudi3R::SharedPtr<BaseEffect> Create(Rudi3R::Context* context, Rudi3R::Scene* scene,
                                              const Rudi3R::JSONValue& description);

  // Hands the effect a render pass index and merges the commands of its
  // render path file (pass, when a string, else defaultFile) into the
  // renderer's default render path, their pass names and tags suffixed with
  // the index. "RenderPaths/main_pass.xml" is merged once, unsuffixed;
  // "same" shares the previous effect's index.
  bool InitRenderPass(const Rudi3R::JSONValue& pass, const Rudi3R::String& defaultFile);
  // The same into a given render path.
  bool InitRenderPass(const Rudi3R::JSONValue& pass, const Rudi3R::String& defaultFile, Rudi3R::RenderPath* target);

  Rudi3R::Scene* GetScene() const { return scene_; }
  int GetRenderPassIndex() const { return renderPassIndex_; }
  int GetFace() const { return nface_; }
  Rudi3R::StringHash GetFaceNodeName() const { return faceNodeName_; }

 protected:
  // Binds the scene and face slot before Init.
  friend Rudi3R::SharedPtr<BaseEffect> CreateEffect(const Rudi3R::Vector<EffectClass>& classes,
                                                    Rudi3R::Context* context, Rudi3R::Scene* scene,
                                                    const Rudi3R::JSONValue& description);

  // The mask scene; not owned.
  Rudi3R::Scene* scene_ = nullptr;
  // -1: the main pass, or no pass of its own.
  int renderPassIndex_ = -1;
  // The face slot the effect dresses, 0 or 1.
  int nface_ = 0;
  // Hash of FACE_NODE_NAME(nface_).
  Rudi3R::StringHash faceNodeName_;
};

using EffectList = Rudi3R::Vector<Rudi3R::SharedPtr<BaseEffect>>;

// Face-model effects first, in list order; then every other effect, in list
// order. Null entries are passed over.
void UpdateEffects(const EffectList& effects, double timeStep, const FaceDetectResult& result);

}  // namespace mask

#endif  // MASKS_EFFECTS_BASE_EFFECT_H_
