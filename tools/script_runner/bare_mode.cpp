// --bare: a script engine made as the Script subsystem makes its own, with only the containers registered. The
// script's garbage is collected after the calls, so the report says whether every cycle it made was freed.

#include "runner.h"

#include "Rudi3R/scripting/Addons.h"

namespace script_runner
{

namespace
{

// Builds one script file in a small engine, calls its functions by prefix and reports results,
// globals and garbage counts as text or JSON. RunBare owns the engine and must release it on each
// way out once it exists. The engine holds the address of the MessageLog, so the log has to
// outlive it. The module is discarded before the collector runs, and the counts are read before
// the engine shuts down.
asIScriptEngine* CreateBareEngine(MessageLog& log)
{
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (!engine)
        return nullptr;
    engine->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
    engine->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, 1);
    engine->SetEngineProperty(asEP_ALLOW_IMPLICIT_HANDLE_TYPES, 1);
    engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
    // Registered get_/set_ methods are properties, as the scripts are written.
    engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    // Set before the containers are registered, so that messages from their registration are
    // caught as well.
    engine->SetMessageCallback(asFUNCTION(MessageLog::Callback), &log, asCALL_CDECL);
    Rudi3R::RegisterArray(engine);
    Rudi3R::RegisterString(engine);
    Rudi3R::RegisterDictionary(engine);
    // Marks the end of registration: the report lists registration and compile messages
    // separately.
    log.registering = false;
    return engine;
}

void PrintText(const std::vector<CallResult>& calls, asUINT gcCurrent, asUINT gcDetected)
{
    for (const CallResult& call : calls)
    {
        printf("%s: %s", call.declaration.c_str(), StateName(call.state));
        if (call.state == asEXECUTION_EXCEPTION)
            printf(" '%s' in %s line %d", call.exception.c_str(), call.exceptionFunction.c_str(), call.exceptionLine);
        if (!call.resultJson.empty())
            printf(" -> %s", call.resultJson.c_str());
        printf("\n");
    }
    printf("garbage: %u objects left, %u found in cycles\n", gcCurrent, gcDetected);
}

}

int RunBare(const RunnerOptions& options)
{
    MessageLog log;
    log.echo = !options.json;
    asIScriptEngine* engine = CreateBareEngine(log);
    if (!engine)
    {
        fprintf(stderr, "script_runner: the script library refused version %d\n", ANGELSCRIPT_VERSION);
        return 1;
    }

    int buildResult = 0;
    std::vector<CallResult> calls;
    // These starting values stand when no file is given or the build fails, so the JSON report has
    // the same fields in each case.
    std::string globals = "{}";
    asIScriptModule* module = nullptr;
    if (!options.file.empty())
    {
        std::string code;
        if (!ReadFile(options.file, code))
        {
            fprintf(stderr, "script_runner: cannot read %s\n", options.file.c_str());
            engine->ShutDownAndRelease();
            return 1;
        }
        module = engine->GetModule("bare", asGM_ALWAYS_CREATE);
        module->AddScriptSection(options.file.c_str(), code.data(), code.size());
        buildResult = module->Build();
    }
    if (module && buildResult >= 0)
    {
        asIScriptContext* ctx = engine->CreateContext();
        if (!options.callAllPrefix.empty())
            calls = CallAll(module, ctx, options.callAllPrefix);
        // Read after the calls, so the report shows the values they left behind.
        globals = GlobalsJson(module);
        ctx->Release();
    }
    // Global variables hold references to script objects. Discarding the module drops them, so
    // that the collector does not take those objects for live ones.
    if (module)
        module->Discard();
    // A full cycle runs the collector to the end rather than one step. Afterwards gcCurrent is
    // what it still tracks and gcDetected what it found in cycles.
    engine->GarbageCollect(asGC_FULL_CYCLE);
    asUINT gcCurrent = 0, gcDestroyed = 0, gcDetected = 0;
    engine->GetGCStatistics(&gcCurrent, &gcDestroyed, &gcDetected);

    if (options.json)
    {
        std::string out = "{\"mode\":\"bare\",\"registration_messages\":" + MessagesJson(log.registration)
            + ",\"compile_messages\":" + MessagesJson(log.compile) + ",\"build\":" + std::to_string(buildResult)
            + ",\"calls\":" + CallResultsJson(calls);
        out += ",\"globals\":" + globals + ",\"gc_current\":" + std::to_string(gcCurrent)
            + ",\"gc_detected\":" + std::to_string(gcDetected) + "}\n";
        fputs(out.c_str(), stdout);
    }
    else
        PrintText(calls, gcCurrent, gcDetected);

    engine->ShutDownAndRelease();
    // Just the build decides the exit code; an exception in a called function appears in the
    // report alone.
    return buildResult < 0 ? 1 : 0;
}

}
