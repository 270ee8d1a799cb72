/*
 * Draws a skinned model on a scene node, playing animation states on its bones and blending morphs
 * into copies of its vertex data. SetModel takes geometries, morphs and skeleton from the model,
 * and SetSkeleton creates or finds the bone nodes. Setters and node changes only raise dirty
 * flags; Update, then UpdateGeometry, do the work: pose first, then morphs, then skin matrices.
 * When several of these components share a node, one master owns the bones and states, and the
 * others follow its nodes, bounding box and morph weights. Batches hold raw pointers into the
 * matrix lists, so SetupBatches must follow each resize.
 */
#include "Rudi3R/Graphics/AnimatedModel.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

#include <cmath>
#include <cstring>

namespace Rudi3R
{

/// Collision shapes smaller than this are no shapes.
static const float MIN_BONE_SHAPE_SIZE = 1e-6f;
/// "Animation States" restores at most this many states.
static const int MAX_ANIMATION_STATES = 256;
/// Elements of one state in "Animation States".
static const unsigned ANIMATION_STATE_ATTR_ENTRIES = 6;
/// The elements a morph may change.
static const unsigned MORPH_ELEMENTS = MASK_POSITION | MASK_NORMAL | MASK_TANGENT;

// Orders states by ascending layer, so UpdateAnimation applies lower layers first and higher ones
// work on top of their result.
static bool CompareAnimationOrder(const SharedPtr<AnimationState>& lhs, const SharedPtr<AnimationState>& rhs)
{
    return lhs->GetLayer() < rhs->GetLayer();
}

// The component counts as master until OnNodeSet can compare it with the others on its node. A
// negative LOD timer lets the first animation update run without waiting, and the skinning and box
// flags start set so that both are computed at first use.
AnimatedModel::AnimatedModel(Context* context)
    : StaticModel(context), animationLodFrameNumber_(0), morphElementMask_(0), animationLodBias_(0.0f),
      animationLodTimer_(-1.0f), animationLodDistance_(0.0f), updateInvisible_(false), animationDirty_(false),
      animationOrderDirty_(false), morphsDirty_(false), skinningDirty_(true), boneBoundingBoxDirty_(true),
      isMaster_(true), loading_(false), assignBonesPending_(false), forceAnimationUpdate_(false)
{
    skeleton_.SetOwner(this);
}

// States are reference counted and can be held elsewhere, while they refer to bones inside this
// object's skeleton, so they let go of the bones first. The root bone's node is then removed only
// if its parent has no AnimatedModel left; otherwise the remaining models still need the nodes.
AnimatedModel::~AnimatedModel()
{
    // Holders of the states may outlive the bones.
    for (const SharedPtr<AnimationState>& state : animationStates_)
        state->ReleaseBones();
    // The bone hierarchy goes with the last animated model of its node.
    Bone* rootBone = skeleton_.GetRootBone();
    if (rootBone && rootBone->node_)
    {
        Node* parent = rootBone->node_->GetParent();
        if (parent && !parent->GetComponent<AnimatedModel>())
            RemoveRootBone();
    }
}

// The "Model" attribute is registered ahead of the bone, state and morph attributes because their
// setters work on the skeleton and morphs that the model brings. Bone flags or morph weights
// beyond what the current model has are dropped by those setters.
void AnimatedModel::RegisterObject(Context* context)
{
    using ClassName = AnimatedModel;
    context->RegisterFactory<AnimatedModel>(GEOMETRY_CATEGORY);

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Model", GetModelAttr, SetModelAttr, ResourceRef,
                                    ResourceRef(Model::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Material", GetMaterialsAttr, SetMaterialsAttr, ResourceRefList,
                              ResourceRefList(Material::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Is Occluder", VAR_BOOL, occluder_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Cast Shadows", VAR_BOOL, castShadows_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Update When Invisible", GetUpdateInvisible, SetUpdateInvisible, bool, false,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Distance", GetShadowDistance, SetShadowDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("LOD Bias", GetLodBias, SetLodBias, float, 1.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Animation LOD Bias", GetAnimationLodBias, SetAnimationLodBias, float, 1.0f,
                              AM_DEFAULT);
    RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Bone Animation Enabled", GetBonesEnabledAttr, SetBonesEnabledAttr,
                                    VariantVector, Variant::emptyVariantVector, AM_FILE | AM_NOEDIT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Animation States", GetAnimationStatesAttr, SetAnimationStatesAttr,
                                    VariantVector, Variant::emptyVariantVector, AM_FILE);
    RUDI3R_ACCESSOR_ATTRIBUTE("Morphs", GetMorphsAttr, SetMorphsAttr, PODVector<unsigned char>, Variant::emptyBuffer,
                              AM_DEFAULT | AM_NOEDIT);
}

// While loading_ is set, SetModelAttr asks for no new bone nodes, since the saved scene may bring
// its own. ApplyAttributes links them up later through AssignBoneNodes. The flag is cleared
// whether or not the load succeeds, so a later model change creates bones as usual.
bool AnimatedModel::Load(Deserializer& source, bool setInstanceDefault)
{
    loading_ = true;
    bool success = StaticModel::Load(source, setInstanceDefault);
    loading_ = false;
    return success;
}

// Holds loading_ during the base load for the same reason as Load, so that saved bone nodes are
// not doubled by new ones.
bool AnimatedModel::LoadXML(const XMLElement& source, bool setInstanceDefault)
{
    loading_ = true;
    bool success = StaticModel::LoadXML(source, setInstanceDefault);
    loading_ = false;
    return success;
}

// Follows Load as well: bone creation is held back until ApplyAttributes has looked for the saved
// nodes.
bool AnimatedModel::LoadJSON(const JSONValue& source, bool setInstanceDefault)
{
    loading_ = true;
    bool success = StaticModel::LoadJSON(source, setInstanceDefault);
    loading_ = false;
    return success;
}

// SetSkeleton sets the pending flag when it was told not to create bones. Bones are looked up by
// name here, once the attributes are in, and a second call without a new skeleton does nothing.
void AnimatedModel::ApplyAttributes()
{
    if (assignBonesPending_)
        AssignBoneNodes();
}

// Queries below triangle level, and models without bones, use the static model's test. Otherwise
// each bone's collision shape stands in for the posed triangles, and every bone hit adds its own
// result with the bone index as subObject_. A bone with both shapes is tested by its box only, and
// one with neither, or without a node, is skipped.
void AnimatedModel::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    if (query.level_ < RAY_TRIANGLE || !skeleton_.GetNumBones())
    {
        StaticModel::ProcessRayQuery(query, results);
        return;
    }
    // The whole model's box is tested first, so a ray that misses it, or reaches it too far away,
    // costs no work per bone.
    if (query.ray_.HitDistance(GetWorldBoundingBox()) >= query.maxDistance_)
        return;

    const Vector<Bone>& bones = skeleton_.GetBones();
    for (unsigned i = 0; i < bones.Size(); ++i)
    {
        const Bone& bone = bones[i];
        Node* boneNode = bone.node_;
        if (!boneNode)
            continue;
        float distance;
        const Matrix3x4& transform = boneNode->GetWorldTransform();
        if (bone.collisionMask_ & BONECOLLISION_BOX)
        {
            distance = query.ray_.HitDistance(bone.boundingBox_.Transformed(transform));
            if (distance >= query.maxDistance_)
                continue;
            // The world box only culls; the bone's own box in its own space decides.
            Ray localRay = query.ray_.Transformed(transform.Inverse());
            distance = localRay.HitDistance(bone.boundingBox_);
            if (distance >= query.maxDistance_)
                continue;
        }
        else if (bone.collisionMask_ & BONECOLLISION_SPHERE)
        {
            distance = query.ray_.HitDistance(Sphere(transform.Translation(), bone.radius_));
            if (distance >= query.maxDistance_)
                continue;
        }
        else
            continue;

        RayQueryResult result;
        result.position_ = query.ray_.origin_ + distance * query.ray_.direction_;
        result.normal_ = -query.ray_.direction_;
        result.textureUV_ = Vector2::ZERO;
        result.distance_ = distance;
        result.drawable_ = this;
        result.node_ = node_;
        result.subObject_ = i;
        results.Push(result);
    }
}

// Handles animation before the view is prepared. A model not seen in this frame or the last is
// skipped unless updateInvisible_ is set; its dirty flags stay up, so the changes are not lost.
// The pose update also rebuilds the bone box, which is why the box alone is updated only when no
// animation work waits.
void AnimatedModel::Update(const FrameInfo& frame)
{
    // A gap of one frame still counts as visible, because this frame's view may not have been
    // processed yet. With frame 100 and a last view in frame 99 the difference is 1 and the update
    // goes on; with 98 it is 2 and the model counts as unseen.
    if (frame.camera_ && Abs((int)frame.frameNumber_ - (int)viewFrameNumber_) > 1)
    {
        if (!updateInvisible_)
        {
            // Applied when next seen.
            if (animationDirty_)
            {
                // The negative timer gets the next UpdateAnimation past the LOD wait, and the
                // force flag makes UpdateGeometry run it in the frame where the model comes back
                // into view, so it does not appear in an old pose.
                animationLodTimer_ = -1.0f;
                forceAnimationUpdate_ = true;
            }
            return;
        }
        // UpdateBatches normally supplies the animation LOD distance, but the view leaves an
        // unseen model out. It is therefore computed here from the node's position, and a model
        // beyond its draw distance is not animated at all.
        float distance = frame.camera_->GetDistance(node_->GetWorldPosition());
        if (drawDistance_ > 0.0f && distance > drawDistance_)
            return;
        float scale = GetWorldBoundingBox().Size().DotProduct(DOT_SCALE);
        animationLodDistance_ = frame.camera_->GetLodDistance(distance, scale, lodBias_);
    }

    if (animationDirty_ || animationOrderDirty_)
        UpdateAnimation(frame);
    else if (boneBoundingBoxDirty_)
        UpdateBoneBoundingBox();
}

// Computes sorting and LOD distances for one view. It also feeds animationLodDistance_, which
// UpdateAnimation reads as the interval between updates, so an animation pass in Update works with
// the distance left by an earlier view.
void AnimatedModel::UpdateBatches(const FrameInfo& frame)
{
    const Matrix3x4& worldTransform = node_->GetWorldTransform();
    const BoundingBox& worldBoundingBox = GetWorldBoundingBox();
    distance_ = frame.camera_->GetDistance(worldBoundingBox.Center());

    // A single batch is sorted by the centre of the world box; several batches need their own
    // geometry centres so that they sort correctly against each other.
    if (batches_.Size() == 1)
        batches_[0].distance_ = distance_;
    else
    {
        for (unsigned i = 0; i < batches_.Size(); ++i)
            batches_[i].distance_ = frame.camera_->GetDistance(worldTransform * geometryData_[i].center_);
    }

    // The scale comes from the model's own box, not the bone box, so that a pose that stretches or
    // shrinks the bone box does not make the LOD level flicker.
    float scale = boundingBox_.Transformed(worldTransform).Size().DotProduct(DOT_SCALE);
    float newLodDistance = frame.camera_->GetLodDistance(distance_, scale, lodBias_);

    // Several views in one frame: the nearest decides how often the animation runs.
    if (frame.frameNumber_ == animationLodFrameNumber_)
        animationLodDistance_ = Min(animationLodDistance_, newLodDistance);
    else
    {
        animationLodDistance_ = newLodDistance;
        animationLodFrameNumber_ = frame.frameNumber_;
    }

    if (!(newLodDistance == lodDistance_))
    {
        lodDistance_ = newLodDistance;
        CalculateLodLevels();
    }
}

// The order matters: a forced animation update moves the bones and so raises skinningDirty_
// through OnMarkedDirty, and the skin matrices must be built after it to show the new pose.
void AnimatedModel::UpdateGeometry(const FrameInfo& frame)
{
    if (forceAnimationUpdate_)
    {
        UpdateAnimation(frame);
        forceAnimationUpdate_ = false;
    }
    if (morphsDirty_)
        UpdateMorphs();
    if (skinningDirty_)
        UpdateSkinning();
}

// Morphs lock vertex buffers and a forced animation update can run event handlers, so both are
// reported as main-thread work. Skinning alone only fills this component's own matrices. The morph
// and force checks come first because one call of UpdateGeometry does all pending jobs together.
unsigned AnimatedModel::GetUpdateGeometryType()
{
    if (morphsDirty_ || forceAnimationUpdate_)
        return GEOMETRY_UPDATE_MAIN_THREAD;
    if (skinningDirty_)
        return GEOMETRY_UPDATE_WORKER_THREAD;
    return GEOMETRY_UPDATE_NONE;
}

// Takes over everything the component needs from the model; setting the same model again does
// nothing. model_ is assigned before SetSkeleton, because FinalizeBoneBoundingBoxes reads the bone
// shapes from it. With createBones false the bones get no nodes until AssignBoneNodes runs. A null
// model removes the bone nodes and empties the geometry, morph and skeleton data.
void AnimatedModel::SetModel(Model* model, bool createBones)
{
    if (model == model_)
        return;

    // The old model must be unsubscribed while model_ still points to it, or its reload would go
    // on triggering HandleModelReloadFinished here.
    if (model_)
        UnsubscribeFromEvent(model_, E_RELOADFINISHED);
    model_ = model;

    if (!model)
    {
        // The nodes go before the skeleton is emptied, since RemoveRootBone finds them through the
        // root bone.
        RemoveRootBone();
        SetNumGeometries(0);
        geometryBoneMappings_.Clear();
        morphVertexBuffers_.Clear();
        morphs_.Clear();
        morphElementMask_ = 0;
        SetBoundingBox(BoundingBox());
        SetSkeleton(Skeleton(), false);
        MarkNetworkUpdate();
        return;
    }

    SubscribeToEvent(model, E_RELOADFINISHED, RUDI3R_HANDLER(AnimatedModel, HandleModelReloadFinished));
    SetNumGeometries(model->GetNumGeometries());
    const Vector<Vector<SharedPtr<Geometry>>>& geometries = model->GetGeometries();
    const PODVector<Vector3>& centers = model->GetGeometryCenters();
    for (unsigned i = 0; i < geometries.Size(); ++i)
    {
        geometries_[i] = geometries[i];
        geometryData_[i].center_ = i < centers.Size() ? centers[i] : Vector3::ZERO;
    }
    geometryBoneMappings_ = model->GetGeometryBoneMappings();

    // Dropping the old copies makes the next positive morph weight clone the new model's buffers,
    // because SetMorphWeight takes an empty list as the sign that no copies exist.
    morphVertexBuffers_.Clear();
    morphs_.Clear();
    morphElementMask_ = 0;
    for (const ModelMorph& source : model->GetMorphs())
    {
        // Morph data is shared with the model, while the weight belongs to this component and
        // starts at 0. The element masks are gathered over all morphs, so that a cloned buffer can
        // hold each element that some morph changes.
        ModelMorph morph;
        morph.name_ = source.name_;
        morph.nameHash_ = source.nameHash_;
        morph.weight_ = 0.0f;
        morph.buffers_ = source.buffers_;
        for (const auto& entry : source.buffers_)
            morphElementMask_ |= entry.second_.elementMask_;
        morphs_.Push(morph);
    }

    SetBoundingBox(model->GetBoundingBox());
    // The model's own box serves until the bones give a tighter one; for a model without bones it
    // stays, since UpdateBoneBoundingBox leaves it alone.
    boneBoundingBox_ = model->GetBoundingBox();
    boneBoundingBoxDirty_ = true;
    SetSkeleton(model->GetSkeleton(), createBones);
    ResetLodLevels();
    // SetSkeleton can return early, for a compatible skeleton or a missing node, without reaching
    // its own SetupBatches call, so the batches of the new geometries are set up here in each
    // case.
    SetupBatches();
    MarkNetworkUpdate();
}

// Points each batch at the matrices it is drawn with. A geometry with its own bone mapping uses
// its own short list, one without uses the full bone list, and a model without bones uses the
// node's transform. The pointers are not owned, so this must run again after a matrix list is
// resized or the node changes.
void AnimatedModel::SetupBatches()
{
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        SourceBatch& batch = batches_[i];
        if (skinMatrices_.Size())
        {
            batch.geometryType_ = SKINNED_GEOMETRY;
            if (i < geometrySkinMatrices_.Size() && geometrySkinMatrices_[i].Size())
            {
                batch.worldTransform_ = &geometrySkinMatrices_[i][0];
                batch.numWorldTransforms_ = geometrySkinMatrices_[i].Size();
            }
            else
            {
                batch.worldTransform_ = &skinMatrices_[0];
                batch.numWorldTransforms_ = skinMatrices_.Size();
            }
        }
        else
        {
            batch.geometryType_ = STATIC_GEOMETRY;
            batch.worldTransform_ = node_ ? &node_->GetWorldTransform() : nullptr;
            batch.numWorldTransforms_ = 1;
        }
    }
}

