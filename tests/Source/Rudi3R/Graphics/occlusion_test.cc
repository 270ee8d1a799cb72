// The software occlusion buffer: sizing and its refusals, culling and its swap for reflected views, the triangle
// budget, drawing with clipping at the screen edges and the near plane, non-finite and out-of-range input, the
// pyramid and box tests around the depth margin.

#include "octree_stand_ins.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

class OcclusionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context_ = new Context();
        log_ = new Log(context_);
        context_->RegisterSubsystem(log_);
        log_->SetQuiet(true);
        log_->SetTimeStamp(false);
        log_->SetLevel(LOG_DEBUG);
        lines_ = new LogLines(context_);
        context_->RegisterSubsystem(new WorkQueue(context_));
        RegisterSceneLibrary(context_);
        Camera::RegisterObject(context_);
        scene_ = new Scene(context_);
        // At the origin looking along +Z: near 1, far 100, 90 degrees, the buffer's aspect.
        camera_ = scene_->CreateChild()->CreateComponent<Camera>();
        camera_->SetNearClip(1.0f);
        camera_->SetFarClip(100.0f);
        camera_->SetFov(90.0f);
        camera_->SetAspectRatio(256.0f / 144.0f);
        buffer_ = new OcclusionBuffer(context_);
        ASSERT_TRUE(buffer_->SetSize(256, 144, false));
        buffer_->SetView(camera_);
        buffer_->Clear();
    }

    /// A quad (two triangles) at depth z covering x and y in [-extent, extent].
    void AddQuad(float z, float extent, CullMode mode = CULL_NONE)
    {
        quads_.push_back({Vector3(-extent, -extent, z), Vector3(extent, -extent, z), Vector3(extent, extent, z),
                          Vector3(-extent, -extent, z), Vector3(extent, extent, z), Vector3(-extent, extent, z)});
        buffer_->SetCullMode(mode);
        buffer_->AddTriangles(Matrix3x4::IDENTITY, quads_.back().data(), sizeof(Vector3), 0, 6);
    }

    unsigned Covered() const
    {
        unsigned covered = 0;
        for (int i = 0; i < 256 * 144; ++i)
            covered += buffer_->GetBuffer()[i] < OCCLUSION_Z_SCALE;
        return covered;
    }

    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<LogLines> lines_;
    SharedPtr<Scene> scene_;
    Camera* camera_ = nullptr;
    SharedPtr<OcclusionBuffer> buffer_;
    std::vector<std::vector<Vector3>> quads_;
};

TEST_F(OcclusionTest, Sizing)
{
    EXPECT_EQ(5u, buffer_->GetNumMipLevels());
    lines_->lines_.clear();
    EXPECT_FALSE(buffer_->SetSize(100, 64, false));
    ASSERT_FALSE(lines_->lines_.empty());
    EXPECT_EQ("ERROR: Requested occlusion buffer width 100 is not a power of two", lines_->lines_.back());
    EXPECT_FALSE(buffer_->SetSize(0, 64, false));
    EXPECT_EQ(256, buffer_->GetWidth());

    int* pixels = buffer_->GetBuffer();
    EXPECT_TRUE(buffer_->SetSize(256, 143, false));
    EXPECT_EQ(144, buffer_->GetHeight());
    EXPECT_EQ(pixels, buffer_->GetBuffer());
    lines_->lines_.clear();
    EXPECT_TRUE(buffer_->SetSize(64, 31, false));
    EXPECT_EQ(32, buffer_->GetHeight());
    ASSERT_FALSE(lines_->lines_.empty());
    EXPECT_EQ("DEBUG: Set occlusion buffer size 64x32 with 3 mip levels and 1 thread buffers", lines_->lines_.back());
}

TEST_F(OcclusionTest, CullingBudgetAndClipping)
{
    // Seen from the camera the quad's corners run counter-clockwise on screen (y grows downward): CCW culling drops it.
    AddQuad(10.0f, 2.0f, CULL_CCW);
    buffer_->DrawTriangles();
    EXPECT_EQ(0u, Covered());
    EXPECT_EQ(2u, buffer_->GetNumTriangles());
    // Two batches with different modes: both drawn with the mode set last.
    buffer_->Clear();
    AddQuad(10.0f, 2.0f, CULL_CCW);
    AddQuad(20.0f, 1.0f, CULL_CW);
    buffer_->DrawTriangles();
    unsigned both = Covered();
    EXPECT_GT(both, 0u);
    // n queued and n drawn: 2n.
    EXPECT_EQ(8u, buffer_->GetNumTriangles());

    // A reflected view swaps the modes.
    camera_->SetUseReflection(true);
    buffer_->SetView(camera_);
    buffer_->SetCullMode(CULL_CCW);
    EXPECT_EQ(CULL_CW, buffer_->GetCullMode());
    camera_->SetUseReflection(false);
    buffer_->SetView(camera_);

    // The budget.
    buffer_->Clear();
    buffer_->SetMaxTriangles(3);
    std::vector<Vector3> tri = {Vector3(0, 0, 5), Vector3(1, 0, 5), Vector3(0, 1, 5)};
    EXPECT_TRUE(buffer_->AddTriangles(Matrix3x4::IDENTITY, tri.data(), sizeof(Vector3), 0, 3));
    EXPECT_TRUE(buffer_->AddTriangles(Matrix3x4::IDENTITY, tri.data(), sizeof(Vector3), 0, 3));
    EXPECT_TRUE(buffer_->AddTriangles(Matrix3x4::IDENTITY, tri.data(), sizeof(Vector3), 0, 3));
    EXPECT_FALSE(buffer_->AddTriangles(Matrix3x4::IDENTITY, tri.data(), sizeof(Vector3), 0, 3));
    EXPECT_EQ(4u, buffer_->GetNumBatches());

    // Wholly behind the camera, or off one side: nothing drawn, nothing counted.
    buffer_->Clear();
    AddQuad(-5.0f, 2.0f);
    std::vector<Vector3> offside = {Vector3(50, 0, 5), Vector3(60, 0, 5), Vector3(50, 10, 5)};
    buffer_->AddTriangles(Matrix3x4::IDENTITY, offside.data(), sizeof(Vector3), 0, 3);
    unsigned queued = buffer_->GetNumTriangles();
    buffer_->DrawTriangles();
    EXPECT_EQ(queued, buffer_->GetNumTriangles());
    EXPECT_EQ(0u, Covered());

    // Crossing every screen edge and the near plane: the whole screen is covered, counted once per triangle.
    buffer_->Clear();
    std::vector<Vector3> big = {Vector3(-400, -400, 0.5f), Vector3(400, -400, 30), Vector3(0, 400, 30)};
    buffer_->AddTriangles(Matrix3x4::IDENTITY, big.data(), sizeof(Vector3), 0, 3);
    buffer_->SetCullMode(CULL_NONE);
    buffer_->DrawTriangles();
    EXPECT_EQ(2u, buffer_->GetNumTriangles());
    EXPECT_EQ(256u * 144u, Covered());
}

