// The debug renderer's frame beside raw GL doing the same work, same run, on a surfaceless EGL context (llvmpipe):
// 1,000,000 lines and 100,000 triangles added, written into the dynamic vertex buffer (16 bytes a vertex) and drawn
// (lines depth-tested and opaque, triangles blended), finished with glFinish, then the end-of-frame trim; beside
// a loop that packs the same vertices into a std::vector, uploads them with glBufferData and draws them with the
// same program, state and draw calls. Goal: within 1.2x of the raw loop (ratio >= 0.83).
//
//   rudi3r_debug_bench [--rounds N]

#include "gl_host.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/ShaderProgram.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include "gl_loader.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// One set of random points and colours feeds two closures: ours sends it through the engine's
// debug renderer, and anchor packs and draws it with direct GL calls. An untimed run of ours has
// to come first, because anchor borrows the shader program which that run leaves current in
// Graphics. The timed rounds then swap which side goes first, and the ratio printed at the end is
// taken from the two medians.
const unsigned LINES = 1000000;
const unsigned TRIANGLES = 100000;

// The points hold two ends for every line and then three corners for every triangle, 2,300,000 in
// all. There is one colour per shape, so triangle i takes colors[LINES + i].
struct Shapes
{
    std::vector<Vector3> points;
    std::vector<unsigned> colors;
};

// The attribute pointers in anchor rely on this layout: three floats fill bytes 0 to 11, the
// colour starts at byte 12, and the stride is 16.
struct Vertex
{
    float x, y, z;
    unsigned color;
};

}

int main(int argc, char** argv)
{
    unsigned rounds = 9;
    // Stopping at i + 1 < argc means a value always follows the flag; a trailing --rounds without
    // one is ignored and the default of 9 stays.
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (!strcmp(argv[i], "--rounds"))
            rounds = (unsigned)std::max(1, atoi(argv[i + 1]));
    }

    // Declared ahead of the engine pointers, so it is destroyed after them.
    GLHost host;
    GLHostOptions options;
    options.egl = true;
    if (!host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", host.Error().c_str());
        return 1;
    }
    SharedPtr<Context> context(new Context());
    SharedPtr<Graphics> graphics(new Graphics(context));
    context->RegisterSubsystem(graphics);
    context->RegisterSubsystem(new FileSystem(context));
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    cache->AddResourceDir(SHADER_FIXTURES, 0);
    graphics->SetExternalWindow((void*)1);
    graphics->SetMode(0, 0);
    graphics->GetWindow()->width_ = options.width;
    graphics->GetWindow()->height_ = options.height;
    if (!graphics->SetMode(options.width, options.height))
        return 1;

    // The same seeded shapes for both sides: line ends, then triangle corners, inside the view volume.
    Shapes shapes;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    // Depth is mapped from -1..1 to 0..1: -1 * 0.5 + 0.5 gives 0.
    for (unsigned i = 0; i < 2 * LINES + 3 * TRIANGLES; ++i)
        shapes.points.emplace_back(coordinate(rng), coordinate(rng), coordinate(rng) * 0.5f + 0.5f);
    for (unsigned i = 0; i < LINES + TRIANGLES; ++i)
        shapes.colors.push_back(rng() | 0xff000000u);

    SharedPtr<DebugRenderer> debug(new DebugRenderer(context));
    auto ours = [&] {
        // The anchor changes GL state behind the engine's back, so whatever Graphics remembers
        // from its last frame may no longer hold.
        graphics->ResetCachedState();
        graphics->BeginFrame();
        const Vector3* p = shapes.points.data();
        for (unsigned i = 0; i < LINES; ++i, p += 2)
            debug->AddLine(p[0], p[1], shapes.colors[i], true);
        for (unsigned i = 0; i < TRIANGLES; ++i, p += 3)
            debug->AddTriangle(p[0], p[1], p[2], shapes.colors[LINES + i], true);
        debug->Render();
        // GL may queue work, so waiting here keeps the drawing itself inside the measured time.
        glFinish();
        graphics->EndFrame();
        debug->SendEvent(StringHash("EndFrame"));
    };
    ours();
    ShaderProgram* program = graphics->GetShaderProgram();
    if (!program)
    {
        fprintf(stderr, "the Basic shader did not link\n");
        return 1;
    }
    GLuint programObject = program->GetGPUObjectName();
    GLint positionLocation = glGetAttribLocation(programObject, "iPos");
    GLint colorLocation = glGetAttribLocation(programObject, "iColor");
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    std::vector<Vertex> staging;

    auto anchor = [&] {
        // Clearing keeps the capacity, so only the first run pays for growing the vector.
        staging.clear();
        const Vector3* p = shapes.points.data();
        for (unsigned i = 0; i < LINES; ++i, p += 2)
        {
            staging.push_back({p[0].x_, p[0].y_, p[0].z_, shapes.colors[i]});
            staging.push_back({p[1].x_, p[1].y_, p[1].z_, shapes.colors[i]});
        }
        for (unsigned i = 0; i < TRIANGLES; ++i, p += 3)
        {
            for (unsigned k = 0; k < 3; ++k)
                staging.push_back({p[k].x_, p[k].y_, p[k].z_, shapes.colors[LINES + i]});
        }
        glUseProgram(programObject);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, staging.size() * sizeof(Vertex), staging.data(), GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(positionLocation);
        glVertexAttribPointer(positionLocation, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glEnableVertexAttribArray(colorLocation);
        // GL_TRUE scales each colour byte from 0..255 to 0..1.
        glVertexAttribPointer(colorLocation, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void*)12);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glDrawArrays(GL_LINES, 0, 2 * LINES);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The triangles start after the line ends, at vertex 2,000,000, and take 300,000 vertices.
        glDrawArrays(GL_TRIANGLES, 2 * LINES, 3 * TRIANGLES);
        glFinish();
        glDisable(GL_BLEND);
        glDisableVertexAttribArray(positionLocation);
        glDisableVertexAttribArray(colorLocation);
    };

    std::vector<double> oursNs, anchorNs;
    for (unsigned round = 0; round < rounds; ++round)
    {
        double start = NowNs();
        // Even rounds run the anchor first and odd rounds the engine, so neither side always
        // inherits the caches and state the other leaves.
        if (round % 2)
        {
            ours();
            oursNs.push_back(NowNs() - start);
            start = NowNs();
            anchor();
            anchorNs.push_back(NowNs() - start);
        }
        else
        {
            anchor();
            anchorNs.push_back(NowNs() - start);
            start = NowNs();
            ours();
            oursNs.push_back(NowNs() - start);
        }
    }
    double a = Median(anchorNs), o = Median(oursNs);
    printf("%u interleaved rounds; ratio = raw time / our time (1.00 = raw GL's speed)\n", rounds);
    // Times are divided by 1e6 to turn nanoseconds into milliseconds. With 10 ms raw and 12 ms
    // ours, the ratio is 10 / 12 = 0.83.
    printf("%-40s ours %8.2f ms  %-32s %8.2f ms  ratio %.2fx\n", "1,000,000 lines + 100,000 triangles", o / 1e6,
           "raw GL (pack, glBufferData, draw)", a / 1e6, a / o);
    glDeleteBuffers(1, &buffer);
    return 0;
}
