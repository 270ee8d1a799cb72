// The script subsystem on a real engine context: its engine set-up and registration order, lines and their
// messages, nested-call contexts, the type cache, console commands, the .as to .asc router, life without an engine,
// and the bounds on runaway scripts.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/SceneAPI.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Rudi3R;

/// Every line the log writes, with its level prefix ("ERROR: ...").
class LogLines : public Object
{
    RUDI3R_OBJECT(LogLines, Object)

public:
    explicit LogLines(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(LogLines, HandleLogMessage));
    }
    std::vector<std::string> With(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }
    std::vector<std::string> lines_;

private:
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        lines_.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
    }
};

namespace
{

/// Values scripts hand to the test through "void Check(int)".
std::vector<int> checked;
void Check(int value)
{
    checked.push_back(value);
}
int GetAnswer()
{
    return 42;
}

}

class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        checked.clear();
        char pattern[] = "/tmp/rudi3r_script_XXXXXX";
        dir_ = mkdtemp(pattern);
        context_ = new Context();
        Log* log = new Log(context_.Get());
        context_->RegisterSubsystem(log);
        log->SetLevel(LOG_DEBUG);
        log->SetTimeStamp(false);
        log->SetQuiet(true);
        lines_ = new LogLines(context_.Get());
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        context_->RegisterSubsystem(new Time(context_.Get()));
        cache_ = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache_);
        ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 0));
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        asIScriptEngine* engine = script_->GetScriptEngine();
        ASSERT_NE(engine, nullptr);
        ASSERT_GE(engine->RegisterGlobalFunction("void Check(int)", asFUNCTION(Check), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("int get_answer()", asFUNCTION(GetAnswer), asCALL_CDECL), 0);
    }
    void TearDown() override
    {
        lines_.Reset();
        context_.Reset();
        ASSERT_EQ(0, system(("rm -rf " + dir_).c_str()));
    }
    void Put(const std::string& name) { std::ofstream(dir_ + "/" + name) << name; }
    /// Adds script functions to the module lines compile into.
    void Define(const char* code)
    {
        asIScriptModule* module = script_->GetScriptEngine()->GetModule("ExecuteImmediate", asGM_CREATE_IF_NOT_EXISTS);
        ASSERT_GE(module->CompileFunction("defs", code, 0, asCOMP_ADD_TO_MODULE, nullptr), 0) << code;
    }

    std::string dir_;
    SharedPtr<Context> context_;
    SharedPtr<LogLines> lines_;
    ResourceCache* cache_;
    Script* script_;
};

