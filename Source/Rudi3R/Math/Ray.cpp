// Rays: projections and hit tests against volumes, triangles and triangle buffers.
#include "Rudi3R/Math/Ray.h"

#include "Rudi3R/Math/Frustum.h"

#include <cmath>
#include <cstdint>

namespace Rudi3R
{

namespace
{

const Vector3& PositionAt(const unsigned char* vertices, unsigned stride, unsigned index)
{
    // The index is widened before the multiply, so on 64-bit builds a large index times stride
    // does not wrap at 32 bits.
    return *reinterpret_cast<const Vector3*>(vertices + (size_t)index * stride);
}

const Vector2& UVAt(const unsigned char* vertices, unsigned stride, unsigned index, unsigned uvOffset)
{
    return *reinterpret_cast<const Vector2*>(vertices + (size_t)index * stride + uvOffset);
}

/// Vertex numbers of consecutive triangles: plain (0 1 2, 3 4 5, ...) or read from 16- or 32-bit indices.
struct PlainOrder
{
    unsigned operator[](unsigned i) const { return start_ + i; }
    unsigned start_;
};

template <class Index> struct IndexedOrder
{
    // indices_ already points at the first index of the range, so i counts from there, not from
    // the start of the buffer.
    unsigned operator[](unsigned i) const { return indices_[i]; }
    const Index* indices_;
};

/// The nearest hit of the first triangleCount triangles in the order (strict <: the first of equals is kept).
template <class Order>
float NearestHit(const Ray& ray, const unsigned char* vertices, unsigned stride, Order order, unsigned triangleCount,
                 Vector3* outNormal, Vector2* outUV, unsigned uvOffset)
{
    float nearest = M_INFINITY;
    unsigned nearestTriangle = 0;
    Vector3 nearestBary;
    for (unsigned t = 0; t < triangleCount; ++t)
    {
        unsigned base = t * 3;
        Vector3 bary;
        float distance = ray.HitDistance(PositionAt(vertices, stride, order[base]),
                                         PositionAt(vertices, stride, order[base + 1]),
                                         PositionAt(vertices, stride, order[base + 2]), nullptr, &bary);
        // A miss is infinity and so never passes this test; nearest changes only on a real hit.
        if (distance < nearest)
        {
            nearest = distance;
            nearestTriangle = t;
            nearestBary = bary;
        }
    }

    // Also the way out for zero triangles, where nearestTriangle is still 0 and reading the order
    // would touch data outside the range. outNormal is left as it was.
    if (nearest == M_INFINITY)
    {
        if (outUV)
            *outUV = Vector2::ZERO;
        return nearest;
    }
    // Normal and texture coordinate are worked out once, for the winning triangle, by reading its
    // three vertex numbers again.
    unsigned base = nearestTriangle * 3;
    unsigned i0 = order[base], i1 = order[base + 1], i2 = order[base + 2];
    if (outNormal)
    {
        const Vector3& v0 = PositionAt(vertices, stride, i0);
        *outNormal = (PositionAt(vertices, stride, i1) - v0).CrossProduct(PositionAt(vertices, stride, i2) - v0);
    }
    if (outUV)
    {
        *outUV = UVAt(vertices, stride, i0, uvOffset) * nearestBary.x_ +
            UVAt(vertices, stride, i1, uvOffset) * nearestBary.y_ + UVAt(vertices, stride, i2, uvOffset) * nearestBary.z_;
    }
    return nearest;
}

/// Whether the nearest face ahead, of either winding, is seen from behind.
template <class Order>
bool Inside(const Ray& ray, const unsigned char* vertices, unsigned stride, Order order, unsigned triangleCount)
{
    float nearestFront = M_INFINITY;
    float nearestBack = M_INFINITY;
    for (unsigned t = 0; t < triangleCount; ++t)
    {
        unsigned base = t * 3;
        const Vector3& v0 = PositionAt(vertices, stride, order[base]);
        const Vector3& v1 = PositionAt(vertices, stride, order[base + 1]);
        const Vector3& v2 = PositionAt(vertices, stride, order[base + 2]);
        float front = ray.HitDistance(v0, v1, v2);
        // Strictly greater than 0: a face passing through the origin itself counts for neither
        // side.
        if (front > 0.0f && front < nearestFront)
            nearestFront = front;
        // The triangle test is one-sided, so reversing the corners flips the winding and makes it
        // report faces seen from behind.
        float back = ray.HitDistance(v2, v1, v0);
        if (back > 0.0f && back < nearestBack)
            nearestBack = back;
    }
    if (nearestFront == M_INFINITY && nearestBack == M_INFINITY)
        return false;
    // With the nearest back face at 2 and the nearest front face at 5 the origin is inside; a tie
    // counts as outside.
    return nearestBack < nearestFront;
}

}

Vector3 Ray::ClosestPoint(const Ray& ray) const
{
    Vector3 p13 = origin_ - ray.origin_;
    const Vector3& p43 = ray.direction_;
    const Vector3& p21 = direction_;
    float d1343 = p13.DotProduct(p43);
    float d4321 = p43.DotProduct(p21);
    float d1321 = p13.DotProduct(p21);
    float d4343 = p43.DotProduct(p43);
    float d2121 = p21.DotProduct(p21);
    // The squared length of the cross product of the two directions, which falls to 0 as the lines
    // become parallel; the division below needs it to be nonzero.
    float d = d2121 * d4343 - d4321 * d4321;
    if (Abs(d) < M_EPSILON)
        return origin_;
    // Distance along this ray at which the gap between the lines is smallest. From (0,0,0) along
    // x, against a ray from (3,0,5) along y: d1321 = -3, d4321 = 0, d = 1, so a = 3 and the point
    // is (3,0,0).
    float a = (d1343 * d4321 - d1321 * d4343) / d;
    return origin_ + direction_ * a;
}

float Ray::HitDistance(const Plane& plane) const
{
    float d = plane.normal_.DotProduct(direction_);
    // A ray running almost parallel to the plane is a miss, even when its origin lies on the
    // plane.
    if (Abs(d) >= M_EPSILON)
    {
        // Both sides of the plane can be hit. From height 5 straight down onto the plane y = 0: d
        // = -1 and t = -5 / -1 = 5.
        float t = -(plane.normal_.DotProduct(origin_) + plane.d_) / d;
        return t >= 0.0f ? t : M_INFINITY;
    }
    return M_INFINITY;
}

float Ray::HitDistance(const BoundingBox& box) const
{
    if (!box.Defined())
        return M_INFINITY;
    if (box.IsInside(origin_) != OUTSIDE)
        return 0.0f;

    const float* o = origin_.Data();
    const float* dir = direction_.Data();
    const float* lo = box.min_.Data();
    const float* hi = box.max_.Data();
    float dist = M_INFINITY;
    for (unsigned axis = 0; axis < 3; ++axis)
    {
        // The face towards the origin on this axis, if the ray heads for it: min side first, then max side.
        for (unsigned side = 0; side < 2; ++side)
        {
            float face = side ? hi[axis] : lo[axis];
            // Besides choosing the face, this guarantees that dir[axis] is nonzero and has the
            // sign of face - o[axis], so the division below is defined and t is not negative.
            bool facing = side ? (o[axis] > face && dir[axis] < 0.0f) : (o[axis] < face && dir[axis] > 0.0f);
            if (!facing)
                continue;
            float t = (face - o[axis]) / dir[axis];
            if (t >= dist)
                continue;
            unsigned a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            float p1 = o[a1] + dir[a1] * t;
            float p2 = o[a2] + dir[a2] * t;
            // The point on the face's plane must also lie within the box on the other two axes.
            // From (-2, 0.5, 0.5) along x to a box from 0 to 1, t = 2 and both coordinates are
            // 0.5, so dist becomes 2.
            if (p1 >= lo[a1] && p1 <= hi[a1] && p2 >= lo[a2] && p2 <= hi[a2])
                dist = t;
        }
    }
    return dist;
}

float Ray::HitDistance(const Frustum& frustum, bool solidInside) const
{
    float maxOutside = 0.0f;
    float minInside = M_INFINITY;
    bool allInside = true;
    for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
    {
        const Plane& plane = frustum.planes_[i];
        float distance = HitDistance(plane);
        if (plane.Distance(origin_) < 0.0f)
        {
            // The ray is in the frustum only after crossing the farthest plane it starts outside
            // of. If it never reaches one of them, the distance is infinity and the final result
            // is a miss.
            maxOutside = Max(maxOutside, distance);
            allInside = false;
        }
        else
            minInside = Min(minInside, distance);
    }
    if (allInside)
        return solidInside ? 0.0f : minInside;
    // Entry must come before exit. Outside distances 2 and 3 with a nearest inside distance of 7
    // give 3; with an inside distance of 2.5 the ray leaves before it has entered, a miss.
    return maxOutside <= minInside ? maxOutside : M_INFINITY;
}

float Ray::HitDistance(const Sphere& sphere) const
{
    Vector3 centeredOrigin = origin_ - sphere.center_;
    float squaredRadius = sphere.radius_ * sphere.radius_;
    if (centeredOrigin.LengthSquared() <= squaredRadius)
        return 0.0f;

    // Coefficients of a t^2 + b t + c = 0 for the points on the surface. Keeping a, rather than
    // taking it as 1, lets directions that are not unit length work. Radius 1, origin 5 in front
    // of the centre: a = 1, b = -10, c = 24, discriminant 4, t = 4.
    float a = direction_.DotProduct(direction_);
    float b = 2.0f * centeredOrigin.DotProduct(direction_);
    float c = centeredOrigin.DotProduct(centeredOrigin) - squaredRadius;
    float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f)
        return M_INFINITY;
    float t = (-b - sqrtf(discriminant)) / (2.0f * a);
    // With the origin outside, a negative nearer root means both roots are negative: the sphere lies wholly behind.
    return t >= 0.0f ? t : M_INFINITY;
}

