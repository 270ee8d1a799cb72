/*
 * Carries a node along a curve whose knots are the world positions of other nodes, at a pace
 * measured against the length of the curve. Adding, removing or moving a point changes the knots
 * and then re-measures, and Move turns accumulated time, speed and that length into a fraction of
 * the curve. Loading works in two stages: the ID setters store numbers and mark the path dirty,
 * and ApplyAttributes later looks the nodes up in the scene. Edits to the point list rebuild the
 * stored IDs in the other direction.
 */
#include "Rudi3R/Scene/SplinePath.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneDebugDraw.h"

namespace Rudi3R
{

namespace
{

// Indexed by the InterpolationMode value, so the order must match the enum; the null ends the
// list.
const char* interpolationModeNames[] = {"Bezier", "Catmull-Rom", "Linear", "Catmull-Rom Full", nullptr};

/// The step of the length measurement: 1,001 samples, the last just short of the end.
const float LENGTH_STEP = 0.001f;

}

SplinePath::SplinePath(Context* context)
    : Component(context), spline_(BEZIER_CURVE), speed_(1.0f), elapsedTime_(0.0f), traveled_(0.0f), length_(0.0f),
      dirty_(false), controlledIdAttr_(0)
{
    // Gives the ID list its leading count at once: a path without points holds {0}, not an empty
    // list.
    UpdateNodeIds();
}

SplinePath::~SplinePath() {}

void SplinePath::RegisterObject(Context* context)
{
    context->RegisterFactory<SplinePath>("Logic");

    RUDI3R_ENUM_ACCESSOR_ATTRIBUTE("Interpolation Mode", GetInterpolationMode, SetInterpolationMode,
                                   InterpolationMode, interpolationModeNames, BEZIER_CURVE, AM_FILE);
    RUDI3R_ATTRIBUTE("Speed", VAR_FLOAT, speed_, 1.0f, AM_FILE);
    RUDI3R_ATTRIBUTE("Traveled", VAR_FLOAT, traveled_, 0.0f, AM_FILE | AM_NOEDIT);
    RUDI3R_ATTRIBUTE("Elapsed Time", VAR_FLOAT, elapsedTime_, 0.0f, AM_FILE | AM_NOEDIT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Controlled", GetControlledIdAttr, SetControlledIdAttr, unsigned, 0,
                              AM_FILE | AM_NODEID);
    RUDI3R_ACCESSOR_ATTRIBUTE("Control Points", GetControlPointIdsAttr, SetControlPointIdsAttr, VariantVector,
                              Variant::emptyVariantVector, AM_FILE | AM_NODEIDVECTOR);
}

void SplinePath::ApplyAttributes()
{
    // Only the two ID setters raise this flag, so applying other attributes costs no rebuild.
    if (!dirty_)
        return;

    // The old points must stop notifying this path before the list that names them is dropped.
    for (const WeakPtr<Node>& point : controlPoints_)
    {
        if (point)
            point->RemoveListener(this);
    }
    controlPoints_.Clear();
    spline_.Clear();

    Scene* scene = GetScene();
    if (scene)
    {
        // Element 0 is the count, so the IDs start at 1. An ID that finds no node adds neither a
        // point nor a knot.
        for (unsigned i = 1; i < controlPointIdsAttr_.Size(); ++i)
        {
            Node* point = scene->GetNode(controlPointIdsAttr_[i].GetUInt());
            if (point)
            {
                point->AddListener(this);
                controlPoints_.Push(WeakPtr<Node>(point));
                spline_.AddKnot(point->GetWorldPosition());
            }
        }
        Node* controlled = scene->GetNode(controlledIdAttr_);
        if (controlled)
            controlledNode_ = controlled;
    }

    CalculateLength();
    dirty_ = false;
}

void SplinePath::AddControlPoint(Node* point, unsigned index)
{
    if (!point)
        return;
    WeakPtr<Node> control(point);
    point->AddListener(this);
    // The default index M_MAX_UNSIGNED is cut to the list size, which turns the insert into an
    // append.
    controlPoints_.Insert(Min(index, controlPoints_.Size()), control);
    spline_.AddKnot(point->GetWorldPosition(), index);
    UpdateNodeIds();
    CalculateLength();
}

void SplinePath::RemoveControlPoint(Node* point)
{
    if (!point)
        return;
    point->RemoveListener(this);
    unsigned index = FindControlPoint(point);
    if (index != M_MAX_UNSIGNED)
    {
        controlPoints_.Erase(index);
        spline_.RemoveKnot(index);
    }
    UpdateNodeIds();
    CalculateLength();
}

void SplinePath::ClearControlPoints()
{
    for (const WeakPtr<Node>& point : controlPoints_)
    {
        if (point)
            point->RemoveListener(this);
    }
    controlPoints_.Clear();
    spline_.Clear();
    UpdateNodeIds();
}

void SplinePath::SetControlledNode(Node* controlled)
{
    if (controlled)
        controlledNode_ = controlled;
}

void SplinePath::SetInterpolationMode(InterpolationMode interpolationMode)
{
    spline_.SetInterpolationMode(interpolationMode);
    CalculateLength();
}

void SplinePath::SetPosition(float factor)
{
    traveled_ = Clamp(factor, 0.0f, 1.0f);
}

Vector3 SplinePath::GetPoint(float factor) const
{
    return spline_.GetPoint(factor).GetVector3();
}

// The fraction is rebuilt from the total elapsed time, not summed up: after 2 s at speed 3 on a
// length of 12 it is 2 x 3 / 12 = 0.5. A changed speed or length therefore applies to the whole
// run so far. The last step can carry the fraction past 1, after which the first test stops
// further moves.
void SplinePath::Move(float timeStep)
{
    // The length test also keeps zero out of the division below.
    if (traveled_ >= 1.0f || length_ <= 0.0f || !controlledNode_)
        return;
    elapsedTime_ += timeStep;
    traveled_ = elapsedTime_ * speed_ / length_;
    controlledNode_->SetWorldPosition(GetPoint(traveled_));
}

void SplinePath::Reset()
{
    traveled_ = 0.0f;
    elapsedTime_ = 0.0f;
}

// The result holds the count plus exactly that many IDs: {3, 10, 11} becomes {3, 10, 11, 0} and
// {1, 10, 11} becomes {1, 10}. An empty list becomes {0}. Nodes are not looked up until
// ApplyAttributes.
void SplinePath::SetControlPointIdsAttr(const VariantVector& value)
{
    controlPointIdsAttr_.Clear();
    if (value.Empty())
        controlPointIdsAttr_.Push((int)0);
    else
    {
        unsigned count = value[0].GetUInt();
        // A stored list cannot claim more points than a path may have: the padding below would follow it.
        if (count >= 0x80000000u || count > MAX_CONTROL_POINTS)
            count = 0;
        controlPointIdsAttr_.Push((int)count);
        for (unsigned i = 1; i <= count; ++i)
            controlPointIdsAttr_.Push((int)(i < value.Size() ? value[i].GetUInt() : 0));
    }
    dirty_ = true;
}

void SplinePath::SetControlledIdAttr(unsigned value)
{
    if (value > 0 && value < M_MAX_UNSIGNED)
        controlledIdAttr_ = value;
    dirty_ = true;
}

void SplinePath::OnMarkedDirty(Node* point)
{
    unsigned index = FindControlPoint(point);
    if (index != M_MAX_UNSIGNED)
        spline_.SetKnot(point->GetWorldPosition(), index);
    CalculateLength();
}

// Disabling takes only the knot away. The point keeps its place in the list and in the saved IDs,
// so enabling it finds an index for the new knot.
void SplinePath::OnNodeSetEnabled(Node* point)
{
    unsigned index = FindControlPoint(point);
    if (index != M_MAX_UNSIGNED)
    {
        if (point->IsEnabled())
            spline_.AddKnot(point->GetWorldPosition(), index);
        else
            spline_.RemoveKnot(index);
    }
    CalculateLength();
}

void SplinePath::UpdateNodeIds()
{
    // Rebuilt as a whole: two points, the first with ID 7 and the second gone, give {2, 7, 0}. The
    // 0 keeps the count and the positions in step.
    controlPointIdsAttr_.Clear();
    controlPointIdsAttr_.Push((int)controlPoints_.Size());
    for (const WeakPtr<Node>& point : controlPoints_)
        controlPointIdsAttr_.Push((int)(point ? point->GetID() : 0));
}

// Adds up straight chords between samples, so a bent curve measures slightly short. Every call
// samples the whole curve, about a thousand evaluations for one moved point. Without knots it
// returns before the reset and the last length stays.
void SplinePath::CalculateLength()
{
    const VariantVector& knots = spline_.GetKnots();
    if (knots.Empty())
        return;

    length_ = 0.0f;
    Vector3 previous = knots[0].GetVector3();
    float t = 0.0f;
    // The test is written so that a NaN step count also stops.
    while (!(t > 1.0f) && t == t)
    {
        Vector3 current = GetPoint(t);
        length_ += (previous - current).Length();
        previous = current;
        t += LENGTH_STEP;
    }
}

unsigned SplinePath::FindControlPoint(Node* point) const
{
    for (unsigned i = 0; i < controlPoints_.Size(); ++i)
    {
        if (controlPoints_[i] == point)
            return i;
    }
    return M_MAX_UNSIGNED;
}

SceneDebugDraw& GetSceneDebugDraw()
{
    // One set of drawing hooks for the process, created on first use. The reference is not const,
    // so callers can fill it in.
    static SceneDebugDraw draw;
    return draw;
}

void SplinePath::DrawDebugGeometry(DebugRenderer* debug, bool /*depthTest*/)
{
    const SceneDebugDraw& draw = GetSceneDebugDraw();
    if (!debug || !node_ || !IsEnabledEffective() || !draw.addLine || !draw.addNode)
        return;
    if (spline_.GetKnots().Size() > 1)
    {
        Vector3 a = spline_.GetPoint(0.0f).GetVector3();
        float t = 0.0f;
        // A hundred chords, each starting where the one before ended.
        for (unsigned i = 0; i < 100; ++i)
        {
            t += 0.01f;
            Vector3 b = spline_.GetPoint(t).GetVector3();
            draw.addLine(debug, a, b, Color::GREEN, true);
            a = b;
        }
    }
    for (const WeakPtr<Node>& point : controlPoints_)
    {
        if (point)
            draw.addNode(debug, point, 1.0f, true);
    }
    if (controlledNode_)
        draw.addNode(debug, controlledNode_, 1.0f, true);
}

}
