/*
 * Grows, ages and draws a ribbon behind a moving node. A scene post-update stores the time step
 * and may schedule work; Update then ages and extends points_, and UpdateGeometry turns the chain
 * into index and vertex data. Three flags carry state between these stages: updatePending_ for the
 * chain, resizePending_ for a changed shape, rewritePending_ for changed vertex contents. A resize
 * must come before a rewrite, because it raises the rewrite flag and sets builtPoints_, the point
 * count the buffers were made for. The width, scale and colour setters store a value and raise a
 * flag, so they take effect at a later geometry update.
 */
#include "Rudi3R/Graphics/RibbonTrail.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <cmath>
#include <cstring>

namespace Rudi3R
{

const char* trailTypeNames[] = {"Face Camera", "Bone", nullptr};

static const unsigned TRAIL_FACECAM_MASK = MASK_POSITION | MASK_COLOR | MASK_TEXCOORD1 | MASK_TANGENT;
// A bone vertex needs one more vector: its tangent slot holds the parent position, so the heading
// moves to the normal.
static const unsigned TRAIL_BONE_MASK = TRAIL_FACECAM_MASK | MASK_NORMAL;
/// Vertices 16-bit indices can number.
static const unsigned long long MAX_SHORT_INDEXED_VERTICES = 65536;

namespace
{

/// 0 below 0, 1 above 1, x^2 (3 - 2x) between, in double precision.
double TrailSmoothStep(double x)
{
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 1.0;
    // The slope is zero at both ends, so slides and blends start and stop gently. At x = 0.25 the
    // result is 0.0625 * 2.5 = 0.15625, and at 0.5 it is 0.5.
    return x * x * (3.0 - 2.0 * x);
}

/// end + (start - end) f, channel by channel.
Color TrailColor(const Color& start, const Color& end, float f)
{
    // The factor is 1 at the head and 0 at the tail, so the head shows the start colour. With
    // alpha 1 at the start and 0 at the end, f = 0.25 gives alpha 0.25.
    return Color(end.r_ + (start.r_ - end.r_) * f, end.g_ + (start.g_ - end.g_) * f, end.b_ + (start.b_ - end.b_) * f,
                 end.a_ + (start.a_ - end.a_) * f);
}

// World position of the node's parent, or the origin without one. UpdateTail records it for both
// trail types, so points made before a switch to TT_BONE already carry it.
Vector3 ParentPosition(Node* node)
{
    Node* parent = node->GetParent();
    return parent ? parent->GetWorldPosition() : Vector3::ZERO;
}

}

// Both buffer flags start raised, so the first geometry update sets up the buffers even though no
// point exists yet.
RibbonTrail::RibbonTrail(Context* context)
    : Drawable(context, DRAWABLE_GEOMETRY), sorted_(false), animationLodBias_(0.0f), lodTimer_(0.0f),
      trailType_(TT_FACE_CAMERA), geometry_(new Geometry(context)), vertexBuffer_(new VertexBuffer(context_)),
      indexBuffer_(new IndexBuffer(context_)), transform_(Matrix3x4::IDENTITY), resizePending_(true),
      rewritePending_(true), lastPosition_(Vector3::ZERO), vertexDistance_(0.1f), width_(0.2f), builtPoints_(0),
      startColor_(Color::WHITE), endColor_(1.0f, 1.0f, 1.0f, 0.0f), startScale_(1.0f), endScale_(1.0f),
      stepTime_(0.0f), lifetime_(1.0f), tailColumn_(1), lastUpdateFrame_(M_MAX_UNSIGNED), updatePending_(false),
      lastSortOffset_(Vector3::ZERO), forceRewrite_(false), emitting_(true), updateInvisible_(false),
      tailAnchor_(Vector3::ZERO), tailAnchorAge_(0.0f)
{
    geometry_->SetVertexBuffer(0, vertexBuffer_);
    geometry_->SetIndexBuffer(indexBuffer_);
    batches_.Resize(1);
    batches_[0].geometry_ = geometry_;
    batches_[0].geometryType_ = GEOM_TRAIL_FACE_CAMERA;
    // Points are kept in world space, so the batch draws with an identity transform. The batch
    // stores only a pointer, and transform_ is a member so that it lives as long as the batch
    // does.
    batches_[0].worldTransform_ = &transform_;
    batches_[0].numWorldTransforms_ = 1;
}

RibbonTrail::~RibbonTrail() = default;

// The attributes go through the public setters, so a loaded value meets the same limits and raises
// the same flags as a direct call.
void RibbonTrail::RegisterObject(Context* context)
{
    using ClassName = RibbonTrail;
    context->RegisterFactory<RibbonTrail>(GEOMETRY_CATEGORY);

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Material", GetMaterialAttr, SetMaterialAttr, ResourceRef,
                                    ResourceRef(Material::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Emitting", IsEmitting, SetEmitting, bool, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Update Invisible", GetUpdateInvisible, SetUpdateInvisible, bool, false, AM_DEFAULT);
    RUDI3R_ENUM_ACCESSOR_ATTRIBUTE("Trail Type", GetTrailType, SetTrailType, TrailType, trailTypeNames, TT_FACE_CAMERA,
                                   AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Tail Lifetime", GetLifetime, SetLifetime, float, 1.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Tail Column", GetTailColumn, SetTailColumn, unsigned, 0, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Vertex Distance", GetVertexDistance, SetVertexDistance, float, 0.1f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Width", GetWidth, SetWidth, float, 0.2f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Start Scale", GetStartScale, SetStartScale, float, 1.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("End Scale", GetEndScale, SetEndScale, float, 1.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Start Color", GetStartColor, SetStartColor, Color, Color::WHITE, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("End Color", GetEndColor, SetEndColor, Color, Color(1.0f, 1.0f, 1.0f, 0.0f),
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Animation LOD Bias", GetAnimationLodBias, SetAnimationLodBias, float, 1.0f,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Sort By Distance", IsSorted, SetSorted, bool, false, AM_DEFAULT);
}

void RibbonTrail::OnSetEnabled()
{
    Drawable::OnSetEnabled();
    // Distance is measured from here again, so a move made while disabled does not by itself count
    // toward the next point.
    if (node_)
        lastPosition_ = node_->GetWorldPosition();
    Scene* scene = GetScene();
    if (!scene)
        return;
    // The subscription follows the effective enabled state. OnSceneSet covers the other order of
    // events, when the component is already enabled and the scene arrives later.
    if (IsEnabledEffective())
        SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(RibbonTrail, HandleScenePostUpdate));
    else
        UnsubscribeFromEvent(scene, E_SCENEPOSTUPDATE);
}

void RibbonTrail::OnSceneSet(Scene* scene)
{
    Drawable::OnSceneSet(scene);
    // Leaving a scene passes null, so there is no sender to name and the event is dropped by its
    // type alone.
    if (!scene)
        UnsubscribeFromEvent(E_SCENEPOSTUPDATE);
    else if (IsEnabledEffective())
        SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(RibbonTrail, HandleScenePostUpdate));
}

