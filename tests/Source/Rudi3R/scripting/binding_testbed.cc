#include "binding_testbed.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLElement.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/ObjectAnimation.h"
#include "Rudi3R/Scene/ValueAnimation.h"
#include "Rudi3R/scripting/BindingTemplates.h"

#include <angelscript.h>

#include <new>

namespace binding_testbed
{

namespace
{

// Raised by each constructor and lowered by each destructor of the test classes. It is never
// reset, so a leak check compares it with an earlier reading: from 3, making two objects gives 5,
// and only destroying both brings it back to 3.
int liveObjects = 0;
// Stays -1 until the first "Ping" is handled, which keeps "no ping yet" apart from a ping with
// empty data, recorded as 0.
int lastPingSize = -1;
// Empty until SetTestFilePath is called, so that call has to come before a script uses TestFile.
String testFilePath;

// Value-type behaviours of the stand-ins: construct in the memory the script engine passes last.
template <class T> void Construct(T* memory)
{
    // Placement new: the script engine owns the storage, so nothing is allocated here and Destruct
    // must only run the destructor, not delete.
    new (memory) T();
}
template <class T> void ConstructCopy(const T& other, T* memory)
{
    new (memory) T(other);
}
template <class T> void Destruct(T* memory)
{
    memory->~T();
}
template <class T> T& Assign(const T& other, T* self)
{
    // Both sides are already constructed, so this is a plain assignment. Returning the target lets
    // scripts chain assignments.
    return *self = other;
}

/// A value type over T with the flags its C++ class really has.
template <class T> void RegisterValueType(asIScriptEngine* engine, const char* name, asQWORD extraFlags)
{
    // The trait flags are derived from T at compile time. The native calling convention relies on
    // them to pass and return T by value the way the C++ compiler does.
    engine->RegisterObjectType(name, sizeof(T), asOBJ_VALUE | asGetTypeTraits<T>() | extraFlags);
    // A POD type is copied bitwise by the script engine and needs no constructor, destructor or
    // assignment, so the behaviours below are left out. StringHash stops here; Variant, with no
    // extra flags, goes on.
    if (extraFlags & asOBJ_POD)
        return;
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(Construct<T>),
                                    asCALL_CDECL_OBJLAST);
    // For "Variant" this builds "void f(const Variant&in)". The String is a named local so that
    // its buffer outlives the registration call.
    String copy = String("void f(const ") + name + "&in)";
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, copy.CString(), asFUNCTION(ConstructCopy<T>),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct<T>),
                                    asCALL_CDECL_OBJLAST);
    String assign = String(name) + "& opAssign(const " + name + "&in)";
    engine->RegisterObjectMethod(name, assign.CString(), asFUNCTION(Assign<T>), asCALL_CDECL_OBJLAST);
}

template <class T> T* New()
{
    return new T();
}
template <class T> void Delete(T* object)
{
    delete object;
}

/// A scoped reference type over T: a script variable of it is a heap object, released when the variable goes. The
/// script library keeps value types on its own stack at 4-byte alignment, where the engine's stream, map and variant
/// code (built with alignment checks) may not touch them.
template <class T> void RegisterScopedType(asIScriptEngine* engine, const char* name)
{
    // A reference type is registered with size 0, because the script engine never allocates it
    // itself. Scoped means one owner and no counting: each object from the factory gets exactly
    // one release, so New and Delete pair up without an add-reference behaviour.
    engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_SCOPED);
    String factory = String(name) + "@ f()";
    // The factory is called without an object and so uses plain cdecl; the release gets the object
    // as its last argument.
    engine->RegisterObjectBehaviour(name, asBEHAVE_FACTORY, factory.CString(), asFUNCTION(New<T>), asCALL_CDECL);
    engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asFUNCTION(Delete<T>), asCALL_CDECL_OBJLAST);
}

