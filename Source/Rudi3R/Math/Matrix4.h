/*
 * Provides general 4x4 transforms, including those with a perspective part, using SSE on whole
 * rows. Operators fetch rows with Row(), compute in registers and write a fresh result with
 * StoreRow(), so an operand may also be the target of the assignment. Both vector products share
 * the private Transform and differ in what they do with w. The sixteen floats must stay adjacent
 * and in row order, since Data(), Element() and the row access all count from m00_.
 */
#pragma once

#include "Rudi3R/Math/AffineBlock.h"
#include "Rudi3R/Math/Vector4.h"

#include <xmmintrin.h>

namespace Rudi3R
{

// Declared only, because Matrix3x4.h includes this header and including it back would be circular.
// For the same reason the product with a Matrix3x4 has no body in the class.
class Matrix3x4;

/// 4x4 float matrix, row by row; applied to column vectors (M x v). Each row is one four-wide SIMD vector.
class Matrix4 : public AffineBlock<Matrix4>
{
public:
    // IdentityValues builds its matrix through the sixteen-value constructor, not this one, so the
    // assignment does not recurse.
    Matrix4() noexcept { *this = IdentityValues(); }
    Matrix4(float v00, float v01, float v02, float v03, float v10, float v11, float v12, float v13, float v20, float v21,
            float v22, float v23, float v30, float v31, float v32, float v33) noexcept
        : m00_(v00), m01_(v01), m02_(v02), m03_(v03), m10_(v10), m11_(v11), m12_(v12), m13_(v13), m20_(v20),
          m21_(v21), m22_(v22), m23_(v23), m30_(v30), m31_(v31), m32_(v32), m33_(v33)
    {
    }
    explicit Matrix4(const float* data) noexcept
    {
        for (unsigned i = 0; i < 16; ++i)
            Element(i) = data[i];
    }
    /// The upper-left block; no translation, last row (0, 0, 0, 1).
    explicit Matrix4(const Matrix3& matrix) noexcept
        : Matrix4(matrix.m00_, matrix.m01_, matrix.m02_, 0.0f, matrix.m10_, matrix.m11_, matrix.m12_, 0.0f, matrix.m20_,
                  matrix.m21_, matrix.m22_, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f)
    {
    }

    bool operator==(const Matrix4& rhs) const
    {
        for (unsigned i = 0; i < 16; ++i)
        {
            if (Data()[i] != rhs.Data()[i])
                return false;
        }
        return true;
    }
    bool operator!=(const Matrix4& rhs) const { return !(*this == rhs); }
    /// M x (v, 1), then x, y, z divided by the resulting w.
    Vector3 operator*(const Vector3& rhs) const
    {
        __m128 v = _mm_setr_ps(rhs.x_, rhs.y_, rhs.z_, 1.0f);
        float out[4];
        _mm_storeu_ps(out, Transform(v));
        // Perspective divide: (4, 6, 8, 2) becomes (2, 3, 4). With a last row of (0, 0, 0, 1) w is
        // 1 and nothing changes. A w of 0 is not checked for and gives infinities or NaNs.
        float invW = 1.0f / out[3];
        return Vector3(out[0] * invW, out[1] * invW, out[2] * invW);
    }
    Vector4 operator*(const Vector4& rhs) const
    {
        Vector4 ret;
        // Keeps w undivided, unlike the Vector3 form. Load and store cover four floats starting at
        // x_, so the components of Vector4 must lie adjacent in the order x, y, z, w.
        _mm_storeu_ps(&ret.x_, Transform(_mm_loadu_ps(&rhs.x_)));
        return ret;
    }
    Matrix4 operator+(const Matrix4& rhs) const
    {
        Matrix4 ret;
        for (unsigned i = 0; i < 4; ++i)
            ret.StoreRow(i, _mm_add_ps(Row(i), rhs.Row(i)));
        return ret;
    }
    Matrix4 operator-(const Matrix4& rhs) const
    {
        Matrix4 ret;
        for (unsigned i = 0; i < 4; ++i)
            ret.StoreRow(i, _mm_sub_ps(Row(i), rhs.Row(i)));
        return ret;
    }
    Matrix4 operator*(float rhs) const
    {
        Matrix4 ret;
        __m128 s = _mm_set1_ps(rhs);
        for (unsigned i = 0; i < 4; ++i)
            ret.StoreRow(i, _mm_mul_ps(Row(i), s));
        return ret;
    }
    Matrix4 operator*(const Matrix4& rhs) const
    {
        Matrix4 ret;
        __m128 r0 = rhs.Row(0), r1 = rhs.Row(1), r2 = rhs.Row(2), r3 = rhs.Row(3);
        for (unsigned i = 0; i < 4; ++i)
        {
            const float* a = Data() + i * 4;
            // Row i of the product is the sum of the rows of rhs, weighted by the four elements of
            // row i of this matrix, so no column has to be gathered.
            __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[0]), r0), _mm_mul_ps(_mm_set1_ps(a[1]), r1)),
                                    _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[2]), r2), _mm_mul_ps(_mm_set1_ps(a[3]), r3)));
            ret.StoreRow(i, sum);
        }
        return ret;
    }
    /// The right side taken with the row (0, 0, 0, 1).
    Matrix4 operator*(const Matrix3x4& rhs) const;

    Matrix4 Transpose() const
    {
        __m128 r0 = Row(0), r1 = Row(1), r2 = Row(2), r3 = Row(3);
        // The macro rewrites the four locals in place: afterwards r0 holds column 0, r1 column 1
        // and so on. The matrix itself is untouched.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        Matrix4 ret;
        ret.StoreRow(0, r0);
        ret.StoreRow(1, r1);
        ret.StoreRow(2, r2);
        ret.StoreRow(3, r3);
        return ret;
    }
    /// Adjugate over determinant; no check for a singular matrix.
    Matrix4 Inverse() const;
    bool Equals(const Matrix4& rhs) const
    {
        for (unsigned i = 0; i < 16; ++i)
        {
            if (!Rudi3R::Equals(Data()[i], rhs.Data()[i]))
                return false;
        }
        return true;
    }
    const float* Data() const { return &m00_; }
    float& Element(unsigned i) { return (&m00_)[i]; }
    // Unaligned load, so the class needs no special alignment in containers or on the stack. i
    // must be below 4.
    __m128 Row(unsigned i) const { return _mm_loadu_ps(&m00_ + i * 4); }
    void StoreRow(unsigned i, __m128 row) { _mm_storeu_ps(&m00_ + i * 4, row); }
    String ToString() const;

    float m00_, m01_, m02_, m03_;
    float m10_, m11_, m12_, m13_;
    float m20_, m21_, m22_, m23_;
    float m30_, m31_, m32_, m33_;

    static const Matrix4 ZERO;
    static const Matrix4 IDENTITY;

private:
    static Matrix4 IdentityValues()
    {
        return Matrix4(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    /// M x v for a four-wide column.
    __m128 Transform(__m128 v) const
    {
        __m128 x = _mm_mul_ps(Row(0), v);
        __m128 y = _mm_mul_ps(Row(1), v);
        __m128 z = _mm_mul_ps(Row(2), v);
        __m128 w = _mm_mul_ps(Row(3), v);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        // After the transpose x holds the first product of each row, y the second, and so on, so
        // lane i of the sum is the dot product of row i with v.
        return _mm_add_ps(_mm_add_ps(x, y), _mm_add_ps(z, w));
    }
};

// Lets the factor stand on the left; the result is the same as rhs * lhs.
inline Matrix4 operator*(float lhs, const Matrix4& rhs) { return rhs * lhs; }

}
