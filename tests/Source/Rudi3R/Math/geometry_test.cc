// Polyhedra and rays: the cases the scipy/numpy check does not single out (face orders, copies, one-sidedness, the
// nearest of equal hits, inside tests and transforms).
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Math/Ray.h"

#include <gtest/gtest.h>

using namespace Rudi3R;

TEST(PolyhedronTest, BoxFacesClipsCopiesAndTransforms)
{
    Polyhedron box(BoundingBox(Vector3::ZERO, Vector3::ONE));
    ASSERT_EQ(6u, box.faces_.Size());
    const Vector3 top[4] = {Vector3(0, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 0), Vector3(0, 1, 0)};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(top[i], box.faces_[2][i]) << "the +y face in its order";

    // A face of two vertices goes with the next clip; a plane keeping everything changes nothing else.
    Polyhedron clipped(box);
    PODVector<Vector3> stub;
    stub.Push(Vector3::ZERO);
    stub.Push(Vector3::ONE);
    clipped.AddFace(stub);
    clipped.Clip(Plane(Vector4(1.0f, 0.0f, 0.0f, 5.0f)));
    ASSERT_EQ(6u, clipped.faces_.Size());
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_TRUE(clipped.faces_[i] == box.faces_[i]) << i;
    clipped.Clip(Plane(Vector4(1.0f, 0.0f, 0.0f, -5.0f)));
    EXPECT_TRUE(clipped.Empty());

    // Clip by a box: the unit box by a box shifted half a unit leaves the overlap.
    Polyhedron overlap(box);
    overlap.Clip(BoundingBox(Vector3(0.5f, 0.5f, 0.5f), Vector3(2.0f, 2.0f, 2.0f)));
    BoundingBox bounds(overlap);
    EXPECT_EQ(Vector3(0.5f, 0.5f, 0.5f), bounds.min_);
    EXPECT_EQ(Vector3::ONE, bounds.max_);
    Sphere sphere;
    sphere.Define(overlap);
    EXPECT_TRUE(sphere.Defined());

    Polyhedron moved = box.Transformed(Matrix3x4(Vector3(1, 2, 3), Quaternion::IDENTITY, Vector3::ONE));
    ASSERT_EQ(6u, moved.faces_.Size());
    for (unsigned i = 0; i < 6; ++i)
    {
        ASSERT_EQ(4u, moved.faces_[i].Size());
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_EQ(box.faces_[i][j] + Vector3(1, 2, 3), moved.faces_[i][j]);
    }
}

TEST(RayTest, VolumeAndTriangleCases)
{
    const float inf = M_INFINITY;
    Ray along(Vector3(0, 0, -5), Vector3(0, 0, 2));
    EXPECT_EQ(Vector3(0, 0, 1), along.direction_) << "Define normalises";

    struct Case
    {
        Ray ray;
        float sphere, box;
    };
    const Case cases[] = {
        {along, 4.0f, 4.0f},
        {Ray(Vector3(0, 0, 0.5f), Vector3::FORWARD), 0.0f, 0.0f},
        {Ray(Vector3(3, 0, -5), Vector3::FORWARD), inf, inf},      // beside both
        {Ray(Vector3(0, 0, 5), Vector3::FORWARD), inf, inf},       // both wholly behind
        {Ray(Vector3(0, 2, -5), Vector3::FORWARD), inf, inf},      // parallel to a face, outside
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.sphere, c.ray.HitDistance(Sphere(Vector3::ZERO, 1.0f))) << c.ray.origin_.ToString().CString();
        EXPECT_EQ(c.box, c.ray.HitDistance(BoundingBox(-1.0f, 1.0f))) << c.ray.origin_.ToString().CString();
    }
    EXPECT_EQ(inf, along.HitDistance(BoundingBox())) << "an undefined box";
    EXPECT_EQ(inf, Ray(Vector3::ZERO, Vector3::RIGHT).HitDistance(Plane(Vector3::UP, Vector3(0, 1, 0))));
    EXPECT_EQ(inf, Ray(Vector3::ZERO, Vector3::UP).HitDistance(Plane(Vector3::UP, Vector3(0, -1, 0))));
    EXPECT_EQ(Vector3::ZERO, Ray(Vector3::ZERO, Vector3::UP).ClosestPoint(Ray(Vector3::ONE, Vector3::UP)));

    // The reference triangle: weights (0.6, 0.2, 0.2), normal (0, 0, -1); the other winding is not hit.
    Vector3 normal, bary;
    Ray ray(Vector3(0.2f, 0.2f, -1.0f), Vector3::FORWARD);
    EXPECT_FLOAT_EQ(1.0f, ray.HitDistance(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), &normal, &bary));
    EXPECT_EQ(Vector3(0, 0, -1), normal);
    EXPECT_TRUE(bary.Equals(Vector3(0.6f, 0.2f, 0.2f)));
    Vector3 untouched(7, 7, 7);
    EXPECT_EQ(inf, ray.HitDistance(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), &untouched));
    EXPECT_EQ(Vector3(7, 7, 7), untouched);
    // Edges count: a ray through a corner hits.
    EXPECT_EQ(1.0f, Ray(Vector3(0, 0, -1), Vector3::FORWARD).HitDistance(Vector3(0, 0, 0), Vector3(0, 1, 0),
                                                                          Vector3(1, 0, 0)));

    Frustum frustum;
    frustum.Define(90.0f, 1.0f, 1.0f, 1.0f, 10.0f);
    Ray inside(Vector3(0, 0, 5), Vector3::FORWARD);
    EXPECT_EQ(0.0f, inside.HitDistance(frustum, true));
    EXPECT_FLOAT_EQ(5.0f, inside.HitDistance(frustum, false)) << "the far plane ahead";
    EXPECT_FLOAT_EQ(2.0f, Ray(Vector3(0, 0, -1), Vector3::FORWARD).HitDistance(frustum)) << "enters at the near plane";
    EXPECT_EQ(inf, Ray(Vector3::ZERO, Vector3::BACK).HitDistance(frustum));

    // A uniform scale of 2 doubles the direction; distances are then in doubled units.
    Ray scaled = along.Transformed(Matrix3x4(Vector3::ZERO, Quaternion::IDENTITY, Vector3(2.0f, 2.0f, 2.0f)));
    EXPECT_EQ(Vector3(0, 0, 2), scaled.direction_);
    EXPECT_FLOAT_EQ(4.0f, scaled.HitDistance(Sphere(Vector3::ZERO, 2.0f)));
}

