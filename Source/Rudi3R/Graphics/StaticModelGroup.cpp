/*
 * Draws one set of batches at the transforms of many nodes. A change to the instance list rewrites
 * the stored IDs, resizes the transform array and marks the group dirty. The transforms themselves
 * are collected in OnWorldBoundingBoxUpdate, together with the union box, so the drawing,
 * occlusion and ray code asks for the world box before it reads them. Loading takes two steps:
 * SetNodeIDsAttr only records IDs, and ApplyAttributes later resolves them to nodes and starts
 * listening.
 */
#include "Rudi3R/Graphics/StaticModelGroup.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

namespace Rudi3R
{

StaticModelGroup::StaticModelGroup(Context* context)
    : StaticModel(context), numWorldTransforms_(0), nodeIDsDirty_(false)
{
    // Puts the count element in place, so an empty group stores [0] and not an empty list.
    UpdateNodeIDs();
}

StaticModelGroup::~StaticModelGroup() = default;

void StaticModelGroup::RegisterObject(Context* context)
{
    using ClassName = StaticModelGroup;
    context->RegisterFactory<StaticModelGroup>(GEOMETRY_CATEGORY);
    RUDI3R_COPY_BASE_ATTRIBUTES(StaticModel);
    RUDI3R_ACCESSOR_ATTRIBUTE("Instance Nodes", GetNodeIDsAttr, SetNodeIDsAttr, VariantVector,
                              Variant::emptyVariantVector, AM_DEFAULT | AM_NODEIDVECTOR);
}

void StaticModelGroup::ApplyAttributes()
{
    // Attributes may be applied for reasons that have nothing to do with the instances; without
    // this test each time would rebuild the list and its listeners.
    if (!nodeIDsDirty_)
        return;

    // Has to come before the clear, since it walks the list to find the nodes to leave.
    StopListening();
    instanceNodes_.Clear();

    Scene* scene = GetScene();
    if (scene)
    {
        // Element 0 is the count; the IDs the scene loader rewrote follow it.
        for (unsigned i = 1; i < nodeIDsAttr_.Size(); ++i)
        {
            // An ID with no node in the scene is dropped, so the list can end up shorter than the
            // stored count.
            Node* node = scene->GetNode(nodeIDsAttr_[i].GetUInt());
            if (node)
            {
                node->AddListener(this);
                instanceNodes_.Push(WeakPtr<Node>(node));
            }
        }
    }

    // The box update writes into this array by index and does not grow it, so there must be room
    // for every entry. The count stays zero until that update has run.
    worldTransforms_.Resize(instanceNodes_.Size());
    numWorldTransforms_ = 0;
    nodeIDsDirty_ = false;
    OnMarkedDirty(node_);
}

void StaticModelGroup::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    if ((int)query.level_ < 0)
    {
        Drawable::ProcessRayQuery(query, results);
        return;
    }

    // Asking for the box also refreshes the transform count when the group is dirty, so this comes
    // before the count is tested. A miss on the union box rules out every instance at once.
    const BoundingBox& worldBox = GetWorldBoundingBox();
    if (query.ray_.HitDistance(worldBox) >= query.maxDistance_ || !numWorldTransforms_)
        return;

    for (unsigned i = 0; i < numWorldTransforms_; ++i)
    {
        const Matrix3x4& transform = worldTransforms_[i];
        // Tests go from coarse to fine, and each finer one replaces the distance only if the
        // coarser one hit. A miss at any stage leaves a distance that the final comparison
        // rejects.
        float distance = query.ray_.HitDistance(boundingBox_.Transformed(transform));
        Vector3 normal = -query.ray_.direction_;

        if (query.level_ >= RAY_OBB && distance < query.maxDistance_)
        {
            Ray localRay = query.ray_.Transformed(transform.Inverse());
            distance = localRay.HitDistance(boundingBox_);

            if (query.level_ == RAY_TRIANGLE && distance < query.maxDistance_)
            {
                distance = M_INFINITY;
                for (const SourceBatch& batch : batches_)
                {
                    if (!batch.geometry_)
                        continue;
                    Vector3 geometryNormal = Vector3::ZERO;
                    float geometryDistance = batch.geometry_->GetHitDistance(localRay, &geometryNormal);
                    if (geometryDistance < query.maxDistance_ && geometryDistance < distance)
                    {
                        distance = geometryDistance;
                        normal = (transform * Vector4(geometryNormal, 0.0f)).Normalized();
                    }
                }
            }
        }

        // The index counts transforms, not entries of the instance list: with three instances and
        // the second disabled, a hit on the third reports 1.
        if (distance < query.maxDistance_)
            PushRayResult(query, results, distance, normal, Vector2::ZERO, i);
    }
}

void StaticModelGroup::UpdateBatches(const FrameInfo& frame)
{
    // Distances and LOD as for one model; the box they start from is the union of the instances.
    StaticModel::UpdateBatches(frame);

    // A batch with no transforms is skipped by the views, so a group without live, enabled instances draws nothing.
    const Matrix3x4* transforms = numWorldTransforms_ ? &worldTransforms_[0] : &Matrix3x4::IDENTITY;
    for (SourceBatch& batch : batches_)
    {
        // Replaces the single-node pointer left by SetModel. It is set again on every update
        // because resizing the transform array can move its storage.
        batch.worldTransform_ = transforms;
        batch.numWorldTransforms_ = numWorldTransforms_;
    }
}