TEST_F(ScriptTest, ConstructionSetsUpTheEngineAndRegistersEveryStepInOrder)
{
    asIScriptEngine* engine = script_->GetScriptEngine();
    EXPECT_EQ(engine->GetUserData(), script_);
    const asEEngineProp pinned[] = {asEP_USE_CHARACTER_LITERALS, asEP_ALLOW_UNSAFE_REFERENCES,
                                    asEP_ALLOW_IMPLICIT_HANDLE_TYPES, asEP_BUILD_WITHOUT_LINE_CUES};
    for (asEEngineProp property : pinned)
        EXPECT_EQ(engine->GetEngineProperty(property), 1u) << property;
    EXPECT_EQ(engine->GetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE), 2u);
    EXPECT_EQ(engine->GetEngineProperty(asEP_MAX_CALL_STACK_SIZE), Script::DEFAULT_MAX_CALL_STACK_SIZE);

    struct
    {
        const char* name;
        ScriptRegistrationState state;
    } expected[Script::NUM_REGISTRATION_STEPS] = {
        {"ScriptFile::RegisterObject", SCRIPT_STEP_DONE},
        {"ScriptInstance::RegisterObject", SCRIPT_STEP_DONE},
        {"RegisterArray", SCRIPT_STEP_DONE},
        {"RegisterString", SCRIPT_STEP_DONE},
        {"RegisterDictionary", SCRIPT_STEP_DONE},
        {"RegisterScriptInterfaceAPI", SCRIPT_STEP_DONE},
        {"RegisterMathAPI", SCRIPT_STEP_DONE},
        {"RegisterCoreAPI", SCRIPT_STEP_DONE},
        {"RegisterIOAPI", SCRIPT_STEP_DONE},
        {"RegisterResourceAPI", SCRIPT_STEP_DONE},
        {"RegisterSceneAPI", SCRIPT_STEP_DONE},
        {"RegisterGraphicsAPI", SCRIPT_STEP_DONE},
        {"RegisterScriptAPI", SCRIPT_STEP_DONE},
        {"mask::RegisterMaskAPI", SCRIPT_STEP_PENDING},
    };
    std::vector<std::string> pendingWarnings;
    for (unsigned i = 0; i < Script::NUM_REGISTRATION_STEPS; ++i)
    {
        const ScriptRegistrationStep& step = script_->GetRegistrationSteps()[i];
        EXPECT_EQ(step.number_, i + 1);
        EXPECT_STREQ(step.name_, expected[i].name);
        EXPECT_EQ(step.state_, expected[i].state) << step.name_;
        EXPECT_EQ(step.errors_, 0u) << step.name_;
        if (step.state_ == SCRIPT_STEP_PENDING)
            pendingWarnings.push_back("WARNING: script API registration step " + std::to_string(i + 1) + " (" +
                                      step.name_ + ") is not available");
    }
    EXPECT_EQ(script_->GetRegistrationErrors(), 0u);
    EXPECT_EQ(lines_->With("WARNING: script API registration step"), pendingWarnings);
    EXPECT_TRUE(lines_->With("ERROR").empty());

    asITypeInfo* scriptObject = engine->GetTypeInfoByName("ScriptObject");
    ASSERT_NE(scriptObject, nullptr);
    EXPECT_NE(scriptObject->GetFlags() & asOBJ_SCRIPT_OBJECT, 0u);
    // Script classes implement it, and a registered get_ function reads as a property.
    asIScriptModule* module = engine->GetModule("mask", asGM_ALWAYS_CREATE);
    module->AddScriptSection("mask", "class Mask : ScriptObject { int Value() { return answer; } }\n"
                                     "void Run() { ScriptObject@ o = Mask(); Check(cast<Mask>(o).Value()); }");
    ASSERT_GE(module->Build(), 0);
    asIScriptContext* context = script_->GetScriptFileContext();
    ASSERT_GE(context->Prepare(module->GetFunctionByName("Run")), 0);
    EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED);
    context->Unprepare();
    EXPECT_EQ(checked, std::vector<int>{42});
}

TEST_F(ScriptTest, LinesCompileIntoOneModuleAndReportTheirFaults)
{
    EXPECT_EQ(script_->GetScriptEngine()->GetModule("ExecuteImmediate", asGM_ONLY_IF_EXISTS), nullptr);
    struct
    {
        const char* line;
        bool result;
        const char* error;
    } cases[] = {
        {"Check(1)", true, nullptr},
        {"int a = 0; int b = 1 / a", true,
         "ERROR: :1,12 - Exception 'Divide by zero' in 'void f()'\nAngelScript callstack:\n\t:void f():1,12\n"},
        {"Array<int> a; Check(a[3])", true, "- Exception 'Index out of bounds' in 'void f()'"},
        {"nosuch()", false, "ERROR: :1,1 No matching symbol 'nosuch'"},
        {"Check(", false, "ERROR: :1,7 "},
        {"Check(2); Check(3)", true, nullptr},
    };
    asIScriptModule* module = nullptr;
    for (const auto& c : cases)
    {
        lines_->lines_.clear();
        EXPECT_EQ(script_->Execute(c.line), c.result) << c.line;
        std::vector<std::string> errors = lines_->With("ERROR");
        if (!c.error)
        {
            EXPECT_TRUE(errors.empty()) << c.line;
            continue;
        }
        ASSERT_FALSE(errors.empty()) << c.line;
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.line << "\n" << errors[0];
        // The first line makes the module, later lines use it; the wrapper functions are never added to it.
        asIScriptModule* now = script_->GetScriptEngine()->GetModule("ExecuteImmediate", asGM_ONLY_IF_EXISTS);
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(!module || module == now);
        module = now;
        EXPECT_EQ(now->GetFunctionCount(), 0u);
    }
    EXPECT_EQ(checked, (std::vector<int>{1, 2, 3}));
}

