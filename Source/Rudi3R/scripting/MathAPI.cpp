/*
 * Publishes the engine's math constants, functions and small value types to AngelScript.
 * RegisterMathAPI runs the registration functions in dependency order, and each one declares its
 * type's size and flags first, then its constructors, methods and fields. Calls from a script go
 * straight to the C++ member or math function, or through a small wrapper where a raw script
 * object has to be built, an array has to be read or made, or integer division has to be checked.
 * Wrappers report bad input by raising a script exception instead of returning an error. The
 * declaration strings must agree by hand with the C++ signatures beside them, because the compiler
 * cannot compare the two.
 */
#include "Rudi3R/scripting/MathAPI.h"

#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <cmath>
#include <new>
#include <type_traits>

namespace Rudi3R
{

namespace
{

// A value type passed in registers must be trivially copied and destroyed in C++ as well, or the script engine and
// the compiler disagree on how it travels; and its fields must all be of one kind for the ALLINTS/ALLFLOATS flag.
template <class T, class Field, unsigned N> constexpr bool TravelsInRegisters()
{
    // The size equality rules out padding, a virtual table pointer or an additional member: with
    // 4-byte floats, three of them must give exactly 12 bytes. The cap of 16 bytes is reached by
    // four 4-byte fields, so a fifth would stop the build. The kind of the fields is not proved
    // here, since an int and a float commonly have the same size. Field therefore has to be named
    // correctly by whoever writes the assertion.
    return std::is_trivially_copy_constructible<T>::value && std::is_trivially_copy_assignable<T>::value &&
        std::is_trivially_destructible<T>::value && sizeof(T) == N * sizeof(Field) && sizeof(T) <= 16;
}

// These assertions cover the six types that are registered below with an ALLINTS or ALLFLOATS
// flag. Changing one of the classes, for instance by giving it a destructor or another member,
// fails here at compile time instead of corrupting arguments when a script calls. A new type
// passed to RegisterValueType needs its own line.
static_assert(TravelsInRegisters<IntVector2, int, 2>(), "IntVector2 must be plain ints");
static_assert(TravelsInRegisters<IntRect, int, 4>(), "IntRect must be plain ints");
static_assert(TravelsInRegisters<Vector2, float, 2>(), "Vector2 must be plain floats");
static_assert(TravelsInRegisters<Vector3, float, 3>(), "Vector3 must be plain floats");
static_assert(TravelsInRegisters<Vector4, float, 4>(), "Vector4 must be plain floats");
static_assert(TravelsInRegisters<Color, float, 4>(), "Color must be plain floats");

// Declares T as a script value type with the C++ size, so that the engine can reserve memory for
// it. asOBJ_POD means no destructor behaviour has to be registered, asGetTypeTraits adds what the
// compiler knows about constructors and assignment, and fieldKind tells the native calling code
// whether the fields travel as integers or floats. It must run before anything that mentions the
// type by name.
template <class T> void RegisterValueType(asIScriptEngine* engine, const char* name, asDWORD fieldKind)
{
    engine->RegisterObjectType(name, sizeof(T), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<T>() | fieldKind);
}

// RegisterGlobalProperty takes a plain void pointer, so the const has to be cast away to pass the
// address of a constant. The protection moves to the script side: the declaration string must
// itself begin with "const", otherwise a script could assign to the constant. The engine keeps the
// address, so the variable must outlive it.
void* Writable(const void* constant)
{
    return const_cast<void*>(constant);
}

/// The fields from an array initialiser: the first N elements, the rest ignored. A shorter array raises "Index
/// out of bounds" and writes nothing.
template <class Field, unsigned N> bool ReadInitialiser(CScriptArray* data, Field* fields)
{
    // A null array takes the same path as a short one. With N = 3, an array of two elements raises
    // the exception, while one of four passes and has its last element ignored. Because the test
    // precedes the loop, the fields are filled completely or not touched.
    if (!data || data->GetSize() < N)
    {
        SetScriptException("Index out of bounds");
        return false;
    }
    // At returns the untyped address of an element, and the cast trusts that the array holds Field
    // values. What guarantees this is the constructor's declaration string: int[] goes with Field
    // = int and float[] with Field = float.
    for (unsigned i = 0; i < N; ++i)
        fields[i] = *static_cast<const Field*>(data->At(i));
    return true;
}

/// A copy of the fields as a new array that lives until the outermost script run ends (the declarations hand it
/// out by reference, so the script takes no reference of its own).
template <class Field> CScriptArray* DataArray(const Field* fields, unsigned count, const char* arrayType)
{
    // Since the elements are copied, a script that changes the returned array does not change the
    // vector or colour it came from. The arrayType text must name the same element type as Field.
    // Each call makes a new array, so reading the data property in a long loop collects arrays
    // until the run ends.
    CScriptArray* array = BufferToArray<Field>(fields, count, arrayType);
    if (array)
    {
        // The array must not be released here, because the script has yet to read it through the
        // returned reference. Handing it to the Script subsystem postpones the release until the
        // run is over. The pointer test skips this when no array was made, and the null is then
        // passed on to the caller.
        Context* context = GetScriptContext();
        if (Script* script = context ? context->GetSubsystem<Script>() : nullptr)
            script->ReleaseAfterRun(array);
    }
    return array;
}

// Integer division checks the two cases that would trap before the engine operation runs.
bool CanDivide(const IntVector2& value, int divisor)
{
    // Zero is tested first, and the result tells the caller whether it may divide. Raising the
    // exception does not leave the C++ function, so the callers still have to return a value of
    // their own.
    if (divisor == 0)
    {
        SetScriptException("Divide by zero");
        return false;
    }
    // Negating the smallest int has no result in the int range: for 32 bits, -2147483648 / -1
    // would be 2147483648, one more than the largest value. One such field is enough to refuse the
    // division. A value of (7, -9) with divisor -1 passes, as does the smallest int with divisor
    // 2.
    if (divisor == -1 && (value.x_ == M_MIN_INT || value.y_ == M_MIN_INT))
    {
        SetScriptException("Overflow in integer division");
        return false;
    }
    return true;
}

// The Construct functions receive memory that the script engine has reserved but not initialised,
// so they use placement new and allocate nothing. The object pointer is the last parameter because
// they are registered with asCALL_CDECL_OBJLAST. The other parameters must follow the order in the
// script declaration.
void ConstructIntVector2(IntVector2* ptr) { new (ptr) IntVector2(); }
void ConstructIntVector2Copy(const IntVector2& other, IntVector2* ptr) { new (ptr) IntVector2(other); }
void ConstructIntVector2Init(int x, int y, IntVector2* ptr) { new (ptr) IntVector2(x, y); }
// The elements go to a local buffer first, and the object is built only once both are known to
// exist. On failure the memory at ptr stays unconstructed and the raised exception reports it to
// the script.
void ConstructIntVector2ArrayInit(CScriptArray* data, IntVector2* ptr)
{
    int fields[2];
    if (ReadInitialiser<int, 2>(data, fields))
        new (ptr) IntVector2(fields[0], fields[1]);
}
// The count must equal the number of fields that Data() points to, here x and y, because DataArray
// copies that many elements without being able to check.
CScriptArray* IntVector2Data(const IntVector2* ptr) { return DataArray(ptr->Data(), 2, "int[]"); }
// CanDivide is evaluated first, so a refused divisor never reaches operator/=. The vector then
// keeps its old value, and both branches yield the object itself, as the reference return type
// requires.
IntVector2& IntVector2DivAssign(int divisor, IntVector2* ptr)
{
    return CanDivide(*ptr, divisor) ? (*ptr /= divisor) : *ptr;
}
// The refused case returns a copy of the undivided vector. It is merely a valid value to hand back
// while the script exception is pending, not a quotient.
IntVector2 IntVector2Div(int divisor, const IntVector2* ptr)
{
    return CanDivide(*ptr, divisor) ? *ptr / divisor : *ptr;
}

void ConstructIntRect(IntRect* ptr) { new (ptr) IntRect(); }
void ConstructIntRectCopy(const IntRect& other, IntRect* ptr) { new (ptr) IntRect(other); }
// The order left, top, right, bottom is shared by this constructor, the array constructor and the
// script declaration. Since all four are ints, swapping two of them would compile without
// complaint.
void ConstructIntRectInit(int left, int top, int right, int bottom, IntRect* ptr)
{
    new (ptr) IntRect(left, top, right, bottom);
}
void ConstructIntRectArrayInit(CScriptArray* data, IntRect* ptr)
{
    // Elements map by position: {10, 20, 30, 40} gives left 10, top 20, right 30 and bottom 40. An
    // array of three elements is refused as a whole rather than completed with a default.
    int fields[4];
    if (ReadInitialiser<int, 4>(data, fields))
        new (ptr) IntRect(fields[0], fields[1], fields[2], fields[3]);
}
CScriptArray* IntRectData(const IntRect* ptr) { return DataArray(ptr->Data(), 4, "int[]"); }

void ConstructVector2(Vector2* ptr) { new (ptr) Vector2(); }
void ConstructVector2Copy(const Vector2& other, Vector2* ptr) { new (ptr) Vector2(other); }
void ConstructVector2Init(float x, float y, Vector2* ptr) { new (ptr) Vector2(x, y); }
// Unlike the integer types, the float types are built from the buffer pointer itself, so the
// buffer must hold as many floats as the type has fields. The size given to fields and the N given
// to ReadInitialiser have to change together.
void ConstructVector2ArrayInit(CScriptArray* data, Vector2* ptr)
{
    float fields[2];
    if (ReadInitialiser<float, 2>(data, fields))
        new (ptr) Vector2(fields);
}
CScriptArray* Vector2Data(const Vector2* ptr) { return DataArray(ptr->Data(), 2, "float[]"); }

void ConstructVector3(Vector3* ptr) { new (ptr) Vector3(); }
void ConstructVector3Copy(const Vector3& other, Vector3* ptr) { new (ptr) Vector3(other); }
// Vector3 can be built from a Vector2 or from two floats as well as from three components. Where z
// is not supplied, the wrapper passes 0.0f explicitly, so (1, 2) becomes (1, 2, 0). Each overload
// has a distinct function name because asFUNCTION takes a bare name and could not choose between
// overloads.
void ConstructVector3Vector2Z(const Vector2& vector, float z, Vector3* ptr) { new (ptr) Vector3(vector, z); }
void ConstructVector3Vector2(const Vector2& vector, Vector3* ptr) { new (ptr) Vector3(vector, 0.0f); }
void ConstructVector3XYZ(float x, float y, float z, Vector3* ptr) { new (ptr) Vector3(x, y, z); }
void ConstructVector3XY(float x, float y, Vector3* ptr) { new (ptr) Vector3(x, y, 0.0f); }
void ConstructVector3ArrayInit(CScriptArray* data, Vector3* ptr)
{
    float fields[3];
    if (ReadInitialiser<float, 3>(data, fields))
        new (ptr) Vector3(fields);
}
CScriptArray* Vector3Data(const Vector3* ptr) { return DataArray(ptr->Data(), 3, "float[]"); }

void ConstructVector4(Vector4* ptr) { new (ptr) Vector4(); }
void ConstructVector4Copy(const Vector4& other, Vector4* ptr) { new (ptr) Vector4(other); }
void ConstructVector4Init(float x, float y, float z, float w, Vector4* ptr) { new (ptr) Vector4(x, y, z, w); }
// Extends a Vector3 by w, which the script must supply: there is no overload that picks a w for
// it, whereas Vector3 does fill in a missing z.
void ConstructVector4InitVector3(const Vector3& vector, float w, Vector4* ptr) { new (ptr) Vector4(vector, w); }
void ConstructVector4ArrayInit(CScriptArray* data, Vector4* ptr)
{
    float fields[4];
    if (ReadInitialiser<float, 4>(data, fields))
        new (ptr) Vector4(fields);
}
CScriptArray* Vector4Data(const Vector4* ptr) { return DataArray(ptr->Data(), 4, "float[]"); }

void ConstructColor(Color* ptr) { new (ptr) Color(); }
void ConstructColorCopy(const Color& other, Color* ptr) { new (ptr) Color(other); }
void ConstructColorRGBA(float r, float g, float b, float a, Color* ptr) { new (ptr) Color(r, g, b, a); }
// No alpha is passed here; the three-argument Color constructor decides it.
void ConstructColorRGB(float r, float g, float b, Color* ptr) { new (ptr) Color(r, g, b); }
// Four elements are required. An array with red, green and blue alone does not fall back to the
// three-float constructor but raises the index exception.
void ConstructColorArrayInit(CScriptArray* data, Color* ptr)
{
    float fields[4];
    if (ReadInitialiser<float, 4>(data, fields))
        new (ptr) Color(fields);
}
CScriptArray* ColorData(const Color* ptr) { return DataArray(ptr->Data(), 4, "float[]"); }
// Hue and the two saturation queries reach scripts through free functions that take the object as
// a pointer. Their registrations therefore use asFUNCTION with asCALL_CDECL_OBJLAST, while the
// neighbouring Color queries use asMETHOD with asCALL_THISCALL. The macro and the calling
// convention have to be changed as a pair, or the object pointer arrives in the wrong place.
float ColorHue(const Color* ptr) { return ptr->Hue(); }
float ColorSaturationHSL(const Color* ptr) { return ptr->SaturationHSL(); }
float ColorSaturationHSV(const Color* ptr) { return ptr->SaturationHSV(); }

}

// Registers what needs no math type: the Intersection enum, the numeric constants and the free
// functions. The enum has to exist before RegisterIntRect runs, because the declaration of
// IsInside uses it as a return type.
void RegisterMathFunctions(asIScriptEngine* engine)
{
    engine->RegisterEnum("Intersection");
    // The numbers come from the C++ enumerators rather than being written out, so a result
    // returned by C++ compares correctly in a script even if the enumerators are renumbered.
    engine->RegisterEnumValue("Intersection", "OUTSIDE", OUTSIDE);
    engine->RegisterEnumValue("Intersection", "INTERSECTS", INTERSECTS);
    engine->RegisterEnumValue("Intersection", "INSIDE", INSIDE);

    // Scripts read these through the address of the C++ variable, so the type in the text must
    // match the variable in size and kind. The last four are ints and unsigned ints; declaring one
    // of them as float would reinterpret its bits.
    engine->RegisterGlobalProperty("const float M_INFINITY", Writable(&M_INFINITY));
    engine->RegisterGlobalProperty("const float M_EPSILON", Writable(&M_EPSILON));
    engine->RegisterGlobalProperty("const float M_LARGE_EPSILON", Writable(&M_LARGE_EPSILON));
    engine->RegisterGlobalProperty("const float M_LARGE_VALUE", Writable(&M_LARGE_VALUE));
    engine->RegisterGlobalProperty("const float M_DEGTORAD", Writable(&M_DEGTORAD));
    engine->RegisterGlobalProperty("const float M_DEGTORAD_2", Writable(&M_DEGTORAD_2));
    engine->RegisterGlobalProperty("const float M_RADTODEG", Writable(&M_RADTODEG));
    engine->RegisterGlobalProperty("const float M_PI", Writable(&M_PI));
    engine->RegisterGlobalProperty("const float M_HALF_PI", Writable(&M_HALF_PI));
    engine->RegisterGlobalProperty("const int M_MIN_INT", Writable(&M_MIN_INT));
    engine->RegisterGlobalProperty("const int M_MAX_INT", Writable(&M_MAX_INT));
    engine->RegisterGlobalProperty("const uint M_MIN_UNSIGNED", Writable(&M_MIN_UNSIGNED));
    engine->RegisterGlobalProperty("const uint M_MAX_UNSIGNED", Writable(&M_MAX_UNSIGNED));

    // asFUNCTIONPR selects one function by its parameter list and return type, which is needed for
    // overloaded names and for templates such as Equals and Abs. asCALL_CDECL fits because these
    // are free functions with no object pointer.
    engine->RegisterGlobalFunction("bool Equals(float, float)", asFUNCTIONPR(Equals<float>, (float, float), bool), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool IsNaN(float)", asFUNCTIONPR(IsNaN, (float), bool), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Sin(float)", asFUNCTIONPR(Sin<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Cos(float)", asFUNCTIONPR(Cos<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Tan(float)", asFUNCTIONPR(Tan<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Asin(float)", asFUNCTIONPR(Asin<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Acos(float)", asFUNCTIONPR(Acos<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Atan(float)", asFUNCTIONPR(Atan<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Atan2(float, float)", asFUNCTIONPR(Atan2<float>, (float, float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Abs(float)", asFUNCTIONPR(Abs<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Sign(float)", asFUNCTIONPR(Sign<float>, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Sqrt(float)", asFUNCTIONPR(sqrtf, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Pow(float, float)", asFUNCTIONPR(powf, (float, float), float), asCALL_CDECL);
    // Min, Max and Clamp are registered once for float and once for int under the same script
    // name, and the script compiler chooses by argument type. With the float version alone, large
    // integers would lose precision: a 32-bit float cannot hold 16777217 exactly.
    engine->RegisterGlobalFunction("float Min(float, float)", asFUNCTIONPR(Min<float>, (float, float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("int Min(int, int)", asFUNCTIONPR(Min<int>, (int, int), int), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Max(float, float)", asFUNCTIONPR(Max<float>, (float, float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("int Max(int, int)", asFUNCTIONPR(Max<int>, (int, int), int), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Clamp(float, float, float)", asFUNCTIONPR(Clamp<float>, (float, float, float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float SmoothStep(float, float, float)", asFUNCTIONPR(SmoothStep, (float, float, float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("int Clamp(int, int, int)", asFUNCTIONPR(Clamp<int>, (int, int, int), int), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Lerp(float, float, float)", asFUNCTIONPR(Lerp, (float, float, float), float), asCALL_CDECL);
    // fmodf gives a remainder with the sign of the first argument, so Mod(-5.5, 2) is -1.5 and not
    // 0.5. A script that wraps a negative value into a positive range has to add the divisor
    // itself.
    engine->RegisterGlobalFunction("float Mod(float, float)", asFUNCTIONPR(fmodf, (float, float), float), asCALL_CDECL);
    // Floor rounds towards negative infinity and Ceil towards positive infinity, so -1.5 becomes
    // -2 and -1 respectively. Both return a float, not an int.
    engine->RegisterGlobalFunction("float Floor(float)", asFUNCTIONPR(floorf, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Ceil(float)", asFUNCTIONPR(ceilf, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool IsPowerOfTwo(uint)", asFUNCTIONPR(IsPowerOfTwo, (unsigned), bool), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint NextPowerOfTwo(uint)", asFUNCTIONPR(NextPowerOfTwo, (unsigned), unsigned), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint CountSetBits(uint)", asFUNCTIONPR(CountSetBits, (unsigned), unsigned), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint SDBMHash(uint, uint8)", asFUNCTIONPR(SDBMHash, (unsigned, unsigned char), unsigned), asCALL_CDECL);
    // The script name Random covers the float versions alone, and the integer versions are called
    // RandomInt. C++ separates Random(5) from Random(5.0f) by argument type, but in a script
    // Random(5) converts the 5 and returns a float.
    engine->RegisterGlobalFunction("float Random()", asFUNCTIONPR(Random, (), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Random(float)", asFUNCTIONPR(Random, (float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("float Random(float, float)", asFUNCTIONPR(Random, (float, float), float), asCALL_CDECL);
    // The version without arguments is bound to Rand, because Random() already is the float
    // version in C++ and a return type cannot tell two overloads apart at the call.
    engine->RegisterGlobalFunction("int RandomInt()", asFUNCTIONPR(Rand, (), int), asCALL_CDECL);
    engine->RegisterGlobalFunction("int RandomInt(int)", asFUNCTIONPR(Random, (int), int), asCALL_CDECL);
    engine->RegisterGlobalFunction("int RandomInt(int, int)", asFUNCTIONPR(Random, (int, int), int), asCALL_CDECL);
    engine->RegisterGlobalFunction("float RandomNormal(float, float)", asFUNCTIONPR(RandomNormal, (float, float), float), asCALL_CDECL);
    engine->RegisterGlobalFunction("void SetRandomSeed(uint)", asFUNCTIONPR(SetRandomSeed, (unsigned), void), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint GetRandomSeed()", asFUNCTIONPR(GetRandomSeed, (), unsigned), asCALL_CDECL);
}

// The type itself comes first, since the engine rejects behaviours and methods for a name it does
// not know. The array and String types used in the declarations must already be registered as
// well.
void RegisterIntVector2(asIScriptEngine* engine)
{
    RegisterValueType<IntVector2>(engine, "IntVector2", asOBJ_APP_CLASS_ALLINTS);
    // In a constructor declaration the name f is only a placeholder; the parameter list
    // distinguishes the overloads. No asBEHAVE_DESTRUCT follows, because the type is registered as
    // plain data.
    engine->RegisterObjectBehaviour("IntVector2", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructIntVector2), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("IntVector2", asBEHAVE_CONSTRUCT, "void f(const IntVector2&in)", asFUNCTION(ConstructIntVector2Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("IntVector2", asBEHAVE_CONSTRUCT, "void f(int, int)", asFUNCTION(ConstructIntVector2Init), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("IntVector2", asBEHAVE_CONSTRUCT, "void f(int[]&)", asFUNCTION(ConstructIntVector2ArrayInit), asCALL_CDECL_OBJLAST);
    // The get_ prefix is AngelScript's form for a property accessor, so a script can read this as
    // the property data. There is no matching set_ method, which leaves the property read-only.
    engine->RegisterObjectMethod("IntVector2", "int[]& get_data() const", asFUNCTION(IntVector2Data), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("IntVector2", "IntVector2& opAssign(const IntVector2&in)", asMETHODPR(IntVector2, operator=, (const IntVector2&), IntVector2&), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntVector2", "IntVector2& opAddAssign(const IntVector2&in)", asMETHODPR(IntVector2, operator+=, (const IntVector2&), IntVector2&), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntVector2", "IntVector2& opSubAssign(const IntVector2&in)", asMETHODPR(IntVector2, operator-=, (const IntVector2&), IntVector2&), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntVector2", "IntVector2& opMulAssign(int)", asMETHODPR(IntVector2, operator*=, (int), IntVector2&), asCALL_THISCALL);
    // Division is bound to the checking wrapper, not to operator/= as the other compound operators
    // are. An integer division by zero inside the C++ operator could end the whole process,
    // whereas the wrapper turns it into a script exception. The same holds for opDiv below.
    engine->RegisterObjectMethod("IntVector2", "IntVector2& opDivAssign(int)", asFUNCTION(IntVector2DivAssign), asCALL_CDECL_OBJLAST);
    // AngelScript derives both == and != from opEquals, so no separate method is registered for
    // inequality.
    engine->RegisterObjectMethod("IntVector2", "bool opEquals(const IntVector2&in) const", asMETHODPR(IntVector2, operator==, (const IntVector2&) const, bool), asCALL_THISCALL);
    // Negation and subtraction share the C++ name operator-, and the parameter list given to
    // asMETHODPR tells them apart: empty for opNeg, one vector for opSub.
    engine->RegisterObjectMethod("IntVector2", "IntVector2 opNeg() const", asMETHODPR(IntVector2, operator-, () const, IntVector2), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntVector2", "IntVector2 opAdd(const IntVector2&in) const", asMETHODPR(IntVector2, operator+, (const IntVector2&) const, IntVector2), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntVector2", "IntVector2 opSub(const IntVector2&in) const", asMETHODPR(IntVector2, operator-, (const IntVector2&) const, IntVector2), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntVector2", "IntVector2 opMul(int) const", asMETHODPR(IntVector2, operator*, (int) const, IntVector2), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntVector2", "IntVector2 opDiv(int) const", asFUNCTION(IntVector2Div), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("IntVector2", "String ToString() const", asMETHOD(IntVector2, ToString), asCALL_THISCALL);
    // Scripts read and write the field directly at its offset within the object, without a C++
    // call. The script name drops the trailing underscore of the C++ member, so renaming the
    // member affects this line but not the scripts.
    engine->RegisterObjectProperty("IntVector2", "int x", offsetof(IntVector2, x_));
    engine->RegisterObjectProperty("IntVector2", "int y", offsetof(IntVector2, y_));
}

// Depends on two earlier registrations: IntVector2, which get_size returns and IsInside takes, and
// the Intersection enum.
void RegisterIntRect(asIScriptEngine* engine)
{
    RegisterValueType<IntRect>(engine, "IntRect", asOBJ_APP_CLASS_ALLINTS);
    engine->RegisterObjectBehaviour("IntRect", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructIntRect), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("IntRect", asBEHAVE_CONSTRUCT, "void f(const IntRect&in)", asFUNCTION(ConstructIntRectCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("IntRect", asBEHAVE_CONSTRUCT, "void f(int, int, int, int)", asFUNCTION(ConstructIntRectInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("IntRect", asBEHAVE_CONSTRUCT, "void f(int[]&)", asFUNCTION(ConstructIntRectArrayInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("IntRect", "Intersection IsInside(const IntVector2&in) const", asMETHOD(IntRect, IsInside), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntRect", "int[]& get_data() const", asFUNCTION(IntRectData), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("IntRect", "IntRect& opAssign(const IntRect&in)", asMETHODPR(IntRect, operator=, (const IntRect&), IntRect&), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntRect", "bool opEquals(const IntRect&in) const", asMETHODPR(IntRect, operator==, (const IntRect&) const, bool), asCALL_THISCALL);
    // Size, width and height are read-only accessors that call into C++ at each use, so they
    // reflect the current edges. The four edges below are plain fields that a script may assign
    // one at a time.
    engine->RegisterObjectMethod("IntRect", "IntVector2 get_size() const", asMETHOD(IntRect, Size), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntRect", "int get_width() const", asMETHOD(IntRect, Width), asCALL_THISCALL);
    engine->RegisterObjectMethod("IntRect", "int get_height() const", asMETHOD(IntRect, Height), asCALL_THISCALL);
    engine->RegisterObjectProperty("IntRect", "int left", offsetof(IntRect, left_));
    engine->RegisterObjectProperty("IntRect", "int top", offsetof(IntRect, top_));
    engine->RegisterObjectProperty("IntRect", "int right", offsetof(IntRect, right_));
    engine->RegisterObjectProperty("IntRect", "int bottom", offsetof(IntRect, bottom_));
}

/// The members Vector2, Vector3 and Vector4 declare alike, with the type's name in place of T.
template <class T> void RegisterVectorCommon(asIScriptEngine* engine, const char* name)
{
    // Builds the real declaration by putting the type's name in place of T: for Vector3, "T
    // opMul(float) const" becomes "Vector3 opMul(float) const". The replacement works on letters,
    // not words, so a declaration passed here must contain no other capital T; "ToString" would
    // turn into "Vector3oString". The calling convention is fixed to asCALL_THISCALL, so only
    // member functions can be passed, not wrappers that take an object pointer.
    auto method = [&](const char* declaration, const asSFuncPtr& function) {
        String text(declaration);
        text.Replace("T", name);
        engine->RegisterObjectMethod(name, text.CString(), function, asCALL_THISCALL);
    };
    method("T& opAssign(const T&in)", asMETHODPR(T, operator=, (const T&), T&));
    method("T& opAddAssign(const T&in)", asMETHODPR(T, operator+=, (const T&), T&));
    method("T& opSubAssign(const T&in)", asMETHODPR(T, operator-=, (const T&), T&));
    // Multiplication and division each come in two forms, with another vector or with a single
    // float as the operand. The parameter type in asMETHODPR must agree with the text, or the
    // script would pass a float where C++ expects a reference.
    method("T& opMulAssign(const T&in)", asMETHODPR(T, operator*=, (const T&), T&));
    method("T& opMulAssign(float)", asMETHODPR(T, operator*=, (float), T&));
    // Division is bound directly here, without a check like CanDivide. A floating-point division
    // by zero normally yields infinity or NaN instead of trapping, and a script can detect the
    // latter with the IsNaN method of its vector.
    method("T& opDivAssign(const T&in)", asMETHODPR(T, operator/=, (const T&), T&));
    method("T& opDivAssign(float)", asMETHODPR(T, operator/=, (float), T&));
    method("bool opEquals(const T&in) const", asMETHODPR(T, operator==, (const T&) const, bool));
    method("T opNeg() const", asMETHODPR(T, operator-, () const, T));
    method("T opAdd(const T&in) const", asMETHODPR(T, operator+, (const T&) const, T));
    method("T opSub(const T&in) const", asMETHODPR(T, operator-, (const T&) const, T));
    method("T opMul(const T&in) const", asMETHODPR(T, operator*, (const T&) const, T));
    method("T opMul(float) const", asMETHODPR(T, operator*, (float) const, T));
    method("T opDiv(const T&in) const", asMETHODPR(T, operator/, (const T&) const, T));
    method("T opDiv(float) const", asMETHODPR(T, operator/, (float) const, T));
}

void RegisterVector2(asIScriptEngine* engine)
{
    RegisterValueType<Vector2>(engine, "Vector2", asOBJ_APP_CLASS_ALLFLOATS);
    engine->RegisterObjectBehaviour("Vector2", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructVector2), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector2", asBEHAVE_CONSTRUCT, "void f(const Vector2&in)", asFUNCTION(ConstructVector2Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector2", asBEHAVE_CONSTRUCT, "void f(float, float)", asFUNCTION(ConstructVector2Init), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector2", asBEHAVE_CONSTRUCT, "void f(float[]&)", asFUNCTION(ConstructVector2ArrayInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Vector2", "float[]& get_data() const", asFUNCTION(Vector2Data), asCALL_CDECL_OBJLAST);
    // Adds the operators to a type that already exists, so it has to come after RegisterValueType.
    // What follows are the members that are not declared alike for all three vector types.
    RegisterVectorCommon<Vector2>(engine, "Vector2");
    // Normalize changes the vector in place and returns nothing, while Normalized further down is
    // const and returns a new vector. The missing const in this declaration keeps scripts from
    // calling it on a read-only vector.
    engine->RegisterObjectMethod("Vector2", "void Normalize()", asMETHOD(Vector2, Normalize), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "float DotProduct(const Vector2&in) const", asMETHOD(Vector2, DotProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "float AbsDotProduct(const Vector2&in) const", asMETHOD(Vector2, AbsDotProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "float Angle(const Vector2&in) const", asMETHOD(Vector2, Angle), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "Vector2 Abs() const", asMETHOD(Vector2, Abs), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "Vector2 Lerp(const Vector2&in, float) const", asMETHOD(Vector2, Lerp), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "bool Equals(const Vector2&in) const", asMETHOD(Vector2, Equals), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "bool IsNaN() const", asMETHOD(Vector2, IsNaN), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "Vector2 Normalized() const", asMETHOD(Vector2, Normalized), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "String ToString() const", asMETHOD(Vector2, ToString), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "float get_length() const", asMETHOD(Vector2, Length), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector2", "float get_lengthSquared() const", asMETHOD(Vector2, LengthSquared), asCALL_THISCALL);
    engine->RegisterObjectProperty("Vector2", "float x", offsetof(Vector2, x_));
    engine->RegisterObjectProperty("Vector2", "float y", offsetof(Vector2, y_));
}

// Must run after RegisterVector2, because two of the constructors take a Vector2 and the engine
// has to know that type when it parses the declarations.
void RegisterVector3(asIScriptEngine* engine)
{
    RegisterValueType<Vector3>(engine, "Vector3", asOBJ_APP_CLASS_ALLFLOATS);
    engine->RegisterObjectBehaviour("Vector3", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructVector3), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector3", asBEHAVE_CONSTRUCT, "void f(const Vector3&in)", asFUNCTION(ConstructVector3Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector3", asBEHAVE_CONSTRUCT, "void f(const Vector2&in, float)", asFUNCTION(ConstructVector3Vector2Z), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector3", asBEHAVE_CONSTRUCT, "void f(const Vector2&in)", asFUNCTION(ConstructVector3Vector2), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector3", asBEHAVE_CONSTRUCT, "void f(float, float, float)", asFUNCTION(ConstructVector3XYZ), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector3", asBEHAVE_CONSTRUCT, "void f(float, float)", asFUNCTION(ConstructVector3XY), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector3", asBEHAVE_CONSTRUCT, "void f(float[]&)", asFUNCTION(ConstructVector3ArrayInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Vector3", "float[]& get_data() const", asFUNCTION(Vector3Data), asCALL_CDECL_OBJLAST);
    RegisterVectorCommon<Vector3>(engine, "Vector3");
    engine->RegisterObjectMethod("Vector3", "void Normalize()", asMETHOD(Vector3, Normalize), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "float DotProduct(const Vector3&in) const", asMETHOD(Vector3, DotProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "float AbsDotProduct(const Vector3&in) const", asMETHOD(Vector3, AbsDotProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "Vector3 CrossProduct(const Vector3&in) const", asMETHOD(Vector3, CrossProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "Vector3 Abs() const", asMETHOD(Vector3, Abs), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "Vector3 Lerp(const Vector3&in, float) const", asMETHOD(Vector3, Lerp), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "bool Equals(const Vector3&in) const", asMETHOD(Vector3, Equals), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "bool IsNaN() const", asMETHOD(Vector3, IsNaN), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "float Angle(const Vector3&in) const", asMETHOD(Vector3, Angle), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "Vector3 Normalized() const", asMETHOD(Vector3, Normalized), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "String ToString() const", asMETHOD(Vector3, ToString), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "float get_length() const", asMETHOD(Vector3, Length), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector3", "float get_lengthSquared() const", asMETHOD(Vector3, LengthSquared), asCALL_THISCALL);
    engine->RegisterObjectProperty("Vector3", "float x", offsetof(Vector3, x_));
    engine->RegisterObjectProperty("Vector3", "float y", offsetof(Vector3, y_));
    engine->RegisterObjectProperty("Vector3", "float z", offsetof(Vector3, z_));
}

// Must run after RegisterVector3 for the constructor that takes a Vector3 and w. It offers a
// smaller set than the shorter vectors: normalising, angles and length are not registered for four
// components.
void RegisterVector4(asIScriptEngine* engine)
{
    RegisterValueType<Vector4>(engine, "Vector4", asOBJ_APP_CLASS_ALLFLOATS);
    engine->RegisterObjectBehaviour("Vector4", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructVector4), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector4", asBEHAVE_CONSTRUCT, "void f(const Vector4&in)", asFUNCTION(ConstructVector4Copy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector4", asBEHAVE_CONSTRUCT, "void f(float, float, float, float)", asFUNCTION(ConstructVector4Init), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector4", asBEHAVE_CONSTRUCT, "void f(const Vector3&in, float)", asFUNCTION(ConstructVector4InitVector3), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Vector4", asBEHAVE_CONSTRUCT, "void f(float[]&)", asFUNCTION(ConstructVector4ArrayInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Vector4", "float[]& get_data() const", asFUNCTION(Vector4Data), asCALL_CDECL_OBJLAST);
    RegisterVectorCommon<Vector4>(engine, "Vector4");
    engine->RegisterObjectMethod("Vector4", "float DotProduct(const Vector4&in) const", asMETHOD(Vector4, DotProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector4", "float AbsDotProduct(const Vector4&in) const", asMETHOD(Vector4, AbsDotProduct), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector4", "Vector4 Abs() const", asMETHOD(Vector4, Abs), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector4", "Vector4 Lerp(const Vector4&in, float) const", asMETHOD(Vector4, Lerp), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector4", "bool Equals(const Vector4&in) const", asMETHOD(Vector4, Equals), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector4", "bool IsNaN() const", asMETHOD(Vector4, IsNaN), asCALL_THISCALL);
    engine->RegisterObjectMethod("Vector4", "String ToString() const", asMETHOD(Vector4, ToString), asCALL_THISCALL);
    engine->RegisterObjectProperty("Vector4", "float x", offsetof(Vector4, x_));
    engine->RegisterObjectProperty("Vector4", "float y", offsetof(Vector4, y_));
    engine->RegisterObjectProperty("Vector4", "float z", offsetof(Vector4, z_));
    engine->RegisterObjectProperty("Vector4", "float w", offsetof(Vector4, w_));
}

// Needs Vector3 and Vector4 beforehand, as get_rgb, get_rgba, ToHSL and ToHSV return them. Color
// does not use RegisterVectorCommon and has fewer operators: scripts can add colours and scale
// them by a float, but there is no subtraction, negation or division.
void RegisterColor(asIScriptEngine* engine)
{
    RegisterValueType<Color>(engine, "Color", asOBJ_APP_CLASS_ALLFLOATS);
    engine->RegisterObjectBehaviour("Color", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructColor), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Color", asBEHAVE_CONSTRUCT, "void f(const Color&in)", asFUNCTION(ConstructColorCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Color", asBEHAVE_CONSTRUCT, "void f(float, float, float, float)", asFUNCTION(ConstructColorRGBA), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Color", asBEHAVE_CONSTRUCT, "void f(float, float, float)", asFUNCTION(ConstructColorRGB), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Color", asBEHAVE_CONSTRUCT, "void f(float[]&)", asFUNCTION(ConstructColorArrayInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Color", "Color& opAssign(const Color&in)", asMETHODPR(Color, operator=, (const Color&), Color&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Color& opAddAssign(const Color&in)", asMETHODPR(Color, operator+=, (const Color&), Color&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "bool opEquals(const Color&in) const", asMETHODPR(Color, operator==, (const Color&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Color opMul(float) const", asMETHODPR(Color, operator*, (float) const, Color), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Color opAdd(const Color&in) const", asMETHODPR(Color, operator+, (const Color&) const, Color), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float[]& get_data() const", asFUNCTION(ColorData), asCALL_CDECL_OBJLAST);
    // These two look like fields to a script, as rgb and rgba, but return new vectors. Assigning
    // to a component of the result does not alter the colour; the fields r, g, b and a are there
    // for that.
    engine->RegisterObjectMethod("Color", "Vector3 get_rgb() const", asMETHOD(Color, ToVector3), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Vector4 get_rgba() const", asMETHOD(Color, ToVector4), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "uint ToUInt() const", asMETHOD(Color, ToUInt), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Vector3 ToHSL() const", asMETHOD(Color, ToHSL), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Vector3 ToHSV() const", asMETHOD(Color, ToHSV), asCALL_THISCALL);
    // Overwrites this colour from the four floats and returns nothing, so a script needs an
    // existing Color to call it on. ToHSL goes the other way but returns a Vector3, which has no
    // room for alpha.
    engine->RegisterObjectMethod("Color", "void FromHSL(float, float, float, float)", asMETHOD(Color, FromHSL), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "void FromHSV(float, float, float, float)", asMETHOD(Color, FromHSV), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "String ToString() const", asMETHOD(Color, ToString), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float SumRGB() const", asMETHOD(Color, SumRGB), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float Average() const", asMETHOD(Color, Average), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float Luma() const", asMETHOD(Color, Luma), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float Chroma() const", asMETHOD(Color, Chroma), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float Hue() const", asFUNCTION(ColorHue), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Color", "float SaturationHSL() const", asFUNCTION(ColorSaturationHSL), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Color", "float SaturationHSV() const", asFUNCTION(ColorSaturationHSV), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Color", "float Value() const", asMETHOD(Color, Value), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float Lightness() const", asMETHOD(Color, Lightness), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float MaxRGB() const", asMETHOD(Color, MaxRGB), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float MinRGB() const", asMETHOD(Color, MinRGB), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "float Range() const", asMETHOD(Color, Range), asCALL_THISCALL);
    // Clip and Invert are not const and modify the colour itself, whereas Lerp and Abs below leave
    // it alone and return a new one.
    engine->RegisterObjectMethod("Color", "void Clip(bool)", asMETHOD(Color, Clip), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "void Invert(bool)", asMETHOD(Color, Invert), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Color Lerp(const Color&in, float) const", asMETHOD(Color, Lerp), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "Color Abs() const", asMETHOD(Color, Abs), asCALL_THISCALL);
    engine->RegisterObjectMethod("Color", "bool Equals(const Color&in) const", asMETHOD(Color, Equals), asCALL_THISCALL);
    engine->RegisterObjectProperty("Color", "float r", offsetof(Color, r_));
    engine->RegisterObjectProperty("Color", "float g", offsetof(Color, g_));
    engine->RegisterObjectProperty("Color", "float b", offsetof(Color, b_));
    engine->RegisterObjectProperty("Color", "float a", offsetof(Color, a_));

    // The named colours are registered here and not with the numeric constants, because their
    // declarations use the Color type, which has to exist first. They are global names in scripts,
    // without a Color prefix, and refer to the C++ static objects by address.
    engine->RegisterGlobalProperty("const Color WHITE", Writable(&Color::WHITE));
    engine->RegisterGlobalProperty("const Color GRAY", Writable(&Color::GRAY));
    engine->RegisterGlobalProperty("const Color BLACK", Writable(&Color::BLACK));
    engine->RegisterGlobalProperty("const Color RED", Writable(&Color::RED));
    engine->RegisterGlobalProperty("const Color GREEN", Writable(&Color::GREEN));
    engine->RegisterGlobalProperty("const Color BLUE", Writable(&Color::BLUE));
    engine->RegisterGlobalProperty("const Color CYAN", Writable(&Color::CYAN));
    engine->RegisterGlobalProperty("const Color MAGENTA", Writable(&Color::MAGENTA));
    engine->RegisterGlobalProperty("const Color YELLOW", Writable(&Color::YELLOW));
    engine->RegisterGlobalProperty("const Color TRANSPARENT", Writable(&Color::TRANSPARENT));
}

// Call this once per engine, after the String and array types have been registered, since the
// declarations use String, int[] and float[]. The sequence matters: a declaration can refer only
// to types already known. The functions come first for the Intersection enum, IntVector2 precedes
// IntRect, the vectors go from two to four components because each longer one can be built from
// the one before, and Color follows the vectors it converts to. Place a new type after the ones
// its declarations mention.
void RegisterMathAPI(asIScriptEngine* engine)
{
    RegisterMathFunctions(engine);
    RegisterIntVector2(engine);
    RegisterIntRect(engine);
    RegisterVector2(engine);
    RegisterVector3(engine);
    RegisterVector4(engine);
    RegisterMatrix2(engine);
    RegisterMatrix3(engine);
    RegisterQuaternion(engine);
    RegisterMatrix4(engine);
    RegisterMatrix3x4(engine);
    RegisterRect(engine);
    RegisterVolumes(engine);
    RegisterPlane(engine);
    RegisterRay(engine);
    RegisterColor(engine);
}

}