// The map comes last in the parameter list to match the object-last convention it is registered
// with. Indexing adds a missing key and overwrites an existing one.
void VariantMapSetInt(const String& key, int value, VariantMap* map)
{
    (*map)[StringHash(key)] = value;
}
int VariantMapGetInt(const String& key, const VariantMap* map)
{
    // Find instead of indexing, so that asking for a missing key does not add it and change the
    // map's length. A missing key gives -1, the same answer as a stored -1.
    VariantMap::ConstIterator entry = map->Find(StringHash(key));
    return entry != map->End() ? entry->second_.GetInt() : -1;
}
unsigned VariantMapSize(const VariantMap* map)
{
    return map->Size();
}
unsigned StringHashValue(const StringHash* hash)
{
    return hash->Value();
}

// The helpers the test scripts use to look inside.
unsigned HashOf(const String& text)
{
    return StringHash(text).Value();
}
// Makes a TestBeta that is its own receiver for "Ping", handled by HandlePing. It is returned
// without an added reference, since the "@+" in its declaration makes the script engine take one.
TestBeta* PingProbe()
{
    TestBeta* probe = ConstructObject<TestBeta>();
    if (probe)
        probe->SubscribeToEvent(StringHash("Ping"), new EventHandlerImpl<TestBeta>(probe, &TestBeta::HandlePing));
    return probe;
}
int LastPingSize()
{
    return lastPingSize;
}
String ResourceText(TestResource* resource)
{
    return resource->text_;
}
void SetResourceText(const String& text, TestResource* resource)
{
    resource->text_ = text;
}
unsigned ResourceLoads(TestResource* resource)
{
    return resource->loads_;
}
void SetCount(int count, TestComponent* component)
{
    component->count_ = count;
}
int CountOf(TestComponent* component)
{
    return component->count_;
}
float WeightOf(TestComponent* component)
{
    return component->weight_;
}
int CountDefault(TestComponent* component)
{
    // Reads the default given when the attribute was registered, not the current count_: after
    // SetCount(5, c), CountOf gives 5 while this still reads the default.
    return component->GetAttributeDefault("Count").GetInt();
}
String DrawLog(TestComponent* component)
{
    return component->draws_;
}
/// The attribute values alone, as Serializable writes them (a component's own Save puts its type and ID first).
bool SaveAttributes(VectorBuffer& buffer, TestComponent* component)
{
    // The qualified name bypasses virtual dispatch; a plain Save call would run the component's
    // own override.
    return component->Serializable::Save(buffer);
}
File* TestFile(bool write)
{
    Context* context = GetScriptContext();
    // Each call opens a new File on the current path. The pointer goes back without an added
    // reference, which the "@+" in the declaration supplies.
    return context ? new File(context, testFilePath, write ? FILE_WRITE : FILE_READ) : nullptr;
}
/// A float animation with a key frame, as a plain handle (the reference it carries is the script's).
ValueAnimation* FloatAnimation()
{
    Context* context = GetScriptContext();
    if (!context)
        return nullptr;
    ValueAnimation* animation = new ValueAnimation(context);
    animation->SetValueType(VAR_FLOAT);
    // Two key frames are set: value 0 at time 0 and value 1 at time 1.
    animation->SetKeyFrame(0.0f, Variant(0.0f));
    animation->SetKeyFrame(1.0f, Variant(1.0f));
    // The declaration returns a plain "@", so the script engine takes over a reference that must
    // already be counted. Without this call the script's later release would drop one that was
    // never added.
    animation->AddRef();
    return animation;
}

/// Sends the event from the object without holding the argument's reference across the delivery (it is dropped
/// first), so that a handler can destroy the sender while its own event is delivered.
void SendThrough(Object* object, const String& eventType)
{
    // A null handle brings no reference, so there is nothing to release.
    if (!object)
        return;
    // The weak pointer has to exist before the release, which may destroy the object. If the
    // argument held the last reference, the count goes from 1 to 0, Get returns null and no event
    // is sent.
    WeakPtr<Object> weak(object);
    // Declared with a plain "Object@", the function owns the reference passed in and must drop it
    // exactly once.
    object->ReleaseRef();
    // No reference is held during SendEvent, so the sender may be gone when it returns and must
    // not be touched afterwards.
    if (Object* sender = weak.Get())
        sender->SendEvent(StringHash(eventType));
}