// Queries coarser than triangle level are left to Drawable. Finer ones test each segment as a box,
// so a hit is approximate, and one ray can add several results, one for each segment it meets.
void RibbonTrail::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    if (query.level_ < RAY_TRIANGLE)
    {
        Drawable::ProcessRayQuery(query, results);
        return;
    }
    // One test against the whole trail's box spares the walk over the segments when the ray misses
    // or the box is too far away.
    if (query.ray_.HitDistance(GetWorldBoundingBox()) >= query.maxDistance_)
        return;
    Vector3 half(width_, width_, width_);
    for (unsigned i = 0; i + 1 < points_.Size(); ++i)
    {
        // The box is centred halfway between the two points and reaches width_ along each axis,
        // whatever the segment's length or direction.
        Vector3 center = (points_[i].position_ + points_[i + 1].position_) * 0.5f;
        float distance = query.ray_.HitDistance(BoundingBox(center - half, center + half));
        if (distance >= query.maxDistance_)
            continue;
        RayQueryResult result;
        result.position_ = query.ray_.origin_ + distance * query.ray_.direction_;
        // There is no real surface normal to report, so the result faces back along the ray.
        result.normal_ = -query.ray_.direction_;
        result.textureUV_ = Vector2::ZERO;
        result.distance_ = distance;
        result.drawable_ = this;
        result.node_ = node_;
        // Segment number counted from the oldest point; it shifts down when expired points are
        // erased.
        result.subObject_ = i;
        results.Push(result);
    }
}

