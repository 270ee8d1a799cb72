// What the buffer and octree bindings cost a script beyond the engine work and the calls into native code, same run:
// - upload: a script hands a 1 MiB byte buffer to a vertex buffer's SetData (65,536 vertices of 16 bytes, kept in
//   memory: the engine's work is one copy); anchor: one memcpy of 1 MiB plus the floor, the same script call to a
//   native of the same signature that does nothing;
// - ray casts: a script makes 1,000 RaycastSingle calls into an octree of 64 boxes; anchor: the same 1,000 calls in
//   C++, plus the floor: the script loop calling a native of the same signature returning a default result.
// Goal: 1.1x at most each (ratio 0.91 or above).
//
//   rudi3r_script_buffers_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPI.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Rudi3R;

namespace
{

// Times buffer uploads and octree ray casts made from a script against native equivalents. The
// Bench constructor registers the bindings, fills the namespace-level buffer, bytes and octree,
// and builds the LOOPS module; Shared does this once, on first use. Scripts reach the shared
// objects through the registered BenchBuffer, BenchBytes and BenchOctree, while NativeCopy and
// NativeCasts use them directly. Each anchor runs a floor script followed by its native loop.
const unsigned BYTES = 1u << 20;
const unsigned VERTICES = BYTES / 16;
const unsigned RAYS = 1000;

SharedPtr<VertexBuffer> benchBuffer;
VectorBuffer benchBytes;
SharedPtr<Scene> benchScene;
// Points into benchScene, which owns the component, so it is valid only as long as that scene.
Octree* benchOctree = nullptr;

// Registered as returning "VertexBuffer@+", so the engine takes the script's reference itself and
// the function can return a plain pointer.
VertexBuffer* BenchBuffer()
{
    return benchBuffer.Get();
}

// Returned by reference, so handing the bytes to the script does not copy the 1 MiB that is being
// measured.
VectorBuffer& BenchBytes()
{
    return benchBytes;
}

Octree* BenchOctree()
{
    return benchOctree;
}

// Takes its object last, as asCALL_CDECL_OBJLAST requires, and returns a bool so that the floor
// script stores a result just as Upload does.
bool FloorSetData(VectorBuffer&, VertexBuffer*)
{
    return true;
}

ScriptRayQueryResult FloorRaycast(const Ray&, RayQueryLevel, float, unsigned char, unsigned, Octree*)
{
    return ScriptRayQueryResult();
}

// Starts 10 units in front of the grid, aimed at the centre of one box. For i = 13 the origin is
// (1.5, -2.5, -10), the column and row of box 13. The pattern repeats every 64 rays, so 1,000 rays
// make 15 full passes and 40 more.
Ray RayAt(unsigned i)
{
    return Ray(Vector3((float)(i % 8) - 3.5f, (float)(i / 8 % 8) - 3.5f, -10.0f), Vector3(0.0f, 0.0f, 1.0f));
}

// Cast and CastFloor spell out the formula of RayAt and the count of RAYS again, so a change to
// either has to be made here too, or the two sides no longer cast the same rays. The summed
// distances end in sink, which uses every result.
const char* LOOPS =
    "bool sink;\n"
    "void Upload() { sink = BenchBuffer().SetData(BenchBytes()); }\n"
    "void UploadFloor() { sink = BenchBuffer().FloorSetData(BenchBytes()); }\n"
    "void Cast() { Octree@ o = BenchOctree(); float s = 0; for (uint i = 0; i < 1000; ++i) "
    "s += o.RaycastSingle(Ray(Vector3(float(i % 8) - 3.5f, float(i / 8 % 8) - 3.5f, -10.0f), "
    "Vector3(0.0f, 0.0f, 1.0f)), RAY_AABB).distance; sink = s > 0; }\n"
    "void CastFloor() { Octree@ o = BenchOctree(); float s = 0; for (uint i = 0; i < 1000; ++i) "
    "s += o.FloorRaycast(Ray(Vector3(float(i % 8) - 3.5f, float(i / 8 % 8) - 3.5f, -10.0f), "
    "Vector3(0.0f, 0.0f, 1.0f)), RAY_AABB).distance; sink = s > 0; }\n";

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
        // Until the graphics registration runs them, the types the bindings name are registered here.
        for (const char* name : {"Node", "Drawable", "Scene"})
        {
            // The engine refuses a second registration under the same name, so types that are
            // already there are left alone.
            if (engine->GetTypeInfoByName(name))
                continue;
            engine->RegisterObjectType(name, 0, asOBJ_REF);
            // A reference type registered with plain asOBJ_REF needs both an add-reference and a
            // release behaviour before the engine accepts the configuration.
            engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef),
                                            asCALL_CDECL_OBJLAST);
            engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asFUNCTION(FakeReleaseRef),
                                            asCALL_CDECL_OBJLAST);
        }
        RegisterBuffers(engine);
        RegisterRayQueryResult(engine);
        RegisterObject<Octree>(engine, "Octree");
        // The enum, its values and the two constants below come before the octree methods, whose
        // declarations and default arguments name them.
        engine->RegisterEnum("RayQueryLevel");
        engine->RegisterEnumValue("RayQueryLevel", "RAY_AABB", RAY_AABB);
        engine->RegisterEnumValue("RayQueryLevel", "RAY_TRIANGLE", RAY_TRIANGLE);
        // Static because the engine keeps the addresses it is given and scripts read through them
        // long after this constructor returns.
        static const unsigned drawableAny = DRAWABLE_ANY, viewMask = DEFAULT_VIEWMASK;
        engine->RegisterGlobalProperty("const uint8 DRAWABLE_ANY", (void*)&drawableAny);
        engine->RegisterGlobalProperty("const uint DEFAULT_VIEWMASK", (void*)&viewMask);
        RegisterOctreeHelpers(engine);
        engine->RegisterObjectMethod("VertexBuffer", "bool FloorSetData(VectorBuffer&)", asFUNCTION(FloorSetData),
                                     asCALL_CDECL_OBJLAST);
        // The script passes just the ray and the level; the defaults fill in the other three, so
        // all five arguments are still passed to the native function.
        engine->RegisterObjectMethod("Octree",
                                     "RayQueryResult FloorRaycast(const Ray&in, RayQueryLevel level = RAY_TRIANGLE, "
                                     "float maxDistance = M_INFINITY, uint8 drawableFlags = DRAWABLE_ANY, "
                                     "uint viewMask = DEFAULT_VIEWMASK) const",
                                     asFUNCTION(FloorRaycast), asCALL_CDECL_OBJLAST);
        engine->RegisterGlobalFunction("VertexBuffer@+ BenchBuffer()", asFUNCTION(BenchBuffer), asCALL_CDECL);
        engine->RegisterGlobalFunction("VectorBuffer& BenchBytes()", asFUNCTION(BenchBytes), asCALL_CDECL);
        engine->RegisterGlobalFunction("Octree@+ BenchOctree()", asFUNCTION(BenchOctree), asCALL_CDECL);

        benchBuffer = new VertexBuffer(context_.Get(), true);
        // One element of four floats makes a 16-byte vertex, so 65,536 vertices take exactly the 1
        // MiB that benchBytes holds. The two sizes have to stay equal.
        benchBuffer->SetSize(VERTICES, PODVector<VertexElement>{VertexElement(TYPE_VECTOR4, SEM_POSITION)});
        benchBytes.Resize(BYTES);
        memset(benchBytes.GetModifiableData(), 0x5a, BYTES);

        // The scene creates components through these factories, so they have to be registered
        // before the first CreateComponent.
        context_->RegisterFactory<Octree>();
        context_->RegisterFactory<StaticModel>();
        benchScene = new Scene(context_.Get());
        benchOctree = benchScene->CreateComponent<Octree>();
        // Boxes by their bounds alone: the casts test bounding boxes.
        boxModel_ = new Model(context_.Get());
        // Boxes 0.8 wide on a grid of spacing 1 leave gaps of 0.2, so a ray through the centre of
        // one box along z touches no other.
        boxModel_->SetBoundingBox(BoundingBox(Vector3(-0.4f, -0.4f, -0.4f), Vector3(0.4f, 0.4f, 0.4f)));
        boxModel_->SetNumGeometries(1);
        for (unsigned i = 0; i < 64; ++i)
        {
            Node* node = benchScene->CreateChild();
            // Eight columns by eight rows, with depth cycling from 0 to 4. Box 13 sits at (1.5,
            // -2.5, 3), so its front face is at z = 2.6 and its ray travels 12.6 units to reach
            // it.
            node->SetPosition(Vector3((float)(i % 8) - 3.5f, (float)(i / 8) - 3.5f, (float)(i % 5)));
            node->CreateComponent<StaticModel>()->SetModel(boxModel_);
        }
        // Runs once after all boxes are placed. Nothing moves afterwards, so every round casts
        // into the same octree.
        benchOctree->Update(FrameInfo());

        module_ = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", LOOPS);
        // Build reports failure with a negative value, for instance when LOOPS names something
        // that was not registered above.
        if (module_->Build() < 0)
            abort();
        ctx_ = engine->CreateContext();
    }
    ~Bench() { ctx_->Release(); }

    // Reuses one script context for all calls, so creating a context is not part of the work. Any
    // end other than a normal finish, such as a script exception, aborts, and Unprepare then lets
    // go of what the call still held.
    void Run(const char* function)
    {
        ctx_->Prepare(module_->GetFunctionByName(function));
        if (ctx_->Execute() != asEXECUTION_FINISHED)
            abort();
        ctx_->Unprepare();
    }

    SharedPtr<Context> context_;
    Script* script_;
    // Keeps a reference of its own to the model that all 64 boxes share.
    SharedPtr<Model> boxModel_;
    asIScriptModule* module_;
    asIScriptContext* ctx_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

