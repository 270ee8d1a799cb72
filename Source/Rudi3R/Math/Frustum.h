#pragma once

#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Plane.h"
#include "Rudi3R/Math/Sphere.h"

namespace Rudi3R
{

enum FrustumPlane
{
    PLANE_NEAR = 0,
    PLANE_LEFT,
    PLANE_RIGHT,
    PLANE_UP,
    PLANE_DOWN,
    PLANE_FAR
};

static const unsigned NUM_FRUSTUM_PLANES = 6;
static const unsigned NUM_FRUSTUM_VERTICES = 8;

/// Six planes facing inward (near, left, right, up, down, far) derived from eight corners: 0-3 on the near plane,
/// 4-7 on the far one, each four in the order (+x, +y), (+x, -y), (-x, -y), (-x, +y) of the untransformed definition.
/// A default frustum is all zero and contains every point.
class Frustum
{
public:
    Frustum() noexcept {}

    /// fov: the full vertical angle in degrees; nearZ is raised to 0 and farZ to nearZ.
    void Define(float fov, float aspectRatio, float zoom, float nearZ, float farZ,
                const Matrix3x4& transform = Matrix3x4::IDENTITY);
    /// From the half-extents (and depths) of the near and far rectangles.
    void Define(const Vector3& near, const Vector3& far, const Matrix3x4& transform = Matrix3x4::IDENTITY);
    void Define(const BoundingBox& box, const Matrix3x4& transform = Matrix3x4::IDENTITY);
    void DefineOrtho(float orthoSize, float aspectRatio, float zoom, float nearZ, float farZ,
                     const Matrix3x4& transform = Matrix3x4::IDENTITY);
    void Transform(const Matrix3& transform) { Transform(Matrix3x4(transform)); }
    void Transform(const Matrix3x4& transform);
    Frustum Transformed(const Matrix3& transform) const { return Transformed(Matrix3x4(transform)); }
    Frustum Transformed(const Matrix3x4& transform) const;
    /// Planes from the corners; turned inward again when a mirroring transform made them face out.
    void UpdatePlanes();
    /// The screen rectangle of the frustum in view space, edges clipped at depth 0.01.
    Rect Projected(const Matrix4& projection) const;

    Intersection IsInside(const Vector3& point) const
    {
        for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
        {
            if (planes_[i].Distance(point) < 0.0f)
                return OUTSIDE;
        }
        return INSIDE;
    }
    Intersection IsInside(const Sphere& sphere) const
    {
        bool allInside = true;
        for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
        {
            float dist = planes_[i].Distance(sphere.center_);
            if (dist < -sphere.radius_)
                return OUTSIDE;
            if (dist < sphere.radius_)
                allInside = false;
        }
        return allInside ? INSIDE : INTERSECTS;
    }
    Intersection IsInsideFast(const Sphere& sphere) const
    {
        for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
        {
            if (planes_[i].Distance(sphere.center_) < -sphere.radius_)
                return OUTSIDE;
        }
        return INSIDE;
    }
    Intersection IsInside(const BoundingBox& box) const
    {
        Vector3 center = box.Center();
        Vector3 edge = center - box.min_;
        bool allInside = true;
        for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
        {
            const Plane& plane = planes_[i];
            float dist = plane.Distance(center);
            float absDist = plane.absNormal_.DotProduct(edge);
            if (dist < -absDist)
                return OUTSIDE;
            if (dist < absDist)
                allInside = false;
        }
        return allInside ? INSIDE : INTERSECTS;
    }
    /// Yes/no for culling: early exit on the first plane the box lies wholly behind.
    Intersection IsInsideFast(const BoundingBox& box) const
    {
        Vector3 center = box.Center();
        Vector3 edge = center - box.min_;
        for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
        {
            const Plane& plane = planes_[i];
            if (plane.Distance(center) < -plane.absNormal_.DotProduct(edge))
                return OUTSIDE;
        }
        return INSIDE;
    }
    /// 0 inside; else how far the point lies behind the worst plane.
    float Distance(const Vector3& point) const
    {
        float distance = 0.0f;
        for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
            distance = Rudi3R::Max(-planes_[i].Distance(point), distance);
        return distance;
    }

    Plane planes_[NUM_FRUSTUM_PLANES];
    Vector3 vertices_[NUM_FRUSTUM_VERTICES];
};

}
