// Views executing render paths on llvmpipe without scene content: a clear on the backbuffer with no copy at all, the
// same through an HDR substitute copied back once, a chain of quads that read and write the viewport (ping-pong on
// the backbuffer and straight into a target texture), named render targets sized by divisor, a texture name that
// finds nothing dropped from the command, the render path event, the caller's vertical flip kept, and a device
// started on a context an earlier device left in another state drawing the same picture.

#include "box_geometry.h"
#include "pools_fixture.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <GL/gl.h>

#include <array>
#include <functional>
#include <vector>

using namespace Rudi3R;

namespace
{

using Pixel = std::array<int, 4>;

/// Counts "RenderPathEvent" and keeps the last name.
class PathEvents : public Object
{
    RUDI3R_OBJECT(PathEvents, Object)

public:
    explicit PathEvents(Context* context) : Object(context)
    {
        SubscribeToEvent(E_RENDERPATHEVENT, RUDI3R_HANDLER(PathEvents, Handle));
    }
    void Handle(StringHash, VariantMap& data)
    {
        ++count_;
        name_ = data[RenderPathEvent::P_NAME].GetString();
    }
    unsigned count_ = 0;
    String name_;
};

/// The colour a Halve pass makes of a value, in 8-bit steps.
int Halved(float value, unsigned passes)
{
    for (unsigned i = 0; i < passes; ++i)
        value = value * 0.5f + 0.25f;
    return (int)(value * 255.0f + 0.5f);
}

}

