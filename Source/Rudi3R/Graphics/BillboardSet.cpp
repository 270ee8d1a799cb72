/*
 * Keeps a list of quads and turns the enabled ones into a vertex and an index buffer drawn as one
 * batch. Setters and attribute readers change the records or options and raise flags; they do not
 * touch the buffers. For a frame, UpdateBatches has to run first: it compares the node-to-camera
 * offset with the last sorted one, raises the sort or rewrite flags and fills the two transforms.
 * UpdateGeometry then sizes the buffers and writes indices before it writes vertices, since the
 * vertex step relies on the size. A rewrite or resize flag stays raised while its buffer cannot be
 * locked, which brings the work back in a later update.
 */
#include "Rudi3R/Graphics/BillboardSet.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

#include <cmath>
#include <cstring>

namespace Rudi3R
{

const char* faceCameraModeNames[] = {"None", "Rotate XYZ", "Rotate Y", "LookAt XYZ", "LookAt Y", "Direction", nullptr};

// The element set has to agree with what UpdateVertexBuffer writes per corner: 3 floats of
// position, 4 bytes of colour, 2 floats of texture coordinates and 2 of corner offset, 32 bytes
// together. The directional set adds 3 floats after the position, giving 44.
static const unsigned BILLBOARD_MASK = MASK_POSITION | MASK_COLOR | MASK_TEXCOORD1 | MASK_TEXCOORD2;
static const unsigned DIRBILLBOARD_MASK = BILLBOARD_MASK | MASK_NORMAL;
static const float INV_SQRT_TWO = 0.70710677f;

// Both pending flags start raised so that the first geometry update builds the buffers. The batch
// keeps a pointer to this object's own transform array, whose contents are refreshed in place.
BillboardSet::BillboardSet(Context* context)
    : Drawable(context, DRAWABLE_GEOMETRY), animationLodBias_(0.0f), lodTimer_(0.0f), relative_(true), scaled_(true),
      sorted_(false), fixedScreenSize_(false), faceCameraMode_(FC_ROTATE_XYZ), geometry_(new Geometry(context)),
      vertexBuffer_(new VertexBuffer(context_)), indexBuffer_(new IndexBuffer(context_)), resizePending_(true),
      rewritePending_(true), forceRewrite_(false), formatChanged_(false), sortPending_(false), lastOrtho_(false),
      sortFrame_(0)
{
    geometry_->SetVertexBuffer(0, vertexBuffer_);
    geometry_->SetIndexBuffer(indexBuffer_);
    batches_.Resize(1);
    batches_[0].geometry_ = geometry_;
    batches_[0].geometryType_ = GEOM_BILLBOARD;
    batches_[0].worldTransform_ = &transforms_[0];
}

BillboardSet::~BillboardSet() = default;

void BillboardSet::RegisterObject(Context* context)
{
    using ClassName = BillboardSet;
    context->RegisterFactory<BillboardSet>(GEOMETRY_CATEGORY);

    // Accessor attributes go through the setters, so loaded values get the same clamping and flag
    // raising as calls from code.
    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Material", GetMaterialAttr, SetMaterialAttr, ResourceRef,
                                    ResourceRef(Material::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Relative Position", IsRelative, SetRelative, bool, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Relative Scale", IsScaled, SetScaled, bool, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Sort By Distance", IsSorted, SetSorted, bool, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Fixed Screen Size", IsFixedScreenSize, SetFixedScreenSize, bool, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Cast Shadows", VAR_BOOL, castShadows_, false, AM_DEFAULT);
    RUDI3R_ENUM_ACCESSOR_ATTRIBUTE("Face Camera Mode", GetFaceCameraMode, SetFaceCameraMode, FaceCameraMode,
                                   faceCameraModeNames, FC_ROTATE_XYZ, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Distance", GetShadowDistance, SetShadowDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Animation LOD Bias", GetAnimationLodBias, SetAnimationLodBias, float, 1.0f,
                              AM_DEFAULT);
    RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
    // The same records are registered twice: as a variant list for files and as packed bytes for
    // the network. A new record field has to be added to both getter and setter pairs.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Billboards", GetBillboardsAttr, SetBillboardsAttr, VariantVector,
                                    Variant::emptyVariantVector, AM_FILE);
    RUDI3R_ACCESSOR_ATTRIBUTE("Network Billboards", GetNetBillboardsAttr, SetNetBillboardsAttr,
                              PODVector<unsigned char>, Variant::emptyBuffer, AM_NET | AM_NOEDIT);
}

void BillboardSet::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    if (query.level_ < RAY_TRIANGLE)
    {
        Drawable::ProcessRayQuery(query, results);
        return;
    }
    // Rejects the whole set by its box before any billboard is tested.
    if (query.ray_.HitDistance(GetWorldBoundingBox()) >= query.maxDistance_)
        return;

