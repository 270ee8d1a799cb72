// Script files on a real engine context, for what only C++ sees: the lookup caches and what they ask of the module,
// engine-object and pointer arguments, nesting around calls and object creation, the file a running script belongs
// to, reloads through an include, and the loader over cut and damaged input.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

/// What the script handed to the test.
std::vector<void*> seenNodes;
std::vector<unsigned> seenLevels;
std::vector<ScriptFile*> seenFiles;
// The native functions below are plain functions without access to the fixture, so SetUp leaves
// the current Script here for them.
Script* runningScript = nullptr;

// Takes void* because the pointer is merely recorded and compared, whichever way Node is
// registered. A null handle is recorded too, which lets a test tell a call with null from no call.
void SeeNode(void* node)
{
    seenNodes.push_back(node);
}

/// The nesting level while the script runs, and a call back into the running file, as engine code makes one.
void NoteLevel()
{
    seenLevels.push_back(runningScript->GetScriptNestingLevel());
}

// Runs the declaration in the file whose script is calling, which adds a nesting level when it
// succeeds. The result is false when no script file is running or the call is refused.
bool CallBack(const String& declaration)
{
    ScriptFile* file = GetScriptContextFile();
    return file && file->Execute(declaration);
}

// Records null when the running code belongs to no file.
void NoteFile()
{
    seenFiles.push_back(GetScriptContextFile());
}


// value shows which function ran: 7 from the include, 1 from Base, 2 from Derived. Throw writes
// past the end of an empty array to raise a script exception, and Circle calls back into its file
// from its constructor.
const char* MAIN = "#include \"Lib.as\"\n"
                   "int value = 0;\n"
                   "String text;\n"
                   "void Start() { value = LibValue(); }\n"
                   "void Set(int v) { value = v; }\n"
                   "void Append(String& inout s) { s += \"!\"; }\n"
                   "void TakeNode(Node@ n) { SeeNode(n); }\n"
                   "void Level() { NoteLevel(); }\n"
                   "void Nested() { NoteLevel(); CallBack(\"Level\"); NoteLevel(); }\n"
                   "void Where() { NoteFile(); }\n"
                   "void Throw() { Array<int> a; a[1] = 2; }\n"
                   "class Base : ScriptObject { void Kind() { value = 1; } }\n"
                   "class Derived : Base { void Kind() override { value = 2; } }\n"
                   "interface Shape {}\n"
                   "class Circle : ScriptObject, Shape { Circle() { CallBack(\"Level\"); } }\n"
                   "namespace Inner { class Thing : ScriptObject {} }\n";

}

/// An engine object of no class a script parameter names.
class Stranger : public Object
{
    RUDI3R_OBJECT(Stranger, Object)

public:
    explicit Stranger(Context* context) : Object(context) {}
};

/// The ERROR lines the log writes, without their level.
class ErrorLines : public Object
{
    RUDI3R_OBJECT(ErrorLines, Object)

public:
    // Subscribing here means messages logged before construction are missed; SetUp creates this
    // before the script files are loaded.
    explicit ErrorLines(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(ErrorLines, HandleLogMessage));
    }
    /// Those written since the last call.
    std::vector<std::string> Take() { return std::move(lines_); }

private:
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        // Lines without the "ERROR: " prefix are skipped, and its seven characters are cut off
        // from the others, so tests compare the bare text.
        const String& message = eventData[LogMessage::P_MESSAGE].GetString();
        if (eventData[LogMessage::P_LEVEL].GetInt() == LOG_ERROR && message.StartsWith("ERROR: "))
            lines_.push_back(message.Substring(7).CString());
    }
    std::vector<std::string> lines_;
};

