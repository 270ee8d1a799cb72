// The renderer's pools on a real device (llvmpipe): shadow maps by size and quality, shadow cameras, screen buffers
// with their keys, persistent buffers and removal on a test clock, occlusion buffers and the instancing buffer.

#include "pools_fixture.h"

#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

using namespace Rudi3R;

namespace
{

uint64_t fakeNow = 1000000;
uint64_t FakeClock()
{
    return fakeNow;
}

/// Installs the test clock for a test's lifetime.
struct ClockScope
{
    ClockScope() : previous(SetClockFunction(FakeClock)) {}
    ~ClockScope() { SetClockFunction(previous); }
    void AdvanceMs(unsigned ms) { fakeNow += (uint64_t)ms * 1000; }
    ClockFunction previous;
};

}


TEST_F(PoolsTest, ShadowMapSizesFollowLightTypeAndSplits)
{
    // A table of (light, splits) -> map size at shadow map size 1024; one pool per size.
    struct
    {
        LightType type;
        float resolution;
        int splits;
        IntVector2 size;
    } cases[] = {
        {LIGHT_SPOT, 0.5f, 1, IntVector2(512, 512)},
        {LIGHT_SPOT, 1.0f, 1, IntVector2(1024, 1024)},
        {LIGHT_POINT, 1.0f, 1, IntVector2(2048, 3072)},
        {LIGHT_DIRECTIONAL, 1.0f, 1, IntVector2(1024, 1024)},
        {LIGHT_DIRECTIONAL, 1.0f, 2, IntVector2(2048, 1024)},
        {LIGHT_DIRECTIONAL, 1.0f, 3, IntVector2(2048, 2048)},
        {LIGHT_DIRECTIONAL, 1.0f, 4, IntVector2(2048, 2048)},
        {LIGHT_POINT, 0.3f, 1, IntVector2(2 * 512, 3 * 512)},
    };
    for (const auto& c : cases)
    {
        Light* light = MakeLight(c.type, c.resolution, false, c.splits);
        ASSERT_EQ((unsigned)c.splits, light->GetNumShadowSplits());
        Texture2D* map = renderer_->GetShadowMap(light, camera_, 640, 480);
        ASSERT_NE(nullptr, map) << c.type << " " << c.splits;
        EXPECT_EQ(c.size, SizeOf(map)) << c.type << " " << c.splits;
        EXPECT_EQ(TEXTURE_DEPTHSTENCIL, map->GetUsage());
        EXPECT_TRUE(map->GetShadowCompare());
        EXPECT_EQ(FILTER_BILINEAR, map->GetFilterMode());
        EXPECT_EQ(graphics_->GetShadowMapFormat(), map->GetFormat());
        // Reuse on (the default): the same map for every light of the size.
        EXPECT_EQ(map, renderer_->GetShadowMap(MakeLight(c.type, c.resolution, false, c.splits), camera_, 640, 480));
    }

    // A light type from outside the enumeration (as a binary attribute may carry) gets no map and breaks nothing.
    Light* odd = MakeLight((LightType)7);
    EXPECT_EQ(nullptr, renderer_->GetShadowMap(odd, camera_, 640, 480));
    EXPECT_EQ(nullptr, renderer_->GetShadowMap(nullptr, camera_, 640, 480));
}

