// Animated models without GL: bone nodes and the master rule, model states applied and skinned, animation LOD,
// morphs (weights, the "Morphs" bytes, damaged morph data and bone mappings read within bounds), bone ray hits and
// "Animation States" through scene files saved and loaded in XML and binary, with and without the bone nodes.

#include "anim_scene_fixture.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Rudi3R;

namespace
{

// Records the node from each bone hierarchy event, so a test can count how often bone nodes were
// built. The subscription names no sender, so events from any model in the context are heard.
// Create it before the model is set, or the first event is missed.
class BoneEvents : public Object
{
    RUDI3R_OBJECT(BoneEvents, Object)

public:
    explicit BoneEvents(Context* context) : Object(context)
    {
        SubscribeToEvent(E_BONEHIERARCHYCREATED, RUDI3R_HANDLER(BoneEvents, Handle));
    }
    std::vector<Node*> nodes;

private:
    // The pointers are kept raw and hold no reference, so compare them but do not follow them once
    // a node may have been removed.
    void Handle(StringHash, VariantMap& data) { nodes.push_back((Node*)data[BoneHierarchyCreated::P_NODE].GetPtr()); }
};

/// One morph record: vertex index and a position delta (and a normal delta when the mask says so).
void PushRecord(std::vector<unsigned char>& data, unsigned index, const Vector3& position, const Vector3* normal)
{
    // The largest record is 4 bytes of index, 12 of position and 12 of normal, 28 in all. Copying
    // with memcpy packs the fields without padding.
    unsigned char bytes[28];
    memcpy(bytes, &index, 4);
    memcpy(bytes + 4, position.Data(), 12);
    unsigned size = 16;
    if (normal)
    {
        memcpy(bytes + 16, normal->Data(), 12);
        size = 28;
    }
    // Appends only the part that was filled: 16 bytes without a normal, 28 with one, so the unset
    // tail never gets into the data.
    data.insert(data.end(), bytes, bytes + size);
}

// Packs records into a morph. The byte size comes from the data itself, but the vertex count is
// whatever the caller claims and is not checked here, which lets a test pass a count that is
// larger than the data.
VertexBufferMorph MorphData(const std::vector<unsigned char>& data, unsigned mask, unsigned count)
{
    VertexBufferMorph morph;
    morph.elementMask_ = mask;
    morph.vertexCount_ = count;
    morph.dataSize_ = (unsigned)data.size();
    morph.morphData_ = new unsigned char[data.size()];
    memcpy(morph.morphData_.Get(), data.data(), data.size());
    return morph;
}

class AnimatedModelTest : public AnimSceneFixture
{
protected:

