// What driving script objects through the scene costs beyond the calls themselves, same run:
// - ours: one Scene::Update over 1,000 nodes, each with a script instance whose class has Update(float);
// - anchor: the same 1,000 objects' Update(float) called straight on one script context (prepare, object,
//   argument, execute), as the cheapest engine code could.
// Goal: 1.2x at most. Also printed: heap allocations per scene update once the first update has run (goal 0).
//
//   rudi3r_script_instance_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>

#include "pairs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace
{
std::atomic<unsigned long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace Rudi3R;

namespace
{

const unsigned INSTANCES = 1000;

const char* MOVER = "class Mover : ScriptObject { float t = 0.0f; void Update(float step) { t += step; } }\n";

struct Bench
{
    Bench()
    {
        Thread::SetMainThread();
        char pattern[] = "/tmp/rudi3r_instance_bench_XXXXXX";
        dir_ = mkdtemp(pattern);
        std::ofstream(dir_ + "/Mover.as") << MOVER;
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
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        file_ = cache->GetResource<ScriptFile>("Mover.as");
        if (!file_)
            abort();
        scene_ = new Scene(context_.Get());
        for (unsigned i = 0; i < INSTANCES; ++i)
        {
            ScriptInstance* instance = scene_->CreateChild()->CreateComponent<ScriptInstance>();
            if (!instance->CreateObject(file_, "Mover"))
                abort();
            objects_.push_back(instance->GetScriptObject());
        }
        update_ = file_->GetMethod(objects_[0], "void Update(float)");
        ctx_ = script_->GetScriptEngine()->CreateContext();
    }
    ~Bench()
    {
        ctx_->Release();
        scene_.Reset();
        context_.Reset();
        std::system(("rm -rf " + dir_).c_str());
    }

    void SceneUpdate() { scene_->Update(1.0f / 60.0f); }
    void RawCalls()
    {
        for (asIScriptObject* object : objects_)
        {
            ctx_->Prepare(update_);
            ctx_->SetObject(object);
            ctx_->SetArgFloat(0, 1.0f / 60.0f);
            if (ctx_->Execute() != asEXECUTION_FINISHED)
                abort();
        }
        ctx_->Unprepare();
    }

    std::string dir_;
    SharedPtr<Context> context_;
    Script* script_;
    ScriptFile* file_;
    SharedPtr<Scene> scene_;
    std::vector<asIScriptObject*> objects_;
    asIScriptFunction* update_;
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
    Shared().SceneUpdate();
    unsigned long before = allocations.load();
    const unsigned FRAMES = 10;
    for (unsigned i = 0; i < FRAMES; ++i)
        Shared().SceneUpdate();
    printf("heap allocations per scene update of %u instances: %.1f (goal 0)\n", INSTANCES,
           (double)(allocations.load() - before) / FRAMES);

    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"scene_update", [] {
             return BenchPair{"Scene::Update over 1,000 script instances", INSTANCES, [] { Shared().SceneUpdate(); },
                              [] { Shared().RawCalls(); }, "1,000 raw context calls of Update(float)"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
