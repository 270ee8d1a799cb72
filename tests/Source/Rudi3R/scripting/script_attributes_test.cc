// What a script instance shows the attribute system: the six registered attributes, one per public member, node
// handles as pending IDs, the delayed-calls buffer (and its refusal when damaged), values kept across a reload, and
// the array conversions seen from inside a running script.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// The behaviours are registered with asCALL_CDECL_OBJLAST, which passes the object as the last
// argument, so a free function with one pointer parameter can serve as AddRef or Release.
void NodeAddRef(Node* node)
{
    node->AddRef();
}
void NodeRelease(Node* node)
{
    node->ReleaseRef();
}

// The script engine hands over the raw pointer it stores without a C++ cast, so the RefCounted
// part must lie at the very address the handle holds.
void ResourceAddRef(RefCounted* resource)
{
    resource->AddRef();
}
void ResourceRelease(RefCounted* resource)
{
    resource->ReleaseRef();
}
// With asCALL_CDECL_OBJLAST the script's arguments come first and the object last:
// dest.WriteInt(11) arrives here as WriteIntTo(11, &dest).
void WriteIntTo(int value, Serializer* dest)
{
    dest->WriteInt(value);
}
int ReadIntFrom(Deserializer* source)
{
    return source->ReadInt();
}

// Stand-ins for the engine's stream and resource types, for a build whose I/O and resource steps lack them.
void RegisterStandIns(asIScriptEngine* engine)
{
    // One check covers both stream types: they are registered as a pair, so an engine that has
    // Serializer must have Deserializer too, or the scripts using it do not compile.
    if (!engine->GetTypeInfoByName("Serializer"))
    {
        // asOBJ_NOCOUNT leaves out reference counting, so a script handle does not keep a stream
        // alive and must not outlive the call that received it.
        ASSERT_GE(engine->RegisterObjectType("Serializer", 0, asOBJ_REF | asOBJ_NOCOUNT), 0);
        ASSERT_GE(engine->RegisterObjectMethod("Serializer", "void WriteInt(int)", asFUNCTION(WriteIntTo),
                                               asCALL_CDECL_OBJLAST), 0);
        ASSERT_GE(engine->RegisterObjectType("Deserializer", 0, asOBJ_REF | asOBJ_NOCOUNT), 0);
        ASSERT_GE(engine->RegisterObjectMethod("Deserializer", "int ReadInt()", asFUNCTION(ReadIntFrom),
                                               asCALL_CDECL_OBJLAST), 0);
    }
    if (!engine->GetTypeInfoByName("XMLFile"))
    {
        // This type is counted, unlike the streams, because a script member holds an XMLFile
        // handle between calls and the resource test measures the reference it takes.
        ASSERT_GE(engine->RegisterObjectType("XMLFile", 0, asOBJ_REF), 0);
        ASSERT_GE(engine->RegisterObjectBehaviour("XMLFile", asBEHAVE_ADDREF, "void f()", asFUNCTION(ResourceAddRef),
                                                  asCALL_CDECL_OBJLAST), 0);
        ASSERT_GE(engine->RegisterObjectBehaviour("XMLFile", asBEHAVE_RELEASE, "void f()",
                                                  asFUNCTION(ResourceRelease), asCALL_CDECL_OBJLAST), 0);
    }
}

// WriteNetworkUpdate writes one more than Save, so the bytes 12 and 11 tell which of the two
// methods filled a buffer. ReadNetworkUpdate is left out on purpose of the network test, and Load
// is the way back for Save.
const char* SAVER = "class Saver : ScriptObject {\n"
                    "  int kept = 11;\n"
                    "  XMLFile@ doc;\n"
                    "  void Save(Serializer& dest) { dest.WriteInt(kept); }\n"
                    "  void Load(Deserializer& source) { kept = source.ReadInt(); }\n"
                    "  void WriteNetworkUpdate(Serializer& dest) { dest.WriteInt(kept + 1); }\n"
                    "}\n";

