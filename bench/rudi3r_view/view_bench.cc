// View::Update over a dense city: 10,000 boxes, nine in ten behind three walls that cover the view, every box an
// occludee. Ours: the view with the occlusion buffer (the renderer's 5,000-triangle budget). Anchor: the same view
// of the same scene from a camera that switches occlusion off (max occluder triangles 0), so every box in the
// frustum is updated and listed. Each call starts a renderer frame (the per-frame pools) and defines the view.

#include "gl_host.h"
#include "octree_stand_ins.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <memory>
#include <random>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

struct City
{
    City()
    {
        GLHostOptions options;
        options.egl = true;
        if (!host.Create(options))
        {
            fprintf(stderr, "no GL context: %s\n", host.Error().c_str());
            exit(1);
        }
        Thread::SetMainThread();
        context = new Context();
        Log* log = new Log(context);
        context->RegisterSubsystem(log);
        log->SetQuiet(true);
        // No resource folder: the renderer's missing default resources need not be told.
        log->SetLevel(LOG_NONE);
        context->RegisterSubsystem(new FileSystem(context));
        context->RegisterSubsystem(new ResourceCache(context));
        RegisterSceneLibrary(context);
        RegisterGraphicsLibrary(context);
        BoxDrawable::RegisterObject(context);
        graphics = new Graphics(context);
        context->RegisterSubsystem(graphics);
        renderer = new Renderer(context);
        context->RegisterSubsystem(renderer);
        graphics->SetExternalWindow((void*)1);
        graphics->SetMode(0, 0);
        graphics->GetWindow()->width_ = 640;
        graphics->GetWindow()->height_ = 480;
        graphics->SetMode(640, 480);

        scene = new Scene(context);
        Octree* octree = scene->CreateComponent<Octree>();
        std::mt19937 random(116);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // Three walls side by side at depth 20 covering the view (fov 45, 4:3: about +-11 by +-8 there).
        for (int i = 0; i < 3; ++i)
        {
            BoxDrawable* wall = AddBox(Vector3(-16.0f + 16.0f * i, 0.0f, 20.0f), Vector3(8.5f, 12.0f, 0.5f));
            wall->SetOccluder(true);
        }
        // Nine in ten behind the walls inside the view cone, the rest in front of them.
        for (int i = 0; i < 10000; ++i)
        {
            bool behind = i % 10 != 0;
            float z = behind ? 25.0f + unit(random) * 200.0f : 3.0f + unit(random) * 14.0f;
            float spread = z * 0.41f;
            Vector3 centre((unit(random) * 2.0f - 1.0f) * spread * 1.33f, (unit(random) * 2.0f - 1.0f) * spread, z);
            AddBox(centre, Vector3(0.2f, 0.2f, 0.2f) + Vector3(unit(random), unit(random), unit(random)) * 0.4f);
        }
        octree->Update(FrameInfo());

        path = new RenderPath();
        RenderPathCommand pass;
        pass.type_ = CMD_SCENEPASS;
        pass.pass_ = "base";
        pass.outputs_.Resize(1);
        pass.outputs_[0].name_ = "viewport";
        path->AddCommand(pass);
        occluding = AddCamera(VO_NONE);
        plain = AddCamera(VO_DISABLE_OCCLUSION);
    }

    BoxDrawable* AddBox(const Vector3& centre, const Vector3& half)
    {
        Node* node = scene->CreateChild();
        node->SetPosition(centre);
        BoxDrawable* box = node->CreateComponent<BoxDrawable>();
        box->SetBox(BoundingBox(-half, half));
        return box;
    }

    std::shared_ptr<std::pair<SharedPtr<Viewport>, SharedPtr<View>>> AddCamera(unsigned flags)
    {
        Camera* camera = scene->CreateChild()->CreateComponent<Camera>();
        camera->SetFarClip(300.0f);
        camera->SetViewOverrideFlags(flags);
        auto pair = std::make_shared<std::pair<SharedPtr<Viewport>, SharedPtr<View>>>();
        pair->first = new Viewport(context, scene, camera, path);
        pair->second = new View(context);
        return pair;
    }

    /// One frame of the view; returns the boxes it listed.
    unsigned Frame(std::pair<SharedPtr<Viewport>, SharedPtr<View>>& view)
    {
        renderer->Update(0.016f);
        FrameInfo frame = renderer->GetFrameInfo();
        frame.frameNumber_ = ++frameNumber;
        view.second->Define(nullptr, view.first);
        view.second->Update(frame);
        return view.second->GetGeometries().Size();
    }

    GLHost host;
    SharedPtr<Context> context;
    SharedPtr<Graphics> graphics;
    SharedPtr<Renderer> renderer;
    SharedPtr<Scene> scene;
    SharedPtr<RenderPath> path;
    std::shared_ptr<std::pair<SharedPtr<Viewport>, SharedPtr<View>>> occluding, plain;
    unsigned frameNumber = 0;
};

BenchPair UpdatePair()
{
    auto city = std::make_shared<City>();
    unsigned withOcclusion = city->Frame(*city->occluding);
    unsigned occluders = city->occluding->second->GetNumActiveOccluders();
    unsigned without = city->Frame(*city->plain);
    printf("boxes listed: %u with occlusion (%u occluders drawn), %u without, of 10,003\n", withOcclusion, occluders,
           without);
    BenchPair pair;
    pair.name = "view update 10k boxes";
    pair.ops = 1;
    pair.ours = [=]() { city->Frame(*city->occluding); };
    pair.anchor = [=]() { city->Frame(*city->plain); };
    pair.anchorName = "the same view, max occluder triangles 0";
    return pair;
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"update", []() { return UpdatePair(); }},
    };
    return RunPairs(argc, argv, pairs);
}
