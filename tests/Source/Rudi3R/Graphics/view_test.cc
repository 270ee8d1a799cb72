// Views: definition from a viewport (rectangle clamps and the render-target flip, refusals, pass indices from the
// render path's metadata, override flags, shared cull cameras), and the light order and shadow map layout tables.

#include "graphics_fixture.h"
#include "octree_stand_ins.h"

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

// Gives the command a single output named "viewport" at index 0; the tests set the other fields on
// the returned copy.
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

/// The view update events with their parameters.
class ViewEvents : public Object
{
    RUDI3R_OBJECT(ViewEvents, Object)

public:
    // Listens without naming a sender, so the updates of every view in the context are recorded.
    // Create it after the updates that should not count.
    explicit ViewEvents(Context* context) : Object(context)
    {
        SubscribeToEvent(E_BEGINVIEWUPDATE, RUDI3R_HANDLER(ViewEvents, Handle));
        SubscribeToEvent(E_ENDVIEWUPDATE, RUDI3R_HANDLER(ViewEvents, Handle));
    }
    // Adds one entry to each of the three vectors, so index i means the same event in all of them.
    void Handle(StringHash type, VariantMap& data)
    {
        names_.push_back(type == E_BEGINVIEWUPDATE ? "begin" : "end");
        // Stores a copy, so that the parameters can still be checked after the event has been
        // sent.
        data_.push_back(data);
        // The view's lists are empty before the update and filled after it.
        View* view = static_cast<View*>(data[BeginViewUpdate::P_VIEW].GetPtr());
        // The count is taken during the event, since the view's final lists no longer tell what
        // they held at the start. A missing view counts as 0.
        geometries_.push_back(view ? view->GetGeometries().Size() : 0);
    }

    std::vector<std::string> names_;
    std::vector<VariantMap> data_;
    std::vector<unsigned> geometries_;
};

/// A box whose geometry update runs on the main thread (1) or in work items (2), counting the updates.
class UpdatingBox : public BoxDrawable
{
    RUDI3R_OBJECT(UpdatingBox, BoxDrawable)

public:
    explicit UpdatingBox(Context* context) : BoxDrawable(context) {}
    // Answers with the field each time it is asked, so a test can change the type between the
    // view's update and its rendering.
    unsigned GetUpdateGeometryType() override { return type_; }
    // Keeps the frame number and not just a count, which shows both how often and for which frame
    // the update ran. Each box writes to its own vector, so boxes updated in different work items
    // do not share it.
    void UpdateGeometry(const FrameInfo& frame) override { frames_.push_back(frame.frameNumber_); }

    unsigned type_ = 0;
    std::vector<unsigned> frames_;
};

/// A forward path: clear, base, forward lights, alpha.
SharedPtr<RenderPath> ForwardPath()
{
    SharedPtr<RenderPath> path(new RenderPath());
    path->AddCommand(Command(CMD_CLEAR));
    path->AddCommand(Command(CMD_SCENEPASS, "base", "base"));
    path->AddCommand(Command(CMD_FORWARDLIGHTS, "light"));
    RenderPathCommand alpha = Command(CMD_SCENEPASS, "alpha", "alpha");
    // Back-to-front order also rules out instancing for this pass, as PassIndicesFlagsAndQueues
    // checks: batches grouped by instance could not keep the order by distance.
    alpha.sortMode_ = SORT_BACKTOFRONT;
    path->AddCommand(alpha);
    return path;
}

}

// Gives each test a 640 x 480 device and a scene with an octree, a camera at the origin with far
// clip 100, a forward-path viewport and a view that is not yet defined. Tests add boxes, zones and
// lights, call Define and then Update, and read the view's lists.
class ViewTest : public GraphicsFixture
{
protected:
    void SetUp() override
    {
        GraphicsFixture::SetUp();
        // The file system is registered first, so that it is there when the cache is given its
        // resource directory.
        context_->RegisterSubsystem(new FileSystem(context_));
        ResourceCache* cache = new ResourceCache(context_);
        context_->RegisterSubsystem(cache);
        cache->AddResourceDir(RUDI3R_ASSETS, 0);
        RegisterGraphicsLibrary(context_);
        renderer_ = new Renderer(context_);
        context_->RegisterSubsystem(renderer_);
        // The backbuffer size that the expected rectangles and the frustum cases build on.
        StartDevice(640, 480);
        scene_ = new Scene(context_);
        // Without an octree, Define refuses a path that has scene passes.
        scene_->CreateComponent<Octree>();
        // Comes before the first Box call, because creating a component by type needs its factory.
        BoxDrawable::RegisterObject(context_);
        // A plain pointer: the node owns the camera, so it is valid as long as scene_ is.
        camera_ = scene_->CreateChild("camera")->CreateComponent<Camera>();
        camera_->SetFarClip(100.0f);
        viewport_ = new Viewport(context_, scene_, camera_, ForwardPath());
        view_ = new View(context_);
    }
    void TearDown() override
    {
        // Released from the users to the used: the view and the viewport before the scene they
        // refer to, and the renderer before the base fixture takes down the rest.
        view_.Reset();
        viewport_.Reset();
        scene_.Reset();
        renderer_.Reset();
        GraphicsFixture::TearDown();
    }

