#include "Rudi3R/scripting/Script.h"

#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Container/StableVector.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/CoreAPI.h"
#include "Rudi3R/scripting/GraphicsAPI.h"
#include "Rudi3R/scripting/IOAPI.h"
#include "Rudi3R/scripting/MathAPI.h"
#include "Rudi3R/scripting/ResourceAPI.h"
#include "Rudi3R/scripting/SceneAPI.h"
#include "Rudi3R/scripting/ScriptAPI.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"
#include "Rudi3R/scripting/ScriptPendingAPI.h"

#include <angelscript.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace Rudi3R
{

namespace
{

// The script engine's memory (script objects, arrays, its own bookkeeping) counts against the memory budget entered on
// the thread that takes it. Nothing is refused here (the library does not expect its allocator to fail); the arrays
// check their requests before they ask (CScriptArray::AllocBuffer), so what an allocation here adds is the small
// objects' share.
void* BudgetedScriptAlloc(size_t size)
{
    void* memory = malloc(size);
    if (memory)
        if (MemoryBudget* budget = GetThreadMemoryBudget())
            budget->Charge(malloc_usable_size(memory));
    return memory;
}

void BudgetedScriptFree(void* memory)
{
    if (memory)
        if (MemoryBudget* budget = GetThreadMemoryBudget())
            budget->Credit(malloc_usable_size(memory));
    free(memory);
}

// A C++ exception out of a bound function becomes the script's exception, with the refusal's own text when the
// memory budget refused an allocation.
void TranslateAppException(asIScriptContext* context, void*)
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        MemoryBudget* budget = GetThreadMemoryBudget();
        context->SetException(budget && budget->HasRefused() ? budget->GetRefusal() : "Out of memory");
    }
    catch (const std::exception& e)
    {
        context->SetException(e.what());
    }
    catch (...)
    {
        context->SetException("Caught an exception from the application");
    }
}

/// One registration step: a context-level registration (object factories) or an engine-level one; neither when the
/// step's function is not part of this build yet.
struct RegistrationFunction
{
    const char* name_;
    void (*context_)(Context*);
    void (*engine_)(asIScriptEngine*);
};

/// The fixed order: a type must exist before a later declaration names it.
const RegistrationFunction REGISTRATION_ORDER[Script::NUM_REGISTRATION_STEPS] = {
    {"ScriptFile::RegisterObject", ScriptFile::RegisterObject, nullptr},
    {"ScriptInstance::RegisterObject", ScriptInstance::RegisterObject, nullptr},
    {"RegisterArray", nullptr, RegisterArray},
    {"RegisterString", nullptr, RegisterString},
    {"RegisterDictionary", nullptr, RegisterDictionary},
    {"RegisterScriptInterfaceAPI", nullptr, RegisterScriptInterfaceAPI},
    {"RegisterMathAPI", nullptr, RegisterMathAPI},
    {"RegisterCoreAPI", nullptr, RegisterCoreAPI},
    {"RegisterIOAPI", nullptr, RegisterIOAPI},
    {"RegisterResourceAPI", nullptr, RegisterResourceAPI},
    {"RegisterSceneAPI", nullptr, RegisterSceneAPI},
    {"RegisterGraphicsAPI", nullptr, RegisterGraphicsAPI},
    {"RegisterScriptAPI", nullptr, RegisterScriptAPI},
    {"mask::RegisterMaskAPI", nullptr, nullptr},
};

/// Steps whose declarations name script types of earlier steps, with the test that those are there. While one is
/// missing (its step is not part of this build yet) the step waits as pending rather than registering half its
/// members.
struct StepPrerequisite
{
    const char* name_;
    bool (*ready_)(asIScriptEngine*);
};

const StepPrerequisite STEP_PREREQUISITES[] = {
    {"RegisterSceneAPI", SceneAPITypesRegistered},
    {"RegisterScriptAPI", ScriptAPITypesRegistered},
};

bool PrerequisitesRegistered(const char* name, asIScriptEngine* engine)
{
    for (const StepPrerequisite& prerequisite : STEP_PREREQUISITES)
    {
        if (strcmp(prerequisite.name_, name) == 0)
            return prerequisite.ready_(engine);
    }
    return true;
}