TEST_F(ScriptTest, NestedScriptFileCallsUseOneContextPerLevelAndReuseThem)
{
    static Script* script;
    static std::vector<asIScriptContext*> used;
    static asIScriptFunction* level;
    script = script_;
    used.clear();
    // The engine call a script makes to run another script-file function, as script files do.
    struct Nest
    {
        static void Call(int depth)
        {
            if (depth >= 3)
                return;
            asIScriptContext* context = script->GetScriptFileContext();
            used.push_back(context);
            if (!context)
                return;
            context->Prepare(level);
            context->SetArgDWord(0, depth + 1);
            script->IncScriptNestingLevel();
            context->Execute();
            script->DecScriptNestingLevel();
            context->Unprepare();
        }
    };
    ASSERT_GE(script_->GetScriptEngine()->RegisterGlobalFunction("void Nest(int)", asFUNCTION(Nest::Call), asCALL_CDECL), 0);
    Define("void Level(int depth) { Check(depth); Nest(depth); }");
    level = script_->GetScriptEngine()->GetModule("ExecuteImmediate")->GetFunctionByName("Level");
    ASSERT_NE(level, nullptr);

    Nest::Call(0);
    std::vector<asIScriptContext*> first = used;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(first[0] && first[1] && first[2] && first[0] != first[1] && first[1] != first[2] && first[0] != first[2]);
    EXPECT_EQ(checked, (std::vector<int>{1, 2, 3}));
    used.clear();
    EXPECT_TRUE(script_->Execute("Nest(0)"));
    EXPECT_EQ(used, first);
    EXPECT_EQ(script_->GetScriptFileContexts().Size(), 3u);
    EXPECT_EQ(script_->GetScriptNestingLevel(), 0u);

    // Past the nesting limit a call gets no context and nothing more is made.
    script_->SetMaxNestingLevel(2);
    used.clear();
    lines_->lines_.clear();
    Nest::Call(0);
    EXPECT_EQ(used, (std::vector<asIScriptContext*>{first[0], first[1], nullptr}));
    EXPECT_EQ(lines_->With("ERROR"),
              std::vector<std::string>{"ERROR: Script call refused: nesting level 2 reaches the limit of 2"});
    EXPECT_EQ(script_->GetScriptFileContexts().Size(), 3u);
    EXPECT_EQ(script_->GetScriptNestingLevel(), 0u);
}

TEST_F(ScriptTest, TypeLookupsAreCachedByDeclarationPointerUntilCleared)
{
    static const char arrayOfInt[] = "Array<int>";
    char sameText[] = "Array<int>";
    asITypeInfo* type = script_->GetObjectType(arrayOfInt);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, script_->GetObjectType(sameText));
    EXPECT_EQ(std::string(type->GetName()), "Array");

    // A miss is remembered too, under its pointer only.
    static const char later[] = "Later";
    char laterAgain[] = "Later";
    EXPECT_EQ(script_->GetObjectType(later), nullptr);
    ASSERT_GE(script_->GetScriptEngine()->RegisterObjectType("Later", 0, asOBJ_REF | asOBJ_NOCOUNT), 0);
    EXPECT_EQ(script_->GetObjectType(later), nullptr);
    asITypeInfo* registered = script_->GetObjectType(laterAgain);
    ASSERT_NE(registered, nullptr);
    // Executing a line clears the cache before it compiles.
    EXPECT_TRUE(script_->Execute("Check(0)"));
    EXPECT_EQ(script_->GetObjectType(later), registered);
    script_->ClearObjectTypeCache();
    EXPECT_EQ(script_->GetObjectType(later), registered);
}

TEST_F(ScriptTest, ConsoleCommandsRunOnlyWhenAddressedToScriptWhileEnabled)
{
    struct
    {
        const char* name;
        Variant id;
        bool setId;
        bool enabled;
        bool runs;
    } cases[] = {
        {"Script", Variant("Script"), true, true, true},
        {"lower case", Variant("script"), true, true, false},
        {"another subsystem", Variant("FileSystem"), true, true, false},
        {"no Id", Variant(), false, true, false},
        {"Id not a string", Variant(5), true, true, false},
        {"switched off", Variant("Script"), true, false, false},
        {"switched on again", Variant("Script"), true, true, true},
    };
    EXPECT_TRUE(script_->GetExecuteConsoleCommands());
    for (const auto& c : cases)
    {
        script_->SetExecuteConsoleCommands(c.enabled);
        EXPECT_EQ(script_->GetExecuteConsoleCommands(), c.enabled);
        checked.clear();
        VariantMap eventData;
        eventData[ConsoleCommand::P_COMMAND] = "Check(7)";
        if (c.setId)
            eventData[ConsoleCommand::P_ID] = c.id;
        script_->SendEvent(E_CONSOLECOMMAND, eventData);
        EXPECT_EQ(checked.size(), c.runs ? 1u : 0u) << c.name;
    }
}

namespace
{

/// Placed after the script router: records the name each routing pass hands on.
class RoutedNames : public ResourceRouter
{
    RUDI3R_OBJECT(RoutedNames, Object)

public:
    explicit RoutedNames(Context* context) : ResourceRouter(context) {}
    void Route(String& name, ResourceRequest) override { names_.push_back(name.CString()); }
    std::vector<std::string> names_;
};

}

