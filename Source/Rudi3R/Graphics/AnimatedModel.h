#pragma once

// The drawable of skinned models: a static model that also owns a copy of the model's skeleton, one scene node per
// bone below its own node (the scene owns the nodes; the bones hold them weakly), the animation states it applies to
// those nodes, one skin matrix per bone (bone node world x offset, mirrored by address into per-geometry lists for
// geometries with bone mappings), its own morph weights with morphable copies of the vertex buffers the morphs touch,
// and a bounding box around the bones' collision shapes.
//
// Several animated models on one node share the bone nodes: the first one is the master, which alone creates the
// nodes, applies the animation, accepts animation states and sends "BoneHierarchyCreated"; the others find the
// nodes by name and take the master's world bounding box.
//
// Errors: "AnimatedModel not attached to a scene node, can not create bone nodes" (SetSkeleton with bone creation
// and no node; nothing changes), "Can not add animation state to non-master model" (null result). Damaged model data
// is skipped, never read or written out of range: bone mapping entries at or past the bone count, morph entries
// outside the buffer's morph range; a morph advances by its own record layout and applies only the elements both it
// and the buffer have. Engine main thread only; created by the factory and owned by its node.

#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/IO/VectorBuffer.h"

namespace Rudi3R
{

class VertexBuffer;

class AnimatedModel : public StaticModel
{
    RUDI3R_OBJECT(AnimatedModel, StaticModel)

public:
    /// Source batch geometry types: the batches draw with the node's transform, or with the skin matrices.
    static constexpr unsigned STATIC_GEOMETRY = GEOM_STATIC;
    static constexpr unsigned SKINNED_GEOMETRY = GEOM_SKINNED;
    /// GetUpdateGeometryType: nothing to do, main thread only, may run as a work item.
    static constexpr unsigned GEOMETRY_UPDATE_NONE = 0;
    static constexpr unsigned GEOMETRY_UPDATE_MAIN_THREAD = 1;
    static constexpr unsigned GEOMETRY_UPDATE_WORKER_THREAD = 2;

    explicit AnimatedModel(Context* context);
    ~AnimatedModel() override;
    /// Factory in "Geometry" and the 19 scene-file attributes, in file order.
    static void RegisterObject(Context* context);

    bool Load(Deserializer& source, bool setInstanceDefault = false) override;
    bool LoadXML(const XMLElement& source, bool setInstanceDefault = false) override;
    bool LoadJSON(const JSONValue& source, bool setInstanceDefault = false) override;
    /// Finds the bone nodes by name after a load.
    void ApplyAttributes() override;
    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;
    void OnMarkedDirty(Node* node) override;
    /// Bone hits (sub-object = bone index) at triangle level; the static model's test below it.
    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    void Update(const FrameInfo& frame) override;
    void UpdateBatches(const FrameInfo& frame) override;
    void UpdateGeometry(const FrameInfo& frame) override;
    /// 1 (main thread) for morphs or a forced animation update, 2 when only skinning is dirty, else 0.
    unsigned GetUpdateGeometryType() override;

    /// Builds the bones (with their nodes when createBones), copies the morphs and geometries.
    void SetModel(Model* model, bool createBones = true);
    void SetSkeleton(const Skeleton& skeleton, bool createBones);
    /// Looks the bone nodes up by name below the node; creates them when none exists.
    void AssignBoneNodes();
    void RemoveRootBone();
    void FinalizeBoneBoundingBoxes();
    void UpdateBoneBoundingBox();

    AnimationState* AddAnimationState(Animation* animation);
    AnimationState* GetAnimationState(Animation* animation) const;
    AnimationState* GetAnimationState(const String& name) const;
    /// Resource name hash or animation name hash.
    AnimationState* GetAnimationState(StringHash nameHash) const;
    AnimationState* GetAnimationState(unsigned index) const;
    unsigned GetNumAnimationStates() const { return animationStates_.Size(); }
    const Vector<SharedPtr<AnimationState>>& GetAnimationStates() const { return animationStates_; }
    void RemoveAnimationState(Animation* animation);
    void RemoveAnimationState(const String& name);
    void RemoveAnimationState(StringHash nameHash);
    void RemoveAnimationState(AnimationState* state);
    void RemoveAnimationState(unsigned index);
    void RemoveAllAnimationStates();
    /// Master only; queues the drawable for update.
    void MarkAnimationDirty();
    void MarkAnimationOrderDirty();