    // Makes a box centred on its node, with half sizes: (1, 1, 1) at z = 20 spans z from 19 to 21.
    // The scene owns the result.
    BoxDrawable* Box(const char* name, const Vector3& position, const Vector3& halfSize)
    {
        Node* node = scene_->CreateChild(name);
        node->SetPosition(position);
        BoxDrawable* box = node->CreateComponent<BoxDrawable>();
        box->SetBox(BoundingBox(-halfSize, halfSize));
        return box;
    }
    Zone* AddZone(const char* name, const BoundingBox& box, int priority)
    {
        // The node stays at the origin, so the box passed in is also the zone's box in world
        // space.
        Zone* zone = scene_->CreateChild(name)->CreateComponent<Zone>();
        zone->SetBoundingBox(box);
        zone->SetPriority(priority);
        return zone;
    }
    Light* AddLight(const char* name, LightType type, const Vector3& position, const Vector3& direction)
    {
        Node* node = scene_->CreateChild(name);
        node->SetPosition(position);
        node->SetDirection(direction);
        Light* light = node->CreateComponent<Light>();
        light->SetLightType(type);
        return light;
    }
    // Later updates in the same test pass a higher frame number.
    void Update(View* view, unsigned frameNumber = 1)
    {
        FrameInfo frame;
        frame.frameNumber_ = frameNumber;
        frame.timeStep_ = 0.02f;
        // The octree goes first, so that drawables added or moved since the last call are in place
        // when the view queries it. It is the octree of scene_, whichever scene the view was
        // defined with.
        scene_->Node::GetComponent<Octree>()->Update(frame);
        view->Update(frame);
    }
    bool Listed(Drawable* drawable) const
    {
        return view_->GetGeometries().Contains(drawable);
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
    // A zero rectangle stands for the whole target. (600, 470, 900, 900) is cut at 640 and 480,
    // which leaves 40 x 10. In the inverted row the left and top edges clamp to 639 and 479 and
    // the other two are pushed one past them. The flip at height 100 turns top 20 and bottom 90
    // into 100 - 90 = 10 and 100 - 20 = 80.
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
        // The same viewport and view serve all rows, so a new definition must not keep anything of
        // the former one.
        viewport_->SetRect(c.rect);
        // A null surface means the backbuffer.
        RenderSurface* surface = c.toTarget ? target->GetRenderSurface() : nullptr;
        ASSERT_TRUE(view_->Define(surface, viewport_)) << c.rect.ToString().CString();
        EXPECT_EQ(c.expected, view_->GetViewRect()) << c.rect.ToString().CString();
        EXPECT_EQ(c.size, view_->GetViewSize()) << c.rect.ToString().CString();
        // The size of the whole target, which the viewport rectangle does not change.
        EXPECT_EQ(c.toTarget ? IntVector2(100, 100) : IntVector2(640, 480), view_->GetRenderTargetSize());
        EXPECT_EQ(surface, view_->GetRenderTarget());
    }
}

TEST_F(ViewTest, RefusalsAndPathsWithoutScenePasses)
{
    // Without a viewport there is nothing to define from, so the call refuses.
    EXPECT_FALSE(view_->Define(nullptr, nullptr));
    EXPECT_TRUE(view_->Define(nullptr, viewport_));
    EXPECT_EQ(scene_->Node::GetComponent<Octree>(), view_->GetOctree());
    // No update has run yet: Define itself puts the default zone in place, so that both zones can
    // be read before the first update.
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
    // Each fault is undone before the next one is made, so a refusal has one cause. The accepted
    // Define further down proves that the viewport is valid again.
    camera_->SetEnabled(false);
    EXPECT_FALSE(view_->Define(nullptr, viewport_));
    camera_->SetEnabled(true);
    // A near clip of 50 behind a far clip of 20 leaves no depth range, which makes the projection
    // invalid.
    camera_->SetNearClip(50.0f);
    camera_->SetFarClip(20.0f);
    EXPECT_FALSE(view_->Define(nullptr, viewport_));
    camera_->SetNearClip(0.1f);
    camera_->SetFarClip(100.0f);
    EXPECT_TRUE(view_->Define(nullptr, viewport_));
    // Comes last because nothing puts the octree back.
    scene_->RemoveComponent(Octree::GetTypeStatic());
    EXPECT_FALSE(view_->Define(nullptr, viewport_));

    // A disabled scene pass is no scene pass.
    SharedPtr<RenderPath> disabled(new RenderPath());
    RenderPathCommand pass = Command(CMD_SCENEPASS, "base");
    // Switched off, the command asks for no scene or camera, so the viewport below can pass null
    // for both.
    pass.enabled_ = false;
    disabled->AddCommand(pass);
    SharedPtr<Viewport> disabledPass(new Viewport(context_, nullptr, nullptr, disabled));
    EXPECT_TRUE(view_->Define(nullptr, disabledPass));
    EXPECT_TRUE(view_->GetScenePasses().Empty());
}

TEST_F(ViewTest, PassIndicesFlagsAndQueues)
{
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    // The largest unsigned value says that the path has no G-buffer pass.
    EXPECT_EQ(M_MAX_UNSIGNED, view_->GetGBufferPassIndex());
    // Indices are compared through the name lookup, because the numbers themselves depend on the
    // passes already registered.
    EXPECT_EQ(Technique::GetPassIndex("base"), view_->GetBasePassIndex());
    EXPECT_EQ(Technique::GetPassIndex("alpha"), view_->GetAlphaPassIndex());
    EXPECT_EQ(Technique::GetPassIndex("light"), view_->GetLightPassIndex());
    // No command in the path is called "litbase" or "litalpha"; the lit names are there as
    // defaults.
    EXPECT_EQ(Technique::GetPassIndex("litbase"), view_->GetLitBasePassIndex());
    EXPECT_EQ(Technique::GetPassIndex("litalpha"), view_->GetLitAlphaPassIndex());
    // Of the four commands just the two scene passes are listed; the clear and the forward lights
    // do not count.
    ASSERT_EQ(2u, view_->GetScenePasses().Size());
    EXPECT_TRUE(view_->GetScenePasses()[0].allowInstancing_);
    EXPECT_FALSE(view_->GetScenePasses()[1].allowInstancing_);
    // The pass entry points at the queue that is found under its index, so both ways lead to the
    // same batches. An unknown pass gives null, not a new queue.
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
    // With "viewport" at output 0 and "albedo" at 1, one pass fills the final colour and the
    // G-buffer together, which is why deferred ambient is expected below.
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
    // This flag on the forward-lights command switches off lit base for the whole view.
    lights.useLitBase_ = false;
    path->AddCommand(lights);
    path->AddCommand(Command(CMD_LIGHTVOLUMES));
    RenderPathCommand depth = Command(CMD_QUAD);
    // The name sits on the last command, after the scene passes it affects, so the whole path has
    // to be read before stencil marking can be settled.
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
    // Define writes the index into the path's own command: 0 is "deferred", 1 "mybase", 2
    // "myalpha", 3 "base", 4 "other" and 5 the lights. Viewports that use the same path object see
    // the same values.
    EXPECT_EQ(Technique::GetPassIndex("mylight"), path->commands_[5].passIndex_);
    EXPECT_EQ(Technique::GetPassIndex("other"), path->commands_[4].passIndex_);
    EXPECT_EQ(5u, view_->GetScenePasses().Size());
    // The command asked for marking; the view's entry has it cleared because of the depth-stencil
    // name.
    EXPECT_FALSE(view_->GetScenePasses()[0].markToStencil_);
    EXPECT_TRUE(view_->GetScenePasses()[0].vertexLights_);
    EXPECT_TRUE(view_->GetNoStencil());
    EXPECT_TRUE(view_->IsDeferred());
    EXPECT_TRUE(view_->IsDeferredAmbient());
    EXPECT_FALSE(view_->GetUseLitBase());
    // The view keeps the address of the command inside the path. Adding commands can move them, so
    // define the view again after changing a path.
    EXPECT_EQ(&path->commands_[6], view_->GetLightVolumeCommand());

    // Without the depth-stencil name the G-buffer pass marks to stencil.
    path->commands_[7].depthStencilName_.Clear();
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    // The mark is back without being set again, so the earlier Define cleared it in the view's
    // entry and left the path's command as it was.
    EXPECT_TRUE(view_->GetScenePasses()[0].markToStencil_);
}

