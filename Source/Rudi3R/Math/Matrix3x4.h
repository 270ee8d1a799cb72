/*
 * Moves, rotates and scales points with twelve stored floats, leaving out the constant fourth row
 * of a 4x4 matrix. Arithmetic works a row at a time through Row() and StoreRow(), comparisons and
 * copies go element by element through Data() and Element(), and both need the twelve members
 * adjacent and in row order. A product with a Matrix4 first widens this matrix through
 * ToMatrix4(), because its result may have a fourth row of its own.
 */
#pragma once

#include "Rudi3R/Math/Matrix4.h"

namespace Rudi3R
{

/// Affine transform: 3x4 floats row by row, the translation in the fourth column, the fourth row implicitly
/// (0, 0, 0, 1). Applied to column vectors; each row is one four-wide SIMD vector.
class Matrix3x4 : public AffineBlock<Matrix3x4>
{
public:
    Matrix3x4() noexcept
        : Matrix3x4(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f)
    {
    }
    Matrix3x4(float v00, float v01, float v02, float v03, float v10, float v11, float v12, float v13, float v20,
              float v21, float v22, float v23) noexcept
        : m00_(v00), m01_(v01), m02_(v02), m03_(v03), m10_(v10), m11_(v11), m12_(v12), m13_(v13), m20_(v20),
          m21_(v21), m22_(v22), m23_(v23)
    {
    }
    explicit Matrix3x4(const float* data) noexcept
    {
        // Writes all twelve members, which this constructor initialises nowhere else.
        for (unsigned i = 0; i < 12; ++i)
            Element(i) = data[i];
    }
    /// The upper-left block; translation 0.
    explicit Matrix3x4(const Matrix3& matrix) noexcept
        : Matrix3x4(matrix.m00_, matrix.m01_, matrix.m02_, 0.0f, matrix.m10_, matrix.m11_, matrix.m12_, 0.0f,
                    matrix.m20_, matrix.m21_, matrix.m22_, 0.0f)
    {
    }
    /// The first three rows.
    explicit Matrix3x4(const Matrix4& matrix) noexcept
    {
        // Matrix4 also keeps four floats per row, so its first twelve line up with these. Its
        // fourth row is dropped unread, so a perspective part is lost.
        for (unsigned i = 0; i < 12; ++i)
            Element(i) = matrix.Data()[i];
    }
    /// Translation x rotation x scale.
    Matrix3x4(const Vector3& translation, const Quaternion& rotation, const Vector3& scale) noexcept
        : Matrix3x4(rotation.RotationMatrix().Scaled(scale))
    {
        // The delegated constructor leaves the translation at 0, so it has to be filled in here.
        // Scaled works on columns, so a point is scaled first, then rotated, then moved.
        SetTranslation(translation);
    }

