// The light as scripts see it: "LightType", the cascade and focus records a shadowed light takes, and "Light" with
// the members of every drawable. Every member calls the light itself; its setters bring values into range (the
// records' constructors store what they are given, so a script may build out-of-range records and read them back
// clamped once applied).
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// Pairs the name a script uses with the engine's own enumerator, so RegisterLight can register the
// light types in one loop.
struct LightTypeValue
{
    // Points at a string literal, so it stays valid for the whole run and nothing here frees it.
    const char* name_;
    // Held as int because RegisterEnumValue takes a number; the enumerators convert implicitly in
    // the table.
    int value_;
};

// The numbers come from the engine's enumerators, so a value a script passes to lightType is the
// one Light::SetLightType receives, with no translation. A light type added to the engine has no
// script name until it gets a row here.
const LightTypeValue LIGHT_TYPES[] = {
    {"LIGHT_DIRECTIONAL", LIGHT_DIRECTIONAL},
    {"LIGHT_SPOT", LIGHT_SPOT},
    {"LIGHT_POINT", LIGHT_POINT},
};

// Each shadow record is returned by reference (the light's own value): the focus record could not come back by
// value from native code at all.
static_assert(TakesFocusParametersByReference("void set_shadowFocus(const FocusParameters&in)") &&
                  TakesFocusParametersByReference("const FocusParameters& get_shadowFocus() const"),
              "the light's focus declarations pass the record by value");

