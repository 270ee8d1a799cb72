#pragma once

// The script subsystem: the one AngelScript engine of an engine context, set up with the engine properties scripts
// are written against, every script API registered in a fixed order (a type exists before a later declaration names
// it), compiler messages and script exceptions written to the engine log, single lines of script executed on demand
// (also from "ConsoleCommand" events addressed to "Script"), the contexts script-file calls use at each nesting
// level, a type cache for binding code, and a resource router that serves "X.as" from "X.asc" when only that exists.
//
// Lives on the thread that owns the engine context (the mask renderer's); nothing here is thread safe except the
// module lock, a recursive mutex held while modules are created or discarded. Owned by the context as a subsystem;
// script files hold strong references to it, so it outlives them all.
//
// Runaway scripts are bounded: a script call chain deeper than the call-stack limit raises "Stack overflow" (logged
// like every script exception), script-file calls nested deeper than the nesting limit get no context, and a run
// that takes longer than the watchdog's budget is aborted with an ERROR line. Every context the script engine asks
// for itself (global initialisers, destructors run by releases and by the garbage collector) comes from here with
// the watchdog on it, and a script file's global initialisers run in a context of its own, so no script code runs
// untimed. Destroying the subsystem discards its engine in time linear in the script objects left: their references
// to each other are released first, so the collector never walks a chain once per link.
//
// When the AngelScript engine cannot be made, the object still exists: it logs "Could not create AngelScript engine"
// once, registers nothing, subscribes to nothing and installs no router; every later call fails quietly (Execute
// false, null contexts and types).

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Mutex.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/scripting/ScriptWatchdog.h"

class asILockableSharedBool;
class asIScriptContext;
class asIScriptEngine;
class asIScriptModule;
class asIScriptObject;
class asITypeInfo;
struct asSMessageInfo;

namespace Rudi3R
{

class CScriptArray;
class Deserializer;
class ResourceCache;
class Scene;
class ScriptFile;
class ScriptResourceRouter;

/// The two forms of the script API dump; any other value (scripts can cast any int to it) makes the dump write
/// nothing.
enum DumpMode : int
{
    /// Documentation pages for Doxygen: the event list, the attribute list and the script API.
    DOXYGEN = 0,
    /// A header an editor force-includes to complete script code.
    C_HEADER,
};

/// What one registration step did when the subsystem was made.
enum ScriptRegistrationState
{
    /// Not run: the engine could not be made.
    SCRIPT_STEP_NOT_RUN = 0,
    /// Its registration function ran.
    SCRIPT_STEP_DONE,
    /// Its registration function is not part of this build yet; nothing was registered for it.
    SCRIPT_STEP_PENDING,
};

/// One step of the fixed registration order, as the subsystem ran it.
struct ScriptRegistrationStep
{
    /// 1 to 14.
    unsigned number_;
    /// The registration function's name.
    const char* name_;
    ScriptRegistrationState state_;
    /// Error messages the engine reported while the step ran.
    unsigned errors_;
};

class Script : public Object
{
    RUDI3R_OBJECT(Script, Object)

public:
    /// Scripts may call each other this deep (a recursion deeper raises "Stack overflow").
    static constexpr unsigned DEFAULT_MAX_CALL_STACK_SIZE = 1000;
    /// Script-file calls through engine functions may nest this deep; each level keeps a context of its own.
    static constexpr unsigned DEFAULT_MAX_NESTING_LEVEL = 64;
    /// The number of registration steps.
    static constexpr unsigned NUM_REGISTRATION_STEPS = 14;
    /// The most objects a full collection cycle is run over: a chain that long is collected in a few milliseconds.
    static constexpr unsigned MAX_COLLECTED_OBJECTS = 1024;

    explicit Script(Context* context);
    /// Asks the library for an engine of that version (only its own is accepted), for checking the failure path.
    Script(Context* context, unsigned libraryVersion);
    ~Script() override;

    /// Compiles a line (statements without the closing semicolon) as the body of "void f()" in the module
    /// "ExecuteImmediate" and runs it in the immediate context. True when it compiled and ran, also when the run
    /// ended in a script exception (logged) or was aborted by the watchdog; false when it did not compile or could
    /// not be prepared, or without an engine.
    bool Execute(const String& line);

    /// The weak default script file, whose module lines compile in: null when none is set or it has been destroyed.
    void SetDefaultScriptFile(ScriptFile* file);
    ScriptFile* GetDefaultScriptFile() const;
    /// The weak default scene: null when none is set or it has been destroyed.
    void SetDefaultScene(Scene* scene);
    Scene* GetDefaultScene() const;