// The order of the members matters, because the attribute test compares by position. Those left
// without an attribute are _hidden, secret, big, scriptBuffer, scriptValue and lookalike; they sit
// between the others, so a wrongly accepted one shifts the list and shows up.
const char* HOLDER = "class Buffer {}\n"
                     "namespace inner { class Vector3 {} }\n"
                     "class Holder : ScriptObject {\n"
                     "  int i = 5;\n"
                     "  float f = 1.5f;\n"
                     "  Vector3 v;\n"
                     "  Node@ n;\n"
                     "  String _hidden;\n"
                     "  private int secret;\n"
                     "  double d = 2.5;\n"
                     "  int64 big;\n"
                     "  Buffer@ scriptBuffer;\n"
                     "  Buffer scriptValue;\n"
                     "  inner::Vector3 lookalike;\n"
                     "  uint u = 3;\n"
                     "  bool b = true;\n"
                     "  String s = \"kept\";\n"
                     "  void Tick() {}\n"
                     "}\n";

// Compared with HOLDER, i and s stay, f gives way to f2 and u turns from uint into float. The
// initial "fresh" differs from the value the test sets, so a kept string cannot be mistaken for a
// newly initialised one.
const char* HOLDER_V2 = "class Holder : ScriptObject {\n"
                        "  int i = 5;\n"
                        "  float f2 = 9.0f;\n"
                        "  float u = 4.0f;\n"
                        "  String s = \"fresh\";\n"
                        "}\n";

// Shared by the log listener and the tests. SetUp empties it, and a test that counts messages
// empties it again just before the step it measures.
std::vector<std::string> errors;

// Copies error messages from the log's event into errors, so that a test can count them or search
// their text. It listens from its construction until the fixture drops it.
class Problems : public Object
{
    RUDI3R_OBJECT(Problems, Object)

public:
    explicit Problems(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(Problems, HandleLogMessage));
    }

private:
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        // The level is compared for equality, so warnings and information do not disturb the
        // counts of exactly one error.
        if (eventData[LogMessage::P_LEVEL].GetInt() == LOG_ERROR)
            errors.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
    }
};

// Natives a script calls, so the engine-to-script conversions run with a script executing.
Vector<String> roundTrip;
// The declaration returns a plain handle, which hands the reference of the new array over to the
// script; nothing here may release it.
CScriptArray* MakeStrings()
{
    return VectorToArray(roundTrip, "Array<String>");
}
// The parameter is declared with @+, so the script engine releases the argument's reference after
// the call and this function must not. A null array is allowed and leaves roundTrip empty.
void TakeStrings(CScriptArray* array)
{
    roundTrip = ArrayToVector<String>(array);
}
Vector<String> filled;
// Unlike TakeStrings, this fills an existing vector, whose old contents and size are part of what
// is tested.
void FillStrings(CScriptArray* array)
{
    ArrayToStringVector(array, filled);
}
// The pointers are borrowed: the nodes must be alive when the script calls MakeNodes, and the
// references are counted by the array it gets.
PODVector<Node*> handleSource;
CScriptArray* MakeNodes()
{
    return VectorToHandleArray(handleSource, "Array<Node@>");
}

}