    Matrix3x4 transform;
    Vector2 scale;
    GetPlacement(transform, scale);
    for (unsigned i = 0; i < billboards_.Size(); ++i)
    {
        const Billboard& billboard = billboards_[i];
        if (!billboard.enabled_)
            continue;
        // Same radius as in OnWorldBoundingBoxUpdate; change both together, or spheres and box no
        // longer agree. Half sizes 1 and 1 at scale 1 give 2 x 0.7071 = 1.414, the distance from
        // the centre of a square to its corner.
        float radius = (billboard.size_.x_ * scale.x_ + billboard.size_.y_ * scale.y_) * INV_SQRT_TWO;
        if (fixedScreenSize_)
            radius *= billboard.screenScale_;
        float distance = query.ray_.HitDistance(Sphere(transform * billboard.position_, radius));
        if (distance >= query.maxDistance_)
            continue;
        RayQueryResult result;
        // The hit lies on the billboard's sphere and not on the quad, so the normal is simply the
        // reversed ray and the texture coordinate stays zero.
        result.position_ = query.ray_.origin_ + distance * query.ray_.direction_;
        result.normal_ = -query.ray_.direction_;
        result.textureUV_ = Vector2::ZERO;
        result.distance_ = distance;
        result.drawable_ = this;
        result.node_ = node_;
        // The index into the full list, disabled records included, so it can be passed to
        // GetBillboard.
        result.subObject_ = i;
        results.Push(result);
    }
}

void BillboardSet::UpdateBatches(const FrameInfo& frame)
{
    // Several views may update the set in one frame. The sort request is dropped only when the
    // frame number changes, so one raised by an earlier view still holds for the later ones.
    if (frame.frameNumber_ != sortFrame_)
    {
        sortPending_ = false;
        sortFrame_ = frame.frameNumber_;
    }

    // A camera that only turns in place leaves this offset as it was. The stored offset is written
    // by a sorted vertex rewrite alone, so in an unsorted set the test passes whenever the offset
    // differs from that old value.
    Vector3 offset = node_->GetWorldPosition() - frame.camera_->GetNode()->GetWorldPosition();
    if (offset.x_ != lastSortOffset_.x_ || offset.y_ != lastSortOffset_.y_ || offset.z_ != lastSortOffset_.z_ ||
        frame.camera_->IsOrthographic() != lastOrtho_)
    {
        if (sorted_)
            sortPending_ = true;
        if (faceCameraMode_ == FC_DIRECTION)
            rewritePending_ = true;
        lastOrtho_ = frame.camera_->IsOrthographic();
        // Has to come before the world box is read below: new screen scales change the billboard
        // radii and mark the box dirty.
        if (fixedScreenSize_)
            CalculateFixedScreenSize(frame);
    }

    const BoundingBox& worldBoundingBox = GetWorldBoundingBox();
    distance_ = frame.camera_->GetDistance(worldBoundingBox.Center());
    batches_[0].distance_ = distance_;
    float scale = worldBoundingBox.Size().DotProduct(DOT_SCALE);
    // With no enabled billboards the box is a single point, the scale is 0 and the level-of-detail
    // distance becomes 0.
    lodDistance_ = scale > M_EPSILON ? frame.camera_->GetLodDistance(distance_, scale, lodBias_) : 0.0f;

    // Two matrices follow each other from the batch's transform pointer: the model transform and
    // the rotation.
    batches_[0].numWorldTransforms_ = 2;
    transforms_[0] = relative_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    UpdateRotation(frame);
}