// Stores the step and decides whether the chain should advance. The step is overwritten and not
// summed, so a trail that views skip does not age in the meantime.
void RibbonTrail::HandleScenePostUpdate(StringHash eventType, VariantMap& eventData)
{
    const Variant& timeStep = eventData[ScenePostUpdate::P_TIMESTEP];
    switch (timeStep.GetType())
    {
    case VAR_FLOAT: stepTime_ = timeStep.GetFloat(); break;
    case VAR_DOUBLE: stepTime_ = (float)timeStep.GetDouble(); break;
    case VAR_INT: stepTime_ = (float)timeStep.GetInt(); break;
    default: stepTime_ = 0.0f; break;
    }

    // An unchanged view frame number means that no view has taken the trail since the last
    // scheduled update, so the work is skipped unless updateInvisible_ asks for it.
    if (!updateInvisible_ && viewFrameNumber_ == lastUpdateFrame_)
        return;
    // A short trail that views skipped starts again where the node is now.
    if (points_.Size() <= 2 && viewFrameNumber_ - lastUpdateFrame_ > 1)
    {
        lastPosition_ = node_->GetWorldPosition();
        points_.Clear();
    }
    lastUpdateFrame_ = viewFrameNumber_;
    updatePending_ = true;
    MarkForUpdate();
}

void RibbonTrail::Update(const FrameInfo& frame)
{
    // Update can be reached without a post-update having asked for it; without this test the same
    // stepTime_ would age the points twice.
    if (!updatePending_)
        return;
    UpdateTail();
    // The points age and slide even while the node stands still, so the dirty mark has to come
    // from here and not only from node movement.
    OnMarkedDirty(node_);
    updatePending_ = false;
}

void RibbonTrail::UpdateTail()
{
    Vector3 position = node_->GetWorldPosition();
    // Measured before lastPosition_ may be moved up to the node below, so the tests further down
    // still see how far the node went.
    float path = (lastPosition_ - position).Length();

    if (points_.Size() >= 2)
    {
        int expired = -1;
        // The newest point is left out, so its age stays at 0 until another point follows it. Ages
        // fall from the oldest point to the newest, so the last index found marks the end of the
        // expired run.
        for (unsigned i = 0; i + 1 < points_.Size(); ++i)
        {
            points_[i].age_ += stepTime_;
            if (points_[i].age_ > lifetime_)
                expired = (int)i;
        }
        if (expired >= 0)
        {
            points_.Erase(0, (unsigned)expired + 1);
            if (points_.Size() > 1)
            {
                // The new oldest point starts its own slide from its present place and age. Both
                // must be stored together, since the slide below is computed from the pair.
                tailAnchor_ = points_[0].position_;
                tailAnchorAge_ = points_[0].age_;
            }
        }
    }

    if (points_.Empty())
        lastPosition_ = position;
    else if (points_.Size() == 1)
    {
        // A single point spans no segment. It is what remains once the others have expired, as the
        // newest one does not age, and clearing it lets a new chain start.
        points_.Clear();
        lastPosition_ = position;
    }
    else if (lifetime_ > points_[0].age_)
    {
        // The tail end slides from where it was anchored toward its neighbour as it ages.
        double t = ((double)points_[0].age_ - tailAnchorAge_) / ((double)lifetime_ - tailAnchorAge_);
        // With a lifetime of 1, an anchor age of 0.5 and an age of 0.75, t is 0.25 / 0.5 = 0.5 and
        // the tail stands halfway to its neighbour. The divisor is above 0, because this branch
        // needs an age below the lifetime and the anchor age is not above that age.
        float s = (float)TrailSmoothStep(t);
        points_[0].position_ = tailAnchor_ * (1.0f - s) + points_[1].position_ * s;
        rewritePending_ = true;
    }

    // A chain starts with two points at once, the least that makes a segment, and only after the
    // node has really moved.
    if (points_.Empty() && path > M_LARGE_EPSILON && emitting_)
    {
        TrailPoint start;
        start.heading_ = (lastPosition_ - position).Normalized();
        start.parentPosition_ = ParentPosition(node_);
        start.position_ = lastPosition_;
        points_.Push(start);
        start.position_ = position;
        points_.Push(start);
        tailAnchor_ = lastPosition_;
        tailAnchorAge_ = 0.0f;
    }

    if (points_.Size() >= 2 && emitting_)
    {
        Vector3 heading = (lastPosition_ - position).Normalized();
        // With a spacing of 0.1 and a node moving 0.06 per update from the last emitted position,
        // the first update drags the head to 0.06. The second measures 0.12, leaves that point
        // where it is and pushes a new head at 0.12.
        if (path > vertexDistance_)
        {
            TrailPoint next;
            next.position_ = position;
            next.heading_ = heading;
            next.parentPosition_ = ParentPosition(node_);
            points_.Push(next);
            lastPosition_ = position;
        }
        else
        {
            points_.Back().position_ = position;
            // A node standing on the last emitted position gives no direction, so the head keeps
            // the heading it had.
            if (heading != Vector3::ZERO)
                points_.Back().heading_ = heading;
        }
    }

    // Index data depends on the number of points and not on their places. Dropping one point and
    // adding another in the same update therefore needs only a rewrite.
    if (points_.Size() != builtPoints_)
        resizePending_ = true;
}

