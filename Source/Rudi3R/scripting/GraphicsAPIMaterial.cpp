// Materials as scripts see them: depth bias records, the compare, cull and pass lighting modes, passes, techniques,
// technique entries, materials and the texture unit names. Counts scripts set go to the engine setters, which refuse
// the absurd ones; clones reach the script with their one reference. Enumeration values and texture units outside
// their ranges (scripts can cast any number) never reach the engine: setters change nothing, getters give null or
// "".
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLElement.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// One row of an enumeration table, shared by the compare, cull and lighting modes so that a single
// template can register all three.
struct MaterialEnumValue
{
    // A string literal, valid for the whole run.
    const char* name;
    // The engine's enumerator as a plain number, the form RegisterEnumValue takes.
    int value;
};

// These names are only what scripts can write; which numbers set_depthTestMode accepts is decided
// separately, by MAX_COMPAREMODES in the pass table. A new mode therefore needs a row here as well
// as its place in the engine's enumeration.
const MaterialEnumValue COMPARE_MODES[] = {
    {"CMP_ALWAYS", CMP_ALWAYS},   {"CMP_EQUAL", CMP_EQUAL},         {"CMP_NOTEQUAL", CMP_NOTEQUAL},
    {"CMP_LESS", CMP_LESS},       {"CMP_LESSEQUAL", CMP_LESSEQUAL}, {"CMP_GREATER", CMP_GREATER},
    {"CMP_GREATEREQUAL", CMP_GREATEREQUAL},
};
// CULL_FROM_MATERIAL has no row here, although a pass's cull setter accepts its number and a
// pass's getter may return it.
const MaterialEnumValue CULL_MODES[] = {{"CULL_NONE", CULL_NONE}, {"CULL_CCW", CULL_CCW}, {"CULL_CW", CULL_CW}};
// LIGHTING_MODES_COUNT is derived from LIGHTING_PERPIXEL, so a mode numbered after it needs both a
// row here and a change to that count, or the setter ignores it.
const MaterialEnumValue LIGHTING_MODES[] = {
    {"LIGHTING_UNLIT", LIGHTING_UNLIT},
    {"LIGHTING_PERVERTEX", LIGHTING_PERVERTEX},
    {"LIGHTING_PERPIXEL", LIGHTING_PERPIXEL},
};

// Takes the table by reference to its array type, so N is deduced and the loop covers exactly the
// rows present. The name must not be registered yet, and must match the spelling used in the
// member declarations.
template <unsigned N>
void RegisterMaterialEnum(asIScriptEngine* engine, const char* name, const MaterialEnumValue (&values)[N])
{
    // Has to precede the loop, since values can only be added to an enumeration that exists.
    engine->RegisterEnum(name);
    for (const MaterialEnumValue& value : values)
        engine->RegisterEnumValue(name, value.name, value.value);
}

/// Scripts can cast any number to an enumeration, and the render state indexes tables with these values: a value
/// outside [0, count) changes nothing.
template <class T, class E, void (T::*Setter)(E), unsigned Count> void SetInRange(unsigned value, T* object)
{
    // Because the value arrives as unsigned, one comparison covers both ends: a script's -1
    // becomes 4294967295 and fails just as Count itself does. The cast to the enumeration comes
    // only after the check.
    if (value < Count)
        (object->*Setter)((E)value);
}

/// Units past the engine's last are ignored (set) or empty (get); a unit never reaches the engine out of range.
void MaterialSetTexture(unsigned unit, Texture* texture, Material* material)
{
    // The last unit accepted is MAX_TEXTURE_UNITS - 1. A null handle from the script is passed on
    // as it is; only the unit is checked here.
    if (unit < MAX_TEXTURE_UNITS)
        material->SetTexture((TextureUnit)unit, texture);
}

// Returns a plain pointer without adding a reference, because the "Texture@+" declaration makes
// the script engine add the one the script's handle needs. Adding one here as well would leak the
// texture.
Texture* MaterialGetTexture(unsigned unit, Material* material)
{
    // With 16 units, unit 15 is looked up in the material, while 16 gives a null handle without
    // touching it.
    return unit < MAX_TEXTURE_UNITS ? material->GetTexture((TextureUnit)unit) : nullptr;
}

