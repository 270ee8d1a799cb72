// What a bound Vector3 operation costs a script beyond the work itself and the call into native code, same run:
// - ours: a script loop of 10^6 passes, each one Vector3 operation ("+=" on a reference; "a + b" returning by
//   value and assigned);
// - anchor: the same 10^6 operations in C++ at the build's optimisation, plus the floor: the same script loop
//   calling a native function of the same signature that does nothing.
// Goal: 1.0x at most (ratio 1.0 or above): the binding adds nothing to a native call.
//
//   rudi3r_script_math_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Vector3.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdlib>

using namespace Rudi3R;

namespace
{

const unsigned PASSES = 1000000;

void Touch(Vector3&, const Vector3&)
{
}
Vector3 First(const Vector3& a, const Vector3&)
{
    return a;
}

const char* LOOPS =
    "float sink;\n"
    "void AddAssign() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) a += b; "
    "sink = a.x; }\n"
    "void AddAssignFloor() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) "
    "Touch(a, b); sink = a.x; }\n"
    "void Add() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) a = a + b; "
    "sink = a.x; }\n"
    "void AddFloor() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) "
    "a = First(a, b); sink = a.x; }\n";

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
        asIScriptEngine* engine = script_->GetScriptEngine();
        engine->RegisterGlobalFunction("void Touch(Vector3&inout, const Vector3&in)", asFUNCTION(Touch), asCALL_CDECL);
        engine->RegisterGlobalFunction("Vector3 First(const Vector3&in, const Vector3&in)", asFUNCTION(First),
                                       asCALL_CDECL);
        module_ = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", LOOPS);
        if (module_->Build() < 0)
            abort();
        ctx_ = engine->CreateContext();
    }
    ~Bench() { ctx_->Release(); }

    void Run(const char* function)
    {
        ctx_->Prepare(module_->GetFunctionByName(function));
        if (ctx_->Execute() != asEXECUTION_FINISHED)
            abort();
        ctx_->Unprepare();
    }

    SharedPtr<Context> context_;
    Script* script_;
    asIScriptModule* module_;
    asIScriptContext* ctx_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

// The C++ loops: the vectors live in memory the compiler must assume others see, so no pass is folded away.
void NativeAddAssign()
{
    static volatile float sink;
    Vector3 a;
    Vector3 b(0.5f, 0.25f, 0.125f);
    Vector3* volatile where = &a;
    for (unsigned i = 0; i < PASSES; ++i)
        *where += b;
    sink = a.x_;
}
void NativeAdd()
{
    static volatile float sink;
    Vector3 a;
    Vector3 b(0.5f, 0.25f, 0.125f);
    Vector3* volatile where = &a;
    for (unsigned i = 0; i < PASSES; ++i)
        *where = *where + b;
    sink = a.x_;
}

}

int main(int argc, char** argv)
{
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"add_assign", [] {
             return BenchPair{"script Vector3 +=", PASSES, [] { Shared().Run("AddAssign"); },
                              [] {
                                  Shared().Run("AddAssignFloor");
                                  NativeAddAssign();
                              },
                              "native-call floor + C++ +="};
         }},
        {"add_by_value", [] {
             return BenchPair{"script Vector3 a = a + b", PASSES, [] { Shared().Run("Add"); },
                              [] {
                                  Shared().Run("AddFloor");
                                  NativeAdd();
                              },
                              "by-value native-call floor + C++ a = a + b"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
