// r3d-query terrain --heightmap FILE --json [--patch-size N] [--max-lod N] [--spacing X,Y,Z] [--smooth]
//                   [--vertex X,Z]... [--errors] [--camera X,Y,Z,PITCH --lod-bias B [--frames N]]
//
// Builds a terrain on a scene node from the image file, without a GL device, and prints one JSON object:
//   "patches" [x, z], "vertices" [x, z], "lodLevels", "indices" (the shared buffer's count), "drawRanges"
//   [[start, count], ...] in entry order; with --vertex, "heights" [{"x", "z", "height"}] (GetHeight at the world
//   position of terrain vertex (X, Z)); with --errors, "lodErrors" per patch in list order; with --camera, the level
//   every patch picks for a perspective camera at (X, Y, Z) turned PITCH degrees down, and the entry its draw range
//   came from: "levels" [{"x", "z", "level", "indexStart", "indexCount"}]. --frames N repeats the choice N times
//   (default 1), as N rendered frames do: a patch holds at most one level above its neighbours' previous levels.

#include "terrain_json.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Terrain.h"
#include "Rudi3R/Graphics/TerrainPatch.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

/// Far more than any check asks for; keeps a hostile argument list from growing the output without end.
const size_t MAX_VERTEX_QUERIES = 100000;

struct TerrainOptions
{
    std::string heightMap;
    int patchSize = 32;
    unsigned maxLod = 4;
    Vector3 spacing = DEFAULT_TERRAIN_SPACING;
    bool smooth = false;
    bool errors = false;
    bool json = false;
    bool camera = false;
    Vector3 cameraPosition;
    float pitch = 0.0f;
    float lodBias = 1.0f;
    int frames = 1;
    std::vector<IntVector2> vertices;
};

bool ParseFloats(const char* text, float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        char* end = nullptr;
        values[i] = strtof(text, &end);
        if (end == text || (i + 1 < count && *end != ','))
            return false;
        text = end + 1;
        if (i + 1 == count && *end)
            return false;
    }
    return true;
}

bool ParseOptions(int argc, char** argv, TerrainOptions& options)
{
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        float numbers[4];
        if (arg == "--json")
            options.json = true;
        else if (arg == "--smooth")
            options.smooth = true;
        else if (arg == "--errors")
            options.errors = true;
        else if (!value)
            return false;
        else if (arg == "--heightmap")
            options.heightMap = argv[++i];
        else if (arg == "--patch-size")
            options.patchSize = atoi(argv[++i]);
        else if (arg == "--frames")
            options.frames = Clamp(atoi(argv[++i]), 1, 64);
        else if (arg == "--max-lod")
            options.maxLod = (unsigned)atoi(argv[++i]);
        else if (arg == "--lod-bias" && ParseFloats(argv[++i], numbers, 1))
            options.lodBias = numbers[0];
        else if (arg == "--spacing" && ParseFloats(argv[++i], numbers, 3))
            options.spacing = Vector3(numbers[0], numbers[1], numbers[2]);
        else if (arg == "--camera" && ParseFloats(argv[++i], numbers, 4))
        {
            options.camera = true;
            options.cameraPosition = Vector3(numbers[0], numbers[1], numbers[2]);
            options.pitch = numbers[3];
        }
        else if (arg == "--vertex" && ParseFloats(argv[++i], numbers, 2) &&
                 options.vertices.size() < MAX_VERTEX_QUERIES)
            options.vertices.emplace_back((int)numbers[0], (int)numbers[1]);
        else
            return false;
    }
    return options.json && !options.heightMap.empty();
}

std::string Number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string Pair2(int a, int b)
{
    return "[" + std::to_string(a) + ", " + std::to_string(b) + "]";
}

}