/// "" for a unit outside the table: 16 and up, and negative numbers a script cast (as unsigned, past the table).
String ScriptTextureUnitName(unsigned unit)
{
    // The check comes before the lookup so that the name table is never indexed out of range. The
    // result is returned by value, as the "String" in its declaration requires.
    return unit < MAX_TEXTURE_UNITS ? Material::GetTextureUnitName((TextureUnit)unit) : String::EMPTY;
}

/// A pass's cull mode may also defer to the material (technique files say so).
const unsigned PASS_CULL_MODES = CULL_FROM_MATERIAL + 1;
// One past the last mode, used as the exclusive bound in SetInRange: LIGHTING_PERPIXEL is accepted
// and the next number is ignored. It relies on LIGHTING_PERPIXEL having the highest value.
const unsigned LIGHTING_MODES_COUNT = LIGHTING_PERPIXEL + 1;
// Built the same way for Material's fillMode, so it relies on FILL_POINT being the highest fill
// mode.
const unsigned FILL_MODES_COUNT = FILL_POINT + 1;

// The params argument carries the whole parameter list, including a trailing const for const
// methods, because asMETHODPR uses it to pick one exact overload.
#define RUDI3R_METHOD(decl, cls, name, params, ret) {decl, asMETHODPR(cls, name, params, ret), asCALL_THISCALL}
// For free functions that take the object as their last argument: a script's material.Clone("a")
// arrives as MaterialClone("a", material). A function with the object first would receive its
// arguments in the wrong places.
#define RUDI3R_ADAPTER(decl, function) {decl, asFUNCTION(function), asCALL_CDECL_OBJLAST}
// Each use instantiates SetInRange for one setter and one bound, giving an ordinary function whose
// address can be registered. The extra parentheses keep the commas of the template arguments from
// splitting the argument of the asFUNCTION macro.
#define RUDI3R_SET_IN_RANGE(decl, cls, enumType, name, count) \
    {decl, asFUNCTION((SetInRange<cls, enumType, &cls::name, count>)), asCALL_CDECL_OBJLAST}

// The four enumeration setters go through the range check, while booleans and strings bind
// straight to the engine. cullMode uses PASS_CULL_MODES rather than the MAX_CULLMODES of the
// material rows, so that a pass can be told to defer to its material.
const MethodRow PASS_MEMBERS[] = {
    RUDI3R_SET_IN_RANGE("void set_blendMode(BlendMode)", Pass, BlendMode, SetBlendMode, MAX_BLENDMODES),
    RUDI3R_METHOD("BlendMode get_blendMode() const", Pass, GetBlendMode, () const, BlendMode),
    RUDI3R_SET_IN_RANGE("void set_cullMode(CullMode)", Pass, CullMode, SetCullMode, PASS_CULL_MODES),
    RUDI3R_METHOD("CullMode get_cullMode() const", Pass, GetCullMode, () const, CullMode),
    RUDI3R_SET_IN_RANGE("void set_depthTestMode(CompareMode)", Pass, CompareMode, SetDepthTestMode, MAX_COMPAREMODES),
    RUDI3R_METHOD("CompareMode get_depthTestMode() const", Pass, GetDepthTestMode, () const, CompareMode),
    RUDI3R_SET_IN_RANGE("void set_lightingMode(PassLightingMode)", Pass, PassLightingMode, SetLightingMode,
                        LIGHTING_MODES_COUNT),
    RUDI3R_METHOD("PassLightingMode get_lightingMode() const", Pass, GetLightingMode, () const, PassLightingMode),
    RUDI3R_METHOD("void set_depthWrite(bool)", Pass, SetDepthWrite, (bool), void),
    RUDI3R_METHOD("bool get_depthWrite() const", Pass, GetDepthWrite, () const, bool),
    RUDI3R_METHOD("void set_alphaMask(bool)", Pass, SetAlphaMask, (bool), void),
    RUDI3R_METHOD("bool get_alphaMask() const", Pass, GetAlphaMask, () const, bool),
    RUDI3R_METHOD("void set_desktop(bool)", Pass, SetIsDesktop, (bool), void),
    RUDI3R_METHOD("bool get_desktop() const", Pass, IsDesktop, () const, bool),
    RUDI3R_METHOD("void set_vertexShader(const String&in)", Pass, SetVertexShader, (const String&), void),
    RUDI3R_METHOD("const String& get_vertexShader() const", Pass, GetVertexShader, () const, const String&),
    RUDI3R_METHOD("void set_pixelShader(const String&in)", Pass, SetPixelShader, (const String&), void),
    RUDI3R_METHOD("const String& get_pixelShader() const", Pass, GetPixelShader, () const, const String&),
    RUDI3R_METHOD("void set_vertexShaderDefines(const String&in)", Pass, SetVertexShaderDefines, (const String&),
                  void),
    RUDI3R_METHOD("const String& get_vertexShaderDefines() const", Pass, GetVertexShaderDefines, () const,
                  const String&),
    RUDI3R_METHOD("void set_pixelShaderDefines(const String&in)", Pass, SetPixelShaderDefines, (const String&),
                  void),
    RUDI3R_METHOD("const String& get_pixelShaderDefines() const", Pass, GetPixelShaderDefines, () const,
                  const String&),
};

