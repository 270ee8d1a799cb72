// gfxprobe rays: ray queries on a Geometry over shadowed GPU buffers. A closed cube from -1 to 1 with texture
// coordinates (24 vertices, 36 16-bit indices, faces wound to be hit from outside) answers one ray per input line
// "ox oy oz dx dy dz" with "distance nx ny nz u v inside" (inf on a miss). Then a geometry without texture
// coordinates is asked for one (the warning), and the draw range is set past its index buffer (the refusal).

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Math/Ray.h"

#include <cstdio>
#include <vector>

using namespace Rudi3R;

namespace
{

SharedPtr<Geometry> Cube(Context* context, bool withUV)
{
    // Per face: a corner and two edge vectors whose cross product points outward; corners run c, c+a, c+a+b, c+b.
    const float faces[6][9] = {
        {1, -1, -1, 0, 2, 0, 0, 0, 2},  {-1, -1, -1, 0, 0, 2, 0, 2, 0}, {-1, 1, -1, 0, 0, 2, 2, 0, 0},
        {-1, -1, -1, 2, 0, 0, 0, 0, 2}, {-1, -1, 1, 2, 0, 0, 0, 2, 0},  {-1, -1, -1, 0, 2, 0, 2, 0, 0},
    };
    std::vector<float> vertices;
    std::vector<unsigned short> indices;
    for (unsigned f = 0; f < 6; ++f)
    {
        const float* c = faces[f];
        const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (unsigned k = 0; k < 4; ++k)
        {
            float s = corner[k][0], t = corner[k][1];
            for (unsigned axis = 0; axis < 3; ++axis)
                vertices.push_back(c[axis] + c[3 + axis] * s + c[6 + axis] * t);
            if (withUV)
            {
                vertices.push_back(0.1f * f + 0.05f * s);
                vertices.push_back(0.5f * t);
            }
        }
        unsigned short base = (unsigned short)(f * 4);
        for (unsigned short i : {0, 1, 2, 0, 2, 3})
            indices.push_back((unsigned short)(base + i));
    }
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    if (withUV)
        elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetShadowed(true);
    vb->SetSize(24, elements);
    vb->SetData(vertices.data());
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetShadowed(true);
    ib->SetSize((unsigned)indices.size(), false);
    ib->SetData(indices.data());
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, (unsigned)indices.size());
    return geometry;
}

}

int Rays(Probe& probe)
{
    if (!StartDevice(probe))
        return 1;
    Context* context = probe.context;
    SharedPtr<Geometry> cube = Cube(context, true);
    Phase(probe, "rays");
    float o[3], d[3];
    char line[512];
    while (fgets(line, sizeof line, stdin))
    {
        if (sscanf(line, "%f %f %f %f %f %f", &o[0], &o[1], &o[2], &d[0], &d[1], &d[2]) != 6)
            return 1;
        Ray ray(Vector3(o[0], o[1], o[2]), Vector3(d[0], d[1], d[2]));
        Vector3 normal;
        Vector2 uv;
        float distance = cube->GetHitDistance(ray, &normal, &uv);
        printf("hit %.9g %.9g %.9g %.9g %.9g %.9g %d\n", (double)distance, (double)normal.x_, (double)normal.y_,
               (double)normal.z_, (double)uv.x_, (double)uv.y_, cube->IsInside(ray) ? 1 : 0);
    }
    Phase(probe, "refusals");
    SharedPtr<Geometry> plain = Cube(context, false);
    Vector2 uv(5.0f, 5.0f);
    float distance = plain->GetHitDistance(Ray(Vector3(0, 0, -5), Vector3::FORWARD), nullptr, &uv);
    printf("probe: without UV %.9g %.9g %.9g\n", (double)distance, (double)uv.x_, (double)uv.y_);
    printf("probe: range %d\n", plain->SetDrawRange(TRIANGLE_LIST, 30, 12, false) ? 1 : 0);
    Phase(probe, "end");
    return 0;
}
