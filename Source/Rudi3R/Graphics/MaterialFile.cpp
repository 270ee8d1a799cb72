// Material files: the XML and JSON forms read through a kept document, written back in the same vocabulary.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <cmath>

namespace Rudi3R
{

namespace
{

// The low 8 bits of a JSON number truncated to an integer. The number comes from a file and may lie beyond any
// integer type, where a plain conversion is undefined; its remainder by 256 is exact in double arithmetic.
unsigned char LowByteOfNumber(double value)
{
    // NaN is the one value that differs from itself. It gives 0 here because converting it to an
    // integer below would be undefined.
    if (!(value == value))
        return 0;
    // fmod keeps the sign of its first operand, so low lies strictly between -256 and 256 and fits
    // an int. A value of 300.7 truncates to 300 and leaves 44; -1 leaves -1, which the next line
    // lifts to 255, the same byte an integer cast of -1 would give.
    double low = std::fmod(std::trunc(value), 256.0);
    return (unsigned char)(low < 0.0 ? (int)low + 256 : (int)low);
}

// Lower case, unlike the camera's attribute names of the same modes.
const char* materialFillModeNames[] = {"solid", "wireframe", "point", nullptr};

// The texture kinds a description's root element names, by lower-cased root name.
struct TextureKind
{
    const char* root;
    // Class name whose hash the lookup returns; the resource cache takes that hash as the type to
    // load.
    const char* typeName;
};
const TextureKind textureKinds[] = {
    {"texture", "Texture2D"},
    {"cubemap", "TextureCube"},
    {"texture3d", "Texture3D"},
    {"texturearray", "Texture2DArray"},
};

// The texture a material names for a unit: a description (".xml") by the kind it declares (a volume unit makes an
// unknown kind a volume texture; anything else, a plain 2D description included, is asked for as a cube texture),
// any other file as a 2D texture.
Texture* LoadMaterialTexture(ResourceCache* cache, TextureUnit unit, const String& name)
{
    StringHash type("Texture2D");
    if (GetExtension(name) == ".xml")
    {
        StringHash kind = ParseTextureTypeXml(cache, name);
        // A zero hash means the description named no known kind. The unit decides only in that
        // case: a volume unit whose file declares "cubemap" still gets a cube texture.
        if (!kind && unit == TU_VOLUMEMAP)
            kind = StringHash("Texture3D");
        type = kind == StringHash("Texture3D") || kind == StringHash("Texture2DArray") ? kind : StringHash("TextureCube");
    }
    // The downcast is unchecked. It relies on type being one of the four texture classes on every
    // path above. A null result passes through, and SetTexture then clears the unit.
    return static_cast<Texture*>(cache->GetResource(type, name));
}

}

StringHash ParseTextureTypeXml(ResourceCache* cache, String fileName)
{
    if (!cache)
        return StringHash();
    SharedPtr<File> file = cache->GetFile(fileName, false);
    if (!file)
        return StringHash();
    // The description is parsed into a temporary document that dies on return. Only its root name
    // is wanted here; the texture itself is requested from the cache afterwards by the caller.
    SharedPtr<XMLFile> xml(new XMLFile(cache->GetContext()));
    if (!xml->Load(*file))
        return StringHash();
    // Case and surrounding blanks in the root name do not matter, so "TextureCube" stays unknown
    // while "CubeMap" matches "cubemap".
    String root = xml->GetRoot().GetName().ToLower().Trimmed();
    for (const TextureKind& kind : textureKinds)
    {
        if (root == kind.root)
            return StringHash(kind.typeName);
    }
    return StringHash();
}

bool Material::BeginLoad(Deserializer& source)
{
    // Without a graphics device the load still counts as a success. EndLoad repeats this test,
    // because with no document kept it would otherwise report failure.
    if (!GetSubsystem<Graphics>())
        return true;
    bool xmlFirst = GetExtension(source.GetName(), true) == ".xml";
    // The first parser moves the stream, so the start is remembered and each attempt seeks back to
    // it. The start need not be 0 when the material sits inside a larger stream.
    unsigned start = source.GetPosition();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        source.Seek(start);
        // The comparison flips the order for the second attempt. For an ".xml" name, attempt 0
        // gives true == true and picks XML, then attempt 1 gives false == true and picks JSON; for
        // other names the two results swap.
        if ((attempt == 0) == xmlFirst ? BeginLoadXML(source) : BeginLoadJSON(source))
            return true;
    }
    ResetToDefaults();
    loadXMLFile_.Reset();
    loadJSONFile_.Reset();
    return false;
}