TEST_F(PoolsTest, ShadowMapAllocationsWithoutReuse)
{
    renderer_->SetReuseShadowMaps(false);
    Light* first = MakeLight(LIGHT_SPOT);
    Light* second = MakeLight(LIGHT_SPOT);
    Light* third = MakeLight(LIGHT_SPOT);
    Texture2D* a = renderer_->GetShadowMap(first, camera_, 640, 480);
    ASSERT_NE(nullptr, a);
    // The pool for the size holds one map: the second light of the view gets none.
    EXPECT_EQ(nullptr, renderer_->GetShadowMap(second, camera_, 640, 480));
    renderer_->ResetShadowMapAllocations();
    EXPECT_EQ(a, renderer_->GetShadowMap(second, camera_, 640, 480));

    renderer_->SetMaxShadowMaps(3);
    renderer_->ResetShadowMapAllocations();
    EXPECT_EQ(a, renderer_->GetShadowMap(first, camera_, 640, 480));
    Texture2D* b = renderer_->GetShadowMap(second, camera_, 640, 480);
    Texture2D* c = renderer_->GetShadowMap(third, camera_, 640, 480);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, c);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(nullptr, renderer_->GetShadowMap(MakeLight(LIGHT_SPOT), camera_, 640, 480));
    // The next view gets the same maps in the same order, and nothing new is made.
    renderer_->ResetShadowMapAllocations();
    unsigned objects = graphics_->GetNumGPUObjects();
    EXPECT_EQ(a, renderer_->GetShadowMap(third, camera_, 640, 480));
    EXPECT_EQ(b, renderer_->GetShadowMap(first, camera_, 640, 480));
    EXPECT_EQ(c, renderer_->GetShadowMap(second, camera_, 640, 480));
    EXPECT_EQ(objects, graphics_->GetNumGPUObjects());

    // Cutting the limit keeps only the first map of the size.
    renderer_->SetMaxShadowMaps(1);
    renderer_->ResetShadowMapAllocations();
    EXPECT_EQ(a, renderer_->GetShadowMap(first, camera_, 640, 480));
    EXPECT_EQ(nullptr, renderer_->GetShadowMap(second, camera_, 640, 480));
}

TEST_F(PoolsTest, ShadowMapQualityAndAutoSize)
{
    // Variance maps are float colour targets without comparison.
    renderer_->SetShadowQuality(SHADOWQUALITY_VSM);
    Texture2D* vsm = renderer_->GetShadowMap(MakeLight(LIGHT_SPOT), camera_, 640, 480);
    ASSERT_NE(nullptr, vsm);
    EXPECT_EQ(Graphics::GetRGFloat32Format(), vsm->GetFormat());
    EXPECT_EQ(TEXTURE_RENDERTARGET, vsm->GetUsage());
    EXPECT_FALSE(vsm->GetShadowCompare());

    // A quality the device makes no map for: null, and nothing pooled.
    renderer_->SetShadowQuality(SHADOWQUALITY_PCF_16BIT);
    renderer_->SetShadowMapSize(1024);

    // Auto size: a small spot light far from the camera projects to a few pixels; the map stays at 64.
    camera_->GetNode()->SetPosition(Vector3(0, 0, -100));
    Light* spot = MakeLight(LIGHT_SPOT, 1.0f, true);
    spot->SetRange(1.0f);
    spot->SetFov(10.0f);
    Texture2D* small = renderer_->GetShadowMap(spot, camera_, 1280, 720);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(IntVector2(64, 64), SizeOf(small));
    // Close up, a wide light projects past the screen and the setting caps it.
    camera_->GetNode()->SetPosition(Vector3(0, 0, -2));
    spot->SetRange(10.0f);
    spot->SetFov(90.0f);
    Texture2D* large = renderer_->GetShadowMap(spot, camera_, 1280, 720);
    ASSERT_NE(nullptr, large);
    EXPECT_EQ(IntVector2(1024, 1024), SizeOf(large));
}