/// The script-object table is first searched for destroyed objects at this size.
const unsigned MIN_SCRIPT_OBJECT_PRUNE_SIZE = 64;

/// The steps that register with a context rather than an engine.
const unsigned NUM_CONTEXT_STEPS = 2;

/// The last step's function, supplied by the library above the engine that defines it.
void (*maskAPIRegistration)(asIScriptEngine*) = nullptr;

/// Runs one step; false when it is pending.
bool RunRegistration(unsigned index, Context* context, asIScriptEngine* engine)
{
    const RegistrationFunction& function = REGISTRATION_ORDER[index];
    if (index == Script::NUM_REGISTRATION_STEPS - 1 && maskAPIRegistration)
        maskAPIRegistration(engine);
    else if (function.context_)
        function.context_(context);
    else if (function.engine_ && PrerequisitesRegistered(function.name_, engine))
        function.engine_(engine);
    else
    {
        RegisterPendingScriptAPI(index + 1, function.name_);
        return false;
    }
    return true;
}

/// The absolute path with symbolic links and "." or ".." resolved; empty when it does not exist.
String ResolvedPath(const String& path)
{
    char* resolved = realpath(path.CString(), nullptr);
    if (!resolved)
        return String();
    String result(resolved);
    free(resolved);
    return result;
}

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

}

void SetMaskAPIRegistration(void (*registerAPI)(asIScriptEngine*))
{
    maskAPIRegistration = registerAPI;
}

Script::Script(Context* context) : Script(context, ANGELSCRIPT_VERSION)
{
}

Script::Script(Context* context, unsigned libraryVersion)
    : Object(context), scriptEngine_(nullptr), immediateContext_(nullptr), lineModule_(nullptr), scriptNestingLevel_(0),
      executeConsoleCommands_(false), maxCallStackSize_(DEFAULT_MAX_CALL_STACK_SIZE),
      maxNestingLevel_(DEFAULT_MAX_NESTING_LEVEL), scriptObjectPruneSize_(MIN_SCRIPT_OBJECT_PRUNE_SIZE),
      currentStep_(nullptr)
{
    // Scripts hold plain pointers into billboard, frame and custom geometry vertex lists: while a Script lives, their
    // storage is recycled only for records of the same kind, never handed back to the heap.
    RetainStableStorage();
    for (unsigned i = 0; i < NUM_REGISTRATION_STEPS; ++i)
        registrationSteps_[i] = {i + 1, REGISTRATION_ORDER[i].name_, SCRIPT_STEP_NOT_RUN, 0};

    // The library refuses any version but its own, so the engine is asked for the version this build compiled
    // against (the one the scripts were first written for gives none).
    static const int memoryFunctionsSet = asSetGlobalMemoryFunctions(BudgetedScriptAlloc, BudgetedScriptFree);
    (void)memoryFunctionsSet;
    scriptEngine_ = asCreateScriptEngine(libraryVersion);
    if (!scriptEngine_)
    {
        Log::Write(LOG_ERROR, "Could not create AngelScript engine");
        return;
    }
    Log::Write(LOG_INFO, ToString("AngelScript %s (%s)", asGetLibraryVersion(), String(asGetLibraryOptions()).Trimmed().CString()));

    scriptEngine_->SetUserData(this);
    scriptEngine_->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
    scriptEngine_->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, 1);
    scriptEngine_->SetEngineProperty(asEP_ALLOW_IMPLICIT_HANDLE_TYPES, 1);
    scriptEngine_->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
    // In the library's default mode registered get_/set_ functions are no properties unless declared with the
    // "property" keyword, and every binding here relies on them being properties.
    scriptEngine_->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    // Unlimited by default, so a runaway recursion would take all memory before anything stopped it.
    scriptEngine_->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, maxCallStackSize_);
    scriptEngine_->SetMessageCallback(asMETHOD(Script, MessageCallback), this, asCALL_THISCALL);
    scriptEngine_->SetTranslateAppExceptionCallback(asFUNCTION(TranslateAppException), nullptr, asCALL_CDECL);

    immediateContext_ = CreateContext();

    RunRegistrationSteps();

    SetExecuteConsoleCommands(true);

    if (ResourceCache* cache = GetSubsystem<ResourceCache>())
    {
        router_ = new ScriptResourceRouter(context_);
        cache->AddResourceRouter(router_, false);
    }
}