// Without facing, the quads turn with the node; in the other modes the camera works out the
// rotation from the node's place and rotation.
void BillboardSet::UpdateRotation(const FrameInfo& frame)
{
    Quaternion rotation = faceCameraMode_ == FC_NONE ? node_->GetWorldRotation()
                                                      : frame.camera_->GetFaceCameraRotation(node_->GetWorldPosition(),
                                                                                             node_->GetWorldRotation(),
                                                                                             faceCameraMode_);
    transforms_[1] = Matrix3x4(rotation.RotationMatrix());
}

void BillboardSet::UpdateGeometry(const FrameInfo& frame)
{
    // The records hold one screen scale each, so with several cameras the values left by
    // UpdateBatches may belong to another view. This precedes the rewrite test because it raises
    // the rewrite flag.
    if (fixedScreenSize_ && viewCameras_.Size() > 1)
        CalculateFixedScreenSize(frame);
    // The rotation is shared between views in the same way and is redone for this frame's camera.
    // Without facing it does not depend on the camera.
    if (faceCameraMode_ != FC_NONE)
        UpdateRotation(frame);
    // Resizing comes first: it raises the rewrite flag tested next and makes room for the
    // vertices.
    if (resizePending_ || indexBuffer_->IsDataLost())
        UpdateBufferSize();
    if (rewritePending_ || sortPending_ || vertexBuffer_->IsDataLost())
        UpdateVertexBuffer(frame);
}

// Mirrors the tests in UpdateGeometry; a new reason for work there needs its condition here too.
// It is wider in one case: fixed screen size gives 1 even with a single camera.
unsigned BillboardSet::GetUpdateGeometryType()
{
    if (rewritePending_ || resizePending_ || vertexBuffer_->IsDataLost() || indexBuffer_->IsDataLost() ||
        sortPending_ || faceCameraMode_ != FC_NONE)
        return 1;
    return fixedScreenSize_ ? 1 : 0;
}

void BillboardSet::SetMaterial(Material* material)
{
    // The batch is the only place the material is kept. Vertices do not depend on it, so no
    // rewrite is asked for.
    batches_[0].material_ = material;
    MarkNetworkUpdate();
}

void BillboardSet::SetNumBillboards(unsigned num)
{
    // Has to stand before the upper clamp: -1 passed as unsigned is 0xFFFFFFFF and becomes 0 here,
    // where the clamp would make it 16384.
    if (num & 0x80000000u)
        num = 0;
    // 16384 quads of 4 vertices use the indices 0 to 65535, exactly the 16-bit range.
    if (num > MAX_BILLBOARDS)
        num = MAX_BILLBOARDS;
    unsigned oldNum = billboards_.Size();
    // An unchanged count publishes nothing, so callers that go on to edit records must commit
    // themselves.
    if (num == oldNum)
        return;
    billboards_.Resize(num);
    for (unsigned i = oldNum; i < num; ++i)
        billboards_[i] = Billboard();
    resizePending_ = true;
    Commit();
}

void BillboardSet::SetRelative(bool enable)
{
    relative_ = enable;
    Commit();
}

void BillboardSet::SetScaled(bool enable)
{
    // The scale is multiplied into the corner offsets in the vertex buffer, so switching it needs
    // a rewrite.
    scaled_ = enable;
    Commit();
}

void BillboardSet::SetSorted(bool enable)
{
    // Switching off needs a rewrite as well, to bring the vertices back from depth order to list
    // order.
    sorted_ = enable;
    Commit();
}

void BillboardSet::SetFixedScreenSize(bool enable)
{
    fixedScreenSize_ = enable;
    Commit();
}

