// What a script's octree query costs beyond the engine's query and the script array it fills, same run:
// - ours: a script function asks the octree for all drawables or for those in a box (octrees of 1,000 and 10,000
//   box models), or casts a ray through 10,000 (box level), and drops the array it gets;
// - anchor: the same Octree query from C++ into a reused vector, then a new script array of the same type and size
//   filled as the binding fills it (a handle with a reference each, or a kept copy of each hit) and released.
// Goal: 1.1x at most (ratio 0.91 or above).
//
//   rudi3r_script_octree_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/GraphicsAPI.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

using namespace Rudi3R;

namespace
{

// Two scenes of boxes, one query script and the engine that runs it are set up once in Bench, and
// both sides of each pair work on them. One side executes a compiled script function that reaches
// an octree through a script global. The other runs the query in C++, collects into a member
// vector and copies the result into a script array that it releases at once. The script's octree
// handles are set by hand from C++, so they must be filled before the first script call and
// emptied before the scenes go.
const BoundingBox QUERY_BOX(Vector3(-20.0f, -20.0f, -20.0f), Vector3(10.0f, 10.0f, 10.0f));
// Starts outside the cube of boxes, enters it at (-50, -1.5, -43) and leaves at (50, 3.5, 47), so
// it crosses nearly the whole diagonal.
const Ray QUERY_RAY(Vector3(-80.0f, -3.0f, -70.0f), Vector3(1.0f, 0.05f, 0.9f));

// The box and ray literals must equal QUERY_BOX and QUERY_RAY, or the two sides answer different
// queries. Each local array handle is released when its function returns, so dropping the array is
// part of the script's work.
const char* SCRIPT =
    "Octree@ small;\n"
    "Octree@ large;\n"
    "const BoundingBox box(Vector3(-20.0f, -20.0f, -20.0f), Vector3(10.0f, 10.0f, 10.0f));\n"
    "const Ray ray(Vector3(-80.0f, -3.0f, -70.0f), Vector3(1.0f, 0.05f, 0.9f));\n"
    "void AllSmall() { Array<Drawable@>@ found = small.GetAllDrawables(); }\n"
    "void AllLarge() { Array<Drawable@>@ found = large.GetAllDrawables(); }\n"
    "void BoxSmall() { Array<Drawable@>@ found = small.GetDrawables(box); }\n"
    "void BoxLarge() { Array<Drawable@>@ found = large.GetDrawables(box); }\n"
    "void RayLarge() { Array<RayQueryResult>@ hits = large.Raycast(ray, RAY_AABB); }\n";

struct Bench
{
    Bench()
    {
        Thread::SetMainThread();
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/rudi3r_script_octree_bench_XXXXXX";
        dir_ = mkdtemp(pattern);
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before GetResource reads it.
        std::ofstream(dir_ + "/Queries.as") << SCRIPT;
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
        RegisterGraphicsLibrary(context_.Get());
        model_ = new Model(context_.Get());
        // The model gets bounds but no geometry: the box, whole-octree and RAY_AABB queries need
        // nothing more.
        model_->SetBoundingBox(BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)));
        small_ = Boxes(1000);
        large_ = Boxes(10000);
        Script* script = new Script(context_.Get());
        context_->RegisterSubsystem(script);
        asIScriptEngine* engine = script->GetScriptEngine();
        drawableArray_ = engine->GetTypeInfoByDecl("Array<Drawable@>");
        hitArray_ = engine->GetTypeInfoByDecl("Array<RayQueryResult>");
        file_ = cache->GetResource<ScriptFile>("Queries.as");
        if (!file_ || !drawableArray_ || !hitArray_)
            abort();
        asIScriptModule* module = file_->GetScriptModule();
        SetOctree(module, "small", small_);
        SetOctree(module, "large", large_);
        // The order is the index passed to QueryPair: 0 is AllSmall, 4 is RayLarge.
        const char* names[] = {"void AllSmall()", "void AllLarge()", "void BoxSmall()", "void BoxLarge()",
                               "void RayLarge()"};
        for (unsigned i = 0; i < 5; ++i)
        {
            functions_[i] = file_->GetFunction(names[i]);
            if (!functions_[i])
                abort();
        }
    }
    ~Bench()
    {
        // The script's handles first, then the scenes.
        asIScriptModule* module = file_->GetScriptModule();
        SetOctree(module, "small", nullptr);
        SetOctree(module, "large", nullptr);
        scenes_.Clear();
        context_.Reset();
        std::system(("rm -rf " + dir_).c_str());
    }

    /// A scene of count seeded unit boxes in a 100-unit cube, filed into the octree's cells.
    Octree* Boxes(unsigned count)
    {
        SharedPtr<Scene> scene(new Scene(context_.Get()));
        Octree* octree = scene->CreateComponent<Octree>();
        // Seeding with the count gives each size its own layout, repeated from run to run.
        std::mt19937 random(count);
        std::uniform_real_distribution<float> place(-50.0f, 50.0f);
        for (unsigned i = 0; i < count; ++i)
        {
            Node* node = scene->CreateChild("Box");
            node->SetPosition(Vector3(place(random), place(random), place(random)));
            node->CreateComponent<StaticModel>()->SetModel(model_);
        }
        // New drawables are filed here, once; no later code moves a node or updates the octree.
        octree->Update(FrameInfo());
        // Keeps the scene alive after the local pointer goes; the returned octree is borrowed and
        // valid until scenes_ is cleared.
        scenes_.Push(scene);
        return octree;
    }

    // Points a script global handle at an octree, or empties it when given null. Writing from C++
    // bypasses the script engine's reference counting, so it is done here.
    static void SetOctree(asIScriptModule* module, const char* name, Octree* octree)
    {
        int index = module->GetGlobalVarIndexByName(name);
        if (index < 0)
            abort();
        Octree*& held = *static_cast<Octree**>(module->GetAddressOfGlobalVar(index));
        // The new reference comes before the old release, so setting the same octree again cannot
        // drop its count to zero.
        if (octree)
            octree->AddRef();
        if (held)
            held->ReleaseRef();
        held = octree;
    }

    void Scripted(unsigned which)
    {
        if (!file_->Execute(functions_[which]))
            abort();
    }

    // Builds and drops the array a script would receive. New slots hold null handles, so nothing
    // needs releasing before the write; the AddRef pays for the release each handle gets when the
    // array dies.
    void FillHandles()
    {
        CScriptArray* array = CScriptArray::Create(drawableArray_, drawables_.Size());
        for (unsigned i = 0; i < drawables_.Size(); ++i)
        {
            *static_cast<Drawable**>(array->At(i)) = drawables_[i];
            drawables_[i]->AddRef();
        }
        array->Release();
    }

    void All(Octree* octree)
    {
        AllContentOctreeQuery query(drawables_);
        octree->GetDrawables(query);
        FillHandles();
    }

    void Box(Octree* octree)
    {
        // The box spans 30 of 100 units per axis, 0.027 of the volume: about 27 box centres of
        // 1,000, or 270 of 10,000.
        BoxOctreeQuery query(drawables_, QUERY_BOX);
        octree->GetDrawables(query);
        FillHandles();
    }

    void Raycast(Octree* octree)
    {
        hits_.Clear();
        RayOctreeQuery query(hits_, QUERY_RAY, RAY_AABB);
        octree->Raycast(query);
        CScriptArray* array = CScriptArray::Create(hitArray_, hits_.Size());
        // Create has already constructed the elements, so each hit is assigned over a live object,
        // which Release later destroys.
        for (unsigned i = 0; i < hits_.Size(); ++i)
            *static_cast<ScriptRayQueryResult*>(array->At(i)) = ScriptRayQueryResult(hits_[i]);
        array->Release();
    }

    std::string dir_;
    SharedPtr<Context> context_;
    SharedPtr<Model> model_;
    Vector<SharedPtr<Scene>> scenes_;
    Octree* small_;
    Octree* large_;
    ScriptFile* file_;
    asITypeInfo* drawableArray_;
    asITypeInfo* hitArray_;
    // Filled in the order of names in the constructor and indexed by Scripted.
    asIScriptFunction* functions_[5];
    PODVector<Drawable*> drawables_;
    PODVector<RayQueryResult> hits_;
};