bool Material::BeginLoadXML(Deserializer& source)
{
    ResetToDefaults();
    // At most one document may be kept. EndLoad applies both if both are set, and the JSON one
    // would then replace whatever the XML one had loaded.
    loadJSONFile_.Reset();
    loadXMLFile_ = new XMLFile(context_);
    if (loadXMLFile_->Load(source))
        return true;
    // A document that failed to parse must not stay, or EndLoad would try to apply it.
    loadXMLFile_.Reset();
    return false;
}

bool Material::BeginLoadJSON(Deserializer& source)
{
    ResetToDefaults();
    loadXMLFile_.Reset();
    loadJSONFile_ = new JSONFile(context_);
    if (loadJSONFile_->Load(source))
        return true;
    loadJSONFile_.Reset();
    return false;
}

bool Material::EndLoad()
{
    if (!GetSubsystem<Graphics>())
        return true;
    // Stays false when no document was kept, so calling EndLoad without a successful BeginLoad
    // reports failure wherever a graphics device exists.
    bool success = false;
    if (loadXMLFile_)
        success = Load(loadXMLFile_->GetRoot());
    if (loadJSONFile_)
        success = Load(loadJSONFile_->GetRoot());
    // Dropped whether or not the load worked, which frees the parsed tree and keeps a later
    // EndLoad from applying it again.
    loadXMLFile_.Reset();
    loadJSONFile_.Reset();
    return success;
}