// Replaces the skeleton. The master creates the bone nodes and announces them by event; a
// non-master finds the master's nodes by name and listens to them. Creating bones needs a scene
// node, and without one the call fails with an error and leaves the old skeleton in place. An
// incompatible skeleton on the master costs all animation states.
void AnimatedModel::SetSkeleton(const Skeleton& skeleton, bool createBones)
{
    if (!node_ && createBones)
    {
        RUDI3R_LOGERROR("AnimatedModel not attached to a scene node, can not create bone nodes");
        return;
    }

    if (isMaster_)
    {
        // A skeleton of the same structure keeps the nodes, the animated flags and the states.
        Vector<Bone>& destBones = skeleton_.GetModifiableBones();
        const Vector<Bone>& srcBones = skeleton.GetBones();
        bool compatible = destBones.Size() == srcBones.Size();
        for (unsigned i = 0; compatible && i < destBones.Size(); ++i)
        {
            // A bone counts as the same if it still has a node and its name and parent index
            // match. A mismatch found halfway does no harm to the bones already overwritten,
            // because the whole list is then defined again below.
            if (destBones[i].node_ && destBones[i].name_ == srcBones[i].name_ &&
                destBones[i].parentIndex_ == srcBones[i].parentIndex_)
            {
                WeakPtr<Node> boneNode = destBones[i].node_;
                bool animated = destBones[i].animated_;
                destBones[i] = srcBones[i];
                destBones[i].node_ = boneNode;
                destBones[i].animated_ = animated;
            }
            else
                compatible = false;
        }
        if (compatible)
            return;

        // States refer to entries of the old bone list, so they have to let go before Define
        // replaces it.
        RemoveAllAnimationStates();
        if (createBones)
        {
            // The old nodes are reachable only through the old bones, so they are removed before
            // Define overwrites them.
            RemoveRootBone();
            skeleton_.Define(skeleton);
            FinalizeBoneBoundingBoxes();
            Vector<Bone>& bones = skeleton_.GetModifiableBones();
            for (Bone& bone : bones)
            {
                // All nodes are first created directly under the model's node and moved under
                // their parents in a second pass, because a parent may come later in the list than
                // its child.
                Node* boneNode = node_->CreateChild(bone.name_, LOCAL);
                boneNode->AddListener(this);
                boneNode->SetTransform(bone.initialPosition_, bone.initialRotation_, bone.initialScale_);
                boneNode->SetTemporary(IsTemporary());
                bone.node_ = boneNode;
            }
            for (unsigned i = 0; i < bones.Size(); ++i)
            {
                unsigned parentIndex = bones[i].parentIndex_;
                // A root bone names itself as parent and stays under the model's node, as does a
                // bone whose parent index is out of range. With three bones and parents 0, 0 and
                // 1, bone 1 moves under bone 0 and bone 2 under bone 1.
                if (parentIndex != i && parentIndex < bones.Size())
                    bones[parentIndex].node_->AddChild(bones[i].node_);
            }
        }
        else
        {
            skeleton_.Define(skeleton);
            FinalizeBoneBoundingBoxes();
        }

        // Only a component outside the scene has no node to send from; it sends nothing.
        if (node_)
        {
            // A handler may remove this component. The weak pointer shows that, and the rest of
            // the method is skipped before it touches freed members.
            WeakPtr<AnimatedModel> self(this);
            VariantMap& eventData = GetEventDataMap();
            eventData[BoneHierarchyCreated::P_NODE] = node_;
            node_->SendEvent(E_BONEHIERARCHYCREATED, eventData);
            if (self.Expired())
                return;
        }
    }
    else
    {
        skeleton_.Define(skeleton);
        AnimatedModel* master = node_ ? node_->GetComponent<AnimatedModel>() : nullptr;
        // The master's bone shapes include those of the other models, so they are merged again now
        // that this skeleton has changed.
        if (master && master != this)
            master->FinalizeBoneBoundingBoxes();
        if (createBones)
        {
            for (Bone& bone : skeleton_.GetModifiableBones())
            {
                // The nodes belong to the master's hierarchy. A bone this model has but the
                // hierarchy lacks gets a null node, and UpdateSkinning then uses the model's world
                // transform for it.
                Node* boneNode = node_->GetChild(bone.nameHash_, true);
                if (boneNode)
                    boneNode->AddListener(this);
                bone.node_ = boneNode;
            }
        }
    }

    // One matrix per bone, in bone order; SetGeometryBoneMappings and SetupBatches depend on this
    // size and must come after it.
    skinMatrices_.Resize(skeleton_.GetNumBones());
    SetGeometryBoneMappings();
    assignBonesPending_ = !createBones;
    // The matrix lists may have moved.
    SetupBatches();
}

