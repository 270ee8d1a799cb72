#pragma once

// A ribbon left behind a moving node: the node's world positions become a chain of trail points that age and drop
// off after a lifetime while the tail end slides smoothly, drawn as one strip of quads whose colour and width blend
// from the head to the tail. A face-camera ribbon ("TRAILFACECAM") is turned toward the camera by the vertex shader;
// a bone ribbon ("TRAILBONE") spans each point and the position of the node's parent.

#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class IndexBuffer;
class VertexBuffer;

enum TrailType : int
{
    TT_FACE_CAMERA = 0,
    TT_BONE
};

/// "Face Camera", "Bone" (null-terminated), by TrailType.
extern const char* trailTypeNames[];

/// The most quads across a ribbon.
static const unsigned MAX_TAIL_COLUMN = 16;

/// One point of the chain, in world space.
struct TrailPoint
{
    Vector3 position_{Vector3::ZERO};
    /// Unit vector from the node toward the last emitted position when the point was made or last moved.
    Vector3 heading_{Vector3::ZERO};
    /// The node's parent's world position when the point was made.
    Vector3 parentPosition_{Vector3::ZERO};
    /// Distance along the chain from the oldest point, written by the vertex update.
    float pathLength_{0.0f};
    /// The following point, written by the vertex update.
    TrailPoint* next_{nullptr};
    float age_{0.0f};
    /// Squared camera distance written by the sorted vertex update.
    float depthKey_{0.0f};
};

/// Farthest first (strictly greater depth key).
inline bool CompareTails(TrailPoint* lhs, TrailPoint* rhs)
{
    return lhs->depthKey_ > rhs->depthKey_;
}

/// Owns its points, the geometry and both buffers. Advances only while subscribed to its scene's "ScenePostUpdate"
/// (in a scene and effectively enabled): the post-update schedules a tail update, the octree runs it, and the view's
/// geometry update resizes and rewrites the buffers. Element masks 141 (40-byte vertices) and 143 (52 bytes); 16-bit
/// indices until a trail's vertices pass 65,536, then 32-bit. A dirty flag clears only after its data was written.
/// Warnings: "Max ribbon trail tail column is 16", "No parent node found, revert back to Face Camera type". Engine
/// main thread only.
class RibbonTrail : public Drawable
{
    RUDI3R_OBJECT(RibbonTrail, Drawable)

public:
    explicit RibbonTrail(Context* context);
    ~RibbonTrail() override;
    /// The factory (category "Geometry") and the attributes, the Drawable ones before "Material".
    static void RegisterObject(Context* context);

    void OnSetEnabled() override;
    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    /// Runs a scheduled tail update.
    void Update(const FrameInfo& frame) override;
    void UpdateBatches(const FrameInfo& frame) override;
    void UpdateGeometry(const FrameInfo& frame) override;
    unsigned GetUpdateGeometryType() override;

    void SetMaterial(Material* material);
    void SetVertexDistance(float length);
    void SetWidth(float width);
    void SetStartColor(const Color& color);
    void SetEndColor(const Color& color);
    void SetStartScale(float startScale);
    void SetEndScale(float endScale);
    void SetLifetime(float time);
    void SetSorted(bool enable);
    /// TT_BONE needs a parent node that is not the scene; refused with a warning otherwise.
    void SetTrailType(TrailType type);
    /// 0 gives 1; above 16 gives 16 and a warning.
    void SetTailColumn(unsigned tailColumn);
    /// Switching on while points exist discards them.
    void SetEmitting(bool emitting);
    void SetUpdateInvisible(bool enable);
    /// At least 0.
    void SetAnimationLodBias(float bias);
    void Commit();
    void MarkPositionsDirty();

    Material* GetMaterial() const;
    float GetVertexDistance() const { return vertexDistance_; }
    float GetWidth() const { return width_; }
    const Color& GetStartColor() const { return startColor_; }
    const Color& GetEndColor() const { return endColor_; }
    float GetStartScale() const { return startScale_; }
    float GetEndScale() const { return endScale_; }
    float GetLifetime() const { return lifetime_; }
    bool IsSorted() const { return sorted_; }
    TrailType GetTrailType() const { return trailType_; }
    unsigned GetTailColumn() const { return tailColumn_; }
    bool IsEmitting() const { return emitting_; }
    bool GetUpdateInvisible() const { return updateInvisible_; }
    float GetAnimationLodBias() const { return animationLodBias_; }
    const PODVector<TrailPoint>& GetPoints() const { return points_; }
    Geometry* GetGeometry() const { return geometry_; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }

    void SetMaterialAttr(const ResourceRef& value);
    ResourceRef GetMaterialAttr() const;

protected:
    void OnSceneSet(Scene* scene) override;
    void OnWorldBoundingBoxUpdate() override;

private:
    void HandleScenePostUpdate(StringHash eventType, VariantMap& eventData);
    /// Ages, drops, slides, starts and grows the chain by the node's position.
    void UpdateTail();
    void UpdateBufferSize();
    void UpdateVertexBuffer(const FrameInfo& frame);
    /// Writes one segment's 2 (C + 1) vertices.
    float* WriteSegment(float* dest, const TrailPoint& p, const TrailPoint& q, float length) const;

    PODVector<TrailPoint> points_;
    bool sorted_;
    float animationLodBias_;
    float lodTimer_;
    TrailType trailType_;
    SharedPtr<Geometry> geometry_;
    SharedPtr<VertexBuffer> vertexBuffer_;
    SharedPtr<IndexBuffer> indexBuffer_;
    Matrix3x4 transform_;
    bool resizePending_;
    bool rewritePending_;
    Vector3 lastPosition_;
    float vertexDistance_;
    float width_;
    unsigned builtPoints_;
    Color startColor_;
    Color endColor_;
    float startScale_;
    float endScale_;
    float stepTime_;
    float lifetime_;
    unsigned tailColumn_;
    unsigned lastUpdateFrame_;
    bool updatePending_;
    Vector3 lastSortOffset_;
    PODVector<TrailPoint*> drawOrder_;
    bool forceRewrite_;
    bool emitting_;
    bool updateInvisible_;
    Vector3 tailAnchor_;
    float tailAnchorAge_;
};

}
