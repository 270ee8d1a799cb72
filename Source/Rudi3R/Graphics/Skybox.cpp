/*
 * Replaces the base class's batch update so that the sky follows each camera. The base update is
 * not called, so no LOD is chosen here and the batches keep the geometry they were last given.
 */
#include "Rudi3R/Graphics/Skybox.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

/// Half the edge of the sky's world box: far beyond any view, so the octree and views never cull it.
static const float SKYBOX_EXTENT = 100000000.0f;

Skybox::Skybox(Context* context) : StaticModel(context), lastFrame_(0)
{
}

Skybox::~Skybox() = default;

void Skybox::RegisterObject(Context* context)
{
    context->RegisterFactory<Skybox>(GEOMETRY_CATEGORY);
    context->CopyBaseAttributes<StaticModel, Skybox>();
}

void Skybox::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    // Rays pass through the sky.
}

void Skybox::UpdateBatches(const FrameInfo& frame)
{
    distance_ = 0.0f;

    if (frame.frameNumber_ != lastFrame_)
    {
        // Clearing waits for a new frame number, since an earlier view of the same frame may still
        // use pointers into this map.
        customWorldTransforms_.Clear();
        lastFrame_ = frame.frameNumber_;
    }

    const Matrix3x4& world = node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    Vector3 cameraPosition = frame.camera_ ? frame.camera_->GetEffectiveWorldTransform().Translation() : Vector3::ZERO;
    Matrix3x4 transform = world;
    // Rotation and scale stay the node's. A camera at (10, 0, 0) and a node at (0, 5, 0) put the
    // sky at (10, 5, 0).
    transform.SetTranslation(cameraPosition + world.Translation());
    Matrix3x4& stored = customWorldTransforms_[frame.camera_];
    stored = transform;

    for (SourceBatch& batch : batches_)
    {
        batch.worldTransform_ = &stored;
        batch.distance_ = 0.0f;
    }
}

void Skybox::OnWorldBoundingBoxUpdate()
{
    worldBoundingBox_.Define(-SKYBOX_EXTENT, SKYBOX_EXTENT);
}

}