// Builds an engine context with a temporary resource folder, a compiled Holder.as and a scene with
// one node. The steps depend on one another: script types are registered before the first compile,
// and the scene classes before a scene or component is made.
class ScriptAttributesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        errors.clear();
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/rudi3r_script_attributes_XXXXXX";
        dir_ = mkdtemp(pattern);
        context_ = new Context();
        Log* log = new Log(context_.Get());
        context_->RegisterSubsystem(log);
        log->SetQuiet(true);
        problems_ = new Problems(context_.Get());
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        cache_ = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache_);
        ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 0));
        RegisterSceneLibrary(context_.Get());
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        asIScriptEngine* engine = script_->GetScriptEngine();
        // The engine's own "Node" once the scene step runs; until then a stand-in counted the same way.
        if (!engine->GetTypeInfoByName("Node"))
        {
            // Node must be known before MakeNodes is declared below, since that signature names
            // it, and before Holder.as compiles, since Holder has a Node handle.
            ASSERT_GE(engine->RegisterObjectType("Node", 0, asOBJ_REF), 0);
            ASSERT_GE(engine->RegisterObjectBehaviour("Node", asBEHAVE_ADDREF, "void f()", asFUNCTION(NodeAddRef),
                                                      asCALL_CDECL_OBJLAST), 0);
            ASSERT_GE(engine->RegisterObjectBehaviour("Node", asBEHAVE_RELEASE, "void f()", asFUNCTION(NodeRelease),
                                                      asCALL_CDECL_OBJLAST), 0);
        }
        // The script declaration and the C++ signature are matched by hand here; asFUNCTION erases
        // the C++ type, so a mismatch would show only when a script makes the call. Negative
        // results mean the registration was refused.
        ASSERT_GE(engine->RegisterGlobalFunction("Array<String>@ MakeStrings()", asFUNCTION(MakeStrings),
                                                 asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void TakeStrings(Array<String>@+)", asFUNCTION(TakeStrings),
                                                 asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void FillStrings(Array<String>@+)", asFUNCTION(FillStrings),
                                                 asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("Array<Node@>@ MakeNodes()", asFUNCTION(MakeNodes), asCALL_CDECL),
                  0);
        // A failed ASSERT in the helper leaves just the helper, but it still marks SetUp as
        // failed, and gtest then skips the test body.
        RegisterStandIns(engine);
        Write("Holder.as", HOLDER);
        file_ = cache_->GetResource<ScriptFile>("Holder.as");
        // Attach depends on this file, so a compile error ends the setup here instead of showing
        // up as unrelated failures later.
        ASSERT_TRUE(file_ && file_->IsCompiled());
        scene_ = new Scene(context_.Get());
        node_ = scene_->CreateChild("Holder");
    }
    // Scene and containers go first, while the script engine still exists, because script objects
    // and the handles in them are released through it. The listener follows and the context goes
    // last. cache_, script_ and file_ are plain pointers and dangle from then on.
    void TearDown() override
    {
        handleSource.Clear();
        roundTrip.Clear();
        scene_.Reset();
        problems_.Reset();
        context_.Reset();
        ASSERT_EQ(0, system(("rm -rf " + dir_).c_str()));
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line reads it. Opening it truncates, which lets the reload test replace Holder.as.
    void Write(const char* name, const char* text) { std::ofstream(dir_ + "/" + name) << text; }
    // Uses EXPECT because a function returning a value cannot use ASSERT; the instance comes back
    // even when the object was not created.
    ScriptInstance* Attach()
    {
        ScriptInstance* instance = node_->CreateComponent<ScriptInstance>();
        EXPECT_TRUE(instance->CreateObject(file_, "Holder"));
        return instance;
    }
    // Gives -1 for an unknown name. Positions change when a reload changes the class, so look the
    // index up again after one instead of keeping it.
    static int Index(ScriptInstance* instance, const char* name)
    {
        const Vector<AttributeInfo>& attributes = *instance->GetAttributes();
        for (unsigned i = 0; i < attributes.Size(); ++i)
            if (attributes[i].name_ == name)
                return (int)i;
        return -1;
    }

    std::string dir_;
    SharedPtr<Context> context_;
    SharedPtr<Problems> problems_;
    ResourceCache* cache_;
    Script* script_;
    ScriptFile* file_;
    SharedPtr<Scene> scene_;
    // Weak, because the scene owns the node; a test that takes the node out of the scene has to
    // hold its own reference.
    WeakPtr<Node> node_;
};