float Ray::HitDistance(const Vector3& v0, const Vector3& v1, const Vector3& v2, Vector3* outNormal,
                       Vector3* outBary) const
{
    Vector3 e1(v1 - v0);
    Vector3 e2(v2 - v0);
    Vector3 p(direction_.CrossProduct(e2));
    float det = e1.DotProduct(p);
    // det is positive only for the accepted winding; a reversed, edge-on or degenerate triangle
    // ends here. The later divisions by det rely on this.
    if (det < M_EPSILON)
        return M_INFINITY;

    Vector3 t(origin_ - v0);
    // u, and v below, are the weights of v1 and v2 still multiplied by det, so they are compared
    // with det instead of 1 and rejected triangles cost no division.
    float u = t.DotProduct(p);
    if (u < 0.0f || u > det)
        return M_INFINITY;
    Vector3 q(t.CrossProduct(e1));
    float v = direction_.DotProduct(q);
    if (v < 0.0f || u + v > det)
        return M_INFINITY;
    float distance = e2.DotProduct(q) / det;
    if (distance < 0.0f)
        return M_INFINITY;

    // Outputs are written only once every test has passed; NearestHit passes no normal here and
    // derives it later for the winner alone.
    if (outNormal)
        *outNormal = e1.CrossProduct(e2);
    if (outBary)
    {
        // Removes the det scale: det = 2, u = 0.5, v = 1 give weights 0.25, 0.25 and 0.5, which
        // sum to 1.
        float invDet = 1.0f / det;
        *outBary = Vector3(1.0f - u * invDet - v * invDet, u * invDet, v * invDet);
    }
    return distance;
}