    /// Whether "ConsoleCommand" events with the Id "Script" are executed (on from construction when there is an
    /// engine).
    void SetExecuteConsoleCommands(bool enable);
    bool GetExecuteConsoleCommands() const { return executeConsoleCommands_; }

    /// The call stack of a context: "AngelScript callstack:" and one tab-indented "section:declaration:row,column"
    /// line per level, innermost first. Empty for a null context.
    static String GetCallStack(asIScriptContext* context);

    /// The context for a script-file call at the current nesting level, made on first use and kept for reuse; null
    /// without an engine and beyond the nesting limit (logged).
    asIScriptContext* GetScriptFileContext();

    /// The type a declaration names, looked up once per declaration pointer (callers pass texts that live as long
    /// as the program) until the cache is cleared; a declaration naming no type is cached as null.
    asITypeInfo* GetObjectType(const char* declaration);
    void ClearObjectTypeCache();

    /// The engine's message callback: "section:row,column message" at the message's level.
    void MessageCallback(const asSMessageInfo* msg);
    /// The exception callback of every context made here.
    void ExceptionCallback(asIScriptContext* context);
    void HandleConsoleCommand(StringHash eventType, VariantMap& eventData);

    asIScriptEngine* GetScriptEngine() const { return scriptEngine_; }
    asIScriptContext* GetImmediateContext() const { return immediateContext_; }
    /// The module the running line was compiled in; null outside Execute(line).
    asIScriptModule* GetLineModule() const { return lineModule_; }
    Mutex& GetModuleMutex() { return moduleMutex_; }
    unsigned GetScriptNestingLevel() const { return scriptNestingLevel_; }
    /// Around each script-file call: the outermost one also starts and ends the watchdog's run.
    void IncScriptNestingLevel();
    void DecScriptNestingLevel();
    /// The nested-call contexts made so far, index = nesting level.
    const PODVector<asIScriptContext*>& GetScriptFileContexts() const { return scriptFileContexts_; }
    /// Around engine work that runs script code without a script-file call (releasing modules, clearing a mask):
    /// every destructor run in between shares one watchdog run, nested in the run in progress if there is one.
    void BeginRun();
    void EndRun();
    /// Collects the garbage script objects when the collector holds at most MAX_COLLECTED_OBJECTS, within the run
    /// in progress; more are left to the incremental collection and to the engine's discard, because a full cycle
    /// takes time quadratic in the objects of a chain. True when the collector holds nothing afterwards.
    bool CollectGarbage();
    /// Objects the garbage collector holds now (live ones too).
    unsigned GetGarbageCollectorSize() const;

    /// The call-stack limit of the engine (0 = unlimited, which lets a runaway recursion eat the memory).
    void SetMaxCallStackSize(unsigned size);
    unsigned GetMaxCallStackSize() const { return maxCallStackSize_; }
    void SetMaxNestingLevel(unsigned level) { maxNestingLevel_ = level; }
    unsigned GetMaxNestingLevel() const { return maxNestingLevel_; }
    /// The time a run (a line, or a script-file call at nesting level 0 with all it calls) may take before it is
    /// aborted; 0 switches the watchdog off. Applies to every context at once.
    void SetWatchdogBudget(unsigned milliseconds);
    unsigned GetWatchdogBudget() const { return watchdog_.GetBudget(); }
    /// Line callbacks between two reads of the clock.
    void SetWatchdogCheckInterval(unsigned callbacks) { watchdog_.SetCheckInterval(callbacks); }
    const ScriptWatchdog& GetWatchdog() const { return watchdog_; }

    /// The folders script byte code may load from; byte code from anywhere else (another folder, a package, memory)
    /// is refused. None at start: the engine names the folders of its own scripts.
    void SetByteCodeFolders(const StringVector& folders);
    const StringVector& GetByteCodeFolders() const { return byteCodeFolders_; }
    /// Whether the stream is a file read from one of the byte-code folders (symbolic links resolved).
    bool IsTrustedByteCodeSource(const Deserializer& source) const;

    /// Holds the array's one reference until the outermost run in progress (a line, or a script-file call at nesting
    /// level 0) ends, then drops it: for arrays handed to scripts by reference, which take no reference of their
    /// own. Outside any run the array waits for the next run's end, or the subsystem's destruction.
    void ReleaseAfterRun(CScriptArray* array);

    /// Writes the whole script API registered now to the log as raw text, as Doxygen pages or as a header for code
    /// completion. DOXYGEN first lists the events of the "*Events.h" headers under sourceTree + "Source/Rudi3R/" and
    /// the editable attributes of every class; the headers are looked for and read only where the file system
    /// allows access (no event list without a file system). Changes nothing; any other mode writes nothing.
    void DumpAPI(DumpMode mode = DOXYGEN, const String& sourceTree = String::EMPTY);

