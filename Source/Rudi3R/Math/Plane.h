#pragma once

#include "Rudi3R/Math/Matrix3x4.h"

namespace Rudi3R
{

/// Plane normal . p + d = 0; absNormal keeps |normal| per component for the box tests.
class Plane
{
public:
    Plane() noexcept : d_(0.0f) {}
    Plane(const Vector3& p0, const Vector3& p1, const Vector3& p2) noexcept { Define(p0, p1, p2); }
    Plane(const Vector3& normal, const Vector3& point) noexcept { Define(normal, point); }
    explicit Plane(const Vector4& plane) noexcept { Define(plane); }

    /// Normal ((p1 - p0) x (p2 - p0)) normalised (a zero cross product stays zero), d = -(normal . p0).
    void Define(const Vector3& p0, const Vector3& p1, const Vector3& p2)
    {
        Vector3 dist1 = p1 - p0;
        Vector3 dist2 = p2 - p0;
        Define(dist1.CrossProduct(dist2), p0);
    }
    void Define(const Vector3& normal, const Vector3& point)
    {
        normal_ = normal.Normalized();
        absNormal_ = normal_.Abs();
        d_ = -normal_.DotProduct(point);
    }
    /// Taken as given, not renormalised.
    void Define(const Vector4& plane)
    {
        normal_ = Vector3(plane.x_, plane.y_, plane.z_);
        absNormal_ = normal_.Abs();
        d_ = plane.w_;
    }
    void Transform(const Matrix3& transform) { Define(Matrix4(transform).Inverse().Transpose() * ToVector4()); }
    void Transform(const Matrix3x4& transform) { Define(transform.ToMatrix4().Inverse().Transpose() * ToVector4()); }
    void Transform(const Matrix4& transform) { Define(transform.Inverse().Transpose() * ToVector4()); }
    Plane Transformed(const Matrix3& transform) const
    {
        Plane ret(*this);
        ret.Transform(transform);
        return ret;
    }
    Plane Transformed(const Matrix3x4& transform) const
    {
        Plane ret(*this);
        ret.Transform(transform);
        return ret;
    }
    Plane Transformed(const Matrix4& transform) const
    {
        Plane ret(*this);
        ret.Transform(transform);
        return ret;
    }
    /// Signed; positive on the side the normal points to.
    float Distance(const Vector3& point) const { return normal_.DotProduct(point) + d_; }
    Vector3 Project(const Vector3& point) const { return point - normal_ * Distance(point); }
    Vector3 Reflect(const Vector3& direction) const { return direction - (2.0f * normal_.DotProduct(direction) * normal_); }
    Matrix3x4 ReflectionMatrix() const;
    Vector4 ToVector4() const { return Vector4(normal_, d_); }

    Vector3 normal_;
    Vector3 absNormal_;
    float d_;

    /// y = 0 with the normal up.
    static const Plane UP;
};

}