// Builds a context with log, cache and script engine around a temporary folder holding Main.as and
// the Lib.as it includes. Loading is left to the tests, so that a derived fixture can register
// more functions before the first compile.
class ScriptFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        // These lists are globals and outlive a test, so they start empty here.
        seenNodes.clear();
        seenLevels.clear();
        seenFiles.clear();
        char pattern[] = "/tmp/rudi3r_script_file_XXXXXX";
        dir_ = mkdtemp(pattern);
        context_ = new Context();
        Log* log = new Log(context_.Get());
        context_->RegisterSubsystem(log);
        log->SetLevel(LOG_DEBUG);
        log->SetQuiet(true);
        // A time stamp would stand in front of the level, and ErrorLines, which looks for the
        // level at the start, would record nothing.
        log->SetTimeStamp(false);
        errors_ = new ErrorLines(context_.Get());
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        cache_ = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache_);
        ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 0));
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        runningScript = script_;
        asIScriptEngine* engine = script_->GetScriptEngine();
        // The engine's own "Node" once the scene step runs (the script keeps its reference); until then a stand-in
        // the script does not count.
        bool realNode = engine->GetTypeInfoByName("Node") != nullptr;
        // Registered before SeeNode, whose declaration names the type.
        if (!realNode)
            ASSERT_GE(engine->RegisterObjectType("Node", 0, asOBJ_REF | asOBJ_NOCOUNT), 0);
        // For a counted Node, @+ makes the script engine release the argument after the call,
        // since SeeNode does not. The uncounted type has no references to return, so a plain
        // handle does.
        ASSERT_GE(engine->RegisterGlobalFunction(realNode ? "void SeeNode(Node@+)" : "void SeeNode(Node@)",
                                                 asFUNCTION(SeeNode), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void NoteLevel()", asFUNCTION(NoteLevel), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("bool CallBack(const String&in)", asFUNCTION(CallBack), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void NoteFile()", asFUNCTION(NoteFile), asCALL_CDECL), 0);
        Put("Lib.as", "int LibValue() { return 7; }\n");
        Put("Main.as", MAIN);
    }
    // The listener goes before the context it was created with, and the folder is removed once the
    // context has closed its files.
    void TearDown() override
    {
        errors_.Reset();
        context_.Reset();
        ASSERT_EQ(0, system(("rm -rf " + dir_).c_str()));
    }
    // The temporary stream closes with the statement, so the next line can load the file, and an
    // existing file is replaced.
    void Put(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
    // Returns a value, so it cannot use ASSERT; the tests check the pointer themselves before
    // using it.
    ScriptFile* Load(const char* name = "Main.as")
    {
        ScriptFile* file = cache_->GetResource<ScriptFile>(name);
        EXPECT_TRUE(file && file->IsCompiled()) << name;
        return file;
    }
    // The address is asked for anew on each call, because a reload builds the module again and its
    // globals may move. The type is not checked: name must be an existing global of int size.
    int Global(ScriptFile* file, const char* name)
    {
        asIScriptModule* module = file->GetScriptModule();
        return *static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }

    std::string dir_;
    SharedPtr<Context> context_;
    SharedPtr<ErrorLines> errors_;
    ResourceCache* cache_;
    Script* script_;
};