TEST_F(ViewTest, OverrideFlagsAndTallViews)
{
    // These renderer settings are the base for all rows. The override flags lower them for one
    // view, and a later row expects the full value again, so the renderer's own settings must stay
    // untouched.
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
    // Read from the renderer, so the rows hold whether shadows are on or off by default.
    const bool shadows = renderer_->GetDrawShadows();
    // Zero occluder triangles means no occlusion. In the last two rows 40 is exactly four times 10
    // and still passes, while 41 goes over the limit and drops the budget to 0.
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
    // Holds on to the path object itself, because sharing needs the same object in both viewports.
    SharedPtr<RenderPath> path(viewport_->GetRenderPath());
    viewport_->SetCullCamera(camera_);
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    EXPECT_EQ(nullptr, view_->GetSourceView());
    // Stored by hand, since no update runs in this test; an update makes this entry itself. Define
    // of the second view finds the first one through the cull camera.
    renderer_->StorePreparedView(view_, camera_);

    SharedPtr<Viewport> second(new Viewport(context_, scene_, drawCamera, path));
    second->SetCullCamera(camera_);
    SharedPtr<View> other(new View(context_));
    ASSERT_TRUE(other->Define(nullptr, second));
    // The draw cameras differ. The shared cull camera, scene and path are enough to take over the
    // first view's results.
    EXPECT_EQ(view_, other->GetSourceView());
    EXPECT_EQ(view_->GetOctree(), other->GetOctree());
    EXPECT_EQ(drawCamera, other->GetCamera());
    EXPECT_EQ(camera_, other->GetCullCamera());
    // Code that needs the lists asks for the actual view, which leads from the sharing view to its
    // source.
    EXPECT_EQ(view_, renderer_->GetActualView(other));

    // Another render path or another scene: no sharing.
    second->SetRenderPath(ForwardPath());
    // The new path holds the same commands but is a different object, so identity decides and not
    // content.
    ASSERT_TRUE(other->Define(nullptr, second));
    EXPECT_EQ(nullptr, other->GetSourceView());
    EXPECT_EQ(other, renderer_->GetActualView(other));
    SharedPtr<Scene> scene(new Scene(context_));
    scene->CreateComponent<Octree>();
    // Camera and path match again, which leaves the scene as the one difference.
    SharedPtr<Viewport> third(new Viewport(context_, scene, drawCamera, path));
    third->SetCullCamera(camera_);
    ASSERT_TRUE(other->Define(nullptr, third));
    EXPECT_EQ(nullptr, other->GetSourceView());

    // The source view gone: nothing shared.
    second->SetRenderPath(path);
    // The path was put back first, so a missing source can only come from this. The camera's
    // stored entry must not hand out a view that is gone.
    view_.Reset();
    ASSERT_TRUE(other->Define(nullptr, second));
    EXPECT_EQ(nullptr, other->GetSourceView());
}

// Needs no fixture: the functions under test are static and work from lights and sizes alone,
// without a device.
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
    // Per-vertex lights come before per-pixel ones whatever their sort values: 5.0 goes ahead of
    // 0.5. Within one kind the lower value is first.
    EXPECT_TRUE(View::CompareLights(vertexFar, pixelNear));
    EXPECT_FALSE(View::CompareLights(pixelNear, vertexNear));
    EXPECT_TRUE(View::CompareLights(vertexNear, vertexFar));
    EXPECT_FALSE(View::CompareLights(vertexFar, vertexNear));
    // A light is not ordered before itself; sorting relies on such a strict order.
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
    // Zero entries end the list of splits, so these give one to four cascades.
    const Vector4 one(10, 0, 0, 0), two(10, 20, 0, 0), three(10, 20, 30, 0), four(10, 20, 30, 40);
    // Point lights use two columns and three rows: 1024 / 2 = 512 by 768 / 3 = 256, and split 3 is
    // column 1, row 1. Two cascades lie side by side, three and four use a 2 x 2 grid. Odd sizes
    // divide with the remainder dropped, and the last column and row reach to the edge: 2047 / 2 =
    // 1023, and split 3 runs from 1023 to 2047.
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
    // A missing light or shadow map gives an empty rectangle. The cast in the next line picks the
    // texture overload.
    EXPECT_EQ(IntRect::ZERO, View::GetShadowMapViewport(nullptr, 0, IntVector2(64, 64)));
    EXPECT_EQ(IntRect::ZERO, View::GetShadowMapViewport(light, 0, (Texture2D*)nullptr));
}