    /// At least 0 (NaN gives 0); 0 switches the animation LOD off.
    void SetAnimationLodBias(float bias);
    float GetAnimationLodBias() const { return animationLodBias_; }
    void SetUpdateInvisible(bool enable);
    bool GetUpdateInvisible() const { return updateInvisible_; }
    /// Applies the states when due (animation LOD).
    void UpdateAnimation(const FrameInfo& frame);
    void UpdateSkinning();

    /// Clamped to 0..1; the first positive weight clones the morphable geometry. Past the count does nothing.
    void SetMorphWeight(unsigned index, float weight);
    void SetMorphWeight(const String& name, float weight);
    void SetMorphWeight(StringHash nameHash, float weight);
    void ResetMorphWeights();
    float GetMorphWeight(unsigned index) const;
    float GetMorphWeight(const String& name) const;
    float GetMorphWeight(StringHash nameHash) const;
    unsigned GetNumMorphs() const { return morphs_.Size(); }
    const Vector<ModelMorph>& GetMorphs() const { return morphs_; }
    void MarkMorphsDirty() { morphsDirty_ = true; }
    void UpdateMorphs();
    /// The morphable copies (null slots for buffers without a morph range).
    const Vector<SharedPtr<VertexBuffer>>& GetMorphVertexBuffers() const { return morphVertexBuffers_; }

    Skeleton& GetSkeleton() { return skeleton_; }
    const PODVector<Matrix3x4>& GetSkinMatrices() const { return skinMatrices_; }
    const Vector<PODVector<Matrix3x4>>& GetGeometrySkinMatrices() const { return geometrySkinMatrices_; }
    const BoundingBox& GetBoneBoundingBox() const { return boneBoundingBox_; }
    bool IsMaster() const { return isMaster_; }
    float GetAnimationLodDistance() const { return animationLodDistance_; }

    void SetModelAttr(const ResourceRef& value);
    void SetBonesEnabledAttr(const VariantVector& value);
    void SetAnimationStatesAttr(const VariantVector& value);
    void SetMorphsAttr(const PODVector<unsigned char>& value);
    ResourceRef GetModelAttr() const;
    VariantVector GetBonesEnabledAttr() const;
    VariantVector GetAnimationStatesAttr() const;
    const PODVector<unsigned char>& GetMorphsAttr() const;

    /// Packs position (3 floats), normal (3) and tangent (4) of the elements both buffers have.
    static void CopyMorphVertices(void* dest, const void* src, unsigned vertexCount, VertexBuffer* destBuffer,
                                  VertexBuffer* srcBuffer);
    /// Adds weight x delta to the locked range [rangeStart, rangeStart + rangeCount) of the buffer.
    static void ApplyMorph(VertexBuffer* buffer, void* destVertexData, unsigned rangeStart, unsigned rangeCount,
                           const VertexBufferMorph& morph, float weight);

protected:
    void OnNodeSet(Node* node) override;
    void OnWorldBoundingBoxUpdate() override;

private:
    void SetGeometryBoneMappings();
    void SetupBatches();
    void CloneGeometries();
    void HandleModelReloadFinished(StringHash eventType, VariantMap& eventData);
    /// The node's other animated models, in component order.
    void GetOtherModels(PODVector<AnimatedModel*>& dest) const;

    Skeleton skeleton_;
    Vector<SharedPtr<VertexBuffer>> morphVertexBuffers_;
    Vector<ModelMorph> morphs_;
    Vector<SharedPtr<AnimationState>> animationStates_;
    PODVector<Matrix3x4> skinMatrices_;
    Vector<PODVector<unsigned>> geometryBoneMappings_;
    Vector<PODVector<Matrix3x4>> geometrySkinMatrices_;
    Vector<PODVector<Matrix3x4*>> geometrySkinMatrixPtrs_;
    BoundingBox boneBoundingBox_;
    mutable VectorBuffer attrBuffer_;
    unsigned animationLodFrameNumber_;
    unsigned morphElementMask_;
    float animationLodBias_;
    float animationLodTimer_;
    float animationLodDistance_;
    bool updateInvisible_;
    bool animationDirty_;
    bool animationOrderDirty_;
    bool morphsDirty_;
    bool skinningDirty_;
    bool boneBoundingBoxDirty_;
    bool isMaster_;
    bool loading_;
    bool assignBonesPending_;
    bool forceAnimationUpdate_;
};

}