    /// Keeps the script object's weak-reference flag under its address, for the variants that hold the address (a
    /// variant has room for nothing more). Entries whose objects are gone are dropped as the table grows.
    void KeepScriptObjectFlag(asIScriptObject* object);
    /// Whether a script stored the address in a variant and its object still lives.
    bool IsScriptObjectAlive(void* address) const;
    /// Whether a script stored the address in a variant and its object is gone since.
    bool IsScriptObjectGone(void* address) const;

    /// The registration steps in their order, as run at construction.
    const ScriptRegistrationStep* GetRegistrationSteps() const { return registrationSteps_; }
    /// Error messages the engine reported during all registration steps.
    unsigned GetRegistrationErrors() const;

private:
    /// A context with this object's exception callback and the watchdog; null when the engine refuses one.
    asIScriptContext* CreateContext();
    /// The engine's context callbacks: a watched context from the pool, each use a watchdog run (nested in the one
    /// in progress).
    static asIScriptContext* RequestContext(asIScriptEngine* engine, void* script);
    static void ReturnContext(asIScriptEngine* engine, asIScriptContext* context, void* script);
    /// Releases every reference the garbage collector's objects hold to each other, so that the engine's shutdown
    /// frees them in one pass; only when the engine goes, because live objects would lose their references too.
    void ReleaseGarbageReferences();
    void RunRegistrationSteps();
    /// Drops the arrays ReleaseAfterRun holds, once no run is in progress.
    void ReleaseRunArrays();
    /// Writes one row of the API dump (a method, property, enumeration value, function or variable).
    void OutputAPIRow(DumpMode mode, const String& row, bool removeReference = false, const String& separator = ";");
    /// The event list and the attribute list of the DOXYGEN dump.
    void DumpEvents(const String& sourceTree);
    void DumpAttributes();

    asIScriptEngine* scriptEngine_;
    asIScriptContext* immediateContext_;
    asIScriptModule* lineModule_;
    WeakPtr<ScriptFile> defaultScriptFile_;
    WeakPtr<Scene> defaultScene_;
    PODVector<asIScriptContext*> scriptFileContexts_;
    /// Contexts the engine asked for and gave back, for reuse.
    PODVector<asIScriptContext*> requestedContexts_;
    unsigned scriptNestingLevel_;
    HashMap<const char*, asITypeInfo*> objectTypes_;
    SharedPtr<ScriptResourceRouter> router_;
    Mutex moduleMutex_;
    bool executeConsoleCommands_;
    unsigned maxCallStackSize_;
    unsigned maxNestingLevel_;
    /// Resolved, each with a trailing slash.
    StringVector byteCodeFolders_;
    ScriptWatchdog watchdog_;
    PODVector<CScriptArray*> runArrays_;
    /// Script objects held by variants: address to the object's weak-reference flag (one reference each).
    HashMap<void*, asILockableSharedBool*> scriptObjectFlags_;
    /// The table size at which entries of destroyed objects are next dropped.
    unsigned scriptObjectPruneSize_;
    ScriptRegistrationStep registrationSteps_[NUM_REGISTRATION_STEPS];
    /// The step now running, whose errors the message callback counts; null outside registration.
    ScriptRegistrationStep* currentStep_;
};

/// Holds one watchdog run of the script subsystem (BeginRun to EndRun) for the life of a scope, also when the scope is
/// left by an exception; does nothing without a subsystem.
class ScriptRunScope
{
public:
    explicit ScriptRunScope(Script* script) : script_(script)
    {
        if (script_)
            script_->BeginRun();
    }
    ~ScriptRunScope()
    {
        if (script_)
            script_->EndRun();
    }
    ScriptRunScope(const ScriptRunScope&) = delete;
    ScriptRunScope& operator=(const ScriptRunScope&) = delete;

private:
    Script* script_;
};

/// Serves a script asked for as "X.as" (extension in any case) from "X.asc" when only that file exists; every other
/// name passes unchanged. Added to the resource cache by the script subsystem.
class ScriptResourceRouter : public ResourceRouter
{
    RUDI3R_OBJECT(ScriptResourceRouter, Object)

public:
    explicit ScriptResourceRouter(Context* context) : ResourceRouter(context) {}

    void Route(String& name, ResourceRequest requestType) override;
};

/// Supplies the last registration step ("mask::RegisterMaskAPI"), which belongs to the mask library above the engine;
/// without it the step stays pending. Takes effect for Script subsystems made afterwards; set it before the first.
void SetMaskAPIRegistration(void (*registerAPI)(asIScriptEngine*));

/// Registers the script file and script instance object factories with a context, without an engine (the first
/// two registration steps).
void RegisterScriptLibrary(Context* context);

}