void RibbonTrail::UpdateBatches(const FrameInfo& frame)
{
    const BoundingBox& worldBoundingBox = GetWorldBoundingBox();
    distance_ = frame.camera_->GetDistance(worldBoundingBox.Center());
    batches_[0].distance_ = distance_;
    float scale = worldBoundingBox.Size().DotProduct(DOT_SCALE);
    // A box without a usable size gives no scale for the camera to work with, so the LOD distance
    // falls back to 0.
    lodDistance_ = scale > M_EPSILON ? frame.camera_->GetLodDistance(distance_, scale, lodBias_) : 0.0f;

    if (sorted_)
    {
        // Depth order depends on where the camera stands relative to the trail, not on where it
        // looks. Only a changed offset calls for a new sort, and the exact comparison catches even
        // a tiny change.
        Vector3 offset = node_->GetWorldPosition() - frame.camera_->GetNode()->GetWorldPosition();
        if (offset.x_ != lastSortOffset_.x_ || offset.y_ != lastSortOffset_.y_ || offset.z_ != lastSortOffset_.z_)
        {
            lastSortOffset_ = offset;
            rewritePending_ = true;
        }
    }
}

// The resize runs first because it raises rewritePending_, so the vertices are refilled in the
// same call.
void RibbonTrail::UpdateGeometry(const FrameInfo& frame)
{
    if (resizePending_ || indexBuffer_->IsDataLost())
        UpdateBufferSize();
    if (rewritePending_ || vertexBuffer_->IsDataLost())
        UpdateVertexBuffer(frame);
}

// Returns 1 under the same four conditions that make UpdateGeometry do work, and 0 otherwise. A
// condition added there has to be added here too.
unsigned RibbonTrail::GetUpdateGeometryType()
{
    if (rewritePending_ || resizePending_ || vertexBuffer_->IsDataLost())
        return 1;
    return indexBuffer_->IsDataLost() ? 1 : 0;
}