void RegisterStandIns(asIScriptEngine* engine)
{
    // Each stand-in only where the product's own registration has not made the type already.
    if (!engine->GetTypeInfoByName("StringHash"))
    {
        // The all-integers flag describes the members of the class, which some 64-bit calling
        // conventions need to know to choose registers when it is passed by value.
        RegisterValueType<StringHash>(engine, "StringHash", asOBJ_POD | asOBJ_APP_CLASS_ALLINTS);
        engine->RegisterObjectMethod("StringHash", "uint get_value() const", asFUNCTION(StringHashValue),
                                     asCALL_CDECL_OBJLAST);
    }

    // A value type, since the serializable layer returns it by value.
    if (!engine->GetTypeInfoByName("Variant"))
    {
        RegisterValueType<Variant>(engine, "Variant", 0);
        // The macro spells out the parameters and return type to select the right overload. As a
        // real member function it is called with the this-call convention, unlike the free
        // functions here.
        engine->RegisterObjectMethod("Variant", "int GetInt() const", asMETHODPR(Variant, GetInt, () const, int),
                                     asCALL_THISCALL);
        engine->RegisterObjectMethod("Variant", "float GetFloat() const",
                                     asMETHODPR(Variant, GetFloat, () const, float), asCALL_THISCALL);
    }

    if (!engine->GetTypeInfoByName("VariantMap"))
    {
        RegisterScopedType<VariantMap>(engine, "VariantMap");
        engine->RegisterObjectMethod("VariantMap", "uint get_length() const", asFUNCTION(VariantMapSize),
                                     asCALL_CDECL_OBJLAST);
    }
    // Test helpers, on the stand-in or the real type alike.
    engine->RegisterObjectMethod("VariantMap", "void SetInt(const String&in, int)", asFUNCTION(VariantMapSetInt),
                                 asCALL_CDECL_OBJLAST);
    // Registered outside the check above, so the helper is there whichever registration made the
    // type.
    engine->RegisterObjectMethod("VariantMap", "int GetInt(const String&in) const", asFUNCTION(VariantMapGetInt),
                                 asCALL_CDECL_OBJLAST);

    if (!engine->GetTypeInfoByName("AttributeInfo"))
    {
        RegisterScopedType<AttributeInfo>(engine, "AttributeInfo");
        // Scripts read the member directly at its offset, so "String" must already be registered
        // with the script engine.
        engine->RegisterObjectProperty("AttributeInfo", "String name", asOFFSET(AttributeInfo, name_));
    }
}

void RegisterIOStandIns(asIScriptEngine* engine)
{
    // "File" and "VectorBuffer" are the I/O step's own in a build that has it.
    if (!engine->GetTypeInfoByName("File"))
        RegisterObject<File>(engine, "File");
    if (!engine->GetTypeInfoByName("VectorBuffer"))
    {
        RegisterScopedType<VectorBuffer>(engine, "VectorBuffer");
        engine->RegisterObjectMethod("VectorBuffer", "uint Seek(uint)",
                                     asMETHODPR(VectorBuffer, Seek, (unsigned), unsigned), asCALL_THISCALL);
        engine->RegisterObjectMethod("VectorBuffer", "uint get_size() const",
                                     asMETHODPR(VectorBuffer, GetSize, () const, unsigned), asCALL_THISCALL);
    }
    // Named only: no test builds one. The resource step registers both in a build that has it.
    if (!engine->GetTypeInfoByName("XMLElement"))
        engine->RegisterObjectType("XMLElement", 0, asOBJ_REF | asOBJ_NOCOUNT);
    // Without counting, the script engine calls no behaviours for handles of this type, and so
    // none are registered.
    if (!engine->GetTypeInfoByName("JSONValue"))
        engine->RegisterObjectType("JSONValue", 0, asOBJ_REF | asOBJ_NOCOUNT);
}

// Has no checks of its own: the caller runs it only when "Serializable" is not yet registered.
void RegisterAnimationStandIns(asIScriptEngine* engine)
{
    RegisterResource<ObjectAnimation>(engine, "ObjectAnimation");
    RegisterResource<ValueAnimation>(engine, "ValueAnimation");
    engine->RegisterEnum("WrapMode");
    engine->RegisterEnumValue("WrapMode", "WM_LOOP", WM_LOOP);
    engine->RegisterEnumValue("WrapMode", "WM_ONCE", WM_ONCE);
    engine->RegisterEnumValue("WrapMode", "WM_CLAMP", WM_CLAMP);
}

