#pragma once

// A unit box (-0.5..0.5) with face normals: 24 vertices of position and normal, 36 16-bit indices in triangles
// wound clockwise seen from outside, on shadowed buffers so its data stays readable. Shared by the batch checks.

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"

namespace R3DFrame
{

inline Rudi3R::SharedPtr<Rudi3R::Geometry> MakeBoxGeometry(Rudi3R::Context* context)
{
    using namespace Rudi3R;
    // Per face: its normal and the two axes spanning it, so that corner order gives outward clockwise triangles.
    const float faces[6][9] = {
        {1, 0, 0, 0, 0, 1, 0, 1, 0},  {-1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 1, 0, 1, 0, 0, 0, 0, 1},
        {0, -1, 0, 1, 0, 0, 0, 0, -1}, {0, 0, 1, -1, 0, 0, 0, 1, 0},  {0, 0, -1, 1, 0, 0, 0, 1, 0},
    };
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    PODVector<float> vertices;
    PODVector<unsigned short> indices;
    for (unsigned f = 0; f < 6; ++f)
    {
        Vector3 normal(faces[f][0], faces[f][1], faces[f][2]);
        Vector3 u(faces[f][3], faces[f][4], faces[f][5]);
        Vector3 v(faces[f][6], faces[f][7], faces[f][8]);
        for (const auto& corner : corners)
        {
            Vector3 position = (normal + u * corner[0] + v * corner[1]) * 0.5f;
            for (float value : {position.x_, position.y_, position.z_, normal.x_, normal.y_, normal.z_})
                vertices.Push(value);
        }
        unsigned short base = (unsigned short)(f * 4);
        for (unsigned short i : {0, 1, 2, 0, 2, 3})
            indices.Push((unsigned short)(base + i));
    }

    SharedPtr<VertexBuffer> vertexBuffer(new VertexBuffer(context));
    vertexBuffer->SetShadowed(true);
    vertexBuffer->SetSize(24, MASK_POSITION | MASK_NORMAL);
    vertexBuffer->SetData(vertices.Buffer());
    SharedPtr<IndexBuffer> indexBuffer(new IndexBuffer(context));
    indexBuffer->SetShadowed(true);
    indexBuffer->SetSize(36, false);
    indexBuffer->SetData(indices.Buffer());
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vertexBuffer);
    geometry->SetIndexBuffer(indexBuffer);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, 36);
    return geometry;
}

}