bool Material::Load(const XMLElement& source)
{
    // Resetting comes before the null test, so even a refused source leaves the material at its
    // defaults and not in its former state.
    ResetToDefaults();
    if (source.IsNull())
    {
        RUDI3R_LOGERROR("Can not load material from null XML element");
        return false;
    }
    ResourceCache* cache = GetSubsystem<ResourceCache>();

    // Removes the default entry that ResetToDefaults put in. If no technique in the source can be
    // loaded, the list therefore ends up empty.
    techniques_.Clear();
    for (XMLElement element = source.GetChild("technique"); element; element = element.GetNext("technique"))
    {
        Technique* tech = cache ? cache->GetResource<Technique>(element.GetAttribute("name")) : nullptr;
        if (!tech)
            continue;
        // Starts at quality 0 and distance 0, which are the values an element without these
        // attributes keeps.
        TechniqueEntry entry(tech, 0, 0.0f);
        if (element.HasAttribute("quality"))
            entry.qualityLevel_ = element.GetInt("quality");
        if (element.HasAttribute("loddistance"))
            entry.lodDistance_ = element.GetFloat("loddistance");
        techniques_.Push(entry);
    }
    // Entries were pushed in file order. Sorting puts the greatest LOD distance first, so the
    // order in the file matters at most between entries equal in both distance and quality.
    SortTechniques();

    for (XMLElement element = source.GetChild("texture"); element; element = element.GetNext("texture"))
    {
        // An element without a unit means diffuse, while an unknown unit name yields
        // MAX_TEXTURE_UNITS and the element is skipped. When two elements name the same unit, the
        // later one wins, even if its texture fails to load and so clears the unit.
        TextureUnit unit = element.HasAttribute("unit") ? ParseTextureUnitName(element.GetAttribute("unit")) : TU_DIFFUSE;
        if (unit < MAX_TEXTURE_UNITS && cache)
            SetTexture(unit, LoadMaterialTexture(cache, unit, element.GetAttribute("name")));
    }

    // Each SetShaderParameter would otherwise recompute the hash and memory use. Clearing the flag
    // does not refresh anything by itself, so the explicit refresh calls further down are needed.
    SetBatchedParameterUpdate(true);
    for (XMLElement element = source.GetChild("parameter"); element; element = element.GetNext("parameter"))
    {
        String value = element.GetAttribute("value");
        // A given type is used as it stands. Without one the text decides: "0.5 1" becomes a
        // Vector2 and "true" a Bool.
        SetShaderParameter(element.GetAttribute("name"), element.HasAttribute("type")
                                                             ? Variant(element.GetAttribute("type"), value)
                                                             : ParseShaderParameterValue(value));
    }
    SetBatchedParameterUpdate(false);

    // Must follow the parameters, since an animation can be attached only to a parameter that
    // already exists.
    for (XMLElement element = source.GetChild("parameteranimation"); element;
         element = element.GetNext("parameteranimation"))
    {
        SharedPtr<ValueAnimation> animation(new ValueAnimation(context_));
        if (!animation->LoadXML(element))
        {
            RUDI3R_LOGERROR("Could not load parameter animation");
            return false;
        }
        WrapMode wrapMode =
            (WrapMode)GetStringListIndex(element.GetAttribute("wrapmode").CString(), wrapModeNames, WM_LOOP, true);
        // The speed is always passed on from the element, so the default argument of 1.0 plays no
        // part here.
        SetShaderParameterAnimation(element.GetAttribute("name"), animation, wrapMode, element.GetFloat("speed"));
    }

    // Each render state element is optional: when it is absent, the value from ResetToDefaults
    // stays. A mode name not in the list falls back to the default index given in the call.
    if (XMLElement cull = source.GetChild("cull"))
        SetCullMode((CullMode)GetStringListIndex(cull.GetAttribute("value").CString(), cullModeNames, CULL_CCW));
    if (XMLElement shadowCull = source.GetChild("shadowcull"))
        SetShadowCullMode(
            (CullMode)GetStringListIndex(shadowCull.GetAttribute("value").CString(), cullModeNames, CULL_CCW));
    if (XMLElement fill = source.GetChild("fill"))
        SetFillMode(
            (FillMode)GetStringListIndex(fill.GetAttribute("value").CString(), materialFillModeNames, FILL_SOLID));
    if (XMLElement bias = source.GetChild("depthbias"))
        SetDepthBias(BiasParameters(bias.GetFloat("constant"), bias.GetFloat("slopescaled")));
    // The cast keeps the low 8 bits, so 300 becomes 44. The JSON form gives the same result
    // through LowByteOfNumber.
    if (XMLElement order = source.GetChild("renderorder"))
        SetRenderOrder((unsigned char)order.GetUInt("value"));

    RefreshShaderParameterHash();
    RefreshMemoryUse();
    // The techniques were pushed straight into the list and not set through SetTechnique, so the
    // occlusion check has to be run here.
    CheckOcclusion();
    return true;
}

