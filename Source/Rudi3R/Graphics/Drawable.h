#pragma once

// The base of everything the octree holds and the renderer draws or uses: world bounds, source batches, distance
// limits, LOD bias, masks, octree membership, and the per-frame visibility and light lists a view fills.

#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Scene/Component.h"

#include <cmath>

namespace Rudi3R
{

class Camera;
class Geometry;
class Light;
class Material;
class OcclusionBuffer;
class Octant;
class Octree;
class Zone;

/// The per-view frame a drawable is updated and batched for.
struct FrameInfo
{
    unsigned frameNumber_{0};
    float timeStep_{0.0f};
    IntVector2 viewSize_;
    /// The view's camera; null in the octree's own update.
    Camera* camera_{nullptr};
};

/// One geometry/material pair a drawable hands the renderer. Copies share the material.
struct SourceBatch
{
    SourceBatch();
    SourceBatch(const SourceBatch& batch);
    ~SourceBatch();
    SourceBatch& operator=(const SourceBatch& rhs);

    float distance_;
    Geometry* geometry_;
    SharedPtr<Material> material_;
    const Matrix3x4* worldTransform_;
    unsigned numWorldTransforms_;
    void* instancingData_;
    /// 0 = static geometry; the batches define the rest.
    unsigned geometryType_;
};

/// At most this many lights are lit per vertex.
static const unsigned MAX_VERTEX_LIGHTS = 4;

/// The object category drawable components' factories are listed in.
static const char* const GEOMETRY_CATEGORY = "Geometry";
/// Animation LOD: seconds of frame time times the bias times this accumulate toward the LOD distance.
static const float ANIMATION_LOD_BASESCALE = 2500.0f;

/// The animation LOD step of drawables that rewrite their vertices: whether this frame rewrites. Off with a bias or
/// LOD distance of 0; else the timer grows by bias x time step x ANIMATION_LOD_BASESCALE and a rewrite happens when
/// it reaches the distance (the timer wraps) or when forced.
inline bool AnimationLodAllows(float& lodTimer, float bias, float lodDistance, float timeStep, bool force)
{
    if (bias <= 0.0f || lodDistance <= 0.0f)
        return true;
    lodTimer += bias * timeStep * ANIMATION_LOD_BASESCALE;
    if (lodTimer >= lodDistance)
    {
        lodTimer = fmodf(lodTimer, lodDistance);
        return true;
    }
    return force;
}

/// A component the octree files by its world bounding box. The subclass computes the box (OnWorldBoundingBoxUpdate)
/// and its batches; the base keeps the box, the octree membership (in while in a scene and effectively enabled,
/// re-filed after its node moves) and the per-frame data views fill. Engine main thread only.
class Drawable : public Component
{
    RUDI3R_OBJECT(Drawable, Component)

public:
    Drawable(Context* context, unsigned char drawableFlags);
    ~Drawable() override;
    /// The attributes subclasses copy: "Max Lights" and the four masks (saved as Int, -1 for all bits).
    static void RegisterObject(Context* context);

    void OnSetEnabled() override;
    /// The bounding-box hit, whatever the query's level: strictly nearer than the maximum distance.
    virtual void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results);
    virtual void Update(const FrameInfo& frame) {}
    /// Distances, batch transforms and the LOD distance for the frame's camera.
    virtual void UpdateBatches(const FrameInfo& frame);
    virtual void UpdateGeometry(const FrameInfo& frame) {}
    virtual unsigned GetUpdateGeometryType() { return 0; }
    virtual Geometry* GetLodGeometry(unsigned batchIndex, unsigned level);
    virtual unsigned GetNumOccluderTriangles() { return 0; }
    /// False when the buffer is full.
    virtual bool DrawOcclusion(OcclusionBuffer* buffer) { return true; }
    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;

    void SetDrawDistance(float distance);
    void SetShadowDistance(float distance);
    /// At least M_EPSILON.
    void SetLodBias(float bias);
    void SetViewMask(unsigned mask);
    void SetLightMask(unsigned mask);
    void SetShadowMask(unsigned mask);
    /// Also marks the drawable dirty, so that its zone is searched again.
    void SetZoneMask(unsigned mask);
    void SetMaxLights(unsigned num);
    void SetCastShadows(bool enable);
    void SetOccluder(bool enable);
    /// Queues a re-filing on a change: only occludees may sit below the root cell.
    void SetOccludee(bool enable);
    /// Queues the drawable for Update in its octree's next update.
    void MarkForUpdate();

    const BoundingBox& GetBoundingBox() const { return boundingBox_; }
    /// Recomputed first when dirty.
    const BoundingBox& GetWorldBoundingBox();
    unsigned char GetDrawableFlags() const { return drawableFlags_; }
    float GetDrawDistance() const { return drawDistance_; }
    float GetShadowDistance() const { return shadowDistance_; }
    float GetLodBias() const { return lodBias_; }
    unsigned GetViewMask() const { return viewMask_; }
    unsigned GetLightMask() const { return lightMask_; }
    unsigned GetShadowMask() const { return shadowMask_; }
    unsigned GetZoneMask() const { return zoneMask_; }
    unsigned GetMaxLights() const { return maxLights_; }
    bool GetCastShadows() const { return castShadows_; }
    bool IsOccluder() const { return occluder_; }
    bool IsOccludee() const { return occludee_; }
    bool IsInView() const;
    /// Any camera when null.
    bool IsInView(Camera* camera) const;
    bool IsInView(const FrameInfo& frame, bool anyCamera = false) const;
    const Vector<SourceBatch>& GetBatches() const { return batches_; }