    /// A chain of bones "Bone0".."BoneN-1" one unit apart along x, each with a unit box; vertex k sits at x = k
    /// (positions only, all of them in the morph range), and one triangle list over the first three vertices.
    SharedPtr<Model> Chain(unsigned numBones, unsigned numVertices = 4)
    {
        SharedPtr<VertexBuffer> vb(new VertexBuffer(context_));
        // The shadow keeps the vertices in CPU memory, where they can be read without GL.
        vb->SetShadowed(true);
        vb->SetSize(numVertices, MASK_POSITION);
        std::vector<float> positions;
        for (unsigned k = 0; k < numVertices; ++k)
            positions.insert(positions.end(), {(float)k, 0.0f, 0.0f});
        vb->SetData(positions.data());
        SharedPtr<IndexBuffer> ib(new IndexBuffer(context_));
        ib->SetShadowed(true);
        // The false asks for 16-bit indices, which has to match the unsigned short array passed
        // below.
        ib->SetSize(3, false);
        const unsigned short indices[3] = {0, 1, 2};
        ib->SetData(indices);

        SharedPtr<Model> model(new Model(context_));
        model->SetName("chain.mdl");
        Vector<SharedPtr<VertexBuffer>> vbs;
        vbs.Push(vb);
        PODVector<unsigned> starts, counts;
        // One start and one count per vertex buffer. With six vertices the morph range is 0 to 5,
        // so a morph record for vertex 1000 falls outside it.
        starts.Push(0);
        counts.Push(numVertices);
        model->SetVertexBuffers(vbs, starts, counts);
        Vector<SharedPtr<IndexBuffer>> ibs;
        ibs.Push(ib);
        model->SetIndexBuffers(ibs);
        model->SetNumGeometries(1);
        SharedPtr<Geometry> geometry(new Geometry(context_));
        geometry->SetVertexBuffer(0, vb);
        geometry->SetIndexBuffer(ib);
        geometry->SetDrawRange(TRIANGLE_LIST, 0, 3);
        model->SetGeometry(0, 0, geometry);
        // Three units on each side. The LOD test depends on this size: a different box changes its
        // distance of 50.
        model->SetBoundingBox(BoundingBox(Vector3(-1.5f, -1.5f, -1.5f), Vector3(1.5f, 1.5f, 1.5f)));

        Skeleton skeleton;
        Vector<Bone>& bones = skeleton.GetModifiableBones();
        for (unsigned i = 0; i < numBones; ++i)
        {
            Bone bone;
            bone.name_ = "Bone" + String(i);
            // The hash has to be set along with the name, since nothing here derives one from the
            // other later.
            bone.nameHash_ = bone.name_;
            // Bone 0 names itself as its parent, which marks it as the root; bone i hangs off bone
            // i - 1.
            bone.parentIndex_ = i ? i - 1 : 0;
            // Positions are relative to the parent, so the one-unit steps add up and bone 2 rests
            // at x = 2.
            bone.initialPosition_ = i ? Vector3(1, 0, 0) : Vector3::ZERO;
            bone.initialRotation_ = Quaternion::IDENTITY;
            bone.initialScale_ = Vector3::ONE;
            // The inverse of the bone's rest transform: bone i rests at x = i, so the offset moves
            // by -i. Vertex 2 thus becomes the origin in the space of bone 2, and in the rest pose
            // the two transforms cancel out.
            bone.offsetMatrix_ = Matrix3x4(Vector3(-(float)i, 0, 0), Quaternion::IDENTITY, Vector3::ONE);
            bone.collisionMask_ = BONECOLLISION_BOX;
            bone.boundingBox_ = BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
            bones.Push(bone);
        }
        skeleton.SetRootBoneIndex(0);
        model->SetSkeleton(skeleton);
        // Registers the model under its name, which is how a loaded scene finds it again from the
        // saved reference.
        cache_->AddManualResource(model);
        return model;
    }

    /// Turns the named bone by the angle about z over one second (two key frames), looped.
    SharedPtr<Animation> Turn(const String& name, const String& bone, float degrees, const Vector3& position)
    {
        SharedPtr<Animation> animation(new Animation(context_));
        animation->SetName(name);
        animation->SetAnimationName(name);
        animation->SetLength(1.0f);
        AnimationTrack* track = animation->CreateTrack(bone);
        // Scale is left out of the mask, so the track does not drive the bone's scale.
        track->channelMask_ = CHANNEL_POSITION | CHANNEL_ROTATION;
        AnimationKeyFrame frame;
        frame.position_ = position;
        frame.rotation_ = Quaternion(degrees, Vector3::FORWARD);
        frame.time_ = 0.0f;
        track->AddKeyFrame(frame);
        frame.time_ = 1.0f;
        track->AddKeyFrame(frame);
        cache_->AddManualResource(animation);
        return animation;
    }