// Sizes both buffers for the current points, columns and type, and fills the indices. On a failed
// size or lock it returns with resizePending_ still raised, so a later geometry update tries
// again.
void RibbonTrail::UpdateBufferSize()
{
    builtPoints_ = points_.Size();
    unsigned columns = tailColumn_;
    unsigned mask = 0;
    switch (trailType_)
    {
    case TT_FACE_CAMERA:
        batches_[0].geometryType_ = GEOM_TRAIL_FACE_CAMERA;
        mask = TRAIL_FACECAM_MASK;
        break;
    case TT_BONE:
        batches_[0].geometryType_ = GEOM_TRAIL_BONE;
        mask = TRAIL_BONE_MASK;
        break;
    default: break;
    }
    rewritePending_ = true;
    // Resized buffers have no valid vertices, so the next rewrite must not be held back by the
    // animation LOD.
    forceRewrite_ = true;

    if (builtPoints_ < 2)
    {
        indexBuffer_->SetSize(0, false);
        vertexBuffer_->SetSize(0, mask, true);
        resizePending_ = false;
        return;
    }

    unsigned segments = builtPoints_ - 1;
    // Three points and two columns give 2 segments, 2 * 2 * 3 = 12 vertices in use, room for 18,
    // and 2 * 2 * 6 = 24 indices. The product is formed in 64 bits so that it cannot wrap before
    // the comparison below.
    unsigned long long vertices = (unsigned long long)builtPoints_ * 2 * (columns + 1);
    // A trail too long for 16-bit indices takes 32-bit ones instead of wrapping its strip.
    bool largeIndices = (unsigned long long)segments * 2 * (columns + 1) > MAX_SHORT_INDEXED_VERTICES;
    unsigned indexCount = segments * columns * 6;
    if (!indexBuffer_->SetSize(indexCount, largeIndices) || !vertexBuffer_->SetSize((unsigned)vertices, mask, true))
        return;
    geometry_->SetVertexBuffer(0, vertexBuffer_);

    void* dest = indexBuffer_->Lock(0, indexCount, true);
    if (!dest)
        return;
    unsigned written = 0;
    for (unsigned s = 0; s < segments; ++s)
    {
        for (unsigned j = 0; j < columns; ++j)
        {
            // Even vertices lie on the segment's older point and odd ones on its newer point, in
            // the order WriteSegment stores them. With two columns, segment 1 and column 1 give v
            // = 6 + 2 = 8 and the indices 8, 10, 9, 9, 10, 11.
            unsigned v = 2 * (columns + 1) * s + 2 * j;
            const unsigned quad[6] = {v, v + 2, v + 1, v + 1, v + 2, v + 3};
            for (unsigned index : quad)
            {
                if (largeIndices)
                    static_cast<unsigned*>(dest)[written++] = index;
                else
                    static_cast<unsigned short*>(dest)[written++] = (unsigned short)index;
            }
        }
    }
    indexBuffer_->Unlock();
    indexBuffer_->ClearDataLost();
    resizePending_ = false;
}

void RibbonTrail::UpdateVertexBuffer(const FrameInfo& frame)
{
    // When the LOD declines, rewritePending_ stays raised and a later frame tries again.
    if (!AnimationLodAllows(lodTimer_, animationLodBias_, lodDistance_, frame.timeStep_, forceRewrite_))
        return;

    // The buffers were sized for builtPoints_; never read points that are gone since.
    unsigned count = Min(builtPoints_, points_.Size());
    if (count < 2)
    {
        geometry_->SetDrawRange(TRIANGLE_LIST, 0, 0, false);
        rewritePending_ = false;
        forceRewrite_ = false;
        return;
    }

    // drawOrder_ and the next_ links point into points_, so they hold only until the chain grows
    // or shrinks. Both are rebuilt on every pass.
    drawOrder_.Resize(count);
    for (unsigned i = 0; i < count; ++i)
    {
        drawOrder_[i] = &points_[i];
        if (sorted_)
            points_[i].depthKey_ = frame.camera_->GetDistanceSquared(points_[i].position_);
    }
    if (sorted_)
        Sort(drawOrder_.Begin(), drawOrder_.End(), CompareTails);

    // Running length from the oldest point, where it is 0, to the newest, where it equals the
    // whole. Dividing the two gives the blend factor in WriteSegment.
    float length = 0.0f;
    for (unsigned i = 0; i < count; ++i)
    {
        if (i > 0)
            length += (points_[i].position_ - points_[i - 1].position_).Length();
        points_[i].pathLength_ = length;
        points_[i].next_ = i + 1 < count ? &points_[i + 1] : nullptr;
    }

    // Indices not yet written for this shape (their lock failed): wait for the resize.
    if (resizePending_)
        return;
    unsigned columns = tailColumn_;
    unsigned segments = count - 1;
    // Segments share no vertices and the indices name slots, not points. Sorting can therefore
    // write the segments in another order without touching the index buffer.
    unsigned needed = segments * (columns + 1) * 2;
    unsigned mask = trailType_ == TT_BONE ? TRAIL_BONE_MASK : TRAIL_FACECAM_MASK;
    // A resize that has not happened yet (its lock failed) leaves buffers of another shape: wait for it.
    if (vertexBuffer_->GetVertexCount() < needed || vertexBuffer_->GetElementMask() != mask ||
        indexBuffer_->GetIndexCount() < segments * columns * 6)
        return;
    geometry_->SetDrawRange(TRIANGLE_LIST, 0, segments * columns * 6, false);

    float* dest = static_cast<float*>(vertexBuffer_->Lock(0, needed, true));
    if (!dest)
        return;
    // The newest point starts no segment and its next_ is null. It is recognised by address,
    // because sorting may have put it anywhere in the draw order.
    const TrailPoint* newest = &points_[count - 1];
    for (TrailPoint* point : drawOrder_)
    {
        if (point != newest)
            dest = WriteSegment(dest, *point, *point->next_, length);
    }
    vertexBuffer_->Unlock();
    vertexBuffer_->ClearDataLost();
    // Reached only after the data was written; the early returns above for a pending resize, unfit
    // buffers or a failed lock keep the flags raised.
    rewritePending_ = false;
    forceRewrite_ = false;
}