float Ray::HitDistance(const void* vertexData, unsigned vertexSize, unsigned vertexStart, unsigned vertexCount,
                       Vector3* outNormal, Vector2* outUV, unsigned uvOffset) const
{
    // The division drops an incomplete last triangle: 8 vertices make 2 triangles.
    return NearestHit(*this, static_cast<const unsigned char*>(vertexData), vertexSize, PlainOrder{vertexStart},
                      vertexCount / 3, outNormal, outUV, uvOffset);
}

float Ray::HitDistance(const void* vertexData, unsigned vertexSize, const void* indexData, unsigned indexSize,
                       unsigned indexStart, unsigned indexCount, Vector3* outNormal, Vector2* outUV,
                       unsigned uvOffset) const
{
    const unsigned char* vertices = static_cast<const unsigned char*>(vertexData);
    if (indexSize == sizeof(uint16_t))
    {
        // indexStart is added after the cast, so it counts indices, not bytes.
        IndexedOrder<uint16_t> order{static_cast<const uint16_t*>(indexData) + indexStart};
        return NearestHit(*this, vertices, vertexSize, order, indexCount / 3, outNormal, outUV, uvOffset);
    }
    IndexedOrder<uint32_t> order{static_cast<const uint32_t*>(indexData) + indexStart};
    return NearestHit(*this, vertices, vertexSize, order, indexCount / 3, outNormal, outUV, uvOffset);
}

bool Ray::InsideGeometry(const void* vertexData, unsigned vertexSize, unsigned vertexStart, unsigned vertexCount) const
{
    return Inside(*this, static_cast<const unsigned char*>(vertexData), vertexSize, PlainOrder{vertexStart},
                  vertexCount / 3);
}

bool Ray::InsideGeometry(const void* vertexData, unsigned vertexSize, const void* indexData, unsigned indexSize,
                         unsigned indexStart, unsigned indexCount) const
{
    const unsigned char* vertices = static_cast<const unsigned char*>(vertexData);
    if (indexSize == sizeof(uint16_t))
        return Inside(*this, vertices, vertexSize, IndexedOrder<uint16_t>{static_cast<const uint16_t*>(indexData) +
                      indexStart}, indexCount / 3);
    return Inside(*this, vertices, vertexSize, IndexedOrder<uint32_t>{static_cast<const uint32_t*>(indexData) +
                  indexStart}, indexCount / 3);
}

Ray Ray::Transformed(const Matrix3x4& transform) const
{
    Ray ret;
    ret.origin_ = transform * origin_;
    // Because the length is kept, a hit distance measured with the result is the same multiple of
    // the direction as in the original space. Under a scale of 2, distance 3 still marks the
    // matching point, though it is 6 units away there.
    ret.direction_ = transform * Vector4(direction_, 0.0f);
    return ret;
}

}
