// What the scene script API costs a script beyond the engine's work and the call into native code, same run:
// - animation: 100,000 GetAnimationValue samples of a 10-key spline Float animation from a script loop (each
//   returned Variant destroyed); anchor: the same 100,000 calls in C++ plus the floor, the same script loop calling
//   a native method of the same signature that returns an empty Variant;
// - nodes: one Scene::Update in which a script instance's Update moves, turns and scales 100 nodes (Translate,
//   Rotate, SetScale); anchor: the same 300 calls in C++ on 100 nodes plus the floor, a scene update whose
//   instance calls three native methods of the same signatures that do nothing. Also printed: ms per frame of ours
//   (goal below 0.1 ms on 2 cores).
// Goal: 1.0x at most (ratio 1.0 or above): the bindings add nothing to a native call.
//
//   rudi3r_script_scene_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/ValueAnimation.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"


#include <angelscript.h>

#include "pairs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

const unsigned SAMPLES = 100000;
/// Keeps the C++ samples from being folded away.
volatile float sampleSink;
const unsigned NODES = 100;
const float SAMPLE_STEP = 9.0f / SAMPLES;
const Vector3 STEP(0.001f, -0.002f, 0.0005f);
const Quaternion TURN(0.5f, Vector3(0.0f, 1.0f, 0.0f));

const char* SCRIPT =
    "ValueAnimation@ animation;\n"
    "void Sample() { for (uint i = 0; i < 100000; ++i) animation.GetAnimationValue(i * (9.0f / 100000)); }\n"
    "void SampleFloor() { for (uint i = 0; i < 100000; ++i) animation.FloorSample(i * (9.0f / 100000)); }\n"
    "class Mover : ScriptObject {\n"
    "  Array<Node@> nodes; Vector3 step(0.001f, -0.002f, 0.0005f); Quaternion turn(0.5f, Vector3(0, 1, 0));\n"
    "  void Update(float t) { for (uint i = 0; i < nodes.length; ++i) { Node@ n = nodes[i];\n"
    "    n.Translate(step); n.Rotate(turn); n.SetScale(1.5f); } } }\n"
    "class FloorMover : ScriptObject {\n"
    "  Array<Node@> nodes; Vector3 step(0.001f, -0.002f, 0.0005f); Quaternion turn(0.5f, Vector3(0, 1, 0));\n"
    "  void Update(float t) { for (uint i = 0; i < nodes.length; ++i) { Node@ n = nodes[i];\n"
    "    n.FloorTranslate(step); n.FloorRotate(turn); n.FloorSetScale(1.5f); } } }\n";

Variant FloorSample(float, ValueAnimation*)
{
    return Variant();
}
void FloorTranslate(const Vector3&, TransformSpace, Node*)
{
}
void FloorRotate(const Quaternion&, TransformSpace, Node*)
{
}
void FloorSetScale(float, Node*)
{
}

struct Bench
{
    Bench()
    {
        Thread::SetMainThread();
        char pattern[] = "/tmp/rudi3r_scene_bench_XXXXXX";
        dir_ = mkdtemp(pattern);
        std::ofstream(dir_ + "/Scene.as") << SCRIPT;
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetLevel(LOG_ERROR);
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        ResourceCache* cache = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache);
        if (!cache->AddResourceDir(dir_.c_str(), 0))
            abort();
        RegisterSceneLibrary(context_.Get());
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        asIScriptEngine* engine = script_->GetScriptEngine();
        engine->RegisterObjectMethod("ValueAnimation", "Variant FloorSample(float)", asFUNCTION(FloorSample),
                                     asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod("Node", "void FloorTranslate(const Vector3&in, TransformSpace space = TS_LOCAL)",
                                     asFUNCTION(FloorTranslate), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod("Node", "void FloorRotate(const Quaternion&in, TransformSpace space = TS_LOCAL)",
                                     asFUNCTION(FloorRotate), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod("Node", "void FloorSetScale(float)", asFUNCTION(FloorSetScale),
                                     asCALL_CDECL_OBJLAST);
        file_ = cache->GetResource<ScriptFile>("Scene.as");
        if (!file_)
            abort();

        animation_ = new ValueAnimation(context_.Get());
        animation_->SetInterpolationMethod(IM_SPLINE);
        for (unsigned i = 0; i < 10; ++i)
            animation_->SetKeyFrame(i * (i + 1) * 0.2f, Variant(float(i % 3) - 1.0f));
        asIScriptModule* module = file_->GetScriptModule();
        *static_cast<ValueAnimation**>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("animation"))) =
            animation_;
        animation_->AddRef();

        scene_ = MakeScene("Mover", nodes_);
        floorScene_ = MakeScene("FloorMover", floorNodes_);
        nativeScene_ = new Scene(context_.Get());
        for (unsigned i = 0; i < NODES; ++i)
            nativeNodes_.push_back(nativeScene_->CreateChild());
    }
    ~Bench()
    {
        scene_.Reset();
        floorScene_.Reset();
        nativeScene_.Reset();
        context_.Reset();
        std::system(("rm -rf " + dir_).c_str());
    }