TEST_F(ViewTest, VisibilityZonesAndDepthRange)
{
    // Camera at the origin looking along +Z, far clip 100, 640 x 480.
    Zone* nearZone = AddZone("near zone", BoundingBox(Vector3(-10, -10, -10), Vector3(10, 10, 10)), 1);
    // Centred on (0, 0, 100), the point where the view direction meets the far clip plane.
    Zone* farZone = AddZone("far zone", BoundingBox(Vector3(-5, -5, 95), Vector3(5, 5, 105)), 2);
    Zone* allZone = AddZone("all zone", BoundingBox(Vector3(-500, -500, -500), Vector3(500, 500, 500)), 0);
    BoxDrawable* front = Box("front", Vector3(0, 0, 20), Vector3(1, 1, 1));
    BoxDrawable* inNear = Box("in near", Vector3(0, 0, 5), Vector3(1, 1, 1));
    BoxDrawable* behind = Box("behind", Vector3(0, 0, -20), Vector3(1, 1, 1));
    BoxDrawable* limited = Box("limited", Vector3(0, 0, 50), Vector3(1, 1, 1));
    // The box is inside the frustum at 50, so the draw distance of 10 is the one thing that can
    // drop it.
    limited->SetDrawDistance(10.0f);
    BoxDrawable* huge = Box("huge", Vector3(0, 0, 0), Vector3(1e8f, 1e8f, 1e8f));
    // Its centre lies outside the frustum, its box reaches in.
    BoxDrawable* edge = Box("edge", Vector3(30, 0, 10), Vector3(25, 1, 1));
    // Two lights at one position that differ in colour, so the black one can be dropped for its
    // colour alone.
    Light* white = AddLight("white", LIGHT_POINT, Vector3(0, 0, 30), Vector3::FORWARD);
    Light* black = AddLight("black", LIGHT_POINT, Vector3(0, 0, 30), Vector3::FORWARD);
    black->SetColor(Color::BLACK);
    Light* perVertex = AddLight("per vertex", LIGHT_POINT, Vector3(0, 0, 60), Vector3::FORWARD);
    perVertex->SetPerVertex(true);
    Light* nearer = AddLight("nearer", LIGHT_POINT, Vector3(0, 0, 10), Vector3::FORWARD);
    Light* dimmed = AddLight("dimmed", LIGHT_POINT, Vector3(0, 0, 10), Vector3::FORWARD);
    // Zero brightness has to count as black too.
    dimmed->SetBrightness(0.0f);

    // Created right before the update, so the recorded events are those of this view's first
    // frame.
    SharedPtr<ViewEvents> events(new ViewEvents(context_));
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    Update(view_);

    EXPECT_TRUE(Listed(front));
    EXPECT_TRUE(Listed(inNear));
    EXPECT_FALSE(Listed(behind));
    EXPECT_FALSE(Listed(limited));
    EXPECT_FALSE(limited->IsInView(view_->GetFrameInfo(), true));
    EXPECT_TRUE(front->IsInView(view_->GetFrameInfo(), false));
    EXPECT_TRUE(Listed(huge));
    EXPECT_TRUE(Listed(edge));
    // Front, in near, huge and edge.
    EXPECT_EQ(4u, view_->GetGeometries().Size());

    // Depth: the huge box gets 1e8 and leaves the view's range alone.
    EXPECT_FLOAT_EQ(1e8f, huge->GetMinZ());
    EXPECT_FLOAT_EQ(1e8f, huge->GetMaxZ());
    EXPECT_NEAR(19.0f, front->GetMinZ(), 1e-4f);
    EXPECT_NEAR(21.0f, front->GetMaxZ(), 1e-4f);
    // The range joins 4 to 6 of the near box, 9 to 11 of the edge box and 19 to 21 of the front
    // one. Had the huge box counted, the far end would be 1e8 and depth precision for the rest
    // would be lost.
    EXPECT_NEAR(4.0f, view_->GetMinZ(), 1e-4f);
    EXPECT_NEAR(21.0f, view_->GetMaxZ(), 1e-4f);

    // Zones: the camera's, the far clip point's, each geometry's; the edge box's is temporary.
    EXPECT_EQ(3u, view_->GetZones().Size());
    EXPECT_EQ(2, view_->GetHighestZonePriority());
    // The camera stands in the near zone and in the all zone; priority 1 beats 0. The far clip
    // point lies in the far zone with priority 2.
    EXPECT_EQ(nearZone, view_->GetCameraZone());
    EXPECT_EQ(farZone, view_->GetFarClipZone());
    // At z = 20 the box is past the near zone, which ends at 10.
    EXPECT_EQ(allZone, front->GetZone());
    EXPECT_FALSE(front->IsZoneDirty());
    EXPECT_EQ(nearZone, inNear->GetZone());
    EXPECT_EQ(allZone, edge->GetZone());
    // Staying dirty is what makes a later update search for the zone again.
    EXPECT_TRUE(edge->IsZoneDirty());

    // Lights: black ones dropped; per-vertex first, then the nearest.
    ASSERT_EQ(3u, view_->GetLights().Size());
    // The per-vertex light leads although it is the farthest at 60; the others follow at 10 and
    // 30.
    EXPECT_EQ(perVertex, view_->GetLights()[0]);
    EXPECT_EQ(nearer, view_->GetLights()[1]);
    EXPECT_EQ(white, view_->GetLights()[2]);
    EXPECT_FALSE(view_->GetLights().Contains(dimmed));
    // A listed light and its queue point at each other, so either can be reached from the other.
    ASSERT_NE(nullptr, white->GetLightQueue());
    EXPECT_EQ(white, white->GetLightQueue()->light_);

    // The events, with the view empty at the start and the parameters of the backbuffer view.
    ASSERT_EQ((std::vector<std::string>{"begin", "end"}), events->names_);
    // Index 0 is the begin event and index 1 the end event, in the order checked above.
    EXPECT_EQ(0u, events->geometries_[0]);
    EXPECT_EQ(4u, events->geometries_[1]);
    // Both events use the same keys. A null surface and texture stand for the backbuffer.
    for (VariantMap& data : events->data_)
    {
        EXPECT_EQ(view_.Get(), data[BeginViewUpdate::P_VIEW].GetPtr());
        EXPECT_EQ(scene_.Get(), data[BeginViewUpdate::P_SCENE].GetPtr());
        EXPECT_EQ(camera_, data[BeginViewUpdate::P_CAMERA].GetPtr());
        EXPECT_EQ(nullptr, data[BeginViewUpdate::P_SURFACE].GetPtr());
        EXPECT_EQ(nullptr, data[BeginViewUpdate::P_TEXTURE].GetPtr());
    }
    // The update files the view under its cull camera, where a sharing view looks for its source.
    EXPECT_EQ(view_, renderer_->GetPreparedView(camera_));

    // The edge box's temporary zone is searched again when the camera turns to it; the others keep theirs.
    camera_->GetNode()->SetDirection(Vector3(1, 0, 0.3f));
    nearZone->SetPriority(-1);
    Update(view_, 2);
    EXPECT_TRUE(Listed(edge));
    // The camera now looks almost straight at the box's centre (30, 0, 10), so the zone found
    // there is final and the box is no longer dirty.
    EXPECT_FALSE(edge->IsZoneDirty());
    EXPECT_EQ(allZone, edge->GetZone());

    // Nothing visible: the depth range is 0 to 0.
    camera_->GetNode()->SetDirection(Vector3(0, 1, 0));
    // This box surrounds the camera and would stay visible in any direction, so it has to be
    // switched off to empty the view.
    huge->SetEnabled(false);
    Update(view_, 3);
    EXPECT_TRUE(view_->GetGeometries().Empty());
    // With no geometry to widen the range, neither frame 2's values nor the start values of the
    // search may remain.
    EXPECT_EQ(0.0f, view_->GetMinZ());
    EXPECT_EQ(0.0f, view_->GetMaxZ());
}