// Two instances on the same node are compared with the expected lists, one without a script and
// one with a Holder object, which also shows that the members belong to the instance and not to
// the component type.
TEST_F(ScriptAttributesTest, TheSixRegisteredAttributesComeFirstThenThePublicMembersTheirTypesAllow)
{
    ScriptInstance* bare = node_->CreateComponent<ScriptInstance>();
    struct Expected
    {
        const char* name;
        VariantType type;
        unsigned mode;
    };
    const std::vector<Expected> registered = {
        {"Is Enabled", VAR_BOOL, 3},   {"Delayed Method Calls", VAR_BUFFER, 9}, {"Script File", VAR_RESOURCEREF, 3},
        {"Class Name", VAR_STRING, 3}, {"Script Data", VAR_BUFFER, 9},          {"Script Network Data", VAR_BUFFER, 10},
    };
    // The expected members are appended in the order HOLDER declares them, so position 6 is i, the
    // first after the registered ones at 0 to 5.
    std::vector<Expected> members = registered;
    // A script class or a namespaced type named like an engine type, int64, privates and _names give nothing.
    for (Expected member : std::vector<Expected>{{"i", VAR_INT, 1},
                                                  {"f", VAR_FLOAT, 1},
                                                  {"v", VAR_VECTOR3, 1},
                                                  {"n", VAR_INT, 17},
                                                  {"d", VAR_DOUBLE, 1},
                                                  {"u", VAR_INT, 1},
                                                  {"b", VAR_BOOL, 1},
                                                  {"s", VAR_STRING, 1}})
        members.push_back(member);
    // ASSERT leaves only the lambda, which is enough: with unequal sizes the loop would index past
    // the end of one of the lists.
    auto check = [](ScriptInstance* instance, const std::vector<Expected>& expected) {
        const Vector<AttributeInfo>& attributes = *instance->GetAttributes();
        ASSERT_EQ(expected.size(), attributes.Size());
        for (unsigned i = 0; i < attributes.Size(); ++i)
        {
            EXPECT_EQ(expected[i].name, std::string(attributes[i].name_.CString()));
            EXPECT_EQ(expected[i].type, attributes[i].type_) << expected[i].name;
            EXPECT_EQ(expected[i].mode, attributes[i].mode_) << expected[i].name;
        }
    };
    check(bare, registered);
    ScriptInstance* instance = Attach();
    check(instance, members);
    EXPECT_EQ(Variant(5), instance->GetAttribute(Index(instance, "i")));
    EXPECT_EQ(Variant(String("kept")), instance->GetAttribute(Index(instance, "s")));
    // Positions 2 and 3 are Script File and Class Name in the registered list above.
    EXPECT_EQ(Variant(ResourceRef(ScriptFile::GetTypeStatic(), "Holder.as")), instance->GetAttribute(2));
    EXPECT_EQ(Variant(String("Holder")), instance->GetAttribute(3));
    // No Save or WriteNetworkUpdate: both data buffers read empty.
    EXPECT_EQ(0u, instance->GetAttribute(4).GetBuffer().Size());
    EXPECT_EQ(0u, instance->GetAttribute(5).GetBuffer().Size());
}

// The ID passes through three states: pending in a detached node, resolved to a handle once the
// node is back in the scene, and resolved to null when no node has it.
TEST_F(ScriptAttributesTest, ANodeHandleTakesAnIdThatStaysPendingUntilApplyAttributesRunsInAScene)
{
    Node* target = scene_->CreateChild("Target");
    ScriptInstance* instance = Attach();
    int n = Index(instance, "n");
    ASSERT_GE(n, 0);
    // The getter returns the pending ID, so saving before the handle is resolved does not lose it.
    EXPECT_TRUE(instance->SetAttribute(n, Variant((int)target->GetID())));
    EXPECT_EQ(Variant((int)target->GetID()), instance->GetAttribute(n));

    // Outside a scene the ID waits.
    SharedPtr<Node> keep(node_.Get());
    // The scene held the owning reference, so without keep the node and its script instance would
    // be destroyed here.
    node_->Remove();
    instance->ApplyAttributes();
    EXPECT_EQ(Variant((int)target->GetID()), instance->GetAttribute(n));
    scene_->AddChild(keep);
    instance->ApplyAttributes();
    // ptr_ points at the member inside the script object, and that member is itself a Node
    // pointer, hence the double step. The address is used again below, which works because the
    // object is not created anew in between.
    const void* slot = instance->GetAttributes()->At(n).ptr_;
    EXPECT_EQ(target, *static_cast<Node* const*>(slot));
    EXPECT_EQ(Variant((int)target->GetID()), instance->GetAttribute(n));

    // An ID naming no node leaves a null handle, read back as 0.
    EXPECT_TRUE(instance->SetAttribute(n, Variant(987654)));
    EXPECT_EQ(Variant(987654), instance->GetAttribute(n));
    instance->ApplyAttributes();
    // The handle held target until now, so this shows that an unknown ID clears the old node
    // instead of leaving it in place.
    EXPECT_EQ(nullptr, *static_cast<Node* const*>(slot));
    EXPECT_EQ(Variant(0), instance->GetAttribute(n));
}

