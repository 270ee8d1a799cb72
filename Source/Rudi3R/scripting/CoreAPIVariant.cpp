/*
 * Publishes the engine's variant type, its string-keyed map, the resource references and the
 * reference-counted base to the script engine. Registration runs from RegisterVariant, which
 * declares types before the bindings that mention them; tables of declarations then bind either
 * the C++ members directly or the adapters above them. Adapters are used where the C++ form does
 * not fit a script call: construction in raw memory, script arrays against engine vectors, text
 * keys against hashes, and script objects. A script object goes into a variant as a bare address
 * through StoreScriptObject and comes out through VariantGetScriptObject, which checks with the
 * Script subsystem that it still lives.
 */
#include "Rudi3R/scripting/CoreAPI.h"

#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/CoreAPIFlags.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

namespace
{

// The types below are registered as CDAK: constructor, destructor, assignment and copy
// constructor. The checks compare that with what C++ reports, because a wrong flag would make
// script engine and compiled code disagree on how a value is passed or returned.
static_assert(ValueTypeTraits<Variant>() == asOBJ_APP_CLASS_CDAK, "Variant owns what it holds");
static_assert(ValueTypeTraits<VariantMap>() == asOBJ_APP_CLASS_CDAK, "VariantMap owns its entries");
static_assert(ValueTypeTraits<ResourceRef>() == asOBJ_APP_CLASS_CDAK, "ResourceRef owns its name");
static_assert(ValueTypeTraits<ResourceRefList>() == asOBJ_APP_CLASS_CDAK, "ResourceRefList owns its names");

/// The Script subsystem of the script running on this thread; null outside a script.
Script* RunningScript()
{
    asIScriptContext* context = asGetActiveContext();
    // User data is an untyped pointer, so the cast relies on the engine's default user data being
    // the Script subsystem itself. Storing something else there would break the functions that
    // keep and check script objects.
    return context ? static_cast<Script*>(context->GetEngine()->GetUserData()) : nullptr;
}

/// Whether the object's class implements the engine's "ScriptObject" interface.
bool ImplementsScriptObject(asIScriptObject* object)
{
    // The interface is looked up by name at each call. If it is not registered the lookup gives
    // null, and the answer is false for any object.
    asITypeInfo* interface = object->GetEngine()->GetTypeInfoByName("ScriptObject");
    return interface && object->GetObjectType()->Implements(interface);
}

/// Stores the script object's address and has the subsystem keep its weak-reference flag, so that the variant
/// reads null once the object is gone.
void StoreScriptObject(asIScriptObject* object, Variant& variant)
{
    // The cast selects the void pointer assignment, which gives the variant the type VAR_VOIDPTR
    // that VariantGetScriptObject later tests for. Just the address is stored: the variant takes
    // no reference and does not keep the object alive.
    variant = static_cast<void*>(object);
    // A null object is stored as a null address and has no flag to keep. Outside a running script
    // there is no subsystem to ask, so the address is stored without one.
    if (Script* script = object ? RunningScript() : nullptr)
        script->KeepScriptObjectFlag(object);
}

// The constructors build in raw memory supplied by the script engine, hence placement new. The
// object pointer is the last parameter because they are registered with asCALL_CDECL_OBJLAST.
void ConstructVariant(Variant* ptr) { new (ptr) Variant(); }
void ConstructVariantCopy(const Variant& value, Variant* ptr) { new (ptr) Variant(value); }
// The plain number and bool types have functions of their own because their script declarations
// pass them by value. The template further down takes a reference, which would not match such a
// declaration.
void ConstructVariantInt(int value, Variant* ptr) { new (ptr) Variant(value); }
void ConstructVariantUInt(unsigned value, Variant* ptr) { new (ptr) Variant(value); }
void ConstructVariantStringHash(const StringHash& value, Variant* ptr) { new (ptr) Variant(value); }
void ConstructVariantBool(bool value, Variant* ptr) { new (ptr) Variant(value); }
void ConstructVariantFloat(float value, Variant* ptr) { new (ptr) Variant(value); }
void ConstructVariantDouble(double value, Variant* ptr) { new (ptr) Variant(value); }
// Serves the types whose declaration passes "const T&in". Each instance has its own address, so
// the binding table can name it directly, as in ConstructVariantValue<Vector3>.
template <class T> void ConstructVariantValue(const T& value, Variant* ptr) { new (ptr) Variant(value); }
// Converts the script array to the engine's vector first, as the variant holds a vector and not
// the script array. Later changes to the array therefore do not reach the variant.
void ConstructVariantVariantVector(CScriptArray* value, Variant* ptr)
{
    VariantVector vector;
    ArrayToVariantVector(value, vector);
    new (ptr) Variant(vector);
}
void ConstructVariantStringVector(CScriptArray* value, Variant* ptr)
{
    StringVector vector;
    ArrayToStringVector(value, vector);
    new (ptr) Variant(vector);
}
// The engine pointer goes in through the RefCounted constructor, not as a void pointer, so it is
// kept apart from the addresses of script objects.
void ConstructVariantPtr(RefCounted* value, Variant* ptr) { new (ptr) Variant(value); }
void ConstructVariantScriptObject(asIScriptObject* value, Variant* ptr)
{
    // The variant must exist before StoreScriptObject can assign to it. With a null handle, or an
    // object without the interface, it simply stays default-constructed.
    new (ptr) Variant();
    if (value && ImplementsScriptObject(value))
        StoreScriptObject(value, *ptr);
}
// With two strings the first names the type and the second is the text to read as that type. A
// single string goes to the String constructor instead and is stored as text.
void ConstructVariantTypeNameValue(const String& type, const String& value, Variant* ptr)
{
    new (ptr) Variant(type, value);
}
void ConstructVariantTypeValue(VariantType type, const String& value, Variant* ptr) { new (ptr) Variant(type, value); }
// Ends the object's life without freeing its memory, which belongs to the script engine.
void DestructVariant(Variant* ptr) { ptr->~Variant(); }

// The vector is a local that dies on return. The reference handed back is to the variant itself,
// so a script can chain assignments.
Variant& VariantAssignVariantVector(CScriptArray* value, Variant* ptr)
{
    VariantVector vector;
    ArrayToVariantVector(value, vector);
    return *ptr = vector;
}
Variant& VariantAssignStringVector(CScriptArray* value, Variant* ptr)
{
    StringVector vector;
    ArrayToStringVector(value, vector);
    return *ptr = vector;
}
// Null is assigned too: the old value is replaced by a null address, whereas construction from
// null leaves a default variant. There is no interface test here, because the declaration already
// takes a ScriptObject handle and the test is made again on reading.
Variant& VariantAssignScriptObject(asIScriptObject* value, Variant* ptr)
{
    StoreScriptObject(value, *ptr);
    return *ptr;
}
bool VariantEqualsVariantVector(CScriptArray* value, Variant* ptr)
{
    VariantVector vector;
    ArrayToVariantVector(value, vector);
    // The type is tested before the contents, so a variant of another type is unequal even to an
    // empty array. A variant holding the int 5, compared with an array of length 0, gives false at
    // the first test.
    return ptr->GetType() == VAR_VARIANTVECTOR && ptr->GetVariantVector() == vector;
}
bool VariantEqualsStringVector(CScriptArray* value, Variant* ptr)
{
    StringVector vector;
    ArrayToStringVector(value, vector);
    // Same order as for variant arrays: the type decides first, then the strings are compared as a
    // whole vector.
    return ptr->GetType() == VAR_STRINGVECTOR && ptr->GetStringVector() == vector;
}
// Builds a script array from the held vector, so editing the result leaves the variant as it was.
// To change the variant, the array has to be assigned back to it.
CScriptArray* VariantGetVariantVector(const Variant* ptr)
{
    return VectorToArray<Variant>(ptr->GetVariantVector(), "Array<Variant>");
}
CScriptArray* VariantGetStringVector(const Variant* ptr)
{
    return VectorToArray<String>(ptr->GetStringVector(), "Array<String>");
}
/// Only an address a script stored, whose object still lives, is taken as a script object: a bare engine pointer
/// would otherwise be read as one.
asIScriptObject* VariantGetScriptObject(const Variant* ptr)
{
    // An engine object stored through a RefCounted handle has a different type than a void
    // pointer, so it gives null here and is read with GetPtr instead.
    if (ptr->GetType() != VAR_VOIDPTR)
        return nullptr;
    void* address = ptr->GetVoidPtr();
    Script* script = RunningScript();
    // This has to come before the address is used as an object. The interface test below calls
    // through the pointer, which would be invalid once the object is destroyed. A null address, no
    // running script and a dead object all give null.
    if (!address || !script || !script->IsScriptObjectAlive(address))
        return nullptr;
    asIScriptObject* object = static_cast<asIScriptObject*>(address);
    // Needed in spite of the liveness check, since the handle returned to the script is declared
    // as ScriptObject.
    return ImplementsScriptObject(object) ? object : nullptr;
}

// Built and destroyed in memory owned by the script engine, in the same way as the variants.
void ConstructVariantMap(VariantMap* ptr) { new (ptr) VariantMap(); }
void ConstructVariantMapCopy(const VariantMap& other, VariantMap* ptr) { new (ptr) VariantMap(other); }
void DestructVariantMap(VariantMap* ptr) { ptr->~VariantMap(); }
/// A missing key is added with an empty value, also through a const map: both declarations share this.
Variant& VariantMapAt(const String& key, VariantMap* ptr) { return (*ptr)[StringHash(key)]; }
// Takes a key that is already hashed. The text version hashes first, so map["Name"] and
// map[StringHash("Name")] reach the same entry. As there, a key that is not yet present is added.
Variant& VariantMapAtHash(StringHash key, VariantMap* ptr) { return (*ptr)[key]; }
// Looks a key up without adding it, unlike the index operator. Use this to test for an entry that
// should not come into being through the test.
bool VariantMapContains(const String& key, const VariantMap* ptr) { return ptr->Contains(StringHash(key)); }
bool VariantMapErase(const String& key, VariantMap* ptr) { return ptr->Erase(StringHash(key)); }
bool VariantMapContainsHash(StringHash key, const VariantMap* ptr) { return ptr->Contains(key); }
bool VariantMapEraseHash(StringHash key, VariantMap* ptr) { return ptr->Erase(key); }
unsigned VariantMapGetLength(const VariantMap* ptr) { return ptr->Size(); }
void VariantMapClear(VariantMap* ptr) { ptr->Clear(); }
// Gives the keys as hashes. The map stores no key text, so the names used to fill it cannot be had
// from here.
CScriptArray* VariantMapGetKeys(const VariantMap* ptr)
{
    PODVector<StringHash> keys;
    keys.Reserve(ptr->Size());
    // Walks the map in the same order as VariantMapGetValues, so entry i of one array belongs to
    // entry i of the other as long as the map is not changed between the two calls.
    for (VariantMap::ConstIterator i = ptr->Begin(); i != ptr->End(); ++i)
        keys.Push(i->first_);
    return VectorToArray<StringHash>(keys, "Array<StringHash>");
}
// The values are copied out. Changing an element of the array does not change the map; that takes
// the index operator.
CScriptArray* VariantMapGetValues(const VariantMap* ptr)
{
    VariantVector values;
    values.Reserve(ptr->Size());
    for (VariantMap::ConstIterator i = ptr->Begin(); i != ptr->End(); ++i)
        values.Push(i->second_);
    return VectorToArray<Variant>(values, "Array<Variant>");
}

void ConstructResourceRef(ResourceRef* ptr) { new (ptr) ResourceRef(); }
void ConstructResourceRefCopy(const ResourceRef& other, ResourceRef* ptr) { new (ptr) ResourceRef(other); }
// The type is given by name and stored as its hash, while the resource name stays text.
void ConstructResourceRefValue(const String& type, const String& name, ResourceRef* ptr)
{
    new (ptr) ResourceRef(StringHash(type), name);
}
void DestructResourceRef(ResourceRef* ptr) { ptr->~ResourceRef(); }

void ConstructResourceRefList(ResourceRefList* ptr) { new (ptr) ResourceRefList(); }
void ConstructResourceRefListCopy(const ResourceRefList& other, ResourceRefList* ptr)
{
    new (ptr) ResourceRefList(other);
}
void DestructResourceRefList(ResourceRefList* ptr) { ptr->~ResourceRefList(); }
// Changes the number of names and leaves the type alone. A list must be given its size before
// names are set, because setting a name does not grow it: after Resize(3) the valid indices are 0
// to 2.
void ResourceRefListResize(unsigned size, ResourceRefList* ptr) { ptr->names_.Resize(size); }
unsigned ResourceRefListGetSize(const ResourceRefList* ptr) { return ptr->names_.Size(); }
bool ResourceRefListIsEmpty(const ResourceRefList* ptr) { return ptr->names_.Empty(); }
void ResourceRefListSetName(unsigned index, const String& name, ResourceRefList* ptr)
{
    // The index is unsigned, so one comparison covers both ends. With 3 names, index 3 fails, and
    // a script's -1 arrives as 4294967295 and fails as well.
    if (index >= ptr->names_.Size())
    {
        SetScriptException("Index out of bounds");
        // Setting the script exception does not leave this C++ function. Without the return the
        // write below would go past the end.
        return;
    }
    ptr->names_[index] = name;
}
const String& ResourceRefListGetName(unsigned index, const ResourceRefList* ptr)
{
    if (index >= ptr->names_.Size())
    {
        SetScriptException("Index out of bounds");
        // A reference has to be returned even when the call fails, and String::EMPTY outlives the
        // call.
        return String::EMPTY;
    }
    return ptr->names_[index];
}

// Makes the C++ enum known under the same names, so that scripts can compare a variant's type and
// build a variant from a type and text.
void RegisterVariantType(asIScriptEngine* engine)
{
    // A name's position is its value, so the list must follow the order of the C++ enum: VAR_NONE
    // is 0, VAR_STRING is 9, VAR_STRINGVECTOR is 23. A surplus name fails to compile, but a type
    // added to the enum without a name here leaves a null pointer at the end of the array.
    static const char* const names[MAX_VAR_TYPES] = {
        "VAR_NONE", "VAR_INT", "VAR_BOOL", "VAR_FLOAT", "VAR_VECTOR2", "VAR_VECTOR3", "VAR_VECTOR4",
        "VAR_QUATERNION", "VAR_COLOR", "VAR_STRING", "VAR_BUFFER", "VAR_VOIDPTR", "VAR_RESOURCEREF",
        "VAR_RESOURCEREFLIST", "VAR_VARIANTVECTOR", "VAR_VARIANTMAP", "VAR_INTRECT", "VAR_INTVECTOR2", "VAR_PTR",
        "VAR_MATRIX3", "VAR_MATRIX3X4", "VAR_MATRIX4", "VAR_DOUBLE", "VAR_STRINGVECTOR"};
    engine->RegisterEnum("VariantType");
    for (int i = 0; i < MAX_VAR_TYPES; ++i)
        engine->RegisterEnumValue("VariantType", names[i], i);
}

// Both types use StringHash and String in their declarations, so those have to be registered
// earlier. In turn this must run before the variant bindings, which take and return both types.
void RegisterResourceRefs(asIScriptEngine* engine)
{
    engine->RegisterObjectType("ResourceRef", sizeof(ResourceRef), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    engine->RegisterObjectBehaviour("ResourceRef", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructResourceRef),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("ResourceRef", asBEHAVE_CONSTRUCT, "void f(const ResourceRef&in)",
                                    asFUNCTION(ConstructResourceRefCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("ResourceRef", asBEHAVE_CONSTRUCT, "void f(const String&in, const String&in)",
                                    asFUNCTION(ConstructResourceRefValue), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("ResourceRef", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructResourceRef),
                                    asCALL_CDECL_OBJLAST);
    // The operators are overloaded or may become so, so asMETHODPR gives the full signature of the
    // one to bind.
    engine->RegisterObjectMethod("ResourceRef", "ResourceRef& opAssign(const ResourceRef&in)",
                                 asMETHODPR(ResourceRef, operator=, (const ResourceRef&), ResourceRef&),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("ResourceRef", "bool opEquals(const ResourceRef&in) const",
                                 asMETHODPR(ResourceRef, operator==, (const ResourceRef&) const, bool),
                                 asCALL_THISCALL);
    // Bound as field offsets, so a script reads and writes the C++ members directly.
    engine->RegisterObjectProperty("ResourceRef", "StringHash type", asOFFSET(ResourceRef, type_));
    engine->RegisterObjectProperty("ResourceRef", "String name", asOFFSET(ResourceRef, name_));

    // The size tells the script engine how much memory to set aside before it calls a constructor.
    // It is taken with sizeof, so it follows changes to the C++ type.
    engine->RegisterObjectType("ResourceRefList", sizeof(ResourceRefList), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    engine->RegisterObjectBehaviour("ResourceRefList", asBEHAVE_CONSTRUCT, "void f()",
                                    asFUNCTION(ConstructResourceRefList), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("ResourceRefList", asBEHAVE_CONSTRUCT, "void f(const ResourceRefList&in)",
                                    asFUNCTION(ConstructResourceRefListCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("ResourceRefList", asBEHAVE_DESTRUCT, "void f()",
                                    asFUNCTION(DestructResourceRefList), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ResourceRefList", "ResourceRefList& opAssign(const ResourceRefList&in)",
                                 asMETHODPR(ResourceRefList, operator=, (const ResourceRefList&), ResourceRefList&),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("ResourceRefList", "bool opEquals(const ResourceRefList&in) const",
                                 asMETHODPR(ResourceRefList, operator==, (const ResourceRefList&) const, bool),
                                 asCALL_THISCALL);
    // The list's names are not exposed as a field. Scripts reach them through Resize, the length
    // and the accessors by index, which check the bounds.
    engine->RegisterObjectMethod("ResourceRefList", "void Resize(uint)", asFUNCTION(ResourceRefListResize),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ResourceRefList", "uint get_length() const", asFUNCTION(ResourceRefListGetSize),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ResourceRefList", "bool get_empty() const", asFUNCTION(ResourceRefListIsEmpty),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ResourceRefList", "void set_names(uint, const String&in) const",
                                 asFUNCTION(ResourceRefListSetName), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ResourceRefList", "const String& get_names(uint) const",
                                 asFUNCTION(ResourceRefListGetName), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectProperty("ResourceRefList", "StringHash type", asOFFSET(ResourceRefList, type_));
}

/// One declaration of the same kind of binding, in registration order.
struct VariantBinding
{
    const char* declaration;
    asSFuncPtr function;
    // Kept for each entry because the tables mix the two kinds: members of Variant take the object
    // as "this", adapters take it as their last parameter. An entry with the wrong convention
    // would receive its arguments in the wrong places.
    asDWORD callConvention;
};

// Both macros bind an overloaded operator. The type becomes the parameter list in the cast that
// picks the overload, so it must be exactly the C++ parameter type, for example "const Vector2&"
// and not "Vector2". The equality macro also needs const, as those operators are const members.
#define RUDI3R_VARIANT_ASSIGN(decl, type) {decl, asMETHODPR(Variant, operator=, (type), Variant&), asCALL_THISCALL}
#define RUDI3R_VARIANT_EQUALS(decl, type) {decl, asMETHODPR(Variant, operator==, (type) const, bool), asCALL_THISCALL}

// The declarations name the math types, String, Array, the resource references, RefCounted and
// ScriptObject. Each of them must be known to the engine by now, or the declaration cannot be
// parsed.
void RegisterVariantBehaviours(asIScriptEngine* engine)
{
    // The C++ parameter list of each function must match its declaration, with the Variant pointer
    // added at the end. asFUNCTION does not check this. The array handles carry "+", so the engine
    // releases its reference after the call and the adapters do not.
    const VariantBinding constructors[] = {
        {"void f()", asFUNCTION(ConstructVariant), asCALL_CDECL_OBJLAST},
        {"void f(const Variant&in)", asFUNCTION(ConstructVariantCopy), asCALL_CDECL_OBJLAST},
        {"void f(int)", asFUNCTION(ConstructVariantInt), asCALL_CDECL_OBJLAST},
        {"void f(uint)", asFUNCTION(ConstructVariantUInt), asCALL_CDECL_OBJLAST},
        {"void f(const StringHash&in)", asFUNCTION(ConstructVariantStringHash), asCALL_CDECL_OBJLAST},
        {"void f(bool)", asFUNCTION(ConstructVariantBool), asCALL_CDECL_OBJLAST},
        {"void f(float)", asFUNCTION(ConstructVariantFloat), asCALL_CDECL_OBJLAST},
        {"void f(double)", asFUNCTION(ConstructVariantDouble), asCALL_CDECL_OBJLAST},
        {"void f(const Vector2&in)", asFUNCTION(ConstructVariantValue<Vector2>), asCALL_CDECL_OBJLAST},
        {"void f(const Vector3&in)", asFUNCTION(ConstructVariantValue<Vector3>), asCALL_CDECL_OBJLAST},
        {"void f(const Vector4&in)", asFUNCTION(ConstructVariantValue<Vector4>), asCALL_CDECL_OBJLAST},
        {"void f(const Quaternion&in)", asFUNCTION(ConstructVariantValue<Quaternion>), asCALL_CDECL_OBJLAST},
        {"void f(const Color&in)", asFUNCTION(ConstructVariantValue<Color>), asCALL_CDECL_OBJLAST},
        {"void f(const String&in)", asFUNCTION(ConstructVariantValue<String>), asCALL_CDECL_OBJLAST},
        {"void f(const ResourceRef&in)", asFUNCTION(ConstructVariantValue<ResourceRef>), asCALL_CDECL_OBJLAST},
        {"void f(const ResourceRefList&in)", asFUNCTION(ConstructVariantValue<ResourceRefList>), asCALL_CDECL_OBJLAST},
        {"void f(const Array<Variant>@+)", asFUNCTION(ConstructVariantVariantVector), asCALL_CDECL_OBJLAST},
        {"void f(const Array<String>@+)", asFUNCTION(ConstructVariantStringVector), asCALL_CDECL_OBJLAST},
        {"void f(const VariantMap&in)", asFUNCTION(ConstructVariantValue<VariantMap>), asCALL_CDECL_OBJLAST},
        {"void f(const IntRect&in)", asFUNCTION(ConstructVariantValue<IntRect>), asCALL_CDECL_OBJLAST},
        {"void f(const IntVector2&in)", asFUNCTION(ConstructVariantValue<IntVector2>), asCALL_CDECL_OBJLAST},
        {"void f(RefCounted@+)", asFUNCTION(ConstructVariantPtr), asCALL_CDECL_OBJLAST},
        {"void f(ScriptObject@+)", asFUNCTION(ConstructVariantScriptObject), asCALL_CDECL_OBJLAST},
        {"void f(const Matrix3&in)", asFUNCTION(ConstructVariantValue<Matrix3>), asCALL_CDECL_OBJLAST},
        {"void f(const Matrix3x4&in)", asFUNCTION(ConstructVariantValue<Matrix3x4>), asCALL_CDECL_OBJLAST},
        {"void f(const Matrix4&in)", asFUNCTION(ConstructVariantValue<Matrix4>), asCALL_CDECL_OBJLAST},
        {"void f(const String&in, const String&in)", asFUNCTION(ConstructVariantTypeNameValue), asCALL_CDECL_OBJLAST},
        {"void f(VariantType, const String&in)", asFUNCTION(ConstructVariantTypeValue), asCALL_CDECL_OBJLAST},
    };
    for (const VariantBinding& binding : constructors)
        engine->RegisterObjectBehaviour("Variant", asBEHAVE_CONSTRUCT, binding.declaration, binding.function,
                                        binding.callConvention);
    // Registered apart from the table because it is a different behaviour, and a type has just one
    // destructor.
    engine->RegisterObjectBehaviour("Variant", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructVariant),
                                    asCALL_CDECL_OBJLAST);
}

// Binds what a script can do with an existing variant: assign, compare, read by type, and convert
// from and to text.
void RegisterVariantMethods(asIScriptEngine* engine)
{
    // Members of Variant are bound directly where a script can call them as they are. Arrays and
    // script objects go through adapters, apart from the comparison with a script object, which
    // binds the void pointer operator and so compares addresses. FromString and GetTypeName spell
    // out their signatures to select one overload. The array getters return handles without "+",
    // so the script takes over the reference, while GetPtr and GetScriptObject have "+" and the
    // engine adds one.
    const VariantBinding methods[] = {
        {"void Clear()", asMETHOD(Variant, Clear), asCALL_THISCALL},
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Variant&in)", const Variant&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(int)", int),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(uint)", unsigned),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const StringHash&in)", const StringHash&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(bool)", bool),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(float)", float),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(double)", double),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Vector2&in)", const Vector2&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Vector3&in)", const Vector3&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Vector4&in)", const Vector4&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Quaternion&in)", const Quaternion&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Color&in)", const Color&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const String&in)", const String&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const ResourceRef&in)", const ResourceRef&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const ResourceRefList&in)", const ResourceRefList&),
        {"Variant& opAssign(const Array<Variant>@+)", asFUNCTION(VariantAssignVariantVector), asCALL_CDECL_OBJLAST},
        {"Variant& opAssign(const Array<String>@+)", asFUNCTION(VariantAssignStringVector), asCALL_CDECL_OBJLAST},
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const VariantMap&in)", const VariantMap&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const IntRect&in)", const IntRect&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const IntVector2&in)", const IntVector2&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(RefCounted@+)", RefCounted*),
        {"Variant& opAssign(ScriptObject@+)", asFUNCTION(VariantAssignScriptObject), asCALL_CDECL_OBJLAST},
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Matrix3&in)", const Matrix3&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Matrix3x4&in)", const Matrix3x4&),
        RUDI3R_VARIANT_ASSIGN("Variant& opAssign(const Matrix4&in)", const Matrix4&),

        RUDI3R_VARIANT_EQUALS("bool opEquals(const Variant&in) const", const Variant&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(int) const", int),
        RUDI3R_VARIANT_EQUALS("bool opEquals(uint) const", unsigned),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const StringHash&in) const", const StringHash&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(bool) const", bool),
        RUDI3R_VARIANT_EQUALS("bool opEquals(float) const", float),
        RUDI3R_VARIANT_EQUALS("bool opEquals(double) const", double),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Vector2&in) const", const Vector2&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Vector3&in) const", const Vector3&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Vector4&in) const", const Vector4&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Quaternion&in) const", const Quaternion&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Color&in) const", const Color&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const String&in) const", const String&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const ResourceRef&in) const", const ResourceRef&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const ResourceRefList&in) const", const ResourceRefList&),
        {"bool opEquals(const Array<Variant>@+)", asFUNCTION(VariantEqualsVariantVector), asCALL_CDECL_OBJLAST},
        {"bool opEquals(const Array<String>@+)", asFUNCTION(VariantEqualsStringVector), asCALL_CDECL_OBJLAST},
        RUDI3R_VARIANT_EQUALS("bool opEquals(const VariantMap&in) const", const VariantMap&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const IntRect&in) const", const IntRect&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const IntVector2&in) const", const IntVector2&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(RefCounted@+) const", RefCounted*),
        RUDI3R_VARIANT_EQUALS("bool opEquals(ScriptObject@+) const", void*),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Matrix3&in) const", const Matrix3&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Matrix3x4&in) const", const Matrix3x4&),
        RUDI3R_VARIANT_EQUALS("bool opEquals(const Matrix4&in) const", const Matrix4&),

        {"int GetInt() const", asMETHOD(Variant, GetInt), asCALL_THISCALL},
        {"uint GetUInt() const", asMETHOD(Variant, GetUInt), asCALL_THISCALL},
        {"StringHash GetStringHash() const", asMETHOD(Variant, GetStringHash), asCALL_THISCALL},
        {"bool GetBool() const", asMETHOD(Variant, GetBool), asCALL_THISCALL},
        {"float GetFloat() const", asMETHOD(Variant, GetFloat), asCALL_THISCALL},
        {"double GetDouble() const", asMETHOD(Variant, GetDouble), asCALL_THISCALL},
        {"const Vector2& GetVector2() const", asMETHOD(Variant, GetVector2), asCALL_THISCALL},
        {"const Vector3& GetVector3() const", asMETHOD(Variant, GetVector3), asCALL_THISCALL},
        {"const Vector4& GetVector4() const", asMETHOD(Variant, GetVector4), asCALL_THISCALL},
        {"const Quaternion& GetQuaternion() const", asMETHOD(Variant, GetQuaternion), asCALL_THISCALL},
        {"const Color& GetColor() const", asMETHOD(Variant, GetColor), asCALL_THISCALL},
        {"const String& GetString() const", asMETHOD(Variant, GetString), asCALL_THISCALL},
        {"const ResourceRef& GetResourceRef() const", asMETHOD(Variant, GetResourceRef), asCALL_THISCALL},
        {"const ResourceRefList& GetResourceRefList() const", asMETHOD(Variant, GetResourceRefList), asCALL_THISCALL},
        {"Array<Variant>@ GetVariantVector() const", asFUNCTION(VariantGetVariantVector), asCALL_CDECL_OBJLAST},
        {"Array<String>@ GetStringVector() const", asFUNCTION(VariantGetStringVector), asCALL_CDECL_OBJLAST},
        {"const VariantMap& GetVariantMap() const", asMETHOD(Variant, GetVariantMap), asCALL_THISCALL},
        {"const IntRect& GetIntRect() const", asMETHOD(Variant, GetIntRect), asCALL_THISCALL},
        {"const IntVector2& GetIntVector2() const", asMETHOD(Variant, GetIntVector2), asCALL_THISCALL},
        {"RefCounted@+ GetPtr() const", asMETHOD(Variant, GetPtr), asCALL_THISCALL},
        {"ScriptObject@+ GetScriptObject() const", asFUNCTION(VariantGetScriptObject), asCALL_CDECL_OBJLAST},
        {"const Matrix3& GetMatrix3() const", asMETHOD(Variant, GetMatrix3), asCALL_THISCALL},
        {"const Matrix3x4& GetMatrix3x4() const", asMETHOD(Variant, GetMatrix3x4), asCALL_THISCALL},
        {"const Matrix4& GetMatrix4() const", asMETHOD(Variant, GetMatrix4), asCALL_THISCALL},

        {"void FromString(const String&in, const String&in)",
         asMETHODPR(Variant, FromString, (const String&, const String&), void), asCALL_THISCALL},
        {"void FromString(VariantType, const String&in)",
         asMETHODPR(Variant, FromString, (VariantType, const String&), void), asCALL_THISCALL},
        {"String ToString() const", asMETHOD(Variant, ToString), asCALL_THISCALL},
        {"bool get_zero() const", asMETHOD(Variant, IsZero), asCALL_THISCALL},
        {"bool get_empty() const", asMETHOD(Variant, IsEmpty), asCALL_THISCALL},
        {"VariantType get_type() const", asMETHOD(Variant, GetType), asCALL_THISCALL},
        {"String get_typeName() const", asMETHODPR(Variant, GetTypeName, () const, String), asCALL_THISCALL},
    };
    // Catches an entry lost or added by accident: Clear, 25 assignments, 25 comparisons, 24
    // getters and 7 others make 82. Change the number together with the table when a binding is
    // added on purpose.
    static_assert(sizeof methods / sizeof methods[0] == 82, "the Variant methods, in order");
    for (const VariantBinding& binding : methods)
        engine->RegisterObjectMethod("Variant", binding.declaration, binding.function, binding.callConvention);
}