// The handle forms differ by who owns the reference. "Pass@+" returns a pass the technique still
// holds, so the script engine adds a reference; "Technique@" and the arrays come back with a
// reference already counted for the script, and a "+" there would leak them. GetPass and
// GetSupportedPass are const in the engine but not in their declarations, so a script cannot call
// them through a const technique.
const MethodRow TECHNIQUE_MEMBERS[] = {
    RUDI3R_METHOD("Pass@+ CreatePass(const String&in)", Technique, CreatePass, (const String&), Pass*),
    RUDI3R_METHOD("void RemovePass(const String&in)", Technique, RemovePass, (const String&), void),
    RUDI3R_ADAPTER("Technique@ Clone(const String&in cloneName = String()) const", TechniqueClone),
    RUDI3R_ADAPTER("Technique@ ClonePrefix(const String&in cloneName = String(), const String&in passSuffix = "
                   "String()) const",
                   TechniqueClonePrefix),
    RUDI3R_METHOD("bool HasPass(const String&in) const", Technique, HasPass, (const String&) const, bool),
    RUDI3R_METHOD("Pass@+ GetPass(const String&in)", Technique, GetPass, (const String&) const, Pass*),
    RUDI3R_METHOD("Pass@+ GetSupportedPass(const String&in)", Technique, GetSupportedPass, (const String&) const,
                  Pass*),
    RUDI3R_METHOD("bool get_supported() const", Technique, IsSupported, () const, bool),
    RUDI3R_METHOD("void set_desktop(bool)", Technique, SetIsDesktop, (bool), void),
    RUDI3R_METHOD("bool get_desktop() const", Technique, IsDesktop, () const, bool),
    RUDI3R_METHOD("uint get_numPasses() const", Technique, GetNumPasses, () const, unsigned),
    RUDI3R_ADAPTER("Array<String>@ get_passNames() const", TechniqueGetPassNames),
    RUDI3R_ADAPTER("Array<Pass@>@ get_passes() const", TechniqueGetPasses),
};

