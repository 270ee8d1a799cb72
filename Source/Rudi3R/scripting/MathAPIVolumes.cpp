/*
 * Exposes boxes, frusta, polyhedra, spheres and rays to AngelScript as value types, so a script
 * holds the native object itself, in memory the script engine supplies. Compile-time checks first
 * pin down the layouts that the registration flags rely on. Small free functions then cover what a
 * member pointer cannot express: construction, destruction, indexed reads and array conversion.
 * RegisterVolumes has to run before RegisterRay, because ray hit tests name the sphere, box and
 * frustum types. Vectors, matrices, Rect, Plane, String, Intersection and the Array template must
 * be known to the script engine before the declarations that use them.
 */
#include "Rudi3R/scripting/MathAPI.h"

#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <new>
#include <type_traits>

namespace Rudi3R
{

namespace
{

// Sphere is 16 bytes of floats and comes back from natives in registers (ALLFLOATS). BoundingBox, Ray and Frustum
// are plain floats too but larger: they come back through memory and no declaration passes them by value.
// Frustum is registered as a value with a destructor all the same (it is not plain data to scripts), and
// Polyhedron owns its face lists: it is built, copied and destroyed only through its behaviours.
template <class T> constexpr bool WholeFloats()
{
    // Triviality allows a bitwise copy with no cleanup; the size test rejects a type whose bytes
    // do not divide into floats. With 4-byte floats, 24 bytes gives 24 % 4 == 0 and passes, while
    // 26 leaves 2 and fails. Member types are not examined, so an integer member of the same size
    // would pass as well.
    return std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value &&
        sizeof(T) % sizeof(float) == 0;
}

// Six floats are exactly the min and max corners. An extra member or alignment padding changes the
// size and stops the build here, before scripts can see a different layout.
static_assert(WholeFloats<BoundingBox>() && sizeof(BoundingBox) == 6 * sizeof(float), "BoundingBox must be plain floats");
// Four floats are the centre's three and the radius. The all-floats flag given in RegisterVolumes
// depends on this, so a change of layout here means looking at that flag again.
static_assert(WholeFloats<Sphere>() && sizeof(Sphere) == 4 * sizeof(float), "Sphere must be plain floats");
static_assert(WholeFloats<Ray>() && sizeof(Ray) == 6 * sizeof(float), "Ray must be plain floats");
// The bound of 16 bytes matters more than the exact size: above it the object is returned through
// memory the caller provides, so Frustum is registered without the all-floats flag that Sphere
// carries.
static_assert(WholeFloats<Frustum>() && sizeof(Frustum) > 16, "Frustum must be plain floats, returned through memory");
// The opposite check to the ones above. If Polyhedron were marked as plain data, a bitwise copy
// would leave two objects holding the same face lists, and both would later release them.
static_assert(!std::is_trivially_copy_constructible<Polyhedron>::value &&
                  !std::is_trivially_destructible<Polyhedron>::value,
              "Polyhedron owns its faces: copied and destroyed through its own code");

// The script engine has already allocated the memory, so the constructors here use placement new
// and allocate no object of their own. The object pointer comes last because they are registered
// as asCALL_CDECL_OBJLAST: script arguments first, in declared order, then the object.
void ConstructBoundingBox(BoundingBox* ptr) { new (ptr) BoundingBox(); }
void ConstructBoundingBoxCopy(const BoundingBox& other, BoundingBox* ptr) { new (ptr) BoundingBox(other); }
void ConstructBoundingBoxRect(const Rect& rect, BoundingBox* ptr)
{
    // A Rect has no depth, so both corners get z = 0 and the box is flat. A rect from (1, 2) to
    // (3, 4) becomes a box from (1, 2, 0) to (3, 4, 0).
    new (ptr) BoundingBox(Vector3(rect.min_, 0.0f), Vector3(rect.max_, 0.0f));
}
void ConstructBoundingBoxInit(const Vector3& min, const Vector3& max, BoundingBox* ptr)
{
    // The corners are handed on in the order the script gave them; this wrapper neither sorts nor
    // checks them.
    new (ptr) BoundingBox(min, max);
}
void ConstructBoundingBoxFloat(float min, float max, BoundingBox* ptr) { new (ptr) BoundingBox(min, max); }
void ConstructBoundingBoxFrustum(const Frustum& frustum, BoundingBox* ptr) { new (ptr) BoundingBox(frustum); }
void ConstructBoundingBoxPolyhedron(const Polyhedron& poly, BoundingBox* ptr) { new (ptr) BoundingBox(poly); }
void ConstructBoundingBoxSphere(const Sphere& sphere, BoundingBox* ptr) { new (ptr) BoundingBox(sphere); }

void ConstructFrustum(Frustum* ptr) { new (ptr) Frustum(); }
void ConstructFrustumCopy(const Frustum& other, Frustum* ptr) { new (ptr) Frustum(other); }
// Empty because the assertion above proves that Frustum has nothing to release. It must still
// exist: AngelScript requires a destructor behaviour for a value type registered without
// asOBJ_POD. If Frustum ever gains an owning member, this has to call the real destructor.
void DestructFrustum(Frustum*) {}
/// Corners 0 to 7; past them (0, 0, 0), without an exception.
Vector3 FrustumGetVertex(unsigned index, const Frustum* ptr)
{
    // The index is unsigned, so a script's -1 arrives as 4294967295 and takes the zero branch too.
    // The result is returned by value, so changing it does not move the corner. A zero vector
    // alone does not tell a script that the index was out of range, since a real corner may lie at
    // the origin.
    return index < NUM_FRUSTUM_VERTICES ? ptr->vertices_[index] : Vector3::ZERO;
}

void ConstructPolyhedron(Polyhedron* ptr) { new (ptr) Polyhedron(); }
void ConstructPolyhedronCopy(const Polyhedron& other, Polyhedron* ptr) { new (ptr) Polyhedron(other); }
void ConstructPolyhedronBoundingBox(const BoundingBox& box, Polyhedron* ptr) { new (ptr) Polyhedron(box); }
void ConstructPolyhedronFrustum(const Frustum& frustum, Polyhedron* ptr) { new (ptr) Polyhedron(frustum); }
// Runs the destructor without freeing the object's own memory, which belongs to the script engine.
// A delete here would hand back memory that this code did not allocate.
void DestructPolyhedron(Polyhedron* ptr) { ptr->~Polyhedron(); }
/// The array's vertices, in order, as one face; a null array adds an empty one.
void PolyhedronAddFaceArray(CScriptArray* face, Polyhedron* ptr) { ptr->AddFace(ArrayToPODVector<Vector3>(face)); }
// Gives the bound that PolyhedronGetFace tests against: with 6 faces, indices 0 to 5 name real
// ones and 6 yields the empty array.
unsigned PolyhedronGetNumFaces(const Polyhedron* ptr) { return ptr->faces_.Size(); }
/// A copy of the face's vertices (empty past the last face); null when no script runs.
CScriptArray* PolyhedronGetFace(unsigned index, const Polyhedron* ptr)
{
    // A named constant, so that both branches below are lvalues of the same const type and the
    // reference binds without copying the face. It is built on the first call and shared by later
    // ones, which works because nothing can modify it.
    static const PODVector<Vector3> noFace;
    const PODVector<Vector3>& face = index < ptr->faces_.Size() ? ptr->faces_[index] : noFace;
    // The type string has to agree with the handle type declared for get_face. The script receives
    // an array of its own, so edits to it do not reach the polyhedron.
    return VectorToArray(face, "Array<Vector3>");
}

void ConstructSphere(Sphere* ptr) { new (ptr) Sphere(); }
void ConstructSphereCopy(const Sphere& other, Sphere* ptr) { new (ptr) Sphere(other); }
// The radius is passed through unchecked, so a zero or negative value reaches the Sphere
// constructor as it is.
void ConstructSphereInit(const Vector3& center, float radius, Sphere* ptr) { new (ptr) Sphere(center, radius); }
void ConstructSphereBoundingBox(const BoundingBox& box, Sphere* ptr) { new (ptr) Sphere(box); }
void ConstructSphereFrustum(const Frustum& frustum, Sphere* ptr) { new (ptr) Sphere(frustum); }
void ConstructSpherePolyhedron(const Polyhedron& poly, Sphere* ptr) { new (ptr) Sphere(poly); }

void ConstructRay(Ray* ptr) { new (ptr) Ray(); }
void ConstructRayCopy(const Ray& other, Ray* ptr) { new (ptr) Ray(other); }
void ConstructRayInit(const Vector3& origin, const Vector3& direction, Ray* ptr) { new (ptr) Ray(origin, direction); }
/// The triangle's hit distance only: neither the normal nor the barycentric weights are asked for.
float RayHitDistanceTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Ray* ptr)
{
    // The native method has two more pointer parameters that the script declaration lacks, so it
    // cannot be registered directly for this signature. Null is passed for both outputs.
    return ptr->HitDistance(v0, v1, v2, nullptr, nullptr);
}

// Needs all four volume types registered already, since the declarations name Frustum, Polyhedron
// and Sphere as well as the box itself. Each declaration string must match its native function in
// parameter order, types and return type: the compiler does not compare the two, and a mismatch
// would surface only when a script makes the call.
void RegisterBoundingBox(asIScriptEngine* engine)
{
    // Constructor behaviours are all declared as "void f(...)"; the name f means nothing to
    // scripts, and the parameter list alone selects the overload.
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructBoundingBox), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f(const BoundingBox&in)", asFUNCTION(ConstructBoundingBoxCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f(const Rect&in)", asFUNCTION(ConstructBoundingBoxRect), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Vector3&in)", asFUNCTION(ConstructBoundingBoxInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f(float, float)", asFUNCTION(ConstructBoundingBoxFloat), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f(const Frustum&in)", asFUNCTION(ConstructBoundingBoxFrustum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f(const Polyhedron&in)", asFUNCTION(ConstructBoundingBoxPolyhedron), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("BoundingBox", asBEHAVE_CONSTRUCT, "void f(const Sphere&in)", asFUNCTION(ConstructBoundingBoxSphere), asCALL_CDECL_OBJLAST);
    // Returns the reference that the native operator returns, so scripts can chain assignments as
    // in a = b = c.
    engine->RegisterObjectMethod("BoundingBox", "BoundingBox& opAssign(const BoundingBox&in)", asMETHODPR(BoundingBox, operator=, (const BoundingBox&), BoundingBox&), asCALL_THISCALL);
    // This serves both comparisons: AngelScript evaluates a != b as the negation of opEquals.
    engine->RegisterObjectMethod("BoundingBox", "bool opEquals(const BoundingBox&in) const", asMETHODPR(BoundingBox, operator==, (const BoundingBox&) const, bool), asCALL_THISCALL);
    // Define is overloaded, so asMETHODPR spells out the parameters, constness and return type to
    // pick one member. Plain asMETHOD works only for a name with a single overload; adding a
    // second one to the class makes such a line ambiguous and stops the build.
    engine->RegisterObjectMethod("BoundingBox", "void Define(const Vector3&in, const Vector3&in)", asMETHODPR(BoundingBox, Define, (const Vector3&, const Vector3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Define(float, float)", asMETHODPR(BoundingBox, Define, (float, float), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Define(const Vector3&in)", asMETHODPR(BoundingBox, Define, (const Vector3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Define(const BoundingBox&in)", asMETHODPR(BoundingBox, Define, (const BoundingBox&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Define(const Frustum&in)", asMETHODPR(BoundingBox, Define, (const Frustum&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Define(const Polyhedron&in)", asMETHODPR(BoundingBox, Define, (const Polyhedron&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Define(const Sphere&in)", asMETHODPR(BoundingBox, Define, (const Sphere&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Merge(const Vector3&in)", asMETHODPR(BoundingBox, Merge, (const Vector3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Merge(const BoundingBox&in)", asMETHODPR(BoundingBox, Merge, (const BoundingBox&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Merge(const Frustum&in)", asMETHODPR(BoundingBox, Merge, (const Frustum&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Merge(const Polyhedron&in)", asMETHODPR(BoundingBox, Merge, (const Polyhedron&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Merge(const Sphere&in)", asMETHODPR(BoundingBox, Merge, (const Sphere&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Clip(const BoundingBox&in)", asMETHOD(BoundingBox, Clip), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Clear()", asMETHOD(BoundingBox, Clear), asCALL_THISCALL);
    // Transform returns nothing and changes the box in place, whereas the Transformed methods
    // below are const and return a new box.
    engine->RegisterObjectMethod("BoundingBox", "void Transform(const Matrix3&in)", asMETHODPR(BoundingBox, Transform, (const Matrix3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "void Transform(const Matrix3x4&in)", asMETHODPR(BoundingBox, Transform, (const Matrix3x4&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Intersection IsInside(const Vector3&in) const", asMETHODPR(BoundingBox, IsInside, (const Vector3&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Intersection IsInside(const Sphere&in) const", asMETHODPR(BoundingBox, IsInside, (const Sphere&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Intersection IsInsideFast(const Sphere&in) const", asMETHODPR(BoundingBox, IsInsideFast, (const Sphere&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Intersection IsInside(const BoundingBox&in) const", asMETHODPR(BoundingBox, IsInside, (const BoundingBox&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Intersection IsInsideFast(const BoundingBox&in) const", asMETHODPR(BoundingBox, IsInsideFast, (const BoundingBox&) const, Intersection), asCALL_THISCALL);
    // The returned box is 24 bytes, so it comes back through memory; no all-floats flag is needed
    // for this declaration to work.
    engine->RegisterObjectMethod("BoundingBox", "BoundingBox Transformed(const Matrix3&in) const", asMETHODPR(BoundingBox, Transformed, (const Matrix3&) const, BoundingBox), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "BoundingBox Transformed(const Matrix3x4&in) const", asMETHODPR(BoundingBox, Transformed, (const Matrix3x4&) const, BoundingBox), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Rect Projected(const Matrix4&in) const", asMETHOD(BoundingBox, Projected), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "String ToString() const", asMETHOD(BoundingBox, ToString), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "bool Defined() const", asMETHOD(BoundingBox, Defined), asCALL_THISCALL);
    // The get_ prefix is AngelScript's form for property accessors, which lets a script read
    // box.center where the engine settings accept it. No set_ counterparts are registered, so
    // these three values can be read but not assigned.
    engine->RegisterObjectMethod("BoundingBox", "Vector3 get_center() const", asMETHOD(BoundingBox, Center), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Vector3 get_size() const", asMETHOD(BoundingBox, Size), asCALL_THISCALL);
    engine->RegisterObjectMethod("BoundingBox", "Vector3 get_halfSize() const", asMETHOD(BoundingBox, HalfSize), asCALL_THISCALL);
    // Registered by byte offset, so scripts read and write the corners directly, without passing
    // through Define or Merge. Nothing in that path keeps min below max.
    engine->RegisterObjectProperty("BoundingBox", "Vector3 min", offsetof(BoundingBox, min_));
    engine->RegisterObjectProperty("BoundingBox", "Vector3 max", offsetof(BoundingBox, max_));
}

// Registers no equality operator and no direct fields: a script cannot compare two frusta with ==,
// and it reaches the corners only through the reading accessor at the end.
void RegisterFrustum(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("Frustum", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructFrustum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Frustum", asBEHAVE_CONSTRUCT, "void f(const Frustum&in)", asFUNCTION(ConstructFrustumCopy), asCALL_CDECL_OBJLAST);
    // Required because the type is registered without asOBJ_POD; the script engine calls it for
    // each Frustum value it discards, including temporaries returned by Transformed.
    engine->RegisterObjectBehaviour("Frustum", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructFrustum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Frustum", "Frustum& opAssign(const Frustum&in)", asMETHODPR(Frustum, operator=, (const Frustum&), Frustum&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "void Define(float, float, float, float, float, const Matrix3x4&in)", asMETHODPR(Frustum, Define, (float, float, float, float, float, const Matrix3x4&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "void Define(const Vector3&in, const Vector3&in, const Matrix3x4&in)", asMETHODPR(Frustum, Define, (const Vector3&, const Vector3&, const Matrix3x4&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "void Define(const BoundingBox&in, const Matrix3x4&in)", asMETHODPR(Frustum, Define, (const BoundingBox&, const Matrix3x4&), void), asCALL_THISCALL);
    // Takes the same argument types as the first Define, so only the method name separates the
    // two. Mixing them up would still compile in a script.
    engine->RegisterObjectMethod("Frustum", "void DefineOrtho(float, float, float, float, float, const Matrix3x4&in)", asMETHOD(Frustum, DefineOrtho), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "void Transform(const Matrix3&in)", asMETHODPR(Frustum, Transform, (const Matrix3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "void Transform(const Matrix3x4&in)", asMETHODPR(Frustum, Transform, (const Matrix3x4&), void), asCALL_THISCALL);
    // These three are declared without const: scripts call them on frusta they may change only.
    engine->RegisterObjectMethod("Frustum", "Intersection IsInside(const Vector3&in)", asMETHODPR(Frustum, IsInside, (const Vector3&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "Intersection IsInside(const BoundingBox&in)", asMETHODPR(Frustum, IsInside, (const BoundingBox&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "Intersection IsInsideFast(const BoundingBox&in) const", asMETHODPR(Frustum, IsInsideFast, (const BoundingBox&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "Intersection IsInside(const Sphere&in)", asMETHODPR(Frustum, IsInside, (const Sphere&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "Intersection IsInsideFast(const Sphere&in) const", asMETHODPR(Frustum, IsInsideFast, (const Sphere&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "float Distance(const Vector3&in) const", asMETHOD(Frustum, Distance), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "Frustum Transformed(const Matrix3&in) const", asMETHODPR(Frustum, Transformed, (const Matrix3&) const, Frustum), asCALL_THISCALL);
    engine->RegisterObjectMethod("Frustum", "Frustum Transformed(const Matrix3x4&in) const", asMETHODPR(Frustum, Transformed, (const Matrix3x4&) const, Frustum), asCALL_THISCALL);
    // Goes through a free function because the native corners are an array member, which has no
    // getter with a bounds check to point at. As an indexed accessor it can be written
    // frustum.vertices[i] where accessors are enabled.
    engine->RegisterObjectMethod("Frustum", "Vector3 get_vertices(uint) const", asFUNCTION(FrustumGetVertex), asCALL_CDECL_OBJLAST);
}

// Unlike the box, this type is created, copied, assigned and destroyed through registered
// functions, because its face lists are owned memory. Dropping one of these registrations would
// leave scripts without that operation or make the engine reject the configuration.
void RegisterPolyhedron(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("Polyhedron", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructPolyhedron), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Polyhedron", asBEHAVE_CONSTRUCT, "void f(const Polyhedron&in)", asFUNCTION(ConstructPolyhedronCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Polyhedron", asBEHAVE_CONSTRUCT, "void f(const BoundingBox&in)", asFUNCTION(ConstructPolyhedronBoundingBox), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Polyhedron", asBEHAVE_CONSTRUCT, "void f(const Frustum&in)", asFUNCTION(ConstructPolyhedronFrustum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Polyhedron", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructPolyhedron), asCALL_CDECL_OBJLAST);
    // Assignment runs Polyhedron's own operator, so the target's old faces are replaced by its
    // code and not overwritten byte by byte.
    engine->RegisterObjectMethod("Polyhedron", "Polyhedron& opAssign(const Polyhedron&in)", asMETHODPR(Polyhedron, operator=, (const Polyhedron&), Polyhedron&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void AddFace(const Vector3&in, const Vector3&in, const Vector3&in)", asMETHODPR(Polyhedron, AddFace, (const Vector3&, const Vector3&, const Vector3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void AddFace(const Vector3&in, const Vector3&in, const Vector3&in, const Vector3&in)", asMETHODPR(Polyhedron, AddFace, (const Vector3&, const Vector3&, const Vector3&, const Vector3&), void), asCALL_THISCALL);
    // The three AddFace forms differ by argument count or type: three vertices, four vertices, or
    // an array for any other number. The array form needs the wrapper, since the native overload
    // does not know script arrays.
    engine->RegisterObjectMethod("Polyhedron", "void AddFace(const Array<Vector3>@)", asFUNCTION(PolyhedronAddFaceArray), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Polyhedron", "void Define(const BoundingBox&in)", asMETHODPR(Polyhedron, Define, (const BoundingBox&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void Define(const Frustum&in)", asMETHODPR(Polyhedron, Define, (const Frustum&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void Clip(const BoundingBox&in)", asMETHODPR(Polyhedron, Clip, (const BoundingBox&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void Clip(const Frustum&in)", asMETHODPR(Polyhedron, Clip, (const Frustum&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void Clear()", asMETHOD(Polyhedron, Clear), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void Transform(const Matrix3&in)", asMETHODPR(Polyhedron, Transform, (const Matrix3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "void Transform(const Matrix3x4&in)", asMETHODPR(Polyhedron, Transform, (const Matrix3x4&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "Polyhedron Transformed(const Matrix3&in) const", asMETHODPR(Polyhedron, Transformed, (const Matrix3&) const, Polyhedron), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "Polyhedron Transformed(const Matrix3x4&in) const", asMETHODPR(Polyhedron, Transformed, (const Matrix3x4&) const, Polyhedron), asCALL_THISCALL);
    engine->RegisterObjectMethod("Polyhedron", "uint get_numFaces() const", asFUNCTION(PolyhedronGetNumFaces), asCALL_CDECL_OBJLAST);
    // Each call builds a new array, so a loop over the vertices of one face should fetch the
    // handle once and keep it. The accessor is read-only; faces are added through AddFace.
    engine->RegisterObjectMethod("Polyhedron", "Array<Vector3>@ get_face(uint) const", asFUNCTION(PolyhedronGetFace), asCALL_CDECL_OBJLAST);
}

// Follows the same pattern as the box, with the centre and radius as the directly writable state.
void RegisterSphere(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("Sphere", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructSphere), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Sphere", asBEHAVE_CONSTRUCT, "void f(const Sphere&in)", asFUNCTION(ConstructSphereCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Sphere", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, float)", asFUNCTION(ConstructSphereInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Sphere", asBEHAVE_CONSTRUCT, "void f(const BoundingBox&in)", asFUNCTION(ConstructSphereBoundingBox), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Sphere", asBEHAVE_CONSTRUCT, "void f(const Frustum&in)", asFUNCTION(ConstructSphereFrustum), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Sphere", asBEHAVE_CONSTRUCT, "void f(const Polyhedron&in)", asFUNCTION(ConstructSpherePolyhedron), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Sphere", "Sphere& opAssign(const Sphere&in)", asMETHODPR(Sphere, operator=, (const Sphere&), Sphere&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "bool opEquals(const Sphere&in) const", asMETHODPR(Sphere, operator==, (const Sphere&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Define(const Vector3&in, float)", asMETHODPR(Sphere, Define, (const Vector3&, float), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Define(const BoundingBox&in)", asMETHODPR(Sphere, Define, (const BoundingBox&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Define(const Frustum&in)", asMETHODPR(Sphere, Define, (const Frustum&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Define(const Polyhedron&in)", asMETHODPR(Sphere, Define, (const Polyhedron&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Define(const Sphere&in)", asMETHODPR(Sphere, Define, (const Sphere&), void), asCALL_THISCALL);
    // Merge accepts a point, a box, a frustum or another sphere. A polyhedron can be given to a
    // constructor or to Define, but no Merge overload is registered for it here, unlike for
    // BoundingBox.
    engine->RegisterObjectMethod("Sphere", "void Merge(const Vector3&in)", asMETHODPR(Sphere, Merge, (const Vector3&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Merge(const BoundingBox&in)", asMETHODPR(Sphere, Merge, (const BoundingBox&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Merge(const Frustum&in)", asMETHODPR(Sphere, Merge, (const Frustum&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Merge(const Sphere&in)", asMETHODPR(Sphere, Merge, (const Sphere&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "void Clear()", asMETHOD(Sphere, Clear), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "bool Defined() const", asMETHOD(Sphere, Defined), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "Intersection IsInside(const Vector3&in) const", asMETHODPR(Sphere, IsInside, (const Vector3&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "Intersection IsInside(const Sphere&in) const", asMETHODPR(Sphere, IsInside, (const Sphere&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "Intersection IsInsideFast(const Sphere&in) const", asMETHODPR(Sphere, IsInsideFast, (const Sphere&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "Intersection IsInside(const BoundingBox&in) const", asMETHODPR(Sphere, IsInside, (const BoundingBox&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "Intersection IsInsideFast(const BoundingBox&in) const", asMETHODPR(Sphere, IsInsideFast, (const BoundingBox&) const, Intersection), asCALL_THISCALL);
    engine->RegisterObjectMethod("Sphere", "float Distance(const Vector3&in) const", asMETHOD(Sphere, Distance), asCALL_THISCALL);
    // Direct access by offset again: a script can assign either field alone, and no native code
    // runs to check the new radius.
    engine->RegisterObjectProperty("Sphere", "Vector3 center", offsetof(Sphere, center_));
    engine->RegisterObjectProperty("Sphere", "float radius", offsetof(Sphere, radius_));
}

}

void RegisterVolumes(asIScriptEngine* engine)
{
    // All four names first: their constructors and methods name each other.
    engine->RegisterObjectType("BoundingBox", sizeof(BoundingBox), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<BoundingBox>());
    // No asOBJ_POD here or on Polyhedron, which is what obliges both to have destructor
    // behaviours. asGetTypeTraits derives the remaining flags from the C++ type, telling the
    // engine which special members the native class has.
    engine->RegisterObjectType("Frustum", sizeof(Frustum), asOBJ_VALUE | asGetTypeTraits<Frustum>());
    engine->RegisterObjectType("Polyhedron", sizeof(Polyhedron), asOBJ_VALUE | asGetTypeTraits<Polyhedron>());
    // The all-floats flag tells the engine to expect a returned Sphere in floating-point registers
    // on platforms whose calling convention puts small float classes there. Without it the engine
    // could read the result from the wrong place.
    engine->RegisterObjectType("Sphere", sizeof(Sphere), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<Sphere>() | asOBJ_APP_CLASS_ALLFLOATS);
    // With the type names in place, these four calls can run in any order, since none of them
    // depends on a method registered by another.
    RegisterBoundingBox(engine);
    RegisterFrustum(engine);
    RegisterPolyhedron(engine);
    RegisterSphere(engine);
}

// Kept apart from the volumes because it depends on them while they never mention Ray. Plane must
// also be registered before this runs.
void RegisterRay(asIScriptEngine* engine)
{
    engine->RegisterObjectType("Ray", sizeof(Ray), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<Ray>());
    engine->RegisterObjectBehaviour("Ray", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructRay), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Ray", asBEHAVE_CONSTRUCT, "void f(const Ray&in)", asFUNCTION(ConstructRayCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Ray", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, const Vector3&in)", asFUNCTION(ConstructRayInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Ray", "Ray& opAssign(const Ray&in)", asMETHODPR(Ray, operator=, (const Ray&), Ray&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "bool opEquals(const Ray&in) const", asMETHODPR(Ray, operator==, (const Ray&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "void Define(const Vector3&in, const Vector3&in)", asMETHOD(Ray, Define), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "Vector3 Project(const Vector3&in) const", asMETHOD(Ray, Project), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "float Distance(const Vector3&in) const", asMETHOD(Ray, Distance), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "Vector3 ClosestPoint(const Ray&in) const", asMETHOD(Ray, ClosestPoint), asCALL_THISCALL);
    // The overloads differ in what the ray is tested against, and each returns a single float.
    // Four map straight to native methods; the triangle form goes through its wrapper.
    engine->RegisterObjectMethod("Ray", "float HitDistance(const Plane&in) const", asMETHODPR(Ray, HitDistance, (const Plane&) const, float), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "float HitDistance(const Sphere&in) const", asMETHODPR(Ray, HitDistance, (const Sphere&) const, float), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "float HitDistance(const BoundingBox&in) const", asMETHODPR(Ray, HitDistance, (const BoundingBox&) const, float), asCALL_THISCALL);
    // The default value belongs to the script declaration. A C++ default does not travel through a
    // member pointer, so the script compiler supplies true when the argument is left out, and the
    // native method receives both arguments.
    engine->RegisterObjectMethod("Ray", "float HitDistance(const Frustum&in, bool solidInside = true) const", asMETHODPR(Ray, HitDistance, (const Frustum&, bool) const, float), asCALL_THISCALL);
    engine->RegisterObjectMethod("Ray", "float HitDistance(const Vector3&in, const Vector3&in, const Vector3&in) const", asFUNCTION(RayHitDistanceTriangle), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Ray", "Ray Transformed(const Matrix3x4&in) const", asMETHOD(Ray, Transformed), asCALL_THISCALL);
    // Writing origin or direction stores the raw vector and bypasses Define and the constructors,
    // so any adjustment they make to their arguments is not applied.
    engine->RegisterObjectProperty("Ray", "Vector3 origin", offsetof(Ray, origin_));
    engine->RegisterObjectProperty("Ray", "Vector3 direction", offsetof(Ray, direction_));
}

}