// Writes the segment from p to the newer q and returns the place where the next segment begins.
// The caller must have locked room for 2 * (columns + 1) vertices of 10 floats each, or 13 for a
// bone trail.
float* RibbonTrail::WriteSegment(float* dest, const TrailPoint& p, const TrailPoint& q, float length) const
{
    // Points that all coincide have no length to divide by: the whole ribbon takes the head's values.
    float fP = length > 0.0f ? (float)TrailSmoothStep(p.pathLength_ / length) : 1.0f;
    float fQ = length > 0.0f ? (float)TrailSmoothStep(q.pathLength_ / length) : 1.0f;
    unsigned colorP = TrailColor(startColor_, endColor_, fP).ToUInt();
    unsigned colorQ = TrailColor(startColor_, endColor_, fQ).ToUInt();
    bool bone = trailType_ == TT_BONE;
    float spanP;
    float spanQ;
    float shiftP = 0.0f;
    float shiftQ = 0.0f;
    if (bone)
    {
        spanP = endScale_ * (1.0f - fP) + startScale_ * fP;
        spanQ = endScale_ * (1.0f - fQ) + startScale_ * fQ;
        shiftP = (1.0f - spanP) / 2.0f;
        shiftQ = (1.0f - spanQ) / 2.0f;
    }
    else
    {
        // Unlike the bone spans, these already include the width, blended from the end scale at
        // the tail to the start scale at the head.
        spanP = endScale_ * width_ * (1.0f - fP) + width_ * startScale_ * fP;
        spanQ = endScale_ * width_ * (1.0f - fQ) + width_ * startScale_ * fQ;
    }

    unsigned columns = tailColumn_;
    for (unsigned k = 0; k <= columns; ++k)
    {
        // Runs from 0 at one edge to 1 at the other. The divisor is at least 1, since
        // SetTailColumn turns 0 into 1.
        float r = (float)k / (float)columns;
        const struct
        {
            const TrailPoint& point;
            float f;
            unsigned color;
            float span;
            float shift;
        } ends[2] = {{p, fP, colorP, spanP, shiftP}, {q, fQ, colorQ, spanQ, shiftQ}};
        // The older end goes first in each pair; the index pattern in UpdateBufferSize relies on
        // this order.
        for (const auto& end : ends)
        {
            memcpy(dest, end.point.position_.Data(), 3 * sizeof(float));
            dest += 3;
            if (bone)
            {
                memcpy(dest, end.point.heading_.Data(), 3 * sizeof(float));
                dest += 3;
            }
            // The packed colour is copied as raw bits into one float slot; assigning it would
            // convert the number and spoil the channels.
            memcpy(dest, &end.color, sizeof(unsigned));
            dest += 1;
            dest[0] = end.f;
            dest[1] = r;
            dest += 2;
            const Vector3& tangent = bone ? end.point.parentPosition_ : end.point.heading_;
            memcpy(dest, tangent.Data(), 3 * sizeof(float));
            // A face-camera ribbon runs from +span to -span: width 0.2, scale 1 and two columns
            // give 0.2, 0 and -0.2.
            dest[3] = bone ? end.shift * (1.0f - r) + end.span * r : end.span * (1.0f - 2.0f * r);
            dest += 4;
        }
    }
    return dest;
}

