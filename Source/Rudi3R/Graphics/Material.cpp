/*
 * Holds what a surface is drawn with: techniques by quality and distance, textures by unit, named
 * shader parameters and the raster state. Changes go through setters that keep derived state in
 * step: the technique setter recomputes the occlusion flag, while the parameter setters update the
 * specular flag, the parameter hash and the memory figure. Animated parameters are kept as records
 * keyed by name hash. While there are records, the material listens to its scene's animation
 * event, or to the global update event without a scene, and each tick feeds new values back
 * through SetShaderParameter.
 */
#include "Rudi3R/Graphics/Material.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <cctype>

namespace Rudi3R
{

// The position in this list is the TextureUnit value: ParseTextureUnitName casts the found index
// to a unit and GetTextureUnitName indexes with the unit. Reordering it, or inserting a name
// without changing the enum to match, would bind textures to the wrong units.
const char* textureUnitNames[] = {"diffuse",    "normal",      "specular",    "emissive", "environment", "volume",
                                  "custom1",    "custom2",     "lightramp",   "lightshape", "shadowmap",
                                  "faceselect", "indirection", "depth",       "light",    "zone",        nullptr};

namespace
{

// Used by ResetToDefaults when there is no Renderer to supply a default technique.
const char* DEFAULT_TECHNIQUE = "Techniques/NoTexture.xml";

// GetTechniqueEntry returns a reference, so an index out of range needs an object that outlives
// the call. Its technique is null.
const TechniqueEntry noEntry;

// A second, shorter spelling accepted for a unit.
struct TextureUnitAlias
{
    const char* name;
    TextureUnit unit;
};

// Compared with a name already lowercased and trimmed, so an entry containing capitals would never
// match.
const TextureUnitAlias textureUnitAliases[] = {
    {"diff", TU_DIFFUSE}, {"albedo", TU_DIFFUSE}, {"norm", TU_NORMAL}, {"spec", TU_SPECULAR}, {"env", TU_ENVIRONMENT},
};

// Orders by larger LOD distance first, then by higher quality. For example (distance 0, quality
// 1), (50, 0), (0, 2) sorts to (50, 0), (0, 2), (0, 1). Equal entries compare false both ways, as
// a sort predicate must.
bool CompareTechniqueEntries(const TechniqueEntry& lhs, const TechniqueEntry& rhs)
{
    if (lhs.lodDistance_ != rhs.lodDistance_)
        return lhs.lodDistance_ > rhs.lodDistance_;
    return lhs.qualityLevel_ > rhs.qualityLevel_;
}

/// h = h * 65599 + byte over everything written, without keeping the bytes. Four bytes at a time fold into one
/// multiplication by 65599^4 on the dependency chain; the result is the same as byte by byte (mod 2^32).
class ParameterHasher : public Serializer
{
public:
    // The hash carries over from call to call, so how the bytes are split between writes does not
    // change the result. Bytes 1 then 2 give 1, then 1 * 65599 + 2 = 65601, whether written
    // together or apart.
    unsigned Write(const void* data, unsigned size) override
    {
        // Unsigned arithmetic wraps by definition, and the powers rely on it: 65599 squared is
        // already above 2^32.
        const unsigned M1 = 65599u, M2 = M1 * M1, M3 = M2 * M1, M4 = M3 * M1;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        unsigned i = 0;
        // Written as i + 4 <= size because size - 4 would wrap to a huge number for writes shorter
        // than four bytes.
        for (; i + 4 <= size; i += 4)
            hash_ = hash_ * M4 + bytes[i] * M3 + bytes[i + 1] * M2 + bytes[i + 2] * M1 + bytes[i + 3];
        // The zero to three bytes left over are folded in one at a time.
        for (; i < size; ++i)
            hash_ = hash_ * M1 + bytes[i];
        // Reports the whole size as written, since hashing cannot run short.
        return size;
    }
    unsigned Hash() const { return hash_; }

private:
    unsigned hash_{0};
};

/// An event's "TimeStep" as a float: a Float as it is, a Double or an Int converted, anything else 0.
float TimeStepOf(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_FLOAT: return value.GetFloat();
    case VAR_DOUBLE: return (float)value.GetDouble();
    case VAR_INT: return (float)value.GetInt();
    default: return 0.0f;
    }
}

}

