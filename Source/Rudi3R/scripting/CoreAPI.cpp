/*
 * Exposes C++ core value types, string helpers and process functions to AngelScript. The wrappers
 * in the unnamed namespace adapt C++ signatures to what the engine can call, and the Register
 * functions pair them, or member functions directly, with script declarations. RegisterCoreAPI
 * runs the groups in order, which matters because the engine resolves the type names in a
 * declaration while registering it. String is already named by the first group, so it must be
 * registered before RegisterCoreAPI is called. Script arrays become C++ vectors on the way in, and
 * vectors become script arrays on the way out.
 */
#include "Rudi3R/scripting/CoreAPI.h"

#include "Rudi3R/Core/ProcessUtils.h"
#include "Rudi3R/Core/Spline.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Core/ValueParsers.h"
#include "Rudi3R/scripting/CoreAPIFlags.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

namespace
{

// RegisterStringHash writes its type flags out by hand. This stops the build if the class gains,
// say, a destructor or a second field, so that those flags would no longer describe it.
static_assert(ValueTypeTraits<StringHash>() == asOBJ_APP_CLASS_C && sizeof(StringHash) == sizeof(unsigned),
              "StringHash must be one plain unsigned, trivially copied");
// RegisterSpline passes the same CDAK flags: constructor, destructor, assignment operator and copy
// constructor. The engine uses them to decide how a Spline travels by value in native calls, so a
// mismatch would corrupt arguments or results.
static_assert(ValueTypeTraits<Spline>() == asOBJ_APP_CLASS_CDAK, "Spline owns its knots");

// The engine supplies raw storage for a value type, so construction must be a placement new into
// it; assigning to *ptr would treat uninitialised bytes as a live object. The pointer comes last
// because these constructors are registered as asCALL_CDECL_OBJLAST.
void ConstructStringHash(StringHash* ptr) { new (ptr) StringHash(); }
void ConstructStringHashCopy(const StringHash& other, StringHash* ptr) { new (ptr) StringHash(other); }
void ConstructStringHashInit(const String& text, StringHash* ptr) { new (ptr) StringHash(text); }
void ConstructStringHashInitUInt(unsigned value, StringHash* ptr) { new (ptr) StringHash(value); }
/// Unsigned order: the largest hash sorts after every other.
int StringHashCmp(const StringHash& lhs, const StringHash& rhs)
{
    // Compares instead of subtracting because an unsigned difference can turn into the wrong sign.
    // For 0xFFFFFFFF against 1 the difference is 0xFFFFFFFE, which is -2 as an int, while this
    // returns 1.
    return lhs.Value() < rhs.Value() ? -1 : (lhs.Value() > rhs.Value() ? 1 : 0);
}

void ConstructSpline(Spline* ptr) { new (ptr) Spline(); }
void ConstructSplineMode(InterpolationMode mode, Spline* ptr) { new (ptr) Spline(mode); }
void ConstructSplineKnots(CScriptArray* knots, InterpolationMode mode, Spline* ptr)
{
    // The spline is built from a C++ vector made out of the script array, so adding or removing
    // elements in that array later does not change the spline.
    new (ptr) Spline(ArrayToVector<Variant>(knots), mode);
}
void ConstructSplineCopy(const Spline& other, Spline* ptr) { new (ptr) Spline(other); }
// Ends the object's lifetime without freeing its memory, since the storage belongs to the engine.
// A delete here would release memory this code never allocated.
void DestructSpline(Spline* ptr) { ptr->~Spline(); }
// The type string must name an array type the engine knows, and its element type must match the
// template argument, because the script array is created from that declaration.
CScriptArray* GetSplineKnots(const Spline* ptr) { return VectorToArray<Variant>(ptr->GetKnots(), "Array<Variant>"); }
void SetSplineKnots(CScriptArray* knots, Spline* ptr) { ptr->SetKnots(ArrayToVector<Variant>(knots)); }
// Script index accessors take the index before the value, while Spline::SetKnot takes the knot
// first, so the two are swapped here.
void SetSplineKnot(unsigned index, const Variant& knot, Spline* ptr) { ptr->SetKnot(knot, index); }

CScriptArray* StringSplit(unsigned char separator, bool keepEmptyStrings, const String* ptr)
{
    // Scripts pass the separator as a uint8 character code, so 44 arrives here and becomes ','
    // after the cast.
    return VectorToArray<String>(ptr->Split((char)separator, keepEmptyStrings), "Array<String>");
}
void StringJoin(CScriptArray* pieces, const String& glue, String* ptr) { ptr->Join(ArrayToVector<String>(pieces), glue); }
String StringJoined(CScriptArray* pieces, const String& glue) { return String::Joined(ArrayToVector<String>(pieces), glue); }
// Takes an int so that scripts can pass signed values. The cast wraps modulo 2^32 for a 32-bit
// unsigned, so -1 is handed on as 4294967295 rather than as a negative number.
String ToStringHexInt(int value) { return ToStringHex((unsigned)value); }

bool StringToBool(const String* ptr) { return ToBool(*ptr); }
float StringToFloat(const String* ptr) { return ToFloat(*ptr); }
double StringToDouble(const String* ptr) { return ToDouble(*ptr); }
// The string comes last by calling convention, so the arguments are reordered for ToInt. A script
// call s.ToInt(16) arrives as base 16 and ptr pointing at s.
int StringToInt(int base, const String* ptr) { return ToInt(*ptr, base); }
unsigned StringToUInt(int base, const String* ptr) { return ToUInt(*ptr, base); }
Color StringToColor(const String* ptr) { return ToColor(*ptr); }
IntRect StringToIntRect(const String* ptr) { return ToIntRect(*ptr); }
IntVector2 StringToIntVector2(const String* ptr) { return ToIntVector2(*ptr); }
Quaternion StringToQuaternion(const String* ptr) { return ToQuaternion(*ptr); }
Vector2 StringToVector2(const String* ptr) { return ToVector2(*ptr); }
Vector3 StringToVector3(const String* ptr) { return ToVector3(*ptr); }
Vector4 StringToVector4(bool allowMissingCoords, const String* ptr) { return ToVector4(*ptr, allowMissingCoords); }
Variant StringToVectorVariant(const String* ptr) { return ToVectorVariant(*ptr); }
Matrix3 StringToMatrix3(const String* ptr) { return ToMatrix3(*ptr); }
Matrix3x4 StringToMatrix3x4(const String* ptr) { return ToMatrix3x4(*ptr); }
Matrix4 StringToMatrix4(const String* ptr) { return ToMatrix4(*ptr); }

CScriptArray* GetArgumentsToArray() { return VectorToArray<String>(GetArguments(), "Array<String>"); }

}