/// The pools' started renderer and scene, with the render fixtures as a second resource folder.
class RenderTest : public PoolsTest
{
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        cache_ = context_->GetSubsystem<ResourceCache>();
        cache_->AddResourceDir(RENDER_FIXTURES, 1);
        renderer_->SetDrawShadows(false);
        events_ = new PathEvents(context_);
    }
    void TearDown() override
    {
        events_.Reset();
        views_.clear();
        viewport_.Reset();
        PoolsTest::TearDown();
    }

    /// Defines and renders one frame of the path into the target (null: the backbuffer); false when Define refuses.
    bool RenderFrame(const char* path, RenderSurface* target = nullptr)
    {
        if (!viewport_ || lastPath_ != path)
        {
            XMLFile* file = cache_->GetResource<XMLFile>(path);
            EXPECT_TRUE(file) << path;
            viewport_ = new Viewport(context_, scene_, camera_);
            viewport_->SetRenderPath(file);
            lastPath_ = path;
        }
        renderer_->Update(0.02f);
        renderer_->PrepareViewRender();
        SharedPtr<View> view(new View(context_));
        views_.push_back(view);
        if (!view->Define(target, viewport_))
            return false;
        FrameInfo info = renderer_->GetFrameInfo();
        info.camera_ = camera_;
        info.viewSize_ = view->GetViewSize();
        scene_->Node::GetComponent<Octree>()->Update(info);
        view->Update(info);
        graphics_->BeginFrame();
        view->Render();
        graphics_->EndFrame();
        return true;
    }

    /// A floor and a box on it, drawn with the default technique (and casting shadows when asked).
    void AddBoxes(bool castShadows)
    {
        SharedPtr<Model> model(new Model(context_));
        model->SetNumGeometries(1);
        model->SetGeometry(0, 0, R3DFrame::MakeBoxGeometry(context_));
        model->SetBoundingBox(BoundingBox(-0.5f, 0.5f));
        SharedPtr<Material> material(new Material(context_));
        material->SetTechnique(0, cache_->GetResource<Technique>("Techniques/NoTexture.xml"));
        const Vector3 boxes[2][2] = {{Vector3(0, -2, 8), Vector3(20, 1, 20)}, {Vector3(0, 0, 8), Vector3(2, 2, 2)}};
        for (const auto& box : boxes)
        {
            Node* node = scene_->CreateChild("box");
            node->SetPosition(box[0]);
            node->SetScale(box[1]);
            StaticModel* drawable = node->CreateComponent<StaticModel>();
            drawable->SetModel(model);
            drawable->SetMaterial(material);
            drawable->SetCastShadows(castShadows);
        }
    }

    Pixel ReadBackbuffer(int x, int y)
    {
        graphics_->ResetRenderTargets();
        unsigned char rgba[4];
        auto readPixels = (void (*)(int, int, int, int, unsigned, unsigned, void*))SharedGLHost()->GetProc(
            "glReadPixels");
        auto bindFramebuffer = (void (*)(unsigned, unsigned))SharedGLHost()->GetProc("glBindFramebuffer");
        bindFramebuffer(0x8D40 /* GL_FRAMEBUFFER */, 0);
        readPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    static Pixel ReadTexture(Texture2D* texture, int x, int y)
    {
        std::vector<unsigned char> data(texture->GetWidth() * texture->GetHeight() * 4);
        EXPECT_TRUE(texture->GetData(0, data.data()));
        const unsigned char* p = &data[(y * texture->GetWidth() + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    bool CopyShaderLoaded() { return cache_->GetExistingResource<Shader>("Shaders/GLSL/CopyFramebuffer.glsl"); }

    ResourceCache* cache_ = nullptr;
    SharedPtr<PathEvents> events_;
    SharedPtr<Viewport> viewport_;
    std::vector<SharedPtr<View>> views_;
    std::string lastPath_;
};

TEST_F(RenderTest, ClearOnTheBackbufferCopiesNothing)
{
    ASSERT_TRUE(RenderFrame("RenderPaths/Clear.xml"));
    EXPECT_EQ((Pixel{51, 102, 153, 255}), ReadBackbuffer(320, 240));
    EXPECT_EQ((Pixel{51, 102, 153, 255}), ReadBackbuffer(0, 479));
    EXPECT_FALSE(CopyShaderLoaded());
    EXPECT_EQ(1u, events_->count_);
    EXPECT_STREQ("Cleared", events_->name_.CString());
}

TEST_F(RenderTest, HdrDrawsIntoAFloatSubstituteCopiedOnce)
{
    renderer_->SetHDRRendering(true);
    ASSERT_TRUE(RenderFrame("RenderPaths/Clear.xml"));
    EXPECT_TRUE(CopyShaderLoaded());
    EXPECT_EQ((Pixel{51, 102, 153, 255}), ReadBackbuffer(320, 240));
    EXPECT_EQ((Pixel{51, 102, 153, 255}), ReadBackbuffer(639, 0));
}

TEST_F(RenderTest, QuadChainsPingPongAndEndInTheDestination)
{
    Pixel expected{Halved(0.2f, 2), Halved(0.4f, 2), Halved(0.6f, 2), 255};
    // On the backbuffer: resolved, then the two sides of the chain, then one copy back.
    ASSERT_TRUE(RenderFrame("RenderPaths/Chain.xml"));
    Pixel pixel = ReadBackbuffer(100, 100);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], pixel[c], 1) << c;

    // Into a texture: the last quad draws straight into it.
    SharedPtr<Texture2D> target(new Texture2D(context_));
    ASSERT_TRUE(target->SetSize(640, 480, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET));
    ASSERT_TRUE(RenderFrame("RenderPaths/Chain.xml", target->GetRenderSurface()));
    pixel = ReadTexture(target, 10, 470);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], pixel[c], 1) << c;
}

TEST_F(RenderTest, NamedTargetsAreSizedAndMissingTexturesDropped)
{
    ASSERT_TRUE(RenderFrame("RenderPaths/Targets.xml"));
    View* view = views_.back();
    Texture* half = view->FindNamedTexture("half", true);
    ASSERT_NE(nullptr, half);
    EXPECT_EQ(320, half->GetWidth());
    EXPECT_EQ(240, half->GetHeight());
    // A name that is neither a target nor a loaded texture is not a render target.
    EXPECT_EQ(nullptr, view->FindNamedTexture("other", true));
    Pixel pixel = ReadBackbuffer(320, 240);
    EXPECT_NEAR(Halved(0.4f, 1), pixel[1], 1);

    RenderPath* path = viewport_->GetRenderPath();
    EXPECT_STREQ("half", path->commands_[1].textureNames_[TU_DIFFUSE].CString());
    EXPECT_TRUE(path->commands_[1].textureNames_[TU_NORMAL].Empty());
}

TEST_F(RenderTest, TheCallersFlipSurvivesTheFrame)
{
    SharedPtr<Texture2D> target(new Texture2D(context_));
    ASSERT_TRUE(target->SetSize(640, 480, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET));
    for (bool flip : {false, true})
    {
        camera_->SetFlipVertical(flip);
        ASSERT_TRUE(RenderFrame("RenderPaths/Clear.xml", target->GetRenderSurface()));
        EXPECT_EQ(flip, camera_->GetFlipVertical());
        ASSERT_TRUE(RenderFrame("RenderPaths/Clear.xml"));
        EXPECT_EQ(flip, camera_->GetFlipVertical());
    }
}

