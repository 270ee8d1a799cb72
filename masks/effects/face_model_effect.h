// The face model effect ("facemodel"): a texture painted onto the tracked
// face itself. The face model the recognizer fits to every frame becomes a
// mesh of the mask scene (face_mesh.h): fixed texture coordinates from a mask
// file, the face surface's triangles from index files (with the eye and mouth
// patches when asked), positions and normals rewritten every frame from the
// new result. Effects on the same face asking for the same mesh (texture
// coordinates, eyes, mouth) share one model: the first builds and moves it,
// the others draw it with their own material.
//
// Made by BaseEffect::Create and updated (before every other effect) on the
// mask renderer's thread. Its node "facemodel" under the face node belongs to
// the scene and stays there after the effect; the effect keeps references to
// the node, its own model and the texture.
#ifndef MASKS_EFFECTS_FACE_MODEL_EFFECT_H_
#define MASKS_EFFECTS_FACE_MODEL_EFFECT_H_

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Scene/Node.h"
#include "effects/base_effect.h"
#include "effects/effect_texture.h"

namespace mask {

extern const char kDefaultTexCoordsFile[];
extern const char kFaceSurfaceIndicesFile[];
extern const char kEye1IndicesFile[];
extern const char kEye2IndicesFile[];
extern const char kMouthIndicesFile[];

class FaceModelEffect : public BaseEffect {
  RUDI3R_OBJECT(FaceModelEffect, BaseEffect);

 public:
  explicit FaceModelEffect(Rudi3R::Context* context);
  ~FaceModelEffect() override;

  bool Init(const Rudi3R::JSONValue& description) override;
  void Update(double timeStep, const FaceDetectResult& result) override;

  // Builds or shares the mesh for the effect's face slot.
  void CreateModel(const FaceDetectResult& result);
  // Rewrites positions and normals of the own mesh from the result.
  void UpdateModel(const FaceDetectResult& result);
  // A model of an earlier face-model node of the same face with the same
  // node variables, or null.
  Rudi3R::StaticModel* SearchExistingModel(const FaceDetectResult& result);
  void setUserVars(const Rudi3R::SharedPtr<Rudi3R::Node>& node);

  Rudi3R::Node* GetModelNode() const { return modelNode_; }
  Rudi3R::Model* GetModel() const { return model_; }
  bool OwnsModel() const { return ownModel_.NotNull(); }
  unsigned GetIndexCount() const { return indexCount_; }

 private:
  Rudi3R::SharedPtr<Rudi3R::Model> ownModel_;
  Rudi3R::Model* model_ = nullptr;
  Rudi3R::SharedPtr<Rudi3R::Node> modelNode_;
  Rudi3R::SharedPtr<EffectTexture> texture_;
  bool eyes_ = false;
  bool mouth_ = false;
  Rudi3R::String texCoordsFile_;
  Rudi3R::String holeIndicesFile_;
  Rudi3R::String mouthIndicesFile_;
  Rudi3R::String eye1IndicesFile_;
  Rudi3R::String eye2IndicesFile_;
  Rudi3R::SharedArrayPtr<short> indices_;
  unsigned indexCount_ = 0;
  // A mesh file was refused: no mesh is built from it, frame after frame.
  bool broken_ = false;
};

}  // namespace mask

#endif  // MASKS_EFFECTS_FACE_MODEL_EFFECT_H_
