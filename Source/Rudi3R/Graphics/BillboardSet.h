#pragma once

// A set of camera-facing quads drawn with one material, one vertex buffer, one index buffer and one draw call. The
// quads are expanded from their corner offsets in the vertex shader ("BILLBOARD", or "DIRBILLBOARD" while the set
// faces along each billboard's own direction); the set supplies the offsets and, as the batch's second transform,
// the rotation that turns them toward the camera.

#include "Rudi3R/Container/StableVector.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class IndexBuffer;
class VertexBuffer;

/// "None", "Rotate XYZ", "Rotate Y", "LookAt XYZ", "LookAt Y", "Direction" (null-terminated), by FaceCameraMode.
extern const char* faceCameraModeNames[];

/// The most billboards one set holds: their indices are 16-bit.
static const unsigned MAX_BILLBOARDS = 16384;

/// One quad. Callers edit it in place through the set and publish the edit with BillboardSet::Commit.
struct Billboard
{
    /// Centre: in node space when the set is relative, else in world space.
    Vector3 position_{Vector3::ZERO};
    /// Half width and half height before node scaling.
    Vector2 size_{Vector2::ONE};
    /// The top edge takes min y, the bottom edge max y.
    Rect uv_{Rect::POSITIVE};
    Color color_{Color::WHITE};
    /// Degrees, in the quad's own plane.
    float rotation_{0.0f};
    /// Only in FC_DIRECTION: carried to the shader as the vertex normal.
    Vector3 direction_{Vector3::UP};
    /// New billboards are disabled until their owner shows them.
    bool enabled_{false};
    /// Squared camera distance written by the sorted vertex update.
    float depthKey_{0.0f};
    /// Extra size factor with fixed screen size.
    float screenScale_{1.0f};
};

/// Farthest first (strictly greater depth key).
inline bool CompareBillboards(Billboard* lhs, Billboard* rhs)
{
    return lhs->depthKey_ > rhs->depthKey_;
}

/// Owns its records, the geometry and both buffers. Changes reach the GPU in the next frame a view sees the set:
/// batch update, then geometry update (buffers resized before vertices are rewritten). Element masks 29 (32-byte
/// vertices) and, in FC_DIRECTION, 31 (44 bytes). A dirty flag clears only after its data was written, so a failed
/// buffer lock is retried in the next geometry update. Engine main thread only.
class BillboardSet : public Drawable
{
    RUDI3R_OBJECT(BillboardSet, Drawable)

public:
    explicit BillboardSet(Context* context);
    ~BillboardSet() override;
    /// The factory (category "Geometry") and the attributes, the Drawable ones copied before "Billboards".
    static void RegisterObject(Context* context);

    /// RAY_AABB and RAY_OBB hit the whole box once; finer levels hit each enabled billboard's sphere.
    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    void UpdateBatches(const FrameInfo& frame) override;
    void UpdateGeometry(const FrameInfo& frame) override;
    unsigned GetUpdateGeometryType() override;

    void SetMaterial(Material* material);
    /// Clamped to 0..16384 (a value with the top bit set gives 0); new billboards take the record defaults.
    void SetNumBillboards(unsigned num);
    void SetRelative(bool enable);
    void SetScaled(bool enable);
    void SetSorted(bool enable);
    void SetFixedScreenSize(bool enable);
    void SetFaceCameraMode(FaceCameraMode mode);
    /// At least 0; 0 turns the animation level of detail off.
    void SetAnimationLodBias(float bias);
    /// Publishes record edits: marks the positions dirty and makes the network-update mark.
    void Commit();
    /// The node's mark-dirty step and a vertex rewrite, without the network-update mark.
    void MarkPositionsDirty();

    Material* GetMaterial() const;
    unsigned GetNumBillboards() const { return billboards_.Size(); }
    StableVector<Billboard>& GetBillboards() { return billboards_; }
    /// Null at or past the count; valid until the count changes.
    Billboard* GetBillboard(unsigned index);
    bool IsRelative() const { return relative_; }
    bool IsScaled() const { return scaled_; }
    bool IsSorted() const { return sorted_; }
    bool IsFixedScreenSize() const { return fixedScreenSize_; }
    FaceCameraMode GetFaceCameraMode() const { return faceCameraMode_; }
    float GetAnimationLodBias() const { return animationLodBias_; }
    /// The geometry holding both buffers (its draw range covers the enabled billboards).
    Geometry* GetGeometry() const { return geometry_; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }
    /// [0] the model transform, [1] the billboard rotation.
    const Matrix3x4* GetTransforms() const { return transforms_; }

    void SetMaterialAttr(const ResourceRef& value);
    /// Reads the count from element 0 and then seven elements per billboard, or the older six (no direction) when
    /// the list holds exactly 1 + 6 x count. A list that ends inside a record gives its missing fields the record
    /// defaults; the records after it keep their values.
    void SetBillboardsAttr(const VariantVector& value);
    /// A VLE count and 69 bytes per billboard, read within the bytes as the list form is.
    void SetNetBillboardsAttr(const PODVector<unsigned char>& value);
    ResourceRef GetMaterialAttr() const;
    VariantVector GetBillboardsAttr() const;
    const PODVector<unsigned char>& GetNetBillboardsAttr() const;

protected:
    void OnWorldBoundingBoxUpdate() override;
    /// Screen scales of every record for the frame's camera; schedules a forced rewrite.
    void CalculateFixedScreenSize(const FrameInfo& frame);

    /// Type-stable: scripts hold plain pointers into it.
    StableVector<Billboard> billboards_;
    float animationLodBias_;
    float lodTimer_;
    bool relative_;
    bool scaled_;
    bool sorted_;
    bool fixedScreenSize_;
    FaceCameraMode faceCameraMode_;

private:
    /// Sizes the buffers for the count and writes the quad indices.
    void UpdateBufferSize();
    /// Writes the enabled billboards' vertices in drawing order.
    void UpdateVertexBuffer(const FrameInfo& frame);
    /// The node transform when relative, and the node's world scale on X and Y when scaled.
    void GetPlacement(Matrix3x4& transform, Vector2& scale) const;
    /// Transform [1] for the frame's camera.
    void UpdateRotation(const FrameInfo& frame);

    SharedPtr<Geometry> geometry_;
    SharedPtr<VertexBuffer> vertexBuffer_;
    SharedPtr<IndexBuffer> indexBuffer_;
    Matrix3x4 transforms_[2];
    bool resizePending_;
    bool rewritePending_;
    bool forceRewrite_;
    bool formatChanged_;
    bool sortPending_;
    bool lastOrtho_;
    unsigned sortFrame_;
    Vector3 lastSortOffset_;
    PODVector<Billboard*> drawOrder_;
    mutable VectorBuffer netBuffer_;
};

}