    /// A scene of NODES nodes and one more whose script instance of the class holds them all.
    SharedPtr<Scene> MakeScene(const char* className, std::vector<Node*>& nodes)
    {
        SharedPtr<Scene> scene(new Scene(context_.Get()));
        ScriptInstance* instance = scene->CreateChild("Driver")->CreateComponent<ScriptInstance>();
        if (!instance->CreateObject(file_, className))
            abort();
        asIScriptObject* object = instance->GetScriptObject();
        CScriptArray* array = static_cast<CScriptArray*>(object->GetAddressOfProperty(0));
        for (unsigned i = 0; i < NODES; ++i)
        {
            Node* node = scene->CreateChild();
            nodes.push_back(node);
            array->InsertLast(&node);
        }
        return scene;
    }

    void Run(const char* function)
    {
        if (!file_->Execute(String("void ") + function + "()"))
            abort();
    }
    void NativeSamples()
    {
        float sum = 0.0f;
        for (unsigned i = 0; i < SAMPLES; ++i)
            sum += animation_->GetAnimationValue(i * SAMPLE_STEP).GetFloat();
        sampleSink = sum;
    }
    void NativeNodes()
    {
        for (Node* node : nativeNodes_)
        {
            node->Translate(STEP);
            node->Rotate(TURN);
            node->SetScale(1.5f);
        }
    }

    std::string dir_;
    SharedPtr<Context> context_;
    Script* script_;
    ScriptFile* file_;
    SharedPtr<ValueAnimation> animation_;
    SharedPtr<Scene> scene_;
    SharedPtr<Scene> floorScene_;
    SharedPtr<Scene> nativeScene_;
    std::vector<Node*> nodes_;
    std::vector<Node*> floorNodes_;
    std::vector<Node*> nativeNodes_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    const unsigned FRAMES = 1000;
    for (unsigned i = 0; i < FRAMES; ++i)
        Shared().scene_->Update(1.0f / 60.0f);
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < FRAMES; ++i)
        Shared().scene_->Update(1.0f / 60.0f);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("scene update with a script moving, turning and scaling %u nodes: %.4f ms a frame (goal below 0.1 ms)\n",
           NODES, ms / FRAMES);

    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"animation", [] {
             return BenchPair{"script GetAnimationValue (spline)", SAMPLES, [] { Shared().Run("Sample"); },
                              [] {
                                  Shared().Run("SampleFloor");
                                  Shared().NativeSamples();
                              },
                              "native-call floor + C++ GetAnimationValue"};
         }},
        {"nodes", [] {
             return BenchPair{"script Update: 100 nodes moved", 3 * NODES,
                              [] { Shared().scene_->Update(1.0f / 60.0f); },
                              [] {
                                  Shared().floorScene_->Update(1.0f / 60.0f);
                                  Shared().NativeNodes();
                              },
                              "floor scene update + C++ Translate/Rotate/SetScale"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