namespace
{

/// Which viewport's view each view event of a frame belongs to, and the render events' data.
class FrameEvents : public Object
{
    RUDI3R_OBJECT(FrameEvents, Object)

public:
    explicit FrameEvents(Context* context) : Object(context)
    {
        SubscribeToEvent(E_BEGINVIEWUPDATE, RUDI3R_HANDLER(FrameEvents, HandleUpdate));
        SubscribeToEvent(E_BEGINVIEWRENDER, RUDI3R_HANDLER(FrameEvents, HandleRender));
        SubscribeToEvent(E_RENDERSURFACEUPDATE, RUDI3R_HANDLER(FrameEvents, HandleSurfaceUpdate));
    }
    std::string Name(RefCounted* view) const
    {
        for (const auto& entry : viewports_)
        {
            if (entry.second->GetView() == view)
                return entry.first;
        }
        return "?";
    }
    void HandleUpdate(StringHash, VariantMap& data) { updated_.push_back(Name(data[BeginViewUpdate::P_VIEW].GetPtr())); }
    void HandleRender(StringHash, VariantMap& data)
    {
        rendered_.push_back(Name(data[BeginViewRender::P_VIEW].GetPtr()));
        renderData_.push_back(data);
    }
    void HandleSurfaceUpdate(StringHash, VariantMap&)
    {
        if (target_)
            GetSubsystem<Renderer>()->QueueViewport(target_->GetRenderSurface(), targetViewport_);
    }

    std::vector<std::pair<std::string, Viewport*>> viewports_;
    std::vector<std::string> updated_;
    std::vector<std::string> rendered_;
    std::vector<VariantMap> renderData_;
    SharedPtr<Texture2D> target_;
    SharedPtr<Viewport> targetViewport_;
};

}

TEST_F(RenderTest, RendererFrameUpdatesAndRendersItsViewsInOrder)
{
    auto path = [this](const char* name) { return cache_->GetResource<XMLFile>(name); };
    SharedPtr<Viewport> left(new Viewport(context_, scene_, camera_, IntRect(0, 0, 320, 480)));
    left->SetRenderPath(path("RenderPaths/ClearRed.xml"));
    SharedPtr<Viewport> right(new Viewport(context_, scene_, camera_, IntRect(320, 0, 640, 480)));
    right->SetRenderPath(path("RenderPaths/ClearBlue.xml"));
    SharedPtr<FrameEvents> events(new FrameEvents(context_));
    events->target_ = new Texture2D(context_);
    ASSERT_TRUE(events->target_->SetSize(128, 128, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET));
    events->targetViewport_ = new Viewport(context_, scene_, camera_);
    events->targetViewport_->SetRenderPath(path("RenderPaths/ClearGreen.xml"));
    events->viewports_ = {{"slot0", left}, {"slot1", right}, {"target", events->targetViewport_}};
    renderer_->SetViewport(0, left);
    renderer_->SetViewport(1, right);
    // A script's index is bounded: the list does not grow past its limit.
    renderer_->SetViewport(MAX_RENDERER_VIEWPORTS, left);
    EXPECT_EQ(2u, renderer_->GetNumViewports());

    for (int frame = 0; frame < 3; ++frame)
    {
        events->updated_.clear();
        events->rendered_.clear();
        events->renderData_.clear();
        renderer_->Update(0.02f);
        ASSERT_TRUE(graphics_->BeginFrame());
        renderer_->Render();
        graphics_->EndFrame();
        EXPECT_EQ((std::vector<std::string>{"slot1", "slot0", "target"}), events->updated_) << frame;
        EXPECT_EQ((std::vector<std::string>{"target", "slot0", "slot1"}), events->rendered_) << frame;
        ASSERT_EQ(3u, events->renderData_.size());
        VariantMap& target = events->renderData_[0];
        EXPECT_EQ(events->target_->GetRenderSurface(), target[BeginViewRender::P_SURFACE].GetPtr());
        EXPECT_EQ(events->target_.Get(), target[BeginViewRender::P_TEXTURE].GetPtr());
        for (VariantMap& data : events->renderData_)
        {
            EXPECT_EQ(scene_.Get(), data[BeginViewRender::P_SCENE].GetPtr());
            EXPECT_EQ(camera_, data[BeginViewRender::P_CAMERA].GetPtr());
        }
        EXPECT_EQ(nullptr, events->renderData_[1][BeginViewRender::P_SURFACE].GetPtr());
        EXPECT_EQ(nullptr, events->renderData_[2][BeginViewRender::P_TEXTURE].GetPtr());
    }
    EXPECT_EQ((Pixel{204, 51, 51, 255}), ReadBackbuffer(10, 240));
    EXPECT_EQ((Pixel{51, 51, 204, 255}), ReadBackbuffer(630, 240));
    EXPECT_EQ((Pixel{51, 204, 51, 255}), ReadTexture(events->target_, 64, 64));

    // Backbuffer viewports go into the default render target while it exists, and to the backbuffer after.
    SharedPtr<Texture2D> replacement(new Texture2D(context_));
    ASSERT_TRUE(replacement->SetSize(640, 480, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET));
    renderer_->SetDefaultRenderTarget(replacement->GetRenderSurface());
    events->target_.Reset();
    events->renderData_.clear();
    renderer_->Update(0.02f);
    renderer_->Render();
    ASSERT_EQ(2u, events->renderData_.size());
    EXPECT_EQ(replacement->GetRenderSurface(), events->renderData_[0][BeginViewRender::P_SURFACE].GetPtr());
    EXPECT_EQ(replacement.Get(), events->renderData_[1][BeginViewRender::P_TEXTURE].GetPtr());
    EXPECT_EQ((Pixel{51, 51, 204, 255}), ReadTexture(replacement, 630, 240));
    replacement.Reset();
    events->renderData_.clear();
    renderer_->Update(0.02f);
    renderer_->Render();
    ASSERT_EQ(2u, events->renderData_.size());
    EXPECT_EQ(nullptr, events->renderData_[0][BeginViewRender::P_SURFACE].GetPtr());
    EXPECT_EQ(nullptr, events->renderData_[0][BeginViewRender::P_TEXTURE].GetPtr());
}

