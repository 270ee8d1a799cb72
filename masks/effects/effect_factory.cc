/*
 * Turns the JSON effect list of a mask into effect objects and merges their render path files into
 * one render path. AppendEffects resets three context globals, then CreateEffect picks a class by
 * name, binds scene and face slot, and runs Init. InitRenderPass reads and advances those globals,
 * so the order of effects in the list decides which pass index an effect gets.
 */
#include "effects/effect_factory.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "effects/effect_json.h"
#include "effects/face_model_effect.h"
#include "effects/model3d_effect.h"
#include "effects/light_effect.h"
#include "effects/pass_effects.h"
#include "effects/patch_effect.h"
#include "face/face_nodes.h"

namespace mask {

using namespace Rudi3R;

const char kCurrentRenderPassIndex[] = "current_rp_idx";
const char kPreviousRenderPassIndex[] = "prev_rp_idx";
const char kMainRenderPassAdded[] = "main_rp_added";
const char kMainPassFile[] = "RenderPaths/main_pass.xml";

namespace {

const char kSamePass[] = "same";

// Gives a class a plain function that fits EffectMaker. The caller owns the raw pointer;
// CreateEffect puts it into a SharedPtr at once.
template <typename T>
BaseEffect* Make(Context* context) {
  return new T(context);
}
// Masks are downloaded: an effect list longer than any real mask needs is refused rather than built node by node.
constexpr unsigned kMaxEffects = 64;

}  // namespace

const Vector<EffectClass>& ProductEffectClasses() {
  static const Vector<EffectClass> classes = {
      {"facemodel", &Make<FaceModelEffect>},
      {"patch", &Make<PatchEffect>},
      {"color_filter", &Make<ColorFilterEffect>},
      {"model3d", &Make<Model3DEffect>},
      {"light", &Make<LightEffect>},
      {"postprocess", &Make<PostProcessEffect>},
  };
  return classes;
}

// Goes through VariantInt, so a global holding no number reads as 0.
int GlobalInt(Context* context, const char* name) { return VariantInt(context->GetGlobalVar(name)); }

SharedPtr<BaseEffect> CreateEffect(const Vector<EffectClass>& classes, Context* context, Scene* scene,
                                   const JSONValue& description) {
  const String& name = description.Get("name").GetString();
  const EffectClass* found = nullptr;
  for (const EffectClass& row : classes)
    if (name == row.name) {
      found = &row;
      break;
    }
  if (!found) {
    RUDI3R_LOGERROR("Invalid effect name: '" + name + "'");
    return SharedPtr<BaseEffect>();
  }
  const JSONValue& nface = description.Get("nface");
  const double face = nface.IsNumber() ? nface.GetDouble() : 0.0;
  // Truncation toward zero follows, so the open interval leaves just slots 0 and 1: -0.5 becomes 0
  // and 1.9 becomes 1. The negated test also refuses NaN.
  if (!(face > -1.0 && face < 2.0)) {
    RUDI3R_LOGERROR("Failed to init effect '" + name + "' : nface is out of range");
    return SharedPtr<BaseEffect>();
  }
  // A known name whose class this build lacks cannot be initialised.
  if (!found->make) {
    RUDI3R_LOGERROR("Failed to init effect '" + name + "'");
    return SharedPtr<BaseEffect>();
  }
  SharedPtr<BaseEffect> effect(found->make(context));
  effect->scene_ = scene;
  effect->nface_ = static_cast<int>(face);
  // The constructor hashed the name of slot 0, so the hash has to follow nface_ here, before Init
  // can look at it.
  effect->faceNodeName_ = FACE_NODE_NAME(static_cast<unsigned>(effect->nface_));
  if (!effect->Init(description)) {
    RUDI3R_LOGERROR("Failed to init effect '" + name + "'");
    return SharedPtr<BaseEffect>();
  }
  return effect;
}

SharedPtr<BaseEffect> BaseEffect::Create(Context* context, Scene* scene, const JSONValue& description) {
  return CreateEffect(ProductEffectClasses(), context, scene, description);
}

bool AppendEffects(const Vector<EffectClass>& classes, Context* context, Scene* scene, const JSONValue& effects,
                   EffectList& list) {
  // The reset comes before the checks, so even a refused list restarts the numbering. A second
  // call on the same context hands out indices from 0 again.
  context->SetGlobalVar(kCurrentRenderPassIndex, 0);
  context->SetGlobalVar(kPreviousRenderPassIndex, -1);
  context->SetGlobalVar(kMainRenderPassAdded, false);
  if (!effects.IsArray()) return effects.IsNull();
  // Size counts disabled and nameless elements too.
  if (effects.Size() > kMaxEffects) {
    RUDI3R_LOGERROR("Too many effects (at most " + String(kMaxEffects) + ")");
    return false;
  }
  for (unsigned i = 0; i < effects.Size(); ++i) {
    const JSONValue& element = effects[i];
    const JSONValue& disabled = element.Get("disabled");
    // Only a JSON boolean disables an element; a number or string under this key does not.
    if (disabled.IsBool() && disabled.GetBool()) continue;
    // An element without a name is skipped quietly, while an unknown name ends the list in
    // CreateEffect.
    if (element.Get("name").IsNull()) continue;
    SharedPtr<BaseEffect> effect = CreateEffect(classes, context, scene, element);
    if (!effect) return false;
    list.Push(effect);
  }
  return true;
}

bool BaseEffect::InitRenderPass(const JSONValue& pass, const String& defaultFile) {
  auto* renderer = GetSubsystem<Renderer>();
  // A missing renderer gives a null target. The index is still assigned then, and the call fails
  // only if it gets as far as merging a file.
  return InitRenderPass(pass, defaultFile, renderer ? renderer->GetDefaultRenderPath() : nullptr);
}

// Picks the index first, then merges the file if that is still to be done. From a fresh list, two
// files of their own get 0 and 1, a following "same" gets 1 again, and the main pass file gets -1
// without using up a number.
bool BaseEffect::InitRenderPass(const JSONValue& pass, const String& defaultFile, RenderPath* target) {
  const String file = pass.IsString() ? pass.GetString() : defaultFile;
  // Leaves before any global changes, so the numbering of later effects is not disturbed.
  if (file.Empty()) return false;
  const int current = GlobalInt(context_, kCurrentRenderPassIndex);
  bool shared = false;
  int assigned;
  if (file == kMainPassFile) {
    assigned = -1;
  } else if (file == kSamePass) {
    assigned = GlobalInt(context_, kPreviousRenderPassIndex);
    shared = true;
  } else {
    assigned = current;
    context_->SetGlobalVar(kCurrentRenderPassIndex, current + 1);
  }
  renderPassIndex_ = assigned;
  // Recorded for the main pass as well, so a "same" right after it takes -1.
  context_->SetGlobalVar(kPreviousRenderPassIndex, assigned);
  String suffix;
  if (renderPassIndex_ >= 0) {
    // The effect that first received this index has the job of merging its file; merging again
    // would add its commands twice.
    if (shared) return true;
    suffix = String(renderPassIndex_);
  } else {
    const Variant& added = context_->GetGlobalVar(kMainRenderPassAdded);
    if (added.GetType() == VAR_BOOL && added.GetBool()) return true;
    context_->SetGlobalVar(kMainRenderPassAdded, true);
  }
  auto* cache = GetSubsystem<ResourceCache>();
  XMLFile* xml = cache ? cache->GetResource<XMLFile>(file) : nullptr;
  SharedPtr<RenderPath> loaded(new RenderPath());
  // Without a default render path there is nowhere to merge into.
  if (!xml || !loaded->Load(xml) || !target) {
    RUDI3R_LOGERROR("Failed to load RP file " + file);
    return false;
  }
  // Iterates over copies, so the loaded path keeps its plain names. With index 1 a pass "base"
  // becomes "base1", which keeps commands of different effects apart. Render targets are added
  // with their names unchanged.
  for (RenderPathCommand command : loaded->commands_) {
    command.pass_ += suffix;
    command.tag_ += suffix;
    target->AddCommand(command);
  }
  for (const RenderTargetInfo& info : loaded->renderTargets_) target->AddRenderTarget(info);
  return true;
}

}  // namespace mask
