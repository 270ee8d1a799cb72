// Views: definition from a viewport (rectangle clamps and the render-target flip, refusals, pass indices from the
// render path's metadata, override flags, shared cull cameras), and the light order and shadow map layout tables.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

using namespace Rudi3R;

namespace
{

RenderPathCommand Command(RenderCommandType type, const char* pass = "", const char* metadata = "")
{
    RenderPathCommand command;
    command.type_ = type;
    command.pass_ = pass;
    command.metadata_ = metadata;
    RenderPathOutput output;
    output.name_ = "viewport";
    command.outputs_.Push(output);
    return command;
}

/// A forward path: clear, base, forward lights, alpha.
SharedPtr<RenderPath> ForwardPath()
{
    SharedPtr<RenderPath> path(new RenderPath());
    path->AddCommand(Command(CMD_CLEAR));
    path->AddCommand(Command(CMD_SCENEPASS, "base", "base"));
    path->AddCommand(Command(CMD_FORWARDLIGHTS, "light"));
    RenderPathCommand alpha = Command(CMD_SCENEPASS, "alpha", "alpha");
    alpha.sortMode_ = SORT_BACKTOFRONT;
    path->AddCommand(alpha);
    return path;
}

}

class ViewTest : public GraphicsFixture
{
protected:
    void SetUp() override
    {
        GraphicsFixture::SetUp();
        context_->RegisterSubsystem(new FileSystem(context_));
        ResourceCache* cache = new ResourceCache(context_);
        context_->RegisterSubsystem(cache);
        cache->AddResourceDir(RUDI3R_ASSETS, 0);
        RegisterGraphicsLibrary(context_);
        renderer_ = new Renderer(context_);
        context_->RegisterSubsystem(renderer_);
        StartDevice(640, 480);
        scene_ = new Scene(context_);
        scene_->CreateComponent<Octree>();
        camera_ = scene_->CreateChild("camera")->CreateComponent<Camera>();
        viewport_ = new Viewport(context_, scene_, camera_, ForwardPath());
        view_ = new View(context_);
    }
    void TearDown() override
    {
        view_.Reset();
        viewport_.Reset();
        scene_.Reset();
        renderer_.Reset();
        GraphicsFixture::TearDown();
    }

    SharedPtr<Renderer> renderer_;
    SharedPtr<Scene> scene_;
    Camera* camera_ = nullptr;
    SharedPtr<Viewport> viewport_;
    SharedPtr<View> view_;
};

TEST_F(ViewTest, RectangleClampsAndRenderTargetFlip)
{
    SharedPtr<Texture2D> target(new Texture2D(context_));
    ASSERT_TRUE(target->SetSize(100, 100, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET));
    struct Case
    {
        IntRect rect;
        bool toTarget;
        IntRect expected;
        IntVector2 size;
    };
    const Case cases[] = {
        {IntRect::ZERO, false, IntRect(0, 0, 640, 480), IntVector2(640, 480)},
        {IntRect::ZERO, true, IntRect(0, 0, 100, 100), IntVector2(100, 100)},
        // Past the target: clamped, at least one pixel wide and high.
        {IntRect(600, 470, 900, 900), false, IntRect(600, 470, 640, 480), IntVector2(40, 10)},
        {IntRect(700, 500, 100, 100), false, IntRect(639, 479, 640, 480), IntVector2(1, 1)},
        {IntRect(-20, -5, 10, 10), false, IntRect(0, 0, 10, 10), IntVector2(10, 10)},
        // Render targets are stored upside down.
        {IntRect(0, 0, 100, 50), true, IntRect(0, 50, 100, 100), IntVector2(100, 50)},
        {IntRect(10, 20, 30, 90), true, IntRect(10, 10, 30, 80), IntVector2(20, 70)},
    };
    for (const Case& c : cases)
    {
        viewport_->SetRect(c.rect);
        RenderSurface* surface = c.toTarget ? target->GetRenderSurface() : nullptr;
        ASSERT_TRUE(view_->Define(surface, viewport_)) << c.rect.ToString().CString();
        EXPECT_EQ(c.expected, view_->GetViewRect()) << c.rect.ToString().CString();
        EXPECT_EQ(c.size, view_->GetViewSize()) << c.rect.ToString().CString();
        EXPECT_EQ(c.toTarget ? IntVector2(100, 100) : IntVector2(640, 480), view_->GetRenderTargetSize());
        EXPECT_EQ(surface, view_->GetRenderTarget());
    }
}