// Load, Save and SetUVTransform each have two rows under one name; the parameter list in the row
// selects the native overload, and the declaration tells scripts which is which. Accessors with an
// extra first argument are AngelScript's indexed properties, so shaderParameters["Name"] = value
// calls SetShaderParameter with the name first and the value last. techniqueEntries returns a
// reference even for an index past the end, which works because its adapter then refers to the
// lasting noTechniqueEntry.
const MethodRow MATERIAL_MEMBERS[] = {
    RUDI3R_METHOD("bool Load(const XMLElement&in)", Material, Load, (const XMLElement&), bool),
    RUDI3R_METHOD("bool Load(const JSONValue&in)", Material, Load, (const JSONValue&), bool),
    RUDI3R_METHOD("bool Save(XMLElement&) const", Material, Save, (XMLElement&) const, bool),
    RUDI3R_METHOD("bool Save(JSONValue&) const", Material, Save, (JSONValue&) const, bool),
    RUDI3R_METHOD("void SetTechnique(uint, Technique@+, uint qualityLevel = 0, float lodDistance = 0.0)", Material,
                  SetTechnique, (unsigned, Technique*, unsigned, float), void),
    RUDI3R_METHOD("void SetUVTransform(const Vector2&in, float, const Vector2&in)", Material, SetUVTransform,
                  (const Vector2&, float, const Vector2&), void),
    RUDI3R_METHOD("void SetUVTransform(const Vector2&in, float, float)", Material, SetUVTransform,
                  (const Vector2&, float, float), void),
    RUDI3R_METHOD("void RemoveShaderParameter(const String&in)", Material, RemoveShaderParameter, (const String&),
                  void),
    RUDI3R_METHOD("void SortTechniques()", Material, SortTechniques, (), void),
    RUDI3R_ADAPTER("Material@ Clone(const String&in cloneName = String()) const", MaterialClone),
    RUDI3R_METHOD("Pass@+ GetPass(uint, const String&in)", Material, GetPass, (unsigned, const String&) const,
                  Pass*),
    RUDI3R_METHOD("void set_numTechniques(uint)", Material, SetNumTechniques, (unsigned), void),
    RUDI3R_METHOD("uint get_numTechniques() const", Material, GetNumTechniques, () const, unsigned),
    RUDI3R_METHOD("Technique@+ get_techniques(uint)", Material, GetTechnique, (unsigned) const, Technique*),
    RUDI3R_ADAPTER("const TechniqueEntry& get_techniqueEntries(uint) const", MaterialGetTechniqueEntry),
    RUDI3R_METHOD("void set_shaderParameters(const String&in, const Variant&in)", Material, SetShaderParameter,
                  (const String&, const Variant&), void),
    RUDI3R_METHOD("const Variant& get_shaderParameters(const String&in) const", Material, GetShaderParameter,
                  (const String&) const, const Variant&),
    RUDI3R_METHOD("void SetShaderParameterAnimation(const String&in, ValueAnimation@+, WrapMode wrapMode=WM_LOOP, "
                  "float speed=1.0f)",
                  Material, SetShaderParameterAnimation, (const String&, ValueAnimation*, WrapMode, float), void),
    RUDI3R_METHOD("ValueAnimation@+ GetShaderParameterAnimation(const String&in) const", Material,
                  GetShaderParameterAnimation, (const String&) const, ValueAnimation*),
    RUDI3R_METHOD("void SetShaderParameterAnimationWrapMode(const String&in, WrapMode)", Material,
                  SetShaderParameterAnimationWrapMode, (const String&, WrapMode), void),
    RUDI3R_METHOD("WrapMode GetShaderParameterAnimationWrapMode(const String&in) const", Material,
                  GetShaderParameterAnimationWrapMode, (const String&) const, WrapMode),
    RUDI3R_METHOD("void SetShaderParameterAnimationSpeed(const String&in, float)", Material,
                  SetShaderParameterAnimationSpeed, (const String&, float), void),
    RUDI3R_METHOD("float GetShaderParameterAnimationSpeed(const String&in) const", Material,
                  GetShaderParameterAnimationSpeed, (const String&) const, float),
    RUDI3R_ADAPTER("Array<String>@ get_shaderParameterNames() const", MaterialGetShaderParameterNames),
    RUDI3R_ADAPTER("void set_textures(uint, Texture@+)", MaterialSetTexture),
    RUDI3R_ADAPTER("Texture@+ get_textures(uint) const", MaterialGetTexture),
    RUDI3R_METHOD("bool get_occlusion()", Material, GetOcclusion, () const, bool),
    RUDI3R_SET_IN_RANGE("void set_cullMode(CullMode)", Material, CullMode, SetCullMode, MAX_CULLMODES),
    RUDI3R_METHOD("CullMode get_cullMode() const", Material, GetCullMode, () const, CullMode),
    RUDI3R_SET_IN_RANGE("void set_shadowCullMode(CullMode)", Material, CullMode, SetShadowCullMode, MAX_CULLMODES),
    RUDI3R_METHOD("CullMode get_shadowCullMode() const", Material, GetShadowCullMode, () const, CullMode),
    RUDI3R_SET_IN_RANGE("void set_fillMode(FillMode)", Material, FillMode, SetFillMode, FILL_MODES_COUNT),
    RUDI3R_METHOD("FillMode get_fillMode() const", Material, GetFillMode, () const, FillMode),
    RUDI3R_METHOD("void set_depthBias(const BiasParameters&in)", Material, SetDepthBias, (const BiasParameters&),
                  void),
    RUDI3R_METHOD("const BiasParameters& get_depthBias() const", Material, GetDepthBias, () const,
                  const BiasParameters&),
    RUDI3R_METHOD("void set_renderOrder(uint8)", Material, SetRenderOrder, (unsigned char), void),
    RUDI3R_METHOD("uint8 get_renderOrder() const", Material, GetRenderOrder, () const, unsigned char),
    RUDI3R_METHOD("void set_scene(Scene@+)", Material, SetScene, (Scene*), void),
    RUDI3R_METHOD("Scene@+ get_scene() const", Material, GetScene, () const, Scene*),
};