TechniqueEntry::TechniqueEntry() noexcept : qualityLevel_(0), lodDistance_(0.0f)
{
}

TechniqueEntry::TechniqueEntry(Technique* tech, int qualityLevel, float lodDistance) noexcept
    : technique_(tech), qualityLevel_(qualityLevel), lodDistance_(lodDistance)
{
}

TechniqueEntry::~TechniqueEntry() noexcept = default;

ShaderParameterAnimationInfo::ShaderParameterAnimationInfo(Material* target, const String& name,
                                                           ValueAnimation* attributeAnimation, WrapMode wrapMode,
                                                           float speed)
    : ValueAnimationInfo(target, attributeAnimation, wrapMode, speed), name_(name)
{
}

ShaderParameterAnimationInfo::ShaderParameterAnimationInfo(const ShaderParameterAnimationInfo& other)
    : ValueAnimationInfo(other), name_(other.name_)
{
}

ShaderParameterAnimationInfo::~ShaderParameterAnimationInfo() = default;

// Goes through SetShaderParameter, so an animated value also updates the specular flag and the
// hash. The cast holds because the constructor accepts only a Material as target; a null target is
// skipped.
void ShaderParameterAnimationInfo::ApplyValue(const Variant& newValue)
{
    if (Material* material = static_cast<Material*>(target_.Get()))
        material->SetShaderParameter(name_, newValue);
}

// Tries the full names, then the aliases, then a short number, so " Diff " becomes "diff" and
// gives TU_DIFFUSE. Failure is logged and returns MAX_TEXTURE_UNITS, which SetTexture ignores.
TextureUnit ParseTextureUnitName(String name)
{
    name = name.ToLower().Trimmed();
    unsigned unit = GetStringListIndex(name.CString(), textureUnitNames, MAX_TEXTURE_UNITS);
    if (unit != MAX_TEXTURE_UNITS)
        return (TextureUnit)unit;
    for (const TextureUnitAlias& alias : textureUnitAliases)
    {
        if (name == alias.name)
            return alias.unit;
    }
    // Names of one or two characters are read as a unit number and clamped into range, so "-5"
    // gives unit 0 instead of an error.
    if (name.Length() < 3)
        return (TextureUnit)Clamp(ToInt(name), 0, MAX_TEXTURE_UNITS - 1);
    RUDI3R_LOGERROR("Unknown texture unit name " + name);
    return MAX_TEXTURE_UNITS;
}

// The cull modes, fill mode and render order are absent from the initialiser list because
// ResetToDefaults assigns them.
Material::Material(Context* context)
    : Resource(context), auxViewFrameNumber_(0), shaderParameterHash_(0), occlusion_(true), specular_(false),
      subscribed_(false), batchedParameterUpdate_(false)
{
    ResetToDefaults();
}

Material::~Material() = default;

void Material::RegisterObject(Context* context)
{
    context->RegisterFactory<Material>();
}

