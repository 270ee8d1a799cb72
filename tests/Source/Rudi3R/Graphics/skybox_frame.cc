// skybox-frame: one renderer frame of two backbuffer viewports side by side (320 x 480 each) on a surfaceless EGL
// context, cameras at (5, 0, 5) and (-5, 0, 0) looking along +Z, and a skybox on a node at (0, 10, 0): a blue box
// of half size 50 with a small red marker box (-5..5, -5..5, 44..46) inside it ahead of the camera, unlit. Writes the
// frame as a PNG, top row first, and prints the translation of every world transform in each view's base queue
// ("viewport I transform X Y Z"), as the views drew them.
//
//   skybox-frame RESOURCE_DIR OUT.png

#include "gl_host.h"
#include "static_model_fixtures.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Skybox.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <GL/gl.h>

#include <cstdio>
#include <vector>

using namespace Rudi3R;

namespace
{

// Builds a small engine by hand, draws a single frame and reads it back. main creates the GL host,
// then the context with its subsystems, the scene and the two viewports; update, begin, render and
// end follow in that order. The transforms are printed between render and end, and the pixels are
// fetched last. Unlit supplies the flat colours for the two parts of the sky model. The exit code
// is 2 for missing arguments and 1 when the GL context, the mode, the frame or the PNG fails.
SharedPtr<Material> Unlit(Context* context, const Color& color)
{
    SharedPtr<Technique> technique(new Technique(context));
    Pass* pass = technique->CreatePass("base");
    pass->SetVertexShader("Basic");
    pass->SetPixelShader("Basic");
    SharedPtr<Material> material(new Material(context));
    material->SetTechnique(0, technique);
    material->SetShaderParameter("MatDiffColor", color);
    material->SetCullMode(CULL_NONE);
    return material;
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: skybox-frame RESOURCE_DIR OUT.png\n");
        return 2;
    }
    GLHostOptions options;
    options.egl = true;
    // Declared outside the inner block, so the GL context outlives every engine object in it, also
    // on the early returns.
    GLHost host;
    if (!host.Create(options))
    {
        fprintf(stderr, "skybox-frame: no GL context: %s\n", host.Error().c_str());
        return 1;
    }
    int result = 0;
    {
        // First in the block and so the last handle released. The subsystems below are handed to
        // it and used through plain pointers.
        SharedPtr<Context> context(new Context());
        SharedPtr<Log> log(new Log(context));
        context->RegisterSubsystem(log);
        log->SetTimeStamp(false);
        context->RegisterSubsystem(new FileSystem(context));
        ResourceCache* cache = new ResourceCache(context);
        context->RegisterSubsystem(cache);
        cache->AddResourceDir(argv[1], 0);
        context->RegisterSubsystem(new WorkQueue(context));
        Time* time = new Time(context);
        context->RegisterSubsystem(time);
        // Component classes must be registered before the scene code below can create them.
        RegisterSceneLibrary(context);
        RegisterGraphicsLibrary(context);
        Graphics* graphics = new Graphics(context);
        context->RegisterSubsystem(graphics);
        Renderer* renderer = new Renderer(context);
        context->RegisterSubsystem(renderer);
        // Any non-null value selects the external window path; the 1 is a marker and never a real
        // window handle.
        graphics->SetExternalWindow((void*)1);
        // This first call is there for the window record that the next lines fill in, so its
        // result is not checked. The second call, with the real size, has to succeed.
        graphics->SetMode(0, 0);
        graphics->GetWindow()->width_ = options.width;
        graphics->GetWindow()->height_ = options.height;
        if (!graphics->SetMode(options.width, options.height))
            return 1;

        SharedPtr<Scene> scene(new Scene(context));
        scene->CreateComponent<Octree>();
        Zone* zone = scene->CreateChild("Zone")->CreateComponent<Zone>();
        // The zone spans 100000 units each way and so holds both cameras and the sky.
        zone->SetBoundingBox(BoundingBox(-1e5f, 1e5f));
        zone->SetAmbientColor(Color::BLACK);
        zone->SetFogColor(Color::BLACK);
        // Fog begins far beyond the cameras' far clip of 500, so it cannot tint the colours.
        zone->SetFogStart(1e5f);
        zone->SetFogEnd(1e5f);

        Mesh mesh;
        mesh.AddBox(Vector3(-50, -50, -50), Vector3(50, 50, 50), 0.0f);
        mesh.AddBox(Vector3(-5, -5, 44), Vector3(5, 5, 46), 0.0f);
        Node* skyNode = scene->CreateChild("Sky");
        skyNode->SetPosition(Vector3(0, 10, 0));
        Skybox* sky = skyNode->CreateComponent<Skybox>();
        // A box has 6 faces of 2 triangles, which is 36 indices. The first range is the large box
        // and the second the marker, in the same order as the two materials below.
        sky->SetModel(MakeModel(context, mesh, {{0u, 36u}, {36u, 36u}}));
        sky->SetMaterial(0, Unlit(context, Color(0, 0, 1)));
        sky->SetMaterial(1, Unlit(context, Color(1, 0, 0)));

        const Vector3 positions[] = {{5, 0, 5}, {-5, 0, 0}};
        XMLFile* path = cache->GetResource<XMLFile>("RenderPaths/Forward.xml");
        // Kept past the loop because the views are read through them after rendering.
        SharedPtr<Viewport> viewports[2];
        renderer->SetNumViewports(2);
        for (unsigned i = 0; i < 2; ++i)
        {
            Node* cameraNode = scene->CreateChild("Camera");
            cameraNode->SetPosition(positions[i]);
            Camera* camera = cameraNode->CreateComponent<Camera>();
            camera->SetFarClip(500.0f);
            // With a width of 640 the rectangles run from 0 to 320 and from 320 to 640.
            int half = options.width / 2;
            SharedPtr<Viewport> viewport(
                new Viewport(context, scene, camera, IntRect(i * half, 0, (i + 1) * half, options.height)));
            viewport->SetRenderPath(path);
            renderer->SetViewport(i, viewport);
            viewports[i] = viewport;
        }

        // A zero time step keeps animation still, so the picture depends only on the set-up.
        time->BeginFrame(0.0f);
        renderer->Update(0.0f);
        // The views come from the update above, so their number can be checked before anything is
        // drawn.
        if (!graphics->BeginFrame() || renderer->GetNumViews() != 2)
        {
            fprintf(stderr, "skybox-frame: the frame did not begin with two views\n");
            return 1;
        }
        renderer->Render();
        // The sky's own batches now point at the last view's transform; each view's queue kept its own.
        for (unsigned i = 0; i < 2; ++i)
        {
            const BatchQueue* queue = viewports[i]->GetView()->GetBatchQueue(Technique::basePassIndex);
            // A view without a base queue prints nothing and is not treated as a failure.
            if (!queue)
                continue;
            auto print = [i](const Matrix3x4* transform) {
                Vector3 t = transform->Translation();
                printf("viewport %u transform %g %g %g\n", i, t.x_, t.y_, t.z_);
            };
            for (const Batch& batch : queue->batches_)
                print(batch.worldTransform_);
            // Instanced objects sit in groups apart from the single batches, so both must be
            // walked to print every transform.
            for (const auto& group : queue->batchGroups_)
            {
                for (const InstanceData& instance : group.second_.instances_)
                    print(instance.worldTransform_);
            }
        }
        graphics->EndFrame();
        time->EndFrame();

        SharedPtr<Image> image(new Image(context));
        image->SetSize(options.width, options.height, 4);
        // The cast comes first so that the whole product is computed in size_t.
        std::vector<unsigned char> pixels((size_t)options.width * options.height * 4);
        auto bindFramebuffer = (void (*)(GLenum, GLuint))host.GetProc("glBindFramebuffer");
        auto readPixels = (void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))host.GetProc("glReadPixels");
        // The backbuffer is framebuffer 0; binding it makes the read independent of what the frame
        // left bound.
        bindFramebuffer(0x8D40 /* GL_FRAMEBUFFER */, 0);
        readPixels(0, 0, options.width, options.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        image->SetData(pixels.data());
        // GL returns the bottom row first, while the PNG starts at the top.
        image->FlipVertical();
        if (!image->SavePNG(argv[2]))
            result = 1;
    }
    return result;
}