#undef RUDI3R_SET_IN_RANGE
#undef RUDI3R_ADAPTER
#undef RUDI3R_METHOD

}

// Registers from the bottom up, each type before the declarations that name it: modes, passes,
// techniques, technique entries, then materials. Types the tables use but this function does not
// register, such as Texture, Scene, BlendMode, FillMode and ValueAnimation, must exist before the
// call. The order matters because a refused row is not examined here; its member would simply be
// absent.
void RegisterMaterial(asIScriptEngine* engine)
{
    // Needed by Material's depthBias rows below, and also named by the light's shadowBias members,
    // whose registration does not provide it.
    RegisterBiasParameters(engine);
    // Used by the depthTestMode rows of Pass.
    RegisterMaterialEnum(engine, "CompareMode", COMPARE_MODES);
    // Shared by the cull members of Pass and Material, so it must come before both tables.
    RegisterMaterialEnum(engine, "CullMode", CULL_MODES);
    // Named by the lightingMode rows, so it too comes before the pass table.
    RegisterMaterialEnum(engine, "PassLightingMode", LIGHTING_MODES);
    // Pass comes before Technique because the technique rows return Pass handles and an array of
    // them.
    RegisterRefCounted<Pass>(engine, "Pass");
    // Can run before Technique exists, since no pass declaration names a technique.
    RegisterMethodRows(engine, "Pass", PASS_MEMBERS);
    // Creates the type that technique entries and the material's SetTechnique and techniques rows
    // refer to.
    RegisterResource<Technique>(engine, "Technique");
    // Its passNames and passes rows also need String and the script Array template registered
    // beforehand.
    RegisterMethodRows(engine, "Technique", TECHNIQUE_MEMBERS);
    // Placed between the two classes: after Technique, and before the material table, whose
    // techniqueEntries row returns this record.
    RegisterTechniqueEntry(engine);
    // The type must exist before its table, whose Clone row also returns a handle to it.
    RegisterResource<Material>(engine, "Material");
    // Comes after everything else registered above because these rows name bias records, cull
    // modes, passes, techniques and technique entries.
    RegisterMethodRows(engine, "Material", MATERIAL_MEMBERS);
    // A global function, so it uses plain cdecl with no object argument. The script passes a
    // TextureUnit and the function receives the same 32 bits as unsigned: a cast -1 arrives as
    // 4294967295 and yields an empty name.
    engine->RegisterGlobalFunction("String GetTextureUnitName(TextureUnit)", asFUNCTION(ScriptTextureUnitName),
                                   asCALL_CDECL);
}

}