TEST_F(RenderTest, PersistentTargetsStayWithTheirView)
{
    // One view's persistent target is the same texture frame after frame; another view's is its own.
    ASSERT_TRUE(RenderFrame("RenderPaths/Persistent.xml"));
    View* first = views_.back();
    Texture* kept = first->FindNamedTexture("kept", true);
    ASSERT_NE(nullptr, kept);
    ASSERT_TRUE(RenderFrame("RenderPaths/Persistent.xml"));
    // RenderFrame makes a new view each frame: keep the first one drawing instead.
    renderer_->Update(0.02f);
    renderer_->PrepareViewRender();
    ASSERT_TRUE(first->Define(nullptr, viewport_));
    graphics_->BeginFrame();
    first->Render();
    graphics_->EndFrame();
    EXPECT_EQ(kept, first->FindNamedTexture("kept", true));
    EXPECT_NE(kept, views_.back()->FindNamedTexture("kept", true));
    EXPECT_NE(nullptr, first->FindNamedTexture("scratch", true));
}

TEST_F(RenderTest, DebugGeometryIsDrawnOverTheFrame)
{
    DebugRenderer* debug = scene_->CreateComponent<DebugRenderer>();
    camera_->GetNode()->SetPosition(Vector3::ZERO);
    // A white square over the middle of the view, five units ahead.
    const Vector3 a(-1, -1, 5), b(1, -1, 5), c(1, 1, 5), d(-1, 1, 5);
    debug->AddTriangle(a, b, c, Color::WHITE, false);
    debug->AddTriangle(a, c, d, Color::WHITE, false);
    // Only a view with scene passes has an octree whose node holds the debug renderer.
    ASSERT_TRUE(RenderFrame("RenderPaths/Forward.xml"));
    EXPECT_EQ((Pixel{255, 255, 255, 255}), ReadBackbuffer(320, 240));
    EXPECT_NE((Pixel{255, 255, 255, 255}), ReadBackbuffer(320, 400));
    // Without the viewport's debug flag nothing is drawn over the clear.
    viewport_->SetDrawDebug(false);
    ASSERT_TRUE(RenderFrame("RenderPaths/Forward.xml"));
    EXPECT_NE((Pixel{255, 255, 255, 255}), ReadBackbuffer(320, 240));
}

