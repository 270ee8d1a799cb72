// The engine mode: a real engine context (log to standard output at DEBUG level without time stamps, file system,
// time, resource cache and the script subsystem) in which functions are defined, lines run and an event is sent;
// and the reports of the script library and of the subsystem's registration steps.
#include "runner.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptPendingAPI.h"

#include <angelscript.h>

#include <chrono>
#include <cstdio>

using namespace Rudi3R;

namespace script_runner
{

namespace
{

/// The sender of events given on the command line.
class CommandLine : public Object
{
    RUDI3R_OBJECT(CommandLine, Object)

public:
    explicit CommandLine(Context* context) : Object(context) {}
};

// Pairs a type's spelling on the command line with its variant type. The table is read both ways:
// ParseParameter goes from name to type, TypeName from type to name.
struct ParameterType
{
    const char* name;
    VariantType type;
};

const ParameterType PARAMETER_TYPES[] = {
    {"string", VAR_STRING},
    {"int", VAR_INT},
    {"float", VAR_FLOAT},
    {"bool", VAR_BOOL},
};

/// "key=type:value" into the map; false for a malformed parameter or an unknown type.
bool ParseParameter(const std::string& text, VariantMap& eventData)
{
    size_t equals = text.find('=');
    // The colon is searched for after the equals sign, and the value takes all that follows it.
    // "path=string:C:x" has its equals sign at 4 and its colon at 11, so the key is "path", the
    // type "string" and the value "C:x".
    size_t colon = equals == std::string::npos ? std::string::npos : text.find(':', equals);
    // An empty key is refused, but an empty value is not: "name=string:" passes.
    if (equals == std::string::npos || equals == 0 || colon == std::string::npos)
        return false;
    String key(text.substr(0, equals).c_str());
    String type(text.substr(equals + 1, colon - equals - 1).c_str());
    String value(text.substr(colon + 1).c_str());
    for (const ParameterType& parameterType : PARAMETER_TYPES)
    {
        if (type != parameterType.name)
            continue;
        Variant parsed;
        parsed.FromString(parameterType.type, value);
        // The map is keyed by the hash of the name, so a key given twice keeps the last value.
        eventData[StringHash(key)] = parsed;
        return true;
    }
    return false;
}

// Gives "none" for a type outside the table, which a printed value can have if a handler stored
// something else under its key.
const char* TypeName(const Variant& value)
{
    for (const ParameterType& parameterType : PARAMETER_TYPES)
        if (value.GetType() == parameterType.type)
            return parameterType.name;
    return "none";
}

// Parses all parameters before sending, so one bad parameter means that no event goes out. The map
// given to the event is read again afterwards and printed in command-line order, which shows
// values that handlers changed.
bool SendEvent(Context* context, const RunnerOptions& request)
{
    VariantMap eventData;
    for (const std::string& parameter : request.eventParameters)
    {
        if (!ParseParameter(parameter, eventData))
        {
            fprintf(stderr, "script_runner: bad event parameter '%s' (key=type:value, type string, int, float or bool)\n",
                    parameter.c_str());
            return false;
        }
    }
    SharedPtr<CommandLine> sender(new CommandLine(context));
    sender->SendEvent(StringHash(request.eventName.c_str()), eventData);
    for (const std::string& parameter : request.eventParameters)
    {
        // Splits at the first equals sign, as ParseParameter does. The sign is sure to be there,
        // since the parameter has already been parsed.
        std::string key = parameter.substr(0, parameter.find('='));
        const Variant& value = eventData[StringHash(key.c_str())];
        printf("%s=%s:%s\n", key.c_str(), TypeName(value), value.ToString().CString());
    }
    return true;
}

const char* StateName(ScriptRegistrationState state)
{
    switch (state)
    {
    case SCRIPT_STEP_DONE:
        return "done";
    case SCRIPT_STEP_PENDING:
        return "pending";
    default:
        return "not run";
    }
}

/// The category map straight from the context, so that a checker can sort it itself.
void PrintCategories(Context* context)
{
    std::string out;
    for (const auto& category : context->GetObjectCategories())
    {
        // The text is empty just before the first category, so that one gets the opening brace and
        // the later ones a comma. The closing brace is added on printing, and a context without
        // categories gives "{}".
        out += out.empty() ? "{" : ",";
        out += JsonString(category.first_.CString()) + ":[";
        bool first = true;
        for (StringHash type : category.second_)
        {
            // Types without a factory are left out. This is why the comma depends on a flag and
            // not on the position: with the first of three types skipped, the list still starts
            // without a comma.
            if (!context->GetFactoryTypeInfo(type))
                continue;
            out += (first ? "" : ",") + JsonString(context->GetTypeName(type).CString());
            first = false;
        }
        out += "]";
    }
    printf("categories %s}\n", out.empty() ? "{" : out.c_str());
}

void PrintRegistrationReport(const Script& script)
{
    for (unsigned i = 0; i < Script::NUM_REGISTRATION_STEPS; ++i)
    {
        const ScriptRegistrationStep& step = script.GetRegistrationSteps()[i];
        printf("step %u %s: %s\n", step.number_, step.name_, StateName(step.state_));
    }
    printf("pending steps are logged by %s\n", PENDING_SCRIPT_API_SOURCE);
    printf("registration errors: %u\n", script.GetRegistrationErrors());
}

/// Releases the script files and then the script subsystem while the log still writes: their destructors, the
/// collector's work and the engine's shutdown are script code the watchdog cuts too. False (reported) when it cut
/// some.
bool ClearScripts(Context* context)
{
    // The count covers the whole process, so cuts from earlier script runs are already in it.
    // Comparing it before and after isolates those made while clearing.
    unsigned aborts = ScriptWatchdog::GetProcessAbortCount();
    context->GetSubsystem<ResourceCache>()->ReleaseAllResources(true);
    // The caller's script and engine pointers must not be used after this.
    context->RemoveSubsystem(Script::GetTypeStatic());
    bool cut = ScriptWatchdog::GetProcessAbortCount() != aborts;
    if (cut)
        fprintf(stderr, "script_runner: clearing the scripts was cut by the watchdog\n");
    return !cut;
}

}

int RunLibraryInfo()
{
    printf("version: %s\n", asGetLibraryVersion());
    // The library's option list can begin with a space, which trimming removes.
    printf("options: %s\n", String(asGetLibraryOptions()).Trimmed().CString());
    return 0;
}

// Setup errors return 2 at once. Failures of the script file or of a line are kept in exitCode
// instead, so that the later steps and reports still run. The order of the steps matters:
// subsystems first, then registration and limits, then the file, the definitions, the lines, the
// frames and the event, and the clearing last.
int RunEngine(const RunnerOptions& request)
{
    // Comes before the engine objects are created, since the engine tells its main thread from
    // others by this mark.
    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    Log* log = new Log(context.Get());
    // The context takes ownership of each subsystem registered here; the raw pointers stay valid
    // for as long as it keeps them.
    context->RegisterSubsystem(log);
    log->SetLevel(LOG_DEBUG);
    log->SetTimeStamp(false);
    FileSystem* fileSystem = new FileSystem(context.Get());
    context->RegisterSubsystem(fileSystem);
    for (const std::string& path : request.allowPaths)
        fileSystem->RegisterPath(path.c_str());
    if (!request.scratchDir.empty())
        fileSystem->SetScriptScratchDir(request.scratchDir.c_str());
    context->RegisterSubsystem(new Time(context.Get()));
    ResourceCache* cache = new ResourceCache(context.Get());
    context->RegisterSubsystem(cache);
    if (!request.resourceDir.empty() && !cache->AddResourceDir(request.resourceDir.c_str(), 0))
    {
        fprintf(stderr, "script_runner: cannot use %s as a resource folder\n", request.resourceDir.c_str());
        return 2;
    }
    // The object factories the mask renderer's context has, so that scripts can create scene objects by name.
    RegisterSceneLibrary(context.Get());
    RegisterGraphicsLibrary(context.Get());
    if (!request.graphics.empty() && !StartGraphics(context.Get(), request.graphics))
        return 2;
    Script* script = new Script(context.Get());
    context->RegisterSubsystem(script);
    // Printed before the engine is checked, so the report is available even when there is no
    // script engine and the run ends.
    if (request.registrationReport)
        PrintRegistrationReport(*script);
    asIScriptEngine* engine = script->GetScriptEngine();
    if (!engine)
        return 1;
    // The hook is optional. It has to run before any script is compiled, because a script can use
    // just the types and functions registered by then.
    if (extraRegistrations)
        extraRegistrations(context.Get(), engine);
    // A negative number means that the option was not given and the subsystem's own setting stays.
    // Zero is passed on as a real value; the two limits below work the same way.
    if (request.budgetMs >= 0)
        script->SetWatchdogBudget((unsigned)request.budgetMs);
    if (request.maxCallStack >= 0)
        script->SetMaxCallStackSize((unsigned)request.maxCallStack);
    if (request.maxNesting >= 0)
        script->SetMaxNestingLevel((unsigned)request.maxNesting);
    StringVector byteCodeFolders;
    for (const std::string& folder : request.byteCodeFolders)
        byteCodeFolders.Push(folder.c_str());
    // Called with an empty list too when no folder was given.
    script->SetByteCodeFolders(byteCodeFolders);

    int exitCode = request.file.empty() ? 0 : RunScriptFile(context.Get(), request);
    // Any nonzero result ends the run here and becomes the exit code, in place of the one from the
    // script file.
    if (int setup = UseViewportFromSetup(context.Get(), request))
        return setup;
    // Reuses a module of this name if there is one, so functions it already holds are kept.
    asIScriptModule* module = engine->GetModule("ExecuteImmediate", asGM_CREATE_IF_NOT_EXISTS);
    for (const std::string& define : request.defines)
    {
        // asCOMP_ADD_TO_MODULE keeps the function in the module after compiling; without it, the
        // function would be gone once released. Definitions are compiled one at a time in the
        // order given, so one can call those before it but not those after it.
        if (module->CompileFunction("define", define.c_str(), 0, asCOMP_ADD_TO_MODULE, nullptr) < 0)
        {
            fprintf(stderr, "script_runner: could not define '%s'\n", define.c_str());
            return 2;
        }
    }
    // A failing line sets the exit code, but the lines after it still run.
    for (size_t i = 0; i < request.lines.size(); ++i)
    {
        // The steady clock is not moved by changes to the system time, so the difference is the
        // time that really passed.
        auto start = std::chrono::steady_clock::now();
        bool ran = script->Execute(request.lines[i].c_str());
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        printf("line %zu: %s in %.3f ms\n", i + 1, ran ? "true" : "false", ms);
        // Flushed after each line, so the results so far are visible even if a later line hangs or
        // ends the process.
        fflush(stdout);
        if (!ran)
            exitCode = 1;
    }
    // Frames run after the lines, so what the lines set up takes part in them, and the picture is
    // written after the frames.
    RunFrames(context.Get(), request);
    // A failure replaces an earlier exit code but does not stop the event or the reports.
    if (int written = WriteFramePng(context.Get(), request))
        exitCode = written;
    if (!request.eventName.empty() && !SendEvent(context.Get(), request))
        return 2;
    if (request.listCategories)
        PrintCategories(context.Get());
    if (!request.file.empty())
        PrintScriptFileReport(request);
    // Comes last because the event and the reports above still need the subsystems, and its result
    // has to be known before the exit code is returned.
    if (!ClearScripts(context.Get()))
        exitCode = 1;
    return exitCode;
}

}
