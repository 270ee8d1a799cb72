/*
 * Hangs a 3D model on one face slot and decides at each update whether it shows. Init needs the
 * face node to be in the scene already; it builds the nodes and has CreateModel fill the lower
 * one. Update then hides the model when the face is lost and moves the anchor node to the chosen
 * point. In mouth mode HandleTriggers asks for changes, which may wait in delays_ until Update
 * counts them down, so both paths share the model node's enabled flag and those countdowns.
 */
#include "effects/model3d_effect.h"

#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "effects/effect_json.h"
#include "effects/effect_texture.h"
#include "face/face_nodes.h"
#include "render/mask_events.h"

namespace mask {

using namespace Rudi3R;

namespace {

const char kModel3DPass[] = "RenderPaths/main_pass.xml";
const char kModel3DMouthOpen[] = "mouth_open";
const char kModel3DFaceAnchor[] = "face";

// A missing or non-numeric delay reads as 0, which TriggerDelays treats as a change to be made at
// once.
double NumberOr0(const JSONValue& value) { return value.IsNumber() ? value.GetDouble() : 0.0; }

}  // namespace

Model3DEffect::Model3DEffect(Context* context) : BaseEffect(context) {}

Model3DEffect::~Model3DEffect() = default;

bool Model3DEffect::Init(const JSONValue& description) {
  Node* face = scene_ ? scene_->GetChild(faceNodeName_) : nullptr;
  if (!face) return false;
  if (!InitRenderPass(description.Get("pass"), kModel3DPass)) return false;
  anchorNode_ = face->CreateChild("anchor_model3d");
  modelNode_ = anchorNode_->CreateChild("model3d");
  anchor_ = description.Get("anchor").GetString();
  const String& tag = description.Get("tag").GetString();
  if (!tag.Empty()) modelNode_->AddTag(tag);
  if (!CreateModel(description)) {
    RUDI3R_LOGERROR("Failed to init Model");
    return false;
  }
  // Every other value, a missing one included, makes the model follow face detection alone.
  mouthTriggered_ = description.Get("visible").GetString() == kModel3DMouthOpen;
  delays_.Clear();
  delays_.hide = NumberOr0(description.Get("hide_delay"));
  delays_.show = NumberOr0(description.Get("show_delay"));
  Vector3 position(0.0f, 0.0f, 0.0f), rotation(0.0f, 0.0f, 0.0f), scale(1.0f, 1.0f, 1.0f);
  ReadVector3(description.Get("position"), position, false);
  ReadVector3(description.Get("rotation"), rotation, false);
  ReadVector3(description.Get("scale"), scale, false);
  modelNode_->SetWorldPosition(position);
  modelNode_->SetRotation(Quaternion(rotation.x_, rotation.y_, rotation.z_));
  modelNode_->SetScale(scale);
  if (mouthTriggered_) SubscribeToEvent(E_MOUTHTRIGGER, RUDI3R_HANDLER(Model3DEffect, HandleTriggers));
  // The model starts hidden, so it cannot appear before an update has seen the face or a report
  // has asked for it.
  SetEnable(false);
  return true;
}

bool Model3DEffect::CreateModel(const JSONValue& description) {
  const String name = description.Get("model").GetString();
  if (name.Empty()) {
    RUDI3R_LOGERROR("Model file not specified");
    return false;
  }
  auto* cache = GetSubsystem<ResourceCache>();
  Model* model = cache ? cache->GetResource<Model>(name) : nullptr;
  if (!model) {
    RUDI3R_LOGERROR("Failed to load model: " + name);
    return false;
  }
  auto* staticModel = modelNode_->CreateComponent<StaticModel>();
  staticModel->SetModel(model);

  Vector<String> materials;
  const JSONValue& material = description.Get("material");
  if (material.IsString()) {
    materials.Push(material.GetString());
  } else if (material.IsArray()) {
    for (unsigned i = 0; i < material.Size(); ++i) materials.Push(material[i].GetString());
  }
  if (materials.Empty()) {
    RUDI3R_LOGERROR("Material file(s) not specified");
    return false;
  }
  const unsigned geometries = model->GetNumGeometries();
  // Material i goes to geometry i, so the counts must match: a model with 3 geometries needs an
  // array of 3 files, and a single string fits only a model with 1.
  if (materials.Size() != geometries) {
    RUDI3R_LOGERROR("Invalid number of materials for 3d model '" + name + "' (it has " + String(geometries) +
                    " and you specify " + String(materials.Size()) + ")");
    return false;
  }
  for (unsigned i = 0; i < materials.Size(); ++i) {
    Material* loaded = cache->GetResource<Material>(materials[i]);
    if (!loaded) {
      RUDI3R_LOGERROR("Failed to load material file: " + materials[i]);
      return false;
    }
    SharedPtr<Material> used(loaded);
    // The cache hands the same material to everyone who asks for it, so the pass names are changed
    // on a clone and other users keep theirs.
    if (renderPassIndex_ >= 0) {
      used = loaded->Clone();
      SuffixTechniquePasses(used, renderPassIndex_);
    }
    staticModel->SetMaterial(i, used);
  }
  modelReady_ = true;
  return true;
}

bool Model3DEffect::FaceDetected(const FaceDetectResult& result) const {
  return result.valid && nface_ >= 0 && static_cast<size_t>(nface_) < result.faces.size() &&
         result.faces[nface_].detected;
}

// Clearing the countdowns keeps a change requested earlier from undoing the state set here.
void Model3DEffect::SetEnable(bool enable) {
  if (modelNode_) modelNode_->SetEnabled(enable);
  delays_.Clear();
}

void Model3DEffect::SetEnableByTrigger(bool enable) {
  if (delays_.Request(enable)) SetEnable(enable);
}

// With a show delay of 0.5 and steps of 0.25, the first call leaves 0.25 and the second reaches 0
// and flips the node.
void Model3DEffect::CheckCountdown(double timeStep) {
  if (!modelNode_) return;
  const bool enabled = modelNode_->IsEnabled();
  if (delays_.Tick(enabled, timeStep)) SetEnable(!enabled);
}

void Model3DEffect::Update(double timeStep, const FaceDetectResult& result) {
  if (!modelNode_) return;
  // The countdown runs before the face test, so a show that falls due in the step where the face
  // is lost is still overruled.
  CheckCountdown(timeStep);
  if (!FaceDetected(result)) {
    SetEnable(false);
    return;
  }
  if (!mouthTriggered_) SetEnable(modelReady_);
  // Without a point to follow, the anchor node stays at the face node's origin.
  if (!modelReady_ || anchor_.Empty() || anchor_ == kModel3DFaceAnchor) return;
  Vector3 point(0.0f, 0.0f, 0.0f);
  if (GetPointOfInterestByName(result, static_cast<unsigned>(nface_), anchor_, point))
    anchorNode_->SetPosition(point);
  else
    modelNode_->SetEnabled(false);
}

void Model3DEffect::HandleTriggers(StringHash, VariantMap& data) {
  if (VariantInt(data[MouthTrigger::P_NFACE]) != nface_ || !mouthTriggered_) return;
  const Variant& opened = data[MouthTrigger::P_OPENED];
  // A value that is not a bool counts as a closed mouth.
  SetEnableByTrigger(opened.GetType() == VAR_BOOL && opened.GetBool());
}

}  // namespace mask