TEST_F(ViewTest, FarClipZoneAlongTheCameraDirection)
{
    // Yawed 45 degrees: the far clip point is (70.7, 0, 70.7), not (0, 0, 70.7).
    camera_->GetNode()->SetRotation(Quaternion(0.0f, 45.0f, 0.0f));
    float d = 100.0f * sqrtf(0.5f);
    Zone* trueFar = AddZone("true far", BoundingBox(Vector3(d - 3, -3, d - 3), Vector3(d + 3, 3, d + 3)), 3);
    // Carries the higher priority, 4 against 3, so it would win if the far clip point were placed
    // along the world's Z axis and not along the camera's direction.
    Zone* straightAhead = AddZone("z only", BoundingBox(Vector3(-3, -3, d - 3), Vector3(3, 3, d + 3)), 4);
    AddZone("around", BoundingBox(Vector3(-500, -500, -500), Vector3(500, 500, 500)), 0);
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    Update(view_);
    EXPECT_EQ(trueFar, view_->GetFarClipZone());
    EXPECT_NE(straightAhead, view_->GetFarClipZone());

    // An override camera zone is not searched past: the far clip zone falls back to it.
    Zone* overriding = AddZone("override", BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1)), 10);
    overriding->SetOverride(true);
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    Update(view_, 2);
    EXPECT_EQ(overriding, view_->GetCameraZone());
    EXPECT_TRUE(view_->GetCameraZoneOverride());
    // The zone reaches one unit from the origin and so does not hold the far clip point itself; it
    // can only get here through its override.
    EXPECT_EQ(overriding, view_->GetFarClipZone());
}

TEST_F(ViewTest, OccludersHideOccludees)
{
    // 60 units wide and high at a depth of 10, so it covers whatever lies behind it in view.
    BoxDrawable* wall = Box("wall", Vector3(0, 0, 10), Vector3(30, 30, 0.5f));
    wall->SetOccluder(true);
    BoxDrawable* tiny = Box("tiny", Vector3(0, 0, 90), Vector3(0.01f, 0.01f, 0.01f));
    // Marked as an occluder but 0.02 units wide at a distance of 90: too small on screen to be
    // worth drawing into the buffer, so it is missing from the occluder list below.
    tiny->SetOccluder(true);
    BoxDrawable* hidden = Box("hidden", Vector3(0, 0, 30), Vector3(1, 1, 1));
    hidden->SetOccludee(true);
    BoxDrawable* before = Box("before", Vector3(0, 0, 5), Vector3(1, 1, 1));
    // In front of the wall: the test has to compare depths, not just screen areas.
    before->SetOccludee(true);
    // Not an occludee: never tested against the buffer.
    BoxDrawable* exempt = Box("exempt", Vector3(2, 0, 30), Vector3(1, 1, 1));
    exempt->SetOccludee(false);

    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    Update(view_);
    ASSERT_NE(nullptr, view_->GetOcclusionBuffer());
    EXPECT_EQ((PODVector<Drawable*>{wall}), view_->GetOccluders());
    // Counts the occluders that were really drawn into the buffer, which can be fewer than those
    // listed.
    EXPECT_EQ(1u, view_->GetNumActiveOccluders());
    EXPECT_FALSE(Listed(hidden));
    EXPECT_TRUE(Listed(before));
    EXPECT_TRUE(Listed(wall));
    EXPECT_TRUE(Listed(exempt));
    // Detail over screen size: 12 divided by the box diagonal, then divided by diagonal times half
    // view size over (distance squared / far clip 100). Large, near and simple occluders get low
    // values.
    EXPECT_NEAR(12.0f / wall->GetWorldBoundingBox().Size().Length() /
                    (wall->GetWorldBoundingBox().Size().Length() * camera_->GetHalfViewSize() /
                     (wall->GetDistance() * wall->GetDistance() / 100.0f)),
                wall->GetSortValue(), 1e-6f);

    // The camera may switch occlusion off.
    camera_->SetViewOverrideFlags(VO_DISABLE_OCCLUSION);
    // The override flags are read in Define, so changing them on the camera needs a new definition
    // before the update.
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    Update(view_, 2);
    // The buffer and the list from frame 1 must be gone, or the hidden box would still be tested
    // against them.
    EXPECT_EQ(nullptr, view_->GetOcclusionBuffer());
    EXPECT_TRUE(view_->GetOccluders().Empty());
    EXPECT_TRUE(Listed(hidden));
}

