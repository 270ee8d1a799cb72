#pragma once

#include "Rudi3R/Core/Variant.h"

namespace Rudi3R
{

/// How a spline runs through its knots; the numbers are fixed. 32 bits wide: any stored value is one (GetPoint refuses
/// the unknown ones).
enum InterpolationMode : int
{
    /// One Bezier curve of degree knots - 1.
    BEZIER_CURVE = 0,
    /// Through the inner knots; the end knots only shape the ends.
    CATMULL_ROM_CURVE,
    /// Straight segments between consecutive knots.
    LINEAR_CURVE,
    /// Through every knot, the ends repeated (or, when the first knot equals the last, taken across the seam).
    CATMULL_ROM_FULL_CURVE
};

/// A value interpolated along knots of one type (Float, Double, Vector2, Vector3, Vector4 or Color) at a parameter
/// from 0 to 1. A plain value: copies carry the knots and the mode. Used on the engine's thread.
class Spline
{
public:
    Spline() = default;
    explicit Spline(InterpolationMode mode) : interpolationMode_(mode) {}
    /// Takes the knots without checking their types.
    Spline(const Vector<Variant>& knots, InterpolationMode mode = BEZIER_CURVE)
        : interpolationMode_(mode), knots_(knots)
    {
    }

    bool operator==(const Spline& rhs) const
    {
        return knots_ == rhs.knots_ && interpolationMode_ == rhs.interpolationMode_;
    }
    bool operator!=(const Spline& rhs) const { return !(*this == rhs); }

    InterpolationMode GetInterpolationMode() const { return interpolationMode_; }
    /// Any value is stored; GetPoint refuses the unknown ones.
    void SetInterpolationMode(InterpolationMode interpolationMode) { interpolationMode_ = interpolationMode; }
    const VariantVector& GetKnots() const { return knots_; }
    /// Takes the knots without checking their types.
    void SetKnots(const Vector<Variant>& knots) { knots_ = knots; }
    /// A copy of the knot; empty past the end.
    Variant GetKnot(unsigned index) const { return index < knots_.Size() ? knots_[index] : Variant::EMPTY; }
    /// The value at t (clamped to 0..1; NaN counts as 0); empty with fewer than two knots of a supported type.
    Variant GetPoint(float t) const;

    /// Nothing past the end; a value of another type than the first knot's is refused with an error.
    void SetKnot(const Variant& knot, unsigned index);
    /// Appends; a value of another type than the first knot's is refused with an error.
    void AddKnot(const Variant& knot);
    /// Inserts before index (appends past the end); refuses as AddKnot.
    void AddKnot(const Variant& knot, unsigned index);
    void RemoveKnot()
    {
        if (!knots_.Empty())
            knots_.Pop();
    }
    void RemoveKnot(unsigned index)
    {
        if (index < knots_.Size())
            knots_.Erase(index);
    }
    void Clear() { knots_.Clear(); }

private:
    InterpolationMode interpolationMode_ = BEZIER_CURVE;
    VariantVector knots_;
};

}
