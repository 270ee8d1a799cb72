/*
 * Represents linear maps of 3D space, such as rotation and scale, in nine floats with no room for
 * a translation. The element-wise operators and both comparisons treat the matrix as one flat
 * array through Data() and Element(), while the products, Scale, Scaled and Transpose use the
 * named members. The two views agree only while the nine members stay adjacent and in row order.
 */
#pragma once

#include "Rudi3R/Math/Vector3.h"

namespace Rudi3R
{

/// 3x3 float matrix, row by row; applied to column vectors (M x v).
class Matrix3
{
public:
    Matrix3() noexcept : Matrix3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f) {}
    Matrix3(float v00, float v01, float v02, float v10, float v11, float v12, float v20, float v21, float v22) noexcept
        : m00_(v00), m01_(v01), m02_(v02), m10_(v10), m11_(v11), m12_(v12), m20_(v20), m21_(v21), m22_(v22)
    {
    }
    explicit Matrix3(const float* data) noexcept
        : Matrix3(data[0], data[1], data[2], data[3], data[4], data[5], data[6], data[7], data[8])
    {
    }

    bool operator==(const Matrix3& rhs) const
    {
        const float* a = Data();
        const float* b = rhs.Data();
        for (unsigned i = 0; i < 9; ++i)
        {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }
    bool operator!=(const Matrix3& rhs) const { return !(*this == rhs); }
    Vector3 operator*(const Vector3& rhs) const
    {
        return Vector3(m00_ * rhs.x_ + m01_ * rhs.y_ + m02_ * rhs.z_, m10_ * rhs.x_ + m11_ * rhs.y_ + m12_ * rhs.z_,
                       m20_ * rhs.x_ + m21_ * rhs.y_ + m22_ * rhs.z_);
    }
    Matrix3 operator+(const Matrix3& rhs) const
    {
        // Starts as identity, but the loop overwrites all nine elements, so nothing of that
        // remains.
        Matrix3 ret;
        for (unsigned i = 0; i < 9; ++i)
            ret.Element(i) = Data()[i] + rhs.Data()[i];
        return ret;
    }
    Matrix3 operator-(const Matrix3& rhs) const
    {
        Matrix3 ret;
        for (unsigned i = 0; i < 9; ++i)
            ret.Element(i) = Data()[i] - rhs.Data()[i];
        return ret;
    }
    Matrix3 operator*(float rhs) const
    {
        Matrix3 ret;
        for (unsigned i = 0; i < 9; ++i)
            ret.Element(i) = Data()[i] * rhs;
        return ret;
    }
    Matrix3 operator*(const Matrix3& rhs) const
    {
        // Element (i, j) is row i of this times column j of rhs, so the right factor acts on a
        // vector first. The result is a new object, so m = m * m reads only old values.
        return Matrix3(m00_ * rhs.m00_ + m01_ * rhs.m10_ + m02_ * rhs.m20_,
                       m00_ * rhs.m01_ + m01_ * rhs.m11_ + m02_ * rhs.m21_,
                       m00_ * rhs.m02_ + m01_ * rhs.m12_ + m02_ * rhs.m22_,
                       m10_ * rhs.m00_ + m11_ * rhs.m10_ + m12_ * rhs.m20_,
                       m10_ * rhs.m01_ + m11_ * rhs.m11_ + m12_ * rhs.m21_,
                       m10_ * rhs.m02_ + m11_ * rhs.m12_ + m12_ * rhs.m22_,
                       m20_ * rhs.m00_ + m21_ * rhs.m10_ + m22_ * rhs.m20_,
                       m20_ * rhs.m01_ + m21_ * rhs.m11_ + m22_ * rhs.m21_,
                       m20_ * rhs.m02_ + m21_ * rhs.m12_ + m22_ * rhs.m22_);
    }

    /// Writes the diagonal only.
    void SetScale(const Vector3& scale)
    {
        // The six elements off the diagonal keep their values, so the result is a pure scale only
        // if they were 0 before.
        m00_ = scale.x_;
        m11_ = scale.y_;
        m22_ = scale.z_;
    }
    void SetScale(float scale) { SetScale(Vector3(scale, scale, scale)); }
    /// Lengths of the three columns.
    Vector3 Scale() const
    {
        // For a rotation times a scale these are the scale factors without their signs: a column
        // (0, -2, 0) gives 2.
        return Vector3(sqrtf(m00_ * m00_ + m10_ * m10_ + m20_ * m20_), sqrtf(m01_ * m01_ + m11_ * m11_ + m21_ * m21_),
                       sqrtf(m02_ * m02_ + m12_ * m12_ + m22_ * m22_));
    }
    /// Column j multiplied by scale component j.
    Matrix3 Scaled(const Vector3& scale) const
    {
        // Equals this * diag(scale), so the scale acts on a vector before the matrix does.
        return Matrix3(m00_ * scale.x_, m01_ * scale.y_, m02_ * scale.z_, m10_ * scale.x_, m11_ * scale.y_,
                       m12_ * scale.z_, m20_ * scale.x_, m21_ * scale.y_, m22_ * scale.z_);
    }
    // The constructor fills rows, so passing the elements column by column transposes. For a pure
    // rotation the result is also the inverse.
    Matrix3 Transpose() const { return Matrix3(m00_, m10_, m20_, m01_, m11_, m21_, m02_, m12_, m22_); }
    /// Adjugate over determinant; no check for a singular matrix.
    Matrix3 Inverse() const;
    bool Equals(const Matrix3& rhs) const
    {
        for (unsigned i = 0; i < 9; ++i)
        {
            if (!Rudi3R::Equals(Data()[i], rhs.Data()[i]))
                return false;
        }
        return true;
    }
    const float* Data() const { return &m00_; }
    // Flat index row * 3 + column, so (1, 2) is 5. There is no range check; i must be below 9.
    float& Element(unsigned i) { return (&m00_)[i]; }
    String ToString() const;

    float m00_, m01_, m02_;
    float m10_, m11_, m12_;
    float m20_, m21_, m22_;

    static const Matrix3 ZERO;
    static const Matrix3 IDENTITY;
};

}
