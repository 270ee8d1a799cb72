// What driving script objects through the scene costs beyond the calls themselves, same run:
// - ours: one Scene::Update over 1,000 nodes, each with a script instance whose class has Update(float);
// - anchor: the same 1,000 objects' Update(float) called straight on one script context (prepare, object,
//   argument, execute), as the cheapest engine code could.
// Goal: 1.2x at most. Also printed: heap allocations per scene update once the first update has run (goal 0).
// And what the attribute system costs script instances in binary scene records:
// - ours: 1,000 script instances (4 public members: int, float, Vector3, String; 2 pending delayed calls, one with a
//   parameter) saved as the scene saves a component (type, ID, attribute block), then loaded back into them;
// - anchor: the same values written with serializer calls in the same order, and read back into plain records.
// Goal: 1.3x at most (ratio 0.77 or above).
//
//   rudi3r_script_instance_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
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
const char* KEEPER = "class Keeper : ScriptObject { int i = 5; float f = 1.5f; Vector3 v(1, 2, 3); "
                     "String s = \"kept\"; void Tick() {} void Step(int n) {} }\n";

/// What the anchor writes and reads for one instance: the values its record holds.
struct Call
{
    float period;
    float delay;
    bool repeat;
    String declaration;
    VariantVector parameters;
};

struct Record
{
    StringHash type;
    unsigned id;
    bool enabled;
    std::vector<Call> calls;
    ResourceRef file;
    String className;
    PODVector<unsigned char> data;
    int i;
    float f;
    Vector3 v;
    String s;
};

/// An engine context with the script subsystem over a folder of its own holding one script file; the folder goes
/// with it.
struct ScriptContext
{
    ScriptContext(const char* fileName, const char* text)
    {
        Thread::SetMainThread();
        char pattern[] = "/tmp/rudi3r_instance_bench_XXXXXX";
        dir_ = mkdtemp(pattern);
        std::ofstream(dir_ + "/" + fileName) << text;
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
        file_ = cache->GetResource<ScriptFile>(fileName);
        if (!file_)
            abort();
        scene_ = new Scene(context_.Get());
    }
    ~ScriptContext()
    {
        scene_.Reset();
        context_.Reset();
        std::system(("rm -rf " + dir_).c_str());
    }

    std::string dir_;
    SharedPtr<Context> context_;
    Script* script_;
    ScriptFile* file_;
    SharedPtr<Scene> scene_;
};

struct Bench : ScriptContext
{
    Bench() : ScriptContext("Mover.as", MOVER)
    {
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
    ~Bench() { ctx_->Release(); }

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

    std::vector<asIScriptObject*> objects_;
    asIScriptFunction* update_;
    asIScriptContext* ctx_;
};

/// The save and load pairs, in a context of their own so that the scene update above drives only its movers.
struct Keepers : ScriptContext
{
    Keepers() : ScriptContext("Keeper.as", KEEPER) { MakeKeepers(file_); }
    ~Keepers() { keepers_.clear(); }

    /// 1,000 keepers, each with its two pending calls, and the records of the same values; checked once.
    void MakeKeepers(ScriptFile* file)
    {
        if (!file)
            abort();
        for (unsigned n = 0; n < INSTANCES; ++n)
        {
            ScriptInstance* instance = scene_->CreateChild()->CreateComponent<ScriptInstance>();
            if (!instance->CreateObject(file, "Keeper"))
                abort();
            instance->DelayedExecute(1.0f, true, "void Tick()");
            instance->DelayedExecute(0.5f, false, "void Step(int)", VariantVector{Variant((int)n)});
            keepers_.push_back(instance);
            Record record{ScriptInstance::GetTypeStatic(), instance->GetID(), true, {}, ResourceRef(
                ScriptFile::GetTypeStatic(), "Keeper.as"), "Keeper", {}, 5, 1.5f, Vector3(1, 2, 3), "kept"};
            record.calls.push_back({1.0f, 1.0f, true, "void Tick()", {}});
            record.calls.push_back({0.5f, 0.5f, false, "void Step(int)", {Variant((int)n)}});
            records_.push_back(record);
        }
        SaveInstances();
        // Loaded into the instances that saved them: the objects stay, the calls come back.
        asIScriptObject* object = keepers_[7]->GetScriptObject();
        if (!LoadInstances() || keepers_[7]->GetDelayedCalls().Size() != 2 || keepers_[7]->GetScriptObject() != object)
            abort();
        WriteRecords();
        if (records_.size() != INSTANCES || !ReadRecords() || records_[7].calls[1].parameters[0] != Variant(7))
            abort();
    }

    void SaveInstances()
    {
        saved_.Clear();
        for (ScriptInstance* instance : keepers_)
            instance->Save(saved_);
    }
    bool LoadInstances()
    {
        MemoryBuffer source(saved_.GetBuffer());
        bool ok = true;
        for (ScriptInstance* instance : keepers_)
        {
            source.ReadStringHash();
            source.ReadUInt();
            ok = instance->Load(source) && ok;
        }
        return ok;
    }

    void WriteRecords()
    {
        written_.Clear();
        for (const Record& r : records_)
        {
            written_.WriteStringHash(r.type);
            written_.WriteUInt(r.id);
            written_.WriteBool(r.enabled);
            written_.WriteVLE((unsigned)r.calls.size());
            for (const Call& call : r.calls)
            {
                written_.WriteFloat(call.period);
                written_.WriteFloat(call.delay);
                written_.WriteBool(call.repeat);
                written_.WriteString(call.declaration);
                written_.WriteVariantVector(call.parameters);
            }
            written_.WriteResourceRef(r.file);
            written_.WriteString(r.className);
            written_.WriteBuffer(r.data);
            written_.WriteInt(r.i);
            written_.WriteFloat(r.f);
            written_.WriteVector3(r.v);
            written_.WriteString(r.s);
        }
    }
    bool ReadRecords()
    {
        MemoryBuffer source(written_.GetBuffer());
        for (Record& r : records_)
        {
            r.type = source.ReadStringHash();
            r.id = source.ReadUInt();
            r.enabled = source.ReadBool();
            r.calls.resize(source.ReadVLE());
            for (Call& call : r.calls)
            {
                call.period = source.ReadFloat();
                call.delay = source.ReadFloat();
                call.repeat = source.ReadBool();
                call.declaration = source.ReadString();
                call.parameters = source.ReadVariantVector();
            }
            r.file = source.ReadResourceRef();
            r.className = source.ReadString();
            r.data = source.ReadBuffer();
            r.i = source.ReadInt();
            r.f = source.ReadFloat();
            r.v = source.ReadVector3();
            r.s = source.ReadString();
        }
        return source.GetPosition() == written_.GetSize();
    }

    std::vector<ScriptInstance*> keepers_;
    std::vector<Record> records_;
    VectorBuffer saved_;
    VectorBuffer written_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

Keepers& SharedKeepers()
{
    static Keepers keepers;
    return keepers;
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
        {"save", [] {
             return BenchPair{"binary save of 1,000 script instances", INSTANCES, [] { SharedKeepers().SaveInstances(); },
                              [] { SharedKeepers().WriteRecords(); }, "the same values with serializer writes"};
         }},
        {"load", [] {
             return BenchPair{"binary load of 1,000 script instances", INSTANCES, [] { SharedKeepers().LoadInstances(); },
                              [] { SharedKeepers().ReadRecords(); }, "the same values with serializer reads"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
