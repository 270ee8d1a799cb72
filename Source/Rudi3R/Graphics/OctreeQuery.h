#pragma once

// The query records the octree answers: a shape query's base with the point, sphere, box, frustum and all-content
// queries, and the ray query with its results.

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Math/Vector2.h"

#include <xmmintrin.h>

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

/// A frustum's six planes laid out by component, four planes to a register (the last two lanes repeat the near
/// plane), so that one box meets every plane at once. Each distance is summed in the order Frustum's own tests use,
/// so every answer is bit for bit the one Frustum::IsInside and IsInsideFast give.
class PackedFrustumPlanes
{
public:
    explicit PackedFrustumPlanes(const Frustum& frustum);

    Intersection IsInside(const BoundingBox& box) const
    {
        __m128 behind, straddling;
        Compare(box, behind, straddling);
        if (_mm_movemask_ps(behind))
            return OUTSIDE;
        return _mm_movemask_ps(straddling) ? INTERSECTS : INSIDE;
    }
    Intersection IsInsideFast(const BoundingBox& box) const
    {
        __m128 behind, straddling;
        Compare(box, behind, straddling);
        return _mm_movemask_ps(behind) ? OUTSIDE : INSIDE;
    }

private:
    /// Per plane: the box wholly behind it; the box reaching behind it.
    void Compare(const BoundingBox& box, __m128& behind, __m128& straddling) const
    {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 signBit = _mm_set1_ps(-0.0f);
        __m128 cx = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(box.max_.x_), _mm_set1_ps(box.min_.x_)), half);
        __m128 cy = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(box.max_.y_), _mm_set1_ps(box.min_.y_)), half);
        __m128 cz = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(box.max_.z_), _mm_set1_ps(box.min_.z_)), half);
        __m128 ex = _mm_sub_ps(cx, _mm_set1_ps(box.min_.x_));
        __m128 ey = _mm_sub_ps(cy, _mm_set1_ps(box.min_.y_));
        __m128 ez = _mm_sub_ps(cz, _mm_set1_ps(box.min_.z_));
        behind = _mm_setzero_ps();
        straddling = _mm_setzero_ps();
        for (const Group& g : groups_)
        {
            __m128 dist = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.nx, cx), _mm_mul_ps(g.ny, cy)), _mm_mul_ps(g.nz, cz)), g.d);
            __m128 reach = _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.ax, ex), _mm_mul_ps(g.ay, ey)), _mm_mul_ps(g.az, ez));
            behind = _mm_or_ps(behind, _mm_cmplt_ps(dist, _mm_xor_ps(reach, signBit)));
            straddling = _mm_or_ps(straddling, _mm_cmplt_ps(dist, reach));
        }
    }

    struct Group
    {
        __m128 nx, ny, nz, d, ax, ay, az;
    };
    Group groups_[2];
};

/// Drawables whose world box is not wholly behind any of the six planes. The planes are packed when the query is
/// built: the frustum is not to be changed afterwards.
class FrustumOctreeQuery : public OctreeQuery
{
public:
    FrustumOctreeQuery(PODVector<Drawable*>& result, const Frustum& frustum,
                       unsigned char drawableFlags = DRAWABLE_ANY, unsigned viewMask = DEFAULT_VIEWMASK)
        : OctreeQuery(result, drawableFlags, viewMask), frustum_(frustum), planes_(frustum)
    {
    }

    Intersection TestOctant(const BoundingBox& box, bool inside) override;
    void TestDrawables(Drawable** start, Drawable** end, bool inside) override;

    const Frustum frustum_;
    const PackedFrustumPlanes planes_;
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
