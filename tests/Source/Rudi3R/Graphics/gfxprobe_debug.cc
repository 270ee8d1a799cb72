// gfxprobe debug: the debug renderer over a 640x480 target through a camera at (0, 0, -10) looking along +Z: three
// depth-tested boxes (red, green, blue) and one drawn without depth test (white). The target is read back to --out DIR/debug.rgba; the camera's view and projection are
// printed ("probe: view" 12 numbers, "probe: projection" 16, row by row) for the script's projection.

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <vector>

using namespace Rudi3R;

namespace
{

// The size serves the camera's aspect ratio, the target, the viewport and the read-back alike, so
// these stay in step when it changes.
const int DEBUG_WIDTH = 640;
const int DEBUG_HEIGHT = 480;

// Prints count consecutive floats in storage order: 12 for the 3x4 view, 16 for the 4x4
// projection. Nine significant digits let a reader recover the exact float values.
void PrintMatrix(const char* name, const float* data, unsigned count)
{
    printf("probe: %s", name);
    for (unsigned i = 0; i < count; ++i)
        printf(" %.9g", data[i]);
    printf("\n");
}

}

int Debug(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;
    RegisterSceneLibrary(context);

    SharedPtr<Rudi3R::Scene> scene(new Rudi3R::Scene(context));
    Node* eye = scene->CreateChild("eye");
    eye->SetPosition(Vector3(0, 0, -10));
    auto* camera = eye->CreateComponent<Camera>();
    camera->SetFov(45.0f);
    // The cast comes before the division and gives 1.333; whole numbers would give 1.
    camera->SetAspectRatio((float)DEBUG_WIDTH / DEBUG_HEIGHT);
    auto* debug = scene->CreateComponent<DebugRenderer>();

    // The boxes are only collected here and drawn by Render further down. The last argument turns
    // the depth test on or off.
    debug->AddBoundingBox(BoundingBox(Vector3(-3.5f, -1, -1), Vector3(-1.5f, 1, 1)), Color::RED, true);
    debug->AddBoundingBox(BoundingBox(Vector3(-0.75f, -0.75f, -0.75f), Vector3(0.75f, 0.75f, 0.75f)), Color::GREEN, true);
    debug->AddBoundingBox(BoundingBox(Vector3(1.5f, -1, -1), Vector3(3.5f, 1, 1)), Color::BLUE, true);
    debug->AddBoundingBox(BoundingBox(Vector3(-1, 1.5f, 3), Vector3(1, 2.5f, 4)), Color::WHITE, false);
    // Comes after the position, field of view and aspect ratio are set, so that the lines are
    // drawn with the same matrices as are printed below.
    debug->SetView(camera);
    PrintMatrix("view", camera->GetView().Data(), 12);
    PrintMatrix("projection", camera->GetProjection().Data(), 16);

    SharedPtr<Texture2D> target(new Texture2D(context));
    target->SetSize(DEBUG_WIDTH, DEBUG_HEIGHT, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    if (!graphics->BeginFrame())
        return 1;
    graphics->SetRenderTarget(0, target);
    // The cast picks the overload that takes a surface; a bare nullptr has no type to choose by.
    graphics->SetDepthStencil((RenderSurface*)nullptr);
    graphics->SetViewport(IntRect(0, 0, DEBUG_WIDTH, DEBUG_HEIGHT));
    graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL, Color(0.0f, 0.0f, 0.0f, 1.0f));

    Phase(probe, "render");
    debug->Render();
    Phase(probe, "rendered");
    graphics->EndFrame();
    graphics->ResetRenderTargets();

    // With four bytes per pixel this is 640 * 480 * 4 = 1,228,800 bytes.
    std::vector<unsigned char> pixels(target->GetDataSize(DEBUG_WIDTH, DEBUG_HEIGHT));
    if (!target->GetData(0, pixels.data()))
        return 1;
    std::string path = (probe.options.out.empty() ? std::string(".") : probe.options.out) + "/debug.rgba";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(pixels.data(), 1, pixels.size(), f) != pixels.size())
        return 1;
    fclose(f);
    // Reached only once the whole image is written, so a failed run has no "lines" output.
    printf("probe: lines %u\n", debug->GetNumLines());
    // The shaders are unbound before the cache they came from is removed.
    graphics->SetShaders(nullptr, nullptr);
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}
