/*
 * Keeps a scene component registered in the octree and supplies the per-frame state a view needs
 * to draw it: distances, batches, visibility stamps and light lists. Entering a scene or being
 * enabled inserts it into an octree cell, and octant_ stays set while it is there. Movement marks
 * the world box dirty and queues an octree update, and the box is recomputed only when next asked
 * for. In a frame, MarkInView resets the light lists first, then LimitLights and LimitVertexLights
 * trim what was collected. Subclasses override the box, batch and ray steps.
 */
#include "Rudi3R/Graphics/Drawable.h"

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

namespace Rudi3R
{

// Starts with one transform, pointing at the shared identity matrix, so the pointer is valid
// before UpdateBatches redirects it to the node.
SourceBatch::SourceBatch()
    : distance_(0.0f), geometry_(nullptr), worldTransform_(&Matrix3x4::IDENTITY), numWorldTransforms_(1),
      instancingData_(nullptr), geometryType_(0)
{
}

SourceBatch::SourceBatch(const SourceBatch& batch) = default;

SourceBatch::~SourceBatch() = default;

SourceBatch& SourceBatch::operator=(const SourceBatch& rhs) = default;

Drawable::Drawable(Context* context, unsigned char drawableFlags)
    : Component(context), boundingBox_(0.0f, 0.0f), drawableFlags_(drawableFlags), worldBoundingBoxDirty_(true),
      castShadows_(false), occluder_(false), occludee_(true), updateQueued_(false), zoneDirty_(false),
      octant_(nullptr), zone_(nullptr), viewMask_(DEFAULT_VIEWMASK), lightMask_(DEFAULT_LIGHTMASK),
      shadowMask_(DEFAULT_SHADOWMASK), zoneMask_(DEFAULT_ZONEMASK), viewFrameNumber_(0), distance_(0.0f),
      lodDistance_(0.0f), drawDistance_(0.0f), shadowDistance_(0.0f), sortValue_(0.0f), minZ_(0.0f), maxZ_(0.0f),
      lodBias_(1.0f), basePassFlags_(0), maxLights_(0), firstLight_(nullptr)
{
}

Drawable::~Drawable()
{
    // The derived part is already destroyed here, so no subclass override of OnRemoveFromOctree
    // can run from this call.
    RemoveFromOctree();
}

void Drawable::RegisterObject(Context* context)
{
    using ClassName = Drawable;
    // Zero means no limit, as LimitLights tests it.
    RUDI3R_ATTRIBUTE("Max Lights", VAR_INT, maxLights_, 0, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("View Mask", VAR_INT, viewMask_, -1, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Light Mask", VAR_INT, lightMask_, -1, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Shadow Mask", VAR_INT, shadowMask_, -1, AM_DEFAULT);
    // Goes through the setter, unlike the masks above, because a new zone mask must also trigger a
    // new zone search.
    RUDI3R_ACCESSOR_ATTRIBUTE("Zone Mask", GetZoneMask, SetZoneMask, unsigned, -1, AM_DEFAULT);
}

void Drawable::OnSetEnabled()
{
    bool enabled = IsEnabledEffective();
    // Testing octant_ on both branches makes repeated calls harmless: nothing is inserted twice or
    // removed when absent.
    if (enabled && !octant_)
        AddToOctree();
    else if (!enabled && octant_)
        RemoveFromOctree();
}

void Drawable::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    // Only the world box is tested, so there is no surface normal to report and the reversed ray
    // direction stands in. A hit at exactly maxDistance_ is rejected.
    float distance = query.ray_.HitDistance(GetWorldBoundingBox());
    if (distance >= query.maxDistance_)
        return;
    RayQueryResult result;
    result.position_ = query.ray_.origin_ + distance * query.ray_.direction_;
    result.normal_ = -query.ray_.direction_;
    result.distance_ = distance;
    result.drawable_ = this;
    result.node_ = GetNode();
    result.subObject_ = M_MAX_UNSIGNED;
    results.Push(result);
}

void Drawable::UpdateBatches(const FrameInfo& frame)
{
    const BoundingBox& worldBoundingBox = GetWorldBoundingBox();
    const Matrix3x4& worldTransform = node_->GetWorldTransform();
    distance_ = frame.camera_->GetDistance(worldBoundingBox.Center());
    for (SourceBatch& batch : batches_)
    {
        batch.distance_ = distance_;
        // Stores an address, not a copy, so the matrix must outlive the batch's use of it.
        batch.worldTransform_ = &worldTransform;
    }
    // Folds the three box extents into one weighted size, which the camera combines with distance
    // and bias into the LOD distance.
    float scale = worldBoundingBox.Size().DotProduct(DOT_SCALE);
    float newLodDistance = frame.camera_->GetLodDistance(distance_, scale, lodBias_);
    if (newLodDistance != lodDistance_)
        lodDistance_ = newLodDistance;
}

Geometry* Drawable::GetLodGeometry(unsigned batchIndex, unsigned level)
{
    // The level is ignored here: a batch has the same geometry at every level unless a subclass
    // overrides this.
    return batchIndex < batches_.Size() ? batches_[batchIndex].geometry_ : nullptr;
}

void Drawable::DrawDebugGeometry(DebugRenderer* debug, bool depthTest)
{
    if (debug && IsEnabledEffective())
        debug->AddBoundingBox(GetWorldBoundingBox(), Color::GREEN, depthTest);
}

void Drawable::SetDrawDistance(float distance)
{
    drawDistance_ = distance;
    MarkNetworkUpdate();
}

void Drawable::SetShadowDistance(float distance)
{
    shadowDistance_ = distance;
    MarkNetworkUpdate();
}

void Drawable::SetLodBias(float bias)
{
    // Keeps the bias positive: 0 or a negative value is stored as M_EPSILON.
    lodBias_ = Max(bias, M_EPSILON);
    MarkNetworkUpdate();
}

void Drawable::SetViewMask(unsigned mask)
{
    viewMask_ = mask;
    MarkNetworkUpdate();
}

void Drawable::SetLightMask(unsigned mask)
{
    lightMask_ = mask;
    MarkNetworkUpdate();
}

void Drawable::SetShadowMask(unsigned mask)
{
    shadowMask_ = mask;
    MarkNetworkUpdate();
}

void Drawable::SetZoneMask(unsigned mask)
{
    zoneMask_ = mask;
    // The zone must be searched again.
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void Drawable::SetMaxLights(unsigned num)
{
    maxLights_ = num;
    MarkNetworkUpdate();
}

void Drawable::SetCastShadows(bool enable)
{
    castShadows_ = enable;
    MarkNetworkUpdate();
}

void Drawable::SetOccluder(bool enable)
{
    occluder_ = enable;
    MarkNetworkUpdate();
}

void Drawable::SetOccludee(bool enable)
{
    if (enable == occludee_)
        return;
    occludee_ = enable;
    // Occludee status decides whether the drawable may sit below the root cell.
    if (octant_ && !updateQueued_)
        octant_->GetRoot()->QueueUpdate(this);
    MarkNetworkUpdate();
}

void Drawable::MarkForUpdate()
{
    // The flag prevents queueing twice, and outside an octree there is no root to queue on.
    if (!updateQueued_ && octant_)
        octant_->GetRoot()->QueueUpdate(this);
}

const BoundingBox& Drawable::GetWorldBoundingBox()
{
    if (worldBoundingBoxDirty_)
    {
        // The flag is still set during this call, so an override that calls GetWorldBoundingBox
        // would recurse without end.
        OnWorldBoundingBoxUpdate();
        worldBoundingBoxDirty_ = false;
    }
    return worldBoundingBox_;
}

bool Drawable::IsInView() const
{
    // Frame numbers come from the renderer; without one nothing is in view.
    Renderer* renderer = GetSubsystem<Renderer>();
    // The camera list can be empty in a current frame, when only the frame-number form of
    // MarkInView ran; that does not count as in view here.
    return renderer && viewFrameNumber_ == renderer->GetFrameInfo().frameNumber_ && !viewCameras_.Empty();
}

bool Drawable::IsInView(Camera* camera) const
{
    Renderer* renderer = GetSubsystem<Renderer>();
    if (!renderer || viewFrameNumber_ != renderer->GetFrameInfo().frameNumber_)
        return false;
    // A null camera accepts any stamp from this frame, even one made without a camera.
    return !camera || viewCameras_.Contains(camera);
}

bool Drawable::IsInView(const FrameInfo& frame, bool anyCamera) const
{
    if (viewFrameNumber_ != frame.frameNumber_)
        return false;
    return anyCamera || viewCameras_.Contains(frame.camera_);
}

void Drawable::SetZone(Zone* zone, bool temporary)
{
    zone_ = zone;
    // A temporary zone is searched again next time.
    zoneDirty_ = temporary;
}

void Drawable::MarkInView(const FrameInfo& frame)
{
    // The first view of a frame replaces the old camera list and later ones append. Cameras A and
    // B in frame 7 give [A, B]; the first camera in frame 8 leaves just itself.
    if (frame.frameNumber_ != viewFrameNumber_)
    {
        viewFrameNumber_ = frame.frameNumber_;
        viewCameras_.Resize(1);
        viewCameras_[0] = frame.camera_;
    }
    else
        viewCameras_.Push(frame.camera_);
    // Light state belongs to the latest view, so lights must be added after this call.
    basePassFlags_ = 0;
    firstLight_ = nullptr;
    lights_.Clear();
    vertexLights_.Clear();
}

void Drawable::MarkInView(unsigned frameNumber)
{
    if (frameNumber != viewFrameNumber_)
    {
        viewFrameNumber_ = frameNumber;
        viewCameras_.Clear();
    }
}

void Drawable::LimitLights()
{
    if (!maxLights_ || lights_.Size() <= maxLights_)
        return;
    const BoundingBox& box = GetWorldBoundingBox();
    // The sort value is written into the light, which other drawables share, so it holds only
    // until another box is measured and the sort has to follow directly.
    for (Light* light : lights_)
        light->SetIntensitySortValue(box);
    Sort(lights_.Begin(), lights_.End(), CompareDrawables);
    // Surplus lights are demoted to vertex lights before the list is cut. With maxLights_ 2 and
    // five lights, entries 2, 3 and 4 move over and two remain.
    for (unsigned i = maxLights_; i < lights_.Size(); ++i)
        vertexLights_.Push(lights_[i]);
    lights_.Resize(maxLights_);
}

void Drawable::LimitVertexLights(bool removeConvertedLights)
{
    if (removeConvertedLights)
    {
        // Runs backwards so Erase does not shift unvisited entries. The unsigned index wraps past
        // 0 to a huge value, which ends the loop; an empty list starts at that value and is
        // skipped.
        for (unsigned i = vertexLights_.Size() - 1; i < vertexLights_.Size(); --i)
        {
            if (!vertexLights_[i]->GetPerVertex())
                vertexLights_.Erase(i);
        }
    }
    if (vertexLights_.Size() <= MAX_VERTEX_LIGHTS)
        return;
    const BoundingBox& box = GetWorldBoundingBox();
    for (Light* light : vertexLights_)
        light->SetIntensitySortValue(box);
    Sort(vertexLights_.Begin(), vertexLights_.End(), CompareDrawables);
    // Lights past the limit are dropped from this drawable's vertex lighting altogether.
    vertexLights_.Resize(MAX_VERTEX_LIGHTS);
}

void Drawable::AddToOctree()
{
    Scene* scene = GetScene();
    if (!scene || !IsEnabledEffective())
        return;
    if (Octree* octree = scene->Node::GetComponent<Octree>())
        octree->InsertDrawable(this);
    else
        RUDI3R_LOGERROR("No Octree component in scene, drawable will not render");
}

void Drawable::RemoveFromOctree()
{
    if (!octant_)
        return;
    Octree* octree = octant_->GetRoot();
    // A pending update is cancelled first, so the queue keeps no pointer to a drawable that may be
    // about to be destroyed.
    if (updateQueued_ && octree)
        octree->CancelUpdate(this);
    OnRemoveFromOctree();
    // Removing may delete the cell: it clears the pointer itself.
    octant_->RemoveDrawable(this);
}

void Drawable::OnSceneSet(Scene* scene)
{
    if (scene)
        AddToOctree();
    else
        RemoveFromOctree();
}

void Drawable::OnMarkedDirty(Node* node)
{
    worldBoundingBoxDirty_ = true;
    if (!updateQueued_ && octant_)
        octant_->GetRoot()->QueueUpdate(this);
    // A subclass may listen to other nodes, such as bones; those change the box, but only the
    // drawable's own node calls for a new zone search.
    if (node == node_)
        zoneDirty_ = true;
}

void Drawable::OnNodeSet(Node* node)
{
    if (node)
        node->AddListener(this);
}

// Makes no distance check, so the caller must already have compared with the query's maximum.
void Drawable::PushRayResult(const RayOctreeQuery& query, PODVector<RayQueryResult>& results, float distance,
                             const Vector3& normal, const Vector2& textureUV, unsigned subObject)
{
    RayQueryResult result;
    result.position_ = query.ray_.origin_ + distance * query.ray_.direction_;
    result.normal_ = normal;
    result.textureUV_ = textureUV;
    result.distance_ = distance;
    result.drawable_ = this;
    result.node_ = node_;
    result.subObject_ = subObject;
    results.Push(result);
}

void Drawable::FillMaterialNames(ResourceRefList& list) const
{
    list.names_.Resize(batches_.Size());
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        Material* material = batches_[i].material_;
        // A batch without a material still gets an empty name, keeping list positions equal to
        // batch indices.
        list.names_[i] = material ? material->GetName() : String::EMPTY;
    }
}

bool GetOccluderGeometryData(OcclusionBuffer* buffer, Geometry* geometry, Material* material, OccluderGeometryData& data)
{
    if (!geometry)
        return false;
    if (material)
    {
        // Refuses before touching the buffer; past this point the cull mode stays changed even if
        // the geometry is then rejected.
        if (!material->GetOcclusion())
            return false;
        buffer->SetCullMode(material->GetCullMode());
    }
    else
        buffer->SetCullMode(CULL_CCW);

    const PODVector<VertexElement>* elements;
    geometry->GetRawData(data.vertexData, data.vertexSize, data.indexData, data.indexSize, elements);
    // The rasteriser reads positions as the first three floats of each vertex.
    return data.vertexData && elements &&
           VertexBuffer::GetElementOffset(*elements, TYPE_VECTOR3, SEM_POSITION) == 0;
}

}
