#include "effects/pass_effects.h"

#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONValue.h"

namespace mask {

using namespace Rudi3R;

const char kViewportPassTag[] = "viewportpass";
const char kViewportPassFile[] = "RenderPaths/viewport_pass.xml";

namespace {

const char kColorFilterShader[] = "ColorFilter";

}  // namespace

ColorFilterEffect::ColorFilterEffect(Context* context) : BaseEffect(context) {}

ColorFilterEffect::~ColorFilterEffect() = default;

bool ColorFilterEffect::Init(const JSONValue& description) {
  auto* renderer = GetSubsystem<Renderer>();
  return Init(description, renderer ? renderer->GetDefaultRenderPath() : nullptr);
}

bool ColorFilterEffect::Init(const JSONValue& description, RenderPath* target) {
  const String lut = description.Get("lut").GetString();
  if (lut.Empty()) return false;
  if (!InitRenderPass(description.Get("pass"), kViewportPassFile, target)) return false;
  // ("same" merges nothing, so the path may still be missing here.)
  RenderPathCommand* command = target ? target->GetCommandByTag(kViewportPassTag + String(renderPassIndex_)) : nullptr;
  if (!command) {
    RUDI3R_LOGERROR("colorfilter: failed to find render path command");
    return false;
  }
  command->pixelShaderName_ = kColorFilterShader;
  command->vertexShaderName_ = kColorFilterShader;
  // The pipeline resolves the name through the resource cache when it draws the command.
  command->SetTextureName(TU_DIFFUSE, lut);
  return true;
}

void ColorFilterEffect::Update(double, const FaceDetectResult&) {}

PostProcessEffect::PostProcessEffect(Context* context) : BaseEffect(context) {}

PostProcessEffect::~PostProcessEffect() = default;

bool PostProcessEffect::Init(const JSONValue& description) {
  const String file = description.Get("pass").GetString();
  if (file.Empty()) RUDI3R_LOGERROR("Pass file not specified");
  // An empty name is refused by the merge itself.
  return InitRenderPass(description.Get("pass"), file);
}

}  // namespace mask