// The handle marks in these declarations decide who counts references. With "@+" the script engine
// does it around the call, so the helper leaves the count alone. A plain "@" hands the reference
// over: SendThrough must release the one it gets, and FloatAnimation must add the one it returns.
void RegisterHelpers(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("int LiveTestObjects()", asFUNCTION(LiveTestObjects), asCALL_CDECL);
    engine->RegisterGlobalFunction("void SendThrough(Object@, const String&in)", asFUNCTION(SendThrough),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("uint HashOf(const String&in)", asFUNCTION(HashOf), asCALL_CDECL);
    engine->RegisterGlobalFunction("TestBeta@+ PingProbe()", asFUNCTION(PingProbe), asCALL_CDECL);
    engine->RegisterGlobalFunction("int LastPingSize()", asFUNCTION(LastPingSize), asCALL_CDECL);
    engine->RegisterGlobalFunction("String ResourceText(TestResource@+)", asFUNCTION(ResourceText), asCALL_CDECL);
    engine->RegisterGlobalFunction("void SetResourceText(const String&in, TestResource@+)",
                                   asFUNCTION(SetResourceText), asCALL_CDECL);
    engine->RegisterGlobalFunction("uint ResourceLoads(TestResource@+)", asFUNCTION(ResourceLoads), asCALL_CDECL);
    engine->RegisterGlobalFunction("void SetCount(int, TestComponent@+)", asFUNCTION(SetCount), asCALL_CDECL);
    engine->RegisterGlobalFunction("int CountOf(TestComponent@+)", asFUNCTION(CountOf), asCALL_CDECL);
    engine->RegisterGlobalFunction("float WeightOf(TestComponent@+)", asFUNCTION(WeightOf), asCALL_CDECL);
    engine->RegisterGlobalFunction("int CountDefault(TestComponent@+)", asFUNCTION(CountDefault), asCALL_CDECL);
    engine->RegisterGlobalFunction("String DrawLog(TestComponent@+)", asFUNCTION(DrawLog), asCALL_CDECL);
    // The buffer is passed as an in-out reference, so the bytes land in the script's own object
    // and not in a copy.
    engine->RegisterGlobalFunction("bool SaveAttributes(VectorBuffer&, TestComponent@+)", asFUNCTION(SaveAttributes),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("File@+ TestFile(bool write)", asFUNCTION(TestFile), asCALL_CDECL);
    engine->RegisterGlobalFunction("ValueAnimation@ FloatAnimation()", asFUNCTION(FloatAnimation), asCALL_CDECL);
}

}

int LiveTestObjects()
{
    return liveObjects;
}

TestAlpha::TestAlpha(Context* context) : Object(context)
{
    ++liveObjects;
}
TestAlpha::~TestAlpha()
{
    --liveObjects;
}

TestBeta::TestBeta(Context* context) : Object(context)
{
    ++liveObjects;
}
TestBeta::~TestBeta()
{
    --liveObjects;
}

void TestBeta::HandlePing(StringHash, VariantMap& eventData)
{
    // The size is taken before "Written" is added: data with two entries is recorded as 2, though
    // the map then holds three. The map is a reference, so whoever shares it sees the new entry.
    lastPingSize = (int)eventData.Size();
    eventData[StringHash("Written")] = 42;
}

TestResource::TestResource(Context* context) : Resource(context)
{
    ++liveObjects;
}
TestResource::~TestResource()
{
    --liveObjects;
}

bool TestResource::BeginLoad(Deserializer& source)
{
    // Counted before reading, so failed loads count too.
    ++loads_;
    text_ = source.ReadString();
    // An empty string counts as a failed load, although text_ has already been replaced. Saving an
    // empty text therefore gives a stream that BeginLoad turns down.
    return !text_.Empty();
}

bool TestResource::Save(Serializer& dest) const
{
    return dest.WriteString(text_);
}

TestComponent::TestComponent(Context* context) : Component(context)
{
    ++liveObjects;
}
TestComponent::~TestComponent()
{
    --liveObjects;
}

void TestComponent::RegisterObject(Context* context)
{
    context->RegisterFactory<TestComponent>();
    // The defaults here equal the member initialisers, so a new component starts out at its
    // default values.
    RUDI3R_ATTRIBUTE("Count", VAR_INT, count_, 0, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Weight", VAR_FLOAT, weight_, 0.0f, AM_DEFAULT);
}

void TestComponent::DrawDebugGeometry(DebugRenderer*, bool depthTest)
{
    // Appends and never clears, so order is kept: draws with, without and again with the depth
    // test give "dnd". The renderer is not used and may be null.
    draws_ += depthTest ? "d" : "n";
}

TestBareComponent::TestBareComponent(Context* context) : Component(context)
{
    ++liveObjects;
}
TestBareComponent::~TestBareComponent()
{
    --liveObjects;
}

// Only TestAlpha and TestComponent get a factory in the context; the other test classes are made
// known to the script engine alone.
void RegisterTestbedClasses(Context* context)
{
    context->RegisterFactory<TestAlpha>("Test Category");
    TestComponent::RegisterObject(context);
}

void RegisterTestbedScriptTypes(asIScriptEngine* engine)
{
    // Comes first because the layer types registered below name these value and map types in their
    // declarations.
    RegisterStandIns(engine);
    if (!engine->GetTypeInfoByName("RefCounted"))
        RegisterRefCounted<RefCounted>(engine, "RefCounted");
    if (!engine->GetTypeInfoByName("Object"))
        RegisterObject<Object>(engine, "Object");
    RegisterIOStandIns(engine);
    if (!engine->GetTypeInfoByName("Resource"))
        RegisterResource<Resource>(engine, "Resource");
    // The scene script API brings its own layer types once every type it names is there.
    if (!engine->GetTypeInfoByName("Serializable"))
    {
        // The single check on "Serializable" stands for this whole block: animations, Node,
        // DebugRenderer and Component are not looked up one by one, so they must be either all
        // present or all absent.
        RegisterAnimationStandIns(engine);
        RegisterSerializable<Serializable>(engine, "Serializable");
        RegisterAnimatable<Animatable>(engine, "Animatable");
        RegisterAnimatable<Node>(engine, "Node");
        RegisterObjectConstructor<Node>(engine, "Node");
        // Named only, and borrowed: no test makes one.
        engine->RegisterObjectType("DebugRenderer", 0, asOBJ_REF);
        // A reference type registered without the no-count flag must have both add-reference and
        // release behaviours, even when scripts only borrow its objects.
        engine->RegisterObjectBehaviour("DebugRenderer", asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef),
                                        asCALL_CDECL_OBJLAST);
        engine->RegisterObjectBehaviour("DebugRenderer", asBEHAVE_RELEASE, "void f()", asFUNCTION(FakeReleaseRef),
                                        asCALL_CDECL_OBJLAST);
        RegisterComponent<Component>(engine, "Component", true, true);
    }

    RegisterObject<TestAlpha>(engine, "TestAlpha");
    RegisterObjectConstructor<TestAlpha>(engine, "TestAlpha");
    RegisterObject<TestBeta>(engine, "TestBeta");
    RegisterObjectConstructor<TestBeta>(engine, "TestBeta");
    // Unlike the other test classes, this one gets no RegisterObjectConstructor call.
    RegisterResource<TestResource>(engine, "TestResource");
    RegisterComponent<TestComponent>(engine, "TestComponent", true, true);
    RegisterObjectConstructor<TestComponent>(engine, "TestComponent");
    // Both options are off, to cover the component layer without the node accessor and debug
    // drawing; TestComponent covers it with them.
    RegisterComponent<TestBareComponent>(engine, "TestBareComponent", false, false);
    RegisterObjectConstructor<TestBareComponent>(engine, "TestBareComponent");

    // Has to be last, as the helper signatures name the test classes as well as File, VectorBuffer
    // and ValueAnimation.
    RegisterHelpers(engine);
}

void SetTestFilePath(const String& path)
{
    // Read anew at each TestFile call, so a change affects later opens and not files already open.
    testFilePath = path;
}

}
