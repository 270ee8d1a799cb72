#pragma once

// The query records the octree answers: a shape query's base with the point, sphere, box, frustum and all-content
// queries, and the ray query with its results.

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Math/Vector2.h"

namespace Rudi3R
{

class Drawable;
class Node;

/// Drawable type flags: what a drawable is, and what a query wants.
static const unsigned char DRAWABLE_GEOMETRY = 0x1;
static const unsigned char DRAWABLE_LIGHT = 0x2;
static const unsigned char DRAWABLE_ZONE = 0x4;
static const unsigned char DRAWABLE_GEOMETRY2D = 0x8;
static const unsigned char DRAWABLE_ANY = 0xff;
static const unsigned DEFAULT_VIEWMASK = M_MAX_UNSIGNED;
static const unsigned DEFAULT_LIGHTMASK = M_MAX_UNSIGNED;
static const unsigned DEFAULT_SHADOWMASK = M_MAX_UNSIGNED;
static const unsigned DEFAULT_ZONEMASK = M_MAX_UNSIGNED;

/// A shape the octree is searched with. The octree clears the result list, asks TestOctant of every cell below the
/// root (skipping a cell and its children when OUTSIDE, no longer testing below an INSIDE) and TestDrawables of every
/// cell's list; the query appends what passes its drawable-flag and view-mask filters and its shape. Built on the
/// stack for one search; owns nothing.
class OctreeQuery
{
public:
    OctreeQuery(PODVector<Drawable*>& result, unsigned char drawableFlags, unsigned viewMask)
        : result_(result), drawableFlags_(drawableFlags), viewMask_(viewMask)
    {
    }
    OctreeQuery(const OctreeQuery&) = delete;
    OctreeQuery& operator=(const OctreeQuery&) = delete;
    virtual ~OctreeQuery() = default;

    virtual Intersection TestOctant(const BoundingBox& box, bool inside) = 0;
    virtual void TestDrawables(Drawable** start, Drawable** end, bool inside) = 0;

    PODVector<Drawable*>& result_;
    unsigned char drawableFlags_;
    unsigned viewMask_;
};

/// Drawables whose world box holds the point, faces included.
class PointOctreeQuery : public OctreeQuery
{
public:
    PointOctreeQuery(PODVector<Drawable*>& result, const Vector3& point, unsigned char drawableFlags = DRAWABLE_ANY,
                     unsigned viewMask = DEFAULT_VIEWMASK)
        : OctreeQuery(result, drawableFlags, viewMask), point_(point)
    {
    }

    Intersection TestOctant(const BoundingBox& box, bool inside) override;
    void TestDrawables(Drawable** start, Drawable** end, bool inside) override;

    Vector3 point_;
};

/// Drawables whose world box comes nearer to the centre than the radius.
class SphereOctreeQuery : public OctreeQuery
{
public:
    SphereOctreeQuery(PODVector<Drawable*>& result, const Sphere& sphere, unsigned char drawableFlags = DRAWABLE_ANY,
                      unsigned viewMask = DEFAULT_VIEWMASK)
        : OctreeQuery(result, drawableFlags, viewMask), sphere_(sphere)
    {
    }

    Intersection TestOctant(const BoundingBox& box, bool inside) override;
    void TestDrawables(Drawable** start, Drawable** end, bool inside) override;

    Sphere sphere_;
};

/// Drawables whose world box overlaps or touches the box.
class BoxOctreeQuery : public OctreeQuery
{
public:
    BoxOctreeQuery(PODVector<Drawable*>& result, const BoundingBox& box, unsigned char drawableFlags = DRAWABLE_ANY,
                   unsigned viewMask = DEFAULT_VIEWMASK)
        : OctreeQuery(result, drawableFlags, viewMask), box_(box)
    {
    }

    Intersection TestOctant(const BoundingBox& box, bool inside) override;
    void TestDrawables(Drawable** start, Drawable** end, bool inside) override;

    BoundingBox box_;
};

/// Drawables whose world box is not wholly behind any of the six planes.
class FrustumOctreeQuery : public OctreeQuery
{
public:
    FrustumOctreeQuery(PODVector<Drawable*>& result, const Frustum& frustum,
                       unsigned char drawableFlags = DRAWABLE_ANY, unsigned viewMask = DEFAULT_VIEWMASK)
        : OctreeQuery(result, drawableFlags, viewMask), frustum_(frustum)
    {
    }

    Intersection TestOctant(const BoundingBox& box, bool inside) override;
    void TestDrawables(Drawable** start, Drawable** end, bool inside) override;

    Frustum frustum_;
};

/// A frustum query whose drawables pass a test of their own in place of the flag filter (the view mask still
/// applies): the test gets the drawable and the query's flags.
template <class Accept> class FilteredFrustumOctreeQuery : public FrustumOctreeQuery
{
public:
    FilteredFrustumOctreeQuery(PODVector<Drawable*>& result, const Frustum& frustum, unsigned char drawableFlags,
                               unsigned viewMask, Accept accept)
        : FrustumOctreeQuery(result, frustum, drawableFlags, viewMask), accept_(accept)
    {
    }

    void TestDrawables(Drawable** start, Drawable** end, bool inside) override;

    Accept accept_;
};

/// Every drawable that passes the flag and mask filters.
class AllContentOctreeQuery : public OctreeQuery
{
public:
    AllContentOctreeQuery(PODVector<Drawable*>& result, unsigned char drawableFlags = DRAWABLE_ANY,
                          unsigned viewMask = DEFAULT_VIEWMASK)
        : OctreeQuery(result, drawableFlags, viewMask)
    {
    }

    Intersection TestOctant(const BoundingBox& box, bool inside) override;
    void TestDrawables(Drawable** start, Drawable** end, bool inside) override;
};

/// How precisely a drawable answers a ray.
enum RayQueryLevel
{
    RAY_AABB = 0,
    RAY_OBB,
    RAY_TRIANGLE,
    RAY_TRIANGLE_UV
};

/// One ray hit.
struct RayQueryResult
{
    RayQueryResult() : distance_(0.0f), drawable_(nullptr), node_(nullptr), subObject_(M_MAX_UNSIGNED) {}

    Vector3 position_;
    Vector3 normal_;
    Vector2 textureUV_;
    float distance_;
    Drawable* drawable_;
    Node* node_;
    /// The batch index for models; M_MAX_UNSIGNED when there is none.
    unsigned subObject_;
};

/// A world-space ray with its filters, its precision and its reach; hits go to the caller's list.
class RayOctreeQuery
{
public:
    RayOctreeQuery(PODVector<RayQueryResult>& result, const Ray& ray, RayQueryLevel level = RAY_TRIANGLE,
                   float maxDistance = M_INFINITY, unsigned char drawableFlags = DRAWABLE_ANY,
                   unsigned viewMask = DEFAULT_VIEWMASK)
        : result_(result), ray_(ray), drawableFlags_(drawableFlags), viewMask_(viewMask), maxDistance_(maxDistance),
          level_(level)
    {
    }
    RayOctreeQuery(const RayOctreeQuery&) = delete;
    RayOctreeQuery& operator=(const RayOctreeQuery&) = delete;

    PODVector<RayQueryResult>& result_;
    Ray ray_;
    unsigned char drawableFlags_;
    unsigned viewMask_;
    float maxDistance_;
    RayQueryLevel level_;
};

/// Nearest first.
inline bool CompareRayQueryResults(const RayQueryResult& lhs, const RayQueryResult& rhs)
{
    return lhs.distance_ < rhs.distance_;
}

}
