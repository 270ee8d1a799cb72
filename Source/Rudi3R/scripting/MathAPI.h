#pragma once

// The math part of the script interface: the enumeration "Intersection", the numeric constants and global math
// functions (angles in degrees), and the value types IntVector2, IntRect, Vector2, Vector3, Vector4, Matrix2, Matrix3,
// Quaternion, Matrix4, Matrix3x4, Rect, BoundingBox, Frustum, Polyhedron, Sphere, Plane, Ray and Color, each a script
// value type whose memory is the engine object itself.
//
// The value types travel in registers when passed or returned by value (they are trivially copyable, and are
// registered with the flags their C++ types really have plus ALLINTS or ALLFLOATS): registering them as types with
// copy constructors would make every by-value call come back with garbage, silently. Types over 16 bytes (Matrix3,
// Matrix3x4, Matrix4, BoundingBox, Frustum, Plane, Ray) are returned through memory; the script engine refuses to
// pass them to a native by value, so every declaration takes them by reference. Polyhedron owns its face lists and
// is the one type built, copied and destroyed only through its own code.
//
// A frustum corner past the eighth reads (0, 0, 0) and a polyhedron face past the last an empty array: neither
// raises an exception.
//
// Script-visible errors are script exceptions with the script language's own texts: "Index out of bounds" for an
// array initialiser shorter than the type, "Divide by zero" and "Overflow in integer division" for IntVector2
// divisions; the value is left as it was. The arrays "data" hands out by reference are released when the
// outermost script run ends.
//
// Thread: registration and every binding run on the thread of the script engine.

class asIScriptEngine;

namespace Rudi3R
{

/// Everything below, in this order (each declaration names only types registered before it).
void RegisterMathAPI(asIScriptEngine* engine);

/// "Intersection", the 13 constants and the 37 functions.
void RegisterMathFunctions(asIScriptEngine* engine);
void RegisterIntVector2(asIScriptEngine* engine);
void RegisterIntRect(asIScriptEngine* engine);
void RegisterVector2(asIScriptEngine* engine);
void RegisterVector3(asIScriptEngine* engine);
void RegisterVector4(asIScriptEngine* engine);
/// Quaternion names Matrix3, Matrix4 names both, Matrix3x4 all three (and adds Matrix4's product with it).
void RegisterMatrix2(asIScriptEngine* engine);
void RegisterMatrix3(asIScriptEngine* engine);
void RegisterQuaternion(asIScriptEngine* engine);
void RegisterMatrix4(asIScriptEngine* engine);
void RegisterMatrix3x4(asIScriptEngine* engine);
void RegisterRect(asIScriptEngine* engine);
/// BoundingBox, Frustum, Polyhedron and Sphere: the four names first, since their declarations name each other.
void RegisterVolumes(asIScriptEngine* engine);
void RegisterPlane(asIScriptEngine* engine);
/// Ray names the plane and the volumes.
void RegisterRay(asIScriptEngine* engine);
void RegisterColor(asIScriptEngine* engine);

}