void BillboardSet::SetFaceCameraMode(FaceCameraMode mode)
{
    // Only the directional mode changes the vertex format; the others differ in the rotation alone.
    if ((faceCameraMode_ == FC_DIRECTION) != (mode == FC_DIRECTION))
    {
        faceCameraMode_ = mode;
        batches_[0].geometryType_ = mode == FC_DIRECTION ? GEOM_DIRBILLBOARD : GEOM_BILLBOARD;
        // The vertex count stays the same on a mode switch, so this flag is what makes
        // UpdateBufferSize set the new element mask.
        formatChanged_ = true;
        resizePending_ = true;
        Commit();
        return;
    }
    // The vertices stay valid, as UpdateBatches and UpdateGeometry work out the rotation anew from
    // the mode.
    faceCameraMode_ = mode;
    MarkNetworkUpdate();
}

void BillboardSet::SetAnimationLodBias(float bias)
{
    animationLodBias_ = Max(bias, 0.0f);
    MarkNetworkUpdate();
}

void BillboardSet::Commit()
{
    MarkPositionsDirty();
    MarkNetworkUpdate();
}

void BillboardSet::MarkPositionsDirty()
{
    // Names the base version outright, so an override in a derived class is not run from here.
    Drawable::OnMarkedDirty(node_);
    rewritePending_ = true;
}

Material* BillboardSet::GetMaterial() const
{
    return batches_[0].material_;
}

Billboard* BillboardSet::GetBillboard(unsigned index)
{
    return index < billboards_.Size() ? &billboards_[index] : nullptr;
}

void BillboardSet::SetMaterialAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // An empty name, or no resource cache, clears the material.
    SetMaterial(cache && !value.name_.Empty() ? cache->GetResource<Material>(value.name_) : nullptr);
}

ResourceRef BillboardSet::GetMaterialAttr() const
{
    Material* material = GetMaterial();
    return ResourceRef(Material::GetTypeStatic(), material ? material->GetName() : String::EMPTY);
}

void BillboardSet::SetBillboardsAttr(const VariantVector& value)
{
    unsigned index = 0;
    unsigned count = value.Size() ? value[index++].GetUInt() : 0;
    SetNumBillboards(count);
    // Reads the count back because SetNumBillboards may have clamped it; the loop must not pass
    // the records that exist.
    count = billboards_.Size();

    // The older layout had no direction.
    bool withDirection = value.Size() != 1 + 6 * count;
    // A record the list ends inside keeps the record defaults for the fields it lacks.
    const Billboard defaults;
    // Yields null once the list is used up and leaves the index at the end, so the remaining
    // fields of that record fall to their defaults.
    auto next = [&value, &index]() -> const Variant* { return index < value.Size() ? &value[index++] : nullptr; };
    // With a count of 2 and a list of 10 elements, the first record takes elements 1 to 7 and the
    // second takes its position and size from 8 and 9. Its other fields get defaults, which leaves
    // it disabled.
    for (unsigned i = 0; i < count && index < value.Size(); ++i)
    {
        Billboard& billboard = billboards_[i];
        const Variant* field = next();
        billboard.position_ = field ? field->GetVector3() : defaults.position_;
        field = next();
        billboard.size_ = field ? field->GetVector2() : defaults.size_;
        field = next();
        if (field)
        {
            const Vector4& uv = field->GetVector4();
            billboard.uv_ = Rect(uv.x_, uv.y_, uv.z_, uv.w_);
        }
        else
            billboard.uv_ = defaults.uv_;
        field = next();
        billboard.color_ = field ? field->GetColor() : defaults.color_;
        field = next();
        billboard.rotation_ = field ? field->GetFloat() : defaults.rotation_;
        if (withDirection)
        {
            field = next();
            billboard.direction_ = field ? field->GetVector3() : defaults.direction_;
        }
        field = next();
        billboard.enabled_ = field ? field->GetBool() : defaults.enabled_;
    }
    // Needed even after SetNumBillboards: with an unchanged count that call returns without
    // committing.
    Commit();
}

