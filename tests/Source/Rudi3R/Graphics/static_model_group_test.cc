// Static model groups without GL: the instance list and its stored IDs (padding, the bound on a damaged count, the
// resolve after loading), transforms of live enabled instances only in the batches, bounds and occluder triangles,
// and ray queries per instance against Embree.

#include "embree_triangles.h"
#include "error_lines.h"
#include "static_model_fixtures.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/StaticModelGroup.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace Rudi3R;

namespace
{

// Turns a stored attribute value into plain ints so that a whole list can be compared at once. An
// element of another type becomes -999, so a float or string left in the stored value fails the
// comparison instead of being converted unnoticed.
std::vector<int> Ints(const VariantVector& value)
{
    std::vector<int> result;
    for (const Variant& v : value)
        result.push_back(v.GetType() == VAR_INT ? v.GetInt() : -999);
    return result;
}

// Each test gets its own scene with an octree and one group that draws a single box, so a test may
// freely disable, move or remove nodes.
class StaticModelGroupTest : public ::testing::Test
{
protected:
    // The types are registered before the scene is built, because the components created below
    // must already be known to the context.
    void SetUp() override
    {
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        context_->RegisterSubsystem(new WorkQueue(context_));
        RegisterSceneLibrary(context_);
        Drawable::RegisterObject(context_);
        Octree::RegisterObject(context_);
        Camera::RegisterObject(context_);
        StaticModel::RegisterObject(context_);
        StaticModelGroup::RegisterObject(context_);
        scene_ = new Scene(context_);
        octree_ = scene_->CreateComponent<Octree>();
        Mesh mesh;
        mesh.AddBox(Vector3(-1, -1, -1), Vector3(1, 1, 1), 0.0f);
        // The ray test rebuilds its reference triangles from this copy, so it must hold the same
        // vertices and indices as model_.
        mesh_ = mesh;
        // One geometry over the whole box: 6 faces of 2 triangles, 36 indices.
        model_ = MakeModel(context_, mesh_, {{0u, 36u}});
        group_ = scene_->CreateChild("Group")->CreateComponent<StaticModelGroup>();
        group_->SetModel(model_);
    }

    // The node is a direct child of the scene, so the position given here is also its world
    // position. The scene owns the node; the returned pointer is good until the node is removed.
    Node* Instance(const Vector3& position)
    {
        Node* node = scene_->CreateChild("Instance");
        node->SetPosition(position);
        group_->AddInstanceNode(node);
        return node;
    }