    // Creates the component on the node before setting the model, because bone nodes can only be
    // made under a node. Passing an existing node puts a second model beside the first. The node
    // owns the component, so the returned pointer is dead once the component is removed.
    AnimatedModel* AddModel(Model* model, Node* node = nullptr)
    {
        if (!node)
            node = scene_->CreateChild("Figure");
        AnimatedModel* drawable = node->CreateComponent<AnimatedModel>();
        drawable->SetModel(model);
        return drawable;
    }
};

// Follows the bone nodes through their life: built once by the first model, shared by the second
// on the same node, kept while one model remains and removed with the last.
TEST_F(AnimatedModelTest, BoneNodesFollowTheSkeletonAndTheMasterOwnsThem)
{
    SharedPtr<Model> model = Chain(3);
    BoneEvents events(context_);
    AnimatedModel* master = AddModel(model);
    Node* node = master->GetNode();
    ASSERT_EQ(1u, events.nodes.size());
    EXPECT_EQ(node, events.nodes[0]);
    Node* bone0 = node->GetChild("Bone0");
    ASSERT_NE(nullptr, bone0);
    Node* bone2 = node->GetChild("Bone2", true);
    ASSERT_NE(nullptr, bone2);
    EXPECT_EQ(bone0, bone2->GetParent()->GetParent());
    EXPECT_FALSE(bone0->IsReplicated());
    // Two local steps of one unit below a figure at the origin give x = 2.
    EXPECT_EQ(Vector3(2, 0, 0), bone2->GetWorldPosition());

    // The same model again is no change at all.
    master->SetModel(model);
    EXPECT_EQ(1u, events.nodes.size());
    EXPECT_EQ(bone0, node->GetChild("Bone0"));

    // The second model finds the existing bone nodes instead of building its own, so no further
    // event arrives and its skeleton points at the same nodes.
    AnimatedModel* second = AddModel(model, node);
    EXPECT_TRUE(master->IsMaster());
    EXPECT_FALSE(second->IsMaster());
    EXPECT_EQ(1u, events.nodes.size());
    EXPECT_EQ(bone2, second->GetSkeleton().GetBone("Bone2")->node_.Get());
    EXPECT_EQ(nullptr, second->AddAnimationState(Turn("turn.ani", "Bone1", 90, Vector3(1, 0, 0))));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Can not add animation state to non-master model"}), errors_->lines());
    // Refreshes the master's box first, so the comparison is against a box made from the current
    // bones.
    master->UpdateBoneBoundingBox();
    EXPECT_EQ(master->GetWorldBoundingBox(), second->GetWorldBoundingBox());

    // The next model takes over when the master goes; the bones go with the last one.
    node->RemoveComponent(master);
    EXPECT_NE(nullptr, node->GetChild("Bone0"));
    // Moving the node makes the cached world box stale, so the query on the next line has to work
    // it out again. The master flag is checked only after that.
    node->SetPosition(Vector3(0, 1, 0));
    second->GetWorldBoundingBox();
    EXPECT_TRUE(second->IsMaster());
    node->RemoveComponent(second);
    EXPECT_EQ(nullptr, node->GetChild("Bone0"));

    AnimatedModel* again = AddModel(model, node);
    ASSERT_NE(nullptr, node->GetChild("Bone0"));
    // A null model clears the skeleton as well as the bone nodes.
    again->SetModel(nullptr);
    EXPECT_EQ(nullptr, node->GetChild("Bone0"));
    EXPECT_EQ(0u, again->GetSkeleton().GetNumBones());

    // Without a node there is nowhere to put bone nodes.
    errors_->clear();
    // Made directly instead of through a node, so building the bones fails, the error is logged
    // and the skeleton stays empty.
    SharedPtr<AnimatedModel> loose(new AnimatedModel(context_));
    loose->SetModel(model);
    EXPECT_EQ((std::vector<std::string>{"ERROR: AnimatedModel not attached to a scene node, can not create bone nodes"}),
              errors_->lines());
    EXPECT_EQ(0u, loose->GetSkeleton().GetNumBones());
}

// Runs the whole path from states to skinning: Update writes the blended pose into the bone nodes,
// and UpdateGeometry turns their world transforms into skin matrices.
TEST_F(AnimatedModelTest, StatesApplyByLayerAndSkinMatricesCarryTheBoneTransforms)
{
    SharedPtr<Model> model = Chain(3);
    AnimatedModel* drawable = AddModel(model);
    Node* node = drawable->GetNode();
    node->SetPosition(Vector3(10, 0, 0));
    Node* bone1 = node->GetChild("Bone1", true);

    AnimationState* turn = drawable->AddAnimationState(Turn("turn.ani", "Bone1", 90, Vector3(1, 0, 0)));
    ASSERT_NE(nullptr, turn);
    // Adding an animation that already has a state returns that state instead of a second one.
    EXPECT_EQ(turn, drawable->AddAnimationState(turn->GetAnimation()));
    // The lookup by name ignores case.
    EXPECT_EQ(turn, drawable->GetAnimationState(String("TURN.ANI")));
    // A new state has no weight, so it changes nothing until a weight is set.
    EXPECT_EQ(0.0f, turn->GetWeight());
    EXPECT_EQ(1u, turn->GetNumTracks());

    FrameInfo frame;
    frame.frameNumber_ = 1;
    frame.timeStep_ = 0.01f;
    turn->SetWeight(1.0f);
    drawable->Update(frame);
    EXPECT_TRUE(bone1->GetRotation().Equals(Quaternion(90, Vector3::FORWARD)));
    // The moved bones leave geometry work pending, shown by a value other than 0; UpdateGeometry
    // does the work and sets it back to 0.
    ASSERT_EQ(2u, drawable->GetUpdateGeometryType());
    drawable->UpdateGeometry(frame);
    EXPECT_EQ(0u, drawable->GetUpdateGeometryType());

    // Vertex 2 (x = 2) hangs off bone 2, one unit past the turned bone 1 at x = 11: it lands at (11, 1).
    const PODVector<Matrix3x4>& skin = drawable->GetSkinMatrices();
    ASSERT_EQ(3u, skin.Size());
    // The offset of bone 2 takes x = 2 to its own origin, then the bone's world transform takes
    // that origin to (11, 1, 0).
    EXPECT_TRUE((skin[2] * Vector3(2, 0, 0)).Equals(Vector3(11, 1, 0)));
    EXPECT_TRUE((skin[0] * Vector3(0, 0, 0)).Equals(Vector3(10, 0, 0)));
    EXPECT_EQ(3u, drawable->GetBatches()[0].numWorldTransforms_);
    // The batch points into the skin matrix array itself rather than at a copy.
    EXPECT_EQ(&skin[0], drawable->GetBatches()[0].worldTransform_);

    // A later layer blends over an earlier one: half way back from 90 degrees lands on 45.
    AnimationState* straight = drawable->AddAnimationState(Turn("straight.ani", "Bone1", 0, Vector3(1, 0, 0)));
    straight->SetLayer(1);
    straight->SetWeight(0.5f);
    // An additive state adds its difference from the bone's initial pose. This one equals that
    // pose, with no rotation and position (1, 0, 0), so even at full weight it leaves the 45
    // degrees alone.
    AnimationState* addend = drawable->AddAnimationState(Turn("bind.ani", "Bone1", 0, Vector3(1, 0, 0)));
    addend->SetBlendMode(ABM_ADDITIVE);
    addend->SetLayer(2);
    addend->SetWeight(1.0f);
    turn->SetLayer(0);
    drawable->Update(frame);
    // States are indexed in layer order, here 0, 1 and 2.
    EXPECT_EQ(straight, drawable->GetAnimationState(1u));
    EXPECT_EQ(addend, drawable->GetAnimationState(2u));
    EXPECT_TRUE(bone1->GetRotation().Equals(Quaternion(45, Vector3::FORWARD)));
    EXPECT_TRUE(bone1->GetPosition().Equals(Vector3(1, 0, 0)));

    // A bone without animation is left as it is; a bone without a node takes the model's transform.
    drawable->SetBonesEnabledAttr(VariantVector{true, false});
    bone1->SetRotation(Quaternion::IDENTITY);
    // Without this, Update could have nothing to apply, and the unchanged rotation would not show
    // that the disabled bone was skipped.
    drawable->MarkAnimationDirty();
    drawable->Update(frame);
    EXPECT_EQ(Quaternion::IDENTITY, bone1->GetRotation());
    node->GetChild("Bone2", true)->Remove();
    drawable->UpdateSkinning();
    EXPECT_EQ(node->GetWorldTransform(), drawable->GetSkinMatrices()[2]);

    drawable->RemoveAnimationState(String("straight.ani"));
    drawable->RemoveAnimationState(addend);
    EXPECT_EQ(1u, drawable->GetNumAnimationStates());
    // Index 5 is past the single state left, so there is nothing to remove.
    drawable->RemoveAnimationState(5u);
    drawable->RemoveAllAnimationStates();
    EXPECT_EQ(0u, drawable->GetNumAnimationStates());
}

// Resets the bone before each Update, so a rotation found afterwards shows that this frame applied
// the animation. The pattern depends on the time step, the LOD bias and the distance together;
// changing one of them changes which frames apply.
TEST_F(AnimatedModelTest, AnimationLodAppliesEverySecondFrameAtDistanceFifty)
{
    AnimatedModel* drawable = AddModel(Chain(2));
    AnimationState* state = drawable->AddAnimationState(Turn("turn.ani", "Bone1", 90, Vector3(1, 0, 0)));
    state->SetLooped(true);
    state->SetWeight(1.0f);
    drawable->SetAnimationLodBias(1.0f);
    Node* bone1 = drawable->GetNode()->GetChild("Bone1", true);

    // An orthographic camera's LOD distance is its size over the model's scale (3 x 1/3 x 3 = 3).
    Node* cameraNode = scene_->CreateChild("Camera");
    Camera* camera = cameraNode->CreateComponent<Camera>();
    camera->SetOrthographic(true);
    // With the model's scale of 3 this gives 150 / 3 = 50.
    camera->SetOrthoSize(150.0f);
    std::vector<int> applied;
    for (unsigned n = 1; n <= 6; ++n)
    {
        FrameInfo frame;
        frame.frameNumber_ = n;
        frame.timeStep_ = 0.01f;
        frame.camera_ = camera;
        // Marks the model as seen in this frame, since an unseen model postpones its animation, as
        // the last part of the test shows.
        drawable->MarkInView(frame);
        // Works out the LOD distance from the camera, so it has to come before Update.
        drawable->UpdateBatches(frame);
        ASSERT_FLOAT_EQ(50.0f, drawable->GetAnimationLodDistance());
        bone1->SetRotation(Quaternion::IDENTITY);
        // Moving the time makes the state dirty again; otherwise later frames would have nothing
        // new to apply.
        state->AddTime(0.01f);
        drawable->Update(frame);
        applied.push_back(bone1->GetRotation() != Quaternion::IDENTITY);
    }
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0, 1, 0}), applied);

    // Unseen and not updated when invisible: the change waits until the model is seen again.
    FrameInfo later;
    // Frame 20 is well past frame 6, the last one in which the model was marked as seen.
    later.frameNumber_ = 20;
    later.camera_ = camera;
    // A bias of zero turns LOD skipping off, so only visibility holds the change back.
    drawable->SetAnimationLodBias(0.0f);
    bone1->SetRotation(Quaternion::IDENTITY);
    state->AddTime(0.01f);
    drawable->Update(later);
    EXPECT_EQ(Quaternion::IDENTITY, bone1->GetRotation());
    // The postponed animation counts as pending geometry work, and UpdateGeometry applies it
    // first.
    EXPECT_EQ(1u, drawable->GetUpdateGeometryType());
    drawable->UpdateGeometry(later);
    EXPECT_NE(Quaternion::IDENTITY, bone1->GetRotation());
}