// The counters tell a cached answer from a question to the module. Different spellings of one
// function must share an entry, and a miss must be remembered like a hit.
TEST_F(ScriptFileTest, LookupsAreNormalisedAndAskTheModuleOnceEvenWhenTheyMiss)
{
    ScriptFile* file = Load();
    ASSERT_TRUE(file);
    asIScriptFunction* start = file->GetFunction("Start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(file->GetFunction("void Start()"), start);
    EXPECT_EQ(file->GetFunction(" \tvoid Start() \t"), start);
    // Three spellings, one entry and one lookup: blanks at the ends are dropped, and a bare name
    // means a void function without parameters.
    EXPECT_EQ(file->GetNumCachedFunctions(), 1u);
    EXPECT_EQ(file->GetNumModuleLookups(), 1u);
    // Three misses raise the count from 1 to 2, so the second and third were answered from the
    // cache.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(file->GetFunction("void Missing()"), nullptr);
    EXPECT_EQ(file->GetNumModuleLookups(), 2u);

    // Methods: per class, and a declaration of the base finds the override.
    asIScriptObject* base = file->CreateObject("Base");
    asIScriptObject* derived = file->CreateObject("Derived");
    ASSERT_TRUE(base && derived);
    asIScriptFunction* kind = file->GetMethod(derived, "void Kind()");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(file->GetMethod(derived, "  Kind"), kind);
    EXPECT_EQ(file->GetMethod(derived, "Missing"), nullptr);
    EXPECT_EQ(file->GetMethod(derived, "Missing"), nullptr);
    EXPECT_NE(file->GetMethod(base, "Kind"), nullptr);
    // Two lookups came from the functions above. Kind and Missing on Derived and Kind on Base add
    // three, while the padded Kind and the repeated Missing add none: 2 + 3 = 5.
    EXPECT_EQ(file->GetNumModuleLookups(), 5u);
    // The function was looked up on a Base object, yet run on a Derived one it calls the override,
    // so value becomes 2.
    EXPECT_TRUE(file->Execute(derived, file->GetMethod(base, "Kind")));
    EXPECT_EQ(Global(file, "value"), 2);
    EXPECT_TRUE(file->Execute(base, "Kind"));
    EXPECT_EQ(Global(file, "value"), 1);
    // Discards earlier messages, so the comparison below covers just the two failing calls.
    errors_->Take();
    EXPECT_FALSE(file->Execute(derived, "void Missing()"));
    EXPECT_FALSE(file->Execute(nullptr, "Kind"));
    // A single line for two failures: the missing method is reported, the null object is refused
    // silently.
    EXPECT_EQ(errors_->Take(), std::vector<std::string>{"Method void Missing() not found in class Derived"});
    // CreateObject gives the caller a reference, which has to be released while the script engine
    // still exists.
    base->Release();
    derived->Release();
}

// Each case passes one argument to a function taking a Node handle. ran says whether the call is
// accepted, and received what the script then sees, which for a wrong or vanished object is null.
TEST_F(ScriptFileTest, EngineObjectsAndPointersReachOnlyParametersOfTheirType)
{
    ScriptFile* file = Load();
    ASSERT_TRUE(file);
    SharedPtr<Node> node(new Node(context_.Get()));
    SharedPtr<Stranger> stranger(new Stranger(context_.Get()));
    Variant expired;
    {
        // gone is the sole owner, so the node dies at the end of this block and leaves expired
        // referring to a destroyed object.
        SharedPtr<Node> gone(new Node(context_.Get()));
        expired = gone;
    }
    struct
    {
        Variant argument;
        bool ran;
        void* received;
    } cases[] = {
        {Variant(node), true, node.Get()},
        // Another class, or an object that is gone, arrives as a null handle.
        {Variant(stranger), true, nullptr},
        {expired, true, nullptr},
        {Variant(), true, nullptr},
        // A bare pointer from a script-built argument could point at anything.
        {Variant((void*)node.Get()), false, nullptr},
        {Variant(String("node")), false, nullptr},
    };
    for (const auto& c : cases)
    {
        seenNodes.clear();
        EXPECT_EQ(file->Execute("void TakeNode(Node@)", {c.argument}), c.ran) << c.argument.GetTypeName().CString();
        // An accepted call leaves exactly one entry, even if it is null; a refused one leaves
        // none, because the function was not entered.
        EXPECT_EQ(seenNodes, c.ran ? std::vector<void*>{c.received} : std::vector<void*>{});
    }

    // The engine's own callers pass writable values by pointer.
    String text("hi");
    // With CALL_FROM_ENGINE the pointer is taken as the String itself, so the script's "!" lands
    // in text. The same argument from a default caller is refused below, and text stays as it was.
    EXPECT_TRUE(file->Execute("void Append(String&inout)", {Variant((void*)&text)}, true, CALL_FROM_ENGINE));
    EXPECT_EQ(text, "hi!");
    EXPECT_FALSE(file->Execute("void Append(String&inout)", {Variant((void*)&text)}));
    EXPECT_EQ(text, "hi!");
}

// Nested notes the level before, during and after a call back into its own file, so the list shows
// the level rise and fall again.
TEST_F(ScriptFileTest, CallsNestOneLevelEachButObjectCreationDoesNot)
{
    ScriptFile* file = Load();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Execute("Nested"));
    EXPECT_EQ(seenLevels, (std::vector<unsigned>{1, 2, 1}));
    EXPECT_EQ(script_->GetScriptNestingLevel(), 0u);
    // Two levels were in use at the deepest point, and one context for each remains for later
    // calls.
    EXPECT_EQ(script_->GetScriptFileContexts().Size(), 2u);

    // The constructor's call back finds its own context still running.
    seenLevels.clear();
    // The second argument asks for a class that implements the named interface, and Circle is the
    // one in Main.as that has Shape.
    asIScriptObject* circle = file->CreateObject("Shape", true);
    ASSERT_NE(circle, nullptr);
    EXPECT_STREQ(circle->GetObjectType()->GetName(), "Circle");
    // The constructor's call back to Level was refused, so no level was noted, yet the object was
    // still created.
    EXPECT_TRUE(seenLevels.empty());
    circle->Release();
    asIScriptObject* thing = file->CreateObject("Inner::Thing");
    EXPECT_NE(thing, nullptr);
    // EXPECT does not stop the test, so a null result has to be kept away from Release.
    if (thing)
        thing->Release();
    EXPECT_EQ(file->CreateObject("Nothing"), nullptr);
    // Base is a class and not an interface, so nothing implements it.
    EXPECT_EQ(file->CreateObject("Base", true), nullptr);

    // An exception still counts as a run.
    EXPECT_TRUE(file->Execute("Throw"));
    // The level must come down after an exception too, or later calls would run as if nested.
    EXPECT_EQ(script_->GetScriptNestingLevel(), 0u);
}

