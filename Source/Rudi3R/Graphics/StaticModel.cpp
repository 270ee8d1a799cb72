/*
 * Turns a model into drawable batches and answers ray, occlusion and point tests on them. Three
 * arrays run in parallel, one slot per model geometry: the batches, the LOD chains and the centre
 * and level records. SetModel sizes and fills them, the material setters write into existing
 * slots, and UpdateBatches measures distances for a view and swaps the geometry pointers when the
 * LOD distance changes. The hit and occlusion tests read the same slots. A model has to be set
 * before its materials, because the slots exist only once the model has created them.
 */
#include "Rudi3R/Graphics/StaticModel.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

/// Along (1, -1, 1): a direction no axis-aligned face of a box-like mesh is parallel to.
static const Vector3 INSIDE_TEST_DIRECTION(0.57735026f, -0.57735026f, 0.57735026f);

StaticModel::StaticModel(Context* context)
    : Drawable(context, DRAWABLE_GEOMETRY), occlusionLodLevel_(M_MAX_UNSIGNED),
      materialsAttr_(Material::GetTypeStatic())
{
}

StaticModel::~StaticModel() = default;

void StaticModel::RegisterObject(Context* context)
{
    using ClassName = StaticModel;
    context->RegisterFactory<StaticModel>("Geometry");

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    // Has to be applied before "Material": SetMaterialsAttr can fill only the slots that SetModel
    // has created.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Model", GetModelAttr, SetModelAttr, ResourceRef,
                                    ResourceRef(Model::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Material", GetMaterialsAttr, SetMaterialsAttr, ResourceRefList,
                              ResourceRefList(Material::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Is Occluder", VAR_BOOL, occluder_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Cast Shadows", VAR_BOOL, castShadows_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Distance", GetShadowDistance, SetShadowDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("LOD Bias", GetLodBias, SetLodBias, float, 1.0f, AM_DEFAULT);
    RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
    RUDI3R_ATTRIBUTE("Occlusion LOD Level", VAR_INT, occlusionLodLevel_, M_MAX_UNSIGNED, AM_DEFAULT);
}

void StaticModel::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    RayQueryLevel level = query.level_;
    if (level == RAY_AABB)
    {
        Drawable::ProcessRayQuery(query, results);
        return;
    }
    if (level != RAY_OBB && level != RAY_TRIANGLE && level != RAY_TRIANGLE_UV)
        return;

    const Matrix3x4& world = node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    // In model space the box and geometries can be tested as they are stored. The local hit
    // distances are compared with the world-space maximum without rescaling, so this depends on
    // the transformed direction keeping the scale of the matrix instead of being normalised.
    Ray localRay = query.ray_.Transformed(world.Inverse());
    float distance = localRay.HitDistance(boundingBox_);
    // Defaults for a hit on the box alone, where no triangle supplies a normal, UV or batch index.
    Vector3 normal = -query.ray_.direction_;
    Vector2 uv;
    unsigned hitBatch = M_MAX_UNSIGNED;

    if (level != RAY_OBB && distance < query.maxDistance_)
    {
        // The box hit only decides whether the triangles are worth testing. Starting again from
        // infinity means a ray that crosses the box but misses every geometry reports nothing.
        distance = M_INFINITY;
        for (unsigned i = 0; i < batches_.Size(); ++i)
        {
            Geometry* geometry = batches_[i].geometry_;
            if (!geometry)
                continue;
            Vector3 geometryNormal = Vector3::ZERO;
            Vector2 geometryUV;
            float geometryDistance = geometry->GetHitDistance(localRay, &geometryNormal,
                                                              level == RAY_TRIANGLE_UV ? &geometryUV : nullptr);
            // Keeps the nearest hit over all batches; on an exact tie the earlier batch stays.
            if (geometryDistance < query.maxDistance_ && geometryDistance < distance)
            {
                distance = geometryDistance;
                // The zero w keeps the node's translation out of the direction, and normalising
                // restores unit length after scaling.
                normal = (world * Vector4(geometryNormal, 0.0f)).Normalized();
                uv = geometryUV;
                hitBatch = i;
            }
        }
    }

    if (distance < query.maxDistance_)
        PushRayResult(query, results, distance, normal, uv, hitBatch);
}

void StaticModel::UpdateBatches(const FrameInfo& frame)
{
    const BoundingBox& worldBoundingBox = GetWorldBoundingBox();
    distance_ = frame.camera_->GetDistance(worldBoundingBox.Center());

    // A single batch reuses the distance to the box centre. With several, each is measured from
    // its own geometry centre, so the parts of a large model do not share one value.
    if (batches_.Size() == 1)
        batches_[0].distance_ = distance_;
    else if (batches_.Size() > 1)
    {
        const Matrix3x4& world = node_->GetWorldTransform();
        for (unsigned i = 0; i < batches_.Size(); ++i)
            batches_[i].distance_ = frame.camera_->GetDistance(world * geometryData_[i].center_);
    }

    float scale = worldBoundingBox.Size().DotProduct(DOT_SCALE);
    float newLodDistance = frame.camera_->GetLodDistance(distance_, scale, lodBias_);
    // A NaN distance compares unequal and recalculates, as it should.
    if (!(newLodDistance == lodDistance_))
    {
        lodDistance_ = newLodDistance;
        CalculateLodLevels();
    }
}

Geometry* StaticModel::GetLodGeometry(unsigned batchIndex, unsigned level)
{
    if (batchIndex >= geometries_.Size())
        return nullptr;
    // The default occlusion level (all bits) lands here: the geometry being drawn.
    if (level < geometries_[batchIndex].Size())
        return geometries_[batchIndex][level];
    // The bound checked above covers this array too, because SetNumGeometries resizes both
    // together. With a chain of three levels, level 5 ends up here.
    return batches_[batchIndex].geometry_;
}

unsigned StaticModel::GetNumOccluderTriangles()
{
    unsigned triangles = 0;
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        Geometry* geometry = GetLodGeometry(i, occlusionLodLevel_);
        if (!geometry)
            continue;
        Material* material = batches_[i].material_;
        // A batch without a material still counts as an occluder; only a material that turns
        // occlusion off excludes it. The level and material tests should stay in step with
        // DrawOcclusion, or the count no longer describes what is drawn.
        if (material && !material->GetOcclusion())
            continue;
        // Three indices make one triangle, so 36 indices count as 12.
        triangles += geometry->GetIndexCount() / 3;
    }
    return triangles;
}

