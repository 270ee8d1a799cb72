// The script-file mode: --file loaded as a script file resource with its includes or from byte code, its byte code
// saved, objects created and functions called with Variant arguments given as "type:value", reported as JSON.
#include "runner.h"

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Rudi3R;

namespace script_runner
{

namespace
{

/// The engine object behind "object" and "voidptr" arguments: not a script object, nor any script type.
class Stranger : public Rudi3R::Object
{
    RUDI3R_OBJECT(Stranger, Rudi3R::Object)

public:
    explicit Stranger(Context* context) : Rudi3R::Object(context) {}
};

/// "bool RunnerCall(const String&in declaration, int value)": the script file whose function is running calls its
/// own function with one int, as engine code does when it calls back into scripts.
bool RunnerCall(const String& declaration, int value)
{
    // Null when no script file's function is running, and the call then returns false, just as it
    // does when Execute fails; a script cannot tell the two apart.
    ScriptFile* file = GetScriptContextFile();
    return file && file->Execute(declaration, VariantVector{Variant(value)});
}

/// What the script-file mode keeps for its report, and the frame the runner is sending (0 before the first).
struct FileRun
{
    /// The cache holds it; the report reads it only while it lives.
    WeakPtr<ScriptFile> file;
    // Filled in before the load is checked, so the report can still name a file that did not load.
    String name;
    // These three hold finished JSON that the report prints as it stands. The empty arrays keep it
    // well formed when RunScriptFile returns before storing its results.
    std::string calls = "[]";
    std::string objects = "[]";
    std::string callAll = "[]";
    int frame = 0;
};

// One static record, made on first use, carries the results from RunScriptFile and RunFrames to
// PrintScriptFileReport. Each new run needs ResetFileRun first, or it would start with the
// previous run's values.
FileRun& Run()
{
    static FileRun run;
    return run;
}

// Scripts read 0 while RunScriptFile makes its calls, then 1 up to the frame count inside
// RunFrames. The last number stays until ResetFileRun.
int GetRunnerFrame()
{
    return Run().frame;
}

/// The listener operations and delayed calls of the script file whose function is running, for scripts that have
/// no event or script API registered.
void RunnerDelayedExecute(float delay, bool repeat, const String& declaration)
{
    if (ScriptFile* file = GetScriptContextFile())
        file->DelayedExecute(delay, repeat, declaration);
}

void RunnerClearDelayedExecute(const String& declaration)
{
    if (ScriptFile* file = GetScriptContextFile())
        file->ClearDelayedExecute(declaration);
}

void RunnerSubscribeToEvent(const String& eventName, const String& handlerName)
{
    // The name is hashed here and in the two functions below, so a script must spell an event the
    // same way to remove or find its handler.
    if (ScriptFile* file = GetScriptContextFile())
        file->AddEventHandler(StringHash(eventName), handlerName);
}

void RunnerUnsubscribeFromEvent(const String& eventName)
{
    if (ScriptFile* file = GetScriptContextFile())
        file->RemoveEventHandler(StringHash(eventName));
}

bool RunnerHasEventHandler(const String& eventName)
{
    ScriptFile* file = GetScriptContextFile();
    return file && file->HasEventHandler(StringHash(eventName));
}

// A script declaration paired with its C++ function. asFUNCTION drops the C++ signature, so
// AngelScript cannot check one against the other: change a parameter or return type on both sides
// together, or the call will misread its arguments.
struct RunnerFunction
{
    const char* declaration;
    asSFuncPtr function;
};

const RunnerFunction RUNNER_FUNCTIONS[] = {
    {"bool RunnerCall(const String&in, int)", asFUNCTION(RunnerCall)},
    {"int get_runnerFrame()", asFUNCTION(GetRunnerFrame)},
    {"void RunnerDelayedExecute(float, bool, const String&in)", asFUNCTION(RunnerDelayedExecute)},
    {"void RunnerClearDelayedExecute(const String&in)", asFUNCTION(RunnerClearDelayedExecute)},
    {"void RunnerSubscribeToEvent(const String&in, const String&in)", asFUNCTION(RunnerSubscribeToEvent)},
    {"void RunnerUnsubscribeFromEvent(const String&in)", asFUNCTION(RunnerUnsubscribeFromEvent)},
    {"bool RunnerHasEventHandler(const String&in)", asFUNCTION(RunnerHasEventHandler)},
};

// One "type:" word and the function that turns the text after the colon into a Variant. Only
// "object" and "voidptr" use the stranger; they ignore the text.
struct ArgumentType
{
    const char* name;
    void (*make)(Variant& out, const char* text, Rudi3R::Object* stranger);
};

// Numbers are read as far as they parse: "int:12x" gives 12 and "int:x" gives 0, neither counted
// as a bad argument. For "bool" just the exact text "true" is true. The casts in the last two rows
// choose which kind of pointer the Variant holds.
const ArgumentType ARGUMENT_TYPES[] = {
    {"string", [](Variant& out, const char* text, Rudi3R::Object*) { out = String(text); }},
    {"int", [](Variant& out, const char* text, Rudi3R::Object*) { out = (int)strtol(text, nullptr, 10); }},
    {"float", [](Variant& out, const char* text, Rudi3R::Object*) { out = strtof(text, nullptr); }},
    {"double", [](Variant& out, const char* text, Rudi3R::Object*) { out = strtod(text, nullptr); }},
    {"bool", [](Variant& out, const char* text, Rudi3R::Object*) { out = String(text) == "true"; }},
    {"none", [](Variant& out, const char*, Rudi3R::Object*) { out.Clear(); }},
    {"object", [](Variant& out, const char*, Rudi3R::Object* stranger) { out = static_cast<RefCounted*>(stranger); }},
    {"voidptr", [](Variant& out, const char*, Rudi3R::Object* stranger) { out = static_cast<void*>(stranger); }},
};

// Splits at the first colon, so a value may contain more of them: "string:a:b" becomes type
// "string" with value "a:b". Without a colon the whole text is the type and the value is empty,
// which is how plain "none" works. An unknown type returns false and leaves out untouched.
bool MakeArgument(const std::string& text, Rudi3R::Object* stranger, Variant& out)
{
    size_t colon = text.find(':');
    std::string type = text.substr(0, colon);
    const char* value = colon == std::string::npos ? "" : text.c_str() + colon + 1;
    for (const ArgumentType& argumentType : ARGUMENT_TYPES)
    {
        if (type == argumentType.name)
        {
            argumentType.make(out, value, stranger);
            return true;
        }
    }
    return false;
}

// One entry per module function in index order, so a section appears as often as it has functions.
// A function without a section gives a JSON null.
std::string SectionsJson(asIScriptModule* module)
{
    std::string out = "[";
    for (asUINT i = 0; i < module->GetFunctionCount(); ++i)
    {
        const char* section = module->GetFunctionByIndex(i)->GetScriptSectionName();
        out += (i ? "," : "") + (section ? JsonString(section) : std::string("null"));
    }
    return out + "]";
}

/// Each function of the prefix as a script-file call, read from the context of nesting level 0 before it is
/// unprepared (so the call ends, and with it the run, as any engine call into the file does).
std::vector<CallResult> CallAllOfFile(Script* script, ScriptFile* file, const std::string& prefix)
{
    std::vector<CallResult> results;
    asIScriptModule* module = file->GetScriptModule();
    // A null module gives an empty list.
    for (asUINT i = 0; module && i < module->GetFunctionCount(); ++i)
    {
        asIScriptFunction* func = module->GetFunctionByIndex(i);
        // Functions with parameters are skipped because the call below passes none.
        if (strncmp(func->GetName(), prefix.c_str(), prefix.size()) != 0 || func->GetParamCount() != 0)
            continue;
        // The final false leaves the context prepared after the call, so ReadCallResult can still
        // read it; the Unprepare below must therefore follow the reading.
        bool ran = file->Execute(func, VariantVector(), false);
        const PODVector<asIScriptContext*>& contexts = script->GetScriptFileContexts();
        if (!ran || contexts.Empty())
        {
            // A call that could not be made still gets an entry, marked as an error, so every
            // matching function shows up in the report.
            CallResult refused;
            refused.declaration = func->GetDeclaration(true, false, false);
            refused.state = asEXECUTION_ERROR;
            results.push_back(refused);
            continue;
        }
        results.push_back(ReadCallResult(contexts[0], func));
        contexts[0]->Unprepare();
    }
    return results;
}

}

// Returns 0 when all went well, 1 when the load, the saving, an object or a requested call failed,
// and 2 for a bad argument. After a successful load, a failure worth 1 does not stop the steps
// that follow.
int RunScriptFile(Context* context, const RunnerOptions& options)
{
    asIScriptEngine* engine = context->GetSubsystem<Script>()->GetScriptEngine();
    // Must come before the script is loaded: compiling resolves names against what the engine has
    // registered by then.
    for (const RunnerFunction& function : RUNNER_FUNCTIONS)
        engine->RegisterGlobalFunction(function.declaration, function.function, asCALL_CDECL);

    // Named after the file the cache serves, so a script asked for as "X.as" and found as "X.asc" says so.
    ResourceCache* cache = context->GetSubsystem<ResourceCache>();
    SharedPtr<File> found = cache->GetFile(options.file.c_str());
    String name = found ? found->GetName() : String(options.file.c_str());
    found.Reset();
    SharedPtr<ScriptFile> file(cache->GetResource<ScriptFile>(name));
    Run().name = name;
    Run().file = file;
    if (!file)
        return 1;
    // UseViewportFromSetup finds the script through this default, so it has to run after this
    // function.
    context->GetSubsystem<Script>()->SetDefaultScriptFile(file);

    int exitCode = 0;
    if (!options.saveByteCode.empty())
    {
        File out(context, options.saveByteCode.c_str(), FILE_WRITE);
        if (!out.IsOpen() || !file->SaveByteCode(out))
        {
            fprintf(stderr, "script_runner: could not save byte code to %s\n", options.saveByteCode.c_str());
            exitCode = 1;
        }
    }

    // Lives until the function returns, because "voidptr" arguments carry a bare pointer to it
    // that must stay valid through the calls.
    SharedPtr<Stranger> stranger(new Stranger(context));
    std::string objects = "[";
    for (size_t i = 0; i < options.createObjects.size(); ++i)
    {
        asIScriptObject* object = file->CreateObject(options.createObjects[i].c_str());
        objects += (i ? "," : "") + std::string("{\"class\":") + JsonString(options.createObjects[i]) +
                   ",\"created\":" + (object ? "true" : "false") + "}";
        // CreateObject hands over a reference, which is given back here; the object is made only
        // to see whether it can be.
        if (object)
            object->Release();
        else
            exitCode = 1;
    }
    objects += "]";

    std::string calls = "[";
    for (size_t i = 0; i < options.calls.size(); ++i)
    {
        const CallRequest& call = options.calls[i];
        VariantVector arguments;
        for (const std::string& text : call.arguments)
        {
            Variant argument;
            if (!MakeArgument(text, stranger, argument))
            {
                // Ends the mode at once. Earlier calls have already run, but their results are not
                // stored, so the report shows empty arrays.
                fprintf(stderr, "script_runner: bad argument '%s' (type:value)\n", text.c_str());
                return 2;
            }
            arguments.Push(argument);
        }
        bool ran = file->Execute(call.declaration.c_str(), arguments);
        calls += (i ? "," : "") + std::string("{\"declaration\":") + JsonString(call.declaration) +
                 ",\"result\":" + (ran ? "true" : "false") + "}";
        if (!ran)
            exitCode = 1;
    }
    calls += "]";

    Run().calls = calls;
    Run().objects = objects;
    // Runs after the requested calls and so sees the globals as they left them. Its failures
    // appear in the report but do not change the exit code.
    if (!options.callAllPrefix.empty())
        Run().callAll = CallResultsJson(CallAllOfFile(context->GetSubsystem<Script>(), file, options.callAllPrefix));
    return exitCode;
}

void RunFrames(Context* context, const RunnerOptions& options)
{
    static const StringHash FRAME_EVENTS[] = {E_UPDATE, E_POSTUPDATE, E_RENDERUPDATE, E_POSTRENDERUPDATE};
    SharedPtr<Stranger> sender(new Stranger(context));
    for (int frame = 1; frame <= options.frames; ++frame)
    {
        // Set before the events go out, so handlers that ask for the frame number get the current
        // one.
        Run().frame = frame;
        // The listed steps repeat: with steps 0.01 and 0.02, frames 1, 2 and 3 take 0.01, 0.02 and
        // 0.01. The test for an empty list also keeps the modulo from dividing by zero.
        double timeStep = options.timeSteps.empty() ? options.timeStep
                                                    : options.timeSteps[(frame - 1) % options.timeSteps.size()];
        BeginGraphicsFrame(context, timeStep);
        for (StringHash eventType : FRAME_EVENTS)
        {
            // Built anew for each event, so nothing a handler writes into it reaches the next one.
            VariantMap eventData;
            eventData[Update::P_TIMESTEP] = timeStep;
            sender->SendEvent(eventType, eventData);
        }
        DrawGraphicsFrame(context);
    }
}

void PrintScriptFileReport(const RunnerOptions& options)
{
    if (!options.json)
        return;
    // Null if the load failed or the cache has since let the file go; both are reported as not
    // compiled.
    ScriptFile* file = Run().file.Get();
    if (!file)
    {
        printf("{\"file\":%s,\"compiled\":false}\n", JsonString(Run().name.CString()).c_str());
        fflush(stdout);
        return;
    }
    asIScriptModule* module = file->GetScriptModule();
    // The strings behind these c_str() calls are temporaries that last until the end of this
    // statement, so the pointers must not be stored and used after it.
    printf("{\"file\":%s,\"compiled\":%s,\"memoryUse\":%u,\"lookups\":%u,\"cachedFunctions\":%u,\"calls\":%s,"
           "\"objects\":%s,\"call_all\":%s,\"globals\":%s%s%s}\n",
           JsonString(file->GetName().CString()).c_str(), file->IsCompiled() ? "true" : "false", file->GetMemoryUse(),
           file->GetNumModuleLookups(), file->GetNumCachedFunctions(), Run().calls.c_str(), Run().objects.c_str(),
           Run().callAll.c_str(), module ? GlobalsJson(module).c_str() : "{}", options.listSections ? ",\"sections\":" : "",
           options.listSections && module ? SectionsJson(module).c_str() : "");
    fflush(stdout);
}

void ResetFileRun()
{
    Run() = FileRun();
}

}