// Checks the blended vertices against hand-worked values, with records that point outside the
// buffer and a record count larger than the data.
TEST_F(AnimatedModelTest, MorphsAddWeightedDeltasWithinTheirRange)
{
    SharedPtr<Model> model = Chain(2, 6);
    // Morph "a" writes position and normal records into a position-only buffer: its records are still 28 bytes.
    std::vector<unsigned char> a, b;
    Vector3 normal(9, 9, 9);
    PushRecord(a, 1, Vector3(2, 0, 0), &normal);
    PushRecord(a, 3, Vector3(0, 4, 0), &normal);
    // Vertex 1000 does not exist in a buffer of six, so this record must change nothing.
    PushRecord(a, 1000, Vector3(5, 5, 5), &normal);
    PushRecord(b, 1, Vector3(0, 0, 6), nullptr);
    // The largest possible index, which would overflow if it were turned into a byte offset before
    // being checked.
    PushRecord(b, 0xffffffffu, Vector3(5, 5, 5), nullptr);
    Vector<ModelMorph> morphs(2);
    morphs[0].name_ = "a";
    morphs[0].nameHash_ = "a";
    morphs[0].buffers_[0] = MorphData(a, MASK_POSITION | MASK_NORMAL, 3);
    morphs[1].name_ = "b";
    morphs[1].nameHash_ = "b";
    // A count past the data is read only as far as the data goes.
    morphs[1].buffers_[0] = MorphData(b, MASK_POSITION, 50);
    model->SetMorphs(morphs);

    AnimatedModel* drawable = AddModel(model);
    EXPECT_TRUE(drawable->GetMorphVertexBuffers().Empty());
    // Setting a weight to the value it already has does not create the vertex copies; the first
    // real change does.
    drawable->SetMorphWeight(0u, 0.0f);
    EXPECT_TRUE(drawable->GetMorphVertexBuffers().Empty());
    // The three overloads find a morph by name, by hash and by index. Index 7 is past the two
    // morphs and is ignored.
    drawable->SetMorphWeight(String("a"), 0.5f);
    drawable->SetMorphWeight(StringHash("b"), 0.5f);
    drawable->SetMorphWeight(7u, 0.5f);
    ASSERT_EQ(1u, drawable->GetMorphVertexBuffers().Size());
    VertexBuffer* copy = drawable->GetMorphVertexBuffers()[0];
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ((unsigned)MASK_POSITION, copy->GetElementMask());
    // The drawn geometry reads the copy after the model's buffer.
    Geometry* geometry = drawable->GetBatches()[0].geometry_;
    ASSERT_EQ(2u, geometry->GetNumVertexBuffers());
    EXPECT_EQ(copy, geometry->GetVertexBuffer(1));
    EXPECT_EQ(model->GetGeometry(0, 0)->GetVertexBuffer(0), geometry->GetVertexBuffer(0));

    EXPECT_EQ(1u, drawable->GetUpdateGeometryType());
    drawable->UpdateGeometry(FrameInfo());
    const float* p = (const float*)copy->GetShadowData();
    // Vertex 1 starts at (1, 0, 0) and takes half of both morphs: x = 1 + 0.5 x 2 = 2 and z = 0.5
    // x 6 = 3.
    EXPECT_EQ((std::vector<float>{2, 0, 3}), std::vector<float>(p + 3, p + 6));
    // Vertex 3 takes half of morph "a" alone: y = 0.5 x 4 = 2.
    EXPECT_EQ((std::vector<float>{3, 2, 0}), std::vector<float>(p + 9, p + 12));
    // The last vertex has no record of its own, so it keeps its place.
    EXPECT_EQ((std::vector<float>{5, 0, 0}), std::vector<float>(p + 15, p + 18));

    // A weight is saved as one byte: 0.5 x 255 = 127.5, cut to 127.
    EXPECT_EQ((PODVector<unsigned char>{127, 127}), drawable->GetMorphsAttr());
    // 255 reads back as 1 and 0 as 0; the third value has no morph and is dropped.
    drawable->SetMorphsAttr(PODVector<unsigned char>{255, 0, 9});
    EXPECT_EQ(1.0f, drawable->GetMorphWeight(String("a")));
    EXPECT_EQ(0.0f, drawable->GetMorphWeight(1u));
    // Weights are clamped, so 1.5 becomes 1.
    drawable->SetMorphWeight(0u, 1.5f);
    EXPECT_EQ(1.0f, drawable->GetMorphWeight(0u));
    drawable->ResetMorphWeights();
    drawable->UpdateGeometry(FrameInfo());
    // The vertex is back at its original place because morphing starts again from the model's
    // vertices, so deltas do not pile up. The pointer p still works because the copy is rewritten
    // in place.
    EXPECT_EQ((std::vector<float>{1, 0, 0}), std::vector<float>(p + 3, p + 6));
}