unsigned StaticModelGroup::GetNumOccluderTriangles()
{
    // Called for its side effect: a dirty group collects its transforms and their count here, and
    // the sum below depends on that count.
    GetWorldBoundingBox();
    unsigned triangles = 0;
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        Geometry* geometry = GetLodGeometry(i, occlusionLodLevel_);
        if (!geometry)
            continue;
        Material* material = batches_[i].material_;
        if (material && !material->GetOcclusion())
            continue;
        // Every instance draws the whole geometry: 36 indices at 10 instances give 360 / 3 = 120
        // triangles.
        triangles += geometry->GetIndexCount() * numWorldTransforms_ / 3;
    }
    return triangles;
}

bool StaticModelGroup::DrawOcclusion(OcclusionBuffer* buffer)
{
    GetWorldBoundingBox();
    // Instances form the outer loop, so if the buffer refuses triangles, the instances before that
    // point have had all their batches offered.
    for (unsigned k = 0; k < numWorldTransforms_; ++k)
    {
        for (unsigned i = 0; i < batches_.Size(); ++i)
        {
            OccluderGeometryData data;
            Geometry* geometry = GetLodGeometry(i, occlusionLodLevel_);
            if (!GetOccluderGeometryData(buffer, geometry, batches_[i].material_, data) || !data.indexData)
                continue;
            if (!buffer->AddTriangles(worldTransforms_[k], data.vertexData, data.vertexSize, data.indexData,
                                      data.indexSize, geometry->GetIndexStart(), geometry->GetIndexCount()))
                return false;
        }
    }
    return true;
}

void StaticModelGroup::AddInstanceNode(Node* node)
{
    if (!node)
        return;
    WeakPtr<Node> instance(node);
    if (instanceNodes_.Contains(instance))
        return;

    node->AddListener(this);
    instanceNodes_.Push(instance);
    // Makes room for the new entry's transform before the dirty mark can lead to a box update that
    // writes it.
    UpdateNodeIDs();
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void StaticModelGroup::RemoveInstanceNode(Node* node)
{
    if (!node)
        return;

    node->RemoveListener(this);
    WeakPtr<Node> instance(node);
    instanceNodes_.Remove(instance);
    UpdateNodeIDs();
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void StaticModelGroup::RemoveAllInstanceNodes()
{
    StopListening();
    instanceNodes_.Clear();
    UpdateNodeIDs();
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

Node* StaticModelGroup::GetInstanceNode(unsigned index) const
{
    return index < instanceNodes_.Size() ? instanceNodes_[index].Get() : nullptr;
}

void StaticModelGroup::SetNodeIDsAttr(const VariantVector& value)
{
    nodeIDsAttr_.Clear();
    if (value.Empty())
        nodeIDsAttr_.Push((int)0);
    else
    {
        // The stored list is made to fit its count: [3, 7, 9] becomes [3, 7, 9, 0], and [1, 7, 9]
        // becomes [1, 7].
        unsigned count = value[0].GetUInt();
        // The missing IDs are padded, so a damaged count alone would make the stored value that long.
        if (count > MAX_INSTANCE_NODES)
        {
            RUDI3R_LOGWARNING("Instance Nodes count " + String(count) + " cut to " + String(MAX_INSTANCE_NODES));
            count = MAX_INSTANCE_NODES;
        }
        nodeIDsAttr_.Reserve(count + 1);
        nodeIDsAttr_.Push((int)count);
        for (unsigned i = 1; i <= count; ++i)
            nodeIDsAttr_.Push((int)(i < value.Size() ? value[i].GetUInt() : 0));
    }
    // The nodes named here may not have been created yet during loading, so the lookup is left to
    // ApplyAttributes.
    nodeIDsDirty_ = true;
}

void StaticModelGroup::OnNodeSetEnabled(Node* node)
{
    // Enabling a node moves nothing, but it changes which transforms the box update collects, so
    // the group has to be marked dirty.
    Drawable::OnMarkedDirty(node);
}

void StaticModelGroup::OnWorldBoundingBoxUpdate()
{
    BoundingBox worldBox;
    numWorldTransforms_ = 0;
    for (const WeakPtr<Node>& instance : instanceNodes_)
    {
        Node* node = instance.Get();
        if (!node || !node->IsEnabled())
            continue;
        const Matrix3x4& transform = node->GetWorldTransform();
        // Live transforms are packed at the front, giving the batches one unbroken run. There is
        // no bounds check: whatever changes the instance list must also resize this array.
        worldTransforms_[numWorldTransforms_++] = transform;
        worldBox.Merge(boundingBox_.Transformed(transform));
    }
    worldBoundingBox_ = worldBox;
}

void StaticModelGroup::UpdateNodeIDs()
{
    nodeIDsAttr_.Clear();
    nodeIDsAttr_.Push((int)instanceNodes_.Size());
    worldTransforms_.Resize(instanceNodes_.Size());
    // Positions in the old array may no longer match the list, so nothing counts as valid until
    // the next box update. A destroyed node is stored as ID 0, which keeps the count true: [3, 12,
    // 0, 15].
    numWorldTransforms_ = 0;
    for (const WeakPtr<Node>& instance : instanceNodes_)
        nodeIDsAttr_.Push((int)(instance ? instance->GetID() : 0));
}

void StaticModelGroup::StopListening()
{
    for (const WeakPtr<Node>& instance : instanceNodes_)
    {
        // Expired entries have no node left to detach from.
        if (instance)
            instance->RemoveListener(this);
    }
}

}