// Links the skeleton to nodes that already exist below the model's node, usually those loaded with
// the scene. The pending flag is cleared first, so the work is tried once; a component without a
// node gives up there.
void AnimatedModel::AssignBoneNodes()
{
    assignBonesPending_ = false;
    if (!node_)
        return;

    bool boneFound = false;
    for (Bone& bone : skeleton_.GetModifiableBones())
    {
        Node* boneNode = node_->GetChild(bone.nameHash_, true);
        if (boneNode)
        {
            boneFound = true;
            boneNode->AddListener(this);
        }
        bone.node_ = boneNode;
    }

    // A scene saved without its bone nodes gets new ones (and loses the states read with it).
    if (!boneFound && model_)
        SetSkeleton(model_->GetSkeleton(), true);

    // The states were restored while the bones had no nodes, so each gets its start bone set again
    // now that the nodes are known.
    for (const SharedPtr<AnimationState>& state : animationStates_)
        state->SetStartBone(state->GetStartBone());
}

// Removing the root bone's node takes the nodes below it along; the weak pointers in the bones
// then read as null.
void AnimatedModel::RemoveRootBone()
{
    Bone* rootBone = skeleton_.GetRootBone();
    if (rootBone && rootBone->node_)
        rootBone->node_->Remove();
}

// Fills dest with the other animated models on the same node, emptying it first. A component
// without a node has none.
void AnimatedModel::GetOtherModels(PODVector<AnimatedModel*>& dest) const
{
    dest.Clear();
    if (!node_)
        return;
    PODVector<Component*> models;
    node_->GetComponents(models, AnimatedModel::GetTypeStatic());
    for (Component* component : models)
    {
        if (component != this)
            dest.Push(static_cast<AnimatedModel*>(component));
    }
}