TEST_F(ViewTest, SharingViewDoesNotUpdate)
{
    Box("front", Vector3(0, 0, 20), Vector3(1, 1, 1));
    viewport_->SetCullCamera(camera_);
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    // Has to run before the second Define, because it is the update that makes this view available
    // for sharing.
    Update(view_);
    EXPECT_EQ(1u, view_->GetGeometries().Size());

    SharedPtr<Viewport> second(new Viewport(context_, scene_, camera_, viewport_->GetRenderPath()));
    second->SetCullCamera(camera_);
    SharedPtr<View> other(new View(context_));
    ASSERT_TRUE(other->Define(nullptr, second));
    // Created after the first view's update, so an event recorded here could only come from the
    // sharing view.
    SharedPtr<ViewEvents> events(new ViewEvents(context_));
    Update(other, 2);
    EXPECT_TRUE(events->names_.empty());
    // The sharing view's own lists stay empty; the geometry is reached through GetActualView,
    // checked next.
    EXPECT_TRUE(other->GetGeometries().Empty());
    EXPECT_EQ(view_, renderer_->GetActualView(other));
}

TEST_F(ViewTest, LightsSplitsAndShadowCasters)
{
    // Set before Define, which takes the setting over into the view.
    renderer_->SetDrawShadows(true);
    // Shorter than the sun's second split of 50, so that split has to be cut to 30.
    camera_->SetFarClip(30.0f);
    // Stretches from z = 0 to 30 below both boxes, so the slanting shadows of each have something
    // visible to fall on.
    BoxDrawable* ground = Box("ground", Vector3(0, -3, 15), Vector3(20, 0.5f, 15));
    // The light falls forward and down at 45 degrees: the near box shadows the first split, the far one the second.
    BoxDrawable* caster = Box("caster", Vector3(0, 0, 4), Vector3(1, 1, 1));
    caster->SetCastShadows(true);
    BoxDrawable* farCaster = Box("far caster", Vector3(0, 0, 20), Vector3(1, 1, 1));
    farCaster->SetCastShadows(true);
    Light* sun = AddLight("sun", LIGHT_DIRECTIONAL, Vector3::ZERO, Vector3(0, -1, 1));
    sun->SetCastShadows(true);
    sun->SetShadowCascade(CascadeParameters(10.0f, 50.0f, 0.0f, 0.0f, 0.8f));
    Light* full = AddLight("full intensity", LIGHT_DIRECTIONAL, Vector3::ZERO, Vector3(0, -1, 1));
    full->SetCastShadows(true);
    full->SetShadowIntensity(1.0f);
    full->SetShadowCascade(CascadeParameters(10.0f, 50.0f, 0.0f, 0.0f, 0.8f));
    Light* vertexLit = AddLight("per vertex", LIGHT_POINT, Vector3(0, 5, 15), Vector3::FORWARD);
    vertexLit->SetCastShadows(true);
    vertexLit->SetPerVertex(true);
    vertexLit->SetRange(20.0f);
    // Lights only what its mask shares with the drawables'.
    Light* masked = AddLight("masked", LIGHT_POINT, Vector3(0, 5, 15), Vector3::FORWARD);
    masked->SetRange(20.0f);
    // 0x2 and the ground's 0x1 share no bit, so this light passes the ground by. The two boxes
    // keep their default mask.
    masked->SetLightMask(0x2);
    ground->SetLightMask(0x1);

    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    ASSERT_TRUE(view_->GetDrawShadows());
    Update(view_);
    const Vector<LightQueryResult>& results = view_->GetLightQueryResults();
    // One result for each light, also for those that draw no shadows.
    ASSERT_EQ(4u, results.Size());
    // Looks a light up by pointer, so the checks do not depend on the sort order. A missing light
    // records a failure and still returns a result to go on with, which exists because the size
    // was asserted just before.
    auto find = [&](Light* light) -> const LightQueryResult& {
        for (const LightQueryResult& result : results)
        {
            if (result.light_ == light)
                return result;
        }
        ADD_FAILURE() << "light missing";
        return results[0];
    };

    // Splits 10 and 50 with a far clip of 30: (near clip, 10) and (10, 30), each with an orthographic camera.
    const LightQueryResult& sunResult = find(sun);
    // The ground and both boxes.
    EXPECT_EQ(3u, sunResult.litGeometries_.Size());
    ASSERT_EQ(2u, sunResult.numSplits_);
    EXPECT_FLOAT_EQ(camera_->GetNearClip(), sunResult.shadowNearSplits_[0]);
    EXPECT_FLOAT_EQ(10.0f, sunResult.shadowFarSplits_[0]);
    EXPECT_FLOAT_EQ(10.0f, sunResult.shadowNearSplits_[1]);
    EXPECT_FLOAT_EQ(30.0f, sunResult.shadowFarSplits_[1]);
    for (unsigned i = 0; i < 2; ++i)
    {
        Camera* shadowCamera = sunResult.shadowCameras_[i];
        ASSERT_NE(nullptr, shadowCamera);
        EXPECT_TRUE(shadowCamera->IsOrthographic());
        EXPECT_GT(shadowCamera->GetOrthoSize(), 0.0f);
        PODVector<Drawable*> splitCasters;
        // The casters of all splits share one array; split i owns the entries from its begin index
        // up to, but not including, its end index.
        for (unsigned j = sunResult.shadowCasterBegin_[i]; j < sunResult.shadowCasterEnd_[i]; ++j)
            splitCasters.Push(sunResult.shadowCasters_[j]);
        EXPECT_EQ((PODVector<Drawable*>{i ? farCaster : caster}), splitCasters) << i;
        // The camera looks along the light.
        EXPECT_TRUE(shadowCamera->GetNode()->GetWorldDirection().Equals(Vector3(0, -1, 1).Normalized()));
    }

    // Intensity 1.0 and per-vertex lights light geometry but draw no shadows; the mask leaves the ground out.
    EXPECT_EQ(3u, find(full).litGeometries_.Size());
    EXPECT_EQ(0u, find(full).numSplits_);
    EXPECT_EQ(3u, find(vertexLit).litGeometries_.Size());
    EXPECT_EQ(0u, find(vertexLit).numSplits_);
    EXPECT_EQ((PODVector<Drawable*>{caster, farCaster}), find(masked).litGeometries_);

    // No caster: the light draws unshadowed.
    caster->SetCastShadows(false);
    farCaster->SetCastShadows(false);
    Update(view_, 2);
    // Looked up again, because the second update rebuilt the results and references from the first
    // should not be read any more.
    EXPECT_EQ(0u, find(sun).numSplits_);
    EXPECT_TRUE(find(sun).shadowCasters_.Empty());
}

