#pragma once

// A static model drawn at the world transforms of other scene nodes, the instance nodes, as one drawable: each batch
// reaches the view once with the array of instance transforms. The instance nodes are held weakly (a destroyed one
// stays as an expired entry, skipped everywhere) and listened to, so moving, enabling or disabling one marks the
// group dirty. The group's own node contributes neither a transform nor bounds. Scene files store the instances as
// "Instance Nodes", [count, id...]; a stored count above MAX_INSTANCE_NODES is cut to it with a warning.
// Engine main thread only; created by the factory and owned by its node.

#include "Rudi3R/Graphics/StaticModel.h"

namespace Rudi3R
{

/// The most instance nodes a stored "Instance Nodes" value may name.
static const unsigned MAX_INSTANCE_NODES = 65536;

class StaticModelGroup : public StaticModel
{
    RUDI3R_OBJECT(StaticModelGroup, StaticModel)

public:
    explicit StaticModelGroup(Context* context);
    ~StaticModelGroup() override;
    /// The static model's 15 attributes, then "Instance Nodes".
    static void RegisterObject(Context* context);

    /// Resolves the stored node IDs after a scene load.
    void ApplyAttributes() override;
    /// One result per instance hit; sub-object is the instance's index among the live, enabled ones.
    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    void UpdateBatches(const FrameInfo& frame) override;
    unsigned GetNumOccluderTriangles() override;
    bool DrawOcclusion(OcclusionBuffer* buffer) override;

    /// A null node, or one already an instance, changes nothing.
    void AddInstanceNode(Node* node);
    void RemoveInstanceNode(Node* node);
    void RemoveAllInstanceNodes();

    /// Expired entries included.
    unsigned GetNumInstanceNodes() const { return instanceNodes_.Size(); }
    /// Null past the end or for a destroyed node.
    Node* GetInstanceNode(unsigned index) const;
    /// The transforms of the live, enabled instances, as of the last world box update.
    unsigned GetNumWorldTransforms() const { return numWorldTransforms_; }
    const PODVector<Matrix3x4>& GetWorldTransforms() const { return worldTransforms_; }

    void SetNodeIDsAttr(const VariantVector& value);
    const VariantVector& GetNodeIDsAttr() const { return nodeIDsAttr_; }

protected:
    void OnNodeSetEnabled(Node* node) override;
    void OnWorldBoundingBoxUpdate() override;

private:
    /// The stored value from the entries, and room for their transforms.
    void UpdateNodeIDs();
    void StopListening();

    Vector<WeakPtr<Node>> instanceNodes_;
    PODVector<Matrix3x4> worldTransforms_;
    VariantVector nodeIDsAttr_;
    unsigned numWorldTransforms_;
    bool nodeIDsDirty_;
};

}