// Settles the collision shape of each bone. With several models on the node, the shapes start
// again from this model's own data and then grow to cover those of the same bones, matched by
// name, in the other models. Starting afresh keeps repeated calls from piling up shapes of models
// that have since changed.
void AnimatedModel::FinalizeBoneBoundingBoxes()
{
    Vector<Bone>& bones = skeleton_.GetModifiableBones();
    PODVector<AnimatedModel*> others;
    GetOtherModels(others);

    if (!others.Empty())
    {
        if (model_)
        {
            const Vector<Bone>& modelBones = model_->GetSkeleton().GetBones();
            for (unsigned i = 0; i < bones.Size() && i < modelBones.Size(); ++i)
            {
                bones[i].collisionMask_ = modelBones[i].collisionMask_;
                bones[i].radius_ = modelBones[i].radius_;
                bones[i].boundingBox_ = modelBones[i].boundingBox_;
            }
        }
        for (AnimatedModel* other : others)
        {
            for (Bone& bone : bones)
            {
                Bone* otherBone = other->GetSkeleton().GetBone(bone.nameHash_);
                if (!otherBone)
                    continue;
                if (otherBone->collisionMask_ & BONECOLLISION_SPHERE)
                {
                    bone.collisionMask_ |= BONECOLLISION_SPHERE;
                    // The larger sphere wins: radii of 0.3 and 0.5 give 0.5.
                    bone.radius_ = Max(bone.radius_, otherBone->radius_);
                }
                if (otherBone->collisionMask_ & BONECOLLISION_BOX)
                {
                    bone.collisionMask_ |= BONECOLLISION_BOX;
                    if (bone.boundingBox_.Defined())
                        bone.boundingBox_.Merge(otherBone->boundingBox_);
                    else
                        bone.boundingBox_ = otherBone->boundingBox_;
                }
            }
        }
    }

    for (Bone& bone : bones)
    {
        // Shapes of almost no size lose their flag, so that neither ray queries nor the bone box
        // spend work on them.
        if ((bone.collisionMask_ & BONECOLLISION_BOX) && bone.boundingBox_.Size().Length() < MIN_BONE_SHAPE_SIZE)
            bone.collisionMask_ &= ~BONECOLLISION_BOX;
        if ((bone.collisionMask_ & BONECOLLISION_SPHERE) && bone.radius_ < MIN_BONE_SHAPE_SIZE)
            bone.collisionMask_ &= ~BONECOLLISION_SPHERE;
    }
}

// Builds a box around the bone shapes in the space of the model's node. Each bone's transform is
// taken back through the inverse of the node's, so moving the whole model leaves the result valid
// and only bone movement calls for a new one. The world box is marked dirty because it is derived
// from this one.
void AnimatedModel::UpdateBoneBoundingBox()
{
    if (skeleton_.GetNumBones())
    {
        boneBoundingBox_.Clear();
        Matrix3x4 inverseWorld = node_ ? node_->GetWorldTransform().Inverse() : Matrix3x4::IDENTITY;
        for (const Bone& bone : skeleton_.GetBones())
        {
            Node* boneNode = bone.node_;
            if (!boneNode)
                continue;
            if (bone.collisionMask_ & BONECOLLISION_BOX)
                boneBoundingBox_.Merge(bone.boundingBox_.Transformed(inverseWorld * boneNode->GetWorldTransform()));
            else if (bone.collisionMask_ & BONECOLLISION_SPHERE)
                boneBoundingBox_.Merge(Sphere(inverseWorld * boneNode->GetWorldPosition(), bone.radius_ * 0.5f));
        }
    }
    boneBoundingBoxDirty_ = false;
    worldBoundingBoxDirty_ = true;
}

// Decides whether this component is the master, by asking which animated model the node hands out.
// On detaching the flag is left as it was. The batches are set up again because unskinned ones
// point at the transform of the node that just changed.
void AnimatedModel::OnNodeSet(Node* node)
{
    Drawable::OnNodeSet(node);
    if (node)
        isMaster_ = node->GetComponent<AnimatedModel>() == this;
    SetupBatches();
}

// Called for the model's own node and for the bone nodes it listens to. Skin matrices are in world
// space, so both kinds of movement make them stale; the bone box is relative to the model's node,
// so only a bone's movement affects it.
void AnimatedModel::OnMarkedDirty(Node* node)
{
    Drawable::OnMarkedDirty(node);
    if (skeleton_.GetNumBones())
    {
        skinningDirty_ = true;
        if (node != node_)
            boneBoundingBoxDirty_ = true;
    }
}

