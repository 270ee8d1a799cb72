/*
 * Answers nearest-hit ray queries over a fixed triangle list through an Embree scene. Construction
 * copies the corners, builds and commits the scene, and afterwards rays can be traced without
 * changing it. During tracing Embree calls back into a filter that finds the triangle's corners in
 * the object's own copy, so the object must stay at the same address while the scene lives.
 */
#pragma once

// Embree as the ray oracle over a list of world-space triangles (three corners each). Like the engine, it counts only
// triangles facing the ray: a filter rejects the others.

#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/Math/Vector3.h"

#include <embree3/rtcore.h>

#include <vector>

class EmbreeTriangles
{
public:
    // The list length must be a multiple of three: the index buffer has room for three entries per
    // whole triangle, and the loop writes one per corner. Six corners give two triangles with
    // indices 0 to 5.
    explicit EmbreeTriangles(const std::vector<Rudi3R::Vector3>& corners) : corners_(corners)
    {
        device_ = rtcNewDevice("threads=1");
        scene_ = rtcNewScene(device_);
        RTCGeometry geometry = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        unsigned triangles = (unsigned)corners_.size() / 3;
        float* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), corners_.size()));
        unsigned* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles));
        for (unsigned i = 0; i < corners_.size(); ++i)
        {
            vertices[3 * i] = corners_[i].x_;
            vertices[3 * i + 1] = corners_[i].y_;
            vertices[3 * i + 2] = corners_[i].z_;
            // Corners are not shared between triangles, so triangle p owns corners 3p to 3p + 2,
            // which the filter relies on.
            indices[i] = i;
        }
        rtcSetGeometryUserData(geometry, this);
        rtcSetGeometryIntersectFilterFunction(geometry, RejectBackFaces);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene_, geometry);
        // Attaching gave the scene its own reference, so this drops only the local one.
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene_);
    }
    ~EmbreeTriangles()
    {
        rtcReleaseScene(scene_);
        rtcReleaseDevice(device_);
    }
    // A copy would release the same handles twice, and the filter's user pointer would still name
    // the first object.
    EmbreeTriangles(const EmbreeTriangles&) = delete;
    EmbreeTriangles& operator=(const EmbreeTriangles&) = delete;

    /// The nearest front-facing hit's distance along the ray, +infinity for none.
    float Hit(const Rudi3R::Ray& ray) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rayHit{};
        rayHit.ray.org_x = ray.origin_.x_;
        rayHit.ray.org_y = ray.origin_.y_;
        rayHit.ray.org_z = ray.origin_.z_;
        rayHit.ray.dir_x = ray.direction_.x_;
        rayHit.ray.dir_y = ray.direction_.y_;
        rayHit.ray.dir_z = ray.direction_.z_;
        rayHit.ray.tnear = 0.0f;
        rayHit.ray.tfar = Rudi3R::M_INFINITY;
        rayHit.ray.mask = ~0u;
        // Must be preset, as it stays invalid on a miss.
        rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene_, &context, &rayHit);
        // On a hit Embree shortens tfar to it. The value counts in lengths of the direction
        // vector, so it is a distance only for a unit direction.
        return rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? Rudi3R::M_INFINITY : rayHit.ray.tfar;
    }

private:
    // Clearing an entry discards that hit and the search goes on, so a front face behind a back
    // face is still found.
    static void RejectBackFaces(const RTCFilterFunctionNArguments* args)
    {
        const EmbreeTriangles* self = static_cast<const EmbreeTriangles*>(args->geometryUserPtr);
        for (unsigned i = 0; i < args->N; ++i)
        {
            if (!args->valid[i])
                continue;
            const Rudi3R::Vector3* t = &self->corners_[3 * RTCHitN_primID(args->hit, args->N, i)];
            Rudi3R::Vector3 direction(RTCRayN_dir_x(args->ray, args->N, i), RTCRayN_dir_y(args->ray, args->N, i),
                                      RTCRayN_dir_z(args->ray, args->N, i));
            // Corners (0,0,0), (0,1,0), (1,0,0) have the normal (0,0,-1); a ray along +z gives -1
            // and the hit stays. Edge-on triangles give 0 and are rejected.
            if (direction.DotProduct((t[1] - t[0]).CrossProduct(t[2] - t[0])) >= 0.0f)
                args->valid[i] = 0;
        }
    }

    std::vector<Rudi3R::Vector3> corners_;
    RTCDevice device_;
    RTCScene scene_;
};
