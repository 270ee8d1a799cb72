/*
 * Exposes the engine's Rect and Plane to scripts as value types that use the C++ memory layout
 * directly. Each registration function declares the type with its size and flags, then attaches
 * constructors, methods and properties to that name, so the type call has to stay first.
 * Constructors go through small free functions that build the object in memory supplied by the
 * script engine; methods bind straight to the C++ members, and properties are byte offsets.
 * Nothing is stored here: all results land in the engine object passed in.
 */
#include "Rudi3R/scripting/MathAPI.h"

#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Plane.h"
#include "Rudi3R/Math/Rect.h"

#include <angelscript.h>

#include <new>
#include <type_traits>

namespace Rudi3R
{

namespace
{

// Rect is 16 bytes of floats and comes back from natives in registers (ALLFLOATS); Plane, 28 bytes, always travels
// through memory and no declaration passes it by value.
static_assert(std::is_trivially_copyable<Rect>::value && sizeof(Rect) == 4 * sizeof(float), "Rect must be plain floats");
// The seven floats are the three registered properties: normal takes 3, absNormal 3 and d 1. A new
// field in Plane stops the build here, so the bindings get looked at again.
static_assert(std::is_trivially_copyable<Plane>::value && sizeof(Plane) == 7 * sizeof(float), "Plane must be plain floats");

// The object pointer comes last because these functions are registered as asCALL_CDECL_OBJLAST. It
// points to raw memory, hence placement new instead of an assignment. A script's default Rect
// starts as Rect::ZERO, whatever the C++ default constructor would give.
void ConstructRect(Rect* ptr) { new (ptr) Rect(Rect::ZERO); }
void ConstructRectCopy(const Rect& other, Rect* ptr) { new (ptr) Rect(other); }
void ConstructRectInit(float left, float top, float right, float bottom, Rect* ptr)
{
    new (ptr) Rect(left, top, right, bottom);
}
void ConstructRectInitVec(const Vector2& min, const Vector2& max, Rect* ptr) { new (ptr) Rect(min, max); }
// The components are taken in the order left, top, right, bottom, so Vector4(1, 2, 3, 4) builds
// the same value as the four floats 1, 2, 3, 4.
void ConstructRectInitVec4(const Vector4& vector, Rect* ptr) { new (ptr) Rect(vector.x_, vector.y_, vector.z_, vector.w_); }

void ConstructPlane(Plane* ptr) { new (ptr) Plane(); }
void ConstructPlaneCopy(const Plane& other, Plane* ptr) { new (ptr) Plane(other); }
void ConstructPlaneInitVertices(const Vector3& a, const Vector3& b, const Vector3& c, Plane* ptr)
{
    new (ptr) Plane(a, b, c);
}
// Shares its parameter type with the constructor from three vertices; scripts select between them
// by argument count, two vectors here and three there.
void ConstructPlaneInitNormalPoint(const Vector3& normal, const Vector3& point, Plane* ptr)
{
    new (ptr) Plane(normal, point);
}
void ConstructPlaneInitVector4(const Vector4& plane, Plane* ptr) { new (ptr) Plane(plane); }

}

// The declarations below mention Vector2, Vector4 and Intersection, so those names must already be
// registered, or the script engine rejects the lines that use them.
void RegisterRect(asIScriptEngine* engine)
{
    // asOBJ_POD lets the script engine copy the bytes and skip a destructor, which the assertion
    // on Rect above justifies. asGetTypeTraits adds the flags for the constructors, assignment and
    // destructor the C++ type really has.
    engine->RegisterObjectType("Rect", sizeof(Rect), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<Rect>() | asOBJ_APP_CLASS_ALLFLOATS);
    engine->RegisterObjectBehaviour("Rect", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructRect), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Rect", asBEHAVE_CONSTRUCT, "void f(const Rect&in)", asFUNCTION(ConstructRectCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Rect", asBEHAVE_CONSTRUCT, "void f(float, float, float, float)", asFUNCTION(ConstructRectInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Rect", asBEHAVE_CONSTRUCT, "void f(const Vector2&in, const Vector2&in)", asFUNCTION(ConstructRectInitVec), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Rect", asBEHAVE_CONSTRUCT, "void f(const Vector4&in)", asFUNCTION(ConstructRectInitVec4), asCALL_CDECL_OBJLAST);
    // asMETHODPR spells out parameters and return type, which picks one overload at compile time;
    // asMETHOD is enough further down where the member name is not overloaded.
    engine->RegisterObjectMethod("Rect", "Rect& opAssign(const Rect&in)", asMETHODPR(Rect, operator=, (const Rect&), Rect&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "bool opEquals(const Rect&in) const", asMETHODPR(Rect, operator==, (const Rect&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "void Define(const Vector2&in, const Vector2&in)", asMETHODPR(Rect, Define, (const Vector2&, const Vector2&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "void Define(const Vector2&in)", asMETHODPR(Rect, Define, (const Vector2&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "void Merge(const Vector2&in)", asMETHODPR(Rect, Merge, (const Vector2&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "void Merge(const Rect&in)", asMETHODPR(Rect, Merge, (const Rect&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "void Clip(const Rect&in)", asMETHOD(Rect, Clip), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "void Clear()", asMETHOD(Rect, Clear), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "bool Equals(const Rect&in) const", asMETHOD(Rect, Equals), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "Intersection IsInside(const Vector2&in) const", asMETHOD(Rect, IsInside), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "Vector4 ToVector4() const", asMETHOD(Rect, ToVector4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "bool Defined() const", asMETHOD(Rect, Defined), asCALL_THISCALL);
    // The get_ prefix is the script engine's naming for property accessors. The value is computed
    // by a C++ call on each read, and as no set_ counterpart is registered, center, size and
    // halfSize cannot be assigned.
    engine->RegisterObjectMethod("Rect", "Vector2 get_center() const", asMETHOD(Rect, Center), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "Vector2 get_size() const", asMETHOD(Rect, Size), asCALL_THISCALL);
    engine->RegisterObjectMethod("Rect", "Vector2 get_halfSize() const", asMETHOD(Rect, HalfSize), asCALL_THISCALL);
    engine->RegisterObjectProperty("Rect", "Vector2 min", offsetof(Rect, min_));
    engine->RegisterObjectProperty("Rect", "Vector2 max", offsetof(Rect, max_));
    // The next four names alias the memory of min and max: the offset of the vector inside Rect
    // plus that of the component inside Vector2. Writing left therefore changes min.x as well, and
    // bottom is the same float as max.y.
    engine->RegisterObjectProperty("Rect", "float left", offsetof(Rect, min_) + offsetof(Vector2, x_));
    engine->RegisterObjectProperty("Rect", "float top", offsetof(Rect, min_) + offsetof(Vector2, y_));
    engine->RegisterObjectProperty("Rect", "float right", offsetof(Rect, max_) + offsetof(Vector2, x_));
    engine->RegisterObjectProperty("Rect", "float bottom", offsetof(Rect, max_) + offsetof(Vector2, y_));
}

// Plane has to follow Vector3, Vector4 and all three of Matrix3, Matrix3x4 and Matrix4, since its
// constructors, transforms and reflection matrix name them.
void RegisterPlane(asIScriptEngine* engine)
{
    // No opAssign and no opEquals: assignment is the script engine's bytewise copy, and planes are not compared.
    engine->RegisterObjectType("Plane", sizeof(Plane), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<Plane>());
    engine->RegisterObjectBehaviour("Plane", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructPlane), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Plane", asBEHAVE_CONSTRUCT, "void f(const Plane&in)", asFUNCTION(ConstructPlaneCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Plane", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Vector3&in, const Vector3&in)", asFUNCTION(ConstructPlaneInitVertices), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Plane", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Vector3&in)", asFUNCTION(ConstructPlaneInitNormalPoint), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Plane", asBEHAVE_CONSTRUCT, "void f(const Vector4&in)", asFUNCTION(ConstructPlaneInitVector4), asCALL_CDECL_OBJLAST);
    // The three Define overloads take the same parameter lists as the constructors above, but act
    // on a plane that already exists.
    engine->RegisterObjectMethod("Plane", "void Define(const Vector3&in, const Vector3&in, const Vector3&in)", asMETHODPR(Plane, Define, (const Vector3&, const Vector3&, const Vector3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "void Define(const Vector3&in, const Vector3&in)", asMETHODPR(Plane, Define, (const Vector3&, const Vector3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "void Define(const Vector4&in)", asMETHODPR(Plane, Define, (const Vector4&), void), asCALL_THISCALL);
    // Transform changes the plane in place and returns nothing, while Transformed below is const
    // and hands back a new Plane. Each comes in one overload per matrix type, and a new matrix
    // type would need both.
    engine->RegisterObjectMethod("Plane", "void Transform(const Matrix3&in)", asMETHODPR(Plane, Transform, (const Matrix3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "void Transform(const Matrix3x4&in)", asMETHODPR(Plane, Transform, (const Matrix3x4&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "void Transform(const Matrix4&in)", asMETHODPR(Plane, Transform, (const Matrix4&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "Vector3 Project(const Vector3&in) const", asMETHOD(Plane, Project), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "float Distance(const Vector3&in) const", asMETHOD(Plane, Distance), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "Vector3 Reflect(const Vector3&in) const", asMETHOD(Plane, Reflect), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "Plane Transformed(const Matrix3&in) const", asMETHODPR(Plane, Transformed, (const Matrix3&) const, Plane), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "Plane Transformed(const Matrix3x4&in) const", asMETHODPR(Plane, Transformed, (const Matrix3x4&) const, Plane), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "Plane Transformed(const Matrix4&in) const", asMETHODPR(Plane, Transformed, (const Matrix4&) const, Plane), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "Vector4 ToVector4() const", asMETHOD(Plane, ToVector4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Plane", "Matrix3x4 get_reflectionMatrix() const", asMETHOD(Plane, ReflectionMatrix), asCALL_THISCALL);
    // Properties are direct memory access with no C++ code run on a write. A script that sets
    // normal changes just those three floats; absNormal and d keep their values until they are
    // written too or Define is called.
    engine->RegisterObjectProperty("Plane", "Vector3 normal", offsetof(Plane, normal_));
    engine->RegisterObjectProperty("Plane", "Vector3 absNormal", offsetof(Plane, absNormal_));
    engine->RegisterObjectProperty("Plane", "float d", offsetof(Plane, d_));
}

}