    // Members are destroyed in reverse order, so the scene, the model and the log release their
    // references before this one to the context goes.
    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> errors_;
    SharedPtr<Scene> scene_;
    // Owned by the scene, as is group_; neither may be used once scene_ is released.
    Octree* octree_ = nullptr;
    Mesh mesh_;
    SharedPtr<Model> model_;
    StaticModelGroup* group_ = nullptr;
};

TEST_F(StaticModelGroupTest, InstanceListAndStoredIDs)
{
    const Vector<AttributeInfo>* attributes = context_->GetAttributes(StaticModelGroup::GetTypeStatic());
    ASSERT_NE(nullptr, attributes);
    ASSERT_EQ(16u, attributes->Size());
    EXPECT_STREQ("Model", attributes->At(1).name_.CString());
    EXPECT_STREQ("Occlusion LOD Level", attributes->At(14).name_.CString());
    EXPECT_STREQ("Instance Nodes", attributes->At(15).name_.CString());
    EXPECT_EQ(67u, attributes->At(15).mode_);
    EXPECT_EQ(VAR_VARIANTVECTOR, attributes->At(15).type_);
    // The stored value starts with the count, so an empty group is the single element 0, not an
    // empty vector.
    EXPECT_EQ(std::vector<int>({0}), Ints(group_->GetNodeIDsAttr()));

    Node* a = Instance(Vector3::ZERO);
    Node* b = Instance(Vector3::ONE);
    // A node already in the list and a null pointer are both ignored: the count stays 2.
    group_->AddInstanceNode(a);
    group_->AddInstanceNode(nullptr);
    EXPECT_EQ(2u, group_->GetNumInstanceNodes());
    EXPECT_EQ(std::vector<int>({2, (int)a->GetID(), (int)b->GetID()}), Ints(group_->GetNodeIDsAttr()));

    // A destroyed instance stays as an expired entry, stored as 0 at the next rebuild.
    Node* c = Instance(Vector3(5, 0, 0));
    // The list does not keep its nodes alive, so after this the third entry reads as null, just as
    // an index past the end does.
    c->Remove();
    EXPECT_EQ(3u, group_->GetNumInstanceNodes());
    EXPECT_EQ(nullptr, group_->GetInstanceNode(2));
    EXPECT_EQ(nullptr, group_->GetInstanceNode(7));
    // Removing a node that was never added takes nothing out of the list. The count stays 3 with
    // the expired entry written as 0, so count and IDs still match.
    group_->RemoveInstanceNode(scene_->CreateChild("Stranger"));
    EXPECT_EQ(std::vector<int>({3, (int)a->GetID(), (int)b->GetID(), 0}), Ints(group_->GetNodeIDsAttr()));
    // Called for its effect: asking for the box brings the transforms up to date before they are
    // counted. The expired entry contributes none, hence 2 from 3 entries.
    group_->GetWorldBoundingBox();
    EXPECT_EQ(2u, group_->GetNumWorldTransforms());

    // Later entries move down, so b takes index 0.
    group_->RemoveInstanceNode(a);
    EXPECT_EQ(b, group_->GetInstanceNode(0));
    group_->RemoveAllInstanceNodes();
    EXPECT_EQ(std::vector<int>({0}), Ints(group_->GetNodeIDsAttr()));
    group_->GetWorldBoundingBox();
    EXPECT_EQ(0u, group_->GetNumWorldTransforms());
}

TEST_F(StaticModelGroupTest, StoredValueIsPaddedBoundedAndResolvedOnApply)
{
    Node* five = scene_->CreateChild("Five");
    unsigned id = five->GetID();
    // Each value is normalised to a count followed by exactly that many ints. {3, 5, 7} promises
    // three IDs but has two, so a 0 is added; 4.9 is cut to 4 and a string counts as 0; a string
    // as the count gives 0 and drops the rest; with 1.5 the count is 1, so 99 is dropped.
    const struct
    {
        VariantVector value;
        std::vector<int> stored;
    } cases[] = {
        {{3, 5, 7}, {3, 5, 7, 0}},
        {{}, {0}},
        {{2, 4.9f, String("x")}, {2, 4, 0}},
        {{String("x"), 1}, {0}},
        {{1.5, (int)id, 99}, {1, (int)id}},
    };
    for (const auto& c : cases)
    {
        group_->SetNodeIDsAttr(c.value);
        EXPECT_EQ(c.stored, Ints(group_->GetNodeIDsAttr()));
    }

    // A damaged count is cut to the bound with a warning instead of growing the value a billion elements long.
    group_->SetNodeIDsAttr({1000000000, (int)id});
    const VariantVector& bounded = group_->GetNodeIDsAttr();
    // One element for the count plus MAX_INSTANCE_NODES IDs; all after the one given are zero
    // padding.
    ASSERT_EQ(MAX_INSTANCE_NODES + 1, bounded.Size());
    EXPECT_EQ((int)MAX_INSTANCE_NODES, bounded[0].GetInt());
    EXPECT_EQ((int)id, bounded[1].GetInt());
    EXPECT_EQ(0, bounded[MAX_INSTANCE_NODES].GetInt());
    // A negative count ends at the same upper bound, not at zero.
    group_->SetNodeIDsAttr({-1, (int)id});
    EXPECT_EQ(MAX_INSTANCE_NODES + 1, group_->GetNodeIDsAttr().Size());

    // Only the ID that names a node is resolved; the stored value keeps the others until the next add or remove.
    Instance(Vector3::ZERO);
    group_->SetNodeIDsAttr({3, 100003, (int)id, 100007});
    // Applying replaces the list instead of adding to it: the instance added just above is gone
    // and only the node found by ID remains.
    group_->ApplyAttributes();
    EXPECT_EQ(1u, group_->GetNumInstanceNodes());
    EXPECT_EQ(five, group_->GetInstanceNode(0));
    EXPECT_EQ(std::vector<int>({3, 100003, (int)id, 100007}), Ints(group_->GetNodeIDsAttr()));
    group_->GetWorldBoundingBox();
    EXPECT_EQ(1u, group_->GetNumWorldTransforms());
    // Applying again without a new value changes nothing.
    group_->RemoveAllInstanceNodes();
    group_->ApplyAttributes();
    EXPECT_EQ(0u, group_->GetNumInstanceNodes());

    // Through the scene's own save and load: IDs are rewritten to the loaded nodes.
    for (int i = 0; i < 3; ++i)
        Instance(Vector3(3.0f * i, 0, 0));
    // Writing leaves the buffer's position at its end, hence the seek back to 0 before the load.
    VectorBuffer saved;
    ASSERT_TRUE(scene_->Save(saved));
    SharedPtr<Scene> loaded(new Scene(context_));
    saved.Seek(0);
    ASSERT_TRUE(loaded->Load(saved));
    PODVector<Component*> groups;
    // The search is recursive because the group sits on a child node, not on the scene itself.
    loaded->GetComponents(groups, StaticModelGroup::GetTypeStatic(), true);
    ASSERT_EQ(1u, groups.Size());
    StaticModelGroup* group = static_cast<StaticModelGroup*>(groups[0]);
    ASSERT_EQ(3u, group->GetNumInstanceNodes());
    // Nodes are recognised by position (x = 0, 3, 6), since their IDs may differ in the loaded
    // scene. This also checks that the order survives.
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(Vector3(3.0f * i, 0, 0), group->GetInstanceNode(i)->GetPosition());
}

TEST_F(StaticModelGroupTest, BatchesCarryLiveEnabledTransformsOnly)
{
    std::vector<Node*> nodes;
    // A 10 by 10 grid, 3 units apart: instance 37 stands at (21, 0, 9).
    for (int i = 0; i < 100; ++i)
        nodes.push_back(Instance(Vector3(3.0f * (i % 10), 0.0f, 3.0f * (i / 10))));
    Node* cameraNode = scene_->CreateChild("Camera");
    cameraNode->SetPosition(Vector3(0, 0, -20));
    Camera* camera = cameraNode->CreateComponent<Camera>();
    FrameInfo frame;
    frame.camera_ = camera;

    group_->UpdateBatches(frame);
    ASSERT_EQ(1u, group_->GetBatches().Size());
    // This reference is read again after later updates, so the batch array must not be resized
    // during the test.
    const SourceBatch& batch = group_->GetBatches()[0];
    EXPECT_EQ(100u, batch.numWorldTransforms_);
    // The batch points into the group's own array instead of holding a copy.
    EXPECT_EQ(&group_->GetWorldTransforms()[0], batch.worldTransform_);
    // Centres run from 0 to 27 in x and z, and the box adds 1 on each side. The distance below is
    // taken to the middle of this box, (-1 + 28) / 2 = 13.5.
    EXPECT_EQ(BoundingBox(Vector3(-1, -1, -1), Vector3(28, 1, 28)), group_->GetWorldBoundingBox());
    EXPECT_NEAR(camera->GetDistance(Vector3(13.5f, 0, 13.5f)), group_->GetDistance(), 1e-3f);

    // Disabling one instance drops its transform; the others keep their order.
    nodes[1]->SetEnabled(false);
    group_->UpdateBatches(frame);
    EXPECT_EQ(99u, batch.numWorldTransforms_);
    // Instance 1 at x = 3 is gone, so slot 1 now holds instance 2 at x = 6.
    EXPECT_EQ(Vector3(6, 0, 0), batch.worldTransform_[1].Translation());
    // Moving an instance reaches the group through its listener.
    nodes[99]->SetPosition(Vector3(50, 0, 0));
    group_->UpdateBatches(frame);
    EXPECT_EQ(51.0f, group_->GetWorldBoundingBox().max_.x_);
    // With one instance disabled, instance 99 is the last of 99 transforms, at slot 98.
    EXPECT_EQ(Vector3(50, 0, 0), batch.worldTransform_[98].Translation());

    // 36 indices and 4 instances: 48 occluder triangles, drawn as 48.
    for (unsigned i = 4; i < 100; ++i)
        nodes[i]->SetEnabled(false);
    nodes[1]->SetEnabled(true);
    EXPECT_EQ(48u, group_->GetNumOccluderTriangles());
    SharedPtr<OcclusionBuffer> buffer(new OcclusionBuffer(context_));
    buffer->SetSize(64, 64, false);
    buffer->SetView(camera);
    // Each draw is preceded by a reset, so the triangle count covers that draw alone.
    buffer->Reset();
    EXPECT_TRUE(group_->DrawOcclusion(buffer));
    EXPECT_EQ(48u, buffer->GetNumTriangles());
    buffer->Reset();
    // At 12 triangles per instance the third one brings the total to 36, past the limit of 30, and
    // the draw reports false.
    buffer->SetMaxTriangles(30);
    EXPECT_FALSE(group_->DrawOcclusion(buffer));
    // All four instances are still enabled here; the zero comes from the material alone.
    group_->SetMaterial(MakeOccludingMaterial(context_, false));
    EXPECT_EQ(0u, group_->GetNumOccluderTriangles());

    // No live, enabled instance: an undefined box, batches that draw nothing, nothing to occlude.
    for (Node* node : nodes)
        node->SetEnabled(false);
    group_->UpdateBatches(frame);
    EXPECT_FALSE(group_->GetWorldBoundingBox().Defined());
    EXPECT_EQ(0u, batch.numWorldTransforms_);
    // With no transforms to point at, the batch gets the shared identity matrix, so its pointer is
    // never null.
    EXPECT_EQ(&Matrix3x4::IDENTITY, batch.worldTransform_);
    // Without the material that turned occlusion off, the zero below can only come from the
    // missing instances.
    group_->SetMaterial(nullptr);
    EXPECT_EQ(0u, group_->GetNumOccluderTriangles());
    buffer->Reset();
    // Having nothing to draw still counts as success; false is the answer when the triangle limit
    // is passed.
    EXPECT_TRUE(group_->DrawOcclusion(buffer));
    EXPECT_EQ(0u, buffer->GetNumTriangles());
}

TEST_F(StaticModelGroupTest, RayHitsPerInstanceAgreeWithEmbree)
{
    // The second instance is disabled: the live ones are 0, 2 and 3, reported as sub-objects 0, 1 and 2.
    const Vector3 positions[] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 5}, {4, 1, 5}};
    std::vector<Node*> nodes;
    for (const Vector3& p : positions)
        nodes.push_back(Instance(p));
    // A tilted axis and uneven scale make the result depend on the full transform of the instance,
    // not just its position.
    nodes[3]->SetRotation(Quaternion(35.0f, Vector3(1, 2, 0).Normalized()));
    nodes[3]->SetScale(Vector3(1.5f, 0.7f, 1.1f));
    nodes[1]->SetEnabled(false);
    const unsigned live[] = {0, 2, 3};
    FrameInfo frame;
    // Rays find the group through the octree, so it must take in the group's current bounds first.
    octree_->Update(frame);

    // One oracle per live instance, because the group reports a hit for each instance a ray meets,
    // even one behind another.
    std::vector<std::unique_ptr<EmbreeTriangles>> oracles;
    for (unsigned k : live)
    {
        std::vector<Vector3> corners;
        for (unsigned short index : mesh_.indices)
            corners.push_back(nodes[k]->GetWorldTransform() * Vector3(mesh_.vertices[index].position));
        oracles.emplace_back(new EmbreeTriangles(corners));
    }

    std::mt19937 random(122);
    std::uniform_real_distribution<float> around(-12.0f, 12.0f), target(-1.5f, 1.5f);
    unsigned hits[3] = {};
    for (unsigned r = 0; r < 600; ++r)
    {
        Vector3 origin(around(random), around(random), around(random));
        // Aims at the live instances in turn. The offset of up to 1.5 goes beyond the box's half
        // size of 1, so some rays miss their target.
        Vector3 aim = positions[live[r % 3]] + Vector3(target(random), target(random), target(random));
        Ray ray(origin, aim - origin);
        PODVector<RayQueryResult> results;
        RayOctreeQuery query(results, ray, RAY_TRIANGLE);
        octree_->Raycast(query);

        for (unsigned s = 0; s < 3; ++s)
        {
            const RayQueryResult* found = nullptr;
            for (const RayQueryResult& result : results)
            {
                EXPECT_EQ(group_, result.drawable_);
                if (result.subObject_ == s)
                    found = &result;
            }
            // Hit gives M_INFINITY for a miss; the group must then have no result for this
            // sub-object.
            float expected = oracles[s]->Hit(ray);
            if (expected == M_INFINITY)
            {
                EXPECT_EQ(nullptr, found) << "ray " << r << " instance " << s;
                continue;
            }
            ++hits[s];
            ASSERT_NE(nullptr, found) << "ray " << r << " instance " << s;
            EXPECT_NEAR(expected, found->distance_, 1e-4f) << "ray " << r;
            // The node reported is the group's own; which instance was hit is told only by
            // subObject_.
            EXPECT_EQ(group_->GetNode(), found->node_);
            EXPECT_LT((ray.origin_ + expected * ray.direction_ - found->position_).Length(), 1e-3f);
            EXPECT_NEAR(1.0f, found->normal_.Length(), 1e-4f);
            // The reported normal points against the ray, so the hit is on a front face.
            EXPECT_GT(0.0f, found->normal_.DotProduct(ray.direction_));
        }
    }
    // Each instance is the target of 200 rays; without this check, agreement on misses alone would
    // pass.
    for (unsigned s = 0; s < 3; ++s)
        EXPECT_GT(hits[s], 100u) << s;

    // RAY_TRIANGLE_UV is answered at box level, per instance, without a texture coordinate.
    Ray through(Vector3(-10, 0.2f, 5.1f), Vector3(1, 0, 0));
    PODVector<RayQueryResult> results;
    RayOctreeQuery query(results, through, RAY_TRIANGLE_UV);
    octree_->Raycast(query);
    ASSERT_LE(1u, results.Size());
    const RayQueryResult* nearest = &results[0];
    for (const RayQueryResult& result : results)
    {
        EXPECT_EQ(Vector2::ZERO, result.textureUV_);
        // At box level the normal is simply the reversed ray direction.
        EXPECT_EQ(-through.direction_, result.normal_);
        if (result.distance_ < nearest->distance_)
            nearest = &result;
    }
    // The ray starts at x = -10 and meets the box around (0, 0, 5) at x = -1, so the distance is
    // 9. That is node 2, the second live one, hence sub-object 1.
    EXPECT_NEAR(9.0f, nearest->distance_, 1e-4f);
    EXPECT_EQ(1u, nearest->subObject_);
}

}