TEST_F(ViewTest, RefusalsAndPathsWithoutScenePasses)
{
    EXPECT_FALSE(view_->Define(nullptr, nullptr));
    EXPECT_TRUE(view_->Define(nullptr, viewport_));
    EXPECT_EQ(scene_->Node::GetComponent<Octree>(), view_->GetOctree());
    EXPECT_EQ(renderer_->GetDefaultZone(), view_->GetCameraZone());
    EXPECT_EQ(renderer_->GetDefaultZone(), view_->GetFarClipZone());

    // A path without scene passes needs neither a scene nor a camera.
    SharedPtr<RenderPath> clearOnly(new RenderPath());
    clearOnly->AddCommand(Command(CMD_CLEAR));
    SharedPtr<Viewport> bare(new Viewport(context_, nullptr, nullptr, clearOnly));
    EXPECT_TRUE(view_->Define(nullptr, bare));
    EXPECT_FALSE(view_->HasScenePasses());
    EXPECT_EQ(nullptr, view_->GetOctree());

    // With scene passes: no scene, a disabled camera, no octree, an invalid projection each refuse.
    SharedPtr<Viewport> noScene(new Viewport(context_, nullptr, camera_, ForwardPath()));
    EXPECT_FALSE(view_->Define(nullptr, noScene));
    SharedPtr<Viewport> noCamera(new Viewport(context_, scene_, nullptr, ForwardPath()));
    EXPECT_FALSE(view_->Define(nullptr, noCamera));
    camera_->SetEnabled(false);
    EXPECT_FALSE(view_->Define(nullptr, viewport_));
    camera_->SetEnabled(true);
    camera_->SetNearClip(50.0f);
    camera_->SetFarClip(20.0f);
    EXPECT_FALSE(view_->Define(nullptr, viewport_));
    camera_->SetNearClip(0.1f);
    camera_->SetFarClip(100.0f);
    EXPECT_TRUE(view_->Define(nullptr, viewport_));
    scene_->RemoveComponent(Octree::GetTypeStatic());
    EXPECT_FALSE(view_->Define(nullptr, viewport_));

    // A disabled scene pass is no scene pass.
    SharedPtr<RenderPath> disabled(new RenderPath());
    RenderPathCommand pass = Command(CMD_SCENEPASS, "base");
    pass.enabled_ = false;
    disabled->AddCommand(pass);
    SharedPtr<Viewport> disabledPass(new Viewport(context_, nullptr, nullptr, disabled));
    EXPECT_TRUE(view_->Define(nullptr, disabledPass));
    EXPECT_TRUE(view_->GetScenePasses().Empty());
}