Script::~Script()
{
    for (HashMap<void*, asILockableSharedBool*>::Iterator i = scriptObjectFlags_.Begin(); i != scriptObjectFlags_.End(); ++i)
        i->second_->Release();
    scriptObjectFlags_.Clear();
    for (CScriptArray* array : runArrays_)
        array->Release();
    runArrays_.Clear();
    if (immediateContext_)
        immediateContext_->Release();
    for (asIScriptContext* scriptFileContext : scriptFileContexts_)
        scriptFileContext->Release();
    scriptFileContexts_.Clear();
    if (scriptEngine_)
        scriptEngine_->Release();
    if (router_)
    {
        if (ResourceCache* cache = GetSubsystem<ResourceCache>())
            cache->RemoveResourceRouter(router_);
    }
    // The library keeps per-thread data that would otherwise stay until the thread ends (or leak when it is not
    // the library's own).
    asThreadCleanup();
    ReleaseStableStorage();
}

void Script::RunRegistrationSteps()
{
    for (unsigned i = 0; i < NUM_REGISTRATION_STEPS; ++i)
    {
        currentStep_ = &registrationSteps_[i];
        currentStep_->state_ = RunRegistration(i, context_, scriptEngine_) ? SCRIPT_STEP_DONE : SCRIPT_STEP_PENDING;
    }
    currentStep_ = nullptr;
}

unsigned Script::GetRegistrationErrors() const
{
    unsigned errors = 0;
    for (const ScriptRegistrationStep& step : registrationSteps_)
        errors += step.errors_;
    return errors;
}

bool Script::Execute(const String& line)
{
    if (!scriptEngine_ || !immediateContext_)
        return false;
    ClearObjectTypeCache();

    String code = "void f(){\n" + line + ";\n}";
    asIScriptModule* module;
    {
        MutexLock lock(moduleMutex_);
        ScriptFile* file = defaultScriptFile_.Get();
        module = file && file->GetScriptModule() ? file->GetScriptModule()
                                                 : scriptEngine_->GetModule("ExecuteImmediate", asGM_CREATE_IF_NOT_EXISTS);
    }
    if (!module)
        return false;

    // The wrapper's first line is row 0, so messages about the line itself name row 1.
    asIScriptFunction* function = nullptr;
    if (module->CompileFunction("", code.CString(), -1, 0, &function) < 0)
        return false;
    if (immediateContext_->Prepare(function) < 0)
    {
        function->Release();
        return false;
    }
    watchdog_.Enter();
    // A line run from inside a running line is refused at Prepare, so one module at a time is enough.
    lineModule_ = module;
    int result = immediateContext_->Execute();
    lineModule_ = nullptr;
    watchdog_.Leave();
    ReleaseRunArrays();
    immediateContext_->Unprepare();
    function->Release();
    return result >= 0;
}

void Script::SetDefaultScriptFile(ScriptFile* file)
{
    defaultScriptFile_ = file;
}

ScriptFile* Script::GetDefaultScriptFile() const
{
    return defaultScriptFile_.Get();
}

void Script::SetByteCodeFolders(const StringVector& folders)
{
    byteCodeFolders_.Clear();
    for (const String& folder : folders)
    {
        String resolved = ResolvedPath(folder);
        if (resolved.Empty())
            continue;
        if (!resolved.EndsWith("/"))
            resolved += '/';
        byteCodeFolders_.Push(resolved);
    }
}

bool Script::IsTrustedByteCodeSource(const Deserializer& source) const
{
    const File* file = dynamic_cast<const File*>(&source);
    if (!file || file->IsPackaged())
        return false;
    String path = ResolvedPath(file->GetOpenPath());
    for (const String& folder : byteCodeFolders_)
    {
        if (path.StartsWith(folder))
            return true;
    }
    return false;
}