void BillboardSet::SetNetBillboardsAttr(const PODVector<unsigned char>& value)
{
    MemoryBuffer buffer(value);
    unsigned count = buffer.ReadVLE();
    SetNumBillboards(count);
    count = billboards_.Size();

    // A record the bytes end inside keeps the record defaults for the fields they lack; the records after it are
    // not touched.
    const Billboard defaults;
    // A full record is 12 + 8 + 16 + 16 + 4 + 12 + 1 = 69 bytes. With 31 bytes left, position and
    // size are read, the 16-byte rectangle no longer fits the remaining 11, and it and all later
    // fields get defaults.
    for (unsigned i = 0; i < count && !buffer.IsEof(); ++i)
    {
        Billboard& billboard = billboards_[i];
        // The first field the bytes cannot hold ends the reading.
        auto fits = [&buffer](unsigned size) {
            if (buffer.GetRemaining() >= size)
                return true;
            // Jumping to the end makes the later, smaller fields fail too. With 10 bytes left the
            // position does not fit, and without the jump the 8-byte size would be read out of the
            // position's bytes.
            buffer.Seek(buffer.GetSize());
            return false;
        };
        billboard.position_ = fits(12) ? buffer.ReadVector3() : defaults.position_;
        billboard.size_ = fits(8) ? buffer.ReadVector2() : defaults.size_;
        billboard.uv_ = fits(16) ? buffer.ReadRect() : defaults.uv_;
        billboard.color_ = fits(16) ? buffer.ReadColor() : defaults.color_;
        billboard.rotation_ = fits(4) ? buffer.ReadFloat() : defaults.rotation_;
        billboard.direction_ = fits(12) ? buffer.ReadVector3() : defaults.direction_;
        billboard.enabled_ = fits(1) ? buffer.ReadBool() : defaults.enabled_;
    }
    Commit();
}

VariantVector BillboardSet::GetBillboardsAttr() const
{
    VariantVector result;
    // One element for the count and seven per record. The order of the pushes is the format
    // SetBillboardsAttr reads. Depth key and screen scale are left out, as they are worked out per
    // camera.
    result.Reserve(1 + 7 * billboards_.Size());
    result.Push((int)billboards_.Size());
    for (const Billboard& billboard : billboards_)
    {
        result.Push(billboard.position_);
        result.Push(billboard.size_);
        result.Push(billboard.uv_.ToVector4());
        result.Push(billboard.color_);
        result.Push(billboard.rotation_);
        result.Push(billboard.direction_);
        result.Push(billboard.enabled_);
    }
    return result;
}

const PODVector<unsigned char>& BillboardSet::GetNetBillboardsAttr() const
{
    // The result refers to this member buffer, so the next call overwrites what an earlier caller
    // still holds. The write order must match SetNetBillboardsAttr.
    netBuffer_.Clear();
    netBuffer_.WriteVLE(billboards_.Size());
    for (const Billboard& billboard : billboards_)
    {
        netBuffer_.WriteVector3(billboard.position_);
        netBuffer_.WriteVector2(billboard.size_);
        netBuffer_.WriteRect(billboard.uv_);
        netBuffer_.WriteColor(billboard.color_);
        netBuffer_.WriteFloat(billboard.rotation_);
        netBuffer_.WriteVector3(billboard.direction_);
        netBuffer_.WriteBool(billboard.enabled_);
    }
    return netBuffer_.GetBuffer();
}

void BillboardSet::OnWorldBoundingBoxUpdate()
{
    Matrix3x4 transform;
    Vector2 scale;
    GetPlacement(transform, scale);
    BoundingBox box;
    for (const Billboard& billboard : billboards_)
    {
        if (!billboard.enabled_)
            continue;
        float radius = (billboard.size_.x_ * scale.x_ + billboard.size_.y_ * scale.y_) * INV_SQRT_TWO;
        if (fixedScreenSize_)
            radius *= billboard.screenScale_;
        Vector3 center = transform * billboard.position_;
        Vector3 edge(radius, radius, radius);
        box.Merge(BoundingBox(center - edge, center + edge));
    }
    // Merging the node's own position gives the box a defined place even when no billboard is
    // enabled.
    box.Merge(node_->GetWorldPosition());
    worldBoundingBox_ = box;
}

