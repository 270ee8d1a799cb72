#pragma once

// Decals: small meshes cut out of another drawable's triangles by an oriented box projector, textured by that
// projection and drawn with one material in one batch. Decals taken from an animated model carry bone weights into the
// set's own bone list and follow those bones through the set's skin matrices. The whole set is stored as one byte
// buffer ("Decals"), validated when read.

#include "Rudi3R/Container/List.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/Skeleton.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Vector4.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class AnimatedModel;
class IndexBuffer;
class VertexBuffer;

/// Element masks of the set's vertex buffer: position, normal, texture coordinate, tangent (48 bytes), and with blend
/// weights and indices (68 bytes).
static const unsigned STATIC_DECAL_ELEMENT_MASK = 139;
static const unsigned SKINNED_DECAL_ELEMENT_MASK = 907;

/// One decal vertex, laid out as the vertex buffer stores it (the blend fields only in a skinned set).
struct DecalVertex
{
    DecalVertex() = default;
    DecalVertex(const Vector3& position, const Vector3& normal) : position_(position), normal_(normal) {}
    DecalVertex(const Vector3& position, const Vector3& normal, const float* blendWeights,
                const unsigned char* blendIndices);

    Vector3 position_{Vector3::ZERO};
    Vector3 normal_{Vector3::ZERO};
    Vector2 texCoord_{Vector2::ZERO};
    Vector4 tangent_{Vector4::ZERO};
    float blendWeights_[4]{};
    unsigned char blendIndices_[4]{};
};

/// One decal: its own welded vertices and 16-bit triangle list.
struct Decal
{
    /// Appends the vertex's index, reusing the first vertex whose position and normal match within 2^-23.
    void AddVertex(const DecalVertex& vertex);
    /// The box of the vertex positions (empty without vertices).
    void CalculateBoundingBox();

    float timer_{0.0f};
    /// 0 or less: never expires.
    float timeToLive_{0.0f};
    BoundingBox boundingBox_;
    PODVector<DecalVertex> vertices_;
    PODVector<unsigned short> indices_;
};

/// Owns its decals (oldest first), its copies of the target bones with their skin matrices, the geometry and both
/// buffers, sized once to the maxima. A dirty flag clears only after the step it guards succeeded. Engine main thread
/// only; GetUpdateGeometryType 2 (skin matrices only) lets a view run UpdateGeometry as a work item on that thread.
/// Warnings: "Can not add decal, vertex count N exceeds maximum M" (and the index form), "Out of range bone index for
/// skinned decal", "Maximum skinned decal bone count reached", "Can not add decal, target drawable has no CPU-side
/// geometry data" (a refused decal's vertex count is counted only until it passes the maximum); error "Null target
/// drawable for decal"; a refused "Decals" buffer logs one warning naming why.
class DecalSet : public Drawable
{
    RUDI3R_OBJECT(DecalSet, Drawable)

public:
    explicit DecalSet(Context* context);
    ~DecalSet() override;
    /// The factory (category "Geometry") and the attributes, the Drawable ones copied before "Decals".
    static void RegisterObject(Context* context);

    void ApplyAttributes() override;
    void OnSetEnabled() override;
    /// Decals are never hit by ray queries.
    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    void UpdateBatches(const FrameInfo& frame) override;
    void UpdateGeometry(const FrameInfo& frame) override;
    unsigned GetUpdateGeometryType() override;

    void SetMaterial(Material* material);
    /// Clamped to 4..65536; removes the oldest decals while the total exceeds it.
    void SetMaxVertices(unsigned num);
    /// Raised to at least 6; above 393,216 logs an error and changes nothing. Removes the oldest decals while the
    /// total exceeds it.
    void SetMaxIndices(unsigned num);
    /// Projects a size x aspectRatio by size box, depth deep and centred on worldPosition along the rotation's forward
    /// axis, onto the target's triangles that face it by more than normalCutoff. False on a refusal (see above); true
    /// also when nothing was hit. subGeometry at or past the batch count searches every batch.
    bool AddDecal(Drawable* target, const Vector3& worldPosition, const Quaternion& worldRotation, float size,
                  float aspectRatio, float depth, const Vector2& topLeftUV, const Vector2& bottomRightUV,
                  float timeToLive = 0.0f, float normalCutoff = 0.1f, unsigned subGeometry = M_MAX_UNSIGNED);
    /// Oldest first.
    void RemoveDecals(unsigned num);
    /// Decals, bones and skin matrices.
    void RemoveAllDecals();