// The same native function is called from a function of the file, from a line without a default
// file, and from a line after one is set; seenFiles keeps the three answers in order.
TEST_F(ScriptFileTest, ARunningScriptKnowsItsFileAndLinesRunInTheDefaultFile)
{
    EXPECT_EQ(GetScriptContextFile(), nullptr);
    ScriptFile* file = Load();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetScriptModule()->GetUserData(), file);
    EXPECT_TRUE(file->Execute("Where"));
    EXPECT_TRUE(script_->Execute("NoteFile()"));
    script_->SetDefaultScriptFile(file);
    // Set is declared in Main.as, so the line can compile only because it now runs in the default
    // file.
    EXPECT_TRUE(script_->Execute("NoteFile(); Set(5)"));
    EXPECT_EQ(seenFiles, (std::vector<ScriptFile*>{file, nullptr, file}));
    EXPECT_EQ(Global(file, "value"), 5);
}

// The include is changed twice, first to a larger valid version and then to a broken one. The
// ScriptFile object stays the same throughout, while its module and what was cached from it are
// replaced.
TEST_F(ScriptFileTest, AChangedIncludeReloadsTheFileFromNothing)
{
    ScriptFile* file = Load();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Execute("Start"));
    EXPECT_EQ(Global(file, "value"), 7);
    // Puts a function into the cache, so that the count of 0 after the reload means something. The
    // pointer belongs to the old module and must not be used after the reload.
    asIScriptFunction* before = file->GetFunction("Start");
    EXPECT_NE(before, nullptr);
    std::string lib = "int LibValue() { return 8; }\nint More() { return 0; }\n";
    // The memory use is the size of the sources read, with the include counted as well as the
    // file.
    EXPECT_EQ(file->GetMemoryUse(), std::string(MAIN).size() + std::string("int LibValue() { return 7; }\n").size());

    Put("Lib.as", lib);
    // Main.as itself has not changed; it is reloaded because it depends on the named include.
    cache_->ReloadResourceWithDependencies("Lib.as");
    ASSERT_TRUE(file->IsCompiled());
    EXPECT_EQ(file->GetNumCachedFunctions(), 0u);
    // The global is back at its initial 0 although Start had set it to 7, so no state of the old
    // module is carried over.
    EXPECT_EQ(Global(file, "value"), 0);
    EXPECT_TRUE(file->Execute("Start"));
    EXPECT_EQ(Global(file, "value"), 8);
    EXPECT_EQ(file->GetMemoryUse(), std::string(MAIN).size() + lib.size());

    // A failed reload leaves nothing to run, and says so by name.
    Put("Lib.as", "int LibValue() { return }\n");
    cache_->ReloadResourceWithDependencies("Lib.as");
    EXPECT_FALSE(file->IsCompiled());
    // The module no longer points back to the file, so code running in it would not be taken for
    // this file's.
    EXPECT_EQ(file->GetScriptModule()->GetUserData(), nullptr);
    EXPECT_FALSE(file->Execute("Start"));
}