// The technique list is sized first because SetTechnique ignores an index beyond its end.
void Material::ResetToDefaults()
{
    SetNumTechniques(1);
    // The renderer keeps the default technique (and may have been given another one).
    Renderer* renderer = GetSubsystem<Renderer>();
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // With neither a renderer nor a cache the entry is set with a null technique, which the
    // getters and CheckOcclusion tolerate.
    if (renderer)
        SetTechnique(0, renderer->GetDefaultTechnique());
    else
        SetTechnique(0, cache ? cache->GetResource<Technique>(DEFAULT_TECHNIQUE) : nullptr);

    textures_.Clear();

    // Holds back the hash and memory refresh that each SetShaderParameter call would otherwise
    // run; both are done once at the end.
    batchedParameterUpdate_ = true;
    shaderParameters_.Clear();
    SetShaderParameter("UOffset", Vector4(1.0f, 0.0f, 0.0f, 0.0f));
    SetShaderParameter("VOffset", Vector4(0.0f, 1.0f, 0.0f, 0.0f));
    SetShaderParameter("MatDiffColor", Vector4::ONE);
    SetShaderParameter("MatEmissiveColor", Vector3::ZERO);
    SetShaderParameter("MatEnvMapColor", Vector3::ONE);
    // Black specular also turns specular_ off again after a reset, since clearing the map does not
    // touch the flag. The alpha of 1 does not count.
    SetShaderParameter("MatSpecColor", Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    SetShaderParameter("Roughness", 0.5f);
    SetShaderParameter("Metallic", 0.0f);
    batchedParameterUpdate_ = false;

    cullMode_ = CULL_CCW;
    shadowCullMode_ = CULL_CCW;
    fillMode_ = FILL_SOLID;
    depthBias_ = BiasParameters(0.0f, 0.0f);
    renderOrder_ = 128;

    RefreshShaderParameterHash();
    RefreshMemoryUse();
}

// Zero is ignored, so this call cannot empty the list. A count above the maximum is logged and
// leaves the list as it was.
void Material::SetNumTechniques(unsigned num)
{
    if (!num)
        return;
    if (num > MAX_MATERIAL_TECHNIQUES)
    {
        RUDI3R_LOGERROR(ToString("Can not make %u techniques: at most %u", num, MAX_MATERIAL_TECHNIQUES));
        return;
    }
    techniques_.Resize(num);
    RefreshMemoryUse();
}

// Replaces the whole entry, so quality and distance must be passed again when only the technique
// changes. An index out of range is ignored.
void Material::SetTechnique(unsigned index, Technique* tech, unsigned qualityLevel, float lodDistance)
{
    if (index >= techniques_.Size())
        return;
    techniques_[index] = TechniqueEntry(tech, (int)qualityLevel, lodDistance);
    // The flag depends on all entries, not just the new one, so the list is scanned again.
    CheckOcclusion();
}

void Material::SortTechniques()
{
    Sort(techniques_.Begin(), techniques_.End(), CompareTechniqueEntries);
}

// A null texture erases the unit's entry rather than storing a null.
void Material::SetTexture(TextureUnit unit, Texture* texture)
{
    if (unit >= MAX_TEXTURE_UNITS)
        return;
    if (texture)
        textures_[unit] = texture;
    else
        textures_.Erase(unit);
}

void Material::SetShaderParameter(const String& name, const Variant& value)
{
    StringHash nameHash(name);
    // Creates the parameter if it is new and overwrites it otherwise.
    MaterialShaderParameter& parameter = shaderParameters_[nameHash];
    parameter.name_ = name;
    parameter.value_ = value;

    if (nameHash == PSP_MATSPECCOLOR)
    {
        VariantType type = value.GetType();
        if (type == VAR_VECTOR3)
        {
            const Vector3& color = value.GetVector3();
            // One positive colour channel is enough to turn specular on.
            specular_ = color.x_ > 0.0f || color.y_ > 0.0f || color.z_ > 0.0f;
        }
        else if (type == VAR_VECTOR4)
        {
            const Vector4& color = value.GetVector4();
            specular_ = color.x_ > 0.0f || color.y_ > 0.0f || color.z_ > 0.0f;
        }
    }

    // While batching, the caller must refresh the hash and memory use itself, as ResetToDefaults
    // does.
    if (!batchedParameterUpdate_)
    {
        RefreshShaderParameterHash();
        RefreshMemoryUse();
    }
}

// Removing the specular colour leaves nothing to light with, so the flag is cleared too.
void Material::RemoveShaderParameter(const String& name)
{
    StringHash nameHash(name);
    shaderParameters_.Erase(nameHash);
    if (nameHash == PSP_MATSPECCOLOR)
        specular_ = false;
    RefreshShaderParameterHash();
    RefreshMemoryUse();
}

// Builds two rows that turn the UV about the texture's centre, scale it by repeat, then add
// offset. Rotation is in degrees. For 90 degrees, repeat 1 and no offset, c = 0 and s = 1: U is
// (0, 1, 0, 0) and V is (-1, 0, 0, 1), so (0.5, 0.5) maps to itself.
void Material::SetUVTransform(const Vector2& offset, float rotation, const Vector2& repeat)
{
    float angle = rotation * 0.017453292f;
    float c = cosf(angle);
    float s = sinf(angle);
    SetShaderParameter("UOffset", Vector4(repeat.x_ * c, repeat.x_ * s, 0.0f,
                                          repeat.x_ * (0.5f - 0.5f * (c + s)) + offset.x_));
    // 0 - x rather than -x: no rotation must give +0, the default's bytes (and so its hash).
    SetShaderParameter("VOffset", Vector4(0.0f - repeat.y_ * s, repeat.y_ * c, 0.0f,
                                          repeat.y_ * (0.5f - 0.5f * (c - s)) + offset.y_));
}

void Material::SetUVTransform(const Vector2& offset, float rotation, float repeat)
{
    SetUVTransform(offset, rotation, Vector2(repeat, repeat));
}

void Material::SetDepthBias(const BiasParameters& parameters)
{
    depthBias_ = parameters;
    depthBias_.Validate();
}

// Acts on the technique objects themselves, so other materials holding the same techniques, such
// as clones, are affected too.
void Material::ReleaseShaders()
{
    for (const TechniqueEntry& entry : techniques_)
    {
        if (entry.technique_)
            entry.technique_->ReleaseShaders();
    }
}

// Techniques and textures are shared with the source by pointer, while the parameter map is
// copied, so later parameter changes on one side do not reach the other.
SharedPtr<Material> Material::Clone(const String& cloneName) const
{
    SharedPtr<Material> ret(new Material(context_));
    ret->SetName(cloneName);
    ret->techniques_ = techniques_;
    ret->shaderParameters_ = shaderParameters_;
    // The hash and the two flags are copied along with the data they derive from, so they need no
    // recomputation.
    ret->shaderParameterHash_ = shaderParameterHash_;
    ret->textures_ = textures_;
    ret->occlusion_ = occlusion_;
    ret->specular_ = specular_;
    ret->cullMode_ = cullMode_;
    ret->shadowCullMode_ = shadowCullMode_;
    ret->fillMode_ = fillMode_;
    ret->renderOrder_ = renderOrder_;
    ret->RefreshMemoryUse();
    return ret;
}

// A null animation removes the record. An animation can only start on a parameter that already
// exists; otherwise an error is logged and nothing changes.
void Material::SetShaderParameterAnimation(const String& name, ValueAnimation* animation, WrapMode wrapMode,
                                           float speed)
{
    StringHash nameHash(name);
    ShaderParameterAnimationInfo* info = GetShaderParameterAnimationInfo(name);
    if (animation)
    {
        // The same animation again only adjusts the existing record, instead of replacing it with
        // a new one.
        if (info && info->GetAnimation() == animation)
        {
            info->SetWrapMode(wrapMode);
            info->SetSpeed(speed);
            return;
        }
        if (!shaderParameters_.Contains(nameHash))
        {
            RUDI3R_LOGERROR(GetName() + " has no shader parameter: " + name);
            return;
        }
        // Replacing the record makes a running update pass skip the old one, because the pass
        // compares record pointers.
        shaderParameterAnimationInfos_[nameHash] = new ShaderParameterAnimationInfo(this, name, animation, wrapMode,
                                                                                   speed);
    }
    else if (info)
        shaderParameterAnimationInfos_.Erase(nameHash);
    // The first record added starts the event subscription, and the last one removed ends it.
    UpdateEventSubscription();
}

void Material::SetShaderParameterAnimationWrapMode(const String& name, WrapMode wrapMode)
{
    if (ShaderParameterAnimationInfo* info = GetShaderParameterAnimationInfo(name))
        info->SetWrapMode(wrapMode);
}

void Material::SetShaderParameterAnimationSpeed(const String& name, float speed)
{
    if (ShaderParameterAnimationInfo* info = GetShaderParameterAnimationInfo(name))
        info->SetSpeed(speed);
}

// The subscription is bound to a particular sender, so it is dropped and made anew. Both events
// are released because either may be in use, and scene_ must change before UpdateEventSubscription
// reads it.
void Material::SetScene(Scene* scene)
{
    UnsubscribeFromEvent(E_UPDATE);
    UnsubscribeFromEvent(E_ATTRIBUTEANIMATIONUPDATE);
    subscribed_ = false;
    scene_ = scene;
    UpdateEventSubscription();
}

const TechniqueEntry& Material::GetTechniqueEntry(unsigned index) const
{
    return index < techniques_.Size() ? techniques_[index] : noEntry;
}

Technique* Material::GetTechnique(unsigned index) const
{
    return index < techniques_.Size() ? techniques_[index].technique_.Get() : nullptr;
}

Pass* Material::GetPass(unsigned index, const String& passName) const
{
    Technique* tech = GetTechnique(index);
    return tech ? tech->GetPass(passName) : nullptr;
}

Texture* Material::GetTexture(TextureUnit unit) const
{
    HashMap<TextureUnit, SharedPtr<Texture>>::ConstIterator i = textures_.Find(unit);
    return i != textures_.End() ? i->second_.Get() : nullptr;
}

const Variant& Material::GetShaderParameter(const String& name) const
{
    HashMap<StringHash, MaterialShaderParameter>::ConstIterator i = shaderParameters_.Find(StringHash(name));
    return i != shaderParameters_.End() ? i->second_.value_ : Variant::EMPTY;
}

ShaderParameterAnimationInfo* Material::GetShaderParameterAnimationInfo(const String& name) const
{
    HashMap<StringHash, SharedPtr<ShaderParameterAnimationInfo>>::ConstIterator i =
        shaderParameterAnimationInfos_.Find(StringHash(name));
    return i != shaderParameterAnimationInfos_.End() ? i->second_.Get() : nullptr;
}

ValueAnimation* Material::GetShaderParameterAnimation(const String& name) const
{
    ShaderParameterAnimationInfo* info = GetShaderParameterAnimationInfo(name);
    return info ? info->GetAnimation() : nullptr;
}

// Without a record this gives WM_LOOP, and the speed getter gives 0.
WrapMode Material::GetShaderParameterAnimationWrapMode(const String& name) const
{
    ShaderParameterAnimationInfo* info = GetShaderParameterAnimationInfo(name);
    return info ? info->GetWrapMode() : WM_LOOP;
}

float Material::GetShaderParameterAnimationSpeed(const String& name) const
{
    ShaderParameterAnimationInfo* info = GetShaderParameterAnimationInfo(name);
    return info ? info->GetSpeed() : 0.0f;
}

Scene* Material::GetScene() const
{
    return scene_.Get();
}

String Material::GetTextureUnitName(TextureUnit unit)
{
    // The unsigned cast lets one comparison reject negative values as well.
    return (unsigned)unit < MAX_TEXTURE_UNITS ? String(textureUnitNames[unit]) : String::EMPTY;
}

// Text starting with a letter is a boolean, decided by that letter alone: "true" and "Yes" give
// true, "false" gives false. Other text is handed to ToVectorVariant.
Variant Material::ParseShaderParameterValue(const String& value)
{
    String valueTrimmed = value.Trimmed();
    // isalpha and tolower are undefined for negative values other than EOF, hence the casts for
    // non-ASCII bytes.
    if (!valueTrimmed.Empty() && isalpha((unsigned char)valueTrimmed[0]))
    {
        char first = (char)tolower((unsigned char)valueTrimmed[0]);
        return Variant(first == 't' || first == 'y');
    }
    return ToVectorVariant(valueTrimmed);
}

// One technique whose "base" pass writes depth without an alpha mask is enough for the material to
// count as an occluder, even if the others do not qualify.
void Material::CheckOcclusion()
{
    occlusion_ = false;
    for (const TechniqueEntry& entry : techniques_)
    {
        if (!entry.technique_)
            continue;
        Pass* pass = entry.technique_->GetPass("base");
        if (pass && pass->GetDepthWrite() && !pass->GetAlphaMask())
            occlusion_ = true;
    }
}

// Hashes each parameter's name hash and value in map order. Must run after a change to the
// parameters, or the stored hash describes the old ones.
void Material::RefreshShaderParameterHash()
{
    ParameterHasher hasher;
    for (HashMap<StringHash, MaterialShaderParameter>::ConstIterator i = shaderParameters_.Begin();
         i != shaderParameters_.End(); ++i)
    {
        hasher.WriteStringHash(i->first_);
        hasher.WriteVariant(i->second_.value_);
    }
    shaderParameterHash_ = hasher.Hash();
}

// An estimate from the container sizes; textures and animation records are not counted.
void Material::RefreshMemoryUse()
{
    SetMemoryUse((unsigned)(sizeof(Material) + techniques_.Size() * sizeof(TechniqueEntry) +
                            shaderParameters_.Size() * sizeof(MaterialShaderParameter)));
}

// Acts only when subscribed_ disagrees with whether records exist, so repeated calls are harmless.
// A change of scene alone is not noticed here, which is why SetScene clears the flag first.
void Material::UpdateEventSubscription()
{
    if (!shaderParameterAnimationInfos_.Empty() && !subscribed_)
    {
        if (Scene* scene = scene_.Get())
            SubscribeToEvent(scene, E_ATTRIBUTEANIMATIONUPDATE,
                             RUDI3R_HANDLER(Material, HandleAttributeAnimationUpdate));
        else
            SubscribeToEvent(E_UPDATE, RUDI3R_HANDLER(Material, HandleAttributeAnimationUpdate));
        subscribed_ = true;
    }
    else if (shaderParameterAnimationInfos_.Empty() && subscribed_)
    {
        UnsubscribeFromEvent(E_UPDATE);
        UnsubscribeFromEvent(E_ATTRIBUTEANIMATIONUPDATE);
        subscribed_ = false;
    }
}

// Advances the animations in two passes: update the records, then remove the finished ones. The
// self reference is taken only if the material is already reference counted; otherwise dropping it
// would take the count from one to zero and destroy an object that no pointer owns.
void Material::HandleAttributeAnimationUpdate(StringHash eventType, VariantMap& eventData)
{
    float timeStep = TimeStepOf(eventData[Update::P_TIMESTEP]);
    // The pass runs over a snapshot: an event frame's handler may add or remove records, or release the material.
    SharedPtr<Material> self(Refs() > 0 ? this : nullptr);
    Vector<SharedPtr<ShaderParameterAnimationInfo>> records;
    for (HashMap<StringHash, SharedPtr<ShaderParameterAnimationInfo>>::ConstIterator i =
             shaderParameterAnimationInfos_.Begin();
         i != shaderParameterAnimationInfos_.End(); ++i)
        records.Push(i->second_);

    // Finished records are collected first, so removal happens only after the whole snapshot has
    // been updated.
    Vector<SharedPtr<ShaderParameterAnimationInfo>> finished;
    for (const SharedPtr<ShaderParameterAnimationInfo>& info : records)
    {
        // A record a handler removed or replaced earlier in the pass no longer plays.
        if (GetShaderParameterAnimationInfo(info->GetName()) != info.Get())
            continue;
        if (info->Update(timeStep))
            finished.Push(info);
    }
    for (const SharedPtr<ShaderParameterAnimationInfo>& info : finished)
    {
        // Checked again because a handler run for a later record may have put a new animation
        // under this name, and that one must stay.
        if (GetShaderParameterAnimationInfo(info->GetName()) == info.Get())
            SetShaderParameterAnimation(info->GetName(), nullptr);
    }
}

}
