#pragma once

// Materials: how a piece of geometry is drawn. An ordered technique list (each entry usable from a quality level and
// a LOD distance on), textures by unit, named shader parameters with optional value animations, and a small render
// state (cull and shadow cull, fill, depth bias, render order).

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Graphics/ShadowParameters.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/Scene/ValueAnimation.h"

namespace Rudi3R
{

class JSONFile;
class JSONValue;
class Material;
class Pass;
class ResourceCache;
class XMLElement;
class XMLFile;
class Scene;
class Technique;
class Texture;

/// One entry of a material's technique list; copying shares the technique.
struct TechniqueEntry
{
    TechniqueEntry() noexcept;
    TechniqueEntry(Technique* tech, int qualityLevel, float lodDistance) noexcept;
    ~TechniqueEntry() noexcept;

    SharedPtr<Technique> technique_;
    /// Lowest material quality the entry applies at (signed).
    int qualityLevel_;
    /// LOD distance from which the entry applies.
    float lodDistance_;
};

/// A named shader parameter, the name kept as it was given.
struct MaterialShaderParameter
{
    String name_;
    Variant value_;
};

/// Plays one value animation into a material's shader parameter. Holds the material weakly.
class ShaderParameterAnimationInfo : public ValueAnimationInfo
{
public:
    ShaderParameterAnimationInfo(Material* target, const String& name, ValueAnimation* attributeAnimation,
                                 WrapMode wrapMode, float speed);
    ShaderParameterAnimationInfo(const ShaderParameterAnimationInfo& other);
    ~ShaderParameterAnimationInfo() override;

    const String& GetName() const { return name_; }

protected:
    void ApplyValue(const Variant& newValue) override;

private:
    String name_;
};

/// The kind of texture a texture's own XML description names by its root element ("texture", "cubemap",
/// "texture3d", "texturearray"): the class's type hash, zero when the file is missing, is no XML or names none.
StringHash ParseTextureTypeXml(ResourceCache* cache, String fileName);

/// "diffuse" ... "zone", by texture unit (null-terminated).
extern const char* textureUnitNames[];

/// The unit of a texture unit name (the full names, the aliases "diff", "albedo", "norm", "spec", "env", or a number
/// of one or two digits clamped to 0..15); MAX_TEXTURE_UNITS, with an error line, for anything else.
TextureUnit ParseTextureUnitName(String name);

/// The longest technique list a material keeps: the count comes from scripts, and no material needs more.
static const unsigned MAX_MATERIAL_TECHNIQUES = 65536;

/// A material resource. Parameter changes refresh the parameter hash (which lets the render pipeline skip uploading
/// an equal set again) and the memory use, except inside batched updates, which refresh once at the end. Parameter
/// animations follow the scene's "AttributeAnimationUpdate" when a live scene was set, else the global "Update"; the
/// material listens only while it has a running animation. Engine main thread only.
class Material : public Resource
{
    RUDI3R_OBJECT(Material, Resource)

public:
    explicit Material(Context* context);
    ~Material() override;
    /// The factory only; a material has no attributes.
    static void RegisterObject(Context* context);

    /// Parses the stream as XML then JSON (".xml" names) or JSON then XML (other names) and keeps the document for
    /// EndLoad; both failing leaves the defaults. Without a graphics device nothing is read.
    bool BeginLoad(Deserializer& source) override;
    bool BeginLoadXML(Deserializer& source);
    bool BeginLoadJSON(Deserializer& source);
    /// Applies the kept document and drops it.
    bool EndLoad() override;
    /// Both start from the defaults; a parameter animation that does not load ends the load with false.
    bool Load(const XMLElement& source);
    bool Load(const JSONValue& source);
    /// Always XML, root "material".
    bool Save(Serializer& dest) const override;
    bool Save(XMLElement& dest) const;
    bool Save(JSONValue& dest) const;

    /// One default technique entry, no textures, the eight default parameters, the default render state. Parameter
    /// animations and the scene stay.
    void ResetToDefaults();
    /// 0 is ignored; more than MAX_MATERIAL_TECHNIQUES is refused with an error line. New entries have no technique.
    void SetNumTechniques(unsigned num);
    void SetTechnique(unsigned index, Technique* tech, unsigned qualityLevel = 0, float lodDistance = 0.0f);
    /// Greatest LOD distance first, then greatest quality level.
    void SortTechniques();
    /// Units above 15 are ignored; a null texture clears the unit.
    void SetTexture(TextureUnit unit, Texture* texture);
    /// Names match without regard to case and keep their first place in the order.
    void SetShaderParameter(const String& name, const Variant& value);
    void RemoveShaderParameter(const String& name);
    /// Rotation in degrees, about (0.5, 0.5); written to "UOffset" and "VOffset".
    void SetUVTransform(const Vector2& offset, float rotation, const Vector2& repeat);
    void SetUVTransform(const Vector2& offset, float rotation, float repeat);
    void SetCullMode(CullMode mode) { cullMode_ = mode; }
    void SetShadowCullMode(CullMode mode) { shadowCullMode_ = mode; }
    void SetFillMode(FillMode mode) { fillMode_ = mode; }
    /// Clamped into the valid ranges.
    void SetDepthBias(const BiasParameters& parameters);
    void SetRenderOrder(unsigned char order) { renderOrder_ = order; }
    void MarkForAuxView(unsigned frameNumber) { auxViewFrameNumber_ = frameNumber; }
    void ReleaseShaders();
    /// Techniques, parameters (with their hash), textures, flags and render state except the depth bias; no
    /// animations and no scene.
    SharedPtr<Material> Clone(const String& cloneName = String::EMPTY) const;