// The stored bytes are compared with a buffer built by hand, then loaded into a second instance
// that has neither file nor class yet, and stored again to show that nothing changed on the way.
TEST_F(ScriptAttributesTest, DelayedCallsAreStoredInTheirByteLayoutAndLoadedBeforeTheObjectExists)
{
    ScriptInstance* instance = Attach();
    // An empty list is still one byte, the count of zero.
    EXPECT_EQ(PODVector<unsigned char>{0}, instance->GetDelayedCallsAttr());
    instance->DelayedExecute(1.0f, true, "void Tick()");
    // 0.75 of the 1.0 seconds pass, so 0.25 remain. Period and remaining delay now differ, and a
    // mix-up of the two would show in the bytes.
    scene_->Update(0.75f);
    VectorBuffer expected;
    const unsigned char head[] = {0x01, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3e, 0x01};
    expected.Write(head, sizeof head);
    // The 12 bytes are the 11 characters of the declaration and its terminator.
    expected.Write("void Tick()", 12);
    // The call has no parameters, so its parameter list is just a zero count.
    expected.WriteUByte(0);
    PODVector<unsigned char> stored = instance->GetDelayedCallsAttr();
    EXPECT_EQ(expected.GetBuffer(), stored);

    // A fresh instance loaded attribute by attribute keeps calls set before its object is made.
    ScriptInstance* loaded = scene_->CreateChild("Loaded")->CreateComponent<ScriptInstance>();
    VariantVector parameters{Variant(7), Variant(String("x"))};
    // The calls are set first on purpose: creating the object from the file and class name below
    // must not throw them away.
    loaded->SetDelayedCallsAttr(stored);
    loaded->SetScriptFileAttr(ResourceRef(ScriptFile::GetTypeStatic(), "Holder.as"));
    loaded->SetClassName("Holder");
    ASSERT_NE(nullptr, loaded->GetScriptObject());
    EXPECT_EQ(stored, loaded->GetDelayedCallsAttr());
    // Without the subscription the loaded calls would sit in the list and not count down.
    EXPECT_TRUE(loaded->IsSubscribedToUpdate());

    // Parameters travel as a variant vector.
    instance->DelayedExecute(2.0f, false, "Tick", parameters);
    PODVector<unsigned char> two = instance->GetDelayedCallsAttr();
    loaded->SetDelayedCallsAttr(two);
    // loaded already had one call; a size of 2 rather than 3 shows that the setter replaces the
    // list and does not add to it.
    ASSERT_EQ(2u, loaded->GetDelayedCalls().Size());
    EXPECT_EQ(parameters, loaded->GetDelayedCalls()[1].parameters_);
    EXPECT_EQ(two, loaded->GetDelayedCallsAttr());
    EXPECT_TRUE(errors.empty());
}

// One valid buffer is cut at each length, then replaced by handmade ones, then damaged by single
// bits. The rule checked throughout is that an error goes with an empty list, so no partly read
// calls stay behind.
TEST_F(ScriptAttributesTest, ADamagedDelayedCallsBufferIsRefusedWholeWithOneError)
{
    ScriptInstance* instance = Attach();
    instance->DelayedExecute(1.0f, true, "void Tick()");
    // The second call carries a vector and a string, so that cuts also fall inside parameters.
    instance->DelayedExecute(0.5f, false, "Tick", VariantVector{Variant(Vector3(1, 2, 3)), Variant(String("y"))});
    const PODVector<unsigned char> good = instance->GetDelayedCallsAttr();
    ScriptInstance* target = scene_->CreateChild("Target")->CreateComponent<ScriptInstance>();

    // Every truncation: refused with exactly one error and no calls left.
    for (unsigned size = 0; size < good.Size(); ++size)
    {
        errors.clear();
        target->SetDelayedCallsAttr(PODVector<unsigned char>(good.Buffer(), size));
        EXPECT_TRUE(target->GetDelayedCalls().Empty()) << size;
        EXPECT_EQ(1u, errors.size()) << size;
    }
    // A huge count, and bit flips: refused or loaded, never read past the buffer nor allocated from the count.
    const std::vector<PODVector<unsigned char>> hostile = {
        {0xff, 0xff, 0xff, 0x7f},
        {0x01, 0, 0, 0x80, 0x3f, 0, 0, 0, 0, 1, 'x', 0, 0xff, 0xff, 0xff, 0x7f},
        {0x01, 0, 0, 0x80, 0x3f, 0, 0, 0, 0, 1, 'x', 0, 0x01, 0x0a, 0xff, 0xff, 0xff, 0x7f},
    };
    for (const PODVector<unsigned char>& bytes : hostile)
    {
        errors.clear();
        target->SetDelayedCallsAttr(bytes);
        EXPECT_TRUE(target->GetDelayedCalls().Empty());
        EXPECT_EQ(1u, errors.size());
    }
    // The fixed seed gives the same random sequence in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int copy = 0; copy < 200; ++copy)
    {
        PODVector<unsigned char> flipped = good;
        // Flips one of the eight bits of one byte.
        flipped[random() % flipped.Size()] ^= (unsigned char)(1u << (random() % 8));
        errors.clear();
        target->SetDelayedCallsAttr(flipped);
        EXPECT_LE(errors.size(), 1u);
        // A flip in a delay or a character can leave a readable buffer, so loading is accepted;
        // what is ruled out is an error with calls left over.
        EXPECT_TRUE(errors.empty() || target->GetDelayedCalls().Empty());
    }
}