void BillboardSet::CalculateFixedScreenSize(const FrameInfo& frame)
{
    float invViewHeight = 1.0f / (float)frame.viewSize_.y_;
    float halfViewSize = frame.camera_->GetHalfViewSize();
    if (frame.camera_->IsOrthographic())
    {
        // An orthographic view does not shrink with depth, so one factor serves all records.
        for (Billboard& billboard : billboards_)
            billboard.screenScale_ = invViewHeight * halfViewSize;
    }
    else
    {
        Matrix4 viewProj = frame.camera_->GetProjection(false) * frame.camera_->GetView();
        Matrix3x4 transform = relative_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
        for (Billboard& billboard : billboards_)
        {
            Vector4 projected = viewProj * Vector4(transform * billboard.position_, 1.0f);
            // The perspective divide shrinks a quad by its clip-space w, and multiplying by w
            // beforehand cancels that. With a view height of 1000, a half view size of 0.5 and w =
            // 20 the factor is 0.001 x 0.5 x 20 = 0.01, so a half width of 50 becomes 0.5 world
            // units.
            billboard.screenScale_ = invViewHeight * halfViewSize * projected.w_;
        }
    }
    rewritePending_ = true;
    // Passed to the animation level-of-detail test in UpdateVertexBuffer along with the time step.
    forceRewrite_ = true;
    // The radii behind the box contain the screen scale.
    worldBoundingBoxDirty_ = true;
}

void BillboardSet::GetPlacement(Matrix3x4& transform, Vector2& scale) const
{
    // Position and scale are chosen independently: a set in world space can still take its size
    // from the node.
    const Matrix3x4& world = node_->GetWorldTransform();
    transform = relative_ ? world : Matrix3x4::IDENTITY;
    if (!scaled_)
    {
        scale = Vector2::ONE;
        return;
    }
    // The lengths of the first two columns: the node's world scale on X and Y.
    scale.x_ = Vector3(world.m00_, world.m10_, world.m20_).Length();
    scale.y_ = Vector3(world.m01_, world.m11_, world.m21_).Length();
}

void BillboardSet::UpdateBufferSize()
{
    unsigned num = billboards_.Size();
    if (vertexBuffer_->GetVertexCount() != num * 4 || formatChanged_)
    {
        vertexBuffer_->SetSize(num * 4, faceCameraMode_ == FC_DIRECTION ? DIRBILLBOARD_MASK : BILLBOARD_MASK, true);
        geometry_->SetVertexBuffer(0, vertexBuffer_);
        formatChanged_ = false;
    }
    if (indexBuffer_->GetIndexCount() != num * 6)
        indexBuffer_->SetSize(num * 6, false);

    // Raised ahead of the early returns below, so the vertices are rewritten whichever way this
    // method ends.
    rewritePending_ = true;
    forceRewrite_ = true;
    // Nothing to lock for an empty set; UpdateVertexBuffer then gives the geometry an empty draw
    // range.
    if (!num)
    {
        resizePending_ = false;
        return;
    }

    unsigned short* dest = static_cast<unsigned short*>(indexBuffer_->Lock(0, num * 6, true));
    // The resize flag stays raised here, so the next geometry update tries again.
    if (!dest)
        return;
    for (unsigned i = 0; i < num; ++i)
    {
        // Billboard 1 gets the indices 4, 5, 6, 6, 7, 4: two triangles sharing the diagonal from
        // the first to the third corner. The pattern depends on the slot alone, so hiding or
        // sorting billboards does not touch the index buffer.
        unsigned short v = (unsigned short)(i * 4);
        dest[0] = v;
        dest[1] = (unsigned short)(v + 1);
        dest[2] = (unsigned short)(v + 2);
        dest[3] = (unsigned short)(v + 2);
        dest[4] = (unsigned short)(v + 3);
        dest[5] = v;
        dest += 6;
    }
    indexBuffer_->Unlock();
    indexBuffer_->ClearDataLost();
    resizePending_ = false;
}

