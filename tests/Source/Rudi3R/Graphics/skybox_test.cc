// Skyboxes without GL: two cameras in one frame each get the sky moved to their own position with the node's rotation
// and scale, the first camera's transform staying valid while the second is added; a new frame starts afresh; the
// world box is fixed, distances are 0, LOD levels stay 0 and no ray at any level hits the sky.

#include "error_lines.h"
#include "static_model_fixtures.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Skybox.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Rudi3R;

namespace
{

void ExpectMatrixNear(const Matrix3x4& expected, const Matrix3x4& actual)
{
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_NEAR(expected.Data()[i], actual.Data()[i], 1e-5f) << "element " << i;
}

TEST(Skybox, EachCameraOfAFrameGetsTheSkyAroundItself)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log;
    SharedPtr<ErrorLines> errors = StartQuietLog(context, log);
    context->RegisterSubsystem(new WorkQueue(context));
    RegisterSceneLibrary(context);
    Drawable::RegisterObject(context);
    Octree::RegisterObject(context);
    Camera::RegisterObject(context);
    StaticModel::RegisterObject(context);
    Skybox::RegisterObject(context);

    // The static model's attributes, none added.
    const Vector<AttributeInfo>* own = context->GetAttributes(Skybox::GetTypeStatic());
    const Vector<AttributeInfo>* base = context->GetAttributes(StaticModel::GetTypeStatic());
    ASSERT_NE(nullptr, own);
    ASSERT_EQ(base->Size(), own->Size());
    for (unsigned i = 0; i < own->Size(); ++i)
        EXPECT_EQ(base->At(i).name_, own->At(i).name_);

    Mesh mesh;
    mesh.AddBox(Vector3(-1, -1, -1), Vector3(1, 1, 1), 0.0f);
    mesh.AddBox(Vector3(2, -1, -1), Vector3(4, 1, 1), 0.5f);
    SharedPtr<Model> model = MakeModel(context, mesh, {{0u, 36u}, {36u, 36u}});

    SharedPtr<Scene> scene(new Scene(context));
    Octree* octree = scene->CreateComponent<Octree>();
    Node* skyNode = scene->CreateChild("Sky");
    skyNode->SetTransform(Vector3(0, 10, 0), Quaternion(30.0f, Vector3::UP), Vector3(2, 3, 4));
    Skybox* sky = skyNode->CreateComponent<Skybox>();
    sky->SetModel(model);
    sky->SetLodBias(5.0f);

    Node* nodeA = scene->CreateChild("CameraA");
    nodeA->SetPosition(Vector3(5, 0, 5));
    Camera* cameraA = nodeA->CreateComponent<Camera>();
    Node* nodeB = scene->CreateChild("CameraB");
    nodeB->SetPosition(Vector3(-5, 0, 0));
    nodeB->SetRotation(Quaternion(90.0f, Vector3::UP));
    Camera* cameraB = nodeB->CreateComponent<Camera>();

    const Matrix3x4& world = skyNode->GetWorldTransform();
    auto around = [&world](const Vector3& camera) {
        Matrix3x4 expected = world;
        expected.SetTranslation(world.Translation() + camera);
        return expected;
    };

    FrameInfo frame;
    frame.frameNumber_ = 7;
    frame.camera_ = cameraA;
    sky->UpdateBatches(frame);
    ASSERT_EQ(2u, sky->GetBatches().Size());
    const Matrix3x4* forA = sky->GetBatches()[0].worldTransform_;
    ExpectMatrixNear(around(Vector3(5, 0, 5)), *forA);
    EXPECT_EQ(Vector3(5, 10, 5), forA->Translation());
    EXPECT_EQ(forA, sky->GetBatches()[1].worldTransform_);

    frame.camera_ = cameraB;
    sky->UpdateBatches(frame);
    const Matrix3x4* forB = sky->GetBatches()[0].worldTransform_;
    EXPECT_NE(forA, forB);
    ExpectMatrixNear(around(Vector3(-5, 0, 0)), *forB);
    // The first view's batches still point at its own sky.
    ExpectMatrixNear(around(Vector3(5, 0, 5)), *forA);

    // The same camera again in this frame overwrites its entry in place.
    nodeA->SetPosition(Vector3(6, 0, 5));
    frame.camera_ = cameraA;
    sky->UpdateBatches(frame);
    EXPECT_EQ(forA, sky->GetBatches()[0].worldTransform_);
    ExpectMatrixNear(around(Vector3(6, 0, 5)), *forA);

    // A new frame starts with no entries; the camera's new position is taken.
    nodeB->SetPosition(Vector3(1, 2, 3));
    frame.frameNumber_ = 8;
    frame.camera_ = cameraB;
    sky->UpdateBatches(frame);
    ExpectMatrixNear(around(Vector3(1, 2, 3)), *sky->GetBatches()[1].worldTransform_);

    for (const SourceBatch& batch : sky->GetBatches())
    {
        EXPECT_EQ(0.0f, batch.distance_);
        EXPECT_EQ(1u, batch.numWorldTransforms_);
    }
    EXPECT_EQ(0.0f, sky->GetDistance());
    for (const StaticModelGeometryData& data : sky->GetGeometryData())
        EXPECT_EQ(0u, data.lodLevel_);
    EXPECT_EQ(BoundingBox(-1e8f, 1e8f), sky->GetWorldBoundingBox());

    // Rays pass through the sky at every level, even straight at its geometry.
    octree->Update(frame);
    for (RayQueryLevel level : {RAY_AABB, RAY_OBB, RAY_TRIANGLE, RAY_TRIANGLE_UV})
    {
        PODVector<RayQueryResult> results;
        RayOctreeQuery query(results, Ray(Vector3(0, 10, -30), Vector3(0, 0, 1)), level);
        octree->Raycast(query);
        EXPECT_EQ(0u, results.Size()) << level;
        RayOctreeQuery single(results, Ray(Vector3(0, 10, -30), Vector3(0, 0, 1)), level);
        octree->RaycastSingle(single);
        EXPECT_EQ(0u, results.Size()) << level;
    }
    EXPECT_TRUE(errors->lines().empty());
}

}
