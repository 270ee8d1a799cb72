#pragma once

#include "Rudi3R/Math/Matrix3.h"

#include <xmmintrin.h>

namespace Rudi3R
{

/// Rotation quaternion, scalar first (w, x, y, z); one four-wide SIMD vector. Expected to be of unit length when
/// used as a rotation; nothing enforces it. Angles are in degrees.
class Quaternion
{
public:
    Quaternion() noexcept : w_(1.0f), x_(0.0f), y_(0.0f), z_(0.0f) {}
    Quaternion(float w, float x, float y, float z) noexcept : w_(w), x_(x), y_(y), z_(z) {}
    explicit Quaternion(const float* data) noexcept : w_(data[0]), x_(data[1]), y_(data[2]), z_(data[3]) {}
    Quaternion(float angle, const Vector3& axis) noexcept { FromAngleAxis(angle, axis); }
    /// A roll about the forward axis.
    explicit Quaternion(float angle) noexcept { FromAngleAxis(angle, Vector3::FORWARD); }
    Quaternion(float x, float y, float z) noexcept { FromEulerAngles(x, y, z); }
    explicit Quaternion(const Vector3& angles) noexcept { FromEulerAngles(angles.x_, angles.y_, angles.z_); }
    Quaternion(const Vector3& start, const Vector3& end) noexcept { FromRotationTo(start, end); }
    Quaternion(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) noexcept
    {
        FromAxes(xAxis, yAxis, zAxis);
    }
    explicit Quaternion(const Matrix3& matrix) noexcept { FromRotationMatrix(matrix); }

    bool operator==(const Quaternion& rhs) const { return w_ == rhs.w_ && x_ == rhs.x_ && y_ == rhs.y_ && z_ == rhs.z_; }
    bool operator!=(const Quaternion& rhs) const { return !(*this == rhs); }
    Quaternion& operator+=(const Quaternion& rhs)
    {
        Store(_mm_add_ps(Load(), rhs.Load()));
        return *this;
    }
    Quaternion& operator*=(float rhs)
    {
        Store(_mm_mul_ps(Load(), _mm_set1_ps(rhs)));
        return *this;
    }
    Quaternion operator+(const Quaternion& rhs) const { return Quaternion(_mm_add_ps(Load(), rhs.Load())); }
    Quaternion operator-(const Quaternion& rhs) const { return Quaternion(_mm_sub_ps(Load(), rhs.Load())); }
    Quaternion operator-() const { return Quaternion(_mm_xor_ps(Load(), _mm_set1_ps(-0.0f))); }
    Quaternion operator*(float rhs) const { return Quaternion(_mm_mul_ps(Load(), _mm_set1_ps(rhs))); }
    /// Hamilton product: rhs rotates first.
    Quaternion operator*(const Quaternion& rhs) const;
    /// The vector rotated: with q = (x, y, z), t = q x v + w v, result v + 2 (q x t).
    Vector3 operator*(const Vector3& rhs) const;

    void FromAngleAxis(float angle, const Vector3& axis);
    /// qY x qX x qZ: roll first, then pitch, then yaw.
    void FromEulerAngles(float x, float y, float z);
    /// Shortest arc from one direction to another.
    void FromRotationTo(const Vector3& start, const Vector3& end);
    void FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    void FromRotationMatrix(const Matrix3& matrix);
    /// False (and this quaternion unchanged) when the result would hold a NaN.
    bool FromLookRotation(const Vector3& direction, const Vector3& up = Vector3::UP);

    /// Unit length from the hardware reciprocal square root estimate refined by one Newton-Raphson step.
    void Normalize()
    {
        __m128 q = Load();
        Store(_mm_mul_ps(q, InverseLength(q)));
    }
    Quaternion Normalized() const
    {
        __m128 q = Load();
        return Quaternion(_mm_mul_ps(q, InverseLength(q)));
    }
    /// Conjugate over the squared length; no special case for zero length.
    Quaternion Inverse() const
    {
        float lenSquared = LengthSquared();
        return Conjugate() * (1.0f / lenSquared);
    }
    Quaternion Conjugate() const { return Quaternion(w_, -x_, -y_, -z_); }
    float LengthSquared() const { return DotProduct(*this); }
    float DotProduct(const Quaternion& rhs) const
    {
        return w_ * rhs.w_ + x_ * rhs.x_ + y_ * rhs.y_ + z_ * rhs.z_;
    }
    bool Equals(const Quaternion& rhs) const
    {
        return Rudi3R::Equals(w_, rhs.w_) && Rudi3R::Equals(x_, rhs.x_) && Rudi3R::Equals(y_, rhs.y_) &&
            Rudi3R::Equals(z_, rhs.z_);
    }
    bool IsNaN() const { return Rudi3R::IsNaN(w_) || Rudi3R::IsNaN(x_) || Rudi3R::IsNaN(y_) || Rudi3R::IsNaN(z_); }

    /// (pitch about x, yaw about y, roll about z); near-vertical pitches (|check| > 0.995) report yaw 0.
    Vector3 EulerAngles() const;
    float YawAngle() const { return EulerAngles().y_; }
    float PitchAngle() const { return EulerAngles().x_; }
    float RollAngle() const { return EulerAngles().z_; }
    Matrix3 RotationMatrix() const;
    Quaternion Slerp(const Quaternion& rhs, float t) const;
    Quaternion Nlerp(const Quaternion& rhs, float t, bool shortestPath = false) const;
    const float* Data() const { return &w_; }
    /// "%g %g %g %g" of w, x, y, z.
    String ToString() const;

    explicit Quaternion(__m128 wxyz) noexcept { Store(wxyz); }
    __m128 Load() const { return _mm_loadu_ps(&w_); }
    void Store(__m128 wxyz) { _mm_storeu_ps(&w_, wxyz); }

    float w_;
    float x_;
    float y_;
    float z_;

    static const Quaternion IDENTITY;

private:
    /// 1 / sqrt(|q|^2) in all four lanes: estimate e, then e + 0.5 (e - n e^3).
    static __m128 InverseLength(__m128 q)
    {
        __m128 sq = _mm_mul_ps(q, q);
        __m128 shuffled = _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1));
        __m128 sums = _mm_add_ps(sq, shuffled);
        __m128 n = _mm_add_ps(sums, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(0, 1, 2, 3)));
        __m128 e = _mm_rsqrt_ps(n);
        __m128 e3 = _mm_mul_ps(_mm_mul_ps(e, e), e);
        return _mm_add_ps(e, _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(e, _mm_mul_ps(n, e3))));
    }
};

}