// A master transforms its bone box to world space, while the others copy the master's world box,
// so all models of a character are culled together. isMaster_ is set before the repeated call,
// which therefore takes the first branch and ends.
void AnimatedModel::OnWorldBoundingBoxUpdate()
{
    if (isMaster_)
    {
        worldBoundingBox_ = node_ ? boneBoundingBox_.Transformed(node_->GetWorldTransform()) : boneBoundingBox_;
        return;
    }
    AnimatedModel* master = node_ ? node_->GetComponent<AnimatedModel>() : nullptr;
    if (master == this)
    {
        // The master left: this one takes its place.
        isMaster_ = true;
        OnWorldBoundingBoxUpdate();
        return;
    }
    if (master)
        worldBoundingBox_ = master->GetWorldBoundingBox();
}

void AnimatedModel::DrawDebugGeometry(DebugRenderer* debug, bool depthTest)
{
    if (!debug || !IsEnabledEffective())
        return;
    debug->AddBoundingBox(GetWorldBoundingBox(), Color::GREEN, depthTest);
    debug->AddSkeleton(skeleton_, Color(0.75f, 0.75f, 0.75f), depthTest);
}

// States belong to the master, which drives the shared bones. An animation already in use returns
// its existing state instead of a second one, and a null animation or a model without bones gives
// null. The new state is appended, so the order is marked dirty to have it sorted by layer.
AnimationState* AnimatedModel::AddAnimationState(Animation* animation)
{
    if (!isMaster_)
    {
        RUDI3R_LOGERROR("Can not add animation state to non-master model");
        return nullptr;
    }
    if (!animation || !skeleton_.GetNumBones())
        return nullptr;
    if (AnimationState* existing = GetAnimationState(animation))
        return existing;
    SharedPtr<AnimationState> state(new AnimationState(this, animation));
    animationStates_.Push(state);
    MarkAnimationOrderDirty();
    return state;
}

AnimationState* AnimatedModel::GetAnimationState(Animation* animation) const
{
    for (const SharedPtr<AnimationState>& state : animationStates_)
    {
        if (state->GetAnimation() == animation)
            return state;
    }
    return nullptr;
}

AnimationState* AnimatedModel::GetAnimationState(const String& name) const
{
    return GetAnimationState(StringHash(name));
}

// A state matches by the hash of its animation's resource name or of the animation's own name, so
// either can be used. States without an animation are passed over.
AnimationState* AnimatedModel::GetAnimationState(StringHash nameHash) const
{
    for (const SharedPtr<AnimationState>& state : animationStates_)
    {
        Animation* animation = state->GetAnimation();
        if (animation && (animation->GetNameHash() == nameHash || animation->GetAnimationNameHash() == nameHash))
            return state;
    }
    return nullptr;
}

AnimationState* AnimatedModel::GetAnimationState(unsigned index) const
{
    return index < animationStates_.Size() ? animationStates_[index].Get() : nullptr;
}

// A null animation removes the first state that has none, such as the empty ones
// SetAnimationStatesAttr can create. Otherwise the first state whose animation matches the name
// hash goes.
void AnimatedModel::RemoveAnimationState(Animation* animation)
{
    if (animation)
    {
        RemoveAnimationState(animation->GetNameHash());
        return;
    }
    for (unsigned i = 0; i < animationStates_.Size(); ++i)
    {
        if (!animationStates_[i]->GetAnimation())
        {
            RemoveAnimationState(i);
            return;
        }
    }
}

void AnimatedModel::RemoveAnimationState(const String& name)
{
    RemoveAnimationState(StringHash(name));
}

void AnimatedModel::RemoveAnimationState(StringHash nameHash)
{
    for (unsigned i = 0; i < animationStates_.Size(); ++i)
    {
        Animation* animation = animationStates_[i]->GetAnimation();
        if (animation && (animation->GetNameHash() == nameHash || animation->GetAnimationNameHash() == nameHash))
        {
            RemoveAnimationState(i);
            return;
        }
    }
}

void AnimatedModel::RemoveAnimationState(AnimationState* state)
{
    for (unsigned i = 0; i < animationStates_.Size(); ++i)
    {
        if (animationStates_[i] == state)
        {
            RemoveAnimationState(i);
            return;
        }
    }
}

// The other overloads end here. The state releases its bones before it leaves the list, since
// others may still hold it, and the pose is marked dirty so that its influence disappears. An
// index out of range is ignored.
void AnimatedModel::RemoveAnimationState(unsigned index)
{
    if (index >= animationStates_.Size())
        return;
    animationStates_[index]->ReleaseBones();
    animationStates_.Erase(index);
    MarkAnimationDirty();
}

// An empty list returns early and leaves the pose clean, so resetting a model without states costs
// no animation update.
void AnimatedModel::RemoveAllAnimationStates()
{
    if (animationStates_.Empty())
        return;
    for (const SharedPtr<AnimationState>& state : animationStates_)
        state->ReleaseBones();
    animationStates_.Clear();
    MarkAnimationDirty();
}

// Only the master applies states, so the request is ignored on the others. Marking for update is
// what brings Update round to do the work.
void AnimatedModel::MarkAnimationDirty()
{
    if (!isMaster_)
        return;
    animationDirty_ = true;
    MarkForUpdate();
}

// Sorting is put off until UpdateAnimation, so several layer changes in one frame cost one sort.
void AnimatedModel::MarkAnimationOrderDirty()
{
    if (!isMaster_)
        return;
    animationOrderDirty_ = true;
    MarkForUpdate();
}

// A higher bias makes the LOD timer run faster and the animation update more often; 0 turns the
// distance-based throttling off.
void AnimatedModel::SetAnimationLodBias(float bias)
{
    // A NaN compares false and becomes 0.
    animationLodBias_ = bias > 0.0f ? bias : 0.0f;
    MarkNetworkUpdate();
}

void AnimatedModel::SetUpdateInvisible(bool enable)
{
    updateInvisible_ = enable;
    MarkNetworkUpdate();
}

// Rebuilds the pose: the bones are reset and the states applied in layer order. Distant models do
// this less often, through the LOD timer. A return from the timer check leaves the dirty flags
// set, so the work stays pending.
void AnimatedModel::UpdateAnimation(const FrameInfo& frame)
{
    if (animationLodBias_ > 0.0f && animationLodDistance_ > 0.0f)
    {
        if (animationLodTimer_ >= 0.0f)
        {
            // The timer gathers scaled time until it reaches the LOD distance, and the remainder
            // is kept so that the average rate stays right. With a distance of 10, a timer at 9
            // and a step of 4, 13 passes the limit, the pose updates and 3 remains; the next step
            // gives 7 and waits.
            animationLodTimer_ += animationLodBias_ * frame.timeStep_ * ANIMATION_LOD_BASESCALE;
            if (animationLodTimer_ >= animationLodDistance_)
                animationLodTimer_ = fmodf(animationLodTimer_, animationLodDistance_);
            else
                return;
        }
        else
            animationLodTimer_ = 0.0f;
    }

    if (animationOrderDirty_)
    {
        Sort(animationStates_.Begin(), animationStates_.End(), CompareAnimationOrder);
        animationOrderDirty_ = false;
    }

    if (isMaster_)
    {
        // States blend onto the initial pose; without the reset, the result of the last update
        // would leak into this one.
        skeleton_.ResetSilent();
        // A state may go inside Apply (through a handler of its nodes); hold them all.
        Vector<SharedPtr<AnimationState>> states = animationStates_;
        for (const SharedPtr<AnimationState>& state : states)
            state->Apply();
        // The box is computed after the bones have moved and been marked dirty, because
        // UpdateBoneBoundingBox also clears the flag that OnMarkedDirty raises for a moved bone.
        if (node_)
            node_->MarkDirty();
        UpdateBoneBoundingBox();
    }
    animationDirty_ = false;
}