    /// Attaches (or, with no animation, removes) the animation of an existing parameter. The same animation again
    /// changes only the wrap mode and speed; a negative speed given here plays as 0.
    void SetShaderParameterAnimation(const String& name, ValueAnimation* animation, WrapMode wrapMode = WM_LOOP,
                                     float speed = 1.0f);
    void SetShaderParameterAnimationWrapMode(const String& name, WrapMode wrapMode);
    /// Stored as given.
    void SetShaderParameterAnimationSpeed(const String& name, float speed);
    /// Moves the animation updates to the scene's "AttributeAnimationUpdate" (or, with none, to "Update").
    void SetScene(Scene* scene);

    unsigned GetNumTechniques() const { return techniques_.Size(); }
    const Vector<TechniqueEntry>& GetTechniques() const { return techniques_; }
    const TechniqueEntry& GetTechniqueEntry(unsigned index) const;
    Technique* GetTechnique(unsigned index) const;
    Pass* GetPass(unsigned index, const String& passName) const;
    Texture* GetTexture(TextureUnit unit) const;
    const HashMap<TextureUnit, SharedPtr<Texture>>& GetTextures() const { return textures_; }
    const Variant& GetShaderParameter(const String& name) const;
    const HashMap<StringHash, MaterialShaderParameter>& GetShaderParameters() const { return shaderParameters_; }
    ShaderParameterAnimationInfo* GetShaderParameterAnimationInfo(const String& name) const;
    ValueAnimation* GetShaderParameterAnimation(const String& name) const;
    WrapMode GetShaderParameterAnimationWrapMode(const String& name) const;
    float GetShaderParameterAnimationSpeed(const String& name) const;
    CullMode GetCullMode() const { return cullMode_; }
    CullMode GetShadowCullMode() const { return shadowCullMode_; }
    FillMode GetFillMode() const { return fillMode_; }
    const BiasParameters& GetDepthBias() const { return depthBias_; }
    unsigned char GetRenderOrder() const { return renderOrder_; }
    unsigned GetAuxViewFrameNumber() const { return auxViewFrameNumber_; }
    bool GetOcclusion() const { return occlusion_; }
    bool GetSpecular() const { return specular_; }
    Scene* GetScene() const;
    unsigned GetShaderParameterHash() const { return shaderParameterHash_; }
    /// Whether the material listens for animation updates now.
    bool IsSubscribed() const { return subscribed_; }

    /// The unit's name; empty for MAX_TEXTURE_UNITS.
    static String GetTextureUnitName(TextureUnit unit);
    /// A Bool for a text that starts with a letter, else a Float, Vector2/3/4 or matrix by element count.
    static Variant ParseShaderParameterValue(const String& value);

protected:
    /// Parameter changes leave the hash and memory use alone until it is cleared again.
    void SetBatchedParameterUpdate(bool enable) { batchedParameterUpdate_ = enable; }
    void CheckOcclusion();
    void RefreshShaderParameterHash();
    void RefreshMemoryUse();

private:
    void UpdateEventSubscription();
    void HandleAttributeAnimationUpdate(StringHash eventType, VariantMap& eventData);

    Vector<TechniqueEntry> techniques_;
    HashMap<TextureUnit, SharedPtr<Texture>> textures_;
    HashMap<StringHash, MaterialShaderParameter> shaderParameters_;
    HashMap<StringHash, SharedPtr<ShaderParameterAnimationInfo>> shaderParameterAnimationInfos_;
    CullMode cullMode_;
    CullMode shadowCullMode_;
    FillMode fillMode_;
    BiasParameters depthBias_;
    unsigned char renderOrder_;
    unsigned auxViewFrameNumber_;
    unsigned shaderParameterHash_;
    bool occlusion_;
    bool specular_;
    bool subscribed_;
    bool batchedParameterUpdate_;
    WeakPtr<Scene> scene_;
    /// The document parsed by BeginLoad, applied by EndLoad.
    SharedPtr<XMLFile> loadXMLFile_;
    SharedPtr<JSONFile> loadJSONFile_;
};

}
