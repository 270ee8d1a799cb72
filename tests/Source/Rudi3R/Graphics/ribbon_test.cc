// Ribbon trails without GL: column and type refusals with their warnings, the attribute list, a resting node, strict
// expiry with the newest point never ageing, restarting a short skipped trail, switching emission off and on, bounds
// and ray queries, and a rewrite that waits out a failed lock.

#include "fx_fixture.h"
#include "octree_stand_ins.h"

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/RibbonTrail.h"
#include "Rudi3R/Graphics/VertexBuffer.h"

#include <string>

using namespace Rudi3R;

namespace
{

class RibbonTest : public FxFixture
{
protected:
    void SetUp() override
    {
        FxFixture::SetUp();
        lineLog_ = new LogLines(context_);
        RibbonTrail::RegisterObject(context_);
        Node* cameraNode = scene_->CreateChild("Camera");
        cameraNode->SetPosition(Vector3(0.0f, 10.0f, 0.0f));
        camera_ = cameraNode->CreateComponent<Camera>();
        parent_ = scene_->CreateChild("Parent");
        trail_ = parent_->CreateChild("Trail")->CreateComponent<RibbonTrail>();
        trail_->SetUpdateInvisible(true);
    }

    /// The scene's post-update, the octree's drawable update and one view's geometry update.
    void Step(float timeStep, bool seen = true)
    {
        FrameInfo frame = Advance(timeStep);
        if (!seen)
            return;
        frame.camera_ = camera_;
        trail_->MarkInView(frame);
        trail_->UpdateBatches(frame);
        if (trail_->GetUpdateGeometryType())
            trail_->UpdateGeometry(frame);
    }

    void MoveTo(float x) { trail_->GetNode()->SetWorldPosition(Vector3(x, 0.0f, 0.0f)); }