// Computes each bone's skin matrix as its node's world transform times the offset matrix. A bone
// without a node falls back to the model's transform, so its vertices stay with the model. Results
// are copied to each geometry slot that uses the bone.
void AnimatedModel::UpdateSkinning()
{
    const Matrix3x4& world = node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    const Vector<Bone>& bones = skeleton_.GetBones();
    const bool perGeometry = !geometrySkinMatrixPtrs_.Empty();
    for (unsigned i = 0; i < bones.Size() && i < skinMatrices_.Size(); ++i)
    {
        const Bone& bone = bones[i];
        Node* boneNode = bone.node_;
        skinMatrices_[i] = boneNode ? boneNode->GetWorldTransform() * bone.offsetMatrix_ : world;
        if (perGeometry)
        {
            for (Matrix3x4* dest : geometrySkinMatrixPtrs_[i])
                *dest = skinMatrices_[i];
        }
    }
    skinningDirty_ = false;
}

// Builds the short matrix lists for geometries that use only some bones, and for each bone the
// list of slots to fill. For a mapping of 5, 2, bone 5 writes to slot 0 of that geometry and bone
// 2 to slot 1. Without a mapping both lists stay empty and UpdateSkinning skips the copying.
void AnimatedModel::SetGeometryBoneMappings()
{
    geometrySkinMatrices_.Clear();
    geometrySkinMatrixPtrs_.Clear();

    bool hasMapping = false;
    for (const PODVector<unsigned>& mapping : geometryBoneMappings_)
    {
        if (!mapping.Empty())
            hasMapping = true;
    }
    if (!hasMapping)
        return;

    const unsigned numBones = skeleton_.GetNumBones();
    geometrySkinMatrices_.Resize(geometryBoneMappings_.Size());
    for (unsigned i = 0; i < geometryBoneMappings_.Size(); ++i)
    {
        // Each list gets its final size before pointers into it are taken below; a later resize
        // would leave them dangling.
        geometrySkinMatrices_[i].Resize(geometryBoneMappings_[i].Size());
        for (Matrix3x4& matrix : geometrySkinMatrices_[i])
            matrix = Matrix3x4::IDENTITY;
    }
    geometrySkinMatrixPtrs_.Resize(numBones);
    for (unsigned i = 0; i < geometryBoneMappings_.Size(); ++i)
    {
        const PODVector<unsigned>& mapping = geometryBoneMappings_[i];
        for (unsigned j = 0; j < mapping.Size(); ++j)
        {
            // A damaged model may name bones it does not have; those entries keep their identity matrix.
            if (mapping[j] < numBones)
                geometrySkinMatrixPtrs_[mapping[j]].Push(&geometrySkinMatrices_[i][j]);
        }
    }
}

// Clamps the weight to 0..1 and marks the morphs for UpdateMorphs. Vertex buffers are cloned only
// at the first positive weight, so models that never morph share the model's buffers. The master
// passes the weight on by name, since the other models may number their morphs differently; they
// do not pass it on again, which ends the chain.
void AnimatedModel::SetMorphWeight(unsigned index, float weight)
{
    if (index >= morphs_.Size())
        return;
    if (weight > 0.0f && morphVertexBuffers_.Empty())
        CloneGeometries();

    weight = Clamp(weight, 0.0f, 1.0f);
    if (weight == morphs_[index].weight_)
        return;
    morphs_[index].weight_ = weight;

    if (isMaster_)
    {
        PODVector<AnimatedModel*> others;
        GetOtherModels(others);
        for (AnimatedModel* other : others)
        {
            if (!other->isMaster_)
                other->SetMorphWeight(morphs_[index].nameHash_, weight);
        }
    }
    MarkMorphsDirty();
    MarkNetworkUpdate();
}

void AnimatedModel::SetMorphWeight(const String& name, float weight)
{
    for (unsigned i = 0; i < morphs_.Size(); ++i)
    {
        if (morphs_[i].name_ == name)
        {
            SetMorphWeight(i, weight);
            return;
        }
    }
}

// Sets the first morph with this name hash. A model without such a morph ignores the call, which
// lets the master send its weights to all models on the node.
void AnimatedModel::SetMorphWeight(StringHash nameHash, float weight)
{
    for (unsigned i = 0; i < morphs_.Size(); ++i)
    {
        if (morphs_[i].nameHash_ == nameHash)
        {
            SetMorphWeight(i, weight);
            return;
        }
    }
}

// Sets all weights to 0 here and, from the master, on the other models too. Cloned buffers are
// kept and return to the original shape at the next UpdateMorphs.
void AnimatedModel::ResetMorphWeights()
{
    for (ModelMorph& morph : morphs_)
        morph.weight_ = 0.0f;
    if (isMaster_)
    {
        PODVector<AnimatedModel*> others;
        GetOtherModels(others);
        for (AnimatedModel* other : others)
        {
            if (!other->isMaster_)
                other->ResetMorphWeights();
        }
    }
    MarkMorphsDirty();
    MarkNetworkUpdate();
}

float AnimatedModel::GetMorphWeight(unsigned index) const
{
    return index < morphs_.Size() ? morphs_[index].weight_ : 0.0f;
}

float AnimatedModel::GetMorphWeight(const String& name) const
{
    for (const ModelMorph& morph : morphs_)
    {
        if (morph.name_ == name)
            return morph.weight_;
    }
    return 0.0f;
}

// An unknown morph reads as 0, the same as one that is switched off.
float AnimatedModel::GetMorphWeight(StringHash nameHash) const
{
    for (const ModelMorph& morph : morphs_)
    {
        if (morph.nameHash_ == nameHash)
            return morph.weight_;
    }
    return 0.0f;
}

