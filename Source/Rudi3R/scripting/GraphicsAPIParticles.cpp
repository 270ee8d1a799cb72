// Particle effects as scripts see them: "EmitterType", the borrowed frame records "ColorFrame" and "TextureFrame",
// and the effect resource's settings and frame lists.
//
// A frame handle is a plain pointer into its effect's frame list and counts nothing; the lists are type-stable
// storage, so a stale handle reaches a frame record, never freed memory. The four calls that take a frame handle
// refuse a null one with the script exception "Null pointer access" and change nothing, and copy the frame before
// the effect's list may grow under it (the frame may be one of that very list's).
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Resource/XMLElement.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"

#include <angelscript.h>

#include <cstddef>
#include <cstring>

namespace Rudi3R
{

namespace
{

/// False, with "Null pointer access" on the running script, for a null frame.
bool CheckFrame(const void* frame)
{
    // The parameter is an untyped pointer so that colour and texture frames share this one test;
    // only null is detected, and any other address passes.
    if (frame)
        return true;
    // asGetActiveContext gives the context running on this thread, or null when native code makes
    // the call outside a script; the call is then refused without an exception.
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException("Null pointer access");
    // SetException only marks the context: the script stops once the native call has returned, and
    // no C++ code is unwound. The caller therefore needs this false to skip its own work.
    return false;
}

// The effect comes last because the function is registered as asCALL_CDECL_OBJLAST, which passes
// the script object after the declared arguments. A different parameter order would still compile,
// since asFUNCTION drops the signature.
void ParticleEffectAddColorFrame(ColorFrame* frame, ParticleEffect* effect)
{
    // The temporary copy lives until the end of the full expression, so it outlasts the whole
    // AddColorFrame call whatever happens to the memory behind the handle.
    if (CheckFrame(frame))
        effect->AddColorFrame(ColorFrame(*frame));
}

// For effect.SetColorFrame(1, effect.GetColorFrame(0)) a script's call arrives here with index 1,
// a pointer to the effect's own first frame, and the effect last. The null test comes first, so a
// null frame raises the exception whatever the index is.
void ParticleEffectSetColorFrame(unsigned index, ColorFrame* frame, ParticleEffect* effect)
{
    if (CheckFrame(frame))
        effect->SetColorFrame(index, ColorFrame(*frame));
}

// Works as ParticleEffectAddColorFrame does, but on the texture list. The two stay separate
// functions because each registered function needs one fixed C++ signature matching its script
// declaration.
void ParticleEffectAddTextureFrame(TextureFrame* frame, ParticleEffect* effect)
{
    if (CheckFrame(frame))
        effect->AddTextureFrame(TextureFrame(*frame));
}

// The index leads and the effect ends the parameter list, matching "void SetTextureFrame(uint,
// TextureFrame@+)" followed by the object. Changing one without the other would hand the arguments
// over in the wrong places.
void ParticleEffectSetTextureFrame(unsigned index, TextureFrame* frame, ParticleEffect* effect)
{
    if (CheckFrame(frame))
        effect->SetTextureFrame(index, TextureFrame(*frame));
}

// One script-visible member of a frame record. Rows for both record types share one table, and
// RegisterFrameTypes picks out those that belong to the type it is registering.
struct FrameProperty
{
    // Must equal a name in RegisterFrameTypes' list letter for letter: a row whose type matches
    // neither name is skipped without any error.
    const char* type;
    // AngelScript declaration, type and name together. The engine trusts it for the member's type,
    // so it has to agree with the C++ field at the offset below.
    const char* declaration;
    size_t offset;
};

// Scripts read and write these fields directly in memory, with no setter in between. If a field
// changes its type in C++, the offset follows by itself but the text of the declaration does not
// and must be edited too.
const FrameProperty FRAME_PROPERTIES[] = {
    {"ColorFrame", "Color color", offsetof(ColorFrame, color_)},
    {"ColorFrame", "float time", offsetof(ColorFrame, time_)},
    {"TextureFrame", "Rect uv", offsetof(TextureFrame, uv_)},
    {"TextureFrame", "float time", offsetof(TextureFrame, time_)},
};

// Has to run before the effect's methods are registered, because AngelScript resolves the type
// names in a declaration at the moment of registration, and those methods mention EmitterType,
// ColorFrame and TextureFrame.
void RegisterFrameTypes(asIScriptEngine* engine)
{
    engine->RegisterEnum("EmitterType");
    engine->RegisterEnumValue("EmitterType", "EMITTER_SPHERE", EMITTER_SPHERE);
    engine->RegisterEnumValue("EmitterType", "EMITTER_BOX", EMITTER_BOX);
    // Each name is both the script type to create and the key that selects rows from
    // FRAME_PROPERTIES, so a new frame type needs an entry here and its rows there.
    const char* const frameTypes[] = {"ColorFrame", "TextureFrame"};
    for (const char* type : frameTypes)
    {
        // The size is 0 because a reference type is only handled through pointers and the engine
        // never allocates one itself. No factory is registered here, so a script works with frames
        // it was handed, not ones it constructs.
        engine->RegisterObjectType(type, 0, asOBJ_REF);
        engine->RegisterObjectBehaviour(type, asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectBehaviour(type, asBEHAVE_RELEASE, "void f()", asFUNCTION(FakeReleaseRef),
                                        asCALL_CDECL_OBJLAST);
        for (const FrameProperty& property : FRAME_PROPERTIES)
        {
            // strcmp returns 0 on equality, hence the negation. For "ColorFrame" the four rows
            // yield color and time; for "TextureFrame" they yield uv and time. The offset is cast
            // because RegisterObjectProperty takes an int.
            if (!strcmp(property.type, type))
                engine->RegisterObjectProperty(type, property.declaration, (int)property.offset);
        }
    }
}

// One row of the effect's method table. It carries its own calling convention, so that member
// functions and the free functions above can stand in one list and be registered by one loop.
struct EffectMethod
{
    const char* declaration;
    // asSFuncPtr holds either a member function pointer or a plain function; which one it is must
    // agree with callConv in the same row.
    asSFuncPtr function;
    asDWORD callConv;
};

// The args parameter is a parenthesised list with an optional const behind it, such as "() const",
// so commas inside it do not split the macro's arguments. Spelling out the signature selects one
// overload, and a mismatch with the C++ method fails to compile; the script declaration is only
// text and gets no such check.
#define EFFECT_METHOD(declaration, name, args, result) \
    {declaration, asMETHODPR(ParticleEffect, name, args, result), asCALL_THISCALL}
// For free functions that take the effect as their last parameter; asFUNCTION does not check their
// signature against the declaration.
#define EFFECT_ADAPTER(declaration, function) {declaration, asFUNCTION(function), asCALL_CDECL_OBJLAST}

}

// The order matters: the enum and frame types first, then the effect type itself, then its
// methods, since a method can only be added to a type that exists and can only name types already
// known to the engine.
void RegisterParticleEffect(asIScriptEngine* engine)
{
    RegisterFrameTypes(engine);
    RegisterResource<ParticleEffect>(engine, "ParticleEffect");
    engine->RegisterObjectMethod("ParticleEffect", "bool Load(const XMLElement&in)",
                                 asMETHODPR(ParticleEffect, Load, (const XMLElement&), bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("ParticleEffect", "bool Save(XMLElement&) const",
                                 asMETHODPR(ParticleEffect, Save, (XMLElement&) const, bool), asCALL_THISCALL);
    // "ParticleEffect@ Clone(const String&in cloneName = String()) const".
    RegisterParticleEffectHelpers(engine);

    // GetColorFrame and GetTextureFrame return const pointers in C++ but plain handles to scripts,
    // so a script can write a frame's fields in place, without going through SetColorFrame or
    // SetTextureFrame. Such a write runs no sorting here; the two Sort methods are there for
    // scripts to call.
    const EffectMethod methods[] = {
        EFFECT_METHOD("void set_material(Material@+)", SetMaterial, (Material*), void),
        EFFECT_METHOD("Material@+ get_material() const", GetMaterial, () const, Material*),
        // Declared const although they change the effect: scripts call them through const handles too.
        EFFECT_METHOD("void set_numParticles(uint) const", SetNumParticles, (unsigned), void),
        EFFECT_METHOD("uint get_numParticles() const", GetNumParticles, () const, unsigned),
        EFFECT_METHOD("void set_updateInvisible(bool)", SetUpdateInvisible, (bool), void),
        EFFECT_METHOD("bool get_updateInvisible() const", GetUpdateInvisible, () const, bool),
        EFFECT_METHOD("void set_relative(bool)", SetRelative, (bool), void),
        EFFECT_METHOD("bool get_relative() const", IsRelative, () const, bool),
        EFFECT_METHOD("void set_sorted(bool)", SetSorted, (bool), void),
        EFFECT_METHOD("bool get_sorted() const", IsSorted, () const, bool),
        EFFECT_METHOD("void set_scaled(bool)", SetScaled, (bool), void),
        EFFECT_METHOD("bool get_scaled() const", IsScaled, () const, bool),
        EFFECT_METHOD("void set_fixedScreenSize(bool)", SetFixedScreenSize, (bool), void),
        EFFECT_METHOD("bool get_fixedScreenSize() const", IsFixedScreenSize, () const, bool),
        EFFECT_METHOD("void set_animationLodBias(float)", SetAnimationLodBias, (float), void),
        EFFECT_METHOD("float get_animationLodBias() const", GetAnimationLodBias, () const, float),
        EFFECT_METHOD("void set_emitterType(EmitterType)", SetEmitterType, (EmitterType), void),
        EFFECT_METHOD("EmitterType get_emitterType() const", GetEmitterType, () const, EmitterType),
        EFFECT_METHOD("void set_emitterSize(const Vector3&in)", SetEmitterSize, (const Vector3&), void),
        EFFECT_METHOD("const Vector3& get_emitterSize() const", GetEmitterSize, () const, const Vector3&),
        EFFECT_METHOD("void set_minDirection(const Vector3&in)", SetMinDirection, (const Vector3&), void),
        EFFECT_METHOD("const Vector3& get_minDirection() const", GetMinDirection, () const, const Vector3&),
        EFFECT_METHOD("void set_maxDirection(const Vector3&in)", SetMaxDirection, (const Vector3&), void),
        EFFECT_METHOD("const Vector3& get_maxDirection() const", GetMaxDirection, () const, const Vector3&),
        EFFECT_METHOD("void set_constantForce(const Vector3&in)", SetConstantForce, (const Vector3&), void),
        EFFECT_METHOD("const Vector3& get_constantForce() const", GetConstantForce, () const, const Vector3&),
        EFFECT_METHOD("void set_dampingForce(float)", SetDampingForce, (float), void),
        EFFECT_METHOD("float get_dampingForce() const", GetDampingForce, () const, float),
        EFFECT_METHOD("void set_activeTime(float) const", SetActiveTime, (float), void),
        EFFECT_METHOD("float get_activeTime() const", GetActiveTime, () const, float),
        EFFECT_METHOD("void set_inactiveTime(float) const", SetInactiveTime, (float), void),
        EFFECT_METHOD("float get_inactiveTime() const", GetInactiveTime, () const, float),
        EFFECT_METHOD("void set_minEmissionRate(float)", SetMinEmissionRate, (float), void),
        EFFECT_METHOD("void set_maxEmissionRate(float)", SetMaxEmissionRate, (float), void),
        EFFECT_METHOD("float get_minEmissionRate() const", GetMinEmissionRate, () const, float),
        EFFECT_METHOD("float get_maxEmissionRate() const", GetMaxEmissionRate, () const, float),
        EFFECT_METHOD("void set_minParticleSize(const Vector2&in)", SetMinParticleSize, (const Vector2&), void),
        EFFECT_METHOD("void set_maxParticleSize(const Vector2&in)", SetMaxParticleSize, (const Vector2&), void),
        EFFECT_METHOD("const Vector2& get_minParticleSize() const", GetMinParticleSize, () const, const Vector2&),
        EFFECT_METHOD("const Vector2& get_maxParticleSize() const", GetMaxParticleSize, () const, const Vector2&),
        EFFECT_METHOD("void set_minTimeToLive(float)", SetMinTimeToLive, (float), void),
        EFFECT_METHOD("void set_maxTimeToLive(float)", SetMaxTimeToLive, (float), void),
        EFFECT_METHOD("float get_minTimeToLive() const", GetMinTimeToLive, () const, float),
        EFFECT_METHOD("float get_maxTimeToLive() const", GetMaxTimeToLive, () const, float),
        EFFECT_METHOD("void set_minVelocity(float)", SetMinVelocity, (float), void),
        EFFECT_METHOD("void set_maxVelocity(float)", SetMaxVelocity, (float), void),
        EFFECT_METHOD("float get_minVelocity() const", GetMinVelocity, () const, float),
        EFFECT_METHOD("float get_maxVelocity() const", GetMaxVelocity, () const, float),
        EFFECT_METHOD("void set_minRotation(float)", SetMinRotation, (float), void),
        EFFECT_METHOD("void set_maxRotation(float)", SetMaxRotation, (float), void),
        EFFECT_METHOD("float get_minRotation() const", GetMinRotation, () const, float),
        EFFECT_METHOD("float get_maxRotation() const", GetMaxRotation, () const, float),
        EFFECT_METHOD("void set_minRotationSpeed(float)", SetMinRotationSpeed, (float), void),
        EFFECT_METHOD("void set_maxRotationSpeed(float)", SetMaxRotationSpeed, (float), void),
        EFFECT_METHOD("float get_minRotationSpeed() const", GetMinRotationSpeed, () const, float),
        EFFECT_METHOD("float get_maxRotationSpeed() const", GetMaxRotationSpeed, () const, float),
        EFFECT_METHOD("void set_sizeAdd(float)", SetSizeAdd, (float), void),
        EFFECT_METHOD("float get_sizeAdd() const", GetSizeAdd, () const, float),
        EFFECT_METHOD("void set_sizeMul(float)", SetSizeMul, (float), void),
        EFFECT_METHOD("float get_sizeMul() const", GetSizeMul, () const, float),
        EFFECT_METHOD("void set_faceCameraMode(FaceCameraMode)", SetFaceCameraMode, (FaceCameraMode), void),
        EFFECT_METHOD("FaceCameraMode get_faceCameraMode() const", GetFaceCameraMode, () const, FaceCameraMode),
        EFFECT_METHOD("void AddColorTime(Color&, float)", AddColorTime, (const Color&, float), void),
        EFFECT_ADAPTER("void AddColorFrame(ColorFrame@+)", ParticleEffectAddColorFrame),
        EFFECT_METHOD("void SortColorFrames()", SortColorFrames, (), void),
        EFFECT_METHOD("void RemoveColorFrame(uint)", RemoveColorFrame, (unsigned), void),
        EFFECT_ADAPTER("void SetColorFrame(uint, ColorFrame@+)", ParticleEffectSetColorFrame),
        EFFECT_METHOD("void set_numColorFrames(uint)", SetNumColorFrames, (unsigned), void),
        EFFECT_METHOD("uint get_numColorFrames() const", GetNumColorFrames, () const, unsigned),
        EFFECT_METHOD("ColorFrame@+ GetColorFrame(uint) const", GetColorFrame, (unsigned) const, const ColorFrame*),
        EFFECT_METHOD("void AddTextureTime(Rect&, float)", AddTextureTime, (const Rect&, float), void),
        EFFECT_ADAPTER("void AddTextureFrame(TextureFrame@+)", ParticleEffectAddTextureFrame),
        EFFECT_METHOD("void SortTextureFrames()", SortTextureFrames, (), void),
        EFFECT_METHOD("void RemoveTextureFrame(uint)", RemoveTextureFrame, (unsigned), void),
        EFFECT_ADAPTER("void SetTextureFrame(uint, TextureFrame@+)", ParticleEffectSetTextureFrame),
        EFFECT_METHOD("uint get_numTextureFrames() const", GetNumTextureFrames, () const, unsigned),
        EFFECT_METHOD("void set_numTextureFrames(uint)", SetNumTextureFrames, (unsigned), void),
        EFFECT_METHOD("TextureFrame@+ GetTextureFrame(uint) const", GetTextureFrame, (unsigned) const,
                      const TextureFrame*),
    };
    // Rows are registered in table order. Types such as Material, Vector2, Vector3, Color, Rect
    // and FaceCameraMode must be known to the engine by now, or the declarations naming them
    // cannot be parsed.
    for (const EffectMethod& method : methods)
        engine->RegisterObjectMethod("ParticleEffect", method.declaration, method.function, method.callConv);
}

#undef EFFECT_METHOD
#undef EFFECT_ADAPTER

}