bool Material::Load(const JSONValue& source)
{
    ResetToDefaults();
    if (source.IsNull())
    {
        RUDI3R_LOGERROR("Can not load material from null JSON element");
        return false;
    }
    ResourceCache* cache = GetSubsystem<ResourceCache>();

    techniques_.Clear();
    const JSONArray& techniques = source.Get("techniques").GetArrayItems();
    for (const JSONValue& element : techniques)
    {
        Technique* tech = cache ? cache->GetResource<Technique>(element.Get("name").GetString()) : nullptr;
        if (!tech)
            continue;
        TechniqueEntry entry(tech, 0, 0.0f);
        if (element.Contains("quality"))
            entry.qualityLevel_ = element.Get("quality").GetInt();
        if (element.Contains("loddistance"))
            entry.lodDistance_ = element.Get("loddistance").GetFloat();
        techniques_.Push(entry);
    }
    SortTechniques();

    // The unit is the member's key, so there is no diffuse default as in XML. An alias and a full
    // name, such as "diff" and "diffuse", are two members for one unit, and the one visited later
    // wins.
    for (const auto& pair : source.Get("textures").GetObjectMembers())
    {
        TextureUnit unit = ParseTextureUnitName(pair.first_);
        if (unit < MAX_TEXTURE_UNITS && cache)
            SetTexture(unit, LoadMaterialTexture(cache, unit, pair.second_.GetString()));
    }

    SetBatchedParameterUpdate(true);
    for (const auto& pair : source.Get("shaderParameters").GetObjectMembers())
    {
        const JSONValue& value = pair.second_;
        // Text has its type worked out from its content, and an object states its type. Other JSON
        // kinds match neither branch and set nothing, so a number must be written as text, such as
        // "0.5".
        if (value.IsString())
            SetShaderParameter(pair.first_, ParseShaderParameterValue(value.GetString()));
        else if (value.IsObject())
            SetShaderParameter(pair.first_, Variant(value.Get("type").GetString(), value.Get("value").GetString()));
    }
    SetBatchedParameterUpdate(false);

    // As in XML, this runs after the parameters because the animated parameter must exist.
    for (const auto& pair : source.Get("shaderParameterAnimations").GetObjectMembers())
    {
        SharedPtr<ValueAnimation> animation(new ValueAnimation(context_));
        if (!animation->LoadJSON(pair.second_))
        {
            RUDI3R_LOGERROR("Could not load parameter animation");
            return false;
        }
        WrapMode wrapMode = (WrapMode)GetStringListIndex(pair.second_.Get("wrapmode").GetString().CString(),
                                                         wrapModeNames, WM_LOOP, true);
        SetShaderParameterAnimation(pair.first_, animation, wrapMode, pair.second_.Get("speed").GetFloat());
    }

    if (source.Contains("cull"))
        SetCullMode((CullMode)GetStringListIndex(source.Get("cull").GetString().CString(), cullModeNames, CULL_CCW));
    if (source.Contains("shadowcull"))
        SetShadowCullMode(
            (CullMode)GetStringListIndex(source.Get("shadowcull").GetString().CString(), cullModeNames, CULL_CCW));
    if (source.Contains("fill"))
        SetFillMode((FillMode)GetStringListIndex(source.Get("fill").GetString().CString(), materialFillModeNames,
                                                 FILL_SOLID));
    if (source.Contains("depthbias"))
    {
        const JSONValue& bias = source.Get("depthbias");
        SetDepthBias(BiasParameters(bias.Get("constant").GetFloat(), bias.Get("slopescaled").GetFloat()));
    }
    // Read as a double so that LowByteOfNumber can reduce numbers beyond the range of an integer.
    if (source.Contains("renderorder"))
        SetRenderOrder(LowByteOfNumber(source.Get("renderorder").GetDouble()));

    RefreshShaderParameterHash();
    RefreshMemoryUse();
    CheckOcclusion();
    return true;
}

bool Material::Save(Serializer& dest) const
{
    SharedPtr<XMLFile> xml(new XMLFile(context_));
    XMLElement root = xml->CreateRoot("material");
    // The stream is written only after the whole tree was built, so an animation that can not be
    // saved leaves dest untouched.
    return Save(root) && xml->Save(dest);
}