// Gives this component its own copies of the vertex elements that morphs change, so that morphing
// does not alter the shared model. Geometries are cloned too, because they must refer to the new
// buffers; index buffers and buffers without a morph range are still shared.
void AnimatedModel::CloneGeometries()
{
    if (!model_)
        return;
    const Vector<SharedPtr<VertexBuffer>>& originalBuffers = model_->GetVertexBuffers();
    HashMap<VertexBuffer*, SharedPtr<VertexBuffer>> clonedBuffers;
    morphVertexBuffers_.Resize(originalBuffers.Size());

    for (unsigned i = 0; i < originalBuffers.Size(); ++i)
    {
        VertexBuffer* original = originalBuffers[i];
        if (!original || !model_->GetMorphRangeCount(i))
        {
            // The empty slot keeps indices equal to those of the model's buffers, which
            // UpdateMorphs relies on.
            morphVertexBuffers_[i].Reset();
            continue;
        }
        SharedPtr<VertexBuffer> clone(new VertexBuffer(context_));
        clone->SetShadowed(true);
        // Only elements that some morph changes and the original has are copied. If the morphs
        // touch position and normal, texture coordinates are still read from the original buffer.
        clone->SetSize(original->GetVertexCount(), morphElementMask_ & original->GetElementMask(), true);
        void* dest = clone->Lock(0, original->GetVertexCount());
        if (dest && original->GetShadowData())
        {
            CopyMorphVertices(dest, original->GetShadowData(), original->GetVertexCount(), clone, original);
            clone->Unlock();
        }
        else if (dest)
            clone->Unlock();
        clonedBuffers[original] = clone;
        morphVertexBuffers_[i] = clone;
    }

    for (unsigned i = 0; i < geometries_.Size(); ++i)
    {
        for (unsigned j = 0; j < geometries_[i].Size(); ++j)
        {
            SharedPtr<Geometry> original = geometries_[i][j];
            if (!original)
                continue;
            SharedPtr<Geometry> clone(new Geometry(context_));
            // Each copy follows its source: the later stream wins for the elements both have.
            Vector<SharedPtr<VertexBuffer>> buffers;
            for (const SharedPtr<VertexBuffer>& buffer : original->GetVertexBuffers())
            {
                // With buffers A and B where only A has morphs, the clone gets A, A's copy, B.
                buffers.Push(buffer);
                auto it = clonedBuffers.Find(buffer.Get());
                if (it != clonedBuffers.End())
                    buffers.Push(it->second_);
            }
            clone->SetNumVertexBuffers(buffers.Size());
            for (unsigned k = 0; k < buffers.Size(); ++k)
                clone->SetVertexBuffer(k, buffers[k]);
            clone->SetIndexBuffer(original->GetIndexBuffer());
            clone->SetDrawRange(original->GetPrimitiveType(), original->GetIndexStart(), original->GetIndexCount(),
                                true);
            clone->SetLodDistance(original->GetLodDistance());
            geometries_[i][j] = clone;
        }
    }

    // The LOD setup is done again because the geometries it refers to have been replaced by their
    // clones.
    ResetLodLevels();
    MarkMorphsDirty();
}

// Writes the morphed vertices into the cloned buffers. Each range is first restored from the
// original and the weighted deltas are then added, so results depend on the current weights only
// and do not build up from call to call. Without a graphics subsystem the dirty flag stays set and
// the work waits.
void AnimatedModel::UpdateMorphs()
{
    if (!GetSubsystem<Graphics>())
        return;

    if (!morphs_.Empty() && model_)
    {
        const Vector<SharedPtr<VertexBuffer>>& originalBuffers = model_->GetVertexBuffers();
        for (unsigned i = 0; i < morphVertexBuffers_.Size() && i < originalBuffers.Size(); ++i)
        {
            VertexBuffer* buffer = morphVertexBuffers_[i];
            VertexBuffer* original = originalBuffers[i];
            if (!buffer || !original || !original->GetShadowData())
                continue;
            unsigned morphStart = model_->GetMorphRangeStart(i);
            unsigned morphCount = model_->GetMorphRangeCount(i);
            void* dest = buffer->Lock(morphStart, morphCount);
            if (!dest)
                continue;
            // The clone is locked from morphStart on, so the source must be moved on by the same
            // number of vertices. The size_t cast keeps the byte offset from being computed in 32
            // bits on 64-bit platforms.
            CopyMorphVertices(dest, original->GetShadowData() + (size_t)morphStart * original->GetVertexSize(),
                              morphCount, buffer, original);
            for (const ModelMorph& morph : morphs_)
            {
                if (morph.weight_ <= 0.0f)
                    continue;
                auto it = morph.buffers_.Find(i);
                if (it != morph.buffers_.End())
                    ApplyMorph(buffer, dest, morphStart, morphCount, it->second_, morph.weight_);
            }
            buffer->Unlock();
        }
    }
    morphsDirty_ = false;
}

// Copies the elements both buffers share, tightly packed as position, normal, tangent. With all
// three a copied vertex takes 3 + 3 + 4 floats, or 40 bytes, whatever the source vertex size. The
// position is read from the start of the source vertex, so it must be the first element there.
void AnimatedModel::CopyMorphVertices(void* dest, const void* src, unsigned vertexCount, VertexBuffer* destBuffer,
                                      VertexBuffer* srcBuffer)
{
    const unsigned mask = destBuffer->GetElementMask() & srcBuffer->GetElementMask();
    const unsigned normalOffset = srcBuffer->GetElementOffset(SEM_NORMAL);
    const unsigned tangentOffset = srcBuffer->GetElementOffset(SEM_TANGENT);
    const unsigned vertexSize = srcBuffer->GetVertexSize();
    auto* destFloats = static_cast<float*>(dest);
    const auto* srcBytes = static_cast<const unsigned char*>(src);

    for (unsigned i = 0; i < vertexCount; ++i, srcBytes += vertexSize)
    {
        if (mask & MASK_POSITION)
        {
            memcpy(destFloats, srcBytes, 3 * sizeof(float));
            destFloats += 3;
        }
        if (mask & MASK_NORMAL)
        {
            memcpy(destFloats, srcBytes + normalOffset, 3 * sizeof(float));
            destFloats += 3;
        }
        if (mask & MASK_TANGENT)
        {
            // The tangent has a fourth component, which is copied but not touched by ApplyMorph,
            // so it keeps its original value.
            memcpy(destFloats, srcBytes + tangentOffset, 4 * sizeof(float));
            destFloats += 4;
        }
    }
}