TEST_F(AnimatedModelTest, BoneMappingsPastTheBoneCountAreSkipped)
{
    SharedPtr<Model> model = Chain(2);
    Vector<PODVector<unsigned>> mappings(1);
    // Each entry names the model bone for one matrix slot of the geometry. The skeleton has bones
    // 0 and 1, so 40 matches nothing: slot 1 keeps its identity matrix, and the slots around it
    // are still filled in order.
    mappings[0] = PODVector<unsigned>{1, 40, 0};
    model->SetGeometryBoneMappings(mappings);
    AnimatedModel* drawable = AddModel(model);
    drawable->GetNode()->SetPosition(Vector3(0, 3, 0));
    drawable->UpdateSkinning();
    const PODVector<Matrix3x4>& mapped = drawable->GetGeometrySkinMatrices()[0];
    ASSERT_EQ(3u, mapped.Size());
    EXPECT_EQ(drawable->GetSkinMatrices()[1], mapped[0]);
    EXPECT_EQ(Matrix3x4::IDENTITY, mapped[1]);
    EXPECT_EQ(drawable->GetSkinMatrices()[0], mapped[2]);
    // With a mapping, the batch reads the geometry's own matrices instead of the model's full set.
    EXPECT_EQ(&mapped[0], drawable->GetBatches()[0].worldTransform_);
    EXPECT_EQ(3u, drawable->GetBatches()[0].numWorldTransforms_);
}