    // The octree's and the view's side.
    void SetZone(Zone* zone, bool temporary = false);
    void SetSortValue(float value) { sortValue_ = value; }
    void SetMinMaxZ(float minZ, float maxZ)
    {
        minZ_ = minZ;
        maxZ_ = maxZ;
    }
    void MarkInView(const FrameInfo& frame);
    /// In view for a frame without a camera (seen only as a shadow caster).
    void MarkInView(unsigned frameNumber);
    /// Keeps the max lights per-pixel lights that act the strongest; the rest become vertex lights.
    void LimitLights();
    /// Optionally drops the converted per-pixel lights, then keeps the 4 strongest vertex lights.
    void LimitVertexLights(bool removeConvertedLights);
    void SetBasePass(unsigned batchIndex) { basePassFlags_ |= (1u << batchIndex); }
    bool HasBasePass(unsigned batchIndex) const { return (basePassFlags_ & (1u << batchIndex)) != 0; }
    void SetFirstLight(Light* light) { firstLight_ = light; }
    void AddLight(Light* light) { lights_.Push(light); }
    void AddVertexLight(Light* light) { vertexLights_.Push(light); }
    Octant* GetOctant() const { return octant_; }
    Zone* GetZone() const { return zone_; }
    bool IsZoneDirty() const { return zoneDirty_; }
    float GetDistance() const { return distance_; }
    float GetLodDistance() const { return lodDistance_; }
    float GetSortValue() const { return sortValue_; }
    float GetMinZ() const { return minZ_; }
    float GetMaxZ() const { return maxZ_; }
    unsigned GetViewFrameNumber() const { return viewFrameNumber_; }
    Light* GetFirstLight() const { return firstLight_; }
    const PODVector<Light*>& GetLights() const { return lights_; }
    const PODVector<Light*>& GetVertexLights() const { return vertexLights_; }
    const PODVector<Camera*>& GetViewCameras() const { return viewCameras_; }
    bool IsUpdateQueued() const { return updateQueued_; }

    // Used by the octree only.
    void SetOctant(Octant* octant) { octant_ = octant; }
    void SetUpdateQueued(bool enable) { updateQueued_ = enable; }
    void AddToOctree();
    void RemoveFromOctree();

    void OnSceneSet(Scene* scene) override;
    void OnMarkedDirty(Node* node) override;

protected:
    void OnNodeSet(Node* node) override;
    /// Every subclass recomputes worldBoundingBox_ from its node here.
    virtual void OnWorldBoundingBoxUpdate() = 0;
    /// Just before the drawable leaves its cell.
    virtual void OnRemoveFromOctree() {}
    /// Appends a hit of this drawable at distance along the query's ray.
    void PushRayResult(const RayOctreeQuery& query, PODVector<RayQueryResult>& results, float distance,
                       const Vector3& normal, const Vector2& textureUV, unsigned subObject);
    /// The list's names set to the batches' material names (empty without a material).
    void FillMaterialNames(ResourceRefList& list) const;

    BoundingBox worldBoundingBox_;
    BoundingBox boundingBox_;
    Vector<SourceBatch> batches_;
    unsigned char drawableFlags_;
    bool worldBoundingBoxDirty_;
    bool castShadows_;
    bool occluder_;
    bool occludee_;
    bool updateQueued_;
    bool zoneDirty_;
    Octant* octant_;
    Zone* zone_;
    unsigned viewMask_;
    unsigned lightMask_;
    unsigned shadowMask_;
    unsigned zoneMask_;
    unsigned viewFrameNumber_;
    float distance_;
    float lodDistance_;
    float drawDistance_;
    float shadowDistance_;
    float sortValue_;
    float minZ_;
    float maxZ_;
    float lodBias_;
    unsigned basePassFlags_;
    unsigned maxLights_;
    PODVector<Camera*> viewCameras_;
    Light* firstLight_;
    PODVector<Light*> lights_;
    PODVector<Light*> vertexLights_;
};

/// The CPU-side vertex and index data an occluder draws from one geometry.
struct OccluderGeometryData
{
    const unsigned char* vertexData;
    unsigned vertexSize;
    const unsigned char* indexData;
    unsigned indexSize;
};

/// Whether a geometry of an occluder can be drawn into the buffer: false without a geometry or with a material whose
/// occlusion is off; otherwise the buffer takes the material's cull mode (counter-clockwise without a material), and
/// the answer is whether the CPU copy holds the positions at the start of each vertex. Index data may be absent.
bool GetOccluderGeometryData(OcclusionBuffer* buffer, Geometry* geometry, Material* material, OccluderGeometryData& data);

/// Ascending sort value.
inline bool CompareDrawables(Drawable* lhs, Drawable* rhs)
{
    return lhs->GetSortValue() < rhs->GetSortValue();
}

template <class Accept>
void FilteredFrustumOctreeQuery<Accept>::TestDrawables(Drawable** start, Drawable** end, bool inside)
{
    for (Drawable** i = start; i != end; ++i)
    {
        Drawable* drawable = *i;
        if (accept_(drawable, drawableFlags_) && (drawable->GetViewMask() & viewMask_) &&
            (inside || planes_.IsInsideFast(drawable->GetWorldBoundingBox()) != OUTSIDE))
            result_.Push(drawable);
    }
}

}
