#pragma once

// Occluders and boxes for GL: world triangles turned into clip-space vertices (with the texture coordinate the
// fixture shader reads) in one geometry, and a box as its twelve triangles. Shared by the occlusion probe and its
// benchmark.

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Matrix4.h"

#include <vector>

inline Rudi3R::SharedPtr<Rudi3R::Geometry> ClipGeometry(Rudi3R::Context* context, const std::vector<Rudi3R::Vector3>& world,
                                                        const Rudi3R::Matrix4& viewProj)
{
    using namespace Rudi3R;
    std::vector<float> data;
    for (const Vector3& p : world)
    {
        Vector4 clip = viewProj * Vector4(p, 1.0f);
        data.insert(data.end(), {clip.x_, clip.y_, clip.z_, clip.w_, 0.0f, 0.0f});
    }
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR4, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetShadowed(true);
    vb->SetSize((unsigned)world.size(), elements);
    vb->SetData(data.data());
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, 0, 0, (unsigned)world.size());
    return geometry;
}

inline void BoxTriangles(const Rudi3R::BoundingBox& box, std::vector<Rudi3R::Vector3>& out)
{
    using namespace Rudi3R;
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = Vector3((i & 1) ? box.max_.x_ : box.min_.x_, (i & 2) ? box.max_.y_ : box.min_.y_,
                             (i & 4) ? box.max_.z_ : box.min_.z_);
    for (const auto& f : faces)
        out.insert(out.end(), {corners[f[0]], corners[f[1]], corners[f[2]], corners[f[0]], corners[f[2]], corners[f[3]]});
}