void RegisterStringHash(asIScriptEngine* engine)
{
    // asOBJ_POD lets the engine copy the bytes and skip destruction, which is why no destructor
    // behaviour is registered. ALLINTS tells it that the members are integers, which on some
    // platforms decides the registers used to pass or return the value.
    engine->RegisterObjectType("StringHash", sizeof(StringHash),
                               asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C | asOBJ_APP_CLASS_ALLINTS);
    engine->RegisterObjectBehaviour("StringHash", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructStringHash),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("StringHash", asBEHAVE_CONSTRUCT, "void f(const StringHash&in)",
                                    asFUNCTION(ConstructStringHashCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("StringHash", asBEHAVE_CONSTRUCT, "void f(const String&in)",
                                    asFUNCTION(ConstructStringHashInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("StringHash", asBEHAVE_CONSTRUCT, "void f(uint)",
                                    asFUNCTION(ConstructStringHashInitUInt), asCALL_CDECL_OBJLAST);
    // The PR macro spells out the full signature to select one overload; it must match the C++
    // declaration exactly, const included.
    engine->RegisterObjectMethod("StringHash", "StringHash& opAssign(const StringHash&in)",
                                 asMETHODPR(StringHash, operator=, (const StringHash&), StringHash&), asCALL_THISCALL);
    engine->RegisterObjectMethod("StringHash", "StringHash& opAddAssign(const StringHash&in)",
                                 asMETHOD(StringHash, operator+=), asCALL_THISCALL);
    engine->RegisterObjectMethod("StringHash", "bool opEquals(const StringHash&in) const",
                                 asMETHODPR(StringHash, operator==, (const StringHash&) const, bool), asCALL_THISCALL);
    // The engine derives <, <=, > and >= from the sign of the result, so the left operand must
    // arrive as lhs. With OBJFIRST, 1 < 2 calls StringHashCmp(1, 2) and gets -1, hence true;
    // OBJLAST would swap the operands and reverse the ordering.
    engine->RegisterObjectMethod("StringHash", "int opCmp(const StringHash&in) const", asFUNCTION(StringHashCmp),
                                 asCALL_CDECL_OBJFIRST);
    engine->RegisterObjectMethod("StringHash", "StringHash opAdd(const StringHash&in) const",
                                 asMETHOD(StringHash, operator+), asCALL_THISCALL);
    engine->RegisterObjectMethod("StringHash", "String ToString() const", asMETHOD(StringHash, ToString),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("StringHash", "uint get_value()", asMETHOD(StringHash, Value), asCALL_THISCALL);
}

void RegisterSpline(asIScriptEngine* engine)
{
    // The enum has to exist before the Spline constructors and accessors below name it. Its values
    // come from the C++ constants, so renumbering them in C++ carries over to scripts.
    engine->RegisterEnum("InterpolationMode");
    engine->RegisterEnumValue("InterpolationMode", "BEZIER_CURVE", BEZIER_CURVE);
    engine->RegisterEnumValue("InterpolationMode", "CATMULL_ROM_CURVE", CATMULL_ROM_CURVE);
    engine->RegisterEnumValue("InterpolationMode", "LINEAR_CURVE", LINEAR_CURVE);
    engine->RegisterEnumValue("InterpolationMode", "CATMULL_ROM_FULL_CURVE", CATMULL_ROM_FULL_CURVE);

    // Not plain data: the knots live on the heap, so a bytewise copy would free them twice.
    engine->RegisterObjectType("Spline", sizeof(Spline), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    engine->RegisterObjectBehaviour("Spline", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructSpline),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Spline", asBEHAVE_CONSTRUCT, "void f(InterpolationMode)",
                                    asFUNCTION(ConstructSplineMode), asCALL_CDECL_OBJLAST);
    // The @+ makes the engine release the array handle after the call, so the wrapper must not
    // release it. The default mode belongs to the script declaration: Spline(knots) still calls
    // the wrapper with two arguments, the second being BEZIER_CURVE.
    engine->RegisterObjectBehaviour("Spline", asBEHAVE_CONSTRUCT,
                                    "void f(Array<Variant>@+, InterpolationMode = BEZIER_CURVE)",
                                    asFUNCTION(ConstructSplineKnots), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Spline", asBEHAVE_CONSTRUCT, "void f(const Spline&in)",
                                    asFUNCTION(ConstructSplineCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Spline", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructSpline),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Spline", "Spline& opAssign(const Spline&in)",
                                 asMETHODPR(Spline, operator=, (const Spline&), Spline&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "bool opEquals(const Spline&in) const",
                                 asMETHODPR(Spline, operator==, (const Spline&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "InterpolationMode get_interpolationMode() const",
                                 asMETHOD(Spline, GetInterpolationMode), asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "void set_interpolationMode(InterpolationMode)",
                                 asMETHOD(Spline, SetInterpolationMode), asCALL_THISCALL);
    // There is no + on the returned handle, so the script takes over the reference the wrapper
    // returns. The array is separate from the spline: editing it has no effect until it is
    // assigned back through set_knots.
    engine->RegisterObjectMethod("Spline", "Array<Variant>@ get_knots() const", asFUNCTION(GetSplineKnots),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Spline", "void set_knots(Array<Variant>@+)", asFUNCTION(SetSplineKnots),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Spline", "Variant get_knot(uint) const", asMETHOD(Spline, GetKnot), asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "void set_knot(uint, const Variant&in)", asFUNCTION(SetSplineKnot),
                                 asCALL_CDECL_OBJLAST);
    // AddKnot and RemoveKnot have forms with and without an index, so the signature is needed to
    // tell the C++ overloads apart.
    engine->RegisterObjectMethod("Spline", "void AddKnot(const Variant&in)",
                                 asMETHODPR(Spline, AddKnot, (const Variant&), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "void AddKnot(const Variant&in, uint)",
                                 asMETHODPR(Spline, AddKnot, (const Variant&, unsigned), void), asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "void RemoveKnot()", asMETHODPR(Spline, RemoveKnot, (), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "void RemoveKnot(uint)", asMETHODPR(Spline, RemoveKnot, (unsigned), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "void Clear()", asMETHOD(Spline, Clear), asCALL_THISCALL);
    engine->RegisterObjectMethod("Spline", "Variant GetPoint(float)", asMETHOD(Spline, GetPoint), asCALL_THISCALL);
}

void RegisterStringUtils(asIScriptEngine* engine)
{
    // The default for keepEmptyStrings lives only in this declaration; the native wrapper receives
    // a value for it on every call.
    engine->RegisterObjectMethod("String", "Array<String>@ Split(uint8, bool keepEmptyStrings = false) const",
                                 asFUNCTION(StringSplit), asCALL_CDECL_OBJLAST);
    // The array is passed by reference rather than as a handle, so there is no reference count for
    // the wrapper to manage. String[] resolves to the engine's default array type, which must be
    // the CScriptArray one because StringJoin receives that pointer.
    engine->RegisterObjectMethod("String", "void Join(String[]&, const String&in)", asFUNCTION(StringJoin),
                                 asCALL_CDECL_OBJLAST);

    struct Conversion
    {
        const char* declaration;
        // asFUNCTION drops the C++ type, so the compiler cannot check a function against its
        // declaration. A wrong parameter type or order in a row shows up only when a script makes
        // the call.
        asSFuncPtr function;
    };
    // The rows share one calling convention, so a function added here must take the String pointer
    // as its last parameter. Types such as Color, Quaternion and Matrix4 must be known to the
    // engine by now, or the declarations naming them cannot be resolved.
    const Conversion conversions[] = {
        {"bool ToBool() const", asFUNCTION(StringToBool)},
        {"float ToFloat() const", asFUNCTION(StringToFloat)},
        {"double ToDouble() const", asFUNCTION(StringToDouble)},
        {"int ToInt(int base = 10) const", asFUNCTION(StringToInt)},
        {"uint ToUInt(int base = 10) const", asFUNCTION(StringToUInt)},
        {"Color ToColor() const", asFUNCTION(StringToColor)},
        {"IntRect ToIntRect() const", asFUNCTION(StringToIntRect)},
        {"IntVector2 ToIntVector2() const", asFUNCTION(StringToIntVector2)},
        {"Quaternion ToQuaternion() const", asFUNCTION(StringToQuaternion)},
        {"Vector2 ToVector2() const", asFUNCTION(StringToVector2)},
        {"Vector3 ToVector3() const", asFUNCTION(StringToVector3)},
        {"Vector4 ToVector4(bool allowMissingCoords = false) const", asFUNCTION(StringToVector4)},
        {"Variant ToVectorVariant() const", asFUNCTION(StringToVectorVariant)},
        {"Matrix3 ToMatrix3() const", asFUNCTION(StringToMatrix3)},
        {"Matrix3x4 ToMatrix3x4() const", asFUNCTION(StringToMatrix3x4)},
        {"Matrix4 ToMatrix4() const", asFUNCTION(StringToMatrix4)},
    };
    // The table can be a local because the engine parses the text and copies the function pointer
    // during the call.
    for (const Conversion& conversion : conversions)
        engine->RegisterObjectMethod("String", conversion.declaration, conversion.function, asCALL_CDECL_OBJLAST);

    engine->RegisterGlobalFunction("String ToStringHex(int)", asFUNCTION(ToStringHexInt), asCALL_CDECL);
    // Unlike the String method of the same name, this needs no target string and returns the
    // joined text as a new value.
    engine->RegisterGlobalFunction("String Join(String[]&, const String&in glue)", asFUNCTION(StringJoined),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("bool IsDigit(uint)", asFUNCTION(IsDigit), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool IsAlpha(uint)", asFUNCTION(IsAlpha), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint ToUpper(uint)", asFUNCTIONPR(ToUpper, (unsigned), unsigned), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint ToLower(uint)", asFUNCTIONPR(ToLower, (unsigned), unsigned), asCALL_CDECL);
    // The 64-bit parameter keeps sizes above 4294967295 bytes from being cut off on the way from
    // script to C++.
    engine->RegisterGlobalFunction("String GetFileSizeString(uint64)", asFUNCTION(GetFileSizeString), asCALL_CDECL);
}

void RegisterProcessUtils(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("void ErrorDialog(const String&in, const String&in)", asFUNCTION(ErrorDialog),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("void OpenConsoleWindow()", asFUNCTION(OpenConsoleWindow), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetConsoleInput()", asFUNCTION(GetConsoleInput), asCALL_CDECL);
    // This goes through a wrapper because the C++ function yields a vector, which scripts cannot
    // hold. A new array is built per call, so changing it does not alter the program's stored
    // arguments.
    engine->RegisterGlobalFunction("Array<String>@ GetArguments()", asFUNCTION(GetArgumentsToArray), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetPlatform()", asFUNCTION(GetPlatform), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint GetNumPhysicalCPUs()", asFUNCTION(GetNumPhysicalCPUs), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint GetNumLogicalCPUs()", asFUNCTION(GetNumLogicalCPUs), asCALL_CDECL);
    engine->RegisterGlobalFunction("void SetMiniDumpDir(const String&in)", asFUNCTION(SetMiniDumpDir), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetMiniDumpDir()", asFUNCTION(GetMiniDumpDir), asCALL_CDECL);
}

void RegisterCoreAPI(asIScriptEngine* engine)
{
    RegisterStringHash(engine);
    RegisterVariant(engine);
    // Spline declarations use Variant and Array<Variant>, so the Variant type has to be registered
    // before this call.
    RegisterSpline(engine);
    RegisterStringUtils(engine);
    RegisterProcessUtils(engine);
    RegisterObject(engine);
    RegisterTimer(engine);
}

}
