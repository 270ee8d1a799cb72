/*
 * Sets up one light, or the ambient colour of the scene's existing zone, from a description. Init
 * picks the type, places the light's node either directly in the scene or beneath an anchor node
 * under the face, then applies the transform and the light's values. Only an anchored light
 * changes per frame: Update moves the anchor node and switches the light node, so the light keeps
 * its own offset from the anchor.
 */
#include "effects/light_effect.h"

#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Scene/Scene.h"
#include "effects/effect_json.h"
#include "face/face_nodes.h"

namespace mask {

using namespace Rudi3R;

namespace {

const char kLightNode[] = "Light";
const char kAnchorNode[] = "Light_anchor";
const char kZoneNode[] = "Zone";
const char kFaceAnchor[] = "face";
constexpr float kDefaultRange = 500.0f;

struct LightTypeName {
  const char* name;
  LightType type;
  bool anchored;  // may ride on a point of interest
};

// The first row is also the fallback Init uses for an unknown type name.
const LightTypeName kLightTypes[] = {
    {"direct", LIGHT_DIRECTIONAL, false},
    {"spot", LIGHT_SPOT, true},
    {"point", LIGHT_POINT, true},
};

// The light's number keys, each set only when it is a number.
struct NumberKey {
  const char* key;
  void (Light::*set)(float);
};

const NumberKey kNumberKeys[] = {
    {"specular_intensity", &Light::SetSpecularIntensity},
    {"brightness", &Light::SetBrightness},
    {"range", &Light::SetRange},
    {"fov", &Light::SetFov},
};

// The sign is tested before the cast, since a negative slot would otherwise become a huge index.
bool SlotDetected(const FaceDetectResult& result, int face) {
  return result.valid && face >= 0 && static_cast<size_t>(face) < result.faces.size() && result.faces[face].detected;
}

}  // namespace

LightEffect::LightEffect(Context* context) : BaseEffect(context) {}

LightEffect::~LightEffect() = default;

bool LightEffect::Init(const JSONValue& description) {
  const String& typeName = description.Get("type").GetString();
  // The ambient branch leaves anchor_ empty and makes no nodes, so Update returns at once for it.
  if (typeName == "ambient") return InitAmbientLight(description);
  const LightTypeName* type = &kLightTypes[0];
  bool known = false;
  for (const LightTypeName& row : kLightTypes)
    if (typeName == row.name) {
      type = &row;
      known = true;
    }
  if (!known) RUDI3R_LOGERROR("Invalid light type '" + typeName + "'");

  // An anchor given for a directional light is dropped, and the light goes directly under the
  // scene.
  anchor_ = type->anchored ? description.Get("anchor").GetString() : String::EMPTY;
  if (anchor_.Empty()) {
    lightNode_ = scene_->CreateChild(kLightNode);
  } else {
    Node* face = scene_->GetChild(faceNodeName_);
    if (!face) return false;
    anchorNode_ = face->CreateChild(kAnchorNode);
    lightNode_ = anchorNode_->CreateChild(kLightNode);
  }

  Vector3 position(0.0f, 0.0f, 0.0f);
  ReadVector3(description.Get("position"), position, false);
  // The position is a world position even for an anchored light, whose offset from the anchor
  // follows from where the anchor is now.
  lightNode_->SetWorldPosition(position);
  Vector3 rotation(0.0f, 0.0f, 0.0f);
  if (ReadVector3(description.Get("rotation"), rotation, false))
    lightNode_->SetRotation(Quaternion(rotation.x_, rotation.y_, rotation.z_));
  Vector3 direction(0.0f, 0.0f, 1.0f);
  // Comes after the rotation because both set the node's orientation, so a given direction wins.
  if (ReadVector3(description.Get("direction"), direction, false)) lightNode_->SetDirection(direction);
  Vector3 scale(1.0f, 1.0f, 1.0f);
  ReadVector3(description.Get("scale"), scale, false);
  lightNode_->SetScale(scale);
  const String& tag = description.Get("tag").GetString();
  if (!tag.Empty()) lightNode_->AddTag(tag);

  auto* light = lightNode_->CreateComponent<Light>();
  light->SetLightType(type->type);
  // Set before the number keys so that they can replace it: "range": 120 ends as 120, while a
  // missing range or the string "120" leaves 500.
  light->SetRange(kDefaultRange);
  Vector3 colour(0.0f, 0.0f, 0.0f);
  // Without a readable "color" the light keeps the component's own default and does not turn
  // black.
  if (ReadVector3(description.Get("color"), colour, false)) light->SetColor(Color(colour.x_, colour.y_, colour.z_, 1.0f));
  for (const NumberKey& row : kNumberKeys) {
    const JSONValue& value = description.Get(row.key);
    if (value.IsNumber()) (light->*row.set)(static_cast<float>(value.GetDouble()));
  }
  return true;
}

// Changes a zone the whole scene shares, so of several ambient effects the last one initialised
// decides the colour. A missing "color" still counts as success.
bool LightEffect::InitAmbientLight(const JSONValue& description) {
  Node* node = scene_->GetChild(kZoneNode);
  Zone* zone = node ? node->GetComponent<Zone>() : nullptr;
  if (!zone) return false;
  Vector3 colour(0.0f, 0.0f, 0.0f);
  if (ReadVector3(description.Get("color"), colour, false)) zone->SetAmbientColor(Color(colour.x_, colour.y_, colour.z_, 1.0f));
  return true;
}

void LightEffect::Update(double, const FaceDetectResult& result) {
  if (anchor_.Empty() || !anchorNode_) return;
  const bool detected = SlotDetected(result, nface_);
  lightNode_->SetEnabled(detected);
  // For the anchor "face" the anchor node is never moved, so it stays at its place under the face
  // node and follows that node alone.
  if (!detected || anchor_ == kFaceAnchor) return;
  Vector3 position(0.0f, 0.0f, 0.0f);
  // The slot is known to be non-negative here because detected is true. When the point has no
  // position, the anchor stays where it was and the light goes off until a later frame finds the
  // point.
  if (GetPointOfInterestByName(result, static_cast<unsigned>(nface_), anchor_, position))
    anchorNode_->SetPosition(position);
  else
    lightNode_->SetEnabled(false);
}

}  // namespace mask
