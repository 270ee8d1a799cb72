// Times Terrain::CreateGeometry: the full build of a height map (heights, 1,024 patches' vertices and CPU copies,
// normals, occlusion heights, LOD errors, the shared index data) and the incremental rebuild after one changed pixel.
//
//   rudi3r_terrain_bench HEIGHTMAP.png [REPEATS]
//
// Prints two lines: "full NS" and "pixel NS", nanoseconds per build (the median of the repeats).

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Terrain.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Rudi3R;

namespace
{

template <class Build> long long MedianNs(int repeats, Build build)
{
    std::vector<long long> times;
    for (int i = 0; i < repeats; ++i)
    {
        auto begin = std::chrono::steady_clock::now();
        build(i);
        times.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s HEIGHTMAP.png [REPEATS]\n", argv[0]);
        return 2;
    }
    int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context));
    context->RegisterSubsystem(log);
    log->SetQuiet(true);
    context->RegisterSubsystem(new FileSystem(context));
    RegisterSceneLibrary(context);
    RegisterGraphicsLibrary(context);

    SharedPtr<Image> image(new Image(context));
    File file(context, argv[1]);
    if (!file.IsOpen() || !image->Load(file))
    {
        fprintf(stderr, "%s is no image\n", argv[1]);
        return 1;
    }
    SharedPtr<Scene> scene(new Scene(context));
    scene->CreateComponent<Octree>();
    Terrain* terrain = scene->CreateChild("Terrain")->CreateComponent<Terrain>();
    terrain->SetHeightMap(image);

    // Clearing the height map makes the next build a full one; the patch nodes stay, as they do in a scene.
    long long full = MedianNs(repeats, [&](int) {
        terrain->SetHeightMap(nullptr);
        terrain->SetHeightMap(image);
    });
    unsigned char* centre = image->GetData() + (image->GetHeight() / 2 * image->GetWidth() + image->GetWidth() / 2) *
                                                   image->GetComponents();
    long long pixel = MedianNs(repeats, [&](int i) {
        *centre = (unsigned char)(*centre + 1 + i);
        image->SendEvent(E_RELOADFINISHED);
    });
    printf("full %lld\npixel %lld\n", full, pixel);
    return 0;
}