TEST(ShadowBias, SplitsFartherThanTheFirstGetMoreBias)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<Light> light(new Light(context));
    light->SetLightType(LIGHT_DIRECTIONAL);
    SharedPtr<Camera> cameras[2] = {SharedPtr<Camera>(new Camera(context)), SharedPtr<Camera>(new Camera(context))};
    LightBatchQueue queue;
    queue.shadowSplits_.Resize(2);
    for (unsigned i = 0; i < 2; ++i)
        queue.shadowSplits_[i].shadowCamera_ = cameras[i];
    const struct
    {
        float firstFar, secondFar, autoAdjust;
        float multiplier;
    } cases[] = {
        {10.0f, 30.0f, 0.5f, 2.0f},  // the documented example
        {10.0f, 10.0f, 1.0f, 1.0f},  {10.0f, 5.0f, 1.0f, 1.0f}, // never below 1
        {10.0f, 25.5f, 1.0f, 2.5f},  // 2.55 truncated to one decimal
        {10.0f, 30.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        cameras[0]->SetFarClip(c.firstFar);
        cameras[1]->SetFarClip(c.secondFar);
        light->SetShadowCascade(CascadeParameters(10.0f, 30.0f, 0.0f, 0.0f, 0.8f, c.autoAdjust));
        EXPECT_FLOAT_EQ(c.multiplier, View::GetShadowBiasMultiplier(light, queue, 1)) << c.secondFar;
        EXPECT_FLOAT_EQ(1.0f, View::GetShadowBiasMultiplier(light, queue, 0));
    }
    light->SetLightType(LIGHT_SPOT);
    EXPECT_FLOAT_EQ(1.0f, View::GetShadowBiasMultiplier(light, queue, 1));
}

namespace
{

/// Stands in for the shadow map filter: notes how many draws the frame had made when each map was finished.
class ShadowMapsDone : public Object
{
    RUDI3R_OBJECT(ShadowMapsDone, Object)

public:
    explicit ShadowMapsDone(Context* context) : Object(context) {}
    void Filter(View*, Texture2D*, float) { drawsBefore_.push_back(GetSubsystem<Graphics>()->GetNumBatches()); }
    std::vector<unsigned> drawsBefore_;
};

}

TEST_F(RenderTest, ReusedShadowMapsAreDrawnJustBeforeTheirLight)
{
    AddBoxes(true);
    for (const Vector3& direction : {Vector3(0.3f, -1, 0.4f), Vector3(-0.4f, -1, 0.2f)})
    {
        Node* node = scene_->CreateChild("light");
        node->SetDirection(direction);
        Light* light = node->CreateComponent<Light>();
        light->SetLightType(LIGHT_DIRECTIONAL);
        light->SetCastShadows(true);
    }
    renderer_->SetDrawShadows(true);
    // Without reuse each light needs a map of its own.
    renderer_->SetMaxShadowMaps(2);
    SharedPtr<ShadowMapsDone> done(new ShadowMapsDone(context_));
    renderer_->SetShadowMapFilter(done, static_cast<ShadowMapFilter>(&ShadowMapsDone::Filter));

    auto frame = [&](bool reuse) {
        renderer_->SetReuseShadowMaps(reuse);
        done->drawsBefore_.clear();
        renderer_->Update(0.02f);
        SharedPtr<View> view(new View(context_));
        views_.push_back(view);
        viewport_ = new Viewport(context_, scene_, camera_);
        viewport_->SetRenderPath(cache_->GetResource<XMLFile>("RenderPaths/Forward.xml"));
        EXPECT_TRUE(view->Define(nullptr, viewport_));
        FrameInfo info = renderer_->GetFrameInfo();
        info.camera_ = camera_;
        info.viewSize_ = view->GetViewSize();
        scene_->Node::GetComponent<Octree>()->Update(info);
        view->Update(info);
        renderer_->PrepareViewRender();
        graphics_->BeginFrame();
        unsigned before = graphics_->GetNumBatches();
        view->Render();
        graphics_->EndFrame();
        for (unsigned& draws : done->drawsBefore_)
            draws -= before;
        return done->drawsBefore_;
    };
    std::vector<unsigned> upFront = frame(false);
    std::vector<unsigned> reused = frame(true);
    ASSERT_EQ(2u, upFront.size());
    ASSERT_EQ(2u, reused.size());
    // Up front, the second map follows the first with nothing but shadow casters between; reused, the first
    // light's lit draws come between the two maps.
    EXPECT_EQ(upFront[0], reused[0]);
    EXPECT_GT(reused[1], upFront[1]);
}