// Bench is built on the first call, which comes from a pair's work, not from listing the pairs.
Bench& Shared()
{
    static Bench bench;
    return bench;
}

// The caller must pass an anchor that does the same query on the same octree as script function
// number which.
bench_pairs::BenchPair QueryPair(const char* name, unsigned which, bench_pairs::Work anchor)
{
    return bench_pairs::BenchPair{name, 1, [which] { Shared().Scripted(which); }, anchor,
                                  "C++ query into a reused vector + a filled script array"};
}

}

int main(int argc, char** argv)
{
    bench_pairs::PairList pairs = {
        {"all1k", [] { return QueryPair("GetAllDrawables, 1,000", 0, [] { Shared().All(Shared().small_); }); }},
        {"all10k", [] { return QueryPair("GetAllDrawables, 10,000", 1, [] { Shared().All(Shared().large_); }); }},
        {"box1k", [] { return QueryPair("box GetDrawables, 1,000", 2, [] { Shared().Box(Shared().small_); }); }},
        {"box10k", [] { return QueryPair("box GetDrawables, 10,000", 3, [] { Shared().Box(Shared().large_); }); }},
        {"ray10k", [] { return QueryPair("Raycast (box level), 10,000", 4, [] { Shared().Raycast(Shared().large_); }); }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