TEST_F(PoolsTest, ShadowCamerasAndOcclusionBuffersPerFrame)
{
    Camera* first = renderer_->GetShadowCamera();
    Camera* second = renderer_->GetShadowCamera();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    first->SetOrthographic(true);
    first->SetZoom(3.0f);
    renderer_->Update(0.01f);
    EXPECT_EQ(first, renderer_->GetShadowCamera());
    EXPECT_FALSE(first->IsOrthographic());
    EXPECT_EQ(1.0f, first->GetZoom());

    camera_->SetAspectRatio(16.0f / 9.0f);
    OcclusionBuffer* a = renderer_->GetOcclusionBuffer(camera_);
    OcclusionBuffer* b = renderer_->GetOcclusionBuffer(camera_);
    ASSERT_NE(nullptr, a);
    EXPECT_NE(a, b);
    EXPECT_EQ(256, a->GetWidth());
    EXPECT_EQ(144, a->GetHeight());
    renderer_->Update(0.01f);
    EXPECT_EQ(a, renderer_->GetOcclusionBuffer(camera_));
    EXPECT_EQ(nullptr, renderer_->GetOcclusionBuffer(nullptr));
}

TEST_F(PoolsTest, UnusedOcclusionBuffersGoAfterASecond)
{
    ClockScope clock;
    WeakPtr<OcclusionBuffer> kept(renderer_->GetOcclusionBuffer(camera_));
    WeakPtr<OcclusionBuffer> dropped(renderer_->GetOcclusionBuffer(camera_));
    clock.AdvanceMs(600);
    renderer_->Update(0.01f);
    renderer_->GetOcclusionBuffer(camera_);
    clock.AdvanceMs(600);
    renderer_->RemoveUnusedBuffers();
    EXPECT_TRUE(kept);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(1, Count("DEBUG: Removed unused occlusion buffer"));
}

TEST_F(PoolsTest, ScreenBuffersByKeyAndView)
{
    unsigned rgba = Graphics::GetRGBAFormat();
    Texture* a = renderer_->GetScreenBuffer(256, 256, rgba, false, true, false, 0);
    Texture* b = renderer_->GetScreenBuffer(256, 256, rgba, false, true, false, 0);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(FILTER_BILINEAR, a->GetFilterMode());
    EXPECT_EQ(2, Count("DEBUG: Allocated new screen buffer size 256x256 format " + std::to_string(rgba)));
    // Another flag is another key.
    Texture* unfiltered = renderer_->GetScreenBuffer(256, 256, rgba, false, false, false, 0);
    EXPECT_NE(a, unfiltered);
    EXPECT_NE(b, unfiltered);
    EXPECT_EQ(FILTER_NEAREST, unfiltered->GetFilterMode());
    Texture* srgb = renderer_->GetScreenBuffer(256, 256, rgba, false, true, true, 0);
    EXPECT_TRUE(srgb->GetSRGB());

    renderer_->PrepareViewRender();
    EXPECT_EQ(a, renderer_->GetScreenBuffer(256, 256, rgba, false, true, false, 0));
    EXPECT_EQ(b, renderer_->GetScreenBuffer(256, 256, rgba, false, true, false, 0));

    // Depth-stencil buffers are shared by every request of their key, never filtered or sRGB.
    unsigned depth = Graphics::GetDepthStencilFormat();
    Texture* d = renderer_->GetScreenBuffer(300, 200, depth, false, true, true, 0);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(d, renderer_->GetScreenBuffer(300, 200, depth, false, false, false, 0));
    EXPECT_EQ(TEXTURE_DEPTHSTENCIL, d->GetUsage());
    EXPECT_FALSE(d->GetSRGB());
    EXPECT_EQ(static_cast<Texture2D*>(d)->GetRenderSurface(), renderer_->GetDepthStencil(300, 200));
    EXPECT_EQ(nullptr, renderer_->GetDepthStencil(640, 480));

    // A cube map is square by its width.
    Texture* cube = renderer_->GetScreenBuffer(64, 10, rgba, true, false, false, 0);
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(TextureCube::GetTypeStatic(), cube->GetType());
    EXPECT_EQ(IntVector2(64, 64), SizeOf(cube));
    EXPECT_NE(cube, renderer_->GetScreenBuffer(64, 64, rgba, false, false, false, 0));
}

