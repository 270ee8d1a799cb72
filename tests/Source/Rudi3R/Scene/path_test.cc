// Smoothed transforms (snapping rules, the subscription's life, network updates as targets) and spline paths
// (control points and their knots, the stored ID rules, moving and finishing).
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SmoothedTransform.h"
#include "Rudi3R/Scene/SplinePath.h"
#include "Rudi3R/IO/VectorBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Rudi3R;

namespace
{

class PathTest : public ::testing::Test
{
protected:
    PathTest() : context(new Context())
    {
        RegisterSceneLibrary(context);
        scene = new Scene(context);
    }

    std::vector<int> Ids(const VariantVector& ids)
    {
        std::vector<int> result;
        for (const Variant& id : ids)
        {
            EXPECT_EQ(VAR_INT, id.GetType());
            result.push_back(id.GetInt());
        }
        return result;
    }

    SharedPtr<Context> context;
    SharedPtr<Scene> scene;
};

}

TEST_F(PathTest, SmoothingSnapsAndStopsListening)
{
    Node* node = scene->CreateChild("n");
    node->SetPosition(Vector3(1, 2, 3));
    auto* smooth = node->CreateComponent<SmoothedTransform>();
    // Attaching takes the node's transform as the targets.
    EXPECT_EQ(Vector3(1, 2, 3), smooth->GetTargetPosition());
    EXPECT_FALSE(smooth->IsInProgress());

    smooth->SetTargetPosition(Vector3(2, 2, 3));
    smooth->SetTargetRotation(Quaternion(90.0f, Vector3::UP));
    ASSERT_TRUE(smooth->IsInProgress());
    smooth->Update(0.5f, 25.0f);
    EXPECT_EQ(Vector3(1.5f, 2, 3), node->GetPosition());
    EXPECT_TRUE(smooth->IsInProgress());
    // A squared distance equal to the threshold is smoothed, not snapped.
    smooth->Update(0.5f, 0.25f);
    EXPECT_EQ(Vector3(1.75f, 2, 3), node->GetPosition());
    // Beyond it both snap at once.
    smooth->Update(0.5f, 0.01f);
    EXPECT_EQ(Vector3(2, 2, 3), node->GetPosition());
    EXPECT_EQ(Quaternion(90.0f, Vector3::UP), node->GetRotation());
    EXPECT_FALSE(smooth->IsInProgress());

    // Unsubscribed: scene updates no longer move the node toward a target set behind its back.
    scene->Update(1.0f);
    smooth->SetTargetPosition(Vector3(2, 2, 3));
    scene->Update(0.016f);
    EXPECT_FALSE(smooth->IsInProgress());
}

TEST_F(PathTest, NetworkUpdatesBecomeTargets)
{
    Node* node = scene->CreateChild("n");
    node->SetNetPositionAttr(Vector3(4, 0, 0));
    EXPECT_EQ(Vector3(4, 0, 0), node->GetPosition());

    auto* smooth = node->CreateComponent<SmoothedTransform>();
    node->SetNetPositionAttr(Vector3(5, 0, 0));
    EXPECT_EQ(Vector3(4, 0, 0), node->GetPosition());
    EXPECT_EQ(Vector3(5, 0, 0), smooth->GetTargetPosition());
    VectorBuffer rotation;
    rotation.WritePackedQuaternion(Quaternion(45.0f, Vector3::UP));
    node->SetNetRotationAttr(rotation.GetBuffer());
    EXPECT_EQ(Quaternion::IDENTITY, node->GetRotation());
    EXPECT_TRUE(smooth->GetTargetRotation().Equals(Quaternion(45.0f, Vector3::UP)) ||
                (smooth->GetTargetRotation() - Quaternion(45.0f, Vector3::UP)).LengthSquared() < 1e-4f);
    smooth->Update(1.0f, 100.0f);
    EXPECT_EQ(Vector3(5, 0, 0), node->GetPosition());

    // Without a scene the target is kept but nothing arrives until a direct update.
    SharedPtr<Node> loose(new Node(context));
    auto* alone = loose->CreateComponent<SmoothedTransform>();
    alone->SetTargetPosition(Vector3(1, 0, 0));
    scene->Update(0.5f);
    EXPECT_TRUE(alone->IsInProgress());
    alone->Update(1.0f, 1.0f);
    EXPECT_FALSE(alone->IsInProgress());
    EXPECT_EQ(Vector3(1, 0, 0), loose->GetPosition());
}

