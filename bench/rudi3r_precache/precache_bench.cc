// One run of the shader precache benchmark (precache_bench.py compares the runs): a 20-pair scene on a surfaceless
// EGL context drawn for 100 frames, each frame drawing a quad with every pair and finishing with glFinish.
//
//   rudi3r_precache_bench lazy DATA        variations compiled and linked on first use
//   rudi3r_precache_bench dump DATA        lazy, recording DATA/shadercache/bench.xml
//   rudi3r_precache_bench precached DATA   DATA/shadercache/bench.xml compiled before the first frame
//
// Prints "first MS" (start of the run to the end of the first frame, the precaching included) and "worst MS".

#include "gl_host.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include "gl_loader.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned PAIRS = 20;
const unsigned FRAMES = 100;

SharedPtr<Geometry> FullQuad(Context* context)
{
    const float vertices[] = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0, 1, -1, 0.5f, 1, 1, -1, -1, 0.5f, 0, 1};
    const unsigned short indices[] = {0, 2, 1, 0, 3, 2};
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetSize(4, elements);
    vb->SetData(vertices);
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetSize(6, false);
    ib->SetData(indices);
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, 6);
    return geometry;
}

}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s lazy|dump|precached DATA\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    double runStart = NowNs();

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
    graphics->SetDataFolder(argv[2]);
    SharedPtr<Geometry> quad = FullQuad(context);

    if (mode == "dump")
        graphics->BeginDumpShaders("bench.xml");
    else if (mode == "precached")
    {
        File list(context, String(argv[2]) + "/shadercache/bench.xml");
        if (!list.IsOpen())
            return 1;
        graphics->PrecacheShaders(list);
    }

    double first = 0, worst = 0;
    for (unsigned frame = 0; frame < FRAMES; ++frame)
    {
        double start = NowNs();
        graphics->BeginFrame();
        graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH);
        for (unsigned i = 0; i < PAIRS; ++i)
        {
            String defines = ToString("DIFFMAP SET%u", i);
            graphics->SetShaders(graphics->GetShader(VS, "Probe", defines), graphics->GetShader(PS, "Probe", defines));
            graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(0.5f, 0.5f, 0.5f, 1.0f));
            quad->Draw(graphics);
        }
        glFinish();
        graphics->EndFrame();
        double end = NowNs();
        if (!frame)
            first = end - runStart;
        worst = std::max(worst, end - start);
    }
    if (mode == "dump")
        graphics->EndDumpShaders();
    graphics->SetShaders(nullptr, nullptr);
    printf("first %.3f\nworst %.3f\n", first / 1e6, worst / 1e6);
    return 0;
}
