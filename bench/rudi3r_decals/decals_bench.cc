// AddDecal on a 100-ring, 100-segment sphere (20,000 triangles, radius 1) straight down through the north pole with a
// 1 x 1 box 3 deep and the cut-off 0.5, repeated; prints nanoseconds per AddDecal and the decal's vertex count.
//   rudi3r_decals_bench [REPEATS]

#include "decal_fixture.h"

#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/DecalSet.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Rudi3R;

// Sets up the engine and a scene without creating a GL context, places a sphere model and a decal
// set in it, then times a loop that empties the set and adds one decal per pass. Emptying first
// keeps the passes alike and makes the vertex count that of a single decal. The clock covers the
// whole loop, so the printed figure includes the clearing and the count query.
int main(int argc, char** argv)
{
    unsigned repeats = argc > 1 ? (unsigned)atoi(argv[1]) : 200;
    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context));
    context->RegisterSubsystem(log);
    log->SetLevel(LOG_ERROR);
    log->SetQuiet(true);
    context->RegisterSubsystem(new WorkQueue(context));
    context->RegisterSubsystem(new FileSystem(context));
    context->RegisterSubsystem(new ResourceCache(context));
    RegisterSceneLibrary(context);
    context->RegisterSubsystem(new Graphics(context));

    SharedPtr<Scene> scene(new Scene(context));
    scene->CreateComponent<Octree>();
    DecalTargetMesh mesh;
    mesh.AddSphere(1.0f, 100, 100);
    StaticModel* sphere = scene->CreateChild("Sphere")->CreateComponent<StaticModel>();
    sphere->SetModel(MakeDecalTarget(context, mesh));
    DecalSet* decals = scene->CreateChild("Decals")->CreateComponent<DecalSet>();
    // Both limits are set before the clock starts, so changing them is not part of the result.
    decals->SetMaxVertices(65536);
    decals->SetMaxIndices(1000000);

    // Turning 90 degrees about X takes the +Z direction (0, 0, 1) to (0, -1, 0), which points the
    // projection down.
    const Quaternion down(90.0f, Vector3(1, 0, 0));
    unsigned vertices = 0;
    auto begin = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < repeats; ++i)
    {
        decals->RemoveAllDecals();
        decals->AddDecal(sphere, Vector3::ZERO, down, 1.0f, 1.0f, 3.0f, Vector2::ZERO, Vector2::ONE, 0.0f, 0.5f);
        vertices = decals->GetNumVertices();
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    printf("%.1f ns per AddDecal, %u vertices\n", ns / repeats, vertices);
    // A decal that produced no vertices makes the run fail, so a time for empty work is not taken
    // for a result.
    return vertices ? 0 : 1;
}