// One loader object takes intact byte code, then cuts and changed bytes, then mangled source, and
// must still load a good file at the end, so failures may leave nothing behind that disturbs the
// next load.
TEST_F(ScriptFileTest, CutOrDamagedSourceAndByteCodeFailWithoutHarm)
{
    // Byte code is accepted only from these folders, so this comes before the first attempt to
    // load some.
    script_->SetByteCodeFolders({String(dir_.c_str())});
    ScriptFile* file = Load();
    ASSERT_TRUE(file);
    VectorBuffer saved;
    ASSERT_TRUE(file->SaveByteCode(saved));
    // Copied with its length, since byte code can contain zeros.
    std::string byteCode((const char*)saved.GetData(), saved.GetSize());
    // The cuts and damage below leave these four bytes in place, so the input is still recognised
    // as byte code and not read as source.
    ASSERT_EQ(byteCode.substr(0, 4), "ASBC");

    SharedPtr<ScriptFile> loader(new ScriptFile(context_.Get()));
    loader->SetName("Loose.as");
    // Goes through a real file because the folder check needs a path. The file is written and
    // closed before it is opened for reading.
    auto loadFile = [&](const std::string& bytes) {
        Put("Loose.asc", bytes);
        File in(context_.Get(), (dir_ + "/Loose.asc").c_str());
        return loader->Load(in);
    };
    // Loading the intact bytes first shows that the later failures come from the damage and not
    // from the setup.
    ASSERT_TRUE(loadFile(byteCode));
    EXPECT_NE(loader->GetFunction("Start"), nullptr);
    // Byte code from memory is no file of a byte-code folder.
    MemoryBuffer memory(byteCode.data(), (unsigned)byteCode.size());
    EXPECT_FALSE(loader->Load(memory));

    std::mt19937 random(1234);
    // Starts right after the four-byte mark and moves on by 1 to 5 bytes, which covers the length
    // without trying each one. The seed is fixed, so the same cuts are tried again in each run.
    for (unsigned length = 4; length < byteCode.size(); length += 1 + random() % 5)
        EXPECT_FALSE(loadFile(byteCode.substr(0, length))) << length;
    for (int round = 0; round < 100; ++round)
    {
        std::string damaged = byteCode;
        // The value combined by exclusive or is between 1 and 255, so the byte is certain to
        // change.
        damaged[4 + random() % (damaged.size() - 4)] ^= (char)(1 + random() % 255);
        EXPECT_FALSE(loadFile(damaged)) << round;
    }

    // Source: the scanner never reads past a cut or scrambled text, whatever the compiler then says.
    std::string source = std::string("#include \"Lib.as\"\n#include \"") + "lib.AS\"\n/* c */ #include 'x'\n" + MAIN;
    // Includes length 0 and the whole text. The result is ignored, as some cuts leave valid source
    // and others do not.
    for (unsigned length = 0; length <= source.size(); ++length)
    {
        // The buffer covers just the first length bytes and nothing marks its end, so the scanner
        // has to go by the size.
        MemoryBuffer cut(source.data(), length);
        loader->Load(cut);
    }
    // Characters that open or close directives, strings and comments. The terminator is left out
    // below by taking sizeof minus one.
    const char noise[] = "#\"{};/*'\\ \n";
    for (int round = 0; round < 200; ++round)
    {
        std::string scrambled = source;
        for (int n = 0; n < 4; ++n)
            scrambled[random() % scrambled.size()] = noise[random() % (sizeof noise - 1)];
        MemoryBuffer in(scrambled.data(), (unsigned)scrambled.size());
        loader->Load(in);
    }
    // The temporary file handle lives until the end of the statement, long enough for the load.
    EXPECT_TRUE(loader->Load(*cache_->GetFile("Main.as")));
}

