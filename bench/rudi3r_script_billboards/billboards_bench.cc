// What moving billboards through their script handles costs beside moving plain script values, same run:
// - ours: a script frame that writes billboards[i].position of a 1,000-billboard set, then calls Commit();
// - anchor: the same script loop writing a script Array<Vector3> of 1,000, then the set's Commit() from C++.
// Goal: 1.0x at most (ratio 1.0 or above): a billboard handle reads and writes its record as directly as an array
// element, and the commit costs what it costs from C++.
//
//   rudi3r_script_billboards_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Graphics.h"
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

const unsigned BILLBOARDS = 1000;

const char* FRAMES =
    "float t = 0.0f;\n"
    "Array<Vector3> positions(1000);\n"
    "void MoveBillboards() { t += 0.001f; for (uint i = 0; i < 1000; ++i) "
    "benchSet.billboards[i].position = Vector3(float(i), t, 0.0f); benchSet.Commit(); }\n"
    "void MoveArray() { t += 0.001f; for (uint i = 0; i < 1000; ++i) positions[i] = Vector3(float(i), t, 0.0f); }\n";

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
        scene_ = new Scene(context_.Get());
        set_ = scene_->CreateChild("Set")->CreateComponent<BillboardSet>();
        set_->SetNumBillboards(BILLBOARDS);
        asIScriptEngine* engine = script_->GetScriptEngine();
        engine->RegisterGlobalProperty("BillboardSet@ benchSet", &set_);
        module_ = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", FRAMES);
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
    SharedPtr<Scene> scene_;
    BillboardSet* set_;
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
        {"billboards", [] {
             return bench_pairs::BenchPair{"script billboards[i].position + Commit", BILLBOARDS,
                                           [] { Shared().Run("MoveBillboards"); },
                                           [] {
                                               Shared().Run("MoveArray");
                                               Shared().set_->Commit();
                                           },
                                           "script Array<Vector3> + C++ Commit"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
