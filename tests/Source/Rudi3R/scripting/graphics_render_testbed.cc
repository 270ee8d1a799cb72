// Test natives of the graphics build of script_runner that show a script's scene on the GL device (started with
// SCRIPT_RUNNER_GRAPHICS=glx), as the mask renderer shows its own: "void ShowScene(Scene@+, Node@+ camera)" sets the
// device to the mask renderer's 640 x 480 and makes the node's camera on that scene the renderer's one viewport
// (render path "RenderPaths/Forward.xml"), so the frames script_runner sends (--frames) update its octree and the
// drawables in it; "bool RenderPNG(const String&in)" renders the viewport once, without a time step, and writes the
// backbuffer top row first (an error line on standard error when it cannot).
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <angelscript.h>

#include <cstdio>

using namespace Rudi3R;

namespace render_testbed
{
namespace
{

Context* renderContext = nullptr;

void ShowScene(Scene* scene, Node* cameraNode)
{
    Renderer* renderer = renderContext->GetSubsystem<Renderer>();
    Camera* camera = cameraNode ? cameraNode->GetComponent<Camera>() : nullptr;
    if (!renderer || !scene || !camera)
    {
        fprintf(stderr, "script_runner_graphics: ShowScene needs the GL device, a scene and a camera\n");
        return;
    }
    // The mask renderer's frame size, after the device started at 0 x 0 on its external window.
    Graphics* graphics = renderContext->GetSubsystem<Graphics>();
    if (graphics && graphics->GetWindow() && graphics->GetWidth() != 640)
    {
        graphics->GetWindow()->width_ = 640;
        graphics->GetWindow()->height_ = 480;
        graphics->SetMode(640, 480);
    }
    SharedPtr<Viewport> viewport(new Viewport(renderContext, scene, camera));
    ResourceCache* cache = renderContext->GetSubsystem<ResourceCache>();
    if (XMLFile* path = cache ? cache->GetResource<XMLFile>("RenderPaths/Forward.xml") : nullptr)
        viewport->SetRenderPath(path);
    renderer->SetViewport(0, viewport);
}

bool RenderPNG(const String& path)
{
    Graphics* graphics = renderContext->GetSubsystem<Graphics>();
    Renderer* renderer = renderContext->GetSubsystem<Renderer>();
    if (!graphics || !renderer)
    {
        fprintf(stderr, "script_runner_graphics: RenderPNG needs the GL device\n");
        return false;
    }
    renderer->Update(0.0f);
    if (!graphics->BeginFrame())
    {
        fprintf(stderr, "script_runner_graphics: the frame could not begin\n");
        return false;
    }
    renderer->Render();
    SharedPtr<Image> image(new Image(renderContext));
    bool taken = graphics->TakeScreenShot(*image);
    graphics->EndFrame();
    if (!taken || !image->SavePNG(path))
    {
        fprintf(stderr, "script_runner_graphics: cannot write %s\n", path.CString());
        return false;
    }
    return true;
}

}

void Register(Context* context, asIScriptEngine* engine)
{
    renderContext = context;
    engine->RegisterGlobalFunction("void ShowScene(Scene@+, Node@+)", asFUNCTION(ShowScene), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool RenderPNG(const String&in)", asFUNCTION(RenderPNG), asCALL_CDECL);
}

}

void RegisterGraphicsRenderTestbed(Context* context, asIScriptEngine* engine)
{
    render_testbed::Register(context, engine);
}
