// gfxprobe scene: the first picture. Into a 640x480 target (with its automatic depth-stencil), through Geometry:
// a red full quad at depth 0.5 with 16-bit indices, a blue rectangle behind it at 0.8 (hidden), a green one in
// front at 0.2, a 64x64 checker texture drawn texel for pixel with nearest filtering, a 50 % white rectangle with
// alpha blending, and a black clear limited to a viewport. The target is read back to --out DIR/scene.rgba. Then
// a few state setters on a 100x100 target, for the GL arguments they derive.

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <cstdio>
#include <vector>

using namespace Rudi3R;

namespace
{

const int WIDTH = 640;
const int HEIGHT = 480;

}

SharedPtr<Geometry> Quad(Context* context, int x0, int y0, int x1, int y1, float depth)
{
    float left = 2.0f * x0 / WIDTH - 1.0f;
    float right = 2.0f * x1 / WIDTH - 1.0f;
    float top = 1.0f - 2.0f * y0 / HEIGHT;
    float bottom = 1.0f - 2.0f * y1 / HEIGHT;
    float z = depth * 2.0f - 1.0f;
    // The image's top row has v = 0: GL's rows run bottom-up, and the read-back is flipped.
    const float vertices[] = {
        left, top, z, 0, 0, right, top, z, 1, 0, right, bottom, z, 1, 1, left, bottom, z, 0, 1,
    };
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    return QuadGeometry(context, vertices, elements);
}

int Scene(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;

    SharedPtr<Texture2D> target(new Texture2D(context));
    target->SetSize(WIDTH, HEIGHT, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    SharedPtr<Texture2D> checker(new Texture2D(context));
    checker->SetNumLevels(1);
    checker->SetFilterMode(FILTER_NEAREST);
    checker->SetSize(64, 64, Graphics::GetRGBAFormat(), TEXTURE_STATIC);
    std::vector<unsigned char> texels(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            unsigned char* t = &texels[(y * 64 + x) * 4];
            bool on = ((x / 8) + (y / 8)) % 2 == 0;
            t[0] = on ? 255 : 0;
            t[1] = on ? 255 : 0;
            t[2] = on ? 0 : 255;
            t[3] = 255;
        }
    }
    checker->SetData(0, 0, 0, 64, 64, texels.data());

    ShaderVariation* flatVS = graphics->GetShader(VS, "Flat", "");
    ShaderVariation* flatPS = graphics->GetShader(PS, "Flat", "");
    ShaderVariation* texturedVS = graphics->GetShader(VS, "Flat", "DIFFMAP");
    ShaderVariation* texturedPS = graphics->GetShader(PS, "Flat", "DIFFMAP");

    Phase(probe, "draw");
    if (!graphics->BeginFrame())
        return 1;
    graphics->SetRenderTarget(0, target);
    graphics->SetDepthStencil((RenderSurface*)nullptr);
    graphics->SetViewport(IntRect(0, 0, WIDTH, HEIGHT));
    graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL, Color(0.0f, 0.0f, 0.0f, 1.0f));
    graphics->SetCullMode(CULL_NONE);
    graphics->SetDepthTest(CMP_LESSEQUAL);
    graphics->SetDepthWrite(true);

    struct Batch
    {
        SharedPtr<Geometry> geometry;
        Color color;
        bool textured;
        BlendMode blend;
    } batches[] = {
        {Quad(context, 0, 0, WIDTH, HEIGHT, 0.5f), Color(1, 0, 0, 1), false, BLEND_REPLACE},
        {Quad(context, 40, 40, 200, 160, 0.8f), Color(0, 0, 1, 1), false, BLEND_REPLACE},
        {Quad(context, 300, 60, 420, 200, 0.2f), Color(0, 1, 0, 1), false, BLEND_REPLACE},
        {Quad(context, 480, 300, 544, 364, 0.1f), Color(1, 1, 1, 1), true, BLEND_REPLACE},
        {Quad(context, 100, 300, 260, 420, 0.1f), Color(1, 1, 1, 0.5f), false, BLEND_ALPHA},
    };
    for (Batch& batch : batches)
    {
        graphics->SetBlendMode(batch.blend);
        graphics->SetShaders(batch.textured ? texturedVS : flatVS, batch.textured ? texturedPS : flatPS);
        graphics->SetShaderParameter(PSP_MATDIFFCOLOR, batch.color);
        graphics->SetTexture(TU_DIFFUSE, batch.textured ? checker.Get() : nullptr);
        batch.geometry->Draw(graphics);
    }
    graphics->SetBlendMode(BLEND_REPLACE);

    // A clear limited to a viewport clears only it.
    graphics->SetViewport(IntRect(560, 20, 620, 80));
    graphics->Clear(CLEAR_COLOR, Color(0.0f, 0.0f, 0.0f, 1.0f));
    printf("probe: batches %u primitives %u\n", graphics->GetNumBatches(), graphics->GetNumPrimitives());
    graphics->EndFrame();
    graphics->ResetRenderTargets();

    Phase(probe, "readback");
    std::vector<unsigned char> pixels(target->GetDataSize(WIDTH, HEIGHT));
    if (!target->GetData(0, pixels.data()))
        return 1;
    std::string path = (probe.options.out.empty() ? std::string(".") : probe.options.out) + "/scene.rgba";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(pixels.data(), 1, pixels.size(), f) != pixels.size())
        return 1;
    fclose(f);
    // The state table on a 100x100 target: the GL arguments the setters derive.
    Phase(probe, "state");
    SharedPtr<Texture2D> small(new Texture2D(context));
    small->SetSize(100, 100, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    graphics->SetRenderTarget(0, small);
    graphics->SetViewport(IntRect(10, 10, 10, 10));
    graphics->SetViewport(IntRect(0, 0, 100, 100));
    graphics->SetScissorTest(true, Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f)), false);
    graphics->SetDepthBias(0.0f, 2.0f);
    graphics->SetDepthBias(0.0f, 2.0f);
    graphics->SetScissorTest(false);
    graphics->SetDepthBias(0.0f, 0.0f);
    graphics->ResetRenderTargets();

    Phase(probe, "end");
    graphics->SetShaders(nullptr, nullptr);
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}
