/*
 * Holds pairs of floats and pairs of ints as plain values, with arithmetic that works component by
 * component. The binary operators build a new value, while the compound forms change the object
 * itself and return it. Comparison with == is exact; the float type adds a tolerant Equals for
 * computed results. Normalized runs Normalize on a copy, so both follow the same rule for vectors
 * that can't be scaled. Data exposes the components as an array, which the text forms in
 * Vectors.cpp read.
 */
#pragma once

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/MathDefs.h"

namespace Rudi3R
{

/// Two-component float vector.
class Vector2
{
public:
    Vector2() noexcept : x_(0.0f), y_(0.0f) {}
    Vector2(float x, float y) noexcept : x_(x), y_(y) {}
    // Reads two consecutive floats without a null check, so data must point to at least that many.
    explicit Vector2(const float* data) noexcept : x_(data[0]), y_(data[1]) {}

    // Exact comparison: a NaN component makes a vector unequal even to itself, while 0 and -0
    // match.
    bool operator==(const Vector2& rhs) const { return x_ == rhs.x_ && y_ == rhs.y_; }
    bool operator!=(const Vector2& rhs) const { return !(*this == rhs); }
    Vector2 operator+(const Vector2& rhs) const { return Vector2(x_ + rhs.x_, y_ + rhs.y_); }
    Vector2 operator-() const { return Vector2(-x_, -y_); }
    Vector2 operator-(const Vector2& rhs) const { return Vector2(x_ - rhs.x_, y_ - rhs.y_); }
    Vector2 operator*(float rhs) const { return Vector2(x_ * rhs, y_ * rhs); }
    Vector2 operator*(const Vector2& rhs) const { return Vector2(x_ * rhs.x_, y_ * rhs.y_); }
    Vector2 operator/(float rhs) const { return Vector2(x_ / rhs, y_ / rhs); }
    Vector2 operator/(const Vector2& rhs) const { return Vector2(x_ / rhs.x_, y_ / rhs.y_); }
    Vector2& operator+=(const Vector2& rhs)
    {
        x_ += rhs.x_;
        y_ += rhs.y_;
        return *this;
    }
    Vector2& operator-=(const Vector2& rhs)
    {
        x_ -= rhs.x_;
        y_ -= rhs.y_;
        return *this;
    }
    Vector2& operator*=(float rhs)
    {
        x_ *= rhs;
        y_ *= rhs;
        return *this;
    }
    Vector2& operator*=(const Vector2& rhs)
    {
        x_ *= rhs.x_;
        y_ *= rhs.y_;
        return *this;
    }
    /// One division, then multiplications by the reciprocal.
    Vector2& operator/=(float rhs)
    {
        // rhs arrives by value, so v /= v.x_ divides both components by the old x_. The rounded
        // reciprocal can differ from operator/ in the last bit.
        float inv = 1.0f / rhs;
        x_ *= inv;
        y_ *= inv;
        return *this;
    }
    Vector2& operator/=(const Vector2& rhs)
    {
        x_ /= rhs.x_;
        y_ /= rhs.y_;
        return *this;
    }