// Adds one morph's deltas, scaled by weight, to the locked range. Each record holds a vertex index
// followed by three floats for each element in the morph's mask. A value of 1.0 with a delta of
// 0.5 and a weight of 0.4 becomes 1.2.
void AnimatedModel::ApplyMorph(VertexBuffer* buffer, void* destVertexData, unsigned rangeStart, unsigned rangeCount,
                               const VertexBufferMorph& morph, float weight)
{
    const unsigned mask = buffer->GetElementMask() & morph.elementMask_ & MORPH_ELEMENTS;
    const unsigned normalOffset = buffer->GetElementOffset(SEM_NORMAL);
    const unsigned tangentOffset = buffer->GetElementOffset(SEM_TANGENT);
    const unsigned vertexSize = buffer->GetVertexSize();
    // Records follow the morph's own layout, whatever the buffer holds.
    const unsigned recordSize = GetMorphRecordSize(morph.elementMask_);
    const unsigned char* record = morph.morphData_.Get();
    if (!record || !recordSize)
        return;
    // The record count is limited by the size of the data, so a vertex count that is too large
    // does not cause reads past its end.
    const unsigned numRecords = Min(morph.vertexCount_, morph.dataSize_ / recordSize);
    auto* dest = static_cast<unsigned char*>(destVertexData);

    for (unsigned n = 0; n < numRecords; ++n, record += recordSize)
    {
        unsigned vertexIndex;
        // Copying with memcpy avoids reading through a misaligned pointer, as the data is a plain
        // byte array.
        memcpy(&vertexIndex, record, sizeof vertexIndex);
        // The destination starts at rangeStart, so indices outside the range must be skipped. With
        // start 100 and count 50, vertex 120 lands at position 20, while 99 and 150 are dropped.
        // The first test also keeps the unsigned subtraction from wrapping.
        if (vertexIndex < rangeStart || vertexIndex - rangeStart >= rangeCount)
            continue;
        unsigned char* vertex = dest + (size_t)(vertexIndex - rangeStart) * vertexSize;
        const unsigned char* delta = record + sizeof vertexIndex;
        const std::pair<unsigned, unsigned> elements[] = {
            {MASK_POSITION, 0}, {MASK_NORMAL, normalOffset}, {MASK_TANGENT, tangentOffset}};
        for (const auto& element : elements)
        {
            if (!(morph.elementMask_ & element.first))
                continue;
            if (mask & element.first)
            {
                float values[3];
                float add[3];
                memcpy(values, vertex + element.second, sizeof values);
                memcpy(add, delta, sizeof add);
                for (unsigned c = 0; c < 3; ++c)
                    values[c] += add[c] * weight;
                memcpy(vertex + element.second, values, sizeof values);
            }
            // The step is taken even when the buffer lacks the element, so that the next delta is
            // read from its right place in the record.
            delta += 3 * sizeof(float);
        }
    }
}

// The same model object now has new contents. model_ is reset first, or SetModel would see no
// change and return; the local pointer keeps the model alive meanwhile. Morph weights start again
// from 0.
void AnimatedModel::HandleModelReloadFinished(StringHash eventType, VariantMap& eventData)
{
    SharedPtr<Model> currentModel(model_);
    model_.Reset();
    SetModel(currentModel, true);
}

// An empty name or a missing resource cache clears the model. Bones are created at once except
// during loading, where ApplyAttributes first looks for the saved nodes.
void AnimatedModel::SetModelAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    Model* model = cache && !value.name_.Empty() ? cache->GetResource<Model>(value.name_) : nullptr;
    SetModel(model, !loading_);
}

ResourceRef AnimatedModel::GetModelAttr() const
{
    return StaticModel::GetModelAttr();
}

// Values that are not bool count as false. Bones beyond the end of the list keep their flag, and
// extra values are ignored.
void AnimatedModel::SetBonesEnabledAttr(const VariantVector& value)
{
    Vector<Bone>& bones = skeleton_.GetModifiableBones();
    for (unsigned i = 0; i < bones.Size() && i < value.Size(); ++i)
        bones[i].animated_ = value[i].GetType() == VAR_BOOL && value[i].GetBool();
}

VariantVector AnimatedModel::GetBonesEnabledAttr() const
{
    VariantVector ret;
    for (const Bone& bone : skeleton_.GetBones())
        ret.Push(bone.animated_);
    return ret;
}

// The list holds the number of states, then six values for each: animation, start bone name,
// looped, weight, time and layer, in the order GetAnimationStatesAttr writes them. The count comes
// from saved data, so it is clamped before memory is reserved.
void AnimatedModel::SetAnimationStatesAttr(const VariantVector& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    RemoveAllAnimationStates();
    unsigned index = 0;
    int numStates = index < value.Size() ? value[index++].GetInt() : 0;
    numStates = Clamp(numStates, 0, MAX_ANIMATION_STATES);
    animationStates_.Reserve((unsigned)numStates);

    while (numStates--)
    {
        // All six values must be present. One state needs a list of 7: index is 1 and 1 + 5 = 6 is
        // below 7. With only 6 elements the test fails, and since index does not move on, the
        // states after it are empty as well.
        if (index + ANIMATION_STATE_ATTR_ENTRIES - 1 < value.Size())
        {
            const ResourceRef& animRef = value[index++].GetResourceRef();
            Animation* animation =
                cache && !animRef.name_.Empty() ? cache->GetResource<Animation>(animRef.name_) : nullptr;
            SharedPtr<AnimationState> state(new AnimationState(this, animation));
            // The state is kept even without an animation, so the number of states and their order
            // match the saved list.
            animationStates_.Push(state);
            const Variant& boneName = value[index++];
            state->SetStartBone(boneName.GetType() == VAR_STRING ? skeleton_.GetBone(boneName.GetString())
                                                                 : nullptr);
            const Variant& looped = value[index++];
            state->SetLooped(looped.GetType() == VAR_BOOL && looped.GetBool());
            state->SetWeight(value[index++].GetFloat());
            state->SetTime(value[index++].GetFloat());
            state->SetLayer((unsigned char)value[index++].GetInt());
        }
        else
        {
            // Too short for this state: an empty one keeps the count.
            animationStates_.Push(SharedPtr<AnimationState>(new AnimationState(this, nullptr)));
        }
    }

    if (!animationStates_.Empty())
    {
        MarkAnimationDirty();
        MarkAnimationOrderDirty();
    }
}

// Writes the layout that SetAnimationStatesAttr reads; two states give 1 + 2 * 6 = 13 values. A
// missing animation or start bone is written as an empty name, which keeps the six-value rhythm.
VariantVector AnimatedModel::GetAnimationStatesAttr() const
{
    VariantVector ret;
    ret.Reserve(animationStates_.Size() * ANIMATION_STATE_ATTR_ENTRIES + 1);
    ret.Push((int)animationStates_.Size());
    for (const SharedPtr<AnimationState>& state : animationStates_)
    {
        Animation* animation = state->GetAnimation();
        Bone* startBone = state->GetStartBone();
        ret.Push(ResourceRef(Animation::GetTypeStatic(), animation ? animation->GetName() : String::EMPTY));
        ret.Push(startBone ? startBone->name_ : String::EMPTY);
        ret.Push(state->IsLooped());
        ret.Push(state->GetWeight());
        ret.Push(state->GetTime());
        ret.Push((int)state->GetLayer());
    }
    return ret;
}

// Each byte is one weight in morph order, with 255 as full weight; 51 gives 0.2. Bytes beyond the
// last morph are ignored by SetMorphWeight.
void AnimatedModel::SetMorphsAttr(const PODVector<unsigned char>& value)
{
    for (unsigned i = 0; i < value.Size(); ++i)
        SetMorphWeight(i, value[i] / 255.0f);
}

// Packs each weight into a byte by cutting off the fraction, so 0.5 becomes 127. The result refers
// to a buffer kept in the component, which the next call overwrites, so a caller that needs the
// data longer must copy it.
const PODVector<unsigned char>& AnimatedModel::GetMorphsAttr() const
{
    attrBuffer_.Clear();
    for (const ModelMorph& morph : morphs_)
        attrBuffer_.WriteUByte((unsigned char)(morph.weight_ * 255.0f));
    return attrBuffer_.GetBuffer();
}

}
