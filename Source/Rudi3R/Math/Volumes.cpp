// Bounding boxes, spheres, planes and frusta: the parts that are not inline.
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/MathText.h"

namespace Rudi3R
{

const Plane Plane::UP(Vector4(0.0f, 1.0f, 0.0f, -0.0f));

namespace
{

// Smallest depth used when projecting. Both Projected methods move points up to it, which keeps a
// perspective divide away from zero and negative depths.
const float MIN_PROJECTION_DEPTH = 0.01f;

// Squared distance from a point to a box (0 inside).
float DistanceSquaredToBox(const Vector3& center, const BoundingBox& box)
{
    // Adds the squared gap on each axis where the point lies outside the box's range. For a box
    // from 0 to 1 on each axis, the point (3, -2, 0.5) gives 4 + 4 + 0 = 8.
    float distSquared = 0.0f;
    const float* c = center.Data();
    const float* lo = box.min_.Data();
    const float* hi = box.max_.Data();
    for (unsigned i = 0; i < 3; ++i)
    {
        if (c[i] < lo[i])
            distSquared += (c[i] - lo[i]) * (c[i] - lo[i]);
        else if (c[i] > hi[i])
            distSquared += (c[i] - hi[i]) * (c[i] - hi[i]);
    }
    return distSquared;
}

}

// ---- BoundingBox ---------------------------------------------------------------------------------------------

void BoundingBox::Define(const Frustum& frustum)
{
    // Merge builds on what is already there, so the old extent has to go first.
    Clear();
    Merge(frustum);
}

// A cleared sphere has radius -inf, which puts min_ at +inf and max_ at -inf: an inverted box, not
// one around the origin.
void BoundingBox::Define(const Sphere& sphere)
{
    Vector3 radius(sphere.radius_, sphere.radius_, sphere.radius_);
    min_ = sphere.center_ - radius;
    max_ = sphere.center_ + radius;
}

void BoundingBox::Merge(const Frustum& frustum)
{
    Merge(frustum.vertices_, NUM_FRUSTUM_VERTICES);
}

void BoundingBox::Merge(const Sphere& sphere)
{
    Vector3 radius(sphere.radius_, sphere.radius_, sphere.radius_);
    // Two opposite corners of the sphere's own box suffice, as they hold its extremes on the three
    // axes.
    Merge(sphere.center_ + radius);
    Merge(sphere.center_ - radius);
}

void BoundingBox::Clip(const BoundingBox& box)
{
    if (box.min_.x_ > min_.x_)
        min_.x_ = box.min_.x_;
    if (box.max_.x_ < max_.x_)
        max_.x_ = box.max_.x_;
    if (box.min_.y_ > min_.y_)
        min_.y_ = box.min_.y_;
    if (box.max_.y_ < max_.y_)
        max_.y_ = box.max_.y_;
    if (box.min_.z_ > min_.z_)
        min_.z_ = box.min_.z_;
    if (box.max_.z_ < max_.z_)
        max_.z_ = box.max_.z_;
    // A gap on a single axis means no overlap at all, so the whole box is cleared. Faces that just
    // touch pass the strict test and leave a flat box.
    if (min_.x_ > max_.x_ || min_.y_ > max_.y_ || min_.z_ > max_.z_)
        Clear();
}

Rect BoundingBox::Projected(const Matrix4& projection) const
{
    Vector3 projMin = min_;
    Vector3 projMax = max_;
    // Both ends of the depth range are raised, so a box wholly nearer than the limit collapses
    // onto that plane and still yields a rectangle. Frustum::Projected differs: it drops edges
    // that lie wholly in front of the limit.
    if (projMin.z_ < MIN_PROJECTION_DEPTH)
        projMin.z_ = MIN_PROJECTION_DEPTH;
    if (projMax.z_ < MIN_PROJECTION_DEPTH)
        projMax.z_ = MIN_PROJECTION_DEPTH;
    Vector3 corners[8] = {
        Vector3(projMin.x_, projMin.y_, projMin.z_), Vector3(projMax.x_, projMin.y_, projMin.z_),
        Vector3(projMin.x_, projMax.y_, projMin.z_), Vector3(projMax.x_, projMax.y_, projMin.z_),
        Vector3(projMin.x_, projMin.y_, projMax.z_), Vector3(projMax.x_, projMin.y_, projMax.z_),
        Vector3(projMin.x_, projMax.y_, projMax.z_), Vector3(projMax.x_, projMax.y_, projMax.z_),
    };
    Rect rect;
    for (const Vector3& corner : corners)
    {
        Vector3 projected = projection * corner;
        rect.Merge(Vector2(projected.x_, projected.y_));
    }
    return rect;
}

// Classifies the sphere against this box. Touching from outside counts as OUTSIDE, and so does a
// radius of 0 anywhere, since the squared distance is compared with >=.
Intersection BoundingBox::IsInside(const Sphere& sphere) const
{
    const Vector3& center = sphere.center_;
    float radius = sphere.radius_;
    if (DistanceSquaredToBox(center, *this) >= radius * radius)
        return OUTSIDE;
    // The sphere overlaps the box by now; poking through one face makes it INTERSECTS. The tests
    // are strict, so radius 5 at the centre of a box from 0 to 10 is still INSIDE.
    if (center.x_ - radius < min_.x_ || center.x_ + radius > max_.x_ || center.y_ - radius < min_.y_ ||
        center.y_ + radius > max_.y_ || center.z_ - radius < min_.z_ || center.z_ + radius > max_.z_)
        return INTERSECTS;
    return INSIDE;
}

// Skips the containment test: INSIDE here means overlapping in some way, including partly.
Intersection BoundingBox::IsInsideFast(const Sphere& sphere) const
{
    return DistanceSquaredToBox(sphere.center_, *this) >= sphere.radius_ * sphere.radius_ ? OUTSIDE : INSIDE;
}

String BoundingBox::ToString() const
{
    return min_.ToString() + " - " + max_.ToString();
}

// ---- Sphere --------------------------------------------------------------------------------------------------

void Sphere::Define(const Vector3* vertices, unsigned count)
{
    if (!count)
        return;
    // Comes after the count test, so an empty list keeps the old sphere. The points are then
    // merged one by one, and the result encloses them but depends on their order and need not be
    // the smallest sphere.
    Clear();
    Merge(vertices, count);
}

void Sphere::Define(const BoundingBox& box)
{
    Clear();
    Merge(box);
}

void Sphere::Define(const Frustum& frustum)
{
    Define(frustum.vertices_, NUM_FRUSTUM_VERTICES);
}

void Sphere::Merge(const Vector3& point)
{
    // The first point of an undefined sphere becomes the centre with radius 0, which makes the
    // sphere defined for the points after it.
    if (radius_ < 0.0f)
    {
        center_ = point;
        radius_ = 0.0f;
        return;
    }
    Vector3 offset = point - center_;
    float dist = offset.Length();
    if (dist > radius_)
    {
        // Half of the shortfall goes to the radius and half to moving the centre, so the far side
        // stays put. Radius 1 at x = 0 with a point at x = 5 gives half = 2: centre 2, radius 3,
        // spanning -1 to 5. dist exceeds a radius of at least 0, so the division below can't be by
        // zero.
        float half = (dist - radius_) * 0.5f;
        radius_ += half;
        center_ += offset * (half / dist);
    }
}

void Sphere::Merge(const BoundingBox& box)
{
    const Vector3& min = box.min_;
    const Vector3& max = box.max_;
    // The corners are merged singly and in a fixed order; changing the order can change the
    // resulting centre and radius.
    Merge(min);
    Merge(Vector3(max.x_, min.y_, min.z_));
    Merge(Vector3(min.x_, max.y_, min.z_));
    Merge(Vector3(max.x_, max.y_, min.z_));
    Merge(Vector3(min.x_, min.y_, max.z_));
    Merge(Vector3(max.x_, min.y_, max.z_));
    Merge(Vector3(min.x_, max.y_, max.z_));
    Merge(max);
}

void Sphere::Merge(const Frustum& frustum)
{
    Merge(frustum.vertices_, NUM_FRUSTUM_VERTICES);
}

void Sphere::Merge(const Sphere& sphere)
{
    if (radius_ < 0.0f)
    {
        *this = sphere;
        return;
    }
    Vector3 offset = sphere.center_ - center_;
    float dist = offset.Length();
    // Already enclosed. A cleared sphere with radius -inf also ends here, so merging it changes
    // nothing.
    if (dist + sphere.radius_ < radius_)
        return;
    // The reverse case: the other sphere encloses this one and replaces it.
    if (dist + radius_ < sphere.radius_)
    {
        *this = sphere;
        return;
    }
    // Concentric spheres of one radius reach this point with no direction to grow in (the division below would be
    // by zero): either already holds the other.
    if (dist < M_EPSILON)
        return;
    Vector3 normalizedOffset = offset / dist;
    // min and max are the outermost points of the pair on the line through both centres, and the
    // new sphere spans them. Radius 1 at x = 0 and radius 2 at x = 5 give -1 and 7, so centre 3
    // and radius 4.
    Vector3 min = center_ - radius_ * normalizedOffset;
    Vector3 max = sphere.center_ + sphere.radius_ * normalizedOffset;
    center_ = (min + max) * 0.5f;
    // Measured from the new centre, so it must follow the assignment above.
    radius_ = (max - center_).Length();
}

Intersection Sphere::IsInside(const BoundingBox& box) const
{
    float radiusSquared = radius_ * radius_;
    if (DistanceSquaredToBox(center_, box) >= radiusSquared)
        return OUTSIDE;
    // Corners are taken relative to the centre, so their squared length is directly the squared
    // distance to compare.
    Vector3 lo = box.min_ - center_;
    Vector3 hi = box.max_ - center_;
    Vector3 corners[8] = {
        Vector3(lo.x_, lo.y_, lo.z_), Vector3(hi.x_, lo.y_, lo.z_), Vector3(hi.x_, hi.y_, lo.z_),
        Vector3(lo.x_, hi.y_, lo.z_), Vector3(lo.x_, hi.y_, hi.z_), Vector3(lo.x_, lo.y_, hi.z_),
        Vector3(hi.x_, lo.y_, hi.z_), Vector3(hi.x_, hi.y_, hi.z_),
    };
    for (const Vector3& corner : corners)
    {
        // A sphere is convex, so the box is inside exactly when its eight corners are. A corner on
        // the surface already counts as INTERSECTS.
        if (corner.LengthSquared() >= radiusSquared)
            return INTERSECTS;
    }
    return INSIDE;
}

// Tells overlap from no overlap without testing corners; a box that is partly outside also returns
// INSIDE.
Intersection Sphere::IsInsideFast(const BoundingBox& box) const
{
    return DistanceSquaredToBox(center_, box) >= radius_ * radius_ ? OUTSIDE : INSIDE;
}

// ---- Plane ---------------------------------------------------------------------------------------------------

Matrix3x4 Plane::ReflectionMatrix() const
{
    // Maps p to p - 2 (n . p + d) n, which is a true reflection only for a unit normal. With n =
    // (0, 1, 0) and d = -3, the plane y = 3, the second row gives y' = -y + 6, so 5 becomes 1.
    const Vector3& n = normal_;
    return Matrix3x4(1.0f - 2.0f * n.x_ * n.x_, -2.0f * n.x_ * n.y_, -2.0f * n.x_ * n.z_, -2.0f * n.x_ * d_,
                     -2.0f * n.y_ * n.x_, 1.0f - 2.0f * n.y_ * n.y_, -2.0f * n.y_ * n.z_, -2.0f * n.y_ * d_,
                     -2.0f * n.z_ * n.x_, -2.0f * n.z_ * n.y_, 1.0f - 2.0f * n.z_ * n.z_, -2.0f * n.z_ * d_);
}

// ---- Frustum -------------------------------------------------------------------------------------------------

void Frustum::Define(float fov, float aspectRatio, float zoom, float nearZ, float farZ, const Matrix3x4& transform)
{
    // Forces 0 <= nearZ <= farZ; the order matters because farZ is raised to the already corrected
    // nearZ.
    nearZ = Rudi3R::Max(nearZ, 0.0f);
    farZ = Rudi3R::Max(farZ, nearZ);
    // Half the view height at distance 1, which scales with depth below. A 90 degree fov at zoom 1
    // gives 1, so at depth 10 with aspect ratio 2 the half height is 10 and the half width 20.
    // zoom must not be 0.
    float halfViewSize = tanf(fov * M_DEGTORAD_2) / zoom;
    Vector3 near(nearZ * halfViewSize * aspectRatio, nearZ * halfViewSize, nearZ);
    Vector3 far(farZ * halfViewSize * aspectRatio, farZ * halfViewSize, farZ);
    Define(near, far, transform);
}

void Frustum::Define(const Vector3& near, const Vector3& far, const Matrix3x4& transform)
{
    // near and far are the corners at positive x and y; the others follow by mirroring. Vertices 0
    // to 3 are the near face and 4 to 7 the far face in the same order, so i and i + 4 share a
    // side edge. UpdatePlanes and Projected depend on this numbering.
    vertices_[0] = transform * near;
    vertices_[1] = transform * Vector3(near.x_, -near.y_, near.z_);
    vertices_[2] = transform * Vector3(-near.x_, -near.y_, near.z_);
    vertices_[3] = transform * Vector3(-near.x_, near.y_, near.z_);
    vertices_[4] = transform * far;
    vertices_[5] = transform * Vector3(far.x_, -far.y_, far.z_);
    vertices_[6] = transform * Vector3(-far.x_, -far.y_, far.z_);
    vertices_[7] = transform * Vector3(-far.x_, far.y_, far.z_);
    UpdatePlanes();
}

void Frustum::Define(const BoundingBox& box, const Matrix3x4& transform)
{
    const Vector3& min = box.min_;
    const Vector3& max = box.max_;
    // A box need not be centred on the axis, so its corners are written out instead of mirrored.
    // The numbering is the same, with min.z_ as the near face.
    vertices_[0] = transform * Vector3(max.x_, max.y_, min.z_);
    vertices_[1] = transform * Vector3(max.x_, min.y_, min.z_);
    vertices_[2] = transform * Vector3(min.x_, min.y_, min.z_);
    vertices_[3] = transform * Vector3(min.x_, max.y_, min.z_);
    vertices_[4] = transform * Vector3(max.x_, max.y_, max.z_);
    vertices_[5] = transform * Vector3(max.x_, min.y_, max.z_);
    vertices_[6] = transform * Vector3(min.x_, min.y_, max.z_);
    vertices_[7] = transform * Vector3(min.x_, max.y_, max.z_);
    UpdatePlanes();
}

void Frustum::DefineOrtho(float orthoSize, float aspectRatio, float zoom, float nearZ, float farZ,
                          const Matrix3x4& transform)
{
    nearZ = Rudi3R::Max(nearZ, 0.0f);
    farZ = Rudi3R::Max(farZ, nearZ);
    // orthoSize is the full view height, and without perspective both faces get the same half
    // size: 10 at zoom 2 gives 2.5.
    float halfViewSize = orthoSize * 0.5f / zoom;
    Vector3 near(halfViewSize * aspectRatio, halfViewSize, nearZ);
    Vector3 far(halfViewSize * aspectRatio, halfViewSize, farZ);
    Define(near, far, transform);
}

void Frustum::Transform(const Matrix3x4& transform)
{
    for (Vector3& vertex : vertices_)
        vertex = transform * vertex;
    // The planes are derived from the vertices, so they must be rebuilt after the vertices have
    // moved.
    UpdatePlanes();
}

Frustum Frustum::Transformed(const Matrix3x4& transform) const
{
    Frustum transformed(*this);
    transformed.Transform(transform);
    return transformed;
}

void Frustum::UpdatePlanes()
{
    // Each plane takes three corners of its face, wound so that the normal points into the frustum
    // when the transform doesn't mirror. Swapping two corners would turn that plane around.
    planes_[PLANE_NEAR].Define(vertices_[2], vertices_[1], vertices_[0]);
    planes_[PLANE_LEFT].Define(vertices_[3], vertices_[7], vertices_[6]);
    planes_[PLANE_RIGHT].Define(vertices_[1], vertices_[5], vertices_[4]);
    planes_[PLANE_UP].Define(vertices_[0], vertices_[4], vertices_[7]);
    planes_[PLANE_DOWN].Define(vertices_[6], vertices_[5], vertices_[1]);
    planes_[PLANE_FAR].Define(vertices_[5], vertices_[6], vertices_[7]);

    // A mirroring transform turns the planes outward: turn them back (absNormal is unchanged by the flip).
    if (planes_[PLANE_NEAR].Distance(vertices_[5]) < 0.0f)
    {
        for (Plane& plane : planes_)
        {
            // Negating the normal and d_ together keeps the same plane and reverses its facing;
            // negating one alone would move the plane.
            plane.normal_ = -plane.normal_;
            plane.d_ = -plane.d_;
        }
    }
}

namespace
{

// Cuts an edge at the minimum depth, projects what remains and merges its two ends into rect. The
// end points come by value, so moving them leaves the frustum's vertices alone.
void ProjectAndMergeEdge(Vector3 v0, Vector3 v1, Rect& rect, const Matrix4& projection)
{
    // Nothing of the edge reaches the minimum depth, so it adds nothing to the rectangle.
    if (v0.z_ < MIN_PROJECTION_DEPTH && v1.z_ < MIN_PROJECTION_DEPTH)
        return;
    if (v1.z_ < MIN_PROJECTION_DEPTH)
    {
        // Fraction of the way from v0 to v1 at which the depth limit is met: depths 1.01 and -0.99
        // give -1 / -2 = 0.5. The depths lie on different sides of the limit, so the divisor isn't
        // 0.
        float t = (MIN_PROJECTION_DEPTH - v0.z_) / (v1.z_ - v0.z_);
        v1.x_ = v0.x_ + (v1.x_ - v0.x_) * t;
        v1.y_ = v0.y_ + (v1.y_ - v0.y_) * t;
        v1.z_ = MIN_PROJECTION_DEPTH;
    }
    else if (v0.z_ < MIN_PROJECTION_DEPTH)
    {
        float t = (MIN_PROJECTION_DEPTH - v1.z_) / (v0.z_ - v1.z_);
        v0.x_ = v1.x_ + (v0.x_ - v1.x_) * t;
        v0.y_ = v1.y_ + (v0.y_ - v1.y_) * t;
        v0.z_ = MIN_PROJECTION_DEPTH;
    }
    Vector3 p0 = projection * v0;
    Vector3 p1 = projection * v1;
    rect.Merge(Vector2(p0.x_, p0.y_));
    rect.Merge(Vector2(p1.x_, p1.y_));
}

}

Rect Frustum::Projected(const Matrix4& projection) const
{
    Rect rect;
    // The four side edges, then the four edges of the far face. The near corners still count, as
    // the first ends of the side edges.
    static const unsigned edges[8][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    for (const auto& edge : edges)
        ProjectAndMergeEdge(vertices_[edge[0]], vertices_[edge[1]], rect, projection);
    return rect;
}

}
