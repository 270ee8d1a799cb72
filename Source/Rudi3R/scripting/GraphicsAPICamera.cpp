// The camera as scripts see it: the view-override flags as read-only globals, the fill modes, and the camera
// component with its projection, clipping, masks and the conversions between screen and world. Every method is the
// engine's own, called on the camera; the setters' clamps are the engine's.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/scripting/BindingTemplates.h"

#include <angelscript.h>

namespace Rudi3R
{

// Named, not anonymous: the build may compile this file in one unit with the other registrations.
namespace camera_bindings
{

/// The engine's own constants: scripts read them and cannot assign them.
struct ViewOverrideConstant
{
    // The full AngelScript declaration, type and name included. Its "const" is what keeps scripts
    // from assigning the value, because the C++ constness is cast away at registration.
    const char* declaration;
    // The address of the engine's constant, not a copy of its value. AngelScript keeps this
    // pointer and reads through it whenever a script uses the global, so it has to point at
    // something that outlives the script engine.
    const unsigned* value;
};

// Each row pairs a script name with the C++ constant of the same name, so the numbers themselves
// are written in one place only. A new row is picked up by the loop in RegisterCamera without any
// count to adjust.
const ViewOverrideConstant VIEW_OVERRIDE_CONSTANTS[] = {
    {"const uint VO_NONE", &VO_NONE},
    {"const uint VO_LOW_MATERIAL_QUALITY", &VO_LOW_MATERIAL_QUALITY},
    {"const uint VO_DISABLE_SHADOWS", &VO_DISABLE_SHADOWS},
    {"const uint VO_DISABLE_OCCLUSION", &VO_DISABLE_OCCLUSION},
};

// One script method of the camera: how scripts spell it and which C++ member runs. Nothing
// compares the two at compile time, so parameters, return type and references have to be matched
// by hand in each row.
struct CameraMethod
{
    // AngelScript parses this text at registration, so every type it names has to be known to the
    // script engine by then. The get_ and set_ prefixes are the form that AngelScript's property
    // accessors use.
    const char* declaration;
    // Built with asMETHODPR, which spells out the signature and so picks one overload.
    // SetOrthoSize needs this: the Vector2 form is bound as a method and the float form as
    // set_orthoSize.
    asSFuncPtr method;
};

// Several engine getters bring a cache up to date and are not const in C++; scripts call them through const handles.
// The reflection and clip plane setters are const for scripts as well (mask scripts set them through const handles).
const CameraMethod CAMERA_METHODS[] = {
    {"void SetOrthoSize(const Vector2&in)", asMETHODPR(Camera, SetOrthoSize, (const Vector2&), void)},
    {"Frustum GetSplitFrustum(float, float) const", asMETHODPR(Camera, GetSplitFrustum, (float, float), Frustum)},
    {"Ray GetScreenRay(float, float) const", asMETHODPR(Camera, GetScreenRay, (float, float), Ray)},
    {"Vector2 WorldToScreenPoint(const Vector3&in) const",
     asMETHODPR(Camera, WorldToScreenPoint, (const Vector3&), Vector2)},
    {"Vector3 ScreenToWorldPoint(const Vector3&in) const",
     asMETHODPR(Camera, ScreenToWorldPoint, (const Vector3&), Vector3)},
    {"float GetDistance(const Vector3&in) const", asMETHODPR(Camera, GetDistance, (const Vector3&), float)},
    {"float GetDistanceSquared(const Vector3&in) const",
     asMETHODPR(Camera, GetDistanceSquared, (const Vector3&), float)},
    {"void set_nearClip(float)", asMETHODPR(Camera, SetNearClip, (float), void)},
    {"float get_nearClip() const", asMETHODPR(Camera, GetNearClip, () const, float)},
    {"void set_farClip(float)", asMETHODPR(Camera, SetFarClip, (float), void)},
    {"float get_farClip() const", asMETHODPR(Camera, GetFarClip, () const, float)},
    {"void set_fov(float)", asMETHODPR(Camera, SetFov, (float), void)},
    {"float get_fov() const", asMETHODPR(Camera, GetFov, () const, float)},
    {"void set_orthoSize(float)", asMETHODPR(Camera, SetOrthoSize, (float), void)},
    {"float get_orthoSize() const", asMETHODPR(Camera, GetOrthoSize, () const, float)},
    {"void set_aspectRatio(float)", asMETHODPR(Camera, SetAspectRatio, (float), void)},
    {"float get_aspectRatio() const", asMETHODPR(Camera, GetAspectRatio, () const, float)},
    {"void set_zoom(float)", asMETHODPR(Camera, SetZoom, (float), void)},
    {"float get_zoom() const", asMETHODPR(Camera, GetZoom, () const, float)},
    {"void set_lodBias(float)", asMETHODPR(Camera, SetLodBias, (float), void)},
    {"float get_lodBias() const", asMETHODPR(Camera, GetLodBias, () const, float)},
    {"void set_orthographic(bool)", asMETHODPR(Camera, SetOrthographic, (bool), void)},
    {"bool get_orthographic() const", asMETHODPR(Camera, IsOrthographic, () const, bool)},
    {"void set_autoAspectRatio(bool)", asMETHODPR(Camera, SetAutoAspectRatio, (bool), void)},
    {"bool get_autoAspectRatio() const", asMETHODPR(Camera, GetAutoAspectRatio, () const, bool)},
    {"void set_projectionOffset(const Vector2&in)", asMETHODPR(Camera, SetProjectionOffset, (const Vector2&), void)},
    {"const Vector2& get_projectionOffset() const",
     asMETHODPR(Camera, GetProjectionOffset, () const, const Vector2&)},
    {"void set_useReflection(bool)", asMETHODPR(Camera, SetUseReflection, (bool), void)},
    {"bool get_useReflection() const", asMETHODPR(Camera, GetUseReflection, () const, bool)},
    {"void set_reflectionPlane(const Plane&in) const", asMETHODPR(Camera, SetReflectionPlane, (const Plane&), void)},
    {"const Plane& get_reflectionPlane() const", asMETHODPR(Camera, GetReflectionPlane, () const, const Plane&)},
    {"void set_useClipping(bool)", asMETHODPR(Camera, SetUseClipping, (bool), void)},
    {"bool get_useClipping() const", asMETHODPR(Camera, GetUseClipping, () const, bool)},
    {"void set_clipPlane(const Plane&in) const", asMETHODPR(Camera, SetClipPlane, (const Plane&), void)},
    {"const Plane& get_clipPlane() const", asMETHODPR(Camera, GetClipPlane, () const, const Plane&)},
    {"void set_viewMask(uint)", asMETHODPR(Camera, SetViewMask, (unsigned), void)},
    {"uint get_viewMask() const", asMETHODPR(Camera, GetViewMask, () const, unsigned)},
    {"void set_viewOverrideFlags(uint)", asMETHODPR(Camera, SetViewOverrideFlags, (unsigned), void)},
    {"uint get_viewOverrideFlags() const", asMETHODPR(Camera, GetViewOverrideFlags, () const, unsigned)},
    {"void set_fillMode(FillMode)", asMETHODPR(Camera, SetFillMode, (FillMode), void)},
    {"FillMode get_fillMode() const", asMETHODPR(Camera, GetFillMode, () const, FillMode)},
    {"const Frustum& get_frustum() const", asMETHODPR(Camera, GetFrustum, (), const Frustum&)},
    {"const Matrix4& get_projection() const", asMETHODPR(Camera, GetProjection, (), const Matrix4&)},
    {"const Matrix3x4& get_view() const", asMETHODPR(Camera, GetView, (), const Matrix3x4&)},
    {"Frustum get_viewSpaceFrustum() const", asMETHODPR(Camera, GetViewSpaceFrustum, () const, Frustum)},
    {"float get_halfViewSize() const", asMETHODPR(Camera, GetHalfViewSize, () const, float)},
    {"Matrix3x4 get_effectiveWorldTransform() const",
     asMETHODPR(Camera, GetEffectiveWorldTransform, () const, Matrix3x4)},
};
// The quotient is the number of rows, so adding or dropping a binding stops the build until the 47
// is changed as well. It counts rows only and does not notice a row whose declaration and member
// disagree.
static_assert(sizeof(CAMERA_METHODS) / sizeof(CAMERA_METHODS[0]) == 47, "the camera has 47 members of its own");

struct FillModeValue
{
    // The bare enumerator name, without a type, as RegisterEnumValue expects it.
    const char* name;
    // Taken from the C++ enumerator, so a mode set by a script reaches SetFillMode with the number
    // the engine uses.
    FillMode value;
};

const FillModeValue FILL_MODES[] = {{"FILL_SOLID", FILL_SOLID}, {"FILL_WIREFRAME", FILL_WIREFRAME},
                                    {"FILL_POINT", FILL_POINT}};

}

// The order matters here: the enum has to exist before the fillMode accessors name it, and the
// "Camera" type before methods are added to it. The math types used in the declarations, such as
// Frustum, Ray and Matrix3x4, have to be registered before this call.
void RegisterCamera(asIScriptEngine* engine)
{
    using namespace camera_bindings;
    // RegisterGlobalProperty takes a pointer to non-const, hence the cast. Dropping "const" from
    // one of the declarations would let a script write to a C++ constant.
    for (const ViewOverrideConstant& constant : VIEW_OVERRIDE_CONSTANTS)
        engine->RegisterGlobalProperty(constant.declaration, const_cast<unsigned*>(constant.value));
    // Creates the enum without values; the loop below fills it under the same type name.
    engine->RegisterEnum("FillMode");
    for (const FillModeValue& mode : FILL_MODES)
        engine->RegisterEnumValue("FillMode", mode.name, mode.value);
    // Makes the type itself known, which RegisterObjectMethod requires, so it has to stay ahead of
    // the method loop.
    RegisterComponent<Camera>(engine, "Camera", true, true);
    // asCALL_THISCALL makes the script's object the "this" of the member, so no wrapper function
    // sits between the script and the camera.
    for (const CameraMethod& method : CAMERA_METHODS)
        engine->RegisterObjectMethod("Camera", method.declaration, method.method, asCALL_THISCALL);
}

}