TEST_F(ViewTest, PassIndicesFlagsAndQueues)
{
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    EXPECT_EQ(M_MAX_UNSIGNED, view_->GetGBufferPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("base"), view_->GetBasePassIndex());
    EXPECT_EQ(Technique::GetPassIndex("alpha"), view_->GetAlphaPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("light"), view_->GetLightPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("litbase"), view_->GetLitBasePassIndex());
    EXPECT_EQ(Technique::GetPassIndex("litalpha"), view_->GetLitAlphaPassIndex());
    ASSERT_EQ(2u, view_->GetScenePasses().Size());
    EXPECT_TRUE(view_->GetScenePasses()[0].allowInstancing_);
    EXPECT_FALSE(view_->GetScenePasses()[1].allowInstancing_);
    EXPECT_EQ(view_->GetBatchQueue(Technique::GetPassIndex("base")), view_->GetScenePasses()[0].batchQueue_);
    EXPECT_EQ(nullptr, view_->GetBatchQueue(Technique::GetPassIndex("no such pass")));
    EXPECT_TRUE(view_->HasScenePasses());
    EXPECT_TRUE(view_->GetUseLitBase());
    EXPECT_FALSE(view_->IsDeferred());
    EXPECT_FALSE(view_->GetNoStencil());

    // Metadata renames the base and alpha passes ("lit" + the name for their lit forms); the G-buffer pass; a
    // forward-lights pass name; a light volume command; a depth-stencil name switches stencil marking off.
    SharedPtr<RenderPath> path(new RenderPath());
    RenderPathCommand gbuffer = Command(CMD_SCENEPASS, "deferred", "gbuffer");
    gbuffer.SetOutput(1, "albedo");
    gbuffer.markToStencil_ = true;
    gbuffer.vertexLights_ = true;
    path->AddCommand(gbuffer);
    path->AddCommand(Command(CMD_SCENEPASS, "mybase", "base"));
    path->AddCommand(Command(CMD_SCENEPASS, "myalpha", "alpha"));
    // Metadata naming the pass itself changes nothing; comparisons are exact.
    path->AddCommand(Command(CMD_SCENEPASS, "base", "base"));
    path->AddCommand(Command(CMD_SCENEPASS, "other", "Base"));
    RenderPathCommand lights = Command(CMD_FORWARDLIGHTS, "mylight");
    lights.useLitBase_ = false;
    path->AddCommand(lights);
    path->AddCommand(Command(CMD_LIGHTVOLUMES));
    RenderPathCommand depth = Command(CMD_QUAD);
    depth.depthStencilName_ = "depth";
    path->AddCommand(depth);
    viewport_->SetRenderPath(path);
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    EXPECT_EQ(Technique::GetPassIndex("deferred"), view_->GetGBufferPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("mybase"), view_->GetBasePassIndex());
    EXPECT_EQ(Technique::GetPassIndex("litmybase"), view_->GetLitBasePassIndex());
    EXPECT_EQ(Technique::GetPassIndex("myalpha"), view_->GetAlphaPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("litmyalpha"), view_->GetLitAlphaPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("mylight"), view_->GetLightPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("mylight"), path->commands_[5].passIndex_);
    EXPECT_EQ(Technique::GetPassIndex("other"), path->commands_[4].passIndex_);
    EXPECT_EQ(5u, view_->GetScenePasses().Size());
    EXPECT_FALSE(view_->GetScenePasses()[0].markToStencil_);
    EXPECT_TRUE(view_->GetScenePasses()[0].vertexLights_);
    EXPECT_TRUE(view_->GetNoStencil());
    EXPECT_TRUE(view_->IsDeferred());
    EXPECT_TRUE(view_->IsDeferredAmbient());
    EXPECT_FALSE(view_->GetUseLitBase());
    EXPECT_EQ(&path->commands_[6], view_->GetLightVolumeCommand());

    // Without the depth-stencil name the G-buffer pass marks to stencil.
    path->commands_[7].depthStencilName_.Clear();
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    EXPECT_TRUE(view_->GetScenePasses()[0].markToStencil_);
}

TEST_F(ViewTest, OverrideFlagsAndTallViews)
{
    renderer_->SetMaterialQuality(QUALITY_HIGH);
    renderer_->SetMaxOccluderTriangles(3000);
    struct Case
    {
        unsigned flags;
        IntRect rect;
        int quality;
        bool shadows;
        int occluderTriangles;
    };
    const bool shadows = renderer_->GetDrawShadows();
    const Case cases[] = {
        {VO_NONE, IntRect::ZERO, QUALITY_HIGH, shadows, 3000},
        {VO_LOW_MATERIAL_QUALITY, IntRect::ZERO, QUALITY_LOW, shadows, 3000},
        {VO_DISABLE_SHADOWS, IntRect::ZERO, QUALITY_HIGH, false, 3000},
        {VO_DISABLE_OCCLUSION, IntRect::ZERO, QUALITY_HIGH, shadows, 0},
        {VO_LOW_MATERIAL_QUALITY | VO_DISABLE_SHADOWS | VO_DISABLE_OCCLUSION, IntRect::ZERO, QUALITY_LOW, false, 0},
        // Occlusion needs a view at most four times as tall as it is wide.
        {VO_NONE, IntRect(0, 0, 10, 40), QUALITY_HIGH, shadows, 3000},
        {VO_NONE, IntRect(0, 0, 10, 41), QUALITY_HIGH, shadows, 0},
    };
    for (const Case& c : cases)
    {
        camera_->SetViewOverrideFlags(c.flags);
        viewport_->SetRect(c.rect);
        ASSERT_TRUE(view_->Define(nullptr, viewport_));
        EXPECT_EQ(c.quality, view_->GetMaterialQuality()) << c.flags;
        EXPECT_EQ(c.shadows, view_->GetDrawShadows()) << c.flags;
        EXPECT_EQ(c.occluderTriangles, view_->GetMaxOccluderTriangles()) << c.flags << " " << c.rect.ToString().CString();
    }
}