    /// Scales to unit length, unless the squared length is 1 within epsilon or not above 0.
    void Normalize()
    {
        float lenSquared = LengthSquared();
        if (!Rudi3R::Equals(lenSquared, 1.0f) && lenSquared > 0.0f)
        {
            // For (3, 4) the squared length is 25, the factor 0.2 and the result (0.6, 0.8).
            float invLen = 1.0f / sqrtf(lenSquared);
            x_ *= invLen;
            y_ *= invLen;
        }
    }
    // A zero vector comes back as zero, so callers can't count on unit length.
    Vector2 Normalized() const
    {
        Vector2 ret(*this);
        ret.Normalize();
        return ret;
    }
    float Length() const { return sqrtf(x_ * x_ + y_ * y_); }
    float LengthSquared() const { return x_ * x_ + y_ * y_; }
    float DotProduct(const Vector2& rhs) const { return x_ * rhs.x_ + y_ * rhs.y_; }
    // Takes the absolute value before adding, so terms can't cancel: (2, -3) with (1, 1) gives 5,
    // where DotProduct gives -1.
    float AbsDotProduct(const Vector2& rhs) const { return Rudi3R::Abs(x_ * rhs.x_) + Rudi3R::Abs(y_ * rhs.y_); }
    /// Degrees, 0 to 180.
    float Angle(const Vector2& rhs) const { return Rudi3R::Acos(DotProduct(rhs) / (Length() * rhs.Length())); }
    Vector2 Abs() const { return Vector2(Rudi3R::Abs(x_), Rudi3R::Abs(y_)); }
    // t is not clamped, so values outside 0 to 1 extrapolate. From 2 to 10 at 0.25 a component
    // becomes 1.5 + 2.5 = 4.
    Vector2 Lerp(const Vector2& rhs, float t) const { return *this * (1.0f - t) + rhs * t; }
    bool Equals(const Vector2& rhs) const { return Rudi3R::Equals(x_, rhs.x_) && Rudi3R::Equals(y_, rhs.y_); }
    bool IsNaN() const { return Rudi3R::IsNaN(x_) || Rudi3R::IsNaN(y_); }
    const float* Data() const { return &x_; }
    /// "%g %g".
    String ToString() const;

    // Data returns the address of x_, so y_ must follow it directly, with no member in between.
    float x_;
    float y_;

    // Defined in Vectors.cpp; a static initialiser in another source file may run before these are
    // set.
    static const Vector2 ZERO;
    static const Vector2 LEFT;
    static const Vector2 RIGHT;
    static const Vector2 UP;
    static const Vector2 DOWN;
    static const Vector2 ONE;
};

inline Vector2 operator*(float lhs, const Vector2& rhs) { return rhs * lhs; }

/// Two-component int vector.
class IntVector2
{
public:
    IntVector2() noexcept : x_(0), y_(0) {}
    IntVector2(int x, int y) noexcept : x_(x), y_(y) {}

    bool operator==(const IntVector2& rhs) const { return x_ == rhs.x_ && y_ == rhs.y_; }
    bool operator!=(const IntVector2& rhs) const { return !(*this == rhs); }
    IntVector2 operator+(const IntVector2& rhs) const { return IntVector2(x_ + rhs.x_, y_ + rhs.y_); }
    // As with the other int operators, overflow is undefined behaviour; negating the smallest int
    // is one such case.
    IntVector2 operator-() const { return IntVector2(-x_, -y_); }
    IntVector2 operator-(const IntVector2& rhs) const { return IntVector2(x_ - rhs.x_, y_ - rhs.y_); }
    IntVector2 operator*(int rhs) const { return IntVector2(x_ * rhs, y_ * rhs); }
    /// Truncates toward zero; callers never divide by 0.
    IntVector2 operator/(int rhs) const { return IntVector2(x_ / rhs, y_ / rhs); }
    IntVector2& operator+=(const IntVector2& rhs)
    {
        x_ += rhs.x_;
        y_ += rhs.y_;
        return *this;
    }
    IntVector2& operator-=(const IntVector2& rhs)
    {
        x_ -= rhs.x_;
        y_ -= rhs.y_;
        return *this;
    }
    IntVector2& operator*=(int rhs)
    {
        x_ *= rhs;
        y_ *= rhs;
        return *this;
    }
    // Truncates like operator/, so -7 / 2 gives -3; rhs must not be 0.
    IntVector2& operator/=(int rhs)
    {
        x_ /= rhs;
        y_ /= rhs;
        return *this;
    }
    const int* Data() const { return &x_; }
    /// "%d %d".
    String ToString() const;

    int x_;
    int y_;

    static const IntVector2 ZERO;
};

}
