/*
 * Exposes the engine's quaternion and matrix types to scripts, sharing memory layout with the C++
 * classes. Compile-time checks first establish that each type is nothing but floats; the templates
 * then rely on that to choose type flags and to compute element offsets. Each public function
 * registers its type, then constructors, then operators and methods, then the float properties.
 * Members that two matrix types have in common are written once as declaration patterns and filled
 * in with the type's name. The order between the public functions matters, because a declaration
 * can only name types the script engine already knows.
 */
#include "Rudi3R/scripting/MathAPI.h"

#include "Rudi3R/Math/Matrix2.h"
#include "Rudi3R/Math/Matrix3.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Math/Quaternion.h"

#include <angelscript.h>

#include <cstdio>
#include <new>
#include <type_traits>

namespace Rudi3R
{

namespace
{

// Quaternion and Matrix2 are 16 bytes of floats and come back from natives in two SSE registers, which the script
// engine only expects with ALLFLOATS. The larger matrices always travel through memory; the script engine refuses
// to pass them by value to natives with their real flags, so no declaration here does.
template <class T, unsigned N> constexpr bool PlainFloats()
{
    // Trivial copying and destruction allow asOBJ_POD, where the script engine moves the bytes
    // itself. The size test rules out padding and extra members, so element i sits at byte 4 * i,
    // which RegisterElements depends on.
    return std::is_trivially_copy_constructible<T>::value && std::is_trivially_copy_assignable<T>::value &&
        std::is_trivially_destructible<T>::value && sizeof(T) == N * sizeof(float);
}

// The second argument is the number of floats: 4 for a quaternion, rows times columns for a
// matrix. With 4-byte floats that gives 16, 16, 36, 48 and 64 bytes down this list.
static_assert(PlainFloats<Quaternion, 4>(), "Quaternion must be plain floats");
static_assert(PlainFloats<Matrix2, 4>(), "Matrix2 must be plain floats");
static_assert(PlainFloats<Matrix3, 9>(), "Matrix3 must be plain floats");
static_assert(PlainFloats<Matrix3x4, 12>(), "Matrix3x4 must be plain floats");
static_assert(PlainFloats<Matrix4, 16>(), "Matrix4 must be plain floats");
// Fixes the position of w at compile time, matching the constructor order w, x, y, z used by
// ConstructQuaternionInit.
static_assert(offsetof(Quaternion, w_) == 0, "Quaternion stores w first");

// Registers only the bare type under the given name; constructors, methods and properties can be
// added after this call, not before, because they look the name up.
template <class T> void RegisterFloatsType(asIScriptEngine* engine, const char* name)
{
    // The limit is 16 bytes: Quaternion and Matrix2 are exactly 16 and get the flag, Matrix3 with
    // 36 gets 0. The casts give both branches the same type, so the result combines cleanly with
    // the other flags.
    asDWORD fieldKind = sizeof(T) <= 16 ? asDWORD(asOBJ_APP_CLASS_ALLFLOATS) : asDWORD(0);
    engine->RegisterObjectType(name, sizeof(T), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<T>() | fieldKind);
}

/// "float m00" ... for the rows x columns elements of a row-major matrix.
template <class T> void RegisterElements(asIScriptEngine* engine, const char* name, unsigned rows, unsigned columns)
{
    // Walks the rows on the outside and the columns on the inside, so properties are registered in
    // memory order. The row and column counts must multiply to the float count asserted for T, or
    // the offsets would run past the object or leave elements out.
    for (unsigned r = 0; r < rows; ++r)
    {
        for (unsigned c = 0; c < columns; ++c)
        {
            // A name such as "float m23" needs 9 characters and the terminator, so 16 is ample
            // while both indices are single digits. The script engine parses the text during the
            // call, so the buffer can be reused for the next element.
            char declaration[16];
            snprintf(declaration, sizeof declaration, "float m%u%u", r, c);
            // The index is scaled by the column count, so one name can lie at different offsets in
            // different types: m12 is at (1 * 4 + 2) * 4 = 24 in Matrix3x4 but at (1 * 3 + 2) * 4
            // = 20 in Matrix3.
            engine->RegisterObjectProperty(name, declaration, static_cast<int>((r * columns + c) * sizeof(float)));
        }
    }
}

// As with all constructor wrappers here, the script engine passes uninitialised memory as the last
// argument and the object is built in it with placement new. None of them allocates, so there is
// nothing to release.
void ConstructQuaternion(Quaternion* ptr) { new (ptr) Quaternion(); }
void ConstructQuaternionCopy(const Quaternion& other, Quaternion* ptr) { new (ptr) Quaternion(other); }
// The scalar part w comes first, not last. A script that passes x, y, z, w would compile just the
// same and get a different rotation.
void ConstructQuaternionInit(float w, float x, float y, float z, Quaternion* ptr) { new (ptr) Quaternion(w, x, y, z); }
void ConstructQuaternionAngleAxis(float angle, const Vector3& axis, Quaternion* ptr) { new (ptr) Quaternion(angle, axis); }
// The number of floats alone decides the meaning: one is an angle, three are Euler angles, four
// are the raw components. Dropping an argument in a script therefore selects another constructor
// instead of raising an error.
void ConstructQuaternionAngle(float angle, Quaternion* ptr) { new (ptr) Quaternion(angle); }
void ConstructQuaternionEuler(float x, float y, float z, Quaternion* ptr) { new (ptr) Quaternion(x, y, z); }
void ConstructQuaternionEulerVector(const Vector3& angles, Quaternion* ptr) { new (ptr) Quaternion(angles); }
// Two vectors are a start and an end direction, while three vectors, in the next function, are the
// x, y and z axes.
void ConstructQuaternionRotation(const Vector3& start, const Vector3& end, Quaternion* ptr)
{
    new (ptr) Quaternion(start, end);
}
void ConstructQuaternionAxes(const Vector3& x, const Vector3& y, const Vector3& z, Quaternion* ptr)
{
    new (ptr) Quaternion(x, y, z);
}
void ConstructQuaternionMatrix(const Matrix3& matrix, Quaternion* ptr) { new (ptr) Quaternion(matrix); }
// The other rotation comes by value: these two are the declarations that pass a value type to a native by value.
Quaternion QuaternionSlerp(Quaternion other, float t, const Quaternion* ptr) { return ptr->Slerp(other, t); }
// The bool is passed on to C++ unchanged. The quaternion parameter must match the by-value script
// declaration in RegisterQuaternion: changing only one of the two to a reference would make native
// code read floats as an address, or the reverse.
Quaternion QuaternionNlerp(Quaternion other, float t, bool shortestPath, const Quaternion* ptr)
{
    return ptr->Nlerp(other, t, shortestPath);
}

void ConstructMatrix2(Matrix2* ptr) { new (ptr) Matrix2(); }
void ConstructMatrix2Copy(const Matrix2& other, Matrix2* ptr) { new (ptr) Matrix2(other); }
// The four values are forwarded in the order received, with the second index running fastest: v00,
// v01, v10, v11.
void ConstructMatrix2Init(float v00, float v01, float v10, float v11, Matrix2* ptr)
{
    new (ptr) Matrix2(v00, v01, v10, v11);
}

void ConstructMatrix3(Matrix3* ptr) { new (ptr) Matrix3(); }
void ConstructMatrix3Copy(const Matrix3& other, Matrix3* ptr) { new (ptr) Matrix3(other); }
// The nine floats come before the object pointer, and their count must equal the number of floats
// in the script declaration, since asFUNCTION does not compare the two.
void ConstructMatrix3Init(float v00, float v01, float v02, float v10, float v11, float v12, float v20, float v21,
    float v22, Matrix3* ptr)
{
    new (ptr) Matrix3(v00, v01, v02, v10, v11, v12, v20, v21, v22);
}

void ConstructMatrix4(Matrix4* ptr) { new (ptr) Matrix4(); }
void ConstructMatrix4Copy(const Matrix4& other, Matrix4* ptr) { new (ptr) Matrix4(other); }
// Wraps the Matrix4 constructor that takes a Matrix3, so that constructor supplies the seven
// elements the 3x3 source does not have.
void ConstructMatrix4CopyMatrix3(const Matrix3& other, Matrix4* ptr) { new (ptr) Matrix4(other); }
void ConstructMatrix4Init(float v00, float v01, float v02, float v03, float v10, float v11, float v12, float v13,
    float v20, float v21, float v22, float v23, float v30, float v31, float v32, float v33, Matrix4* ptr)
{
    new (ptr) Matrix4(v00, v01, v02, v03, v10, v11, v12, v13, v20, v21, v22, v23, v30, v31, v32, v33);
}
// Builds a complete Matrix4 first and then copies all 16 floats over the target. Nothing of the
// old value survives, not even outside the 3x3 block. Returning the target itself is what lets
// scripts chain assignments.
Matrix4& Matrix4AssignMatrix3(const Matrix3& other, Matrix4* ptr) { return *ptr = Matrix4(other); }

void ConstructMatrix3x4(Matrix3x4* ptr) { new (ptr) Matrix3x4(); }
void ConstructMatrix3x4Copy(const Matrix3x4& other, Matrix3x4* ptr) { new (ptr) Matrix3x4(other); }
void ConstructMatrix3x4CopyMatrix3(const Matrix3& other, Matrix3x4* ptr) { new (ptr) Matrix3x4(other); }
// The target has 12 floats and the source 16, so one row of four has no place in the result. Going
// to Matrix3x4 and back keeps a Matrix4 unchanged only if that row is the one ToMatrix4 fills in.
void ConstructMatrix3x4CopyMatrix4(const Matrix4& other, Matrix3x4* ptr) { new (ptr) Matrix3x4(other); }
void ConstructMatrix3x4Init(float v00, float v01, float v02, float v03, float v10, float v11, float v12, float v13,
    float v20, float v21, float v22, float v23, Matrix3x4* ptr)
{
    new (ptr) Matrix3x4(v00, v01, v02, v03, v10, v11, v12, v13, v20, v21, v22, v23);
}
void ConstructMatrix3x4InitTransform(const Vector3& translation, const Quaternion& rotation, const Vector3& scale,
    Matrix3x4* ptr)
{
    new (ptr) Matrix3x4(translation, rotation, scale);
}
// The single factor is repeated for the three axes, so a scale of 2 becomes Vector3(2, 2, 2) and
// runs through the same C++ constructor as the per-axis version.
void ConstructMatrix3x4InitTransformUniform(const Vector3& translation, const Quaternion& rotation, float scale,
    Matrix3x4* ptr)
{
    new (ptr) Matrix3x4(translation, rotation, Vector3(scale, scale, scale));
}
// Like the Matrix4 version, this and the next function replace the whole target through a
// temporary, so an earlier translation in it is not kept.
Matrix3x4& Matrix3x4AssignMatrix3(const Matrix3& other, Matrix3x4* ptr) { return *ptr = Matrix3x4(other); }
Matrix3x4& Matrix3x4AssignMatrix4(const Matrix4& other, Matrix3x4* ptr) { return *ptr = Matrix3x4(other); }

/// The members Matrix2 and Matrix3 declare alike, with the matrix's name in place of $T and its vector's for $V.
template <class T, class V> void RegisterSquareCommon(asIScriptEngine* engine, const char* name, const char* vector)
{
    // Captures by reference are fine because the lambda is used only inside this call, while
    // engine, name and vector are still alive. All members go through asCALL_THISCALL, so a
    // free-function wrapper cannot be added with it.
    auto method = [&](const char* declaration, const asSFuncPtr& function) {
        String text(declaration);
        // For Matrix3, "$V opMul(const $V&in) const" becomes "Vector3 opMul(const Vector3&in)
        // const". A pattern can hold a placeholder more than once and each occurrence has to be
        // replaced, since a leftover $ would not parse as a declaration.
        text.Replace("$T", name);
        text.Replace("$V", vector);
        engine->RegisterObjectMethod(name, text.CString(), function, asCALL_THISCALL);
    };
    // The full signature in asMETHODPR is checked against T when the template is instantiated, so
    // a matrix class lacking one of these members fails to compile. The script text beside it is
    // checked against nothing in C++ and must be kept in step by hand.
    method("$T opMul(const $T&in) const", asMETHODPR(T, operator*, (const T&) const, T));
    method("$T opMul(float) const", asMETHODPR(T, operator*, (float) const, T));
    // Matrix times vector, with the vector on the right. No opMul_r is registered, so these lines
    // provide no product with the vector or the float on the left.
    method("$V opMul(const $V&in) const", asMETHODPR(T, operator*, (const V&) const, V));
    method("$T opAdd(const $T&in) const", asMETHODPR(T, operator+, (const T&) const, T));
    method("$T opSub(const $T&in) const", asMETHODPR(T, operator-, (const T&) const, T));
    method("$T& opAssign(const $T&in)", asMETHODPR(T, operator=, (const T&), T&));
    method("bool opEquals(const $T&in) const", asMETHODPR(T, operator==, (const T&) const, bool));
    method("$V Scale() const", asMETHODPR(T, Scale, () const, V));
    method("$T Scaled(const $V&in) const", asMETHODPR(T, Scaled, (const V&) const, T));
    // Two overloads under one script name: a vector sets one factor per axis, a float is the
    // single-factor form.
    method("void SetScale(const $V&in)", asMETHODPR(T, SetScale, (const V&), void));
    method("void SetScale(float)", asMETHODPR(T, SetScale, (float), void));
    method("$T Transpose() const", asMETHODPR(T, Transpose, () const, T));
    method("$T Inverse() const", asMETHODPR(T, Inverse, () const, T));
    method("bool Equals(const $T&in) const", asMETHODPR(T, Equals, (const T&) const, bool));
    // Needs the script type String to be registered beforehand; the same holds for the other
    // ToString lines below.
    method("String ToString() const", asMETHODPR(T, ToString, () const, String));
}

}

// Vector2 must exist before this runs, because the shared members use it for products and scales.
void RegisterMatrix2(asIScriptEngine* engine)
{
    RegisterFloatsType<Matrix2>(engine, "Matrix2");
    engine->RegisterObjectBehaviour("Matrix2", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructMatrix2), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix2", asBEHAVE_CONSTRUCT, "void f(const Matrix2&in)", asFUNCTION(ConstructMatrix2Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix2", asBEHAVE_CONSTRUCT, "void f(float, float, float, float)", asFUNCTION(ConstructMatrix2Init), asCALL_CDECL_OBJLAST);
    RegisterSquareCommon<Matrix2, Vector2>(engine, "Matrix2", "Vector2");
    // Gives m00, m01, m10 and m11 at bytes 0, 4, 8 and 12.
    RegisterElements<Matrix2>(engine, "Matrix2", 2, 2);
}

