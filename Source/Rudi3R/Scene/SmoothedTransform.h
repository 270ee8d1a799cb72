#pragma once

#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/Vector3.h"
#include "Rudi3R/Scene/Component.h"

namespace Rudi3R
{

/// What a smoothed transform is still moving.
enum SmoothingTypeFlags : unsigned char
{
    SMOOTH_NONE = 0,
    SMOOTH_POSITION = 1,
    SMOOTH_ROTATION = 2,
};

/// Moves its node toward a target position and rotation (in the parent's space) a fraction of the remaining way on
/// each "UpdateSmoothing" of its scene, snapping once close enough, too far off, or when the fraction reaches 1; it
/// listens to the scene only while something is left to smooth. The node's network position and rotation feed it.
/// Holds no attributes: a saved component reloads with its node's transform as targets. Main thread only.
class SmoothedTransform : public Component
{
    RUDI3R_OBJECT(SmoothedTransform, Component)

public:
    explicit SmoothedTransform(Context* context);
    ~SmoothedTransform() override;
    static void RegisterObject(Context* context);

    /// Sends "TargetPositionChanged" on every call.
    void SetTargetPosition(const Vector3& position);
    /// Sends "TargetRotationChanged" on every call.
    void SetTargetRotation(const Quaternion& rotation);
    void SetTargetWorldPosition(const Vector3& position);
    void SetTargetWorldRotation(const Quaternion& rotation);
    /// One step: constant is the fraction of the remaining way, 1 or more snaps; a squared distance above the
    /// threshold snaps position and rotation alike.
    void Update(float constant, float squaredSnapThreshold);

    const Vector3& GetTargetPosition() const { return targetPosition_; }
    const Quaternion& GetTargetRotation() const { return targetRotation_; }
    Vector3 GetTargetWorldPosition() const;
    Quaternion GetTargetWorldRotation() const;
    bool IsInProgress() const { return smoothingMask_ != SMOOTH_NONE; }

    void HandleUpdateSmoothing(StringHash eventType, VariantMap& eventData);

protected:
    void OnNodeSet(Node* node) override;

private:
    void SubscribeOnce();

    Vector3 targetPosition_;
    Quaternion targetRotation_;
    unsigned char smoothingMask_;
    bool subscribed_;
};

}
