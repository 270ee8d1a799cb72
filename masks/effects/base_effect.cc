/*
 * Supplies the do-nothing defaults of an effect and runs a frame's update as two sweeps over one
 * list, telling face-model effects apart by type name.
 */
#include "effects/base_effect.h"

#include "face/face_nodes.h"

namespace mask {

const char kFaceModelEffectTypeName[] = "FaceModelEffect";

BaseEffect::BaseEffect(Rudi3R::Context* context)
    : Rudi3R::Object(context), faceNodeName_(FACE_NODE_NAME(0)) {}

BaseEffect::~BaseEffect() = default;

void BaseEffect::Update(double, const FaceDetectResult&) {}

namespace {

bool IsFaceModelEffect(const BaseEffect& effect) { return effect.GetTypeName() == kFaceModelEffectTypeName; }

}  // namespace

void UpdateEffects(const EffectList& effects, double timeStep, const FaceDetectResult& result) {
  // An entry matches in just one of the two sweeps, so it is updated once per call.
  for (const bool faceModels : {true, false}) {
    for (const Rudi3R::SharedPtr<BaseEffect>& effect : effects) {
      if (effect && IsFaceModelEffect(*effect) == faceModels) effect->Update(timeStep, result);
    }
  }
}

}  // namespace mask