TEST_F(AnimatedModelTest, TriangleRaysHitBonesAndCoarserRaysTheModel)
{
    AnimatedModel* drawable = AddModel(Chain(3));
    // The model's own box ends at x = 1.5, short of the ray at x = 2, so the world box has to
    // cover the bones before the query.
    drawable->UpdateBoneBoundingBox();
    PODVector<RayQueryResult> results;
    RayOctreeQuery query(results, Ray(Vector3(2, 0, -5), Vector3(0, 0, 1)), RAY_TRIANGLE);
    drawable->ProcessRayQuery(query, results);
    ASSERT_EQ(1u, results.Size());
    EXPECT_EQ(2u, results[0].subObject_);
    // The box of bone 2 starts at z = -0.5, so a ray from z = -5 travels 4.5 units, and the normal
    // points back towards its origin.
    EXPECT_FLOAT_EQ(4.5f, results[0].distance_);
    EXPECT_EQ(Vector3(0, 0, -1), results[0].normal_);

    PODVector<RayQueryResult> coarse;
    RayOctreeQuery obb(coarse, Ray(Vector3(1, 0, -5), Vector3(0, 0, 1)), RAY_OBB);
    drawable->ProcessRayQuery(obb, coarse);
    ASSERT_EQ(1u, coarse.Size());
    // A coarser query stops at the model's box, so no bone index is reported.
    EXPECT_EQ(M_MAX_UNSIGNED, coarse[0].subObject_);
}