TEST_F(OcclusionTest, DamagedInputIsRefused)
{
    const float nan = std::nanf("");
    std::vector<Vector3> bad = {Vector3(0, 0, 5), Vector3(nan, 0, 5), Vector3(0, 1, 5), Vector3(0, 0, 5),
                                Vector3(INFINITY, 0, 5), Vector3(0, -INFINITY, 5)};
    buffer_->AddTriangles(Matrix3x4::IDENTITY, bad.data(), sizeof(Vector3), 0, 6);
    // Indices past the vertex data are skipped.
    std::vector<Vector3> good = {Vector3(-1, -1, 5), Vector3(1, -1, 5), Vector3(0, 1, 5)};
    const unsigned short indices[] = {0, 1, 2, 0, 1, 60000};
    buffer_->SetCullMode(CULL_NONE);
    buffer_->AddTriangles(Matrix3x4::IDENTITY, good.data(), sizeof(Vector3), indices, 2, 3, 3, 3);
    unsigned queued = buffer_->GetNumTriangles();
    buffer_->DrawTriangles();
    EXPECT_EQ(queued, buffer_->GetNumTriangles());
    EXPECT_EQ(0u, Covered());
    buffer_->AddTriangles(Matrix3x4::IDENTITY, good.data(), sizeof(Vector3), indices, 2, 0, 3, 3);
    buffer_->DrawTriangles();
    EXPECT_GT(Covered(), 0u);

    buffer_->BuildDepthHierarchy();
    EXPECT_TRUE(buffer_->IsVisible(BoundingBox(Vector3(nan, 0, 10), Vector3(1, 1, 11))));
    EXPECT_TRUE(buffer_->IsVisible(BoundingBox(Vector3(-1e30f, -1e30f, 10), Vector3(1e30f, 1e30f, 11))));
}

TEST_F(OcclusionTest, BoxesBehindAnOccluder)
{
    EXPECT_TRUE(buffer_->IsVisible(BoundingBox(Vector3(-1, -1, 50), Vector3(1, 1, 51))));
    AddQuad(10.0f, 100.0f);
    buffer_->DrawTriangles();
    EXPECT_EQ(256u * 144u, Covered());

    // Before and after the pyramid: the same answers.
    for (bool pyramid : {false, true})
    {
        if (pyramid)
            buffer_->BuildDepthHierarchy();
        EXPECT_FALSE(buffer_->IsVisible(BoundingBox(Vector3(-1, -1, 50), Vector3(1, 1, 51)))) << pyramid;
        // Just behind the occluder: within the margin (16 depth units and the z bias) it still counts as visible.
        EXPECT_TRUE(buffer_->IsVisible(BoundingBox(Vector3(-1, -1, 10.00005f), Vector3(1, 1, 11)))) << pyramid;
        EXPECT_FALSE(buffer_->IsVisible(BoundingBox(Vector3(-1, -1, 10.001f), Vector3(1, 1, 11)))) << pyramid;
        // In front of it, and straddling the near plane.
        EXPECT_TRUE(buffer_->IsVisible(BoundingBox(Vector3(-1, -1, 5), Vector3(1, 1, 6)))) << pyramid;
        EXPECT_TRUE(buffer_->IsVisible(BoundingBox(Vector3(-1, -1, 0.5f), Vector3(1, 1, 60)))) << pyramid;
    }

    buffer_->Clear();
    buffer_->BuildDepthHierarchy();
    for (int i = 0; i < 256 * 144; ++i)
        ASSERT_EQ(OCCLUSION_Z_SCALE, buffer_->GetBuffer()[i]);
    EXPECT_TRUE(buffer_->IsVisible(BoundingBox(Vector3(-1, -1, 50), Vector3(1, 1, 51))));
}

}
