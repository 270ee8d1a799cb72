// gfxprobe samples --file FILE --size WxH: Mesa's answer to which boxes show past a set of occluding triangles. The
// file holds "viewproj" and 16 numbers (row by row, clip = M * (x, y, z, 1)), then "tri" lines of nine world
// coordinates and "box" lines of six (min, max). The triangles are drawn into a depth target of the given size (depth
// test LESS, both faces); then each box, drawn after them without depth writes inside a GL_SAMPLES_PASSED query,
// prints "probe: box I samples N".

#include "gfxprobe.h"
#include "occlusion_fixtures.h"

#include "Rudi3R/Graphics/Texture2D.h"

#include <GL/gl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

using namespace Rudi3R;

int Samples(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;
    auto genQueries = (void (*)(GLsizei, GLuint*))probe.host.GetProc("glGenQueries");
    auto beginQuery = (void (*)(GLenum, GLuint))probe.host.GetProc("glBeginQuery");
    auto endQuery = (void (*)(GLenum))probe.host.GetProc("glEndQuery");
    auto getQueryObjectuiv = (void (*)(GLuint, GLenum, GLuint*))probe.host.GetProc("glGetQueryObjectuiv");
    if (!genQueries || !beginQuery || !endQuery || !getQueryObjectuiv)
        return 1;

    std::ifstream in(probe.options.file);
    if (!in)
    {
        fprintf(stderr, "cannot read %s\n", probe.options.file.c_str());
        return 1;
    }
    float m[16] = {};
    std::vector<Vector3> occluders;
    std::vector<BoundingBox> boxes;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        float v[16] = {};
        int count = kind == "viewproj" ? 16 : kind == "tri" ? 9 : kind == "box" ? 6 : 0;
        for (int i = 0; i < count; ++i)
            words >> v[i];
        if (!count || !words)
            continue;
        if (kind == "viewproj")
            std::copy(v, v + 16, m);
        else if (kind == "tri")
            occluders.insert(occluders.end(), {Vector3(v[0], v[1], v[2]), Vector3(v[3], v[4], v[5]), Vector3(v[6], v[7], v[8])});
        else
            boxes.push_back(BoundingBox(Vector3(v[0], v[1], v[2]), Vector3(v[3], v[4], v[5])));
    }
    Matrix4 viewProj(m);
    int width = probe.options.host.width, height = probe.options.host.height;

    SharedPtr<Texture2D> target, depth;
    if (!BeginFlatDepthPass(probe, width, height, target, depth))
        return 1;
    if (!occluders.empty())
        ClipGeometry(context, occluders, viewProj)->Draw(graphics);

    std::vector<Vector3> boxTriangles;
    for (const BoundingBox& box : boxes)
        BoxTriangles(box, boxTriangles);
    graphics->SetDepthWrite(false);
    std::vector<GLuint> queries(boxes.size());
    if (!boxes.empty())
    {
        SharedPtr<Geometry> boxGeometry = ClipGeometry(context, boxTriangles, viewProj);
        genQueries((GLsizei)queries.size(), queries.data());
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            boxGeometry->SetDrawRange(TRIANGLE_LIST, 0, 0, (unsigned)i * 36, 36);
            beginQuery(0x8914, queries[i]);
            boxGeometry->Draw(graphics);
            endQuery(0x8914);
        }
    }
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        GLuint samples = 0;
        getQueryObjectuiv(queries[i], 0x8866, &samples);
        printf("probe: box %zu samples %u\n", i, samples);
    }
    graphics->EndFrame();
    graphics->ResetRenderTargets();
    graphics->SetShaders(nullptr, nullptr);
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}
