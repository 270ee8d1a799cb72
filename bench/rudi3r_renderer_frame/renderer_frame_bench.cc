// The renderer's frame (Update and Render) of a clear-only render path through two backbuffer viewports (the two
// halves of 640x480) and a render-target viewport queued on "RenderSurfaceUpdate" (a 640x480 texture), beside a raw
// GL program that binds the same framebuffers and viewports and issues the same three clears. Both finish with
// glFinish; the ratio is the raw frame's time over ours (the goal is at most 1.2 times the raw time, a ratio of at
// least 0.83). Before timing, the heap allocations of our frames 3 to 12 are counted (the goal is none).

#include "alloc_count.h"
#include "pairs.h"
#include "rudi3r_start.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include "gl_loader.h"

#include <cstdio>
#include <cstdlib>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const int WIDTH = 640;
const int HEIGHT = 480;

/// Queues the render-target viewport when the renderer asks for render surfaces.
class TargetQueue : public Object
{
    RUDI3R_OBJECT(TargetQueue, Object)

public:
    explicit TargetQueue(Context* context) : Object(context)
    {
        SubscribeToEvent(E_RENDERSURFACEUPDATE, RUDI3R_HANDLER(TargetQueue, Handle));
    }
    void Handle(StringHash, VariantMap&) { GetSubsystem<Renderer>()->QueueViewport(surface_, viewport_); }

    RenderSurface* surface_ = nullptr;
    SharedPtr<Viewport> viewport_;
};

struct Frame : Rudi3RStart
{
    SharedPtr<Scene> scene;
    SharedPtr<Viewport> left, right;
    SharedPtr<Texture2D> target;
    SharedPtr<TargetQueue> queue;
    GLuint rawTarget = 0;
    GLuint rawFramebuffer = 0;
};

Frame* MakeFrame()
{
    Frame* frame = new Frame();
    StartRudi3R(*frame, {RENDER_FIXTURES, RUDI3R_ASSETS}, WIDTH, HEIGHT);
    Context* context = frame->context;
    ResourceCache* cache = context->GetSubsystem<ResourceCache>();

    frame->scene = new Scene(context);
    frame->scene->CreateComponent<Octree>();
    Camera* camera = frame->scene->CreateChild("camera")->CreateComponent<Camera>();
    auto path = [cache](const char* name) { return cache->GetResource<XMLFile>(name); };
    frame->left = new Viewport(context, frame->scene, camera, IntRect(0, 0, WIDTH / 2, HEIGHT));
    frame->left->SetRenderPath(path("RenderPaths/ClearRed.xml"));
    frame->right = new Viewport(context, frame->scene, camera, IntRect(WIDTH / 2, 0, WIDTH, HEIGHT));
    frame->right->SetRenderPath(path("RenderPaths/ClearBlue.xml"));
    frame->renderer->SetViewport(0, frame->left);
    frame->renderer->SetViewport(1, frame->right);
    frame->target = new Texture2D(context);
    frame->target->SetSize(WIDTH, HEIGHT, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    frame->queue = new TargetQueue(context);
    frame->queue->surface_ = frame->target->GetRenderSurface();
    frame->queue->viewport_ = new Viewport(context, frame->scene, camera);
    frame->queue->viewport_->SetRenderPath(path("RenderPaths/ClearGreen.xml"));

    // The raw side's own texture and framebuffer of the same size and format.
    glGenTextures(1, &frame->rawTarget);
    glBindTexture(GL_TEXTURE_2D, frame->rawTarget);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &frame->rawFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->rawFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame->rawTarget, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return frame;
}

void DrawOurs(Frame* frame)
{
    frame->renderer->Update(1.0f / 30.0f);
    frame->graphics->BeginFrame();
    frame->renderer->Render();
    frame->graphics->EndFrame();
    glFinish();
}

// The same clears and binds: the target first, then the two halves of the backbuffer.
void DrawRaw(Frame* frame)
{
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->rawFramebuffer);
    glViewport(0, 0, WIDTH, HEIGHT);
    glClearColor(0.2f, 0.8f, 0.2f, 1.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const float colours[2][3] = {{0.8f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.8f}};
    for (int half = 0; half < 2; ++half)
    {
        // A clear covers the whole target: limit it to the half as the engine does.
        glEnable(GL_SCISSOR_TEST);
        glScissor(half * WIDTH / 2, 0, WIDTH / 2, HEIGHT);
        glViewport(half * WIDTH / 2, 0, WIDTH / 2, HEIGHT);
        glClearColor(colours[half][0], colours[half][1], colours[half][2], 1.0f);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glFinish();
}

Frame* SharedFrame()
{
    static Frame* frame = nullptr;
    if (!frame)
    {
        frame = MakeFrame();
        DrawOurs(frame);
        DrawOurs(frame);
        unsigned long before = allocations.load();
        for (int i = 0; i < 10; ++i)
            DrawOurs(frame);
        printf("heap allocations in our frames 3 to 12: %lu\n", allocations.load() - before);
        frame->graphics->ResetCachedState();
    }
    return frame;
}

BenchPair FramePair()
{
    Frame* frame = SharedFrame();
    BenchPair pair;
    pair.name = "clear-only frame, 3 viewports";
    pair.ops = 1;
    pair.ours = [frame] { DrawOurs(frame); };
    pair.anchor = [frame] {
        DrawRaw(frame);
        frame->graphics->ResetCachedState();
    };
    pair.anchorName = "raw GL, same clears and binds";
    return pair;
}

}

int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    return RunPairs(argc, argv, {{"frame", FramePair}});
}