TEST_F(ViewTest, SharedCullCameraUsesTheFirstView)
{
    Camera* drawCamera = scene_->CreateChild("second")->CreateComponent<Camera>();
    SharedPtr<RenderPath> path(viewport_->GetRenderPath());
    viewport_->SetCullCamera(camera_);
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    EXPECT_EQ(nullptr, view_->GetSourceView());
    renderer_->StorePreparedView(view_, camera_);

    SharedPtr<Viewport> second(new Viewport(context_, scene_, drawCamera, path));
    second->SetCullCamera(camera_);
    SharedPtr<View> other(new View(context_));
    ASSERT_TRUE(other->Define(nullptr, second));
    EXPECT_EQ(view_, other->GetSourceView());
    EXPECT_EQ(view_->GetOctree(), other->GetOctree());
    EXPECT_EQ(drawCamera, other->GetCamera());
    EXPECT_EQ(camera_, other->GetCullCamera());
    EXPECT_EQ(view_, renderer_->GetActualView(other));

    // Another render path or another scene: no sharing.
    second->SetRenderPath(ForwardPath());
    ASSERT_TRUE(other->Define(nullptr, second));
    EXPECT_EQ(nullptr, other->GetSourceView());
    EXPECT_EQ(other, renderer_->GetActualView(other));
    SharedPtr<Scene> scene(new Scene(context_));
    scene->CreateComponent<Octree>();
    SharedPtr<Viewport> third(new Viewport(context_, scene, drawCamera, path));
    third->SetCullCamera(camera_);
    ASSERT_TRUE(other->Define(nullptr, third));
    EXPECT_EQ(nullptr, other->GetSourceView());

    // The source view gone: nothing shared.
    second->SetRenderPath(path);
    view_.Reset();
    ASSERT_TRUE(other->Define(nullptr, second));
    EXPECT_EQ(nullptr, other->GetSourceView());
}

TEST(ViewLightsTest, CompareLightsAndShadowMapViewports)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<Light> vertexFar(new Light(context));
    SharedPtr<Light> vertexNear(new Light(context));
    SharedPtr<Light> pixelNear(new Light(context));
    vertexFar->SetPerVertex(true);
    vertexNear->SetPerVertex(true);
    vertexFar->SetSortValue(5.0f);
    vertexNear->SetSortValue(1.0f);
    pixelNear->SetSortValue(0.5f);
    EXPECT_TRUE(View::CompareLights(vertexFar, pixelNear));
    EXPECT_FALSE(View::CompareLights(pixelNear, vertexNear));
    EXPECT_TRUE(View::CompareLights(vertexNear, vertexFar));
    EXPECT_FALSE(View::CompareLights(vertexFar, vertexNear));
    EXPECT_FALSE(View::CompareLights(vertexNear, vertexNear));

    SharedPtr<Light> light(new Light(context));
    struct Case
    {
        LightType type;
        Vector4 splits;
        unsigned split;
        IntVector2 size;
        IntRect expected;
    };
    const Vector4 one(10, 0, 0, 0), two(10, 20, 0, 0), three(10, 20, 30, 0), four(10, 20, 30, 40);
    const Case cases[] = {
        {LIGHT_SPOT, one, 0, IntVector2(1024, 768), IntRect(0, 0, 1024, 768)},
        {LIGHT_POINT, one, 0, IntVector2(1024, 768), IntRect(0, 0, 512, 256)},
        {LIGHT_POINT, one, 3, IntVector2(1024, 768), IntRect(512, 256, 1024, 512)},
        {LIGHT_POINT, one, 5, IntVector2(1025, 769), IntRect(512, 512, 1025, 769)},
        {LIGHT_DIRECTIONAL, one, 0, IntVector2(2048, 2048), IntRect(0, 0, 2048, 2048)},
        {LIGHT_DIRECTIONAL, two, 1, IntVector2(2048, 1024), IntRect(1024, 0, 2048, 1024)},
        {LIGHT_DIRECTIONAL, three, 2, IntVector2(2048, 2048), IntRect(0, 1024, 1024, 2048)},
        {LIGHT_DIRECTIONAL, four, 2, IntVector2(2048, 2048), IntRect(0, 1024, 1024, 2048)},
        {LIGHT_DIRECTIONAL, four, 3, IntVector2(2047, 2047), IntRect(1023, 1023, 2047, 2047)},
    };
    for (const Case& c : cases)
    {
        light->SetLightType(c.type);
        light->SetShadowCascade(CascadeParameters(c.splits.x_, c.splits.y_, c.splits.z_, c.splits.w_, 0.8f));
        EXPECT_EQ(c.expected, View::GetShadowMapViewport(light, c.split, c.size))
            << c.type << " split " << c.split;
    }
    EXPECT_EQ(IntRect::ZERO, View::GetShadowMapViewport(nullptr, 0, IntVector2(64, 64)));
    EXPECT_EQ(IntRect::ZERO, View::GetShadowMapViewport(light, 0, (Texture2D*)nullptr));
}
