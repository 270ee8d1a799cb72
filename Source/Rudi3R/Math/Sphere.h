#pragma once

#include "Rudi3R/Math/Vector3.h"

namespace Rudi3R
{

class BoundingBox;
class Frustum;
class Polyhedron;

/// Sphere; a negative radius means undefined (the default, radius -inf).
class Sphere
{
public:
    Sphere() noexcept : center_(Vector3::ZERO), radius_(-M_INFINITY) {}
    Sphere(const Vector3& center, float radius) noexcept : center_(center), radius_(radius) {}
    Sphere(const Vector3* vertices, unsigned count) : Sphere() { Define(vertices, count); }
    explicit Sphere(const BoundingBox& box) : Sphere() { Define(box); }
    explicit Sphere(const Frustum& frustum) : Sphere() { Define(frustum); }
    explicit Sphere(const Polyhedron& poly) : Sphere() { Define(poly); }

    bool operator==(const Sphere& rhs) const { return center_ == rhs.center_ && radius_ == rhs.radius_; }
    bool operator!=(const Sphere& rhs) const { return !(*this == rhs); }

    void Define(const Sphere& sphere) { *this = sphere; }
    void Define(const Vector3& center, float radius)
    {
        center_ = center;
        radius_ = radius;
    }
    /// No points leave the sphere as it was.
    void Define(const Vector3* vertices, unsigned count);
    void Define(const BoundingBox& box);
    void Define(const Frustum& frustum);
    /// Every vertex of every face, in order, each grown in as Merge(point) does.
    void Define(const Polyhedron& poly);
    /// Grows just enough to touch the point on its far side.
    void Merge(const Vector3& point);
    void Merge(const Vector3* vertices, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            Merge(vertices[i]);
    }
    void Merge(const BoundingBox& box);
    void Merge(const Frustum& frustum);
    void Merge(const Sphere& sphere);
    void Merge(const Polyhedron& poly);
    void Clear()
    {
        center_ = Vector3::ZERO;
        radius_ = -M_INFINITY;
    }
    bool Defined() const { return radius_ >= 0.0f; }
    /// The surface counts as outside.
    Intersection IsInside(const Vector3& point) const
    {
        return (point - center_).LengthSquared() < radius_ * radius_ ? INSIDE : OUTSIDE;
    }
    Intersection IsInside(const Sphere& sphere) const
    {
        float dist = (sphere.center_ - center_).Length();
        if (dist >= sphere.radius_ + radius_)
            return OUTSIDE;
        if (dist + sphere.radius_ < radius_)
            return INSIDE;
        return INTERSECTS;
    }
    Intersection IsInsideFast(const Sphere& sphere) const
    {
        float distSquared = (sphere.center_ - center_).LengthSquared();
        float combined = sphere.radius_ + radius_;
        return distSquared >= combined * combined ? OUTSIDE : INSIDE;
    }
    Intersection IsInside(const BoundingBox& box) const;
    Intersection IsInsideFast(const BoundingBox& box) const;
    /// How far the point lies outside the surface; 0 inside.
    float Distance(const Vector3& point) const { return Rudi3R::Max((point - center_).Length() - radius_, 0.0f); }

    Vector3 center_;
    float radius_;
};

}