void Script::SetDefaultScene(Scene* scene)
{
    defaultScene_ = scene;
}

Scene* Script::GetDefaultScene() const
{
    return defaultScene_.Get();
}

void Script::SetExecuteConsoleCommands(bool enable)
{
    if (enable == executeConsoleCommands_)
        return;
    executeConsoleCommands_ = enable;
    if (enable)
        SubscribeToEvent(E_CONSOLECOMMAND, RUDI3R_HANDLER(Script, HandleConsoleCommand));
    else
        UnsubscribeFromEvent(E_CONSOLECOMMAND);
}

String Script::GetCallStack(asIScriptContext* context)
{
    if (!context)
        return String();
    String text("AngelScript callstack:\n");
    for (asUINT level = 0; level < context->GetCallstackSize(); ++level)
    {
        const char* section = nullptr;
        int column = 0;
        int row = context->GetLineNumber(level, &column, &section);
        asIScriptFunction* function = context->GetFunction(level);
        text.AppendWithFormat("\t%s:%s:%d,%d\n", OrEmpty(section),
                              function ? OrEmpty(function->GetDeclaration(true, false, false)) : "", row, column);
    }
    return text;
}

asIScriptContext* Script::CreateContext()
{
    asIScriptContext* context = scriptEngine_->CreateContext();
    if (!context)
        return nullptr;
    context->SetExceptionCallback(asMETHOD(Script, ExceptionCallback), this, asCALL_THISCALL);
    watchdog_.Watch(context);
    return context;
}

asIScriptContext* Script::GetScriptFileContext()
{
    if (!scriptEngine_)
        return nullptr;
    // Each level holds a native stack frame of the engine call that nested it, so an endless script-to-engine
    // recursion would otherwise end in a crash.
    if (scriptNestingLevel_ >= maxNestingLevel_)
    {
        Log::Write(LOG_ERROR, ToString("Script call refused: nesting level %u reaches the limit of %u", scriptNestingLevel_,
                                       maxNestingLevel_));
        return nullptr;
    }
    while (scriptNestingLevel_ >= scriptFileContexts_.Size())
    {
        asIScriptContext* context = CreateContext();
        if (!context)
            return nullptr;
        scriptFileContexts_.Push(context);
    }
    return scriptFileContexts_[scriptNestingLevel_];
}

void Script::IncScriptNestingLevel()
{
    ++scriptNestingLevel_;
    watchdog_.Enter();
}

void Script::DecScriptNestingLevel()
{
    if (!scriptNestingLevel_)
        return;
    --scriptNestingLevel_;
    watchdog_.Leave();
    ReleaseRunArrays();
}

void Script::KeepScriptObjectFlag(asIScriptObject* object)
{
    asILockableSharedBool* flag = object->GetWeakRefFlag();
    if (!flag)
        return;
    HashMap<void*, asILockableSharedBool*>::Iterator entry = scriptObjectFlags_.Find(object);
    if (entry != scriptObjectFlags_.End())
    {
        // The same object, or a new one where a destroyed object lived.
        if (entry->second_ == flag)
            return;
        entry->second_->Release();
        flag->AddRef();
        entry->second_ = flag;
        return;
    }
    if (scriptObjectFlags_.Size() >= scriptObjectPruneSize_)
    {
        for (HashMap<void*, asILockableSharedBool*>::Iterator i = scriptObjectFlags_.Begin(); i != scriptObjectFlags_.End();)
        {
            if (i->second_->Get())
            {
                i->second_->Release();
                i = scriptObjectFlags_.Erase(i);
            }
            else
                ++i;
        }
        scriptObjectPruneSize_ = Max(MIN_SCRIPT_OBJECT_PRUNE_SIZE, 2 * scriptObjectFlags_.Size());
    }
    flag->AddRef();
    scriptObjectFlags_[object] = flag;
}

