#pragma once

#include "Rudi3R/Core/Spline.h"
#include "Rudi3R/Scene/Component.h"

namespace Rudi3R
{

/// Moves a controlled node along a spline through the world positions of control-point nodes. The knots follow
/// the control points (the path listens to them) and the length is re-measured after every change; Move advances
/// the controlled node by speed x time step along the path. Control points and the controlled node are saved as
/// node IDs and found again by ApplyAttributes. Main thread only; no operation reports an error.
class SplinePath : public Component
{
    RUDI3R_OBJECT(SplinePath, Component)

public:
    explicit SplinePath(Context* context);
    ~SplinePath() override;
    static void RegisterObject(Context* context);

    /// Rebuilds control points, knots and the controlled node from the stored IDs after they were written.
    void ApplyAttributes() override;
    /// Needs the debug renderer, which this engine does not have yet: draws nothing.
    /// The curve in green, then the axes of the control points and of the controlled node, always depth-tested.
    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;

    /// Inserts at index (beyond the end appends); the same node may be added twice.
    void AddControlPoint(Node* point, unsigned index = M_MAX_UNSIGNED);
    void RemoveControlPoint(Node* point);
    /// Keeps the last measured length.
    void ClearControlPoints();
    /// A null node is ignored.
    void SetControlledNode(Node* controlled);
    void SetInterpolationMode(InterpolationMode interpolationMode);
    void SetSpeed(float speed) { speed_ = speed; }
    /// Traveled fraction, clamped to 0..1; moves nothing.
    void SetPosition(float factor);

    InterpolationMode GetInterpolationMode() const { return spline_.GetInterpolationMode(); }
    float GetSpeed() const { return speed_; }
    float GetLength() const { return length_; }
    Vector3 GetPosition() const { return GetPoint(traveled_); }
    Node* GetControlledNode() const { return controlledNode_; }
    Vector3 GetPoint(float factor) const;

    /// Advances the controlled node; nothing once finished, without length or without a controlled node.
    void Move(float timeStep);
    /// Back to the start; the controlled node stays where it is.
    void Reset();
    bool IsFinished() const { return traveled_ >= 1.0f; }

    /// Count first, then one node ID per control point (0 for one that is gone).
    const VariantVector& GetControlPointIdsAttr() const { return controlPointIdsAttr_; }
    /// Counts of 2^31 or more, and counts above MAX_CONTROL_POINTS, read as 0; missing IDs are 0.
    void SetControlPointIdsAttr(const VariantVector& value);
    unsigned GetControlledIdAttr() const { return controlledIdAttr_; }
    /// Stores IDs 1 to 4294967294 only; marks the path for rebuilding in any case.
    void SetControlledIdAttr(unsigned value);

    /// The most control points a stored ID list may claim: a scene file cannot make the list grow beyond it.
    static const unsigned MAX_CONTROL_POINTS = 65536;

protected:
    void OnMarkedDirty(Node* point) override;
    void OnNodeSetEnabled(Node* point) override;

private:
    void UpdateNodeIds();
    void CalculateLength();
    /// The first position of the node among the control points; M_MAX_UNSIGNED when absent.
    unsigned FindControlPoint(Node* point) const;

    Spline spline_;
    float speed_;
    float elapsedTime_;
    float traveled_;
    float length_;
    bool dirty_;
    WeakPtr<Node> controlledNode_;
    Vector<WeakPtr<Node>> controlPoints_;
    VariantVector controlPointIdsAttr_;
    unsigned controlledIdAttr_;
};

}
