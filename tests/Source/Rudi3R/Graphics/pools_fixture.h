/*
 * Prepares what the pool tests start from: SetUp registers the file system, resource cache and
 * renderer with the context, starts the device, and then creates the scene objects. Tests add
 * lights through MakeLight and view them through camera_. Both belong to nodes of scene_, so these
 * raw pointers last only as long as the scene. A failed renderer check ends SetUp early and leaves
 * scene_ and camera_ null.
 */
#pragma once

// A started renderer on the shared GL context, with the project's assets and a scene holding an octree and a
// camera, for the tests of the renderer's pools, shader variations and light volumes.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

class PoolsTest : public GraphicsFixture
{
protected:
    void SetUp() override
    {
        using namespace Rudi3R;
        GraphicsFixture::SetUp();
        context_->RegisterSubsystem(new FileSystem(context_));
        ResourceCache* cache = new ResourceCache(context_);
        context_->RegisterSubsystem(cache);
        cache->AddResourceDir(RUDI3R_ASSETS, 0);
        RegisterGraphicsLibrary(context_);
        renderer_ = new Renderer(context_);
        context_->RegisterSubsystem(renderer_);
        StartDevice();
        ASSERT_TRUE(renderer_->IsInitialized());
        scene_ = new Scene(context_);
        scene_->CreateComponent<Octree>();
        camera_ = scene_->CreateChild("camera")->CreateComponent<Camera>();
        // Drops what start-up logged, so that a test's Count covers only its own messages.
        recorder_->Clear();
    }
    void TearDown() override
    {
        // The scene goes first, since it was created on the context that the base fixture tears
        // down.
        scene_.Reset();
        renderer_ = nullptr;
        GraphicsFixture::TearDown();
    }

    Rudi3R::Light* MakeLight(Rudi3R::LightType type, float resolution = 1.0f, bool autoSize = false, int splits = 1)
    {
        using namespace Rudi3R;
        static const float splitTable[][4] = {{10, 0, 0, 0}, {10, 20, 0, 0}, {10, 20, 30, 0}, {10, 20, 30, 40}};
        // splits must be 1 to 4, since it picks row splits - 1: 2 gives 10, 20, 0, 0. Other values
        // read outside the table.
        const float* s = splitTable[splits - 1];
        Light* light = scene_->CreateChild("light")->CreateComponent<Light>();
        light->SetLightType(type);
        light->SetShadowCascade(CascadeParameters(s[0], s[1], s[2], s[3], 0.8f, 0.5f));
        light->SetShadowResolution(resolution);
        light->SetShadowFocus(FocusParameters(true, true, autoSize, 0.5f, 3.0f));
        return light;
    }

    static Rudi3R::IntVector2 SizeOf(Rudi3R::Texture* texture)
    {
        return Rudi3R::IntVector2(texture->GetWidth(), texture->GetHeight());
    }

    Rudi3R::Renderer* renderer_ = nullptr;
    Rudi3R::SharedPtr<Rudi3R::Scene> scene_;
    Rudi3R::Camera* camera_ = nullptr;
};