// Each point is padded by width_ along every axis, as the ribbon may be turned any way. Without
// points the box stays as constructed.
void RibbonTrail::OnWorldBoundingBoxUpdate()
{
    BoundingBox box;
    Vector3 half(width_, width_, width_);
    for (const TrailPoint& point : points_)
        box.Merge(BoundingBox(point.position_ - half, point.position_ + half));
    worldBoundingBox_ = box;
}

void RibbonTrail::SetMaterial(Material* material)
{
    batches_[0].material_ = material;
    MarkNetworkUpdate();
}

// Applies to points emitted from now on; those already in the chain keep their spacing.
void RibbonTrail::SetVertexDistance(float length)
{
    vertexDistance_ = length;
    Commit();
}

void RibbonTrail::SetWidth(float width)
{
    width_ = width;
    Commit();
}

void RibbonTrail::SetStartColor(const Color& color)
{
    startColor_ = color;
    Commit();
}

void RibbonTrail::SetEndColor(const Color& color)
{
    endColor_ = color;
    Commit();
}

void RibbonTrail::SetStartScale(float startScale)
{
    startScale_ = startScale;
    Commit();
}

void RibbonTrail::SetEndScale(float endScale)
{
    endScale_ = endScale;
    Commit();
}

void RibbonTrail::SetLifetime(float time)
{
    lifetime_ = time;
    Commit();
}

void RibbonTrail::SetSorted(bool enable)
{
    sorted_ = enable;
    Commit();
}

// A refused switch leaves the old type and flags untouched. An accepted one needs a resize, not
// just a rewrite, because the two types differ in vertex size.
void RibbonTrail::SetTrailType(TrailType type)
{
    if (type == trailType_)
        return;
    if (type == TT_BONE && (!node_ || !node_->GetParent() || node_->GetParent() == node_->GetScene()))
    {
        RUDI3R_LOGWARNING("No parent node found, revert back to Face Camera type");
        return;
    }
    trailType_ = type;
    OnMarkedDirty(node_);
    resizePending_ = true;
    MarkNetworkUpdate();
}

void RibbonTrail::SetTailColumn(unsigned tailColumn)
{
    if (tailColumn > MAX_TAIL_COLUMN)
    {
        RUDI3R_LOGWARNING("Max ribbon trail tail column is " + String(MAX_TAIL_COLUMN));
        tailColumn_ = MAX_TAIL_COLUMN;
    }
    else
        tailColumn_ = tailColumn ? tailColumn : 1;
    // The column count sets both the vertex and the index count, so the buffers have to be
    // rebuilt.
    OnMarkedDirty(node_);
    resizePending_ = true;
    MarkNetworkUpdate();
}

void RibbonTrail::SetEmitting(bool emitting)
{
    if (emitting == emitting_)
        return;
    // Switching off keeps the points, which go on ageing in UpdateTail until the chain is gone.
    emitting_ = emitting;
    // A trail that starts again does not join its old chain.
    if (emitting_ && !points_.Empty())
    {
        points_.Clear();
        resizePending_ = true;
    }
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void RibbonTrail::SetUpdateInvisible(bool enable)
{
    updateInvisible_ = enable;
    MarkNetworkUpdate();
}

void RibbonTrail::SetAnimationLodBias(float bias)
{
    animationLodBias_ = Max(bias, 0.0f);
    MarkNetworkUpdate();
}

void RibbonTrail::Commit()
{
    MarkPositionsDirty();
    MarkNetworkUpdate();
}

// Enough for changes that keep the number of points, columns and the type; anything else must
// raise resizePending_.
void RibbonTrail::MarkPositionsDirty()
{
    OnMarkedDirty(node_);
    rewritePending_ = true;
}

Material* RibbonTrail::GetMaterial() const
{
    return batches_[0].material_;
}

void RibbonTrail::SetMaterialAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // An empty name or a missing cache clears the material.
    SetMaterial(cache && !value.name_.Empty() ? cache->GetResource<Material>(value.name_) : nullptr);
    Commit();
}

ResourceRef RibbonTrail::GetMaterialAttr() const
{
    Material* material = GetMaterial();
    return ResourceRef(Material::GetTypeStatic(), material ? material->GetName() : String::EMPTY);
}

}