    Material* GetMaterial() const;
    unsigned GetNumDecals() const { return decals_.Size(); }
    unsigned GetNumVertices() const { return numVertices_; }
    unsigned GetNumIndices() const { return numIndices_; }
    unsigned GetMaxVertices() const { return maxVertices_; }
    unsigned GetMaxIndices() const { return maxIndices_; }
    bool IsSkinned() const { return skinned_; }
    const List<Decal>& GetDecals() const { return decals_; }
    const Vector<Bone>& GetBones() const { return bones_; }
    const PODVector<Matrix3x4>& GetSkinMatrices() const { return skinMatrices_; }
    Geometry* GetGeometry() const { return geometry_; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }

    void SetMaterialAttr(const ResourceRef& value);
    /// Loads nothing, with one warning, when the buffer is cut short, a count does not fit the bytes left, an index
    /// reaches past its decal's vertices, the totals exceed the maxima, a blend index reaches past the bones or the
    /// bones exceed the backend's maximum.
    void SetDecalsAttr(const PODVector<unsigned char>& value);
    ResourceRef GetMaterialAttr() const;
    PODVector<unsigned char> GetDecalsAttr() const;

protected:
    void OnWorldBoundingBoxUpdate() override;
    void OnMarkedDirty(Node* node) override;

private:
    /// Faces of one target batch that survive the cut-off and the frustum.
    void GetFaces(Vector<PODVector<DecalVertex>>& faces, Drawable* target, unsigned batchIndex, const Frustum& frustum,
                  const Vector3& decalNormal, float normalCutoff);
    void GetFace(Vector<PODVector<DecalVertex>>& faces, Drawable* target, unsigned batchIndex, unsigned i0, unsigned i1,
                 unsigned i2, const unsigned char* positionData, const unsigned char* normalData,
                 const unsigned char* skinningData, unsigned positionStride, unsigned normalStride,
                 unsigned skinningStride, const Frustum& frustum, const Vector3& decalNormal, float normalCutoff);
    /// Translates one vertex's model bone indices into the set's bone list, copying bones it lacks.
    bool GetBones(Drawable* target, unsigned batchIndex, const float* blendWeights, const unsigned char* blendIndices,
                  unsigned char* newBlendIndices);
    void CalculateUVs(Decal& decal, const Matrix3x4& view, float size, float aspectRatio, float depth,
                      const Vector2& topLeftUV, const Vector2& bottomRightUV);
    void TransformVertices(Decal& decal, const Matrix3x4& transform);
    List<Decal>::Iterator RemoveDecal(List<Decal>::Iterator i);
    void MarkDecalsDirty();
    void CalculateBoundingBox();
    void UpdateBufferSize();
    void UpdateBuffers();
    void UpdateSkinning();
    void UpdateBatch();
    void UpdateEventSubscription(bool checkAllDecals);
    void HandleScenePostUpdate(StringHash eventType, VariantMap& eventData);
    void AssignBoneNodes();
    /// Reads the "Decals" layout into the given lists; false, with one warning, on anything that does not fit.
    bool ReadDecals(const PODVector<unsigned char>& value, List<Decal>& decals, Vector<Bone>& bones,
                    bool& skinned) const;

    SharedPtr<Geometry> geometry_;
    SharedPtr<VertexBuffer> vertexBuffer_;
    SharedPtr<IndexBuffer> indexBuffer_;
    List<Decal> decals_;
    Vector<Bone> bones_;
    PODVector<Matrix3x4> skinMatrices_;
    unsigned numVertices_;
    unsigned numIndices_;
    unsigned maxVertices_;
    unsigned maxIndices_;
    bool skinned_;
    bool bufferSizeDirty_;
    bool buffersDirty_;
    bool boundingBoxDirty_;
    bool skinningDirty_;
    bool assignBonesPending_;
    bool subscribed_;
};

}