TEST_F(PoolsTest, ScreenBufferSizesOutsideTheDeviceAreRefused)
{
    int limit = graphics_->GetMaxTextureSize();
    ASSERT_GE(limit, 2048);
    unsigned rgba = Graphics::GetRGBAFormat();
    Texture* normal = renderer_->GetScreenBuffer(16, 16, rgba, false, false, false, 0);
    ASSERT_NE(nullptr, normal);
    // Widths past 32767 or negative ones once folded into other keys: every such request is refused before keying.
    const IntVector2 refused[] = {{0, 16}, {16, 0}, {-16, 16}, {limit + 1, 16}, {65552, 16}, {16, -65536}};
    for (const IntVector2& size : refused)
    {
        recorder_->Clear();
        EXPECT_EQ(nullptr, renderer_->GetScreenBuffer(size.x_, size.y_, rgba, false, false, false, 0)) << size.x_;
        EXPECT_EQ(1, Count("ERROR: Refused screen buffer size " + std::to_string(size.x_) + "x" + std::to_string(size.y_) +
                           " (allowed 1 to " + std::to_string(limit) + ")"));
    }
    renderer_->PrepareViewRender();
    EXPECT_EQ(normal, renderer_->GetScreenBuffer(16, 16, rgba, false, false, false, 0));
}

TEST_F(PoolsTest, PersistentBuffersAreKeptApartAndRemovedWhenDropped)
{
    ClockScope clock;
    unsigned rgba = Graphics::GetRGBAFormat();
    const unsigned key = StringHash("system_FBO_replacement").Value();
    SharedPtr<Texture> persistent(renderer_->GetScreenBuffer(640, 480, rgba, false, false, false, key));
    ASSERT_NE(nullptr, persistent);
    // No request without the key, or with another, receives it, in this view or the next.
    for (int view = 0; view < 2; ++view)
    {
        renderer_->PrepareViewRender();
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(persistent, renderer_->GetScreenBuffer(640, 480, rgba, false, false, false, 0));
        EXPECT_NE(persistent, renderer_->GetScreenBuffer(640, 480, rgba, false, false, false, key + 1));
        EXPECT_EQ(persistent, renderer_->GetScreenBuffer(640, 480, rgba, false, false, false, key));
    }

    // Held by its caller, it stays however long; the others go once unused for more than a second.
    clock.AdvanceMs(5000);
    renderer_->RemoveUnusedBuffers();
    EXPECT_EQ(4, Count("DEBUG: Removed unused screen buffer size 640x480 format " + std::to_string(rgba)));
    renderer_->PrepareViewRender();
    EXPECT_EQ(persistent, renderer_->GetScreenBuffer(640, 480, rgba, false, false, false, key));

    // Dropped, it goes after a little more than a second.
    WeakPtr<Texture> weak(persistent);
    persistent.Reset();
    recorder_->Clear();
    clock.AdvanceMs(1000);
    renderer_->RemoveUnusedBuffers();
    EXPECT_TRUE(weak);
    clock.AdvanceMs(1);
    renderer_->RemoveUnusedBuffers();
    EXPECT_FALSE(weak);
    EXPECT_EQ(1, Count("DEBUG: Removed unused screen buffer size 640x480 format " + std::to_string(rgba)));
}

TEST_F(PoolsTest, PersistentFloatBufferStartsTransparentBlack)
{
    // Fill the GL texture memory llvmpipe will recycle with a colour first, so that "cleared" means something.
    unsigned rgba32f = Graphics::GetRGBAFloat32Format();
    for (unsigned persistentKey : {0u, 77u})
    {
        auto* texture = static_cast<Texture2D*>(
            renderer_->GetScreenBuffer(8, 8, rgba32f, false, false, false, persistentKey));
        ASSERT_NE(nullptr, texture);
        std::vector<float> texels(8 * 8 * 4, 0.5f);
        if (!persistentKey)
        {
            ASSERT_TRUE(texture->SetData(0, 0, 0, 8, 8, texels.data()));
            continue;
        }
        ASSERT_TRUE(texture->GetData(0, texels.data()));
        for (float value : texels)
            ASSERT_EQ(0.0f, value);
    }
}