TEST_F(PathTest, StoredIdRules)
{
    SharedPtr<SplinePath> path(new SplinePath(context));
    EXPECT_EQ(std::vector<int>({0}), Ids(path->GetControlPointIdsAttr()));
    struct
    {
        VariantVector given;
        std::vector<int> stored;
    } cases[] = {
        {{Variant(3), Variant(5)}, {3, 5, 0, 0}},
        {{Variant(1), Variant(5), Variant(6)}, {1, 5}},
        {{Variant(-1), Variant(5)}, {0}},
        {{}, {0}},
        {{Variant(2.9f), Variant(7.5)}, {2, 7, 0}},
        {{Variant(65537), Variant(1)}, {0}},
        {{Variant(String("2")), Variant(1)}, {0}},
    };
    for (const auto& c : cases)
    {
        path->SetControlPointIdsAttr(c.given);
        EXPECT_EQ(c.stored, Ids(path->GetControlPointIdsAttr()));
    }
    path->SetControlledIdAttr(7);
    path->SetControlledIdAttr(0);
    path->SetControlledIdAttr(M_MAX_UNSIGNED);
    EXPECT_EQ(7u, path->GetControlledIdAttr());
}

TEST_F(PathTest, ControlPointsKnotsAndMoving)
{
    Node* a = scene->CreateChild("a");
    Node* b = scene->CreateChild("b");
    Node* c = scene->CreateChild("c");
    Node* mover = scene->CreateChild("mover");
    a->SetPosition(Vector3(0, 0, 0));
    b->SetPosition(Vector3(10, 0, 0));
    c->SetPosition(Vector3(20, 0, 0));
    auto* path = scene->CreateComponent<SplinePath>();
    path->SetInterpolationMode(LINEAR_CURVE);
    path->AddControlPoint(b);
    path->AddControlPoint(c);
    path->AddControlPoint(a, 0);
    EXPECT_EQ(std::vector<int>({3, (int)a->GetID(), (int)b->GetID(), (int)c->GetID()}),
              Ids(path->GetControlPointIdsAttr()));
    EXPECT_NEAR(20.0f, path->GetLength(), 0.05f);

    // A disabled point loses its knot; enabled again it is back in its place.
    b->SetEnabled(false);
    EXPECT_EQ(Vector3(10, 0, 0), path->GetPoint(0.5f));
    b->SetEnabled(true);
    b->SetPosition(Vector3(10, 4, 0));
    EXPECT_EQ(Vector3(10, 4, 0), path->GetPoint(0.5f));
    b->SetPosition(Vector3(10, 0, 0));

    // Without a controlled node nothing moves or counts.
    path->Move(1.0f);
    path->SetControlledNode(nullptr);
    EXPECT_FALSE(path->IsFinished());
    path->SetControlledNode(mover);
    path->SetSpeed(10.0f);
    path->Move(1.0f);
    EXPECT_NEAR(10.0f, mover->GetPosition().x_, 0.05f);
    path->Move(1.5f);
    EXPECT_TRUE(path->IsFinished());
    EXPECT_EQ(Vector3(20, 0, 0), mover->GetPosition());
    path->Move(1.0f);
    EXPECT_EQ(Vector3(20, 0, 0), mover->GetPosition());
    path->Reset();
    EXPECT_FALSE(path->IsFinished());
    path->SetPosition(1.5f);
    EXPECT_TRUE(path->IsFinished());
    path->SetPosition(-1.0f);
    EXPECT_FALSE(path->IsFinished());

    // The stored IDs bring the points back; IDs that find no node are skipped.
    SharedPtr<SplinePath> copy(new SplinePath(context));
    scene->AddComponent(copy, 0, LOCAL);
    copy->SetControlPointIdsAttr({Variant(3), Variant((int)c->GetID()), Variant(999999), Variant((int)a->GetID())});
    copy->SetControlledIdAttr(mover->GetID());
    copy->ApplyAttributes();
    EXPECT_EQ(mover, copy->GetControlledNode());
    EXPECT_EQ(Vector3(20, 0, 0), copy->GetPoint(0.0f));
    EXPECT_EQ(Vector3(0, 0, 0), copy->GetPoint(1.0f));

    // Clearing keeps the length; the curve is then empty.
    float length = path->GetLength();
    path->ClearControlPoints();
    EXPECT_EQ(length, path->GetLength());
    EXPECT_EQ(Vector3::ZERO, path->GetPoint(0.3f));
    EXPECT_EQ(std::vector<int>({0}), Ids(path->GetControlPointIdsAttr()));
}