void BillboardSet::UpdateVertexBuffer(const FrameInfo& frame)
{
    // When the level of detail holds the update back, the flags stay as they are and the vertices
    // keep their last contents.
    if (!AnimationLodAllows(lodTimer_, animationLodBias_, lodDistance_, frame.timeStep_, forceRewrite_))
        return;

    Matrix3x4 transform;
    Vector2 scale;
    GetPlacement(transform, scale);

    unsigned enabled = 0;
    for (const Billboard& billboard : billboards_)
        enabled += billboard.enabled_ ? 1 : 0;
    // The pointers are collected anew on each rewrite, so none are used from before a change of
    // count.
    drawOrder_.Resize(enabled);
    unsigned index = 0;
    for (Billboard& billboard : billboards_)
    {
        if (!billboard.enabled_)
            continue;
        drawOrder_[index++] = &billboard;
        if (sorted_)
            billboard.depthKey_ = frame.camera_->GetDistanceSquared(transform * billboard.position_);
    }

    // Enabled billboards are packed into the first slots, so the range starts at 0: 5 enabled out
    // of 20 draw 30 indices.
    geometry_->SetDrawRange(TRIANGLE_LIST, 0, enabled * 6, false);
    if (!enabled)
    {
        rewritePending_ = false;
        forceRewrite_ = false;
        return;
    }

    if (sorted_)
    {
        // Farthest first, so that nearer quads are drawn over the ones behind them.
        Sort(drawOrder_.Begin(), drawOrder_.End(), CompareBillboards);
        // Storing the offset stops UpdateBatches from asking for another sort until the node or
        // camera moves.
        lastSortOffset_ = node_->GetWorldPosition() - frame.camera_->GetNode()->GetWorldPosition();
    }

    // The vertex buffer may still be sized for another format while a resize waits for its lock.
    bool directional = vertexBuffer_->GetElementMask() == DIRBILLBOARD_MASK;
    // Returns with the rewrite flag still raised, as writing would run past the end of the buffer.
    if (vertexBuffer_->GetVertexCount() < enabled * 4)
        return;
    float* dest = static_cast<float*>(vertexBuffer_->Lock(0, enabled * 4, true));
    if (!dest)
        return;

    for (Billboard* billboard : drawOrder_)
    {
        float w = billboard->size_.x_ * scale.x_;
        float h = billboard->size_.y_ * scale.y_;
        if (fixedScreenSize_)
        {
            w *= billboard->screenScale_;
            h *= billboard->screenScale_;
        }
        float s = Sin(billboard->rotation_);
        float c = Cos(billboard->rotation_);
        unsigned color = billboard->color_.ToUInt();
        const Rect& uv = billboard->uv_;
        // Each row holds u, v and the corner's offset, turned clockwise with x to the right and y
        // up. At 90 degrees with w = 2 and h = 1 the first corner moves from (-2, 1) to (1, 2).
        // The rows run top left, top right, bottom right, bottom left, the order the index pattern
        // expects.
        const float corners[4][4] = {
            {uv.min_.x_, uv.min_.y_, -w * c + h * s, w * s + h * c},
            {uv.max_.x_, uv.min_.y_, w * c + h * s, -w * s + h * c},
            {uv.max_.x_, uv.max_.y_, w * c - h * s, -w * s - h * c},
            {uv.min_.x_, uv.max_.y_, -w * c - h * s, w * s - h * c},
        };
        for (const float* corner : corners)
        {
            // All four corners carry the same centre; they differ in the texture coordinates and
            // offset copied last.
            memcpy(dest, billboard->position_.Data(), 3 * sizeof(float));
            dest += 3;
            if (directional)
            {
                memcpy(dest, billboard->direction_.Data(), 3 * sizeof(float));
                dest += 3;
            }
            // The packed colour fills one 4-byte slot and is copied bytewise, so it is not
            // converted to a float.
            memcpy(dest, &color, sizeof color);
            dest += 1;
            memcpy(dest, corner, 4 * sizeof(float));
            dest += 4;
        }
    }

    vertexBuffer_->Unlock();
    vertexBuffer_->ClearDataLost();
    // Cleared only once the vertices are written. The sort request is left for UpdateBatches to
    // drop at the next frame number.
    rewritePending_ = false;
    forceRewrite_ = false;
}

}