bool StaticModel::DrawOcclusion(OcclusionBuffer* buffer)
{
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        OccluderGeometryData data;
        Geometry* geometry = GetLodGeometry(i, occlusionLodLevel_);
        // A batch that gives no usable data, or has no index data, is passed over without failing
        // the whole call.
        if (!GetOccluderGeometryData(buffer, geometry, batches_[i].material_, data) || !data.indexData)
            continue;
        // When the buffer refuses triangles the remaining batches are not tried, and false tells
        // the caller that the drawing is incomplete.
        if (!buffer->AddTriangles(node_->GetWorldTransform(), data.vertexData, data.vertexSize, data.indexData,
                                  data.indexSize, geometry->GetIndexStart(), geometry->GetIndexCount()))
            return false;
    }
    return true;
}

void StaticModel::SetModel(Model* model)
{
    if (model == model_)
        return;
    // Reached through a StaticModel pointer or script handle: the static path would leave the animated model
    // without bones, morphs or skinning.
    if (IsInstanceOf<AnimatedModel>())
    {
        RUDI3R_LOGWARNING("StaticModel::SetModel() called on AnimatedModel. Redirecting to AnimatedModel::SetModel()");
        static_cast<AnimatedModel*>(this)->SetModel(model, true);
        return;
    }

    // Done while model_ still names the old model; afterwards a reload of that one must not
    // rebuild this drawable.
    if (model_)
        UnsubscribeFromEvent(model_, E_RELOADFINISHED);
    model_ = model;

    if (model)
    {
        SubscribeToEvent(model, E_RELOADFINISHED, RUDI3R_HANDLER(StaticModel, HandleModelReloadFinished));
        // The loop below writes by index, so the arrays need the model's length first. Slots that
        // survive the resize keep their material.
        SetNumGeometries(model->GetNumGeometries());
        const Vector<Vector<SharedPtr<Geometry>>>& geometries = model->GetGeometries();
        const PODVector<Vector3>& centers = model->GetGeometryCenters();
        const Matrix3x4* worldTransform = node_ ? &node_->GetWorldTransform() : nullptr;
        for (unsigned i = 0; i < geometries.Size(); ++i)
        {
            // The batch points at the node's own matrix and holds no copy, so a moving node needs
            // no work here. Without a node the pointer is null.
            batches_[i].worldTransform_ = worldTransform;
            geometries_[i] = geometries[i];
            geometryData_[i].center_ = i < centers.Size() ? centers[i] : Vector3::ZERO;
        }
        SetBoundingBox(model->GetBoundingBox());
        // SetNumGeometries has already reset the levels, but before the new chains were copied in.
        // Without this second reset, surviving batches would go on pointing at the old model's
        // geometry.
        ResetLodLevels();
    }
    else
    {
        SetNumGeometries(0);
        SetBoundingBox(BoundingBox());
    }
    MarkNetworkUpdate();
}