#undef RUDI3R_VARIANT_ASSIGN
#undef RUDI3R_VARIANT_EQUALS

// The type itself is declared in RegisterVariant; this adds its behaviours and methods. It needs
// Variant, StringHash and the Array template.
void RegisterVariantMap(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("VariantMap", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructVariantMap),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("VariantMap", asBEHAVE_CONSTRUCT, "void f(const VariantMap&in)",
                                    asFUNCTION(ConstructVariantMapCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("VariantMap", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructVariantMap),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "VariantMap& opAssign(const VariantMap&in)",
                                 asMETHODPR(VariantMap, operator=, (const VariantMap&), VariantMap&), asCALL_THISCALL);
    // The result is a reference to the value inside the map, which lets a script assign through
    // it, as in map["Health"] = 5.
    engine->RegisterObjectMethod("VariantMap", "Variant& opIndex(const String&in)", asFUNCTION(VariantMapAt),
                                 asCALL_CDECL_OBJLAST);
    // Bound to the same function as the form above. The script sees a const result here, which
    // stops it from assigning through the reference.
    engine->RegisterObjectMethod("VariantMap", "const Variant& opIndex(const String&in) const",
                                 asFUNCTION(VariantMapAt), asCALL_CDECL_OBJLAST);
    // The key is passed by value, which suits StringHash as a small, trivially copied type. With
    // the text overloads beside it, a script that uses one key often can hash it once and keep the
    // hash.
    engine->RegisterObjectMethod("VariantMap", "Variant& opIndex(StringHash)", asFUNCTION(VariantMapAtHash),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "const Variant& opIndex(StringHash) const",
                                 asFUNCTION(VariantMapAtHash), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "bool Contains(const String&in) const", asFUNCTION(VariantMapContains),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "bool Erase(const String&in)", asFUNCTION(VariantMapErase),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "bool Contains(StringHash) const", asFUNCTION(VariantMapContainsHash),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "bool Erase(StringHash)", asFUNCTION(VariantMapEraseHash),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "void Clear()", asFUNCTION(VariantMapClear), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "uint get_length() const", asFUNCTION(VariantMapGetLength),
                                 asCALL_CDECL_OBJLAST);
    // Both array getters return a handle without "+", so the script receives the reference that
    // comes with the new array. They build the array anew at each read, so a loop should read them
    // once and keep the result.
    engine->RegisterObjectMethod("VariantMap", "Array<StringHash>@ get_keys() const", asFUNCTION(VariantMapGetKeys),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VariantMap", "Array<Variant>@ get_values() const", asFUNCTION(VariantMapGetValues),
                                 asCALL_CDECL_OBJLAST);
}

}

// The order follows the names used in the declarations: the enum, the resource references and
// RefCounted all appear in the Variant bindings and so come first. StringHash must have been
// registered before this is called.
void RegisterVariant(asIScriptEngine* engine)
{
    RegisterVariantType(engine);
    RegisterResourceRefs(engine);
    RegisterRefCounted<RefCounted>(engine, "RefCounted");
    // Each type's declarations name the other.
    engine->RegisterObjectType("Variant", sizeof(Variant), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    // Declared before any Variant binding, because Variant is constructed from, assigned from and
    // compared with a VariantMap, while the map's index operator returns a Variant.
    engine->RegisterObjectType("VariantMap", sizeof(VariantMap), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    RegisterVariantBehaviours(engine);
    RegisterVariantMethods(engine);
    RegisterVariantMap(engine);
}

}
