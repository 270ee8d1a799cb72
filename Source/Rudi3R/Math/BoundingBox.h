#pragma once

#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Rect.h"

#include <emmintrin.h>

namespace Rudi3R
{

class Frustum;
class Polyhedron;
class Sphere;

/// Axis-aligned box. Undefined (min +inf, max -inf) by default and after Clear, so merging into it yields exactly
/// the merged extent.
class BoundingBox
{
public:
    BoundingBox() noexcept : min_(M_INFINITY, M_INFINITY, M_INFINITY), max_(-M_INFINITY, -M_INFINITY, -M_INFINITY) {}
    BoundingBox(const Vector3& min, const Vector3& max) noexcept : min_(min), max_(max) {}
    BoundingBox(float min, float max) noexcept : min_(min, min, min), max_(max, max, max) {}
    BoundingBox(const Vector3* vertices, unsigned count) : BoundingBox() { Define(vertices, count); }
    explicit BoundingBox(const Frustum& frustum) : BoundingBox() { Define(frustum); }
    explicit BoundingBox(const Sphere& sphere) : BoundingBox() { Define(sphere); }
    explicit BoundingBox(const Polyhedron& poly) : BoundingBox() { Define(poly); }

    bool operator==(const BoundingBox& rhs) const { return min_ == rhs.min_ && max_ == rhs.max_; }
    bool operator!=(const BoundingBox& rhs) const { return !(*this == rhs); }

    void Define(const BoundingBox& box) { *this = box; }
    void Define(const Vector3& min, const Vector3& max)
    {
        min_ = min;
        max_ = max;
    }
    void Define(float min, float max)
    {
        min_ = Vector3(min, min, min);
        max_ = Vector3(max, max, max);
    }
    void Define(const Vector3& point) { min_ = max_ = point; }
    void Define(const Vector3* vertices, unsigned count)
    {
        Clear();
        Merge(vertices, count);
    }
    void Define(const Frustum& frustum);
    /// Centre -/+ radius per axis; an undefined sphere gives an undefined box.
    void Define(const Sphere& sphere);
    /// Every vertex of every face, in order.
    void Define(const Polyhedron& poly);