void StaticModel::SetMaterial(Material* material)
{
    for (SourceBatch& batch : batches_)
        batch.material_ = material;
    MarkNetworkUpdate();
}

bool StaticModel::SetMaterial(unsigned index, Material* material)
{
    if (index >= batches_.Size())
    {
        // Clearing a slot that does not exist is not worth a complaint.
        if (material)
            RUDI3R_LOGERROR("Material index out of bounds");
        return false;
    }
    batches_[index].material_ = material;
    MarkNetworkUpdate();
    return true;
}

void StaticModel::SetOcclusionLodLevel(unsigned level)
{
    occlusionLodLevel_ = level;
    MarkNetworkUpdate();
}

void StaticModel::ApplyMaterialList(const String& fileName)
{
    String useFileName = fileName;
    // With the model "Models/Box.mdl" a blank name becomes "Models/Box.txt". Without a model the
    // name is passed on as given.
    if (fileName.Trimmed().Empty() && model_)
        useFileName = ReplaceExtension(model_->GetName(), ".txt");

    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (!cache)
        return;
    SharedPtr<File> file = cache->GetFile(useFileName, false);
    if (!file)
        return;

    // Ends with the file or with the last batch, whichever comes first. A line whose material does
    // not load still uses up its index, so later lines stay matched to their geometries.
    for (unsigned index = 0; !file->IsEof() && index < batches_.Size(); ++index)
    {
        Material* material = cache->GetResource<Material>(file->ReadLine());
        if (material)
            SetMaterial(index, material);
    }
}

Material* StaticModel::GetMaterial(unsigned index) const
{
    return index < batches_.Size() ? batches_[index].material_.Get() : nullptr;
}

bool StaticModel::IsInside(const Vector3& worldPoint) const
{
    if (!node_)
        return false;
    return IsInsideLocal(node_->GetWorldTransform().Inverse() * worldPoint);
}

bool StaticModel::IsInsideLocal(const Vector3& localPoint) const
{
    // The cheap box test rejects most distant points before any geometry is examined.
    if (boundingBox_.IsInside(localPoint) == OUTSIDE)
        return false;
    // Each component is 1/sqrt(3) in size, so the direction has unit length: three times one third
    // is 1.
    Ray localRay(localPoint, INSIDE_TEST_DIRECTION);
    for (const SourceBatch& batch : batches_)
    {
        if (batch.geometry_ && batch.geometry_->IsInside(localRay))
            return true;
    }
    return false;
}

void StaticModel::SetModelAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (!cache)
        return;
    // A model that does not load is reported by the cache and leaves the model as it was.
    Model* model = cache->GetResource<Model>(value.name_);
    if (model)
        SetModel(model);
}

