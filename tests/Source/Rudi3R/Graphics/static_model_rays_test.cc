// Ray queries on a static model against Embree: a box and a sphere as two geometries of one model on a turned,
// unevenly scaled node, 1,000 seeded rays through the octree at RAY_TRIANGLE and RAY_TRIANGLE_UV. Embree holds the
// same triangles in world space and, like the engine, counts only triangles facing the ray (a filter rejects the
// others); distance, hit geometry, normal and texture coordinate must agree within 1e-4.

#include "static_model_fixtures.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <random>

using namespace Rudi3R;

namespace
{

/// The world-space triangles Embree sees, with their model-space edges and texture coordinates.
struct OracleMesh
{
    // Three corners per triangle with no sharing: triangle p occupies entries 3p to 3p + 2.
    std::vector<Vector3> world;
    // One entry per triangle: 0 for the box, 1 for the sphere, matching the model's geometry
    // indices.
    std::vector<unsigned> geometryOf;
    const Mesh* mesh = nullptr;
};

// Embree calls this for candidate hits while tracing. Clearing a valid entry discards that hit and
// the search goes on, so the nearest front face behind a rejected one is still found.
void RejectBackFaces(const RTCFilterFunctionNArguments* args)
{
    const OracleMesh* oracle = static_cast<const OracleMesh*>(args->geometryUserPtr);
    for (unsigned i = 0; i < args->N; ++i)
    {
        // Entries already marked invalid carry no hit to judge.
        if (!args->valid[i])
            continue;
        unsigned prim = RTCHitN_primID(args->hit, args->N, i);
        const Vector3* t = &oracle->world[3 * prim];
        Vector3 direction(RTCRayN_dir_x(args->ray, args->N, i), RTCRayN_dir_y(args->ray, args->N, i),
                          RTCRayN_dir_z(args->ray, args->N, i));
        // Only the sign matters, so the cross product is not normalised. For a triangle facing +X,
        // a ray along +X gives a positive value and is rejected, while one along -X is kept. Zero
        // is rejected too, which covers edge-on rays and the triangles without area at the
        // sphere's poles.
        if (direction.DotProduct((t[1] - t[0]).CrossProduct(t[2] - t[0])) >= 0.0f)
            args->valid[i] = 0;
    }
}

TEST(StaticModelRays, TriangleQueriesAgreeWithEmbree)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context));
    context->RegisterSubsystem(log);
    log->SetQuiet(true);
    context->RegisterSubsystem(new WorkQueue(context));
    RegisterSceneLibrary(context);
    Drawable::RegisterObject(context);
    Octree::RegisterObject(context);
    StaticModel::RegisterObject(context);

    Mesh mesh;
    mesh.AddBox(Vector3(-1, -1, -1), Vector3(1, 1, 1), 0.0f);
    // The sphere spans x from 1.3 to 3.7 and the box ends at 1, so the two do not overlap. Its 16
    // rings of 24 segments add 768 triangles to the box's 12.
    mesh.AddSphere(Vector3(2.5f, 0.3f, 0.0f), 1.2f, 16, 24);
    // AddBox ran first, so the box owns the first 36 indices and the sphere the rest. The same
    // boundary of 36 is used for geometryOf below.
    SharedPtr<Model> model =
        MakeModel(context, mesh, {{0u, 36u}, {36u, (unsigned)mesh.indices.size() - 36u}});

    SharedPtr<Scene> scene(new Scene(context));
    Octree* octree = scene->CreateComponent<Octree>();
    Node* node = scene->CreateChild("Model");
    node->SetTransform(Vector3(1, 2, 3), Quaternion(30.0f, Vector3(1, 1, 0).Normalized()), Vector3(1.5f, 0.8f, 1.2f));
    StaticModel* drawable = node->CreateComponent<StaticModel>();
    drawable->SetModel(model);
    const Matrix3x4& world = node->GetWorldTransform();

    OracleMesh oracle;
    oracle.mesh = &mesh;
    for (unsigned i = 0; i < mesh.indices.size(); ++i)
    {
        // Embree gets corners already in world space, so its distances compare directly with the
        // engine's.
        oracle.world.push_back(world * Vector3(mesh.vertices[mesh.indices[i]].position));
        if (i % 3 == 0)
            oracle.geometryOf.push_back(i < 36 ? 0 : 1);
    }
    unsigned triangles = (unsigned)mesh.indices.size() / 3;

    RTCDevice device = rtcNewDevice("threads=1");
    ASSERT_NE(nullptr, device);
    RTCScene rtcScene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates this buffer and owns it; the pointer is only for filling it before the
    // commit.
    float* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                  RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                                  oracle.world.size()));
    unsigned* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles));
    for (unsigned i = 0; i < oracle.world.size(); ++i)
    {
        vertices[3 * i] = oracle.world[i].x_;
        vertices[3 * i + 1] = oracle.world[i].y_;
        vertices[3 * i + 2] = oracle.world[i].z_;
        // Corners are not shared, so the indices simply count up. That makes Embree's primitive
        // number usable as an index into world, geometryOf and the mesh's index triples.
        indices[i] = i;
    }
    // Embree keeps only the pointer, so oracle must outlive the queries and its vectors must not
    // change meanwhile.
    rtcSetGeometryUserData(geometry, &oracle);
    rtcSetGeometryIntersectFilterFunction(geometry, RejectBackFaces);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(rtcScene, geometry);
    // The scene holds its own reference after the attach, so this only gives up the local one.
    rtcReleaseGeometry(geometry);
    // The scene must be committed after its geometry is attached and before the first ray.
    rtcCommitScene(rtcScene);

    std::mt19937 random(118);
    std::uniform_real_distribution<float> around(-9.0f, 9.0f), target(-2.5f, 2.5f);
    unsigned hits = 0, misses = 0;
    for (unsigned r = 0; r < 1000; ++r)
    {
        Vector3 origin(around(random), around(random), around(random));
        // The target is chosen in model space, x from -1.5 to 3.5 and y and z within 2.5, a region
        // larger than both shapes so that some rays miss.
        Vector3 aim = world * Vector3(1.0f + target(random), target(random), target(random));
        Ray ray(origin, aim - origin);
        // Even rays ask for RAY_TRIANGLE, odd ones for RAY_TRIANGLE_UV.
        RayQueryLevel level = r % 2 ? RAY_TRIANGLE_UV : RAY_TRIANGLE;

        PODVector<RayQueryResult> results;
        RayOctreeQuery query(results, ray, level);
        octree->Raycast(query);

        RTCIntersectContext rtcContext;
        rtcInitIntersectContext(&rtcContext);
        RTCRayHit rayHit{};
        rayHit.ray.org_x = ray.origin_.x_;
        rayHit.ray.org_y = ray.origin_.y_;
        rayHit.ray.org_z = ray.origin_.z_;
        rayHit.ray.dir_x = ray.direction_.x_;
        rayHit.ray.dir_y = ray.direction_.y_;
        rayHit.ray.dir_z = ray.direction_.z_;
        rayHit.ray.tnear = 0.0f;
        rayHit.ray.tfar = M_INFINITY;
        rayHit.ray.mask = ~0u;
        // Embree writes the geometry ID only on a hit, so it must start as invalid for a miss to
        // be recognised. On a hit, tfar is replaced by the distance.
        rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(rtcScene, &rtcContext, &rayHit);

        if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        {
            EXPECT_EQ(0u, results.Size()) << "ray " << r;
            ++misses;
            continue;
        }
        ++hits;
        // A ray that passes through both box and sphere still gives one result, the nearest hit of
        // the whole drawable.
        ASSERT_EQ(1u, results.Size()) << "ray " << r;
        const RayQueryResult& result = results[0];
        unsigned prim = rayHit.hit.primID;
        EXPECT_NEAR(rayHit.ray.tfar, result.distance_, 1e-4f) << "ray " << r;
        EXPECT_EQ(oracle.geometryOf[prim], result.subObject_) << "ray " << r;

        // The engine's normal: the node's transform applied to the model-space face normal.
        const MeshVertex* v[3];
        for (unsigned k = 0; k < 3; ++k)
            v[k] = &mesh.vertices[mesh.indices[3 * prim + k]];
        Vector3 a(v[0]->position), b(v[1]->position), c(v[2]->position);
        // The w of 0 keeps the node's translation out of the direction. The expected normal
        // follows the engine's own rule, so a change to that rule must be made here as well.
        Vector3 normal = (world * Vector4((b - a).CrossProduct(c - a), 0.0f)).Normalized();
        EXPECT_LT((normal - result.normal_).Length(), 1e-4f) << "ray " << r;
        EXPECT_LT((ray.origin_ + rayHit.ray.tfar * ray.direction_ - result.position_).Length(), 1e-3f);

        // Embree's u weighs the second corner and its v the third; the first gets the remainder.
        // With u = 0.25 and w = 0.5 the first corner also counts 0.25. An affine transform leaves
        // these weights unchanged, so they fit the model's texture coordinates.
        float u = rayHit.hit.u, w = rayHit.hit.v;
        // At RAY_TRIANGLE no texture coordinate is computed, and zero is expected.
        Vector2 uv = level == RAY_TRIANGLE_UV ? Vector2(v[0]->uv) * (1.0f - u - w) + Vector2(v[1]->uv) * u +
                                                    Vector2(v[2]->uv) * w
                                              : Vector2::ZERO;
        EXPECT_NEAR(uv.x_, result.textureUV_.x_, 1e-4f) << "ray " << r;
        EXPECT_NEAR(uv.y_, result.textureUV_.y_, 1e-4f) << "ray " << r;
    }
    // Both outcomes are well represented.
    EXPECT_GT(hits, 300u);
    EXPECT_GT(misses, 100u);

    rtcReleaseScene(rtcScene);
    rtcReleaseDevice(device);
}

}