// Saves and loads the same state in four runs, two file forms with and without the bone nodes. The
// states come back only when the saved scene still has its bone nodes.
TEST_F(AnimatedModelTest, AnimationStatesSurviveSceneFilesUnlessTheBoneNodesAreMissing)
{
    SharedPtr<Model> model = Chain(3);
    Turn("turn.ani", "Bone1", 90, Vector3(1, 0, 0));
    AnimatedModel* drawable = AddModel(model);
    AnimationState* state = drawable->AddAnimationState(cache_->GetResource<Animation>("turn.ani"));
    state->SetStartBone(drawable->GetSkeleton().GetBone("Bone1"));
    state->SetLooped(true);
    state->SetWeight(0.75f);
    state->SetTime(0.25f);
    state->SetLayer(3);
    const VariantVector saved = drawable->GetAnimationStatesAttr();
    // One value for the number of states, then six for each: animation, start bone, looped,
    // weight, time and layer.
    ASSERT_EQ(7u, saved.Size());
    EXPECT_EQ(Variant("Bone1"), saved[2]);

    // Form 0 is XML and form 1 is binary.
    for (int form = 0; form < 2; ++form)
    {
        for (bool dropBones : {false, true})
        {
            SharedPtr<Scene> source(new Scene(context_));
            source->CreateComponent<Octree>();
            Node* node = source->CreateChild("Figure");
            AnimatedModel* original = node->CreateComponent<AnimatedModel>();
            original->SetModel(model);
            original->SetAnimationStatesAttr(saved);
            // Removing the root bone takes the whole chain below it out of the saved scene.
            if (dropBones)
                node->GetChild("Bone0")->Remove();
            VectorBuffer file;
            ASSERT_TRUE(form ? source->Save(file) : source->SaveXML(file));

            SharedPtr<Scene> copy(new Scene(context_));
            // The buffer reads the file's memory without copying it, so the file has to outlive
            // the load.
            MemoryBuffer in(file.GetData(), file.GetSize());
            ASSERT_TRUE(form ? copy->Load(in) : copy->LoadXML(in));
            Node* loaded = copy->GetChild("Figure");
            ASSERT_NE(nullptr, loaded);
            AnimatedModel* restored = loaded->GetComponent<AnimatedModel>();
            ASSERT_NE(nullptr, restored);
            // The bone nodes exist after loading in either case: they are found in the file or
            // built again from the model.
            ASSERT_NE(nullptr, loaded->GetChild("Bone2", true));
            EXPECT_EQ(loaded->GetChild("Bone2", true), restored->GetSkeleton().GetBone("Bone2")->node_.Get());
            if (dropBones)
                EXPECT_EQ(0u, restored->GetNumAnimationStates()) << form;
            else
                EXPECT_EQ(saved, restored->GetAnimationStatesAttr()) << form;
        }
    }
}

TEST_F(AnimatedModelTest, AnimationStatesAttributeIsBoundedAndFillsShortLists)
{
    AnimatedModel* drawable = AddModel(Chain(2));
    // The list holds a count and nothing else, so the states made from it have no animation. The
    // count is capped at 256, and a negative one gives no states.
    VariantVector many{300};
    drawable->SetAnimationStatesAttr(many);
    EXPECT_EQ(256u, drawable->GetNumAnimationStates());
    drawable->SetAnimationStatesAttr(VariantVector{-4});
    EXPECT_EQ(0u, drawable->GetNumAnimationStates());

    Turn("turn.ani", "Bone1", 90, Vector3(1, 0, 0));
    // The count 2.9 is cut to 2. In the first state 17 names no bone, so the root is used; "yes"
    // is not a bool and reads as false; time 3 is clamped to the animation's one second; and layer
    // 2.7 is cut to 2. The second state has only "x", which is no resource reference, so it has no
    // animation and the rest is filled in.
    VariantVector two{2.9f, ResourceRef(Animation::GetTypeStatic(), "turn.ani"), 17, "yes", 0.5, 3, 2.7f, "x"};
    drawable->SetAnimationStatesAttr(two);
    ASSERT_EQ(2u, drawable->GetNumAnimationStates());
    AnimationState* first = drawable->GetAnimationState(0u);
    EXPECT_EQ(drawable->GetSkeleton().GetRootBone(), first->GetStartBone());
    EXPECT_FALSE(first->IsLooped());
    EXPECT_EQ(0.5f, first->GetWeight());
    EXPECT_EQ(1.0f, first->GetTime());
    EXPECT_EQ(2, first->GetLayer());
    EXPECT_EQ(nullptr, drawable->GetAnimationState(1u)->GetAnimation());

    // One value for two bones: the missing one is taken as enabled.
    drawable->SetBonesEnabledAttr(VariantVector{false});
    EXPECT_EQ((VariantVector{false, true}), drawable->GetBonesEnabledAttr());
}