TEST_F(ViewTest, ShadowDistancesAndExtrudedCasters)
{
    renderer_->SetDrawShadows(true);
    // Far enough to hold the box at 150, so that its draw distance is what drops it and not the
    // frustum.
    camera_->SetFarClip(300.0f);
    BoxDrawable* receiver = Box("receiver", Vector3(0, 0, 20), Vector3(1, 1, 1));
    // Beyond its draw distance of 100 (no shadow distance): neither drawn nor casting.
    BoxDrawable* farAway = Box("far away", Vector3(0, 0, 150), Vector3(1, 1, 1));
    farAway->SetDrawDistance(100.0f);
    // A shadow distance of 50 at distance 60: drawn, casts nothing.
    BoxDrawable* shortShadow = Box("short shadow", Vector3(0, 0, 60), Vector3(1, 1, 1));
    shortShadow->SetShadowDistance(50.0f);
    BoxDrawable* casting = Box("casting", Vector3(0, 0, 80), Vector3(1, 1, 1));
    // Out of view, between the light and the view: its shadow reaches into the view.
    BoxDrawable* outOfView = Box("out of view", Vector3(0, 0, -30), Vector3(1, 1, 1));
    // Out of view and off to the side (inside the wide cone): its shadow passes above the view.
    BoxDrawable* aside = Box("aside", Vector3(0, 60, -30), Vector3(1, 1, 1));
    for (BoxDrawable* box : {receiver, farAway, shortShadow, casting, outOfView, aside})
        box->SetCastShadows(true);
    Light* spot = AddLight("spot", LIGHT_SPOT, Vector3(0, 0, -50), Vector3::FORWARD);
    spot->SetCastShadows(true);
    // Half the angle is 75 degrees. Seen from the light, the "aside" box is 60 up and 20 ahead,
    // about 71.6 degrees off the axis, so it is inside the cone. Its shadow climbs three units for
    // each unit forward, to a height of about 150 where the view starts, and just the test of the
    // stretched shadow box can drop it.
    spot->SetFov(150.0f);
    spot->SetRange(300.0f);

    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    Update(view_);
    EXPECT_FALSE(Listed(farAway));
    EXPECT_TRUE(Listed(shortShadow));
    ASSERT_EQ(1u, view_->GetLightQueryResults().Size());
    const LightQueryResult& result = view_->GetLightQueryResults()[0];
    // A spot light needs a single shadow camera, which takes its angle, range and position from
    // the light.
    ASSERT_EQ(1u, result.numSplits_);
    Camera* shadowCamera = result.shadowCameras_[0];
    EXPECT_FALSE(shadowCamera->IsOrthographic());
    EXPECT_FLOAT_EQ(150.0f, shadowCamera->GetFov());
    EXPECT_FLOAT_EQ(300.0f, shadowCamera->GetFarClip());
    EXPECT_FLOAT_EQ(spot->GetShadowNearFarRatio() * 300.0f, shadowCamera->GetNearClip());
    EXPECT_EQ(Vector3(0, 0, -50), shadowCamera->GetNode()->GetWorldPosition());
    // Lit geometry comes from the visible boxes, so those out of view are missing here although
    // one of them casts. The short shadow box is lit like the others.
    EXPECT_EQ((PODVector<Drawable*>{receiver, shortShadow, casting}), result.litGeometries_);
    PODVector<Drawable*> casters = result.shadowCasters_;
    EXPECT_TRUE(casters.Contains(receiver));
    EXPECT_TRUE(casters.Contains(casting));
    EXPECT_TRUE(casters.Contains(outOfView));
    EXPECT_FALSE(casters.Contains(aside));
    EXPECT_FALSE(casters.Contains(farAway));
    EXPECT_FALSE(casters.Contains(shortShadow));
    // The receiver, the casting box and the one behind the camera.
    EXPECT_EQ(3u, casters.Size());

    // Point lights: six cube-face cameras; faces the view cannot see have no casters but keep their split.
    spot->SetLightType(LIGHT_POINT);
    spot->SetRange(100.0f);
    spot->GetNode()->SetPosition(Vector3(0, 0, 20));
    // The light now sits at the receiver's own position, where its box would surround the light
    // and reach into all the faces.
    receiver->SetCastShadows(false);
    Update(view_, 2);
    // Taken again from the view after the update, as the earlier result was rebuilt.
    const LightQueryResult& point = view_->GetLightQueryResults()[0];
    ASSERT_EQ(6u, point.numSplits_);
    // The order of the faces is the order of the splits, so index 4 below is forward and 5 is
    // back.
    const Vector3 faces[] = {Vector3::RIGHT, Vector3::LEFT, Vector3::UP, Vector3::DOWN, Vector3::FORWARD,
                             Vector3::BACK};
    for (unsigned i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(point.shadowCameras_[i]->GetNode()->GetWorldDirection().Equals(faces[i])) << i;
        // Six square views of 90 degrees meet at their edges and cover all directions around the
        // light.
        EXPECT_FLOAT_EQ(90.0f, point.shadowCameras_[i]->GetFov());
        EXPECT_FLOAT_EQ(1.0f, point.shadowCameras_[i]->GetAspectRatio());
    }
    // The casting box (z = 80) is in the forward face; the box at z = -30 in the back face, out of range.
    EXPECT_EQ(1u, point.shadowCasterEnd_[4] - point.shadowCasterBegin_[4]);
    EXPECT_EQ(0u, point.shadowCasterEnd_[5] - point.shadowCasterBegin_[5]);
}

