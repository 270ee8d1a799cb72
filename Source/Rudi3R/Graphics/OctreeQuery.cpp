/*
 * Answers which drawables lie in a point, sphere, box or frustum, or in the whole tree, while an
 * octree walk drives it. Octant::GetDrawablesInternal calls TestOctant with a cell's culling box:
 * OUTSIDE drops the subtree, and INSIDE is handed down so that nothing below is tested against the
 * shape again. TestDrawables then appends a cell's matches to result_, which Octree::GetDrawables
 * clears first. The root cell skips TestOctant, so its drawables arrive with inside false.
 */
#include "Rudi3R/Graphics/OctreeQuery.h"

#include "Rudi3R/Graphics/Drawable.h"

namespace Rudi3R
{

namespace
{

bool PassesFilters(const OctreeQuery& query, Drawable* drawable)
{
    // Both masks must share a bit with the query's: a drawable whose view mask is 0 is never
    // found.
    return (drawable->GetDrawableFlags() & query.drawableFlags_) && (drawable->GetViewMask() & query.viewMask_);
}

/// Appends the drawables that pass the filters and, unless the whole cell is inside the shape, the shape test on
/// their world box.
template <class ShapeTest>
void CollectDrawables(OctreeQuery& query, Drawable** start, Drawable** end, bool inside, ShapeTest inShape)
{
    for (Drawable** i = start; i != end; ++i)
    {
        Drawable* drawable = *i;
        if (!PassesFilters(query, drawable))
            continue;
        if (inside || inShape(drawable->GetWorldBoundingBox()))
            query.result_.Push(drawable);
    }
}

}

// A cell holding the point answers INTERSECTS, never INSIDE: a cell's drawables only share its region, so each one
// still has to hold the point itself.
Intersection PointOctreeQuery::TestOctant(const BoundingBox& box, bool inside)
{
    if (inside)
        return INSIDE;
    return box.IsInside(point_) == OUTSIDE ? OUTSIDE : INTERSECTS;
}

void PointOctreeQuery::TestDrawables(Drawable** start, Drawable** end, bool inside)
{
    CollectDrawables(*this, start, end, inside,
                     [this](const BoundingBox& box) { return box.IsInside(point_) != OUTSIDE; });
}

Intersection SphereOctreeQuery::TestOctant(const BoundingBox& box, bool inside)
{
    // INSIDE holds for the children too, as their culling boxes lie within the parent's: on one
    // axis, a region of 0 to 100 culls at -50 to 150, its lower child at -25 to 75.
    return inside ? INSIDE : sphere_.IsInside(box);
}

void SphereOctreeQuery::TestDrawables(Drawable** start, Drawable** end, bool inside)
{
    // A drawable needs only a yes or no, so the fast test will do; TestOctant needs the three-way
    // answer to find INSIDE.
    CollectDrawables(*this, start, end, inside,
                     [this](const BoundingBox& box) { return sphere_.IsInsideFast(box) != OUTSIDE; });
}

Intersection BoxOctreeQuery::TestOctant(const BoundingBox& box, bool inside)
{
    return inside ? INSIDE : box_.IsInside(box);
}

void BoxOctreeQuery::TestDrawables(Drawable** start, Drawable** end, bool inside)
{
    CollectDrawables(*this, start, end, inside,
                     [this](const BoundingBox& box) { return box_.IsInsideFast(box) != OUTSIDE; });
}

PackedFrustumPlanes::PackedFrustumPlanes(const Frustum& frustum)
{
    alignas(16) float lanes[7][8];
    for (unsigned lane = 0; lane < 8; ++lane)
    {
        // Lanes past the last frustum plane repeat the near plane, which fills the second group
        // without changing the outcome.
        const Plane& plane = frustum.planes_[lane < NUM_FRUSTUM_PLANES ? lane : (unsigned)PLANE_NEAR];
        const float values[7] = {plane.normal_.x_,    plane.normal_.y_,    plane.normal_.z_,   plane.d_,
                                 plane.absNormal_.x_, plane.absNormal_.y_, plane.absNormal_.z_};
        for (unsigned component = 0; component < 7; ++component)
            lanes[component][lane] = values[component];
    }
    for (unsigned group = 0; group < 2; ++group)
    {
        Group& g = groups_[group];
        __m128* fields[7] = {&g.nx, &g.ny, &g.nz, &g.d, &g.ax, &g.ay, &g.az};
        // Group 1 starts at lane 4, 16 bytes into the row, which keeps the alignment _mm_load_ps
        // requires.
        for (unsigned component = 0; component < 7; ++component)
            *fields[component] = _mm_load_ps(&lanes[component][group * 4]);
    }
}

Intersection FrustumOctreeQuery::TestOctant(const BoundingBox& box, bool inside)
{
    return inside ? INSIDE : planes_.IsInside(box);
}

void FrustumOctreeQuery::TestDrawables(Drawable** start, Drawable** end, bool inside)
{
    CollectDrawables(*this, start, end, inside,
                     [this](const BoundingBox& box) { return planes_.IsInsideFast(box) != OUTSIDE; });
}

Intersection AllContentOctreeQuery::TestOctant(const BoundingBox&, bool)
{
    return INSIDE;
}

void AllContentOctreeQuery::TestDrawables(Drawable** start, Drawable** end, bool)
{
    // Passing true spares even the root's drawables the shape test; the flag and view mask filters
    // still apply.
    CollectDrawables(*this, start, end, true, [](const BoundingBox&) { return true; });
}

}
