/*
 * Provides the four-component float vector, with the same component-wise conventions as Vector3
 * but without length, normalisation or angle. The compound operators are written through the
 * two-operand ones: each computes a complete result and then assigns it whole. A change to a
 * two-operand operator therefore reaches its compound form as well. Division by a scalar is the
 * exception, since operator/= multiplies by the reciprocal instead of calling operator/.
 */
#pragma once

#include "Rudi3R/Math/Vector3.h"

namespace Rudi3R
{

/// Four-component float vector.
class Vector4
{
public:
    Vector4() noexcept : x_(0.0f), y_(0.0f), z_(0.0f), w_(0.0f) {}
    Vector4(float x, float y, float z, float w) noexcept : x_(x), y_(y), z_(z), w_(w) {}
    // Appends w to a Vector3; in homogeneous coordinates 1 marks a position that translation
    // moves, and 0 a direction that it doesn't.
    Vector4(const Vector3& vector, float w) noexcept : x_(vector.x_), y_(vector.y_), z_(vector.z_), w_(w) {}
    // Reads four consecutive floats, so a shorter array is read past its end.
    explicit Vector4(const float* data) noexcept : x_(data[0]), y_(data[1]), z_(data[2]), w_(data[3]) {}

    bool operator==(const Vector4& rhs) const { return x_ == rhs.x_ && y_ == rhs.y_ && z_ == rhs.z_ && w_ == rhs.w_; }
    bool operator!=(const Vector4& rhs) const { return !(*this == rhs); }
    Vector4 operator+(const Vector4& rhs) const { return Vector4(x_ + rhs.x_, y_ + rhs.y_, z_ + rhs.z_, w_ + rhs.w_); }
    Vector4 operator-() const { return Vector4(-x_, -y_, -z_, -w_); }
    Vector4 operator-(const Vector4& rhs) const { return Vector4(x_ - rhs.x_, y_ - rhs.y_, z_ - rhs.z_, w_ - rhs.w_); }
    Vector4 operator*(float rhs) const { return Vector4(x_ * rhs, y_ * rhs, z_ * rhs, w_ * rhs); }
    Vector4 operator*(const Vector4& rhs) const { return Vector4(x_ * rhs.x_, y_ * rhs.y_, z_ * rhs.z_, w_ * rhs.w_); }
    Vector4 operator/(float rhs) const { return Vector4(x_ / rhs, y_ / rhs, z_ / rhs, w_ / rhs); }
    Vector4 operator/(const Vector4& rhs) const { return Vector4(x_ / rhs.x_, y_ / rhs.y_, z_ / rhs.z_, w_ / rhs.w_); }
    Vector4& operator+=(const Vector4& rhs) { return *this = *this + rhs; }
    Vector4& operator-=(const Vector4& rhs) { return *this = *this - rhs; }
    Vector4& operator*=(float rhs) { return *this = *this * rhs; }
    Vector4& operator*=(const Vector4& rhs) { return *this = *this * rhs; }
    /// One division, then multiplications by the reciprocal.
    Vector4& operator/=(float rhs) { return *this = *this * (1.0f / rhs); }
    // The quotient is finished before the assignment, so dividing a vector by itself gives 1 in
    // each finite non-zero component.
    Vector4& operator/=(const Vector4& rhs) { return *this = *this / rhs; }

    float DotProduct(const Vector4& rhs) const { return x_ * rhs.x_ + y_ * rhs.y_ + z_ * rhs.z_ + w_ * rhs.w_; }
    // Summing absolute products keeps opposite signs from cancelling; the result is never below
    // the absolute value of DotProduct, apart from rounding.
    float AbsDotProduct(const Vector4& rhs) const
    {
        return Rudi3R::Abs(x_ * rhs.x_) + Rudi3R::Abs(y_ * rhs.y_) + Rudi3R::Abs(z_ * rhs.z_) + Rudi3R::Abs(w_ * rhs.w_);
    }
    Vector4 Abs() const { return Vector4(Rudi3R::Abs(x_), Rudi3R::Abs(y_), Rudi3R::Abs(z_), Rudi3R::Abs(w_)); }
    // Weights the two ends by 1 - t and t without clamping t.
    Vector4 Lerp(const Vector4& rhs, float t) const { return *this * (1.0f - t) + rhs * t; }
    bool Equals(const Vector4& rhs) const
    {
        return Rudi3R::Equals(x_, rhs.x_) && Rudi3R::Equals(y_, rhs.y_) && Rudi3R::Equals(z_, rhs.z_) &&
            Rudi3R::Equals(w_, rhs.w_);
    }
    // One NaN component is enough, which matters because == with NaN is false and can't reveal
    // which side is bad.
    bool IsNaN() const { return Rudi3R::IsNaN(x_) || Rudi3R::IsNaN(y_) || Rudi3R::IsNaN(z_) || Rudi3R::IsNaN(w_); }
    const float* Data() const { return &x_; }
    /// "%g %g %g %g".
    String ToString() const;

    // Keep the four members adjacent and in this order, as ToString reads them as an array through
    // Data.
    float x_;
    float y_;
    float z_;
    float w_;

    static const Vector4 ZERO;
    static const Vector4 ONE;
};

inline Vector4 operator*(float lhs, const Vector4& rhs) { return rhs * lhs; }

}