TEST_F(ViewTest, FinalizedShadowCameras)
{
    renderer_->SetDrawShadows(true);
    BoxDrawable* caster = Box("caster", Vector3(0, 0, 15), Vector3(1, 1, 1));
    caster->SetCastShadows(true);
    Light* sun = AddLight("sun", LIGHT_DIRECTIONAL, Vector3::ZERO, Vector3(0.3f, -1, 1));
    sun->SetCastShadows(true);
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    // The update builds the shadow camera that the calls below finish by hand for chosen map
    // sizes.
    Update(view_);
    ASSERT_EQ(1u, view_->GetLightQueryResults().Size());
    Camera* shadowCamera = view_->GetLightQueryResults()[0].shadowCameras_[0];
    ASSERT_NE(nullptr, shadowCamera);

    // Maps of three texels or fewer: no snapping and no border zoom (nothing to divide by).
    shadowCamera->SetZoom(1.0f);
    // Position and zoom are noted at a known start, so a change can only come from the call below.
    Vector3 before = shadowCamera->GetNode()->GetWorldPosition();
    view_->FinalizeShadowCamera(shadowCamera, sun, IntRect(0, 0, 3, 3), BoundingBox());
    EXPECT_EQ(before, shadowCamera->GetNode()->GetWorldPosition());
    EXPECT_EQ(1.0f, shadowCamera->GetZoom());

    // A 1024 map: the position moves by less than a texel onto the texel grid, the zoom keeps the border out.
    view_->FinalizeShadowCamera(shadowCamera, sun, IntRect(0, 0, 1024, 1024), BoundingBox());
    // The world size of one texel: of 1024 texels, 1022 are left after one border texel on each
    // side.
    float texel = shadowCamera->GetOrthoSize() / 1022.0f;
    Vector3 after = shadowCamera->GetNode()->GetWorldPosition();
    // Moving up to a texel along both axes gives at most about 1.42 texels on the diagonal, within
    // the limit of 1.5.
    EXPECT_LT((after - before).Length(), texel * 1.5f);
    // Undoes the camera's rotation, because the grid lies along its own right and up axes and not
    // along the world's.
    Vector3 viewPos = shadowCamera->GetNode()->GetWorldRotation().Inverse() * after;
    // The remainder is taken to the nearest multiple, so a position a hair below a grid line gives
    // a tiny value and not almost a whole texel.
    float rx = fabsf(remainderf(viewPos.x_, texel)), ry = fabsf(remainderf(viewPos.y_, texel));
    EXPECT_LT(rx, texel * 1e-2f);
    EXPECT_LT(ry, texel * 1e-2f);
    EXPECT_FLOAT_EQ(1022.0f / 1024.0f, shadowCamera->GetZoom());

    // A point light keeps three border texels out.
    shadowCamera->SetZoom(1.0f);
    Light* bulb = AddLight("bulb", LIGHT_POINT, Vector3::ZERO, Vector3::FORWARD);
    view_->FinalizeShadowCamera(shadowCamera, bulb, IntRect(0, 0, 512, 512), BoundingBox());
    EXPECT_FLOAT_EQ(509.0f / 512.0f, shadowCamera->GetZoom());

    // A focused spot light zooms onto its casters' projected extent: quantize 0.5 and minimum 3 over the ortho size
    // 20 give steps of 0.025 and at least 0.15; below 1 the zoom is its inverse, then the border factor.
    Light* spot = AddLight("spot", LIGHT_SPOT, Vector3::ZERO, Vector3::FORWARD);
    // A camera of its own, not one set up by an update, so just the zoom under test changes.
    Camera* spotCamera = scene_->CreateChild("spot camera")->CreateComponent<Camera>();
    struct Case
    {
        float extent;
        float zoom;
    };
    // 0.31 / 0.025 = 12.4 rounds up to 13 steps, which is 0.325. 0.04 rounds up to 0.05 and is
    // raised to the minimum of 0.15. 1.2 is not below 1, so that zoom stays 1 and gets just the
    // border factor 510 / 512.
    const Case cases[] = {{0.31f, 1.0f / 0.325f}, {0.04f, 1.0f / 0.15f}, {1.2f, 1.0f}};
    for (const Case& c : cases)
    {
        // Back to 1 for each row, so no zoom carries over from the one before.
        spotCamera->SetZoom(1.0f);
        // Lopsided on purpose: the farthest edge from the centre, at -extent, has to set the size,
        // because the map is centred on the camera and not on the casters.
        BoundingBox casters(Vector3(-c.extent, -c.extent / 2, 0.0f), Vector3(c.extent / 2, c.extent / 3, 0.0f));
        view_->FinalizeShadowCamera(spotCamera, spot, IntRect(0, 0, 512, 512), casters);
        EXPECT_NEAR(c.zoom * 510.0f / 512.0f, spotCamera->GetZoom(), 1e-4f) << c.extent;
    }
}

TEST_F(ViewTest, RenderUpdatesGeometriesOnce)
{
    // Has to come before the components are created by type below.
    context_->RegisterFactory<UpdatingBox>();
    UpdatingBox* boxes[4];
    for (unsigned i = 0; i < 4; ++i)
    {
        Node* node = scene_->CreateChild("updating");
        // The boxes stand at x = -3, -1, 1 and 3 at a depth of 20, side by side and all in view.
        node->SetPosition(Vector3(-3.0f + 2.0f * i, 0.0f, 20.0f));
        boxes[i] = node->CreateComponent<UpdatingBox>();
        boxes[i]->SetBox(BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)));
    }
    // Covers no update, a main thread update and two for work items, one of which changes its mind
    // below.
    boxes[0]->type_ = 0;
    boxes[1]->type_ = 1;
    boxes[2]->type_ = 2;
    boxes[3]->type_ = 2;
    ASSERT_TRUE(view_->Define(nullptr, viewport_));
    // Sorts the boxes by the type they report now and hands on frame number 7, which the boxes
    // record when they are updated.
    Update(view_, 7);
    // Asks for the main thread after it was listed for a work item: it is moved, and still updated once.
    boxes[3]->type_ = 1;
    // Rendering needs an open frame on the device.
    ASSERT_TRUE(graphics_->BeginFrame());
    view_->Render();
    graphics_->EndFrame();
    EXPECT_TRUE(boxes[0]->frames_.empty());
    // A single 7 means one update for the right frame. A box left in the work item list as well as
    // moved to the main thread would show 7 twice.
    for (unsigned i = 1; i < 4; ++i)
        EXPECT_EQ(std::vector<unsigned>{7}, boxes[i]->frames_) << i;
}