    SharedPtr<LogLines> lineLog_;
    Camera* camera_ = nullptr;
    Node* parent_ = nullptr;
    RibbonTrail* trail_ = nullptr;
};

TEST_F(RibbonTest, RefusalsWarningsAndAttributes)
{
    const struct
    {
        unsigned asked;
        unsigned kept;
    } columns[] = {{0, 1}, {3, 3}, {16, 16}, {17, 16}, {1000, 16}};
    for (const auto& column : columns)
    {
        trail_->SetTailColumn(column.asked);
        EXPECT_EQ(column.kept, trail_->GetTailColumn()) << column.asked;
    }
    unsigned warnings = 0;
    for (const std::string& line : lineLog_->lines_)
        warnings += line.find("Max ribbon trail tail column is 16") != std::string::npos ? 1 : 0;
    EXPECT_EQ(2u, warnings);

    // The scene is no parent for a bone trail; a node is.
    RibbonTrail* orphan = scene_->CreateChild("Orphan")->CreateComponent<RibbonTrail>();
    orphan->SetTrailType(TT_BONE);
    EXPECT_EQ(TT_FACE_CAMERA, orphan->GetTrailType());
    EXPECT_NE(std::string::npos, lineLog_->lines_.back().find("No parent node found, revert back to Face Camera type"));
    trail_->SetTrailType(TT_BONE);
    EXPECT_EQ(TT_BONE, trail_->GetTrailType());

    const char* names[] = {"Is Enabled", "Max Lights", "View Mask", "Light Mask", "Shadow Mask", "Zone Mask",
                           "Material", "Emitting", "Update Invisible", "Trail Type", "Tail Lifetime", "Tail Column",
                           "Vertex Distance", "Width", "Start Scale", "End Scale", "Start Color", "End Color",
                           "Animation LOD Bias", "Sort By Distance"};
    const Vector<AttributeInfo>* attributes = trail_->GetAttributes();
    ASSERT_EQ(sizeof names / sizeof names[0], attributes->Size());
    for (unsigned i = 0; i < attributes->Size(); ++i)
        EXPECT_EQ(names[i], std::string(attributes->At(i).name_.CString()));
    // The registered default 0 is stored as one column.
    trail_->ResetToDefault();
    EXPECT_EQ(1u, trail_->GetTailColumn());
    EXPECT_EQ(Color(1.0f, 1.0f, 1.0f, 0.0f), trail_->GetEndColor());
}

TEST_F(RibbonTest, RestingNodesMakeNothingAndExpiryIsStrict)
{
    MoveTo(0.0f);
    trail_->SetEnabled(false);
    trail_->SetEnabled(true);
    MoveTo(0.00004f);
    for (int i = 0; i < 5; ++i)
        Step(0.25f);
    EXPECT_TRUE(trail_->GetPoints().Empty());
    EXPECT_EQ(0u, trail_->GetGeometry()->GetIndexCount());
    EXPECT_FALSE(trail_->GetWorldBoundingBox().Defined());

    // Start: two points at the node, zero headings; the newest follows the node and never ages.
    MoveTo(0.05f);
    Step(0.25f);
    ASSERT_EQ(2u, trail_->GetPoints().Size());
    EXPECT_EQ(Vector3::ZERO, trail_->GetPoints()[0].heading_);
    MoveTo(0.06f);
    for (int i = 0; i < 4; ++i)
        Step(0.25f);
    // The oldest point reached exactly the lifetime and stays; the next ageing drops it, the lone point left goes
    // too, and since the node moved since the chain's last point a new chain starts where it is.
    ASSERT_EQ(2u, trail_->GetPoints().Size());
    EXPECT_EQ(1.0f, trail_->GetPoints()[0].age_);
    EXPECT_EQ(0.0f, trail_->GetPoints()[1].age_);
    Step(0.25f);
    ASSERT_EQ(2u, trail_->GetPoints().Size());
    EXPECT_EQ(0.0f, trail_->GetPoints()[0].age_);
    EXPECT_EQ(0.06f, trail_->GetPoints()[0].position_.x_);
    Step(0.25f);
    EXPECT_EQ(0.25f, trail_->GetPoints()[0].age_);
}

TEST_F(RibbonTest, RestartsEmissionSwitchesAndRays)
{
    trail_->SetUpdateInvisible(false);
    MoveTo(0.0f);
    Step(0.03f);
    MoveTo(0.05f);
    Step(0.03f);
    ASSERT_EQ(2u, trail_->GetPoints().Size());
    // Skipped by the views, a trail of two points is not advanced, and starts again at the node once seen.
    Step(0.03f, false);
    Step(0.03f, false);
    MoveTo(0.6f);
    Step(0.03f);
    EXPECT_EQ(0.05f, trail_->GetPoints()[1].position_.x_);
    Step(0.03f);
    EXPECT_TRUE(trail_->GetPoints().Empty());

    for (int i = 1; i <= 6; ++i)
    {
        MoveTo(0.6f + 0.2f * i);
        Step(0.03f);
    }
    ASSERT_GE(trail_->GetPoints().Size(), 5u);
    PODVector<RayQueryResult> results;
    Ray ray(Vector3(0.9f, 5.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f));
    RayOctreeQuery query(results, ray, RAY_TRIANGLE);
    trail_->ProcessRayQuery(query, results);
    ASSERT_FALSE(results.Empty());
    EXPECT_NEAR(4.8f, results[0].distance_, 1e-4f);

    // Off: the chain ages away without new points; on again: the old chain is gone and buffers are resized.
    trail_->SetEmitting(false);
    unsigned before = trail_->GetPoints().Size();
    MoveTo(5.0f);
    Step(0.03f);
    EXPECT_EQ(before, trail_->GetPoints().Size());
    trail_->SetEmitting(true);
    EXPECT_TRUE(trail_->GetPoints().Empty());
    EXPECT_EQ(1u, trail_->GetUpdateGeometryType());
}

TEST_F(RibbonTest, ARewriteWaitsOutAFailedLock)
{
    MoveTo(0.0f);
    Step(0.03f);
    for (int i = 1; i <= 4; ++i)
    {
        MoveTo(0.2f * i);
        Step(0.03f);
    }
    ASSERT_EQ(0u, trail_->GetUpdateGeometryType());
    trail_->SetWidth(0.5f);
    ASSERT_NE(nullptr, trail_->GetVertexBuffer()->Lock(0, 1));
    FrameInfo frame;
    frame.camera_ = camera_;
    trail_->UpdateGeometry(frame);
    EXPECT_EQ(1u, trail_->GetUpdateGeometryType());
    trail_->GetVertexBuffer()->Unlock();
    trail_->UpdateGeometry(frame);
    EXPECT_EQ(0u, trail_->GetUpdateGeometryType());
    // The tail end's first column: tangent w is the (end-scaled) half width.
    const float* tail = reinterpret_cast<const float*>(trail_->GetVertexBuffer()->GetShadowData());
    EXPECT_EQ(0.5f, tail[9]);
}

}