namespace
{

/// Listener operations of the running script's file, as the event script API passes them on.
void AddHandler(const String& eventName, const String& handler)
{
    // This and the next four functions work on the file of the running script, so they must be
    // called from a script that belongs to a file. The receiver is whatever is executing then: a
    // script object, or the file itself for a global function.
    GetScriptContextFile()->AddEventHandler(StringHash(eventName), handler);
}
void AddNullSenderHandler(const String& eventName, const String& handler)
{
    // Picks the overload with a sender and passes null, which has to be reported and ignored.
    GetScriptContextFile()->AddEventHandler(nullptr, StringHash(eventName), handler);
}
void RemoveHandler(const String& eventName)
{
    GetScriptContextFile()->RemoveEventHandler(StringHash(eventName));
}
bool HasHandler(const String& eventName)
{
    return GetScriptContextFile()->HasEventHandler(StringHash(eventName));
}
void Schedule(float delay, bool repeat, const String& declaration)
{
    GetScriptContextFile()->DelayedExecute(delay, repeat, declaration);
}
unsigned StringHashValue(StringHash* hash)
{
    return hash->Value();
}
// The map comes last because of asCALL_CDECL_OBJLAST, after the script's own arguments.
void VariantMapSetInt(const String& key, int value, VariantMap* map)
{
    (*map)[StringHash(key)] = value;
}
int VariantMapGetInt(const String& key, VariantMap* map)
{
    return (*map)[StringHash(key)].GetInt();
}

// Setup runs through the receivers: global functions, an object kept by a global handle, one that
// ends with Setup, and one that unsubscribes at once. It also makes the two faulty subscriptions
// whose messages the test expects. onPing writes its answer into the event data it was given.
const char* EVENTS = "int pings = 0;\n"
                     "uint lastType = 0;\n"
                     "int objectCalls = 0;\n"
                     "int ticks = 0;\n"
                     "int took = 0;\n"
                     "void onPing(StringHash type, VariantMap& data) { lastType = type.value;"
                     " data.SetInt(\"Result\", data.GetInt(\"Value\") * 2); }\n"
                     "void onPong() { ++pings; }\n"
                     "void tick() { ++ticks; }\n"
                     "void take(int v) { took = v; }\n"
                     "class Receiver : ScriptObject {\n"
                     "  void Subscribe() { AddHandler(\"Ping\", \"onObject\"); }\n"
                     "  bool Has() { return HasHandler(\"Ping\"); }\n"
                     "  void Unsubscribe() { RemoveHandler(\"Ping\"); }\n"
                     "  void onObject() { ++objectCalls; }\n"
                     "}\n"
                     "Receiver@ kept;\n"
                     "bool globalHas = false, keptHas = false, removedHas = true;\n"
                     "void Setup() {\n"
                     "  AddHandler(\"Ping\", \"onPing\"); AddHandler(\"Pong\", \"onPong\");\n"
                     "  AddHandler(\"Ping\", \"nothing\"); AddNullSenderHandler(\"Ping\", \"onPing\");\n"
                     "  @kept = Receiver(); kept.Subscribe(); keptHas = kept.Has();\n"
                     "  Receiver released; released.Subscribe();\n"
                     "  Receiver removed; removed.Subscribe(); removed.Unsubscribe(); removedHas = removed.Has();\n"
                     "  globalHas = HasHandler(\"Ping\");\n"
                     "  Schedule(0.5f, true, \"tick\");\n"
                     "}\n";

}

