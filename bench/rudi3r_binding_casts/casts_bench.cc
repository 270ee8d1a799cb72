// What the binding templates' handle conversions cost a script, same run:
// - ours: a script loop of 10^5 passes, each an implicit upcast and a checked downcast of a handle;
// - anchor: the same loop where two native functions hand the handle through unchecked (the floor of two native
//   calls with the same handle traffic), plus 10^5 dynamic_casts in C++.
// Goal: the conversions cost no more than the floor and dynamic_cast together (ratio 1.0 or above).
//
//   rudi3r_binding_casts_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

using namespace Rudi3R;

namespace
{

const unsigned PASSES = 100000;

class Shape : public RefCounted
{
};

class Circle : public Shape
{
};

Circle* NewCircle()
{
    return new Circle();
}
Shape* PassUp(Circle* circle)
{
    return circle;
}
Circle* PassDown(Shape* shape)
{
    return static_cast<Circle*>(shape);
}

const char* LOOPS = "void Casts() { Circle@ c = NewCircle(); for (uint i = 0; i < 100000; ++i) { Shape@ s = c; "
                    "Circle@ d = s; } }\n"
                    "void Passes() { Circle@ c = NewCircle(); for (uint i = 0; i < 100000; ++i) { Shape@ s = "
                    "PassUp(c); Circle@ d = PassDown(s); } }\n";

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
        RegisterRefCounted<RefCounted>(engine, "RefCounted");
        RegisterRefCounted<Shape>(engine, "Shape");
        RegisterRefCounted<Circle>(engine, "Circle");
        RegisterSubclass<Shape, Circle>(engine, "Shape", "Circle");
        engine->RegisterGlobalFunction("Circle@+ NewCircle()", asFUNCTION(NewCircle), asCALL_CDECL);
        engine->RegisterGlobalFunction("Shape@+ PassUp(Circle@+)", asFUNCTION(PassUp), asCALL_CDECL);
        engine->RegisterGlobalFunction("Circle@+ PassDown(Shape@+)", asFUNCTION(PassDown), asCALL_CDECL);
        module_ = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", LOOPS);
        if (module_->Build() < 0)
            abort();
        ctx_ = engine->CreateContext();
        shape_ = new Circle();
    }
    ~Bench()
    {
        ctx_->Release();
        delete shape_;
    }

    void Run(const char* function)
    {
        ctx_->Prepare(module_->GetFunctionByName(function));
        if (ctx_->Execute() != asEXECUTION_FINISHED)
            abort();
        ctx_->Unprepare();
    }
    void DynamicCasts()
    {
        Shape* volatile shape = shape_;
        for (unsigned i = 0; i < PASSES; ++i)
        {
            Circle* volatile circle = dynamic_cast<Circle*>(shape);
            (void)circle;
        }
    }

    SharedPtr<Context> context_;
    Script* script_;
    asIScriptModule* module_;
    asIScriptContext* ctx_;
    Shape* shape_;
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
        {"casts", [] {
             return BenchPair{"script upcast + checked downcast", PASSES, [] { Shared().Run("Casts"); },
                              [] {
                                  Shared().Run("Passes");
                                  Shared().DynamicCasts();
                              },
                              "two native pass-through calls + dynamic_cast"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
