/*
 * Provides the three-component vector on which the bounding volumes build their centres, corners
 * and plane normals. It follows the conventions of Vector2: component-wise operators, exact ==
 * beside a tolerant Equals, and in-place compound forms. CrossProduct is the addition that has no
 * counterpart there, and it fixes the handedness of whatever is built from it. Length, Normalize
 * and Angle all go back to LengthSquared, so very large or very small components can overflow or
 * underflow there first.
 */
#pragma once

#include "Rudi3R/Math/Vector2.h"

namespace Rudi3R
{

/// Three-component float vector; x right, y up, z forward.
class Vector3
{
public:
    Vector3() noexcept : x_(0.0f), y_(0.0f), z_(0.0f) {}
    Vector3(float x, float y, float z) noexcept : x_(x), y_(y), z_(z) {}
    Vector3(const Vector2& vector, float z) noexcept : x_(vector.x_), y_(vector.y_), z_(z) {}
    // Reads three consecutive floats; data must not be null or shorter.
    explicit Vector3(const float* data) noexcept : x_(data[0]), y_(data[1]), z_(data[2]) {}

    bool operator==(const Vector3& rhs) const { return x_ == rhs.x_ && y_ == rhs.y_ && z_ == rhs.z_; }
    bool operator!=(const Vector3& rhs) const { return !(*this == rhs); }
    Vector3 operator+(const Vector3& rhs) const { return Vector3(x_ + rhs.x_, y_ + rhs.y_, z_ + rhs.z_); }
    Vector3 operator-() const { return Vector3(-x_, -y_, -z_); }
    Vector3 operator-(const Vector3& rhs) const { return Vector3(x_ - rhs.x_, y_ - rhs.y_, z_ - rhs.z_); }
    Vector3 operator*(float rhs) const { return Vector3(x_ * rhs, y_ * rhs, z_ * rhs); }
    Vector3 operator*(const Vector3& rhs) const { return Vector3(x_ * rhs.x_, y_ * rhs.y_, z_ * rhs.z_); }
    // Nothing guards against a zero divisor: under IEEE rules a non-zero component becomes
    // infinite and a zero one NaN.
    Vector3 operator/(float rhs) const { return Vector3(x_ / rhs, y_ / rhs, z_ / rhs); }
    Vector3 operator/(const Vector3& rhs) const { return Vector3(x_ / rhs.x_, y_ / rhs.y_, z_ / rhs.z_); }
    Vector3& operator+=(const Vector3& rhs)
    {
        x_ += rhs.x_;
        y_ += rhs.y_;
        z_ += rhs.z_;
        return *this;
    }
    Vector3& operator-=(const Vector3& rhs)
    {
        x_ -= rhs.x_;
        y_ -= rhs.y_;
        z_ -= rhs.z_;
        return *this;
    }
    Vector3& operator*=(float rhs)
    {
        x_ *= rhs;
        y_ *= rhs;
        z_ *= rhs;
        return *this;
    }
    Vector3& operator*=(const Vector3& rhs)
    {
        x_ *= rhs.x_;
        y_ *= rhs.y_;
        z_ *= rhs.z_;
        return *this;
    }
    /// One division, then multiplications by the reciprocal.
    Vector3& operator/=(float rhs)
    {
        // One rounded reciprocal serves the three components, so results can differ from operator/
        // in the last bit.
        float inv = 1.0f / rhs;
        x_ *= inv;
        y_ *= inv;
        z_ *= inv;
        return *this;
    }
    Vector3& operator/=(const Vector3& rhs)
    {
        x_ /= rhs.x_;
        y_ /= rhs.y_;
        z_ /= rhs.z_;
        return *this;
    }

    /// Scales to unit length, unless the squared length is 1 within epsilon or not above 0 (zero, negative, NaN).
    void Normalize()
    {
        float lenSquared = LengthSquared();
        if (!Rudi3R::Equals(lenSquared, 1.0f) && lenSquared > 0.0f)
        {
            // (0, 3, 4) has squared length 25, so the factor is 0.2 and the result (0, 0.6, 0.8).
            float invLen = 1.0f / sqrtf(lenSquared);
            x_ *= invLen;
            y_ *= invLen;
            z_ *= invLen;
        }
    }
    // Returns the vector unscaled where Normalize declines to act, so a zero vector stays zero.
    Vector3 Normalized() const
    {
        Vector3 ret(*this);
        ret.Normalize();
        return ret;
    }
    float Length() const { return sqrtf(LengthSquared()); }
    float LengthSquared() const { return x_ * x_ + y_ * y_ + z_ * z_; }
    float DotProduct(const Vector3& rhs) const { return x_ * rhs.x_ + y_ * rhs.y_ + z_ * rhs.z_; }
    // If one vector is a box's half size and the other a unit axis, this sum is half the box's
    // extent along that axis.
    float AbsDotProduct(const Vector3& rhs) const
    {
        return Rudi3R::Abs(x_ * rhs.x_) + Rudi3R::Abs(y_ * rhs.y_) + Rudi3R::Abs(z_ * rhs.z_);
    }
    // Order matters: swapping the operands negates the result. RIGHT x UP gives (0, 0, 1), which
    // is FORWARD. Parallel vectors give zero, so a normal can't be taken from three points on one
    // line.
    Vector3 CrossProduct(const Vector3& rhs) const
    {
        return Vector3(y_ * rhs.z_ - z_ * rhs.y_, z_ * rhs.x_ - x_ * rhs.z_, x_ * rhs.y_ - y_ * rhs.x_);
    }
    /// Degrees, 0 to 180; the cosine is clamped so rounding past 1 gives 0.
    float Angle(const Vector3& rhs) const { return Rudi3R::Acos(DotProduct(rhs) / (Length() * rhs.Length())); }
    Vector3 Abs() const { return Vector3(Rudi3R::Abs(x_), Rudi3R::Abs(y_), Rudi3R::Abs(z_)); }
    // t is not clamped; values below 0 or above 1 run past the end points.
    Vector3 Lerp(const Vector3& rhs, float t) const { return *this * (1.0f - t) + rhs * t; }
    bool Equals(const Vector3& rhs) const
    {
        return Rudi3R::Equals(x_, rhs.x_) && Rudi3R::Equals(y_, rhs.y_) && Rudi3R::Equals(z_, rhs.z_);
    }
    bool IsNaN() const { return Rudi3R::IsNaN(x_) || Rudi3R::IsNaN(y_) || Rudi3R::IsNaN(z_); }
    const float* Data() const { return &x_; }
    /// "%g %g %g".
    String ToString() const;

    // Must stay adjacent and in this order: DistanceSquaredToBox and ToString walk the components
    // through Data by index.
    float x_;
    float y_;
    float z_;

    static const Vector3 ZERO;
    static const Vector3 LEFT;
    static const Vector3 RIGHT;
    static const Vector3 UP;
    static const Vector3 DOWN;
    static const Vector3 FORWARD;
    static const Vector3 BACK;
    static const Vector3 ONE;
};

inline Vector3 operator*(float lhs, const Vector3& rhs) { return rhs * lhs; }

}