    bool operator==(const Matrix3x4& rhs) const
    {
        for (unsigned i = 0; i < 12; ++i)
        {
            if (Data()[i] != rhs.Data()[i])
                return false;
        }
        return true;
    }
    bool operator!=(const Matrix3x4& rhs) const { return !(*this == rhs); }
    /// M x (v, 1).
    Vector3 operator*(const Vector3& rhs) const { return Transform(_mm_setr_ps(rhs.x_, rhs.y_, rhs.z_, 1.0f)); }
    /// M x v: w multiplies the translation.
    Vector3 operator*(const Vector4& rhs) const { return Transform(_mm_loadu_ps(&rhs.x_)); }
    Matrix3x4 operator+(const Matrix3x4& rhs) const
    {
        Matrix3x4 ret;
        // Adds the stored rows only; the implicit row stays (0, 0, 0, 1) instead of being summed.
        // A weighted sum of matrices therefore matches the 4x4 result only when the weights add up
        // to 1.
        for (unsigned i = 0; i < 3; ++i)
            ret.StoreRow(i, _mm_add_ps(Row(i), rhs.Row(i)));
        return ret;
    }
    Matrix3x4 operator-(const Matrix3x4& rhs) const
    {
        Matrix3x4 ret;
        for (unsigned i = 0; i < 3; ++i)
            ret.StoreRow(i, _mm_sub_ps(Row(i), rhs.Row(i)));
        return ret;
    }
    Matrix3x4 operator*(float rhs) const
    {
        Matrix3x4 ret;
        __m128 s = _mm_set1_ps(rhs);
        for (unsigned i = 0; i < 3; ++i)
            ret.StoreRow(i, _mm_mul_ps(Row(i), s));
        return ret;
    }
    /// Affine product, both sides taken with the row (0, 0, 0, 1).
    Matrix3x4 operator*(const Matrix3x4& rhs) const
    {
        Matrix3x4 ret;
        __m128 r0 = rhs.Row(0), r1 = rhs.Row(1), r2 = rhs.Row(2);
        // The implicit row of rhs. Multiplied by a[3] it reaches the last lane alone and adds this
        // matrix's own translation: x translations 5 and 2 give row 0 as (1, 0, 0, 2) + 5 * (0, 0,
        // 0, 1) = (1, 0, 0, 7).
        __m128 r3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
        for (unsigned i = 0; i < 3; ++i)
        {
            const float* a = Data() + i * 4;
            __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[0]), r0), _mm_mul_ps(_mm_set1_ps(a[1]), r1)),
                                    _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[2]), r2), _mm_mul_ps(_mm_set1_ps(a[3]), r3)));
            ret.StoreRow(i, sum);
        }
        return ret;
    }
    /// This taken as a 4x4 with the row (0, 0, 0, 1), times rhs.
    Matrix4 operator*(const Matrix4& rhs) const { return ToMatrix4() * rhs; }

    Matrix4 ToMatrix4() const
    {
        return Matrix4(m00_, m01_, m02_, m03_, m10_, m11_, m12_, m13_, m20_, m21_, m22_, m23_, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    /// The 3x3 block inverted, the translation -(R^-1 t); no check for a singular matrix.
    Matrix3x4 Inverse() const;
    bool Equals(const Matrix3x4& rhs) const
    {
        for (unsigned i = 0; i < 12; ++i)
        {
            if (!Rudi3R::Equals(Data()[i], rhs.Data()[i]))
                return false;
        }
        return true;
    }
    const float* Data() const { return &m00_; }
    float& Element(unsigned i) { return (&m00_)[i]; }
    // Unaligned load, so the matrix needs no 16-byte alignment. i must be below 3, as no fourth
    // row is stored.
    __m128 Row(unsigned i) const { return _mm_loadu_ps(&m00_ + i * 4); }
    void StoreRow(unsigned i, __m128 row) { _mm_storeu_ps(&m00_ + i * 4, row); }
    String ToString() const;

    float m00_, m01_, m02_, m03_;
    float m10_, m11_, m12_, m13_;
    float m20_, m21_, m22_, m23_;

    static const Matrix3x4 ZERO;
    static const Matrix3x4 IDENTITY;

private:
    Vector3 Transform(__m128 v) const
    {
        // Each vector holds the four products of one row. The transpose gathers the first products
        // in x, the second in y and so on, so adding the vectors yields three dot products at
        // once. The zero w stands in for a fourth row and makes the unused out[3] zero.
        __m128 x = _mm_mul_ps(Row(0), v);
        __m128 y = _mm_mul_ps(Row(1), v);
        __m128 z = _mm_mul_ps(Row(2), v);
        __m128 w = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(x, y, z, w);
        float out[4];
        _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(x, y), _mm_add_ps(z, w)));
        return Vector3(out[0], out[1], out[2]);
    }
};

// Lets the factor stand on the left; inline allows the header to be included by several source
// files.
inline Matrix3x4 operator*(float lhs, const Matrix3x4& rhs) { return rhs * lhs; }

}