// Adds event functions and a sender to the script file fixture. They are registered after the base
// has created the engine and before a test compiles Events.as, which uses them.
class ScriptEventsTest : public ScriptFileTest
{
protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        asIScriptEngine* engine = script_->GetScriptEngine();
        // Test helpers on the event data type the core script API registers.
        ASSERT_GE(engine->RegisterObjectMethod("VariantMap", "void SetInt(const String&in, int)",
                                               asFUNCTION(VariantMapSetInt), asCALL_CDECL_OBJLAST), 0);
        ASSERT_GE(engine->RegisterObjectMethod("VariantMap", "int GetInt(const String&in)", asFUNCTION(VariantMapGetInt),
                                               asCALL_CDECL_OBJLAST), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void AddHandler(const String&in, const String&in)",
                                                 asFUNCTION(AddHandler), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void AddNullSenderHandler(const String&in, const String&in)",
                                                 asFUNCTION(AddNullSenderHandler), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void RemoveHandler(const String&in)", asFUNCTION(RemoveHandler),
                                                 asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("bool HasHandler(const String&in)", asFUNCTION(HasHandler),
                                                 asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void Schedule(float, bool, const String&in)", asFUNCTION(Schedule),
                                                 asCALL_CDECL), 0);
        Put("Events.as", EVENTS);
        // The class does not matter here; an object able to send events is enough.
        sender_ = new Stranger(context_.Get());
    }
    void TearDown() override
    {
        sender_.Reset();
        ScriptFileTest::TearDown();
    }
    // Apart from Global because a script bool is smaller than an int, and reading it as one would
    // take in neighbouring bytes.
    bool GlobalBool(ScriptFile* file, const char* name)
    {
        asIScriptModule* module = file->GetScriptModule();
        return *static_cast<bool*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }
    // Takes a Variant and not a float, so that tests can send a time step of another type.
    void Update(const Variant& timeStep)
    {
        VariantMap eventData;
        // Inside this method Update still names the event's namespace here, because the lookup of
        // a name before :: ignores functions.
        eventData[Update::P_TIMESTEP] = timeStep;
        sender_->SendEvent(E_UPDATE, eventData);
    }

    SharedPtr<Stranger> sender_;
};

// Setup subscribes the different receivers, then events are sent from outside and the script's
// globals show who was called. After that the same operations are tried without a running script
// and after a reload.
TEST_F(ScriptEventsTest, HandlersGetTheEventDataAndAnswerForTheirOwnReceiver)
{
    ScriptFile* file = Load("Events.as");
    ASSERT_TRUE(file);
    errors_->Take();
    ASSERT_TRUE(file->Execute("Setup"));
    EXPECT_EQ(errors_->Take(), (std::vector<std::string>{"Event handler function nothing not found in Events.as",
                                                         "Null event sender for event " + std::string(StringHash(
                                                             "Ping").ToString().CString()) + ", handler onPing"}));
    EXPECT_EQ(StringHash("Ping").ToString().Length(), 8u);
    // The question is answered per receiver: the file and the kept object have a handler for Ping,
    // while removed has none although others still listen.
    EXPECT_TRUE(GlobalBool(file, "globalHas"));
    EXPECT_TRUE(GlobalBool(file, "keptHas"));
    EXPECT_FALSE(GlobalBool(file, "removedHas"));
    // The global functions and the kept object; the released one's invoker is dropped on delivery, the one whose
    // handler was removed went at once.
    EXPECT_EQ(file->GetNumEventInvokers(), 3u);

    VariantMap eventData;
    eventData[StringHash("Value")] = 21;
    // The handler writes into this very map, so 21 comes back doubled as 42.
    sender_->SendEvent(StringHash("Ping"), eventData);
    EXPECT_EQ(eventData[StringHash("Result")].GetInt(), 42);
    EXPECT_EQ((unsigned)Global(file, "lastType"), StringHash("Ping").Value());
    // The kept object alone was called. The released one no longer existed, and its invoker is
    // gone afterwards, which takes the count from 3 to 2.
    EXPECT_EQ(Global(file, "objectCalls"), 1);
    EXPECT_EQ(file->GetNumEventInvokers(), 2u);
    sender_->SendEvent(StringHash("Pong"));
    EXPECT_EQ(Global(file, "pings"), 1);

    // Outside any script the operations have no receiver: nothing happens, nothing is found.
    file->AddEventHandler(StringHash("Pong"), "onPong");
    // Neither this nor the line before has an effect: the next Pong raises pings by exactly one,
    // so the handler was neither added twice nor removed.
    file->RemoveEventHandlers();
    EXPECT_FALSE(file->HasEventHandler(StringHash("Ping")));
    sender_->SendEvent(StringHash("Pong"));
    EXPECT_EQ(Global(file, "pings"), 2);

    // A reload starts from nothing: no handlers, no delayed calls, the Update subscription kept.
    EXPECT_EQ(file->GetDelayedCalls().Size(), 1u);
    ASSERT_TRUE(cache_->ReloadResource(file));
    EXPECT_EQ(file->GetNumEventInvokers(), 0u);
    EXPECT_TRUE(file->GetDelayedCalls().Empty());
    sender_->SendEvent(StringHash("Pong"));
    // The new module starts its globals afresh, so 0 shows that the Pong found no handler left.
    EXPECT_EQ(Global(file, "pings"), 0);
}

