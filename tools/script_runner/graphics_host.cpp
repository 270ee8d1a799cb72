// --graphics: the graphics device and the renderer on the off-screen GL context the graphics tests use (GLX on the
// display DISPLAY names, e.g. a private Xvfb, or surfaceless EGL), as the mask renderer has them on its own context;
// and the frame a device draws after the frame events. Builds without that context maker (ThreadSanitizer) refuse.
#include "runner.h"

#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Renderer.h"

#if CORVANE_RUNNER_GL
#include "gl_host.h"
#endif

#include <cstdio>

using namespace Rudi3R;

namespace script_runner
{

bool StartGraphics(Context* context, const std::string& mode)
{
#if CORVANE_RUNNER_GL
    if (mode != "glx" && mode != "egl")
    {
        fprintf(stderr, "script_runner: --graphics takes glx or egl, not %s\n", mode.c_str());
        return false;
    }
    // The context outlives every engine context of the run: it goes when the process ends.
    static GLHost host;
    GLHostOptions options;
    options.egl = mode == "egl";
    if (!host.Create(options))
    {
        fprintf(stderr, "script_runner: no GL context: %s\n", host.Error().c_str());
        return false;
    }
    Graphics* graphics = new Graphics(context);
    context->RegisterSubsystem(graphics);
    graphics->SetExternalWindow((void*)1);
    if (!graphics->SetMode(0, 0))
    {
        fprintf(stderr, "script_runner: the graphics device did not start\n");
        return false;
    }
    context->RegisterSubsystem(new Renderer(context));
    return true;
#else
    fprintf(stderr, "script_runner: this build has no GL context for --graphics\n");
    return false;
#endif
}

void BeginGraphicsFrame(Context* context, double timeStep)
{
    if (!context->GetSubsystem<Graphics>())
        return;
    // Drawables and views update once per frame number.
    if (Time* time = context->GetSubsystem<Time>())
        time->BeginFrame((float)timeStep);
}

void DrawGraphicsFrame(Context* context)
{
    Graphics* graphics = context->GetSubsystem<Graphics>();
    Renderer* renderer = context->GetSubsystem<Renderer>();
    if (!graphics || !renderer)
        return;
    if (graphics->BeginFrame())
    {
        renderer->Render();
        graphics->EndFrame();
    }
    if (Time* time = context->GetSubsystem<Time>())
        time->EndFrame();
}

}
