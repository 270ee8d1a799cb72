#pragma once

// The mask renderer's start of the 3D engine for benchmarks: an EGL host of 640x480 made current, a context with a
// quiet log, a file system, a work queue and a resource cache over the given folders, the scene and graphics
// libraries, the graphics device in its external-window mode and the renderer. Exits the program when any step
// fails (a benchmark has nothing to measure then).

#include "gl_host.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace bench_pairs
{

struct Rudi3RStart
{
    GLHost host;
    Rudi3R::SharedPtr<Rudi3R::Context> context;
    Rudi3R::SharedPtr<Rudi3R::Graphics> graphics;
    Rudi3R::SharedPtr<Rudi3R::Renderer> renderer;
};

inline void StartRudi3R(Rudi3RStart& start, std::initializer_list<const char*> resourceDirs, int width = 640,
                        int height = 480)
{
    using namespace Rudi3R;
    GLHostOptions options;
    options.egl = true;
    options.width = width;
    options.height = height;
    if (!start.host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", start.host.Error().c_str());
        exit(1);
    }
    Context* context = start.context = new Context();
    context->RegisterSubsystem(new Log(context));
    context->GetSubsystem<Log>()->SetQuiet(true);
    context->RegisterSubsystem(new FileSystem(context));
    context->RegisterSubsystem(new WorkQueue(context));
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    unsigned priority = 0;
    for (const char* dir : resourceDirs)
        cache->AddResourceDir(dir, priority++);
    RegisterSceneLibrary(context);
    RegisterGraphicsLibrary(context);
    start.graphics = new Graphics(context);
    context->RegisterSubsystem(start.graphics);
    start.renderer = new Renderer(context);
    context->RegisterSubsystem(start.renderer);
    Graphics* graphics = start.graphics;
    graphics->SetExternalWindow((void*)1);
    graphics->SetMode(0, 0);
    graphics->GetWindow()->width_ = width;
    graphics->GetWindow()->height_ = height;
    if (!graphics->SetMode(width, height))
    {
        fprintf(stderr, "the graphics device did not start\n");
        exit(1);
    }
}

}