    void Merge(const Vector3& point)
    {
        // The point first: a NaN coordinate then leaves the corner as it was.
        __m128 p = _mm_setr_ps(point.x_, point.y_, point.z_, 0.0f);
        StoreCorners(_mm_min_ps(p, MinVector()), _mm_max_ps(p, MaxVector()));
    }
    void Merge(const Vector3* vertices, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            Merge(vertices[i]);
    }
    /// An undefined box merges as a no-op.
    void Merge(const BoundingBox& box)
    {
        StoreCorners(_mm_min_ps(box.MinVector(), MinVector()), _mm_max_ps(box.MaxVector(), MaxVector()));
    }
    void Merge(const Frustum& frustum);
    /// The points centre + radius and centre - radius; callers merge defined spheres only.
    void Merge(const Sphere& sphere);
    void Merge(const Polyhedron& poly);
    /// Intersection in place; no overlap leaves the box undefined, touching boxes stay defined.
    void Clip(const BoundingBox& box);
    void Transform(const Matrix3& transform) { *this = Transformed(transform); }
    void Transform(const Matrix3x4& transform) { *this = Transformed(transform); }
    BoundingBox Transformed(const Matrix3& transform) const { return Transformed(Matrix3x4(transform)); }
    /// The axis-aligned box around the transformed box: the centre through the whole transform, each output extent
    /// the sum of |m_rc * edge_c| over its row (four wide). Defined boxes only.
    BoundingBox Transformed(const Matrix3x4& transform) const
    {
        __m128 lo = MinVector();
        __m128 hi = MaxVector();
        __m128 center = _mm_mul_ps(_mm_add_ps(lo, hi), _mm_set1_ps(0.5f));
        __m128 edge = _mm_sub_ps(center, lo);
        // Lane 3 of center is 1 so that the translation column comes in; of edge it is 0.
        __m128 center1 = _mm_or_ps(center, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
        __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 c0 = _mm_mul_ps(transform.Row(0), center1);
        __m128 c1 = _mm_mul_ps(transform.Row(1), center1);
        __m128 c2 = _mm_mul_ps(transform.Row(2), center1);
        __m128 c3 = _mm_setzero_ps();
        __m128 e0 = _mm_and_ps(_mm_mul_ps(transform.Row(0), edge), absMask);
        __m128 e1 = _mm_and_ps(_mm_mul_ps(transform.Row(1), edge), absMask);
        __m128 e2 = _mm_and_ps(_mm_mul_ps(transform.Row(2), edge), absMask);
        __m128 e3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
        __m128 newCenter = _mm_add_ps(_mm_add_ps(c0, c1), _mm_add_ps(c2, c3));
        __m128 newEdge = _mm_add_ps(_mm_add_ps(e0, e1), _mm_add_ps(e2, e3));
        BoundingBox ret;
        ret.StoreCorners(_mm_sub_ps(newCenter, newEdge), _mm_add_ps(newCenter, newEdge));
        return ret;
    }
    /// The screen rectangle of the corners with depth raised to at least 0.01.
    Rect Projected(const Matrix4& projection) const;
    void Clear()
    {
        min_ = Vector3(M_INFINITY, M_INFINITY, M_INFINITY);
        max_ = Vector3(-M_INFINITY, -M_INFINITY, -M_INFINITY);
    }
    bool Defined() const { return min_.x_ != M_INFINITY; }
    Vector3 Center() const { return (max_ + min_) * 0.5f; }
    Vector3 Size() const { return max_ - min_; }
    Vector3 HalfSize() const { return (max_ - min_) * 0.5f; }

    Intersection IsInside(const Vector3& point) const
    {
        if (point.x_ < min_.x_ || point.x_ > max_.x_ || point.y_ < min_.y_ || point.y_ > max_.y_ ||
            point.z_ < min_.z_ || point.z_ > max_.z_)
            return OUTSIDE;
        return INSIDE;
    }
    Intersection IsInside(const BoundingBox& box) const
    {
        if (box.max_.x_ < min_.x_ || box.min_.x_ > max_.x_ || box.max_.y_ < min_.y_ || box.min_.y_ > max_.y_ ||
            box.max_.z_ < min_.z_ || box.min_.z_ > max_.z_)
            return OUTSIDE;
        if (box.min_.x_ < min_.x_ || box.max_.x_ > max_.x_ || box.min_.y_ < min_.y_ || box.max_.y_ > max_.y_ ||
            box.min_.z_ < min_.z_ || box.max_.z_ > max_.z_)
            return INTERSECTS;
        return INSIDE;
    }
    Intersection IsInsideFast(const BoundingBox& box) const
    {
        if (box.max_.x_ < min_.x_ || box.min_.x_ > max_.x_ || box.max_.y_ < min_.y_ || box.min_.y_ > max_.y_ ||
            box.max_.z_ < min_.z_ || box.min_.z_ > max_.z_)
            return OUTSIDE;
        return INSIDE;
    }
    Intersection IsInside(const Sphere& sphere) const;
    Intersection IsInsideFast(const Sphere& sphere) const;
    /// min's text, " - ", max's text.
    String ToString() const;

    Vector3 min_;
    Vector3 max_;

private:
    __m128 MinVector() const { return _mm_setr_ps(min_.x_, min_.y_, min_.z_, 0.0f); }
    __m128 MaxVector() const { return _mm_setr_ps(max_.x_, max_.y_, max_.z_, 0.0f); }
    void StoreCorners(__m128 min, __m128 max)
    {
        float lo[4], hi[4];
        _mm_storeu_ps(lo, min);
        _mm_storeu_ps(hi, max);
        min_ = Vector3(lo[0], lo[1], lo[2]);
        max_ = Vector3(hi[0], hi[1], hi[2]);
    }
};

}
