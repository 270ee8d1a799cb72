// What a bound math operation costs a script beyond the work itself and the call into native code, same run:
// - ours: a script loop of 10^6 passes, each one operation ("+=" on a reference; "a + b" returning by value and
//   assigned; a Matrix3x4 or a Quaternion times a Vector3, returning by value and assigned);
// - anchor: the same 10^6 operations in C++ at the build's optimisation, plus the floor: the same script loop
//   calling a native function of the same signature that does nothing.
// Goal: 1.0x at most (ratio 1.0 or above): the binding adds nothing to a native call.
//
//   rudi3r_script_math_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/Vector3.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdlib>
#include <functional>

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
// The floors of the products: the signature of the bound operator with the object first, no work.
Vector3 Transform(const Matrix3x4&, const Vector3& v)
{
    return v;
}
Vector3 Rotate(const Quaternion&, const Vector3& v)
{
    return v;
}

// A turn of one degree about an oblique axis, and a small step: the vector stays bounded over the passes.
const Quaternion TURN(1.0f, Vector3(1.0f, 2.0f, 3.0f).Normalized());
const Matrix3x4 MOVE(Vector3(0.001f, 0.0f, 0.0f), TURN, Vector3::ONE);

const char* LOOPS =
    "float sink;\n"
    "void AddAssign() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) a += b; "
    "sink = a.x; }\n"
    "void AddAssignFloor() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) "
    "Touch(a, b); sink = a.x; }\n"
    "void Add() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) a = a + b; "
    "sink = a.x; }\n"
    "void AddFloor() { Vector3 a; Vector3 b(0.5f, 0.25f, 0.125f); for (uint i = 0; i < 1000000; ++i) "
    "a = First(a, b); sink = a.x; }\n"
    "const Quaternion TURN(1.0f, Vector3(1, 2, 3).Normalized());\n"
    "void Transform() { Matrix3x4 m(Vector3(0.001f, 0, 0), TURN, 1); Vector3 v(1, 2, 3); "
    "for (uint i = 0; i < 1000000; ++i) v = m * v; sink = v.x; }\n"
    "void TransformFloor() { Matrix3x4 m(Vector3(0.001f, 0, 0), TURN, 1); Vector3 v(1, 2, 3); "
    "for (uint i = 0; i < 1000000; ++i) v = Transform(m, v); sink = v.x; }\n"
    "void Rotate() { Quaternion q = TURN; Vector3 v(1, 2, 3); for (uint i = 0; i < 1000000; ++i) v = q * v; "
    "sink = v.x; }\n"
    "void RotateFloor() { Quaternion q = TURN; Vector3 v(1, 2, 3); for (uint i = 0; i < 1000000; ++i) "
    "v = Rotate(q, v); sink = v.x; }\n";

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
        engine->RegisterGlobalFunction("Vector3 Transform(const Matrix3x4&in, const Vector3&in)",
                                       asFUNCTION(Transform), asCALL_CDECL);
        engine->RegisterGlobalFunction("Vector3 Rotate(const Quaternion&in, const Vector3&in)", asFUNCTION(Rotate),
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
/// by * v, fed back into v, PASSES times.
template <class T> void NativeProduct(const T& by)
{
    static volatile float sink;
    T m = by;
    Vector3 v(1.0f, 2.0f, 3.0f);
    Vector3* volatile where = &v;
    for (unsigned i = 0; i < PASSES; ++i)
        *where = m * *where;
    sink = v.x_;
}

/// Our script loop against its floor loop plus the C++ loop.
std::function<bench_pairs::BenchPair()> ScriptPair(const char* name, const char* function, const char* floor,
                                                   void (*native)(), const char* anchorName)
{
    return [=] {
        return bench_pairs::BenchPair{name, PASSES, [=] { Shared().Run(function); },
                                      [=] {
                                          Shared().Run(floor);
                                          native();
                                      },
                                      anchorName};
    };
}
}

int main(int argc, char** argv)
{
    bench_pairs::PairList pairs = {
        {"add_assign", ScriptPair("script Vector3 +=", "AddAssign", "AddAssignFloor", NativeAddAssign,
                                  "native-call floor + C++ +=")},
        {"add_by_value", ScriptPair("script Vector3 a = a + b", "Add", "AddFloor", NativeAdd,
                                    "by-value native-call floor + C++ a = a + b")},
        {"matrix3x4_vector3", ScriptPair("script Matrix3x4 * Vector3", "Transform", "TransformFloor",
                                         [] { NativeProduct(MOVE); }, "native-call floor + C++ Matrix3x4 * Vector3")},
        {"quaternion_vector3", ScriptPair("script Quaternion * Vector3", "Rotate", "RotateFloor",
                                          [] { NativeProduct(TURN); }, "native-call floor + C++ Quaternion * Vector3")},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
