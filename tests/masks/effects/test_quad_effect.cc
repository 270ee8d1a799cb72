/*
 * Draws one textured quad at a fixed place in the scene, as an effect that can be made from a JSON
 * description. The returned class table is the product's own with one more entry, whose function
 * builds the effect. Init then sets up the render pass and the texture before it adds a node, so a
 * refused description leaves no node behind.
 */
#include "test_quad_effect.h"

#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "effects/effect_json.h"
#include "effects/effect_texture.h"

using namespace Rudi3R;

namespace {

class TestQuadEffect : public mask::BaseEffect {
  RUDI3R_OBJECT(TestQuadEffect, mask::BaseEffect);

 public:
  explicit TestQuadEffect(Context* context) : BaseEffect(context) {}

  bool Init(const JSONValue& description) override {
    if (!InitRenderPass(description.Get("pass"), "RenderPaths/unlit_pass.xml")) return false;
    texture_ = mask::EffectTexture::Create(context_, description.Get("texture"), this);
    if (!texture_) return false;
    Vector2 position(0.0f, 0.0f), size(10.0f, 10.0f);
    // Both reads start from defaults, the centre and 10 by 10, and their results aren't checked.
    mask::ReadVector2(description.Get("position"), position);
    mask::ReadVector2(description.Get("size"), size);
    node_ = scene_->CreateChild();
    node_->SetPosition(Vector3(0.0f, 0.0f, 10.0f));
    auto* set = node_->CreateComponent<BillboardSet>();
    set->SetMaterial(texture_->GetMaterial());
    set->SetNumBillboards(1);
    set->SetSorted(false);
    set->SetFaceCameraMode(FC_NONE);
    Billboard* quad = set->GetBillboard(0);
    quad->position_ = Vector3(position.x_, position.y_, 0.0f);
    // A billboard's size is measured from its centre to its edge, so the full width and height are
    // halved.
    quad->size_ = size * 0.5f;
    quad->enabled_ = true;
    set->Commit();
    return true;
  }

  static BaseEffect* Make(Context* context) { return new TestQuadEffect(context); }

 private:
  SharedPtr<mask::EffectTexture> texture_;
  SharedPtr<Node> node_;
};

}  // namespace

Vector<mask::EffectClass> ClassesWithTestQuad() {
  Vector<mask::EffectClass> classes = mask::ProductEffectClasses();
  classes.Push(mask::EffectClass{"test_quad", &TestQuadEffect::Make});
  return classes;
}
