// Adds one decal to a scene file for the rendered decal checks: loads the scene through the resource folders (no GL;
// buffers keep their shadow copies), projects a decal from the set on the node "Decals" onto the drawable on the
// named target node, disables the target's drawable (so that only the decal is drawn), optionally turns a node about
// y after the decal was made, and writes the scene back. Prints the decal set's vertex and index counts and, per
// decal triangle, its three positions in world space.
//   decal_probe RESOURCES SCENE OUT TARGET X Y Z QW QX QY QZ SIZE ASPECT DEPTH U0 V0 U1 V1 CUTOFF [KEEP_TARGET
//               [NODE DEGREES]]

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/DecalSet.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>

using namespace Rudi3R;

int main(int argc, char** argv)
{
    if (argc < 20)
    {
        fprintf(stderr, "usage: decal_probe RESOURCES SCENE OUT TARGET X Y Z QW QX QY QZ SIZE ASPECT DEPTH U0 V0 U1 V1 "
                        "CUTOFF [KEEP_TARGET]\n");
        return 2;
    }
    float f[15];
    for (unsigned i = 0; i < 15; ++i)
        f[i] = (float)atof(argv[5 + i]);
    bool keepTarget = argc > 20 && atoi(argv[20]);

    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context));
    context->RegisterSubsystem(log);
    log->SetLevel(LOG_ERROR);
    log->SetQuiet(true);
    log->SetTimeStamp(false);
    context->RegisterSubsystem(new FileSystem(context));
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    if (!cache->AddResourceDir(argv[1], 0))
        return 2;
    context->RegisterSubsystem(new WorkQueue(context));
    RegisterSceneLibrary(context);
    RegisterGraphicsLibrary(context);
    context->RegisterSubsystem(new Graphics(context));

    int result = 0;
    {
        SharedPtr<Scene> scene(new Scene(context));
        SharedPtr<File> file = cache->GetFile(argv[2]);
        if (!file || !scene->LoadXML(*file))
            return 2;
        Node* targetNode = scene->GetChild(argv[4], true);
        Node* decalNode = scene->GetChild("Decals", true);
        Drawable* target = nullptr;
        if (targetNode)
        {
            target = targetNode->GetComponent<AnimatedModel>();
            if (!target)
                target = targetNode->GetComponent<StaticModel>();
        }
        DecalSet* decals = decalNode ? decalNode->GetComponent<DecalSet>() : nullptr;
        if (!target || !decals)
        {
            fprintf(stderr, "decal_probe: no target drawable or no decal set\n");
            return 2;
        }
        Quaternion rotation(f[3], f[4], f[5], f[6]);
        if (!decals->AddDecal(target, Vector3(f[0], f[1], f[2]), rotation.Normalized(), f[7], f[8], f[9],
                              Vector2(f[10], f[11]), Vector2(f[12], f[13]), 0.0f, f[14]))
            result = 1;
        printf("%u %u\n", decals->GetNumVertices(), decals->GetNumIndices());
        const Matrix3x4& world = decalNode->GetWorldTransform();
        for (const Decal& decal : decals->GetDecals())
        {
            for (unsigned i = 0; i + 2 < decal.indices_.Size(); i += 3)
            {
                for (unsigned k = 0; k < 3; ++k)
                {
                    Vector3 p = world * decal.vertices_[decal.indices_[i + k]].position_;
                    printf("%.7g %.7g %.7g%s", p.x_, p.y_, p.z_, k == 2 ? "\n" : " ");
                }
            }
        }
        // Disabled rather than removed: an animated target keeps its bone nodes, which the decals follow.
        if (!keepTarget)
            target->SetEnabled(false);
        if (argc > 22)
        {
            Node* turned = scene->GetChild(argv[21], true);
            if (!turned)
                return 2;
            turned->Rotate(Quaternion((float)atof(argv[22]), Vector3::UP));
        }
        File out(context, argv[3], FILE_WRITE);
        if (!scene->SaveXML(out))
            result = 1;
    }
    return result;
}