int TerrainQuery(int argc, char** argv)
{
    TerrainOptions options;
    if (!ParseOptions(argc, argv, options))
    {
        fprintf(stderr, "usage: %s terrain --heightmap FILE --json [--patch-size N] [--max-lod N] [--spacing X,Y,Z] "
                        "[--smooth] [--vertex X,Z]... [--errors] [--camera X,Y,Z,PITCH] [--lod-bias B] [--frames N]\n",
                argv[0]);
        return 2;
    }

    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context));
    context->RegisterSubsystem(log);
    log->SetQuiet(true);
    context->RegisterSubsystem(new FileSystem(context));
    RegisterSceneLibrary(context);
    RegisterGraphicsLibrary(context);

    SharedPtr<Image> image(new Image(context));
    File file(context, options.heightMap.c_str());
    if (!file.IsOpen() || !image->Load(file))
    {
        fprintf(stderr, "%s is no image\n", options.heightMap.c_str());
        return 1;
    }

    SharedPtr<Scene> scene(new Scene(context));
    scene->CreateComponent<Octree>();
    Node* node = scene->CreateChild("Terrain");
    auto* terrain = node->CreateComponent<Terrain>();
    terrain->SetPatchSize(options.patchSize);
    terrain->SetMaxLodLevels(options.maxLod);
    terrain->SetSpacing(options.spacing);
    terrain->SetSmoothing(options.smooth);
    terrain->SetLodBias(options.lodBias);
    if (!terrain->SetHeightMap(image))
        return 1;

    const IntVector2& patches = terrain->GetNumPatches();
    const IntVector2& vertices = terrain->GetNumVertices();
    std::string json = "{\"patches\": " + Pair2(patches.x_, patches.y_) +
                       ", \"vertices\": " + Pair2(vertices.x_, vertices.y_) +
                       ", \"lodLevels\": " + std::to_string(terrain->GetNumLodLevels()) +
                       ", \"indices\": " + std::to_string(terrain->GetIndexBuffer()->GetIndexCount()) +
                       ", \"drawRanges\": [";
    const PODVector<Pair<unsigned, unsigned>>& ranges = terrain->GetDrawRanges();
    for (unsigned i = 0; i < ranges.Size(); ++i)
        json += (i ? ", " : "") + Pair2((int)ranges[i].first_, (int)ranges[i].second_);
    json += "]";

    if (!options.vertices.empty())
    {
        json += ", \"heights\": [";
        const Vector2& origin = terrain->GetPatchWorldOrigin();
        for (size_t i = 0; i < options.vertices.size(); ++i)
        {
            const IntVector2& v = options.vertices[i];
            Vector3 world(origin.x_ + v.x_ * options.spacing.x_, 0.0f, origin.y_ + v.y_ * options.spacing.z_);
            json += std::string(i ? ", " : "") + "{\"x\": " + std::to_string(v.x_) + ", \"z\": " +
                    std::to_string(v.y_) + ", \"height\": " + Number(terrain->GetHeight(world)) + "}";
        }
        json += "]";
    }

    if (options.errors)
    {
        json += ", \"lodErrors\": [";
        for (unsigned i = 0; i < terrain->GetNumPatchList(); ++i)
        {
            TerrainPatch* patch = terrain->GetPatch(i);
            json += i ? ", [" : "[";
            const PODVector<float>& errors = patch ? patch->GetLodErrors() : PODVector<float>();
            for (unsigned j = 0; j < errors.Size(); ++j)
                json += (j ? ", " : "") + Number(errors[j]);
            json += "]";
        }
        json += "]";
    }

    if (options.camera)
    {
        Node* cameraNode = scene->CreateChild("Camera");
        cameraNode->SetPosition(options.cameraPosition);
        cameraNode->SetRotation(Quaternion(options.pitch, 0.0f, 0.0f));
        auto* camera = cameraNode->CreateComponent<Camera>();
        FrameInfo frame;
        frame.camera_ = camera;
        frame.frameNumber_ = 1;
        // The view's order: every patch picks its level, then every patch takes its draw range.
        for (int f = 0; f < options.frames; ++f)
        {
            for (unsigned i = 0; i < terrain->GetNumPatchList(); ++i)
            {
                if (TerrainPatch* patch = terrain->GetPatch(i))
                    patch->UpdateBatches(frame);
            }
        }
        json += ", \"levels\": [";
        for (unsigned i = 0; i < terrain->GetNumPatchList(); ++i)
        {
            TerrainPatch* patch = terrain->GetPatch(i);
            if (!patch)
                continue;
            patch->UpdateGeometry(frame);
            const IntVector2& c = patch->GetCoordinates();
            Geometry* geometry = patch->GetGeometry();
            json += std::string(i ? ", " : "") + "{\"x\": " + std::to_string(c.x_) + ", \"z\": " +
                    std::to_string(c.y_) + ", \"level\": " + std::to_string(patch->GetLodLevel()) +
                    ", \"indexStart\": " + std::to_string(geometry->GetIndexStart()) +
                    ", \"indexCount\": " + std::to_string(geometry->GetIndexCount()) + "}";
        }
        json += "]";
    }
    json += "}\n";
    fputs(json.c_str(), stdout);
    return 0;
}
