// Named constants, text forms, inverses and decomposition of the matrices.
#include "Rudi3R/Math/Matrix2.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/MathText.h"

namespace Rudi3R
{

const Matrix2 Matrix2::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
// The identities come from the default constructors, so those must keep building an identity
// matrix.
const Matrix2 Matrix2::IDENTITY;
const Matrix3 Matrix3::ZERO(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
const Matrix3 Matrix3::IDENTITY;
const Matrix3x4 Matrix3x4::ZERO(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
const Matrix3x4 Matrix3x4::IDENTITY;
const Matrix4 Matrix4::ZERO(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f);
const Matrix4 Matrix4::IDENTITY;

String Matrix2::ToString() const { return FloatsToString(Data(), 4); }
String Matrix3::ToString() const { return FloatsToString(Data(), 9); }
// Values follow storage order, row by row, so the translation appears as the 4th, 8th and 12th
// numbers.
String Matrix3x4::ToString() const { return FloatsToString(Data(), 12); }
String Matrix4::ToString() const { return FloatsToString(Data(), 16); }

// Transposed cofactors divided by the determinant, which must be non-zero for a finite result. For
// a diagonal of 2, 4, 5 the determinant is 40 and the first cofactor 20, giving 0.5.
Matrix3 Matrix3::Inverse() const
{
    float det = m00_ * m11_ * m22_ + m10_ * m21_ * m02_ + m20_ * m01_ * m12_ - m02_ * m11_ * m20_ -
        m22_ * m10_ * m01_ - m12_ * m00_ * m21_;
    float invDet = 1.0f / det;
    return Matrix3((m11_ * m22_ - m21_ * m12_), -(m01_ * m22_ - m21_ * m02_), (m01_ * m12_ - m11_ * m02_),
                   -(m10_ * m22_ - m20_ * m12_), (m00_ * m22_ - m20_ * m02_), -(m00_ * m12_ - m10_ * m02_),
                   (m10_ * m21_ - m20_ * m11_), -(m00_ * m21_ - m20_ * m01_), (m00_ * m11_ - m10_ * m01_)) *
        invDet;
}

Matrix3x4 Matrix3x4::Inverse() const
{
    Matrix3 r = ToMatrix3().Inverse();
    Matrix3x4 ret(r);
    // Undoing p' = A * p + t gives p = inv(A) * p' - inv(A) * t, so the new translation is the old
    // one through the inverted block, negated. With scale 2 and x translation 6 it is -3: point 1
    // maps to 8, and 8 * 0.5 - 3 is 1 again.
    ret.m03_ = -(r.m00_ * m03_ + r.m01_ * m13_ + r.m02_ * m23_);
    ret.m13_ = -(r.m10_ * m03_ + r.m11_ * m13_ + r.m12_ * m23_);
    ret.m23_ = -(r.m20_ * m03_ + r.m21_ * m13_ + r.m22_ * m23_);
    return ret;
}

Matrix4 Matrix4::Inverse() const
{
    // 2x2 minors of the top two rows (s) and of the bottom two rows (c); the determinant is their Laplace
    // expansion and every cofactor a combination of three of them.
    float s0 = m00_ * m11_ - m10_ * m01_;
    float s1 = m00_ * m12_ - m10_ * m02_;
    float s2 = m00_ * m13_ - m10_ * m03_;
    float s3 = m01_ * m12_ - m11_ * m02_;
    float s4 = m01_ * m13_ - m11_ * m03_;
    float s5 = m02_ * m13_ - m12_ * m03_;
    // An s and a c with the same index cover the same two columns, so the determinant pairs
    // indices that add up to 5: s0 takes columns 0 and 1, c5 columns 2 and 3.
    float c5 = m22_ * m33_ - m32_ * m23_;
    float c4 = m21_ * m33_ - m31_ * m23_;
    float c3 = m21_ * m32_ - m31_ * m22_;
    float c2 = m20_ * m33_ - m30_ * m23_;
    float c1 = m20_ * m32_ - m30_ * m22_;
    float c0 = m20_ * m31_ - m30_ * m21_;
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The determinant must be non-zero here too. For a diagonal of 2, 3, 4, 5, s0 is 6 and c5 is
    // 20, so it is 120, and the first element becomes 3 * 20 / 120 = 0.5.
    float invDet = 1.0f / det;
    return Matrix4((m11_ * c5 - m12_ * c4 + m13_ * c3), (-m01_ * c5 + m02_ * c4 - m03_ * c3),
                   (m31_ * s5 - m32_ * s4 + m33_ * s3), (-m21_ * s5 + m22_ * s4 - m23_ * s3),
                   (-m10_ * c5 + m12_ * c2 - m13_ * c1), (m00_ * c5 - m02_ * c2 + m03_ * c1),
                   (-m30_ * s5 + m32_ * s2 - m33_ * s1), (m20_ * s5 - m22_ * s2 + m23_ * s1),
                   (m10_ * c4 - m11_ * c2 + m13_ * c0), (-m00_ * c4 + m01_ * c2 - m03_ * c0),
                   (m30_ * s4 - m31_ * s2 + m33_ * s0), (-m20_ * s4 + m21_ * s2 - m23_ * s0),
                   (-m10_ * c3 + m11_ * c1 - m12_ * c0), (m00_ * c3 - m01_ * c1 + m02_ * c0),
                   (-m30_ * s3 + m31_ * s1 - m32_ * s0), (m20_ * s3 - m21_ * s1 + m22_ * s0)) *
        invDet;
}

Matrix4 Matrix4::operator*(const Matrix3x4& rhs) const
{
    // The result stays a full 4x4 because the left side may carry a projection in its fourth row.
    return *this * rhs.ToMatrix4();
}

}

// The shared block adds nothing to the storage: rows load as four-float SIMD vectors straight from the fields.
static_assert(sizeof(Rudi3R::Matrix3x4) == 12 * sizeof(float), "Matrix3x4 is twelve floats");
// ToString reads all sixteen values as one array starting at the first field, so padding or a
// virtual function would break it.
static_assert(sizeof(Rudi3R::Matrix4) == 16 * sizeof(float), "Matrix4 is sixteen floats");
static_assert(sizeof(Rudi3R::Quaternion) == 4 * sizeof(float), "Quaternion is four floats");
