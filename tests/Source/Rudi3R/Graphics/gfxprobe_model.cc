// gfxprobe model: model files and the mask renderer's face model.
//
//   gfxprobe model roundtrip IN OUT   loads IN (either identifier) and saves it to OUT ("probe: load 0" on refusal)
//   gfxprobe model load FILE...       loads each file, one "probe: load NAME 1|0" line per file after its log lines
//   gfxprobe model face --frames N --out DIR
//                                     a model built in code with one quad whose four vertices (1 to 4 of a 5-vertex
//                                     buffer) move every frame through Lock/Unlock; per frame DIR/faceF.bin holds the
//                                     bytes written and DIR/faceF.rgba the 640x480 target read back

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

const int FACE_WIDTH = 640;
const int FACE_HEIGHT = 480;

bool LoadModel(Probe& probe, const std::string& path, SharedPtr<Model>& model)
{
    model = new Model(probe.context);
    File file(probe.context, path.c_str());
    bool ok = file.IsOpen() && model->Load(file);
    printf("probe: load %s %d\n", path.c_str(), ok ? 1 : 0);
    return ok;
}

int RoundTrip(Probe& probe)
{
    if (probe.options.args.size() != 3)
        return 2;
    SharedPtr<Model> model;
    if (!LoadModel(probe, probe.options.args[1], model))
        return 0;
    File out(probe.context, probe.options.args[2].c_str(), FILE_WRITE);
    bool saved = out.IsOpen() && model->Save(out);
    printf("probe: saved %d\n", saved ? 1 : 0);
    return saved ? 0 : 1;
}

int LoadMany(Probe& probe)
{
    for (size_t i = 1; i < probe.options.args.size(); ++i)
    {
        SharedPtr<Model> model;
        LoadModel(probe, probe.options.args[i], model);
    }
    return 0;
}

// The quad of frame f: pixel rectangle (x0, y0)-(x0 + 200, y0 + 150) in clip space, with texture coordinates.
std::vector<float> FaceQuad(int frame)
{
    int x0 = 100 + 60 * frame, y0 = 80 + 30 * frame;
    float left = 2.0f * x0 / FACE_WIDTH - 1.0f, right = 2.0f * (x0 + 200) / FACE_WIDTH - 1.0f;
    float top = 1.0f - 2.0f * y0 / FACE_HEIGHT, bottom = 1.0f - 2.0f * (y0 + 150) / FACE_HEIGHT;
    return {left, top, 0, 0, 0, right, top, 0, 1, 0, right, bottom, 0, 1, 1, left, bottom, 0, 0, 1};
}

int Face(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;

    // As the mask renderer builds a face: buffers of its own, one geometry with one level, a bounding box.
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetShadowed(true);
    vb->SetSize(5, elements);
    std::vector<float> zeros(5 * 5, 0.0f);
    vb->SetData(zeros.data());
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetShadowed(true);
    ib->SetSize(6, false);
    const unsigned short indices[] = {1, 3, 2, 1, 4, 3};
    ib->SetData(indices);
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, 6);
    SharedPtr<Model> model(new Model(context));
    model->SetNumGeometries(1);
    model->SetGeometry(0, 0, geometry);
    model->SetBoundingBox(BoundingBox(Vector3(-1, -1, 0), Vector3(1, 1, 0)));

    SharedPtr<Texture2D> target(new Texture2D(context));
    target->SetSize(FACE_WIDTH, FACE_HEIGHT, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    ShaderVariation* vs = graphics->GetShader(VS, "Flat", "");
    ShaderVariation* ps = graphics->GetShader(PS, "Flat", "");
    std::string dir = probe.options.out.empty() ? std::string(".") : probe.options.out;
    std::vector<unsigned char> pixels(target->GetDataSize(FACE_WIDTH, FACE_HEIGHT));
    for (int frame = 0; frame < probe.options.frames; ++frame)
    {
        Phase(probe, ("frame" + std::to_string(frame)).c_str());
        std::vector<float> quad = FaceQuad(frame);
        Geometry* face = model->GetGeometry(0, 0);
        VertexBuffer* faceVertices = face->GetVertexBuffer(0);
        void* locked = faceVertices->Lock(1, 4);
        if (!locked)
            return 1;
        memcpy(locked, quad.data(), quad.size() * sizeof(float));
        faceVertices->Unlock();

        if (!graphics->BeginFrame())
            return 1;
        graphics->SetRenderTarget(0, target);
        graphics->SetDepthStencil((RenderSurface*)nullptr);
        graphics->SetViewport(IntRect(0, 0, FACE_WIDTH, FACE_HEIGHT));
        graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH, Color(0.0f, 0.0f, 0.0f, 1.0f));
        graphics->SetCullMode(CULL_NONE);
        graphics->SetDepthTest(CMP_ALWAYS);
        graphics->SetBlendMode(BLEND_REPLACE);
        graphics->SetShaders(vs, ps);
        graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(1, 0, 0, 1));
        face->Draw(graphics);
        graphics->EndFrame();
        graphics->ResetRenderTargets();
        Phase(probe, "readback");
        std::string base = dir + "/face" + std::to_string(frame);
        if (!target->GetData(0, pixels.data()) || !WriteBytes(base + ".rgba", pixels.data(), pixels.size()) ||
            !WriteBytes(base + ".bin", quad.data(), quad.size() * sizeof(float)))
            return 1;
    }
    Phase(probe, "end");
    return 0;
}

struct ModelCommand
{
    const char* name;
    int (*run)(Probe& probe);
};

const ModelCommand modelCommands[] = {
    {"roundtrip", RoundTrip},
    {"load", LoadMany},
    {"face", Face},
};

}

int Models(Probe& probe)
{
    for (const ModelCommand& command : modelCommands)
    {
        if (!probe.options.args.empty() && probe.options.args[0] == command.name)
            return command.run(probe);
    }
    fprintf(stderr, "usage: gfxprobe model roundtrip IN OUT | load FILE... | face [--frames N] [--out DIR]\n");
    return 2;
}
