/*
 * Draws one patch of a terrain and answers ray and occlusion queries for it. Three geometries
 * share one vertex buffer: one is drawn, one serves requests for level 0 and one feeds the
 * occlusion buffer. UpdateBatches picks a detail level from the camera distance and the per-level
 * errors, capped by the neighbours' levels. UpdateGeometry then has the owning terrain turn that
 * level into a draw range, so it has to run after UpdateBatches.
 */
#include "Rudi3R/Graphics/TerrainPatch.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/Terrain.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

/// A level is usable while its error stays below this share of the LOD distance (the float nearest to 1/150).
static const float LOD_ERROR_THRESHOLD = 0.0066666668f;

TerrainPatch::TerrainPatch(Context* context)
    : Drawable(context, DRAWABLE_GEOMETRY), geometry_(new Geometry(context)), maxLodGeometry_(new Geometry(context)),
      occlusionGeometry_(new Geometry(context)), vertexBuffer_(new VertexBuffer(context)), coordinates_(0, 0),
      lodLevel_(0)
{
    geometry_->SetVertexBuffer(0, vertexBuffer_);
    maxLodGeometry_->SetVertexBuffer(0, vertexBuffer_);
    occlusionGeometry_->SetVertexBuffer(0, vertexBuffer_);

    // The single batch exists from construction on, because the material and occlusion methods
    // index batches_[0] without checking the size.
    batches_.Resize(1);
    batches_[0].geometry_ = geometry_;
    // Each patch has its own vertex buffer, so instancing could not merge patches.
    batches_[0].geometryType_ = GEOM_STATIC_NOINSTANCING;
}

TerrainPatch::~TerrainPatch() = default;

void TerrainPatch::RegisterObject(Context* context)
{
    context->RegisterFactory<TerrainPatch>();
}

void TerrainPatch::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    switch (query.level_)
    {
    case RAY_AABB:
        Drawable::ProcessRayQuery(query, results);
        return;
    case RAY_OBB:
    case RAY_TRIANGLE:
        break;
    case RAY_TRIANGLE_UV:
        RUDI3R_LOGWARNING("RAY_TRIANGLE_UV query level is not supported for TerrainPatch component");
        return;
    default:
        return;
    }

    const Matrix3x4& world = node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    // The distance found along the local ray is later applied unchanged to the world ray, which
    // holds only while the transformed direction keeps its scaled length.
    Ray localRay = query.ray_.Transformed(world.Inverse());
    float distance = localRay.HitDistance(boundingBox_);
    Vector3 normal = -query.ray_.direction_;

    // The box test comes first, so triangles are searched only when the box is hit within range.
    // The search uses the drawn geometry, not the level 0 one, so the hit matches what is on
    // screen.
    if (query.level_ == RAY_TRIANGLE && distance < query.maxDistance_)
    {
        Vector3 geometryNormal;
        distance = geometry_->GetHitDistance(localRay, &geometryNormal);
        normal = (world * Vector4(geometryNormal, 0.0f)).Normalized();
    }

    if (distance < query.maxDistance_)
    {
        RayQueryResult result;
        result.position_ = query.ray_.origin_ + distance * query.ray_.direction_;
        result.normal_ = normal;
        result.textureUV_ = Vector2::ZERO;
        result.distance_ = distance;
        result.drawable_ = this;
        result.node_ = node_;
        result.subObject_ = M_MAX_UNSIGNED;
        results.Push(result);
    }
}

void TerrainPatch::UpdateBatches(const FrameInfo& frame)
{
    const Matrix3x4& world = node_->GetWorldTransform();
    const BoundingBox& worldBoundingBox = GetWorldBoundingBox();
    distance_ = frame.camera_->GetDistance(worldBoundingBox.Center());

    float scale = world.Scale().DotProduct(DOT_SCALE);
    lodDistance_ = frame.camera_->GetLodDistance(distance_, scale, lodBias_);

    batches_[0].distance_ = distance_;
    batches_[0].worldTransform_ = &world;

    // Takes the last level before the first one whose error is too large. With errors 0, 0.5 and 2
    // at LOD distance 100 the ratios are 0, 0.005 and 0.02, so level 1 is chosen. Without errors
    // it stays 0.
    unsigned newLodLevel = 0;
    for (unsigned i = 0; i < lodErrors_.Size(); ++i)
    {
        if (lodErrors_[i] / lodDistance_ > LOD_ERROR_THRESHOLD)
            break;
        newLodLevel = i;
    }
    lodLevel_ = GetCorrectedLodLevel(newLodLevel);
}

