#include "test_dot.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "render/mask_events.h"
#include "render/rudi3r_mask_render_impl.h"

using namespace Rudi3R;

namespace {

// One unlit red billboard, not placed yet, in a set of its own on node.
BillboardSet* AddRedBillboard(Node* node) {
  auto* set = node->CreateComponent<BillboardSet>();
  SharedPtr<Material> material(new Material(node->GetContext()));
  material->SetTechnique(0, node->GetSubsystem<ResourceCache>()->GetResource<Technique>(
                                "Techniques/NoTextureUnlitAlpha.xml"));
  material->SetShaderParameter("MatDiffColor", Color(1.0f, 0.0f, 0.0f, 1.0f));
  set->SetMaterial(material);
  set->SetNumBillboards(1);
  return set;
}

// The test dot: one red billboard of 10 pixels under the face node, moved to
// a point of interest by every "UpdateFacePOI" of face 0. A component of the
// face node, so the mask's scene takes it down with itself on "m.rudi".
class Dot : public Component {
  RUDI3R_OBJECT(Dot, Component)

 public:
  explicit Dot(Context* context) : Component(context) {}

  void Build(const String& poi) {
    poi_ = poi;
    set_ = AddRedBillboard(GetNode());
    SubscribeToEvent(mask::E_UPDATEFACEPOI, RUDI3R_HANDLER(Dot, HandlePoi));
  }

 private:
  void HandlePoi(StringHash, VariantMap& data) {
    if (!set_ || data[mask::UpdateFacePOI::P_NFACE].GetInt() != 0 || !data[mask::UpdateFacePOI::P_DETECTED].GetBool())
      return;
    const VariantMap& points = data[mask::UpdateFacePOI::P_POIMAP].GetVariantMap();
    auto point = points.Find(StringHash(poi_));
    Billboard* billboard = set_->GetBillboard(0);
    if (point == points.End()) {
      billboard->enabled_ = false;
    } else {
      Vector3 scale = GetNode()->GetWorldScale();
      billboard->position_ = point->second_.GetVector3();
      billboard->size_ = Vector2(5.0f / scale.x_, 5.0f / scale.y_);
      billboard->enabled_ = true;
    }
    set_->Commit();
  }

  String poi_;
  WeakPtr<BillboardSet> set_;
};

}  // namespace

bool AddTestDot(mask::Rudi3RMaskRenderImpl* impl, const std::string& poi) {
  Node* face = impl && impl->GetScene() ? impl->GetScene()->GetChild("Face") : nullptr;
  if (!face) return false;
  Dot* dot = new Dot(impl->GetContext());
  face->AddComponent(dot, 0, LOCAL);
  dot->Build(poi.c_str());
  return true;
}

bool AddTestSquare(mask::Rudi3RMaskRenderImpl* impl, float size) {
  Scene* scene = impl ? impl->GetScene() : nullptr;
  if (!scene) return false;
  Node* node = scene->CreateChild("test_square");
  node->SetPosition(Vector3(0.0f, 0.0f, 10.0f));
  BillboardSet* set = AddRedBillboard(node);
  set->SetFaceCameraMode(FC_NONE);
  Billboard* square = set->GetBillboard(0);
  square->size_ = Vector2(size / 2.0f, size / 2.0f);
  square->enabled_ = true;
  set->Commit();
  return true;
}
