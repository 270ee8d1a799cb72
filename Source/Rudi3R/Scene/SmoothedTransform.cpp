/*
 * Eases a node's local transform toward stored targets over several steps. A setter stores a
 * target, raises its bit in the mask, makes sure the scene event is subscribed and then announces
 * the change. Each event leads to Update, which moves the node and clears a bit once that part has
 * arrived. When the mask is empty, Update drops the subscription, and the next setter call takes
 * it up again.
 */
#include "Rudi3R/Scene/SmoothedTransform.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

namespace Rudi3R
{

namespace
{

// Compared with squared differences, so for positions it means a distance of 0.001 units.
const float SNAP_EPSILON = 0.000001f;

}

SmoothedTransform::SmoothedTransform(Context* context)
    : Component(context), targetPosition_(Vector3::ZERO), targetRotation_(Quaternion::IDENTITY),
      smoothingMask_(SMOOTH_NONE), subscribed_(false)
{
}

SmoothedTransform::~SmoothedTransform() {}

void SmoothedTransform::RegisterObject(Context* context)
{
    context->RegisterFactory<SmoothedTransform>();
}

void SmoothedTransform::SubscribeOnce()
{
    // Targets may be set many times during one smoothing run; the flag keeps this to one
    // subscription until Update resets it.
    if (subscribed_)
        return;
    // Without a scene nothing is subscribed, yet the flag is set: a direct Update must finish the smoothing.
    SubscribeToEvent(GetScene(), E_UPDATESMOOTHING, RUDI3R_HANDLER(SmoothedTransform, HandleUpdateSmoothing));
    subscribed_ = true;
}

void SmoothedTransform::SetTargetPosition(const Vector3& position)
{
    targetPosition_ = position;
    // The bit is raised before the event goes out, so a receiver already sees IsInProgress() as
    // true.
    smoothingMask_ |= SMOOTH_POSITION;
    SubscribeOnce();
    VariantMap& eventData = GetEventDataMap();
    SendEvent(E_TARGETPOSITION, eventData);
}

void SmoothedTransform::SetTargetRotation(const Quaternion& rotation)
{
    targetRotation_ = rotation;
    smoothingMask_ |= SMOOTH_ROTATION;
    SubscribeOnce();
    VariantMap& eventData = GetEventDataMap();
    SendEvent(E_TARGETROTATION, eventData);
}

void SmoothedTransform::SetTargetWorldPosition(const Vector3& position)
{
    Node* parent = node_ ? node_->GetParent() : nullptr;
    // The conversion happens once, here. If the parent moves later, the stored local target moves
    // with it in world space.
    SetTargetPosition(parent ? parent->GetWorldTransform().Inverse() * position : position);
}

void SmoothedTransform::SetTargetWorldRotation(const Quaternion& rotation)
{
    Node* parent = node_ ? node_->GetParent() : nullptr;
    SetTargetRotation(parent ? parent->GetWorldRotation().Inverse() * rotation : rotation);
}

Vector3 SmoothedTransform::GetTargetWorldPosition() const
{
    Node* parent = node_ ? node_->GetParent() : nullptr;
    return parent ? parent->GetWorldTransform() * targetPosition_ : targetPosition_;
}

Quaternion SmoothedTransform::GetTargetWorldRotation() const
{
    Node* parent = node_ ? node_->GetParent() : nullptr;
    return parent ? parent->GetWorldRotation() * targetRotation_ : targetRotation_;
}

void SmoothedTransform::Update(float constant, float squaredSnapThreshold)
{
    if (smoothingMask_ != SMOOTH_NONE)
    {
        // The mask and the subscription stay as they are, so smoothing is still pending.
        if (!node_)
            return;

        Vector3 position = node_->GetPosition();
        Quaternion rotation = node_->GetRotation();

        // Position must come before rotation, because a snap here raises the constant that the
        // rotation branch then uses. With only the rotation bit set, the distance is not tested at
        // all.
        if (smoothingMask_ & SMOOTH_POSITION)
        {
            float delta = (position - targetPosition_).LengthSquared();
            // Far off: the rotation snaps in the same step.
            if (delta > squaredSnapThreshold)
                constant = 1.0f;
            // With constant 0.25, a node at 0 with target 8 goes to 2, then to 3.5. The steps keep
            // shrinking, so the epsilon is what ends the approach.
            if (delta < SNAP_EPSILON || constant >= 1.0f)
            {
                position = targetPosition_;
                smoothingMask_ &= ~SMOOTH_POSITION;
            }
            else
                position = targetPosition_ * constant + position * (1.0f - constant);
            node_->SetPosition(position);
        }

        if (smoothingMask_ & SMOOTH_ROTATION)
        {
            float dw = rotation.w_ - targetRotation_.w_;
            float dx = rotation.x_ - targetRotation_.x_;
            float dy = rotation.y_ - targetRotation_.y_;
            float dz = rotation.z_ - targetRotation_.z_;
            // Squared difference of the four components, 0 for identical quaternions; it is not an
            // angle.
            float delta = dw * dw + dx * dx + dy * dy + dz * dz;
            if (delta < SNAP_EPSILON || constant >= 1.0f)
            {
                rotation = targetRotation_;
                smoothingMask_ &= ~SMOOTH_ROTATION;
            }
            else
                rotation = rotation.Slerp(targetRotation_, constant);
            node_->SetRotation(rotation);
        }

        if (smoothingMask_ != SMOOTH_NONE)
            return;
    }

    // Also reached when nothing was left to smooth on entry.
    UnsubscribeFromEvent(GetScene(), E_UPDATESMOOTHING);
    subscribed_ = false;
}

void SmoothedTransform::HandleUpdateSmoothing(StringHash eventType, VariantMap& eventData)
{
    float constant = eventData[UpdateSmoothing::P_CONSTANT].GetFloat();
    float squaredSnapThreshold = eventData[UpdateSmoothing::P_SQUAREDSNAPTHRESHOLD].GetFloat();
    Update(constant, squaredSnapThreshold);
}

void SmoothedTransform::OnNodeSet(Node* node)
{
    if (!node)
        return;
    // Starting from the node's own transform means that setting only one target later leaves the
    // other at a sensible value. A null node keeps the old targets.
    targetPosition_ = node->GetPosition();
    targetRotation_ = node->GetRotation();
}

}