void TerrainPatch::UpdateGeometry(const FrameInfo& frame)
{
    Terrain* owner = GetOwner();
    // The owner refills lost vertices from its heights. Without an owner nothing can, so the flag
    // is cleared to keep this branch from running again on every update.
    if (vertexBuffer_->IsDataLost())
    {
        if (owner)
            owner->CreatePatchGeometry(this);
        else
            vertexBuffer_->ClearDataLost();
    }
    if (owner)
        owner->UpdatePatchLod(this);
}

Geometry* TerrainPatch::GetLodGeometry(unsigned batchIndex, unsigned level)
{
    // Levels above 0 are not looked up individually: they all return the drawn geometry with its
    // current range.
    return level ? geometry_.Get() : maxLodGeometry_.Get();
}

unsigned TerrainPatch::GetNumOccluderTriangles()
{
    // A patch without a material still counts as an occluder, as in DrawOcclusion.
    Material* material = batches_[0].material_;
    if (material && !material->GetOcclusion())
        return 0;
    return occlusionGeometry_->GetIndexCount() / 3;
}

bool TerrainPatch::DrawOcclusion(OcclusionBuffer* buffer)
{
    Material* material = batches_[0].material_;
    if (material)
    {
        if (!material->GetOcclusion())
            return true;
        buffer->SetCullMode(material->GetCullMode());
    }
    else
        buffer->SetCullMode(CULL_CCW);

    const unsigned char* vertexData;
    unsigned vertexSize;
    const unsigned char* indexData;
    unsigned indexSize;
    const PODVector<VertexElement>* elements;
    // AddTriangles receives no element offset, so the position must be three floats at the very
    // start of each vertex.
    occlusionGeometry_->GetRawData(vertexData, vertexSize, indexData, indexSize, elements);
    // Nothing to draw is no reason for the view to stop adding the occluders after this one: only a full buffer is.
    if (!vertexData || !indexData || !elements ||
        VertexBuffer::GetElementOffset(*elements, TYPE_VECTOR3, SEM_POSITION) != 0)
        return true;

    return buffer->AddTriangles(node_->GetWorldTransform(), vertexData, vertexSize, indexData, indexSize,
                                occlusionGeometry_->GetIndexStart(), occlusionGeometry_->GetIndexCount());
}

void TerrainPatch::SetOwner(Terrain* terrain)
{
    owner_ = terrain;
}

void TerrainPatch::SetNeighbors(TerrainPatch* north, TerrainPatch* south, TerrainPatch* west, TerrainPatch* east)
{
    // Null is allowed for a side without a patch; GetCorrectedLodLevel skips it.
    north_ = north;
    south_ = south;
    west_ = west;
    east_ = east;
}

void TerrainPatch::SetMaterial(Material* material)
{
    batches_[0].material_ = material;
}

void TerrainPatch::SetBoundingBox(const BoundingBox& box)
{
    boundingBox_ = box;
    // Marks the cached world box as outdated, so the new local box must already be stored.
    OnMarkedDirty(node_);
}

Terrain* TerrainPatch::GetOwner() const
{
    // Null once the terrain is gone, so callers must test it.
    return owner_;
}

// Limits the level to one step coarser than the finest neighbour, and never raises it. A wanted
// level 3 beside neighbours at 0 and 2 becomes 1.
unsigned TerrainPatch::GetCorrectedLodLevel(unsigned lodLevel)
{
    for (TerrainPatch* neighbor : {north_.Get(), south_.Get(), west_.Get(), east_.Get()})
    {
        if (neighbor)
            lodLevel = Min(lodLevel, neighbor->lodLevel_ + 1);
    }
    return lodLevel;
}

void TerrainPatch::OnWorldBoundingBoxUpdate()
{
    worldBoundingBox_ = node_ ? boundingBox_.Transformed(node_->GetWorldTransform()) : boundingBox_;
}

}
