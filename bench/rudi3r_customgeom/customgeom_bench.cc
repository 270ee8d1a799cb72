// Times CustomGeometry::Commit of 100,000 vertices (position, normal, colour, texture coordinate: 36 bytes each) into
// its dynamic GL vertex buffer on a surfaceless EGL context, and one glBufferData of the same bytes on a buffer of
// its own; each figure is the median of the repeats, in nanoseconds, after a glFinish. Prints
// "<commit ns> <glBufferData ns> <bytes>" on one line.
//
//   rudi3r_customgeom_bench [REPEATS]

// The raw upload calls the GL entry points directly.
#define GL_GLEXT_PROTOTYPES 1

#include "gl_host.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/CustomGeometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Rudi3R;

namespace
{

const unsigned VERTICES = 100000;

template <class F> long long MedianNs(unsigned repeats, F&& work)
{
    std::vector<long long> times;
    for (unsigned r = 0; r < repeats; ++r)
    {
        auto begin = std::chrono::steady_clock::now();
        work();
        glFinish();
        times.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}

int main(int argc, char** argv)
{
    unsigned repeats = argc > 1 ? (unsigned)atoi(argv[1]) : 50;
    GLHostOptions options;
    options.egl = true;
    GLHost host;
    if (!host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", host.Error().c_str());
        return 1;
    }
    SharedPtr<Context> context(new Context());
    SharedPtr<Graphics> graphics(new Graphics(context));
    context->RegisterSubsystem(graphics);
    graphics->SetExternalWindow((void*)1);
    graphics->SetMode(0, 0);
    graphics->GetWindow()->width_ = options.width;
    graphics->GetWindow()->height_ = options.height;
    if (!graphics->SetMode(options.width, options.height))
        return 1;
    RegisterSceneLibrary(context);

    SharedPtr<Scene> scene(new Scene(context));
    CustomGeometry* custom = scene->CreateChild("Custom")->CreateComponent<CustomGeometry>();
    custom->SetDynamic(true);
    custom->DefineGeometry(0, TRIANGLE_LIST, VERTICES, true, true, true, false);
    // The same values numpy packs: vertex i at (i, 2i, 3i) / VERTICES, normal up, grey by i, uv (i, 1 - i) / VERTICES.
    for (unsigned i = 0; i < VERTICES; ++i)
    {
        CustomGeometryVertex* v = custom->GetVertex(0, i);
        float t = (float)i / VERTICES;
        v->position_ = Vector3(t, 2 * t, 3 * t);
        v->normal_ = Vector3::UP;
        v->color_ = 0xff000000u | (i & 0xff) * 0x010101u;
        v->texCoord_ = Vector2(t, 1 - t);
    }
    custom->Commit();
    VertexBuffer* buffer = custom->GetVertexBuffer();
    unsigned bytes = buffer->GetVertexCount() * buffer->GetVertexSize();
    if (bytes != VERTICES * 36)
        return 1;

    long long commit = MedianNs(repeats, [&] { custom->Commit(); });

    std::vector<unsigned char> copy(buffer->GetShadowData(), buffer->GetShadowData() + bytes);
    GLuint raw = 0;
    glGenBuffers(1, &raw);
    glBindBuffer(GL_ARRAY_BUFFER, raw);
    long long upload = MedianNs(repeats, [&] { glBufferData(GL_ARRAY_BUFFER, bytes, copy.data(), GL_DYNAMIC_DRAW); });
    glDeleteBuffers(1, &raw);
    printf("%lld %lld %u\n", commit, upload, bytes);
    return 0;
}
