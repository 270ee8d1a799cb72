// Billboard sets and particle emitters as scripts see them: "FaceCameraMode", the borrowed "Billboard" record, and
// the set's members, declared again (not inherited through a cast) on "ParticleEmitter" with the emitter's own.
//
// A "Billboard" handle is a plain pointer into the set's record array and counts nothing. The array is type-stable
// storage (a pool of billboard blocks held while the Script subsystem lives), so a handle kept past a change of the
// count reaches a billboard record, possibly another one, never freed memory; scripts fetch their handles again
// after setting numBillboards.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/ParticleEmitter.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/scripting/BindingTemplates.h"

#include <angelscript.h>

#include <cstddef>

namespace Rudi3R
{

namespace
{

struct FaceCameraModeValue
{
    const char* name;
    FaceCameraMode value;
};

const FaceCameraModeValue FACE_CAMERA_MODES[] = {
    {"FC_NONE", FC_NONE},           {"FC_ROTATE_XYZ", FC_ROTATE_XYZ}, {"FC_ROTATE_Y", FC_ROTATE_Y},
    {"FC_LOOKAT_XYZ", FC_LOOKAT_XYZ}, {"FC_LOOKAT_Y", FC_LOOKAT_Y},   {"FC_DIRECTION", FC_DIRECTION},
};

struct BillboardProperty
{
    const char* declaration;
    size_t offset;
};

// The script order differs from the record's: each property sits at its own field.
const BillboardProperty BILLBOARD_PROPERTIES[] = {
    {"Vector3 position", offsetof(Billboard, position_)}, {"Vector2 size", offsetof(Billboard, size_)},
    {"Vector3 direction", offsetof(Billboard, direction_)}, {"Rect uv", offsetof(Billboard, uv_)},
    {"Color color", offsetof(Billboard, color_)},          {"float rotation", offsetof(Billboard, rotation_)},
    {"bool enabled", offsetof(Billboard, enabled_)},
};

void RegisterBillboardType(asIScriptEngine* engine)
{
    engine->RegisterEnum("FaceCameraMode");
    for (const FaceCameraModeValue& mode : FACE_CAMERA_MODES)
        engine->RegisterEnumValue("FaceCameraMode", mode.name, mode.value);
    engine->RegisterObjectType("Billboard", 0, asOBJ_REF);
    engine->RegisterObjectBehaviour("Billboard", asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Billboard", asBEHAVE_RELEASE, "void f()", asFUNCTION(FakeReleaseRef),
                                    asCALL_CDECL_OBJLAST);
    for (const BillboardProperty& property : BILLBOARD_PROPERTIES)
        engine->RegisterObjectProperty("Billboard", property.declaration, (int)property.offset);
}

struct BillboardSetMethod
{
    const char* declaration;
    asSFuncPtr function;
};

/// The set's own 19 members, bound to the set's methods for both script types (the emitter's first base is the
/// set, so the same methods take either object).
void RegisterBillboardSetMembers(asIScriptEngine* engine, const char* className)
{
    const BillboardSetMethod methods[] = {
        {"void Commit()", asMETHODPR(BillboardSet, Commit, (), void)},
        {"void set_material(Material@+)", asMETHODPR(BillboardSet, SetMaterial, (Material*), void)},
        {"Material@+ get_material() const", asMETHODPR(BillboardSet, GetMaterial, () const, Material*)},
        {"void set_numBillboards(uint)", asMETHODPR(BillboardSet, SetNumBillboards, (unsigned), void)},
        {"uint get_numBillboards() const", asMETHODPR(BillboardSet, GetNumBillboards, () const, unsigned)},
        {"void set_relative(bool)", asMETHODPR(BillboardSet, SetRelative, (bool), void)},
        {"bool get_relative() const", asMETHODPR(BillboardSet, IsRelative, () const, bool)},
        {"void set_sorted(bool)", asMETHODPR(BillboardSet, SetSorted, (bool), void)},
        {"bool get_sorted() const", asMETHODPR(BillboardSet, IsSorted, () const, bool)},
        {"void set_scaled(bool)", asMETHODPR(BillboardSet, SetScaled, (bool), void)},
        {"bool get_scaled() const", asMETHODPR(BillboardSet, IsScaled, () const, bool)},
        {"void set_fixedScreenSize(bool)", asMETHODPR(BillboardSet, SetFixedScreenSize, (bool), void)},
        {"bool get_fixedScreenSize() const", asMETHODPR(BillboardSet, IsFixedScreenSize, () const, bool)},
        {"void set_faceCameraMode(FaceCameraMode)",
         asMETHODPR(BillboardSet, SetFaceCameraMode, (FaceCameraMode), void)},
        {"FaceCameraMode get_faceCameraMode() const",
         asMETHODPR(BillboardSet, GetFaceCameraMode, () const, FaceCameraMode)},
        {"void set_animationLodBias(float)", asMETHODPR(BillboardSet, SetAnimationLodBias, (float), void)},
        {"float get_animationLodBias() const", asMETHODPR(BillboardSet, GetAnimationLodBias, () const, float)},
        {"Billboard@+ get_billboards(uint)", asMETHODPR(BillboardSet, GetBillboard, (unsigned), Billboard*)},
    };
    for (const BillboardSetMethod& method : methods)
        engine->RegisterObjectMethod(className, method.declaration, method.function, asCALL_THISCALL);
    // The zone accessor names "Zone", whose own registration comes with the zone's bindings.
    if (engine->GetTypeInfoByName("Zone"))
        engine->RegisterObjectMethod(className, "Zone@+ get_zone() const", asMETHODPR(Drawable, GetZone, () const, Zone*),
                                     asCALL_THISCALL);
}

}

void RegisterBillboardSet(asIScriptEngine* engine)
{
    RegisterBillboardType(engine);
    RegisterDrawable<BillboardSet>(engine, "BillboardSet");
    RegisterBillboardSetMembers(engine, "BillboardSet");
}

void RegisterParticleEmitter(asIScriptEngine* engine)
{
    RegisterDrawable<ParticleEmitter>(engine, "ParticleEmitter");
    RegisterBillboardSetMembers(engine, "ParticleEmitter");
    const BillboardSetMethod methods[] = {
        {"void set_effect(ParticleEffect@+)", asMETHODPR(ParticleEmitter, SetEffect, (ParticleEffect*), void)},
        {"ParticleEffect@+ get_effect() const", asMETHODPR(ParticleEmitter, GetEffect, () const, ParticleEffect*)},
        {"void set_numParticles(uint) const", asMETHODPR(ParticleEmitter, SetNumParticles, (unsigned), void)},
        {"uint get_numParticles() const", asMETHODPR(ParticleEmitter, GetNumParticles, () const, unsigned)},
        {"void set_emitting(bool)", asMETHODPR(ParticleEmitter, SetEmitting, (bool), void)},
        {"bool get_emitting() const", asMETHODPR(ParticleEmitter, IsEmitting, () const, bool)},
        {"void set_serializeParticles(bool) const", asMETHODPR(ParticleEmitter, SetSerializeParticles, (bool), void)},
        {"bool get_serializeParticles() const",
         asMETHODPR(ParticleEmitter, GetSerializeParticles, () const, bool)},
        {"void ResetEmissionTimer()", asMETHODPR(ParticleEmitter, ResetEmissionTimer, (), void)},
        {"void RemoveAllParticles()", asMETHODPR(ParticleEmitter, RemoveAllParticles, (), void)},
        {"void Reset()", asMETHODPR(ParticleEmitter, Reset, (), void)},
        {"void ApplyEffect()", asMETHODPR(ParticleEmitter, ApplyEffect, (), void)},
    };
    for (const BillboardSetMethod& method : methods)
        engine->RegisterObjectMethod("ParticleEmitter", method.declaration, method.function, asCALL_THISCALL);
}

}