// Binds the light's own members; the type "Light" and every type named in the declarations must
// already be registered. The get_ and set_ prefixes are AngelScript's property accessor pattern,
// and a name with only a getter, such as frustum or effectiveColor, cannot be assigned by a
// script.
void RegisterLightMembers(asIScriptEngine* engine)
{
    // asMETHODPR checks each method's native signature at compile time, but nothing compares it
    // with the declaration string, so the two must be kept in step by hand. The split count shows
    // how far they may differ: it is declared int over an unsigned result, both 32 bits wide, so a
    // count of 4 reads as 4. With "@+" the script engine does the reference counting around the
    // call, which lets the texture methods take and return plain pointers.
    const ThisCallMethod methods[] = {
        {"void set_lightType(LightType)", asMETHODPR(Light, SetLightType, (LightType), void)},
        {"LightType get_lightType() const", asMETHODPR(Light, GetLightType, () const, LightType)},
        {"void set_perVertex(bool)", asMETHODPR(Light, SetPerVertex, (bool), void)},
        {"bool get_perVertex() const", asMETHODPR(Light, GetPerVertex, () const, bool)},
        {"void set_color(const Color&in)", asMETHODPR(Light, SetColor, (const Color&), void)},
        {"const Color& get_color() const", asMETHODPR(Light, GetColor, () const, const Color&)},
        {"void set_specularIntensity(float)", asMETHODPR(Light, SetSpecularIntensity, (float), void)},
        {"float get_specularIntensity() const", asMETHODPR(Light, GetSpecularIntensity, () const, float)},
        {"void set_brightness(float)", asMETHODPR(Light, SetBrightness, (float), void)},
        {"float get_brightness() const", asMETHODPR(Light, GetBrightness, () const, float)},
        {"void set_range(float)", asMETHODPR(Light, SetRange, (float), void)},
        {"float get_range() const", asMETHODPR(Light, GetRange, () const, float)},
        {"void set_fov(float)", asMETHODPR(Light, SetFov, (float), void)},
        {"float get_fov() const", asMETHODPR(Light, GetFov, () const, float)},
        {"void set_aspectRatio(float)", asMETHODPR(Light, SetAspectRatio, (float), void)},
        {"float get_aspectRatio() const", asMETHODPR(Light, GetAspectRatio, () const, float)},
        {"void set_fadeDistance(float)", asMETHODPR(Light, SetFadeDistance, (float), void)},
        {"float get_fadeDistance() const", asMETHODPR(Light, GetFadeDistance, () const, float)},
        {"void set_shadowBias(const BiasParameters&in)",
         asMETHODPR(Light, SetShadowBias, (const BiasParameters&), void)},
        {"const BiasParameters& get_shadowBias() const",
         asMETHODPR(Light, GetShadowBias, () const, const BiasParameters&)},
        {"void set_shadowCascade(const CascadeParameters&in)",
         asMETHODPR(Light, SetShadowCascade, (const CascadeParameters&), void)},
        {"const CascadeParameters& get_shadowCascade() const",
         asMETHODPR(Light, GetShadowCascade, () const, const CascadeParameters&)},
        {"void set_shadowFocus(const FocusParameters&in)",
         asMETHODPR(Light, SetShadowFocus, (const FocusParameters&), void)},
        {"const FocusParameters& get_shadowFocus() const",
         asMETHODPR(Light, GetShadowFocus, () const, const FocusParameters&)},
        {"void set_shadowFadeDistance(float)", asMETHODPR(Light, SetShadowFadeDistance, (float), void)},
        {"float get_shadowFadeDistance() const", asMETHODPR(Light, GetShadowFadeDistance, () const, float)},
        {"void set_shadowIntensity(float)", asMETHODPR(Light, SetShadowIntensity, (float), void)},
        {"float get_shadowIntensity() const", asMETHODPR(Light, GetShadowIntensity, () const, float)},
        {"void set_shadowResolution(float)", asMETHODPR(Light, SetShadowResolution, (float), void)},
        {"float get_shadowResolution() const", asMETHODPR(Light, GetShadowResolution, () const, float)},
        {"void set_shadowNearFarRatio(float)", asMETHODPR(Light, SetShadowNearFarRatio, (float), void)},
        {"float get_shadowNearFarRatio() const", asMETHODPR(Light, GetShadowNearFarRatio, () const, float)},
        {"void set_rampTexture(Texture@+)", asMETHODPR(Light, SetRampTexture, (Texture*), void)},
        {"Texture@+ get_rampTexture() const", asMETHODPR(Light, GetRampTexture, () const, Texture*)},
        {"void set_shapeTexture(Texture@+)", asMETHODPR(Light, SetShapeTexture, (Texture*), void)},
        {"Texture@+ get_shapeTexture() const", asMETHODPR(Light, GetShapeTexture, () const, Texture*)},
        {"Frustum get_frustum() const", asMETHODPR(Light, GetFrustum, () const, Frustum)},
        {"int get_numShadowSplits() const", asMETHODPR(Light, GetNumShadowSplits, () const, unsigned)},
        {"bool get_negative() const", asMETHODPR(Light, IsNegative, () const, bool)},
        {"Color get_effectiveColor() const", asMETHODPR(Light, GetEffectiveColor, () const, Color)},
        {"float get_effectiveSpecularIntensity() const",
         asMETHODPR(Light, GetEffectiveSpecularIntensity, () const, float)},
    };
    // The row count is deduced from the array, so a new row needs no other change. The table can
    // be local because the script engine keeps its own copy of what it needs from each row.
    RegisterThisCallMethods(engine, "Light", methods);
}

}

// Registers in dependency order: enumeration, records, class, members. AngelScript refuses a
// declaration that names an unknown type, and the row helper does not examine the result, so a
// wrong order leaves a member missing instead of stopping here. BiasParameters is used by
// shadowBias but not registered here, so it has to exist before this call.
void RegisterLight(asIScriptEngine* engine)
{
    // The enumeration must exist before values can be added to it, and before the lightType
    // declarations name it.
    engine->RegisterEnum("LightType");
    // Each value carries its own number, so the order of the rows has no effect on what scripts
    // see.
    for (const LightTypeValue& value : LIGHT_TYPES)
        engine->RegisterEnumValue("LightType", value.name_, value.value_);
    // Must come before the members, since shadowCascade takes and returns this record.
    RegisterCascadeParameters(engine);
    // Likewise needed first by the shadowFocus declarations.
    RegisterFocusParameters(engine);
    // Creates the script type "Light"; no method can be attached to that name until this has run.
    RegisterDrawable<Light>(engine, "Light");
    // Comes last because its rows need the class and both shadow records.
    RegisterLightMembers(engine);
}

}
