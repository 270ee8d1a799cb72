// The frames a script sets up itself: --viewport-from-setup calls the script file's "Viewport@ Setup()" and gives
// the renderer the viewport it returns (the scene and camera it holds are the script's) for the frames to draw, and
// --png writes the last frame as the device shows it.
#include "runner.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <cstdio>

using namespace Rudi3R;

namespace script_runner
{

namespace
{

const char* const SETUP_DECLARATION = "Viewport@ Setup()";

/// The device frames are drawn on: a started device and its renderer, or null for both.
bool FindDevice(Context* context, Graphics*& graphics, Renderer*& renderer)
{
    graphics = context->GetSubsystem<Graphics>();
    renderer = context->GetSubsystem<Renderer>();
    return graphics && graphics->IsInitialized() && renderer;
}

}

int UseViewportFromSetup(Context* context, const RunnerOptions& options)
{
    if (!options.viewportFromSetup)
        return 0;
    Graphics* graphics;
    Renderer* renderer;
    if (!FindDevice(context, graphics, renderer))
    {
        fprintf(stderr, "script_runner: --viewport-from-setup needs a graphics device (--graphics)\n");
        return 2;
    }
    Script* script = context->GetSubsystem<Script>();
    ScriptFile* file = script->GetDefaultScriptFile();
    asIScriptFunction* setup = file ? file->GetFunction(SETUP_DECLARATION) : nullptr;
    if (!setup)
    {
        fprintf(stderr, "script_runner: --viewport-from-setup: the script file has no %s\n", SETUP_DECLARATION);
        return 1;
    }
    // Read the result before the context is released: the handle it returns is the context's until then.
    SharedPtr<Viewport> viewport;
    if (file->Execute(setup, VariantVector(), false) && !script->GetScriptFileContexts().Empty())
    {
        asIScriptContext* ctx = script->GetScriptFileContexts()[0];
        viewport = static_cast<Viewport*>(ctx->GetReturnObject());
        ctx->Unprepare();
    }
    if (!viewport)
    {
        fprintf(stderr, "script_runner: %s gave no viewport\n", SETUP_DECLARATION);
        return 1;
    }
    renderer->SetViewport(0, viewport);
    return 0;
}

int WriteFramePng(Context* context, const RunnerOptions& options)
{
    if (options.png.empty())
        return 0;
    Graphics* graphics;
    Renderer* renderer;
    if (!FindDevice(context, graphics, renderer))
    {
        fprintf(stderr, "script_runner: --png needs a graphics device (--graphics)\n");
        return 2;
    }
    SharedPtr<Image> image(new Image(context));
    if (!graphics->TakeScreenShot(*image) || !image->SavePNG(options.png.c_str()))
    {
        fprintf(stderr, "script_runner: cannot write %s\n", options.png.c_str());
        return 1;
    }
    return 0;
}

}
