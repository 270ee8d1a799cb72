// rudi3r_geometry_bench DIR: reads DIR/vertices.f32 (x y z u v per vertex), DIR/indices.u32, DIR/indices.u16 (over
// the first 65,535 vertices), DIR/rays.f32 (origin
// and direction per ray) and DIR/frustum.f32 (17 numbers: fov aspect zoom near far, 3x4 transform); times the
// engine's nearest-hit query over the whole soup for each ray (plain, 16- and 32-bit indexed, with UV) and
// Ray::HitDistance(frustum) for each ray, and prints "name seconds result" lines for geometry_bench.py.
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Ray.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

template <class T> std::vector<T> Load(const std::string& path)
{
    std::vector<T> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    data.resize((size_t)size / sizeof(T));
    if (fread(data.data(), sizeof(T), data.size(), f) != data.size())
        data.clear();
    fclose(f);
    return data;
}

template <class F> double Seconds(F&& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::string dir = argv[1];
    std::vector<float> vertices = Load<float>(dir + "/vertices.f32");
    std::vector<uint32_t> indices = Load<uint32_t>(dir + "/indices.u32");
    std::vector<float> rays = Load<float>(dir + "/rays.f32");
    std::vector<float> frustumDef = Load<float>(dir + "/frustum.f32");
    std::vector<float> frustumRays = Load<float>(dir + "/frustum_rays.f32");
    std::vector<uint16_t> shortIndices = Load<uint16_t>(dir + "/indices.u16");
    if (vertices.empty() || indices.empty() || shortIndices.empty() || rays.empty() || frustumDef.size() != 17 ||
        frustumRays.empty())
        return 1;
    const unsigned stride = 5 * sizeof(float);
    const unsigned vertexCount = (unsigned)(vertices.size() / 5);
    const unsigned indexCount = (unsigned)indices.size();

    struct Form
    {
        const char* name;
        int indexSize;
    } forms[] = {{"soup_plain", 0}, {"soup_index16", 2}, {"soup_index32", 4}};
    for (const Form& form : forms)
    {
        // 16-bit indices reach only the first 65,536 vertices: that form runs over its own short soup.
        unsigned count = form.indexSize == 2 ? (unsigned)shortIndices.size() : (form.indexSize ? indexCount : vertexCount);
        double checksum = 0.0;
        double seconds = Seconds([&] {
            for (size_t r = 0; r + 6 <= rays.size(); r += 6)
            {
                Ray ray(Vector3(rays[r], rays[r + 1], rays[r + 2]), Vector3(rays[r + 3], rays[r + 4], rays[r + 5]));
                Vector3 normal;
                Vector2 uv;
                float distance;
                if (!form.indexSize)
                    distance = ray.HitDistance(vertices.data(), stride, 0, count, &normal, &uv, 12);
                else if (form.indexSize == 2)
                    distance = ray.HitDistance(vertices.data(), stride, shortIndices.data(), 2, 0, count, &normal, &uv, 12);
                else
                    distance = ray.HitDistance(vertices.data(), stride, indices.data(), 4, 0, count, &normal, &uv, 12);
                if (distance != M_INFINITY)
                    checksum += distance + uv.x_;
            }
        });
        printf("%s %.6f %.6f %u\n", form.name, seconds, checksum, count / 3);
    }

    Frustum frustum;
    frustum.Define(frustumDef[0], frustumDef[1], frustumDef[2], frustumDef[3], frustumDef[4],
                   Matrix3x4(&frustumDef[5]));
    double checksum = 0.0;
    double seconds = Seconds([&] {
        for (size_t r = 0; r + 6 <= frustumRays.size(); r += 6)
        {
            Ray ray(Vector3(frustumRays[r], frustumRays[r + 1], frustumRays[r + 2]),
                    Vector3(frustumRays[r + 3], frustumRays[r + 4], frustumRays[r + 5]));
            float distance = ray.HitDistance(frustum, true);
            if (distance != M_INFINITY)
                checksum += distance;
        }
    });
    printf("frustum %.6f %.6f %zu\n", seconds, checksum, frustumRays.size() / 6);
    return 0;
}