// Values are set that differ from the initial ones, then the file is reloaded twice, once broken
// and once with HOLDER_V2, to see which of them reach the new object.
TEST_F(ScriptAttributesTest, AReloadKeepsMembersByNameRefusesRetypedOnesAndSurvivesAFailedCompile)
{
    ScriptInstance* instance = Attach();
    ASSERT_TRUE(instance->SetAttribute(Index(instance, "i"), Variant(7)));
    ASSERT_TRUE(instance->SetAttribute(Index(instance, "s"), Variant(String("changed"))));
    instance->DelayedExecute(1.0f, true, "void Tick()");

    // A failing compile leaves no object, but the values wait for the next good one.
    Write("Holder.as", "class Holder : ScriptObject { int i = ; }\n");
    cache_->ReloadResource(file_);
    EXPECT_EQ(nullptr, instance->GetScriptObject());
    // The members vanish with the object, and the six registered attributes remain.
    EXPECT_EQ(6u, instance->GetAttributes()->Size());

    // Drops the messages of the failed compile, so that the search below sees just those of the
    // second reload.
    errors.clear();
    Write("Holder.as", HOLDER_V2);
    ASSERT_TRUE(cache_->ReloadResource(file_));
    ASSERT_NE(nullptr, instance->GetScriptObject());
    EXPECT_EQ(Variant(7), instance->GetAttribute(Index(instance, "i")));
    EXPECT_EQ(Variant(String("changed")), instance->GetAttribute(Index(instance, "s")));
    // f2 has no stored value under its name and therefore shows its initial one.
    EXPECT_EQ(Variant(9.0f), instance->GetAttribute(Index(instance, "f2")));
    // u was a uint (an int attribute) and is a float now: refused, it keeps its initial value.
    EXPECT_EQ(Variant(4.0f), instance->GetAttribute(Index(instance, "u")));
    // Other errors may be logged too, so one line with this text is enough.
    bool refused = false;
    for (const std::string& line : errors)
        refused = refused || line.find("Could not set attribute") != std::string::npos;
    EXPECT_TRUE(refused);
    // The call scheduled before the reloads does not carry over, unlike the attribute values.
    EXPECT_TRUE(instance->GetDelayedCalls().Empty());
}

// The first half follows an int through the script's own Save and Load; the second sets a resource
// handle by name and watches the object behind it and its reference count.
TEST_F(ScriptAttributesTest, ScriptDataGoesThroughSaveAndLoadAndResourceHandlesThroughTheCache)
{
    Write("Saver.as", SAVER);
    Write("doc.xml", "<root/>");
    ScriptInstance* instance = node_->CreateComponent<ScriptInstance>();
    ASSERT_TRUE(instance->CreateObject(cache_->GetResource<ScriptFile>("Saver.as"), "Saver"));
    // Save writes one int of four bytes, lowest first, so kept = 11 gives 11, 0, 0, 0.
    EXPECT_EQ((PODVector<unsigned char>{11, 0, 0, 0}), instance->GetScriptDataAttr());
    EXPECT_EQ((PODVector<unsigned char>{12, 0, 0, 0}), instance->GetScriptNetworkDataAttr());
    instance->SetScriptDataAttr(PODVector<unsigned char>{42, 0, 0, 0});
    EXPECT_EQ(Variant(42), instance->GetAttribute(Index(instance, "kept")));
    // No ReadNetworkUpdate: the network data changes nothing.
    instance->SetScriptNetworkDataAttr(PODVector<unsigned char>{1, 0, 0, 0});
    EXPECT_EQ(Variant(42), instance->GetAttribute(Index(instance, "kept")));

    int doc = Index(instance, "doc");
    ASSERT_GE(doc, 0);
    EXPECT_EQ(VAR_RESOURCEREF, instance->GetAttributes()->At(doc).type_);
    // A null handle still reports the resource type, with an empty name.
    EXPECT_EQ(Variant(ResourceRef(StringHash("XMLFile"))), instance->GetAttribute(doc));
    // Setting a name makes the instance fetch doc.xml, and the check below finds the same object
    // the cache returns.
    ASSERT_TRUE(instance->SetAttribute(doc, Variant(ResourceRef(StringHash("XMLFile"), "doc.xml"))));
    Resource* held = *static_cast<Resource* const*>(instance->GetAttributes()->At(doc).ptr_);
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(cache_->GetResource(StringHash("XMLFile"), "doc.xml"), held);
    EXPECT_EQ(Variant(ResourceRef(StringHash("XMLFile"), "doc.xml")), instance->GetAttribute(doc));
    // Clearing the handle must give back exactly the one reference it took. Reading held
    // afterwards relies on the cache still holding its own.
    int refs = held->Refs();
    ASSERT_TRUE(instance->SetAttribute(doc, Variant(ResourceRef(StringHash("XMLFile")))));
    EXPECT_EQ(refs - 1, held->Refs());
    EXPECT_EQ(Variant(ResourceRef(StringHash("XMLFile"))), instance->GetAttribute(doc));
}

