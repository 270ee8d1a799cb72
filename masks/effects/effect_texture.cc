/*
 * Builds the material of an effect from a texture description and keeps its UV offsets up to date.
 * Init assembles the material step by step and stores it once techniques, textures and colours are
 * in place. For an atlas animation, engine updates advance the clock, the frame number picks a
 * cell, and ApplyUV writes the cell's offsets to the shader. Face and mouth events start or stop
 * that clock, and with auto mirroring the offsets are written at post-update instead.
 */
#include "effects/effect_texture.h"

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "effects/base_effect.h"
#include "effects/effect_json.h"
#include "render/mask_events.h"

namespace mask {

using namespace Rudi3R;

namespace {

// Index = texture unit.
const char* const kUnitKeys[MAX_TEXTURE_UNITS] = {
    "diffuse",  "normal",    "specular",   "emissive",   "environment", "volume", "custom1", "custom2",
    "lightramp", "lightshape", "shadowmap", "faceselect", "indirection", "depth",  "light",   "zone",
};

// Each name is both the key looked up in the description and the shader parameter it sets.
const char* const kColourParameters[] = {"MatDiffColor",     "FogColor",       "LightColor",
                                         "MatEmissiveColor", "MatEnvMapColor", "MatSpecColor"};

// "a" + " " + "b", without the space when a is empty.
String JoinDefines(const String& a, const String& b) { return a.Empty() ? b : a + " " + b; }

// A variant of another type counts as false.
bool BoolOf(const Variant& value) { return value.GetType() == VAR_BOOL && value.GetBool(); }

}  // namespace

// Gives the passes the same index text that InitRenderPass appends to the pass names of render
// path commands, so the two can match. Works on clones, because a technique from the resource
// cache may be shared with other materials.
void SuffixTechniquePasses(Material* material, int renderPassIndex) {
  const String suffix(renderPassIndex);
  for (unsigned i = 0; i < material->GetNumTechniques(); ++i) {
    // Taken by value, since SetTechnique below replaces this very entry.
    const TechniqueEntry entry = material->GetTechniques()[i];
    if (entry.technique_)
      material->SetTechnique(i, entry.technique_->Clone(String::EMPTY, suffix), entry.qualityLevel_,
                             entry.lodDistance_);
  }
}

EffectTexture::EffectTexture(Context* context) : Object(context) {}

EffectTexture::~EffectTexture() = default;

SharedPtr<EffectTexture> EffectTexture::Create(Context* context, const JSONValue& description, BaseEffect* owner) {
  SharedPtr<EffectTexture> texture(new EffectTexture(context));
  // A failed Init may leave the object half set up; returning null drops it.
  if (!texture->Init(description, owner)) return SharedPtr<EffectTexture>();
  return texture;
}

bool EffectTexture::Init(const JSONValue& description, BaseEffect* owner) {
  owner_ = owner;
  String names[MAX_TEXTURE_UNITS];
  String blendMode = "alpha";
  bool lit = false;
  unsigned renderOrder = 0;
  String shader, vsDefines, psDefines;
  if (description.IsString()) {
    names[TU_DIFFUSE] = description.GetString();
  } else if (description.IsObject()) {
    // "diffuse" is read after "texture" and wins when both are given, just as "blend" wins over
    // "blend_mode" below.
    if (description.Get("texture").IsString()) names[TU_DIFFUSE] = description.Get("texture").GetString();
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
      if (description.Get(kUnitKeys[unit]).IsString()) names[unit] = description.Get(kUnitKeys[unit]).GetString();
    lit = description.Get("lit").GetBool();
    if (description.Get("blend_mode").IsString()) blendMode = description.Get("blend_mode").GetString();
    if (description.Get("blend").IsString()) blendMode = description.Get("blend").GetString();
    animated_ = description.Get("animation").IsObject();
    renderOrder = RenderOrderFor(description.Get("render_order"));
    shader = description.Get("shader").GetString();
    // Common defines go in front of the stage's own: "A" and "B" become "A B".
    const String& common = description.Get("shader_defs").GetString();
    vsDefines = JoinDefines(common, description.Get("vs_shader_defs").GetString());
    psDefines = JoinDefines(common, description.Get("ps_shader_defs").GetString());
  } else {
    RUDI3R_LOGERROR("texture_desc is Null or invalid type");
    return false;
  }
  const bool texturePresent = !names[TU_DIFFUSE].Empty();
  auto* cache = GetSubsystem<ResourceCache>();
  SharedPtr<Material> material(new Material(context_));

  const JSONValue& materialFile = description.Get("material_file");
  if (materialFile.IsString()) {
    Material* loaded = cache ? cache->GetResource<Material>(materialFile.GetString()) : nullptr;
    if (!loaded) {
      RUDI3R_LOGERROR("Failed to load Material: " + materialFile.GetString());
      return false;
    }
    // The cached material may be in use elsewhere, so the changes below go to a clone.
    material = loaded->Clone();
  }

  TechniqueChoice choice =
      ChooseTechnique(blendMode, texturePresent, lit, shader, psDefines, description.Get("UseAlphaMask").GetBool(),
                      description.Get("UseAlphaTexture").GetBool());
  // Replaces only the technique; the shader and pixel defines from ChooseTechnique still apply.
  if (description.Get("technique").IsString()) choice.technique = description.Get("technique").GetString();
  if (!choice.technique.Empty()) {
    Technique* technique = cache ? cache->GetResource<Technique>(choice.technique) : nullptr;
    if (!technique) {
      RUDI3R_LOGERROR("Failed to load Technique: " + choice.technique);
      return false;
    }
    // Only entry 0 is replaced, so further entries of a loaded material file stay and go through
    // the steps below as well.
    material->SetTechnique(0, technique);
  }
  // The index is read once, here, so the owner's InitRenderPass has to run before its texture is
  // created. With -1 the pass names stay plain.
  if (owner_ && owner_->GetRenderPassIndex() >= 0) SuffixTechniquePasses(material, owner_->GetRenderPassIndex());
  if (!choice.shader.Empty() || !vsDefines.Empty() || !choice.psDefines.Empty()) {
    for (unsigned i = 0; i < material->GetNumTechniques(); ++i) {
      const TechniqueEntry entry = material->GetTechniques()[i];
      if (!entry.technique_) continue;
      // Shader and defines are set on the passes themselves, so without a clone the change would
      // reach every user of a cached technique.
      SharedPtr<Technique> clone = entry.technique_->Clone();
      for (Pass* pass : clone->GetPasses()) {
        if (!pass) continue;
        if (!choice.shader.Empty()) {
          pass->SetVertexShader(choice.shader);
          pass->SetPixelShader(choice.shader);
        }
        // Both define strings are written as soon as any of the three settings is present, even if
        // one of them is empty.
        pass->SetVertexShaderDefines(vsDefines);
        pass->SetPixelShaderDefines(choice.psDefines);
      }
      material->SetTechnique(i, clone, entry.qualityLevel_, entry.lodDistance_);
    }
  }
  for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) {
    if (names[unit].Empty()) continue;
    Texture2D* texture = cache ? cache->GetResource<Texture2D>(names[unit]) : nullptr;
    if (!texture) {
      RUDI3R_LOGERROR("Failed to load texture: " + names[unit]);
      return false;
    }
    material->SetTexture(static_cast<TextureUnit>(unit), texture);
  }
  Vector4 colour(1.0f, 1.0f, 1.0f, 1.0f);
  // Three numbers are enough and alpha then stays 1. A "MatDiffColor" key is read afterwards and
  // overrides "color".
  if (ReadVector4(description.Get("color"), colour, true)) material->SetShaderParameter("MatDiffColor", colour);
  for (const char* name : kColourParameters) {
    Vector4 value(1.0f, 1.0f, 1.0f, 1.0f);
    if (ReadVector4(description.Get(name), value, true)) material->SetShaderParameter(name, value);
  }
  // Zero leaves the material's own order in force.
  if (renderOrder) material->SetRenderOrder(static_cast<unsigned char>(renderOrder));
  material_ = material;