TEST_F(ScriptTest, ScriptNamesTurnToByteCodeOnlyWhenTheSourceIsMissing)
{
    for (const char* file : {"A.asc", "B.as", "B.asc", "C.asc", "F.txt"})
        Put(file);
    ASSERT_NE(cache_->GetResourceRouter(0), nullptr);
    EXPECT_EQ(cache_->GetResourceRouter(0)->GetTypeName(), "ScriptResourceRouter");
    SharedPtr<RoutedNames> routed(new RoutedNames(context_.Get()));
    cache_->AddResourceRouter(routed, false);
    struct
    {
        const char* requested;
        const char* routed;
    } cases[] = {
        {"A.as", "A.asc"}, {"B.as", "B.as"}, {"C.AS", "C.asc"}, {"D.as", "D.as"},
        {"D.asc", "D.asc"}, {"E", "E"},       {"F.txt", "F.txt"},
    };
    for (const auto& c : cases)
    {
        routed->names_.clear();
        cache_->Exists(c.requested);
        cache_->GetFile(c.requested, false);
        // The script router's own existence checks are not routed again.
        EXPECT_EQ(routed->names_, (std::vector<std::string>{c.routed, c.routed})) << c.requested;
    }
    SharedPtr<File> file = cache_->GetFile("A.as");
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(file->GetName().CString()), "A.asc");

    cache_->RemoveResourceRouter(routed);
    context_->RemoveSubsystem(Script::GetTypeStatic());
    EXPECT_EQ(cache_->GetResourceRouter(0), nullptr);
    EXPECT_FALSE(cache_->Exists("A.as"));
}

TEST_F(ScriptTest, DefaultSceneIsHeldWeakly)
{
    SharedPtr<Scene> scene(new Scene(context_.Get()));
    script_->SetDefaultScene(scene);
    EXPECT_EQ(script_->GetDefaultScene(), scene.Get());
    scene.Reset();
    EXPECT_EQ(script_->GetDefaultScene(), nullptr);
}

TEST_F(ScriptTest, WithoutAnEngineEveryCallFailsQuietly)
{
    // The library refuses every version but its own: the version the original scripts were built for gives none.
    lines_->lines_.clear();
    SharedPtr<Script> broken(new Script(context_.Get(), 23200));
    EXPECT_EQ(broken->GetScriptEngine(), nullptr);
    EXPECT_EQ(lines_->With("ERROR"), std::vector<std::string>{"ERROR: Could not create AngelScript engine"});
    EXPECT_TRUE(lines_->With("WARNING").empty());
    for (unsigned i = 0; i < Script::NUM_REGISTRATION_STEPS; ++i)
        EXPECT_EQ(broken->GetRegistrationSteps()[i].state_, SCRIPT_STEP_NOT_RUN);
    EXPECT_FALSE(broken->GetExecuteConsoleCommands());
    EXPECT_FALSE(broken->HasSubscribedToEvent(E_CONSOLECOMMAND));
    EXPECT_EQ(cache_->GetResourceRouter(1), nullptr);

    EXPECT_FALSE(broken->Execute("Check(1)"));
    EXPECT_EQ(broken->GetScriptFileContext(), nullptr);
    EXPECT_EQ(broken->GetObjectType("Array<int>"), nullptr);
    EXPECT_EQ(Script::GetCallStack(nullptr), "");
    broken->SetMaxCallStackSize(10);
    broken->SetWatchdogBudget(10);
    broken->IncScriptNestingLevel();
    broken->DecScriptNestingLevel();
    broken.Reset();
    EXPECT_TRUE(checked.empty());
}