// Updates are sent by hand with steps of different types, and the globals ticks and took show when
// a call became due.
TEST_F(ScriptEventsTest, DelayedCallsCountDownByTheTimeStepOfAnyNumericType)
{
    ScriptFile* file = Load("Events.as");
    ASSERT_TRUE(file);
    file->DelayedExecute(0.5f, true, "tick");
    file->DelayedExecute(std::nanf(""), false, "void take(int)", {Variant(7)});
    // A delay that is not a number would compare false with everything and never become due, so it
    // is stored as 0 and runs at the next update.
    EXPECT_EQ(file->GetDelayedCalls()[1].delay_, 0.0f);
    // A double counts: tick has 0.25 left of its 0.5, and the call to take, due at once, runs and
    // leaves the list.
    Update(Variant(0.25));
    EXPECT_EQ(Global(file, "took"), 7);
    EXPECT_EQ(Global(file, "ticks"), 0);
    // Text is not a number and counts as no time. Had it been read as 0.25, tick would have run
    // here.
    Update(Variant(String("0.25")));
    EXPECT_EQ(Global(file, "ticks"), 0);
    // An int step of 1 takes the remaining 0.25 to -0.75. The call runs once and the period brings
    // it to -0.25, still overdue.
    Update(Variant(1));
    EXPECT_EQ(Global(file, "ticks"), 1);
    // The whole second overshot the period: the call catches up one run per update.
    Update(Variant(0.25f));
    // The step before took -0.25 to -0.5, ran the call and left 0. This one reaches -0.25, runs it
    // again and leaves 0.25, which makes three runs.
    Update(Variant(0.25f));
    EXPECT_EQ(Global(file, "ticks"), 3);
    EXPECT_EQ(file->GetDelayedCalls().Size(), 1u);
    // Clearing compares the text the call was scheduled with, so this longer spelling does not
    // match "tick", although a function lookup treats the two as the same.
    file->ClearDelayedExecute("void tick()");
    EXPECT_EQ(file->GetDelayedCalls().Size(), 1u);
    file->ClearDelayedExecute("tick");
    EXPECT_TRUE(file->GetDelayedCalls().Empty());

    // A file that failed to build runs nothing it scheduled.
    Put("Events.as", "void tick( {");
    EXPECT_FALSE(cache_->ReloadResource(file));
    file->DelayedExecute(0.0f, false, "tick");
    Update(Variant(1.0f));
    // The call was due but is still listed: without a compiled module the countdown neither runs
    // nor discards it.
    EXPECT_EQ(file->GetDelayedCalls().Size(), 1u);
}