TEST(RayTest, TriangleBuffersKeepTheFirstNearestAndTellInside)
{
    struct Vertex
    {
        float x, y, z, u, v;
    };
    // Two triangles facing -z at z = 2 and z = 3 (UVs 0.1 and 0.9), the nearer one first; then the same in reverse.
    const Vertex soup[] = {
        {0, 0, 2, 0.1f, 0.1f}, {0, 1, 2, 0.1f, 0.1f}, {1, 0, 2, 0.1f, 0.1f},
        {0, 0, 3, 0.9f, 0.9f}, {0, 2, 3, 0.9f, 0.9f}, {2, 0, 3, 0.9f, 0.9f},
    };
    const unsigned short shortIndices[] = {3, 4, 5, 0, 1, 2, 0, 1};
    const unsigned longIndices[] = {3, 4, 5, 0, 1, 2};
    Ray ray(Vector3(0.2f, 0.2f, 0.0f), Vector3::FORWARD);
    const unsigned stride = sizeof(Vertex);
    const unsigned uvOffset = 3 * sizeof(float);

    Vector3 normal;
    Vector2 uv;
    EXPECT_FLOAT_EQ(2.0f, ray.HitDistance(soup, stride, 0, 6, &normal, &uv, uvOffset));
    EXPECT_EQ(Vector3(0, 0, -1), normal);
    EXPECT_TRUE(uv.Equals(Vector2(0.1f, 0.1f)));
    for (unsigned indexSize : {2u, 4u})
    {
        const void* indices = indexSize == 2 ? (const void*)shortIndices : (const void*)longIndices;
        // The two trailing 16-bit indices form no triangle.
        EXPECT_FLOAT_EQ(2.0f, ray.HitDistance(soup, stride, indices, indexSize, 0, indexSize == 2 ? 8 : 6, &normal, &uv,
                                              uvOffset));
        EXPECT_TRUE(uv.Equals(Vector2(0.1f, 0.1f))) << indexSize;
        EXPECT_FLOAT_EQ(3.0f, ray.HitDistance(soup, stride, indices, indexSize, 0, 3, &normal, &uv, uvOffset));
        EXPECT_EQ(Vector3(0, 0, -4), normal) << "unnormalised e1 x e2";
    }
    uv = Vector2::ONE;
    EXPECT_EQ(M_INFINITY, ray.HitDistance(soup, stride, 0, 2, &normal, &uv, uvOffset));
    EXPECT_EQ(Vector2::ZERO, uv) << "UV is zero on a miss";
    EXPECT_EQ(M_INFINITY, ray.HitDistance(soup, stride, shortIndices, 2, 0, 0, nullptr, &uv, uvOffset));

    // A closed cube wound to be hit from outside: inside from its centre, not from outside it.
    Polyhedron cube(BoundingBox(-1.0f, 1.0f));
    PODVector<Vector3> triangles;
    for (unsigned f = 0; f < cube.faces_.Size(); ++f)
    {
        const PODVector<Vector3>& q = cube.faces_[f];
        // The box's faces have their e1 x e2 outward, which the one-sided test hits from outside.
        for (unsigned k : {0u, 1u, 2u, 0u, 2u, 3u})
            triangles.Push(q[k]);
    }
    Ray out(Vector3(0, 0, -5), Vector3::FORWARD);
    ASSERT_FLOAT_EQ(4.0f, out.HitDistance(triangles.Buffer(), sizeof(Vector3), 0, triangles.Size()));
    EXPECT_FALSE(out.InsideGeometry(triangles.Buffer(), sizeof(Vector3), 0, triangles.Size()));
    EXPECT_TRUE(Ray(Vector3::ZERO, Vector3(0.3f, 0.2f, 1.0f))
                    .InsideGeometry(triangles.Buffer(), sizeof(Vector3), 0, triangles.Size()));
    EXPECT_FALSE(out.InsideGeometry(triangles.Buffer(), sizeof(Vector3), 0, 2));
}