  autoMirror_ = description.Get("auto_mirror").GetBool();
  // The camera side arrives with source frames, so the offsets are rewritten at each post-update
  // rather than once.
  if (autoMirror_) {
    SubscribeToEvent(E_SRCFRAMEUPDATE, RUDI3R_HANDLER(EffectTexture, HandleUpdate));
    SubscribeToEvent(E_POSTUPDATE, RUDI3R_HANDLER(EffectTexture, HandleUpdate));
  }
  Vector3 u(1.0f, 0.0f, 0.0f), v(0.0f, 1.0f, 0.0f);
  // The third number is the offset and belongs in w, with z unused: [1, 0, 0.25] becomes (1, 0, 0,
  // 0.25).
  if (ReadVector3(description.Get("u_transform"), u, false)) uTransform_ = Vector4(u.x_, u.y_, 0.0f, u.z_);
  else uTransform_ = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
  if (ReadVector3(description.Get("v_transform"), v, false)) vTransform_ = Vector4(v.x_, v.y_, 0.0f, v.z_);
  else vTransform_ = Vector4(0.0f, 1.0f, 0.0f, 0.0f);

  // An animation needs the diffuse name as its texture; without one the description is treated as
  // a still image.
  if (texturePresent && animated_) {
    if (!SetupAnimation(description.Get("animation"), names[TU_DIFFUSE])) {
      RUDI3R_LOGERROR("Failed to setup animation");
      return false;
    }
    return true;
  }
  animated_ = false;
  // A still image gets its offsets once, here, with the identity as its frame. With auto mirroring
  // the post-update handler writes them.
  if (!autoMirror_) ApplyUV(false, Vector4(1.0f, 0.0f, 0.0f, 0.0f), Vector4(0.0f, 1.0f, 0.0f, 0.0f));
  return true;
}