bool Material::Save(XMLElement& dest) const
{
    if (dest.IsNull())
    {
        RUDI3R_LOGERROR("Can not save material to null XML element");
        return false;
    }
    for (const TechniqueEntry& entry : techniques_)
    {
        // SetNumTechniques can leave entries without a technique. They have no name to save, so
        // they are dropped and do not come back on loading.
        if (!entry.technique_)
            continue;
        XMLElement element = dest.CreateChild("technique");
        element.SetAttribute("name", entry.technique_->GetName());
        element.SetInt("quality", entry.qualityLevel_);
        element.SetFloat("loddistance", entry.lodDistance_);
    }
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
    {
        Texture* texture = GetTexture((TextureUnit)unit);
        if (!texture)
            continue;
        XMLElement element = dest.CreateChild("texture");
        element.SetAttribute("unit", textureUnitNames[unit]);
        // Only the name is stored, not the kind of texture. Loading finds the kind again through
        // LoadMaterialTexture.
        element.SetAttribute("name", texture->GetName());
    }
    for (const auto& pair : shaderParameters_)
    {
        XMLElement element = dest.CreateChild("parameter");
        element.SetAttribute("name", pair.second_.name_);
        // A buffer needs its type beside it, because its text alone would be read back as numbers.
        // Other values are saved as bare text and return as whatever ParseShaderParameterValue
        // makes of it.
        if (pair.second_.value_.GetType() == VAR_BUFFER)
            element.SetAttribute("type", "Buffer");
        element.SetAttribute("value", pair.second_.value_.ToString());
    }
    for (const auto& pair : shaderParameterAnimationInfos_)
    {
        const ShaderParameterAnimationInfo* info = pair.second_;
        XMLElement element = dest.CreateChild("parameteranimation");
        element.SetAttribute("name", info->GetName());
        // The animation writes into the same element that carries the name, wrap mode and speed,
        // as Load expects. On failure dest keeps the children added so far.
        if (!info->GetAnimation()->SaveXML(element))
            return false;
        element.SetAttribute("wrapmode", wrapModeNames[info->GetWrapMode()]);
        element.SetFloat("speed", info->GetSpeed());
    }
    // The render state is written even where it equals the defaults, so a saved material does not
    // depend on them when it is loaded.
    dest.CreateChild("cull").SetAttribute("value", cullModeNames[cullMode_]);
    dest.CreateChild("shadowcull").SetAttribute("value", cullModeNames[shadowCullMode_]);
    dest.CreateChild("fill").SetAttribute("value", materialFillModeNames[fillMode_]);
    XMLElement bias = dest.CreateChild("depthbias");
    bias.SetFloat("constant", depthBias_.constantBias_);
    bias.SetFloat("slopescaled", depthBias_.slopeScaledBias_);
    dest.CreateChild("renderorder").SetUInt("value", renderOrder_);
    return true;
}

bool Material::Save(JSONValue& dest) const
{
    JSONValue techniques;
    // Set beforehand so that a material with no saved technique still writes an empty array. The
    // objects below are prepared in the same way.
    techniques.SetType(JSON_ARRAY);
    for (const TechniqueEntry& entry : techniques_)
    {
        if (!entry.technique_)
            continue;
        JSONValue element;
        element.Set("name", entry.technique_->GetName());
        element.Set("quality", entry.qualityLevel_);
        element.Set("loddistance", entry.lodDistance_);
        techniques.Push(element);
    }
    dest.Set("techniques", techniques);

    JSONValue textures;
    textures.SetType(JSON_OBJECT);
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
    {
        if (Texture* texture = GetTexture((TextureUnit)unit))
            textures.Set(textureUnitNames[unit], texture->GetName());
    }
    dest.Set("textures", textures);

    JSONValue parameters;
    parameters.SetType(JSON_OBJECT);
    for (const auto& pair : shaderParameters_)
    {
        const Variant& value = pair.second_.value_;
        // Produces the two shapes that Load accepts: plain text, or an object with "type" and
        // "value" for a buffer.
        if (value.GetType() != VAR_BUFFER)
        {
            parameters.Set(pair.second_.name_, value.ToString());
            continue;
        }
        JSONValue typed;
        typed.Set("type", "Buffer");
        typed.Set("value", value.ToString());
        parameters.Set(pair.second_.name_, typed);
    }
    dest.Set("shaderParameters", parameters);

    JSONValue animations;
    animations.SetType(JSON_OBJECT);
    for (const auto& pair : shaderParameterAnimationInfos_)
    {
        const ShaderParameterAnimationInfo* info = pair.second_;
        JSONValue animation;
        // On failure dest already holds the techniques, textures and parameters but neither
        // animations nor render state, so a caller should discard it when false comes back.
        if (!info->GetAnimation()->SaveJSON(animation))
            return false;
        animation.Set("wrapmode", wrapModeNames[info->GetWrapMode()]);
        animation.Set("speed", info->GetSpeed());
        animations.Set(info->GetName(), animation);
    }
    dest.Set("shaderParameterAnimations", animations);

    dest.Set("cull", cullModeNames[cullMode_]);
    dest.Set("shadowcull", cullModeNames[shadowCullMode_]);
    dest.Set("fill", materialFillModeNames[fillMode_]);
    JSONValue bias;
    bias.Set("constant", depthBias_.constantBias_);
    bias.Set("slopescaled", depthBias_.slopeScaledBias_);
    dest.Set("depthbias", bias);
    dest.Set("renderorder", (unsigned)renderOrder_);
    return true;
}

}
