// What building custom geometry costs a script beyond the engine's own work and the calls into native code, same
// run, one frame of a mask that defines and commits a 10,000-vertex triangle list with normals and texture
// coordinates:
// - ours: the script frame: BeginGeometry, per vertex DefineVertex, DefineNormal and DefineTexCoord each with its
//   value built in place, then Commit;
// - anchor: the same calls in C++, plus the floor: the same script loop making the same native calls with nothing
//   behind them: per vertex the three value constructors, each value passed to a trivial registered function that
//   takes it as the definition does ("const Vector3&in", "const Vector2&in"). The floor holds what the VM spends on
//   building and passing value temporaries, which the binding cannot change.
// Goal: 1.0x at most (ratio 1.0 or above): the binding adds nothing to a native call.
//
//   rudi3r_script_customgeom_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/CustomGeometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdlib>

using namespace Rudi3R;

namespace
{

const unsigned VERTICES = 10000;

void TrivialVector3(const Vector3&)
{
}

void TrivialVector2(const Vector2&)
{
}

const char* FRAMES =
    "CustomGeometry@ geometry;\n"
    "void Setup() { @geometry = BenchGeometry(); }\n"
    "void Frame() { CustomGeometry@ g = geometry; g.BeginGeometry(0, TRIANGLE_LIST);\n"
    "  for (uint i = 0; i < 10000; ++i) { float f = float(i); float y = f * 0.5; float u = f * 0.001;\n"
    "    g.DefineVertex(Vector3(f, y, 1.0)); g.DefineNormal(Vector3(0.0, 0.0, -1.0));\n"
    "    g.DefineTexCoord(Vector2(u, 0.5)); }\n"
    "  g.Commit(); }\n"
    "void Floor() { for (uint i = 0; i < 10000; ++i) { float f = float(i); float y = f * 0.5; float u = f * 0.001;\n"
    "    TrivialVector3(Vector3(f, y, 1.0)); TrivialVector3(Vector3(0.0, 0.0, -1.0));\n"
    "    TrivialVector2(Vector2(u, 0.5)); } }\n";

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
        RegisterSceneLibrary(context_.Get());
        RegisterGraphicsLibrary(context_.Get());
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        scene_ = new Scene(context_);
        scene_->CreateComponent<Octree>();
        geometry_ = scene_->CreateChild("Geometry")->CreateComponent<CustomGeometry>();
        asIScriptEngine* engine = script_->GetScriptEngine();
        engine->SetUserData(this, USER_DATA);
        engine->RegisterGlobalFunction("CustomGeometry@+ BenchGeometry()", asFUNCTION(BenchGeometry), asCALL_CDECL);
        engine->RegisterGlobalFunction("void TrivialVector3(const Vector3&in)", asFUNCTION(TrivialVector3),
                                       asCALL_CDECL);
        engine->RegisterGlobalFunction("void TrivialVector2(const Vector2&in)", asFUNCTION(TrivialVector2),
                                       asCALL_CDECL);
        module_ = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", FRAMES);
        if (module_->Build() < 0)
            abort();
        ctx_ = engine->CreateContext();
        Run("Setup");
    }
    ~Bench() { ctx_->Release(); }

    static CustomGeometry* BenchGeometry()
    {
        return static_cast<Bench*>(asGetActiveContext()->GetEngine()->GetUserData(USER_DATA))->geometry_;
    }

    void Run(const char* function)
    {
        ctx_->Prepare(module_->GetFunctionByName(function));
        if (ctx_->Execute() != asEXECUTION_FINISHED)
            abort();
        ctx_->Unprepare();
    }

    void NativeFrame()
    {
        CustomGeometry* g = geometry_;
        g->BeginGeometry(0, TRIANGLE_LIST);
        for (unsigned i = 0; i < VERTICES; ++i)
        {
            float f = (float)i;
            g->DefineVertex(Vector3(f, f * 0.5f, 1.0f));
            g->DefineNormal(Vector3(0.0f, 0.0f, -1.0f));
            g->DefineTexCoord(Vector2(f * 0.001f, 0.5f));
        }
        g->Commit();
    }

    static const asPWORD USER_DATA = 0x63676d62;
    SharedPtr<Context> context_;
    Script* script_;
    SharedPtr<Scene> scene_;
    CustomGeometry* geometry_;
    asIScriptModule* module_;
    asIScriptContext* ctx_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    bench_pairs::PairList pairs = {
        {"custom_geometry", [] {
             return bench_pairs::BenchPair{"script 10,000-vertex custom geometry", VERTICES,
                                           [] { Shared().Run("Frame"); },
                                           [] {
                                               Shared().Run("Floor");
                                               Shared().NativeFrame();
                                           },
                                           "native-call floor + C++ CustomGeometry calls"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