bool EffectTexture::SetupAnimation(const JSONValue& animation, const String& textureName) {
  auto* cache = GetSubsystem<ResourceCache>();
  AtlasAnimationDesc desc;
  String error;
  const bool ok = ParseAtlasAnimation(
      animation, textureName,
      [cache](const String& name) { return cache && cache->GetResource<Texture2D>(name) != nullptr; }, desc, error);
  rows_ = desc.rows;
  cols_ = desc.cols;
  playOnce_ = desc.playOnce;
  triggerStart_ = desc.triggerStart;
  triggerStop_ = desc.triggerStop;
  // No atlas has this number, so the first frame binds its texture.
  currentAtlas_ = -1;
  // Without a start trigger the animation runs from the beginning; otherwise it waits for the
  // event.
  playing_ = triggerStart_.Empty();
  if (!ok) {
    RUDI3R_LOGERROR(error);
    return false;
  }
  atlasFiles_ = desc.atlasFiles;
  animationInfo_ = new ManualAnimationInfo(this, MakeFrameAnimation(context_, desc.keys),
                                           playOnce_ ? WM_ONCE : WM_LOOP, 1.0f);
  SubscribeToEvent(E_UPDATE, RUDI3R_HANDLER(EffectTexture, HandleUpdate));
  // Trigger events are matched by the owner's face slot, so a texture without an owner does not
  // listen for them.
  if (owner_) {
    SubscribeToEvent(E_MOUTHTRIGGER, RUDI3R_HANDLER(EffectTexture, HandleUpdate));
    SubscribeToEvent(E_UPDATEFACEDETECTED, RUDI3R_HANDLER(EffectTexture, HandleUpdate));
  }
  return true;
}

// Each trigger name pairs one event kind with one state, for example "mouth_close" with a mouth
// event whose state is false. An empty trigger matches nothing.
bool EffectTexture::Fires(const String& trigger, bool face, bool state) const {
  if (face) return (trigger == "face_found" && state) || (trigger == "face_lost" && !state);
  return (trigger == "mouth_open" && state) || (trigger == "mouth_close" && !state);
}

void EffectTexture::Triggers(bool face, bool state) {
  // The playing_ tests keep a repeated event from rewinding a running animation. Start is handled
  // before stop, so if both name the same event, stop has the last word.
  if (Fires(triggerStart_, face, state) && !playing_) {
    animationInfo_->SetTime(0.0f);
    playing_ = true;
  }
  if (Fires(triggerStop_, face, state) && playing_) {
    animationInfo_->SetTime(0.0f);
    playing_ = false;
  }
}