TEST_F(RenderTest, CustomDepthTargetsAndSampledDepth)
{
    AddBoxes(false);
    camera_->GetNode()->SetPosition(Vector3(0, 0, -2));
    // Whether the box's depth reached the target: the target reads back one byte per texel here, all ones where only
    // the clear (to 1) wrote.
    auto boxDepthWritten = [](Texture* depth) {
        std::vector<unsigned char> texels(depth->GetWidth() * depth->GetHeight() * 4);
        EXPECT_TRUE(static_cast<Texture2D*>(depth)->GetData(0, texels.data()));
        return texels[(depth->GetHeight() / 2) * depth->GetWidth() + depth->GetWidth() / 2] != 0xff;
    };
    // A scene pass into the viewport with a depth target of its own (drawn through a substitute on the backbuffer)
    // writes depth there; sampling that target in the same pass turns depth writes off.
    ASSERT_TRUE(RenderFrame("RenderPaths/OwnDepth.xml"));
    Texture* depth = views_.back()->FindNamedTexture("ownDepth", true);
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(Graphics::GetReadableDepthFormat(), depth->GetFormat());
    EXPECT_TRUE(boxDepthWritten(depth));
    // The box in its ambient light, copied back from the substitute over the black clear.
    Pixel box = ReadBackbuffer(320, 240);
    EXPECT_GT(box[0], 10);
    EXPECT_EQ(box[0], box[1]);
    EXPECT_EQ((Pixel{0, 0, 0, 255}), ReadBackbuffer(2, 470));
    ASSERT_TRUE(RenderFrame("RenderPaths/SampledDepth.xml"));
    depth = views_.back()->FindNamedTexture("ownDepth", true);
    ASSERT_NE(nullptr, depth);
    EXPECT_FALSE(boxDepthWritten(depth));
}

// The mask renderer can be made again on the context an earlier one drew with: the new device must not trust GL to
// hold the defaults its cache starts from.
TEST_F(RenderTest, ADeviceStartedOnAUsedContextDrawsTheSamePicture)
{
    auto frame = [&]() {
        AddBoxes(false);
        camera_->GetNode()->SetPosition(Vector3(0, 0, -2));
        EXPECT_TRUE(RenderFrame("RenderPaths/OwnDepth.xml"));
        return std::vector<Pixel>{ReadBackbuffer(320, 240), ReadBackbuffer(2, 2), ReadBackbuffer(320, 40)};
    };
    const std::vector<Pixel> clean = frame();
    ASSERT_GT(clean[0][0], 10);

    using Enable = void (*)(unsigned);
    GLHost* host = SharedGLHost();
    auto call = [&](const char* name) { return host->GetProc(name); };
    struct LeftOver
    {
        const char* what;
        std::function<void()> set;
    };
    const LeftOver leftOvers[] = {
        {"active texture unit 11", [&] { ((Enable)call("glActiveTexture"))(0x84CB /* GL_TEXTURE11 */); }},
        {"additive blending",
         [&] {
             ((Enable)call("glEnable"))(0x0BE2 /* GL_BLEND */);
             ((void (*)(unsigned, unsigned))call("glBlendFunc"))(1, 1);
         }},
        {"colour writes off",
         [&] { ((void (*)(unsigned char, unsigned char, unsigned char, unsigned char))call("glColorMask"))(0, 0, 0, 0); }},
        {"stencil test that never passes",
         [&] {
             ((Enable)call("glEnable"))(0x0B90 /* GL_STENCIL_TEST */);
             ((void (*)(unsigned, int, unsigned))call("glStencilFunc"))(0x0200 /* GL_NEVER */, 0, 0xff);
         }},
        {"a small scissor",
         [&] {
             ((Enable)call("glEnable"))(0x0C11 /* GL_SCISSOR_TEST */);
             ((void (*)(int, int, int, int))call("glScissor"))(0, 0, 1, 1);
         }},
    };
    for (const LeftOver& leftOver : leftOvers)
    {
        SCOPED_TRACE(leftOver.what);
        TearDown();
        leftOver.set();
        SetUp();
        EXPECT_EQ(clean, frame());
    }
}