TEST_F(ScriptTest, RunawayScriptsAreStoppedAndTheNextLineRuns)
{
    script_->SetWatchdogBudget(200);
    lines_->lines_.clear();
    Timer timer;
    EXPECT_TRUE(script_->Execute("while (true) {}"));
    EXPECT_GE(timer.GetMSec(false), 200u);
    std::vector<std::string> errors = lines_->With("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("ERROR: Script aborted after "), 0u) << errors[0];
    EXPECT_NE(errors[0].find("(budget 200 ms) in 'void f()'"), std::string::npos) << errors[0];
    EXPECT_TRUE(script_->Execute("Check(1)"));
    EXPECT_EQ(checked, std::vector<int>{1});

    // Stuck inside a nested script-file call: the whole run ends, with one line.
    static Script* script;
    static asIScriptFunction* spin;
    static int outerResumed;
    script = script_;
    outerResumed = 0;
    struct Nested
    {
        static void Call()
        {
            asIScriptContext* context = script->GetScriptFileContext();
            context->Prepare(spin);
            script->IncScriptNestingLevel();
            context->Execute();
            script->DecScriptNestingLevel();
            context->Unprepare();
        }
        static void Resumed() { ++outerResumed; }
    };
    asIScriptEngine* engine = script_->GetScriptEngine();
    ASSERT_GE(engine->RegisterGlobalFunction("void Nested()", asFUNCTION(Nested::Call), asCALL_CDECL), 0);
    ASSERT_GE(engine->RegisterGlobalFunction("void Resumed()", asFUNCTION(Nested::Resumed), asCALL_CDECL), 0);
    Define("void Spin() { while (true) {} }");
    spin = engine->GetModule("ExecuteImmediate")->GetFunctionByName("Spin");
    lines_->lines_.clear();
    EXPECT_TRUE(script_->Execute("while (true) { Nested(); Resumed(); }"));
    EXPECT_EQ(lines_->With("ERROR").size(), 1u);
    EXPECT_LE(outerResumed, 1);

    // Endless recursion ends in the engine's own exception, logged like every other.
    Define("int Recurse(int n) { return Recurse(n + 1) + 1; }");
    script_->SetMaxCallStackSize(100);
    lines_->lines_.clear();
    EXPECT_TRUE(script_->Execute("Recurse(0)"));
    errors = lines_->With("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("- Exception 'Stack overflow' in 'int Recurse(int)'"), std::string::npos);
    EXPECT_TRUE(script_->Execute("Check(2)"));
    EXPECT_EQ(checked, (std::vector<int>{1, 2}));

    // A budget change reaches the contexts already made, and 0 switches the watchdog off.
    const char* loop = "uint64 t = 0; for (uint i = 0; i < 3000000; ++i) t += i; Check(t > 0 ? 3 : 0)";
    script_->SetWatchdogBudget(1);
    lines_->lines_.clear();
    EXPECT_TRUE(script_->Execute(loop));
    EXPECT_EQ(lines_->With("ERROR").size(), 1u);
    script_->SetWatchdogBudget(0);
    lines_->lines_.clear();
    EXPECT_TRUE(script_->Execute(loop));
    EXPECT_TRUE(lines_->With("ERROR").empty());
    EXPECT_EQ(checked, (std::vector<int>{1, 2, 3}));
}

TEST_F(ScriptTest, TruncatedAndCorruptedLinesNeverHurtTheNextLine)
{
    script_->SetWatchdogBudget(50);
    const std::string lines[] = {
        "Array<int> a = {3, 1, 2}; a.SortAsc(); for (uint i = 0; i < a.length; ++i) Check(a[i])",
        "String s = \"ab\"; s += 1.5f; Dictionary d; d.Set(s, 2); int v; if (d.Get(s, v)) Check(v)",
        "int n = 0; while (n < 10) { n += 2; } Check(n)",
    };
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const std::string& line : lines)
    {
        for (size_t length = 0; length <= line.size(); ++length)
            script_->Execute(line.substr(0, length).c_str());
        for (int round = 0; round < 60; ++round)
        {
            std::string corrupted = line;
            for (int flips = 1 + next() % 3; flips > 0; --flips)
                corrupted[next() % corrupted.size()] = (char)(1 + next() % 255);
            script_->Execute(corrupted.c_str());
        }
    }
    checked.clear();
    EXPECT_TRUE(script_->Execute("Check(9)"));
    EXPECT_EQ(checked, std::vector<int>{9});
    EXPECT_EQ(script_->GetScriptNestingLevel(), 0u);
}

TEST_F(ScriptTest, ALineRunFromInsideALineIsRefusedAndTheOuterLineGoesOn)
{
    static Script* script;
    static bool innerResult;
    script = script_;
    innerResult = true;
    struct Inner
    {
        static void Run() { innerResult = script->Execute("Check(2)"); }
    };
    ASSERT_GE(script_->GetScriptEngine()->RegisterGlobalFunction("void Inner()", asFUNCTION(Inner::Run), asCALL_CDECL), 0);
    EXPECT_TRUE(script_->Execute("Check(1); Inner(); Check(3)"));
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(checked, (std::vector<int>{1, 3}));
    EXPECT_TRUE(script_->Execute("Check(4)"));
    EXPECT_EQ(checked, (std::vector<int>{1, 3, 4}));
}
