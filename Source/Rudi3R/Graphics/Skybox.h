#pragma once

// A static model drawn around every camera that looks at it: each view's batches carry the node's transform moved by
// that view's camera position, kept per camera for the frame, so two views of one frame each see the sky centred on
// their own camera. Its world box is fixed and huge, so it is never culled by position; rays pass through it and it
// has no distance and no LOD. Engine main thread only; created by the factory and owned by its node.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Graphics/StaticModel.h"

namespace Rudi3R
{

class Camera;

class Skybox : public StaticModel
{
    RUDI3R_OBJECT(Skybox, StaticModel)

public:
    explicit Skybox(Context* context);
    ~Skybox() override;
    /// The static model's 15 attributes, none of its own.
    static void RegisterObject(Context* context);

    /// Finds nothing at every level.
    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    void UpdateBatches(const FrameInfo& frame) override;

protected:
    void OnWorldBoundingBoxUpdate() override;

private:
    /// Node-based, so entries keep their address while batches point at them; emptied on a new frame.
    HashMap<Camera*, Matrix3x4> customWorldTransforms_;
    unsigned lastFrame_;
};

}