// The conversions are first called from plain C++, then through the registered functions while a
// script runs, and the contents and reference counts are compared afterwards.
TEST_F(ScriptAttributesTest, ArrayConversionsWithAndWithoutARunningScript)
{
    // No script running: nothing is made.
    roundTrip = Vector<String>{"a"};
    EXPECT_EQ(nullptr, VectorToArray(roundTrip, "Array<String>"));
    EXPECT_EQ(nullptr, VectorToHandleArray(handleSource, "Array<Node@>"));
    // Null arrays give empty containers, and a larger destination keeps exactly the array's strings.
    EXPECT_TRUE(ArrayToVector<String>(nullptr).Empty());
    EXPECT_TRUE(ArrayToPODVector<int>(nullptr).Empty());
    // Starts with one entry, so that an empty result proves the old contents were cleared.
    Vector<Variant> variants{Variant(1)};
    ArrayToVariantVector(nullptr, variants);
    EXPECT_TRUE(variants.Empty());

    // The array has a zero in the middle and no terminator, so the String below is built with an
    // explicit length; all five bytes have to survive both ways.
    const char text[] = {'\xc3', '\xa9', '\0', 'z', '\xff'};
    roundTrip = Vector<String>{String(text, sizeof text), String(), "plain"};
    // A copy, because the script overwrites roundTrip through TakeStrings.
    const Vector<String> original = roundTrip;
    // Five entries against the array's three, so leftovers would show.
    filled = Vector<String>{"1", "2", "3", "4", "5"};
    Node* twice = scene_->CreateChild("Twice");
    // The same node twice checks that two references are taken and returned, and the null in the
    // middle has to keep its place.
    handleSource = PODVector<Node*>{twice, nullptr, twice};
    int refsBefore = twice->Refs();
    // TakeStrings(null) comes last of the string calls, so roundTrip must end up empty. The result
    // packs two checks in one number: three strings and one null handle give 3 * 10 + 1 = 31.
    Write("Conversions.as", "int Run() {\n"
                            "  Array<String>@ got = MakeStrings();\n"
                            "  TakeStrings(got);\n"
                            "  FillStrings(got);\n"
                            "  TakeStrings(null);\n"
                            "  Array<Node@>@ nodes = MakeNodes();\n"
                            "  int nulls = 0;\n"
                            "  for (uint i = 0; i < nodes.length; ++i) if (nodes[i] is null) ++nulls;\n"
                            "  return got.length * 10 + nulls;\n"
                            "}\n");
    ScriptFile* conversions = cache_->GetResource<ScriptFile>("Conversions.as");
    ASSERT_TRUE(conversions && conversions->IsCompiled());
    asIScriptFunction* run = conversions->GetFunction("int Run()");
    ASSERT_NE(nullptr, run);
    // The function runs on a context of its own, because the test needs the int it returns, which
    // has to be read before the context is released.
    asIScriptContext* context = script_->GetScriptEngine()->CreateContext();
    ASSERT_GE(context->Prepare(run), 0);
    ASSERT_EQ(asEXECUTION_FINISHED, context->Execute());
    EXPECT_EQ(31u, context->GetReturnDWord());
    context->Release();
    EXPECT_TRUE(roundTrip.Empty());
    EXPECT_EQ(original, filled);
    // The script's array is gone by now, so both references it took on the node must have been
    // returned.
    EXPECT_EQ(refsBefore, twice->Refs());
}