void RegisterMatrix3(asIScriptEngine* engine)
{
    // At 36 bytes the type is registered without ALLFLOATS, unlike Matrix2 and Quaternion.
    RegisterFloatsType<Matrix3>(engine, "Matrix3");
    engine->RegisterObjectBehaviour("Matrix3", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructMatrix3), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix3", asBEHAVE_CONSTRUCT, "void f(const Matrix3&in)", asFUNCTION(ConstructMatrix3Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix3", asBEHAVE_CONSTRUCT, "void f(float, float, float, float, float, float, float, float, float)", asFUNCTION(ConstructMatrix3Init), asCALL_CDECL_OBJLAST);
    RegisterSquareCommon<Matrix3, Vector3>(engine, "Matrix3", "Vector3");
    // The last element, m22, lands at (2 * 3 + 2) * 4 = 32, the final float of the 36 bytes.
    RegisterElements<Matrix3>(engine, "Matrix3", 3, 3);
}

// Depends on Vector3 for axes and angles and on Matrix3 for conversion in both directions, so it
// runs after both.
void RegisterQuaternion(asIScriptEngine* engine)
{
    RegisterFloatsType<Quaternion>(engine, "Quaternion");
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructQuaternion), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(const Quaternion&in)", asFUNCTION(ConstructQuaternionCopy), asCALL_CDECL_OBJLAST);
    // From here to the Matrix3 version, scripts choose a constructor by argument types and count,
    // and no two lists are the same. A new overload must keep it that way, taking into account
    // that the script language converts between number types implicitly.
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(float, float, float, float)", asFUNCTION(ConstructQuaternionInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(float, const Vector3&in)", asFUNCTION(ConstructQuaternionAngleAxis), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(float)", asFUNCTION(ConstructQuaternionAngle), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(float, float, float)", asFUNCTION(ConstructQuaternionEuler), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(const Vector3&in)", asFUNCTION(ConstructQuaternionEulerVector), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Vector3&in)", asFUNCTION(ConstructQuaternionRotation), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Vector3&in, const Vector3&in)", asFUNCTION(ConstructQuaternionAxes), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Quaternion", asBEHAVE_CONSTRUCT, "void f(const Matrix3&in)", asFUNCTION(ConstructQuaternionMatrix), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Quaternion", "Quaternion& opAssign(const Quaternion&in)", asMETHODPR(Quaternion, operator=, (const Quaternion&), Quaternion&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Quaternion& opAddAssign(const Quaternion&in)", asMETHODPR(Quaternion, operator+=, (const Quaternion&), Quaternion&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "bool opEquals(const Quaternion&in) const", asMETHODPR(Quaternion, operator==, (const Quaternion&) const, bool), asCALL_THISCALL);
    // opMul exists for a float, a Vector3 and a Quaternion; the type of the right operand decides,
    // and only the Vector3 form returns something other than a quaternion. The quaternion has to
    // be on the left, as in q * 2.0 or q * v.
    engine->RegisterObjectMethod("Quaternion", "Quaternion opMul(float) const", asMETHODPR(Quaternion, operator*, (float) const, Quaternion), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Vector3 opMul(const Vector3&in) const", asMETHODPR(Quaternion, operator*, (const Vector3&) const, Vector3), asCALL_THISCALL);
    // Unary and binary minus are the same operator name in C++, so the empty parameter list is
    // what selects negation here, and the list with a quaternion selects opSub below.
    engine->RegisterObjectMethod("Quaternion", "Quaternion opNeg() const", asMETHODPR(Quaternion, operator-, () const, Quaternion), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Quaternion opAdd(const Quaternion&in) const", asMETHODPR(Quaternion, operator+, (const Quaternion&) const, Quaternion), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Quaternion opSub(const Quaternion&in) const", asMETHODPR(Quaternion, operator-, (const Quaternion&) const, Quaternion), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Quaternion opMul(const Quaternion&in) const", asMETHODPR(Quaternion, operator*, (const Quaternion&) const, Quaternion), asCALL_THISCALL);
    // The From functions overwrite an existing quaternion and cover the same inputs as several
    // constructors above, with FromLookRotation as an addition that has no constructor here.
    engine->RegisterObjectMethod("Quaternion", "void FromAngleAxis(float, const Vector3&in)", asMETHOD(Quaternion, FromAngleAxis), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "void FromEulerAngles(float, float, float)", asMETHOD(Quaternion, FromEulerAngles), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "void FromRotationTo(const Vector3&in, const Vector3&in)", asMETHOD(Quaternion, FromRotationTo), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "void FromAxes(const Vector3&in, const Vector3&in, const Vector3&in)", asMETHOD(Quaternion, FromAxes), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "void FromRotationMatrix(const Matrix3&in)", asMETHOD(Quaternion, FromRotationMatrix), asCALL_THISCALL);
    // C++ default arguments are not visible through a method pointer, so the default for up is
    // repeated in the script declaration. It is script code, compiled where a call leaves the
    // argument out, and needs the Vector3 constructor with three numbers.
    engine->RegisterObjectMethod("Quaternion", "bool FromLookRotation(const Vector3&in, const Vector3&in up = Vector3(0.0, 1.0, 0.0))", asMETHOD(Quaternion, FromLookRotation), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "void Normalize()", asMETHOD(Quaternion, Normalize), asCALL_THISCALL);
    // Returns a new quaternion and leaves the object alone, in contrast to Normalize, which works
    // in place.
    engine->RegisterObjectMethod("Quaternion", "Quaternion Normalized() const", asMETHOD(Quaternion, Normalized), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Quaternion Inverse() const", asMETHOD(Quaternion, Inverse), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "float LengthSquared() const", asMETHOD(Quaternion, LengthSquared), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "float DotProduct(const Quaternion&in) const", asMETHOD(Quaternion, DotProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "bool Equals(const Quaternion&in) const", asMETHOD(Quaternion, Equals), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "bool IsNaN() const", asMETHOD(Quaternion, IsNaN), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Quaternion Conjugate() const", asMETHOD(Quaternion, Conjugate), asCALL_THISCALL);
    // The get_ functions are accessors without set_ partners, so the angles and the matrix are
    // recomputed from w, x, y and z on each read and cannot be assigned. Changing the rotation
    // goes through the From functions or the four components.
    engine->RegisterObjectMethod("Quaternion", "Vector3 get_eulerAngles() const", asMETHOD(Quaternion, EulerAngles), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "float get_yaw() const", asMETHOD(Quaternion, YawAngle), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "float get_pitch() const", asMETHOD(Quaternion, PitchAngle), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "float get_roll() const", asMETHOD(Quaternion, RollAngle), asCALL_THISCALL);
    engine->RegisterObjectMethod("Quaternion", "Matrix3 get_rotationMatrix() const", asMETHOD(Quaternion, RotationMatrix), asCALL_THISCALL);
    // Slerp and Nlerp are bound through the free functions above, hence the object-last convention
    // instead of asCALL_THISCALL. The convention must match the wrapper, since a mismatch would
    // hand the object pointer over in the wrong place.
    engine->RegisterObjectMethod("Quaternion", "Quaternion Slerp(Quaternion, float) const", asFUNCTION(QuaternionSlerp), asCALL_CDECL_OBJLAST);
    // No default is declared for the bool, so scripts must always state it.
    engine->RegisterObjectMethod("Quaternion", "Quaternion Nlerp(Quaternion, float, bool) const", asFUNCTION(QuaternionNlerp), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Quaternion", "String ToString() const", asMETHOD(Quaternion, ToString), asCALL_THISCALL);
    // The components are writable directly and nothing renormalises after a write; a script that
    // edits them can call Normalize itself.
    engine->RegisterObjectProperty("Quaternion", "float w", offsetof(Quaternion, w_));
    engine->RegisterObjectProperty("Quaternion", "float x", offsetof(Quaternion, x_));
    engine->RegisterObjectProperty("Quaternion", "float y", offsetof(Quaternion, y_));
    engine->RegisterObjectProperty("Quaternion", "float z", offsetof(Quaternion, z_));
}

/// The members Matrix4 and Matrix3x4 share through their affine block, with the matrix's name in place of $T.
template <class T> static void RegisterAffineCommon(asIScriptEngine* engine, const char* name)
{
    // Same scheme as in RegisterSquareCommon, but without a vector placeholder: both affine types
    // use Vector3 for scale and translation, so it is written out in the patterns.
    auto method = [&](const char* declaration, const asSFuncPtr& function) {
        String text(declaration);
        text.Replace("$T", name);
        engine->RegisterObjectMethod(name, text.CString(), function, asCALL_THISCALL);
    };
    // Returns a Quaternion, one of the reasons why both affine matrices are registered after it.
    method("Quaternion Rotation() const", asMETHODPR(T, Rotation, () const, Quaternion));
    method("Matrix3 RotationMatrix() const", asMETHODPR(T, RotationMatrix, () const, Matrix3));
    method("Vector3 Scale() const", asMETHODPR(T, Scale, () const, Vector3));
    // Takes a Matrix3 and not a Quaternion; a script holding a quaternion can pass its
    // rotationMatrix.
    method("void SetRotation(const Matrix3&in)", asMETHODPR(T, SetRotation, (const Matrix3&), void));
    method("void SetScale(const Vector3&in)", asMETHODPR(T, SetScale, (const Vector3&), void));
    method("void SetScale(float)", asMETHODPR(T, SetScale, (float), void));
    method("void SetTranslation(const Vector3&in)", asMETHODPR(T, SetTranslation, (const Vector3&), void));
    method("Matrix3 ToMatrix3() const", asMETHODPR(T, ToMatrix3, () const, Matrix3));
}

// Runs after Matrix3, Quaternion, Vector3 and Vector4. The product with Matrix3x4 cannot be
// declared at this point and is added at the end of RegisterMatrix3x4.
void RegisterMatrix4(asIScriptEngine* engine)
{
    RegisterFloatsType<Matrix4>(engine, "Matrix4");
    engine->RegisterObjectBehaviour("Matrix4", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructMatrix4), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix4", asBEHAVE_CONSTRUCT, "void f(const Matrix4&in)", asFUNCTION(ConstructMatrix4Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix4", asBEHAVE_CONSTRUCT, "void f(const Matrix3&in)", asFUNCTION(ConstructMatrix4CopyMatrix3), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix4", asBEHAVE_CONSTRUCT, "void f(float, float, float, float, float, float, float, float, float, float, float, float, float, float, float, float)", asFUNCTION(ConstructMatrix4Init), asCALL_CDECL_OBJLAST);
    // A plain & with neither in nor out is an inout reference. For value types such as these the
    // script engine accepts it only with asEP_ALLOW_UNSAFE_REFERENCES switched on, so that
    // property must be set before this function runs.
    engine->RegisterObjectMethod("Matrix4", "Matrix4 opMul(const Matrix4&) const", asMETHODPR(Matrix4, operator*, (const Matrix4&) const, Matrix4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "Matrix4 opMul(float) const", asMETHODPR(Matrix4, operator*, (float) const, Matrix4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "Vector3 opMul(const Vector3&) const", asMETHODPR(Matrix4, operator*, (const Vector3&) const, Vector3), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "Vector4 opMul(const Vector4&) const", asMETHODPR(Matrix4, operator*, (const Vector4&) const, Vector4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "Matrix4 opAdd(const Matrix4&) const", asMETHODPR(Matrix4, operator+, (const Matrix4&) const, Matrix4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "Matrix4 opSub(const Matrix4&) const", asMETHODPR(Matrix4, operator-, (const Matrix4&) const, Matrix4), asCALL_THISCALL);
    // Assignment from a Matrix3 needs the free function because it converts first, while
    // assignment from a Matrix4 binds the C++ operator directly. Both share the script name
    // opAssign and differ in the parameter type.
    engine->RegisterObjectMethod("Matrix4", "Matrix4& opAssign(const Matrix3&)", asFUNCTION(Matrix4AssignMatrix3), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Matrix4", "Matrix4& opAssign(const Matrix4&)", asMETHODPR(Matrix4, operator=, (const Matrix4&), Matrix4&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "bool opEquals(const Matrix4&in) const", asMETHODPR(Matrix4, operator==, (const Matrix4&) const, bool), asCALL_THISCALL);
    RegisterAffineCommon<Matrix4>(engine, "Matrix4");
    engine->RegisterObjectMethod("Matrix4", "Vector3 Translation() const", asMETHODPR(Matrix4, Translation, () const, Vector3), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "Matrix4 Transpose() const", asMETHOD(Matrix4, Transpose), asCALL_THISCALL);
    // Hands back three results through its parameters: translation, rotation and scale, in that
    // order. The references go straight to the C++ method, so the caller's variables are written
    // in place.
    engine->RegisterObjectMethod("Matrix4", "void Decompose(Vector3&, Quaternion&, Vector3&) const", asMETHODPR(Matrix4, Decompose, (Vector3&, Quaternion&, Vector3&) const, void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "Matrix4 Inverse() const", asMETHOD(Matrix4, Inverse), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "bool Equals(const Matrix4&in) const", asMETHOD(Matrix4, Equals), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix4", "String ToString() const", asMETHOD(Matrix4, ToString), asCALL_THISCALL);
    // Sixteen properties, the last being m33 at (3 * 4 + 3) * 4 = 60 of 64 bytes.
    RegisterElements<Matrix4>(engine, "Matrix4", 4, 4);
}

// Comes last among the matrices because its constructors and products name Matrix3, Matrix4 and
// Quaternion.
void RegisterMatrix3x4(asIScriptEngine* engine)
{
    RegisterFloatsType<Matrix3x4>(engine, "Matrix3x4");
    engine->RegisterObjectBehaviour("Matrix3x4", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructMatrix3x4), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix3x4", asBEHAVE_CONSTRUCT, "void f(const Matrix3x4&in)", asFUNCTION(ConstructMatrix3x4Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix3x4", asBEHAVE_CONSTRUCT, "void f(const Matrix3&in)", asFUNCTION(ConstructMatrix3x4CopyMatrix3), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix3x4", asBEHAVE_CONSTRUCT, "void f(const Matrix4&in)", asFUNCTION(ConstructMatrix3x4CopyMatrix4), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix3x4", asBEHAVE_CONSTRUCT, "void f(float, float, float, float, float, float, float, float, float, float, float, float)", asFUNCTION(ConstructMatrix3x4Init), asCALL_CDECL_OBJLAST);
    // This constructor and the next differ only in the third argument, Vector3 for a scale per
    // axis or float for one factor on all axes.
    engine->RegisterObjectBehaviour("Matrix3x4", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Quaternion&in, const Vector3&in)", asFUNCTION(ConstructMatrix3x4InitTransform), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Matrix3x4", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Quaternion&in, float)", asFUNCTION(ConstructMatrix3x4InitTransformUniform), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4 opMul(const Matrix3x4&in) const", asMETHODPR(Matrix3x4, operator*, (const Matrix3x4&) const, Matrix3x4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4 opMul(float) const", asMETHODPR(Matrix3x4, operator*, (float) const, Matrix3x4), asCALL_THISCALL);
    // The one product here that yields a Matrix4: the right operand has a full fourth row, which a
    // 3x4 result could not hold.
    engine->RegisterObjectMethod("Matrix3x4", "Matrix4 opMul(const Matrix4&in) const", asMETHODPR(Matrix3x4, operator*, (const Matrix4&) const, Matrix4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "Vector3 opMul(const Vector3&in) const", asMETHODPR(Matrix3x4, operator*, (const Vector3&) const, Vector3), asCALL_THISCALL);
    // Three rows give three results, so a Vector4 operand also returns a Vector3. With a Vector3
    // operand, the line above, the caller has no fourth component to supply.
    engine->RegisterObjectMethod("Matrix3x4", "Vector3 opMul(const Vector4&in) const", asMETHODPR(Matrix3x4, operator*, (const Vector4&) const, Vector3), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4 opAdd(const Matrix3x4&in) const", asMETHODPR(Matrix3x4, operator+, (const Matrix3x4&) const, Matrix3x4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4 opSub(const Matrix3x4&in) const", asMETHODPR(Matrix3x4, operator-, (const Matrix3x4&) const, Matrix3x4), asCALL_THISCALL);
    // Three sources can be assigned: Matrix3 and Matrix4 through converting wrappers, Matrix3x4
    // through the C++ operator itself.
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4& opAssign(const Matrix3&in)", asFUNCTION(Matrix3x4AssignMatrix3), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4& opAssign(const Matrix3x4&in)", asMETHODPR(Matrix3x4, operator=, (const Matrix3x4&), Matrix3x4&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4& opAssign(const Matrix4&in)", asFUNCTION(Matrix3x4AssignMatrix4), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Matrix3x4", "bool opEquals(const Matrix3x4&in) const", asMETHODPR(Matrix3x4, operator==, (const Matrix3x4&) const, bool), asCALL_THISCALL);
    RegisterAffineCommon<Matrix3x4>(engine, "Matrix3x4");
    engine->RegisterObjectMethod("Matrix3x4", "Matrix4 ToMatrix4() const", asMETHOD(Matrix3x4, ToMatrix4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "Vector3 Translation() const", asMETHODPR(Matrix3x4, Translation, () const, Vector3), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "void Decompose(Vector3&, Quaternion&, Vector3&) const", asMETHODPR(Matrix3x4, Decompose, (Vector3&, Quaternion&, Vector3&) const, void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "Matrix3x4 Inverse() const", asMETHOD(Matrix3x4, Inverse), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "bool Equals(const Matrix3x4&in) const", asMETHOD(Matrix3x4, Equals), asCALL_THISCALL);
    engine->RegisterObjectMethod("Matrix3x4", "String ToString() const", asMETHOD(Matrix3x4, ToString), asCALL_THISCALL);
    // Three rows of four make 12 properties, ending with m23 at (2 * 4 + 3) * 4 = 44 of 48 bytes.
    // Passing 4 and 3 would also count 12, but would name them wrongly.
    RegisterElements<Matrix3x4>(engine, "Matrix3x4", 3, 4);

    // Matrix3x4 did not exist yet when Matrix4 was registered.
    engine->RegisterObjectMethod("Matrix4", "Matrix4 opMul(const Matrix3x4&) const", asMETHODPR(Matrix4, operator*, (const Matrix3x4&) const, Matrix4), asCALL_THISCALL);
}

}
