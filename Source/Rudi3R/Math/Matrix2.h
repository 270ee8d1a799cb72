/*
 * Holds a linear map of the plane in four public floats and offers arithmetic, scaling,
 * transposition and inversion on it. Apart from SetScale, the methods leave the object alone and
 * return new values. Data() hands out the address of the first float so that Equals can walk the
 * elements as an array, which rests on the members being declared in row order.
 */
#pragma once

#include "Rudi3R/Math/Vector2.h"

namespace Rudi3R
{

/// 2x2 float matrix, row by row; applied to column vectors (M x v).
class Matrix2
{
public:
    Matrix2() noexcept : m00_(1.0f), m01_(0.0f), m10_(0.0f), m11_(1.0f) {}
    Matrix2(float v00, float v01, float v10, float v11) noexcept : m00_(v00), m01_(v01), m10_(v10), m11_(v11) {}
    explicit Matrix2(const float* data) noexcept : m00_(data[0]), m01_(data[1]), m10_(data[2]), m11_(data[3]) {}

    bool operator==(const Matrix2& rhs) const
    {
        // Exact comparison, so a matrix holding a NaN is unequal even to itself; the member Equals
        // goes through the free Equals function instead.
        return m00_ == rhs.m00_ && m01_ == rhs.m01_ && m10_ == rhs.m10_ && m11_ == rhs.m11_;
    }
    bool operator!=(const Matrix2& rhs) const { return !(*this == rhs); }
    Vector2 operator*(const Vector2& rhs) const
    {
        return Vector2(m00_ * rhs.x_ + m01_ * rhs.y_, m10_ * rhs.x_ + m11_ * rhs.y_);
    }
    Matrix2 operator+(const Matrix2& rhs) const
    {
        return Matrix2(m00_ + rhs.m00_, m01_ + rhs.m01_, m10_ + rhs.m10_, m11_ + rhs.m11_);
    }
    Matrix2 operator-(const Matrix2& rhs) const
    {
        return Matrix2(m00_ - rhs.m00_, m01_ - rhs.m01_, m10_ - rhs.m10_, m11_ - rhs.m11_);
    }
    Matrix2 operator*(float rhs) const { return Matrix2(m00_ * rhs, m01_ * rhs, m10_ * rhs, m11_ * rhs); }
    Matrix2 operator*(const Matrix2& rhs) const
    {
        // Row times column: (A * B) * v equals A * (B * v) up to rounding, so the right factor
        // acts first.
        return Matrix2(m00_ * rhs.m00_ + m01_ * rhs.m10_, m00_ * rhs.m01_ + m01_ * rhs.m11_,
                       m10_ * rhs.m00_ + m11_ * rhs.m10_, m10_ * rhs.m01_ + m11_ * rhs.m11_);
    }

    /// Writes the diagonal only.
    void SetScale(const Vector2& scale)
    {
        m00_ = scale.x_;
        m11_ = scale.y_;
    }
    void SetScale(float scale)
    {
        m00_ = scale;
        m11_ = scale;
    }
    /// Lengths of the two columns.
    Vector2 Scale() const { return Vector2(sqrtf(m00_ * m00_ + m10_ * m10_), sqrtf(m01_ * m01_ + m11_ * m11_)); }
    /// Column j multiplied by scale component j.
    Matrix2 Scaled(const Vector2& scale) const
    {
        return Matrix2(m00_ * scale.x_, m01_ * scale.y_, m10_ * scale.x_, m11_ * scale.y_);
    }
    Matrix2 Transpose() const { return Matrix2(m00_, m10_, m01_, m11_); }
    /// No check for a singular matrix: a zero determinant gives infinities and NaNs.
    Matrix2 Inverse() const
    {
        // The adjugate swaps the diagonal and negates the rest. For (1, 2, 3, 4) det is -2 and
        // invDet -0.5, giving (-2, 1, 1.5, -0.5).
        float det = m00_ * m11_ - m01_ * m10_;
        float invDet = 1.0f / det;
        return Matrix2(m11_, -m01_, -m10_, m00_) * invDet;
    }
    bool Equals(const Matrix2& rhs) const
    {
        const float* a = Data();
        const float* b = rhs.Data();
        for (unsigned i = 0; i < 4; ++i)
        {
            // Qualified because the member Equals hides the free function of that name inside the
            // class.
            if (!Rudi3R::Equals(a[i], b[i]))
                return false;
        }
        return true;
    }
    const float* Data() const { return &m00_; }
    String ToString() const;

    float m00_, m01_;
    float m10_, m11_;

    static const Matrix2 ZERO;
    static const Matrix2 IDENTITY;
};

}