void StaticModel::SetMaterialsAttr(const ResourceRefList& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    for (unsigned i = 0; i < value.names_.Size(); ++i)
    {
        const String& name = value.names_[i];
        Material* material = cache && !name.Empty() ? cache->GetResource<Material>(name) : nullptr;
        // An empty name or a failed load clears the slot instead of keeping the old material.
        // Slots past the end of the list are untouched: two names on three batches leave the third
        // as it was.
        SetMaterial(i, material);
    }
}

ResourceRef StaticModel::GetModelAttr() const
{
    // Without a model the reference still carries the Model type, so the attribute keeps its kind.
    return model_ ? ResourceRef(model_->GetType(), model_->GetName()) : ResourceRef(Model::GetTypeStatic());
}

const ResourceRefList& StaticModel::GetMaterialsAttr() const
{
    // Callers get a reference to this one member, so a later call rewrites what an earlier caller
    // still holds.
    FillMaterialNames(materialsAttr_);
    return materialsAttr_;
}

void StaticModel::OnWorldBoundingBoxUpdate()
{
    // Without a node, model space stands in for world space.
    worldBoundingBox_ = node_ ? boundingBox_.Transformed(node_->GetWorldTransform()) : boundingBox_;
}

void StaticModel::SetBoundingBox(const BoundingBox& box)
{
    boundingBox_ = box;
    // A new local box changes the world box even though the node has not moved, so it is handled
    // like a move.
    OnMarkedDirty(node_);
}

void StaticModel::SetNumGeometries(unsigned num)
{
    // Taken before the resize so that only added records are initialised. Growing from 2 to 5
    // writes records 2, 3 and 4; shrinking writes none.
    unsigned oldNum = geometryData_.Size();
    batches_.Resize(num);
    geometries_.Resize(num);
    geometryData_.Resize(num);
    // SetModel fills in the centres of the new records right after.
    for (unsigned i = oldNum; i < num; ++i)
        geometryData_[i] = StaticModelGeometryData{Vector3::ZERO, 0};
    ResetLodLevels();
}

void StaticModel::ResetLodLevels()
{
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        // An empty chain gets one null entry so that index 0 exists below. The batch then has a
        // null geometry, which the ray, occlusion and inside tests skip.
        if (geometries_[i].Empty())
            geometries_[i].Resize(1);
        batches_[i].geometry_ = geometries_[i][0];
        geometryData_[i].lodLevel_ = 0;
    }
    lodDistance_ = M_INFINITY;
}

void StaticModel::CalculateLodLevels()
{
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        const Vector<SharedPtr<Geometry>>& levels = geometries_[i];
        if (levels.Size() <= 1)
            continue;

        // Finds the first level that starts at or beyond the LOD distance and takes the one before
        // it. With level distances 0, 10 and 20, a distance of 15 stops at j = 2 and gives level
        // 1; exactly 10 gives level 0; 25 runs off the end and gives level 2. A null level does
        // not stop the search, and a NaN distance ends at the last level.
        unsigned j = 1;
        for (; j < levels.Size(); ++j)
        {
            if (levels[j] && lodDistance_ <= levels[j]->GetLodDistance())
                break;
        }
        unsigned newLodLevel = j - 1;
        // Comparing levels is enough to know whether the pointer is current, because
        // ResetLodLevels and this block set the level and the geometry together.
        if (geometryData_[i].lodLevel_ != newLodLevel)
        {
            geometryData_[i].lodLevel_ = newLodLevel;
            batches_[i].geometry_ = levels[newLodLevel];
        }
    }
}

void StaticModel::HandleModelReloadFinished(StringHash eventType, VariantMap& eventData)
{
    // The cache keeps the model alive across the two steps.
    Model* currentModel = model_;
    // SetModel returns at once when given the model it already has, so the member is emptied first
    // to force a full rebuild from the reloaded data.
    model_.Reset();
    SetModel(currentModel);
}

}