void EffectTexture::HandleUpdate(StringHash eventType, VariantMap& eventData) {
  if (eventType == E_SRCFRAMEUPDATE) {
    mirror_ = BoolOf(eventData[SrcFrameUpdate::P_ISFRONTCAMERA]);
  } else if (eventType == E_POSTUPDATE) {
    // Post-update follows update in the engine's frame, so this uses the cell chosen in the same
    // frame.
    ApplyUV(mirror_, uFrame_, vFrame_);
  } else if (eventType == E_UPDATE) {
    if (!animationInfo_) return;
    if (playing_) {
      // Update reports the end of the run. A play-once animation then stops and rewinds, ready for
      // its next start trigger.
      if (animationInfo_->Update(VariantFloat(eventData[Update::P_TIMESTEP])) && playOnce_) {
        playing_ = false;
        animationInfo_->SetTime(0.0f);
      }
    } else {
      // A zero step evaluates the animation where it stands, so a stopped one does not move on.
      animationInfo_->Update(0.0f);
    }
    ApplyAnimationFrame(VariantInt(animationInfo_->GetValue()));
  } else if (eventType == E_UPDATEFACEDETECTED) {
    if (!owner_ || !animationInfo_ || VariantInt(eventData[UpdateFaceDetected::P_NFACE]) != owner_->GetFace()) return;
    const bool detected = BoolOf(eventData[UpdateFaceDetected::P_DETECTED]);
    // The event can repeat the same state; only a change between found and lost counts as a
    // trigger.
    if (detected == faceDetected_) return;
    Triggers(true, detected);
    faceDetected_ = detected;
  } else if (eventType == E_MOUTHTRIGGER) {
    if (!owner_ || !animationInfo_ || VariantInt(eventData[MouthTrigger::P_NFACE]) != owner_->GetFace()) return;
    Triggers(false, BoolOf(eventData[MouthTrigger::P_OPENED]));
  }
}

// Maps a running frame number to an atlas file and a cell in it, binds the file if needed and
// keeps the cell's offsets.
void EffectTexture::ApplyAnimationFrame(int frame) {
  if (rows_ <= 0 || cols_ <= 0 || atlasFiles_.Empty()) return;
  const AtlasCell cell = CellOfFrame(frame, rows_, cols_, static_cast<int>(atlasFiles_.Size()));
  if (cell.invalidAtlas >= 0) RUDI3R_LOGWARNING("Invalid atlas number: " + String(cell.invalidAtlas));
  // The texture is looked up only when the atlas changes, not for every frame within it.
  if (cell.atlas != currentAtlas_) {
    auto* cache = GetSubsystem<ResourceCache>();
    const String& name = atlasFiles_[cell.atlas];
    Texture2D* texture = cache ? cache->GetResource<Texture2D>(name) : nullptr;
    if (texture) {
      material_->SetTexture(TU_DIFFUSE, texture);
      currentAtlas_ = cell.atlas;
    } else {
      RUDI3R_LOGERROR("Invalid animated atlas file: '" + name + "'");
      // Forgetting the atlas makes the next frame try the lookup again.
      currentAtlas_ = -1;
    }
  }
  uFrame_ = cell.u;
  vFrame_ = cell.v;
  // With auto mirroring the stored offsets wait for post-update, which knows the mirror state.
  if (!autoMirror_) ApplyUV(false, uFrame_, vFrame_);
}

// Combines the description's fixed transform with the frame's cell and the mirror flag, and is the
// one place where the two offsets reach the material.
void EffectTexture::ApplyUV(bool mirror, const Vector4& u, const Vector4& v) {
  if (!material_) return;
  Vector4 outU, outV;
  CombineUV(mirror, uTransform_, vTransform_, u, v, outU, outV);
  material_->SetShaderParameter("UOffset", outU);
  material_->SetShaderParameter("VOffset", outV);
}

}  // namespace mask