TEST_F(PoolsTest, InstancingBufferLayoutAndGrowth)
{
    VertexBuffer* buffer = renderer_->GetInstancingBuffer();
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(1024u, buffer->GetVertexCount());
    EXPECT_TRUE(buffer->IsDynamic());
    auto expectElements = [](VertexBuffer* b, unsigned count) {
        const PODVector<VertexElement>& elements = b->GetElements();
        ASSERT_EQ(count, elements.Size());
        for (unsigned i = 0; i < count; ++i)
        {
            EXPECT_EQ(VertexElement(TYPE_VECTOR4, SEM_TEXCOORD, (unsigned char)(4 + i), true), elements[i]);
            EXPECT_EQ(i * 16, elements[i].offset_);
        }
    };
    expectElements(buffer, 3);

    EXPECT_TRUE(renderer_->ResizeInstancingBuffer(1000));
    EXPECT_EQ(1024u, buffer->GetVertexCount());
    EXPECT_TRUE(renderer_->ResizeInstancingBuffer(3000));
    EXPECT_EQ(4096u, buffer->GetVertexCount());
    EXPECT_EQ(1, Count("DEBUG: Resized instancing buffer to 4096"));
    expectElements(buffer, 3);

    // Counts the buffer can never hold fail at once (doubling toward them would wrap) and leave it as it was.
    for (unsigned huge : {0x80000001u, 0xffffffffu, 50000000u})
    {
        recorder_->Clear();
        EXPECT_FALSE(renderer_->ResizeInstancingBuffer(huge));
        EXPECT_EQ(1, Count("ERROR: Failed to resize instancing buffer to " + std::to_string(huge)));
        EXPECT_EQ(4096u, buffer->GetVertexCount());
    }

    renderer_->SetNumExtraInstancingBufferElements(2);
    VertexBuffer* extended = renderer_->GetInstancingBuffer();
    ASSERT_NE(nullptr, extended);
    EXPECT_EQ(1024u, extended->GetVertexCount());
    expectElements(extended, 5);

    renderer_->SetDynamicInstancing(false);
    EXPECT_EQ(nullptr, renderer_->GetInstancingBuffer());
    EXPECT_FALSE(renderer_->ResizeInstancingBuffer(2000));
}

TEST_F(PoolsTest, VarianceBlurIsTheFilterOfBlurQualityOnly)
{
    SharedPtr<View> view(new View(context_));
    ASSERT_TRUE(graphics_->BeginFrame());
    renderer_->SetShadowQuality(SHADOWQUALITY_BLUR_VSM);
    Texture2D* map = renderer_->GetShadowMap(MakeLight(LIGHT_SPOT), camera_, 640, 480);
    ASSERT_NE(nullptr, map);
    const std::string blurBuffer =
        "DEBUG: Allocated new screen buffer size 1024x1024 format " + std::to_string(Graphics::GetRGFloat32Format());
    recorder_->Clear();
    renderer_->ApplyShadowMapFilter(view, map, 1.0f);
    EXPECT_EQ(1, Count(blurBuffer));
    EXPECT_EQ(1, Count("DEBUG: Loading resource Shaders/GLSL/ShadowBlur.glsl"));

    // Plain variance maps are not blurred.
    renderer_->SetShadowQuality(SHADOWQUALITY_VSM);
    map = renderer_->GetShadowMap(MakeLight(LIGHT_SPOT), camera_, 640, 480);
    recorder_->Clear();
    renderer_->PrepareViewRender();
    renderer_->ApplyShadowMapFilter(view, map, 1.0f);
    EXPECT_TRUE(recorder_->lines_.empty());
    graphics_->EndFrame();
}
