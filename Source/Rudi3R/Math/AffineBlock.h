#pragma once

#include "Rudi3R/Math/Quaternion.h"

namespace Rudi3R
{

/// The members Matrix3x4 and Matrix4 share over their first three rows (four floats each, the translation in the
/// fourth column): the rotation-and-scale block, the translation, and the decomposition into the three. Holds no
/// data of its own.
template <class Derived> class AffineBlock
{
public:
    void SetTranslation(const Vector3& translation)
    {
        float* m = Rows();
        m[3] = translation.x_;
        m[7] = translation.y_;
        m[11] = translation.z_;
    }
    /// Writes the upper-left 3x3 block.
    void SetRotation(const Matrix3& rotation)
    {
        float* m = Rows();
        for (unsigned r = 0; r < 3; ++r)
        {
            for (unsigned c = 0; c < 3; ++c)
                m[r * 4 + c] = rotation.Data()[r * 3 + c];
        }
    }
    /// Writes m00, m11 and m22 only.
    void SetScale(const Vector3& scale)
    {
        float* m = Rows();
        m[0] = scale.x_;
        m[5] = scale.y_;
        m[10] = scale.z_;
    }
    void SetScale(float scale) { SetScale(Vector3(scale, scale, scale)); }
    Matrix3 ToMatrix3() const
    {
        const float* m = Rows();
        return Matrix3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
    }
    Vector3 Translation() const
    {
        const float* m = Rows();
        return Vector3(m[3], m[7], m[11]);
    }
    /// Lengths of the first three columns of the upper-left block.
    Vector3 Scale() const { return ToMatrix3().Scale(); }
    /// The upper-left block with each column divided by its length.
    Matrix3 RotationMatrix() const
    {
        Vector3 invScale = Vector3::ONE / Scale();
        return ToMatrix3().Scaled(invScale);
    }
    Quaternion Rotation() const { return Quaternion(RotationMatrix()); }
    /// Translation, rotation and column lengths; a mirroring comes out as a positive scale and a non-rotation.
    void Decompose(Vector3& translation, Quaternion& rotation, Vector3& scale) const
    {
        translation = Translation();
        scale = Scale();
        Vector3 invScale(1.0f / scale.x_, 1.0f / scale.y_, 1.0f / scale.z_);
        rotation.FromRotationMatrix(ToMatrix3().Scaled(invScale));
    }

private:
    float* Rows() { return &static_cast<Derived*>(this)->m00_; }
    const float* Rows() const { return &static_cast<const Derived*>(this)->m00_; }
};

}