// Allocated and filled at program start, so NativeCopy does no allocation of its own.
std::vector<unsigned char> copyTarget(BYTES);

void NativeCopy()
{
    memcpy(copyTarget.data(), benchBytes.GetData(), BYTES);
    static volatile unsigned char sink;
    // Reading a copied byte into a volatile gives the copy a visible result, so it cannot be
    // dropped as unused.
    sink = copyTarget[BYTES / 2];
}

// Counterpart of the script's Cast: the same rays at the same level, with the distances summed so
// that every result is used.
void NativeCasts()
{
    static volatile float sink;
    float s = 0.0f;
    PODVector<RayQueryResult> results;
    for (unsigned i = 0; i < RAYS; ++i)
    {
        // The vector is emptied for each ray, so results[0] belongs to the current ray and not to
        // an earlier one.
        results.Clear();
        RayOctreeQuery query(results, RayAt(i), RAY_AABB);
        benchOctree->RaycastSingle(query);
        // A ray without a hit counts as M_INFINITY, which also keeps results[0] from being read
        // when the vector is empty.
        s += results.Empty() ? M_INFINITY : results[0].distance_;
    }
    sink = s;
}

}

// Upload counts as one operation per call and the ray casts as RAYS. The lambdas capture nothing
// and go through Shared, so the Bench is not built until a side first runs.
int main(int argc, char** argv)
{
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"upload", [] {
             return BenchPair{"script SetData of 1 MiB", 1, [] { Shared().Run("Upload"); },
                              [] {
                                  Shared().Run("UploadFloor");
                                  NativeCopy();
                              },
                              "native-call floor + memcpy of 1 MiB"};
         }},
        {"raycast", [] {
             return BenchPair{"script 1,000 RaycastSingle", RAYS, [] { Shared().Run("Cast"); },
                              [] {
                                  Shared().Run("CastFloor");
                                  NativeCasts();
                              },
                              "native-call floor + C++ 1,000 RaycastSingle"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
