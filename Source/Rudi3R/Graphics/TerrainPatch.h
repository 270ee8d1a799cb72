#pragma once

// One square patch of a Terrain: the drawable the terrain places on a temporary child node of its own node for every
// cell of its patch grid. The patch owns its vertex buffer and three geometries over the terrain's shared index
// buffer (the drawn one, whose draw range is the level of detail chosen each frame; a full-detail one; an occlusion
// one over lowered positions). Each frame it picks a level from its LOD errors and the camera distance, never more
// than one level coarser than a neighbour, and asks the terrain for the matching draw range. Ray queries, occlusion
// and decals read the CPU copies of its positions.
//
// Lifetime: created by the terrain with its node and owned by that node; it keeps a weak pointer to the terrain and
// draws whatever its buffers hold once the terrain is gone. Errors: a RAY_TRIANGLE_UV query logs the warning
// "RAY_TRIANGLE_UV query level is not supported for TerrainPatch component" and finds nothing. Engine main thread
// only.

#include "Rudi3R/Graphics/Drawable.h"

namespace Rudi3R
{

class Geometry;
class Terrain;
class VertexBuffer;

class TerrainPatch : public Drawable
{
    RUDI3R_OBJECT(TerrainPatch, Drawable)

public:
    explicit TerrainPatch(Context* context);
    ~TerrainPatch() override;
    /// The factory only: a patch stores nothing in scene files.
    static void RegisterObject(Context* context);

    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    void UpdateBatches(const FrameInfo& frame) override;
    void UpdateGeometry(const FrameInfo& frame) override;
    /// Always the main-thread kind: the draw range follows the neighbours' levels of this frame.
    unsigned GetUpdateGeometryType() override { return 1; }
    /// Full detail for level 0, the drawn geometry otherwise; the batch index is ignored.
    Geometry* GetLodGeometry(unsigned batchIndex, unsigned level) override;
    unsigned GetNumOccluderTriangles() override;
    /// True when nothing can be drawn (no occlusion material, no CPU positions): only a full buffer says false.
    bool DrawOcclusion(OcclusionBuffer* buffer) override;
    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override {}

    void SetOwner(Terrain* terrain);
    void SetNeighbors(TerrainPatch* north, TerrainPatch* south, TerrainPatch* west, TerrainPatch* east);
    void SetCoordinates(const IntVector2& coordinates) { coordinates_ = coordinates; }
    /// No network mark: the terrain stores the material.
    void SetMaterial(Material* material);
    void SetBoundingBox(const BoundingBox& box);
    void ResetLod() { lodLevel_ = 0; }

    Geometry* GetGeometry() const { return geometry_; }
    Geometry* GetMaxLodGeometry() const { return maxLodGeometry_; }
    Geometry* GetOcclusionGeometry() const { return occlusionGeometry_; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    /// Null once the terrain is gone.
    Terrain* GetOwner() const;
    TerrainPatch* GetNorthPatch() const { return north_; }
    TerrainPatch* GetSouthPatch() const { return south_; }
    TerrainPatch* GetWestPatch() const { return west_; }
    TerrainPatch* GetEastPatch() const { return east_; }
    const IntVector2& GetCoordinates() const { return coordinates_; }
    unsigned GetLodLevel() const { return lodLevel_; }
    const PODVector<float>& GetLodErrors() const { return lodErrors_; }
    /// The level limited to one above each existing neighbour's (north, south, west, east).
    unsigned GetCorrectedLodLevel(unsigned lodLevel);

protected:
    void OnWorldBoundingBoxUpdate() override;

private:
    friend class Terrain;

    SharedPtr<Geometry> geometry_;
    SharedPtr<Geometry> maxLodGeometry_;
    SharedPtr<Geometry> occlusionGeometry_;
    SharedPtr<VertexBuffer> vertexBuffer_;
    WeakPtr<Terrain> owner_;
    WeakPtr<TerrainPatch> north_;
    WeakPtr<TerrainPatch> south_;
    WeakPtr<TerrainPatch> west_;
    WeakPtr<TerrainPatch> east_;
    PODVector<float> lodErrors_;
    IntVector2 coordinates_;
    unsigned lodLevel_;
};

}
