#pragma once

#include "Rudi3R/Math/Vector4.h"

namespace Rudi3R
{

/// Float rectangle between two corners. Undefined (min +inf, max -inf) by default and after Clear.
class Rect
{
public:
    Rect() noexcept : min_(M_INFINITY, M_INFINITY), max_(-M_INFINITY, -M_INFINITY) {}
    Rect(const Vector2& min, const Vector2& max) noexcept : min_(min), max_(max) {}
    Rect(float left, float top, float right, float bottom) noexcept : min_(left, top), max_(right, bottom) {}

    bool operator==(const Rect& rhs) const { return min_ == rhs.min_ && max_ == rhs.max_; }
    bool operator!=(const Rect& rhs) const { return !(*this == rhs); }

    void Define(const Vector2& min, const Vector2& max)
    {
        min_ = min;
        max_ = max;
    }
    void Define(const Vector2& point) { min_ = max_ = point; }
    /// Both tests are made per axis, so a point merged into an undefined rectangle sets both corners.
    void Merge(const Vector2& point)
    {
        if (point.x_ < min_.x_)
            min_.x_ = point.x_;
        if (point.x_ > max_.x_)
            max_.x_ = point.x_;
        if (point.y_ < min_.y_)
            min_.y_ = point.y_;
        if (point.y_ > max_.y_)
            max_.y_ = point.y_;
    }
    void Merge(const Rect& rect)
    {
        if (rect.min_.x_ < min_.x_)
            min_.x_ = rect.min_.x_;
        if (rect.min_.y_ < min_.y_)
            min_.y_ = rect.min_.y_;
        if (rect.max_.x_ > max_.x_)
            max_.x_ = rect.max_.x_;
        if (rect.max_.y_ > max_.y_)
            max_.y_ = rect.max_.y_;
    }
    /// Intersection in place; no overlap leaves the rectangle undefined, touching ones stay defined.
    void Clip(const Rect& rect);
    void Clear()
    {
        min_ = Vector2(M_INFINITY, M_INFINITY);
        max_ = Vector2(-M_INFINITY, -M_INFINITY);
    }
    bool Defined() const { return min_.x_ != M_INFINITY; }
    Vector2 Center() const { return (max_ + min_) * 0.5f; }
    Vector2 Size() const { return max_ - min_; }
    Vector2 HalfSize() const { return (max_ - min_) * 0.5f; }
    /// INSIDE or OUTSIDE; edges are inside.
    Intersection IsInside(const Vector2& point) const
    {
        if (point.x_ < min_.x_ || point.y_ < min_.y_ || point.x_ > max_.x_ || point.y_ > max_.y_)
            return OUTSIDE;
        return INSIDE;
    }
    Vector4 ToVector4() const { return Vector4(min_.x_, min_.y_, max_.x_, max_.y_); }
    bool Equals(const Rect& rhs) const { return min_.Equals(rhs.min_) && max_.Equals(rhs.max_); }
    /// "%g %g %g %g" of min and max.
    String ToString() const;

    Vector2 min_;
    Vector2 max_;

    static const Rect FULL;
    static const Rect POSITIVE;
    static const Rect ZERO;
};

/// Integer rectangle; right and bottom are exclusive.
class IntRect
{
public:
    IntRect() noexcept : left_(0), top_(0), right_(0), bottom_(0) {}
    IntRect(int left, int top, int right, int bottom) noexcept : left_(left), top_(top), right_(right), bottom_(bottom) {}

    bool operator==(const IntRect& rhs) const
    {
        return left_ == rhs.left_ && top_ == rhs.top_ && right_ == rhs.right_ && bottom_ == rhs.bottom_;
    }
    bool operator!=(const IntRect& rhs) const { return !(*this == rhs); }
    IntVector2 Size() const { return IntVector2(Width(), Height()); }
    int Width() const { return right_ - left_; }
    int Height() const { return bottom_ - top_; }
    Intersection IsInside(const IntVector2& point) const
    {
        if (point.x_ < left_ || point.y_ < top_ || point.x_ >= right_ || point.y_ >= bottom_)
            return OUTSIDE;
        return INSIDE;
    }
    const int* Data() const { return &left_; }
    /// "%d %d %d %d".
    String ToString() const;

    int left_;
    int top_;
    int right_;
    int bottom_;

    static const IntRect ZERO;
};

}
