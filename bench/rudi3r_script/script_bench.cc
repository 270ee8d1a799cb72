// What the script subsystem adds to the script library's own cost, same work, same run:
// - a 10^6-pass script loop calling a native float function, on a context the watchdog watches beside a bare
//   context without a line callback (the callback runs once a pass, and reads the clock every few hundred);
// - the same with an empty loop body, where the callback's share is largest;
// - Script::Execute(line) beside CompileFunction, Prepare, Execute, Unprepare of the same text on a bare context.
// Goal: 1.1x at most for the call loop and for lines (ratio 0.91 or above).
//
//   rudi3r_script_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

using namespace Rudi3R;

namespace
{

float Half(float x)
{
    return x * 0.5f;
}

const char* LOOPS = "float Calls() { float s = 0; for (int i = 0; i < 1000000; ++i) s += Half(float(i)); return s; }\n"
                    "void Empty() { for (int i = 0; i < 1000000; ++i) {} }\n";
const char* LINE = "int a = 1; int b = a * 3 + 2; float c = Half(float(b))";

struct Bench
{
    Bench()
    {
        Thread::SetMainThread();
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetLevel(LOG_ERROR);
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        engine_ = script_->GetScriptEngine();
        engine_->RegisterGlobalFunction("float Half(float)", asFUNCTION(Half), asCALL_CDECL);
        module_ = engine_->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", LOOPS);
        if (module_->Build() < 0)
            abort();
        watched_ = script_->GetScriptFileContext();
        bare_ = engine_->CreateContext();
    }
    ~Bench() { bare_->Release(); }

    void Watched(const char* function)
    {
        watched_->Prepare(module_->GetFunctionByName(function));
        script_->IncScriptNestingLevel();
        watched_->Execute();
        script_->DecScriptNestingLevel();
        watched_->Unprepare();
    }
    void Bare(const char* function)
    {
        bare_->Prepare(module_->GetFunctionByName(function));
        bare_->Execute();
        bare_->Unprepare();
    }
    void BareLine()
    {
        std::string code = std::string("void f(){\n") + LINE + ";\n}";
        asIScriptFunction* function = nullptr;
        asIScriptModule* immediate = engine_->GetModule("ExecuteImmediate", asGM_CREATE_IF_NOT_EXISTS);
        if (immediate->CompileFunction("", code.c_str(), -1, 0, &function) < 0)
            abort();
        bare_->Prepare(function);
        bare_->Execute();
        bare_->Unprepare();
        function->Release();
    }

    SharedPtr<Context> context_;
    Script* script_;
    asIScriptEngine* engine_;
    asIScriptModule* module_;
    asIScriptContext* watched_;
    asIScriptContext* bare_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"calls", [] {
             return BenchPair{"loop calling Half(), watchdog", 1000000, [] { Shared().Watched("Calls"); },
                              [] { Shared().Bare("Calls"); }, "the same loop, no line callback"};
         }},
        {"empty", [] {
             return BenchPair{"empty loop, watchdog", 1000000, [] { Shared().Watched("Empty"); },
                              [] { Shared().Bare("Empty"); }, "the same loop, no line callback"};
         }},
        {"line", [] {
             return BenchPair{"Script::Execute(line)", 1, [] { Shared().script_->Execute(LINE); },
                              [] { Shared().BareLine(); }, "CompileFunction+Prepare+Execute"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
