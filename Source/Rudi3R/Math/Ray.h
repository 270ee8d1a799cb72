#pragma once

#include "Rudi3R/Math/Vector3.h"

namespace Rudi3R
{

class BoundingBox;
class Frustum;
class Matrix3x4;
class Plane;
class Sphere;
class Vector2;

/// A half-line for picking and ray casts: hit distances along the direction against planes, boxes, frusta, spheres,
/// triangles and triangle buffers. A miss is +infinity. A plain value, safe to use from any thread.
class Ray
{
public:
    Ray() noexcept = default;
    /// As Define: the direction is normalised.
    Ray(const Vector3& origin, const Vector3& direction) noexcept { Define(origin, direction); }

    bool operator==(const Ray& rhs) const { return origin_ == rhs.origin_ && direction_ == rhs.direction_; }
    bool operator!=(const Ray& rhs) const { return !(*this == rhs); }

    /// A zero or already unit direction is kept as given.
    void Define(const Vector3& origin, const Vector3& direction)
    {
        origin_ = origin;
        direction_ = direction.Normalized();
    }

    /// The foot of the perpendicular from the point on the ray's line (not clamped to the origin).
    Vector3 Project(const Vector3& point) const
    {
        Vector3 offset = point - origin_;
        return origin_ + direction_ * offset.DotProduct(direction_);
    }
    float Distance(const Vector3& point) const { return (point - Project(point)).Length(); }
    /// The point on this ray's line nearest to the other ray's line (it may lie behind the origin); the origin when
    /// the lines are parallel.
    Vector3 ClosestPoint(const Ray& ray) const;

    float HitDistance(const Plane& plane) const;
    /// 0 from inside (edges included); an undefined box is never hit.
    float HitDistance(const BoundingBox& box) const;
    /// From inside: 0 when solidInside, else the distance to the nearest plane ahead.
    float HitDistance(const Frustum& frustum, bool solidInside = true) const;
    /// 0 from inside or on the surface; a sphere wholly behind the origin is missed.
    float HitDistance(const Sphere& sphere) const;
    /// One-sided: only a triangle whose corners run clockwise seen along the ray (e1 x e2 against the direction)
    /// is hit; edges and corners count. outNormal gets e1 x e2 unnormalised, outBary the weights of v0, v1, v2;
    /// both are left alone on a miss.
    float HitDistance(const Vector3& v0, const Vector3& v1, const Vector3& v2, Vector3* outNormal = nullptr,
                      Vector3* outBary = nullptr) const;
    /// Nearest hit among the triangles of vertexCount vertices from vertexStart (every three in a row). Each vertex
    /// is vertexStride bytes starting with three floats of position; with outUV, two floats of texture coordinate
    /// at uvOffset. outUV is zero on a miss. The caller vouches for the ranges.
    float HitDistance(const void* vertexData, unsigned vertexSize, unsigned vertexStart, unsigned vertexCount,
                      Vector3* outNormal = nullptr, Vector2* outUV = nullptr, unsigned uvOffset = 0) const;
    /// As above through indexCount indices from indexStart: 16-bit when indexSize is 2, else 32-bit.
    float HitDistance(const void* vertexData, unsigned vertexSize, const void* indexData, unsigned indexSize,
                      unsigned indexStart, unsigned indexCount, Vector3* outNormal = nullptr, Vector2* outUV = nullptr,
                      unsigned uvOffset = 0) const;
    /// Whether the origin lies inside a closed mesh: the nearest face ahead is seen from behind.
    bool InsideGeometry(const void* vertexData, unsigned vertexSize, unsigned vertexStart, unsigned vertexCount) const;
    bool InsideGeometry(const void* vertexData, unsigned vertexSize, const void* indexData, unsigned indexSize,
                        unsigned indexStart, unsigned indexCount) const;
    /// The origin as a point, the direction as a vector (not renormalised).
    Ray Transformed(const Matrix3x4& transform) const;

    Vector3 origin_;
    Vector3 direction_;
};

}