bool Script::IsScriptObjectAlive(void* address) const
{
    HashMap<void*, asILockableSharedBool*>::ConstIterator entry = scriptObjectFlags_.Find(address);
    return entry != scriptObjectFlags_.End() && !entry->second_->Get();
}

bool Script::IsScriptObjectGone(void* address) const
{
    HashMap<void*, asILockableSharedBool*>::ConstIterator entry = scriptObjectFlags_.Find(address);
    return entry != scriptObjectFlags_.End() && entry->second_->Get();
}

void Script::ReleaseAfterRun(CScriptArray* array)
{
    if (array)
        runArrays_.Push(array);
}

void Script::ReleaseRunArrays()
{
    if (watchdog_.IsRunning() || runArrays_.Empty())
        return;
    PODVector<CScriptArray*> arrays;
    arrays.Swap(runArrays_);
    for (CScriptArray* array : arrays)
        array->Release();
}

void Script::SetMaxCallStackSize(unsigned size)
{
    maxCallStackSize_ = size;
    if (scriptEngine_)
        scriptEngine_->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, size);
}

void Script::SetWatchdogBudget(unsigned milliseconds)
{
    watchdog_.SetBudget(milliseconds);
    auto apply = [this](asIScriptContext* context) {
        if (!context)
            return;
        if (watchdog_.IsEnabled())
            watchdog_.Watch(context);
        else
            context->ClearLineCallback();
    };
    apply(immediateContext_);
    for (asIScriptContext* scriptFileContext : scriptFileContexts_)
        apply(scriptFileContext);
}

asITypeInfo* Script::GetObjectType(const char* declaration)
{
    auto i = objectTypes_.Find(declaration);
    if (i != objectTypes_.End())
        return i->second_;
    if (!scriptEngine_)
        return nullptr;
    asITypeInfo* type = scriptEngine_->GetTypeInfoById(scriptEngine_->GetTypeIdByDecl(declaration));
    objectTypes_[declaration] = type;
    return type;
}

void Script::ClearObjectTypeCache()
{
    objectTypes_.Clear();
}

void Script::MessageCallback(const asSMessageInfo* msg)
{
    String text = ToString("%s:%d,%d %s", OrEmpty(msg->section), msg->row, msg->col, OrEmpty(msg->message));
    switch (msg->type)
    {
    case asMSGTYPE_ERROR:
        Log::Write(LOG_ERROR, text);
        if (currentStep_)
            ++currentStep_->errors_;
        break;
    case asMSGTYPE_WARNING:
        Log::Write(LOG_WARNING, text);
        break;
    default:
        Log::Write(LOG_INFO, text);
        break;
    }
}

void Script::ExceptionCallback(asIScriptContext* context)
{
    asIScriptFunction* function = context->GetExceptionFunction();
    String message = ToString("- Exception '%s' in '%s'\n%s", OrEmpty(context->GetExceptionString()),
                              function ? OrEmpty(function->GetDeclaration(true, false, false)) : "",
                              GetCallStack(context).CString());
    asSMessageInfo msg;
    const char* section = nullptr;
    int column = 0;
    msg.row = context->GetExceptionLineNumber(&column, &section);
    msg.col = column;
    msg.section = OrEmpty(section);
    msg.type = asMSGTYPE_ERROR;
    msg.message = message.CString();
    MessageCallback(&msg);
}

void Script::HandleConsoleCommand(StringHash eventType, VariantMap& eventData)
{
    if (eventData[ConsoleCommand::P_ID].GetString() == GetTypeName())
        Execute(eventData[ConsoleCommand::P_COMMAND].GetString());
}

void ScriptResourceRouter::Route(String& name, ResourceRequest requestType)
{
    if (GetExtension(name, true) != ".as")
        return;
    String byteCodeName = ReplaceExtension(name, ".asc");
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (cache && !cache->Exists(name) && cache->Exists(byteCodeName))
        name = byteCodeName;
}

void RegisterScriptLibrary(Context* context)
{
    for (unsigned i = 0; i < NUM_CONTEXT_STEPS; ++i)
        RunRegistration(i, context, nullptr);
}

}