TEST_F(AnimatedModelTest, ReloadOfTheSameBonesKeepsNodesFlagsAndStatesAndDebugDrawsBoxAndSkeleton)
{
    SharedPtr<Model> model = Chain(3);
    BoneEvents events(context_);
    AnimatedModel* drawable = AddModel(model);
    Node* bone1 = drawable->GetNode()->GetChild("Bone1", true);
    drawable->SetBonesEnabledAttr(VariantVector{true, false, true});
    AnimationState* state = drawable->AddAnimationState(Turn("turn.ani", "Bone1", 90, Vector3(1, 0, 0)));
    // Stands in for a real reload. The skeleton has not changed, so the node, the flags and the
    // very same state object are kept and no new event is sent.
    model->SendEvent(E_RELOADFINISHED);
    EXPECT_EQ(bone1, drawable->GetNode()->GetChild("Bone1", true));
    EXPECT_EQ((VariantVector{true, false, true}), drawable->GetBonesEnabledAttr());
    EXPECT_EQ(state, drawable->GetAnimationState(0u));
    EXPECT_EQ(1u, events.nodes.size());

    // A changed structure starts over: new nodes, no states, one more event.
    Skeleton longer = model->GetSkeleton();
    Bone extra = longer.GetBones()[2];
    extra.name_ = "Bone3";
    extra.nameHash_ = extra.name_;
    // The new bone hangs off Bone2 and comes after it in the list, so parents still stand before
    // their children.
    extra.parentIndex_ = 2;
    longer.GetModifiableBones().Push(extra);
    model->SetSkeleton(longer);
    // The drawable takes up the longer skeleton through this event, so it has to follow
    // SetSkeleton.
    model->SendEvent(E_RELOADFINISHED);
    EXPECT_EQ(0u, drawable->GetNumAnimationStates());
    EXPECT_EQ(2u, events.nodes.size());
    EXPECT_NE(nullptr, drawable->GetNode()->GetChild("Bone3", true));
    EXPECT_EQ(4u, drawable->GetSkinMatrices().Size());

    DebugRenderer* debug = scene_->CreateComponent<DebugRenderer>();
    drawable->UpdateBoneBoundingBox();
    drawable->DrawDebugGeometry(debug, false);
    // Twelve box edges and one line per bone (to its parent; the root's has no length).
    EXPECT_EQ(16u, debug->GetNumLines());
    drawable->SetEnabled(false);
    drawable->DrawDebugGeometry(debug, false);
    // The count stays at 16 because a disabled model draws nothing.
    EXPECT_EQ(16u, debug->GetNumLines());
}

// The shared pointers keep the states alive after the drawable has let go of them, first past a
// change of skeleton and then past the component itself. Full weight gives Apply a reason to reach
// for the bones.
TEST_F(AnimatedModelTest, StatesHeldPastTheirModelOrBonesNeverReachFreedBones)
{
    SharedPtr<Model> model = Chain(3);
    AnimatedModel* drawable = AddModel(model);
    SharedPtr<AnimationState> removed(drawable->AddAnimationState(Turn("turn.ani", "Bone1", 90, Vector3(1, 0, 0))));
    removed->SetBlendMode(ABM_ADDITIVE);
    removed->SetWeight(1.0f);
    drawable->RemoveAnimationState(removed.Get());
    SharedPtr<AnimationState> kept(drawable->AddAnimationState(Turn("bind.ani", "Bone1", 0, Vector3(1, 0, 0))));
    kept->SetBlendMode(ABM_ADDITIVE);
    kept->SetWeight(1.0f);
    // New bones for the model, then no model component at all: the held states apply without their bones.
    drawable->SetModel(Chain(5));
    removed->Apply();
    EXPECT_EQ(nullptr, removed->GetStartBone());
    // The node held the component, so drawable must not be used after this line.
    drawable->GetNode()->RemoveComponent(drawable);
    kept->Apply();
    EXPECT_EQ(nullptr, kept->GetModel());
    // Moving the time also has to work when there is no model left to mark as dirty.
    removed->AddTime(0.5f);
}

}
