#pragma once

// Meshes for the static model tests, built in code over shadowed buffers (no GL needed): boxes from a face table
// (outward-facing triangles, positions first, then normals and one texture coordinate per face) and a latitude-
// longitude sphere, with their world-space triangles for the outside oracles.

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Math/MathDefs.h"

#include <array>
#include <cmath>
#include <vector>

/// Interleaved position, normal, texture coordinate; 32 bytes.
struct MeshVertex
{
    float position[3];
    float normal[3];
    float uv[2];
};

struct Mesh
{
    std::vector<MeshVertex> vertices;
    std::vector<unsigned short> indices;

    void AddBox(const Rudi3R::Vector3& min, const Rudi3R::Vector3& max, float uvBase)
    {
        // Per face: a corner and two edges (of the unit cube -1..1) whose cross product points outward.
        static const float faces[6][3][3] = {
            {{1, -1, -1}, {0, 2, 0}, {0, 0, 2}},  {{-1, -1, -1}, {0, 0, 2}, {0, 2, 0}},
            {{-1, 1, -1}, {0, 0, 2}, {2, 0, 0}},  {{-1, -1, -1}, {2, 0, 0}, {0, 0, 2}},
            {{-1, -1, 1}, {2, 0, 0}, {0, 2, 0}},  {{-1, -1, -1}, {0, 2, 0}, {2, 0, 0}}};
        static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        Rudi3R::Vector3 half = (max - min) * 0.5f, center = (max + min) * 0.5f;
        for (unsigned f = 0; f < 6; ++f)
        {
            Rudi3R::Vector3 c(faces[f][0]), a(faces[f][1]), b(faces[f][2]);
            Rudi3R::Vector3 n = a.CrossProduct(b).Normalized();
            unsigned base = (unsigned)vertices.size();
            for (const auto& st : corners)
            {
                Rudi3R::Vector3 p = center + (c + a * st[0] + b * st[1]) * half;
                vertices.push_back({{p.x_, p.y_, p.z_}, {n.x_, n.y_, n.z_},
                                    {uvBase + 0.1f * f + 0.05f * st[0], 0.5f * st[1]}});
            }
            for (unsigned k : {0u, 1u, 2u, 0u, 2u, 3u})
                indices.push_back((unsigned short)(base + k));
        }
    }

    /// Outward-facing; rings from the north pole down.
    void AddSphere(const Rudi3R::Vector3& center, float radius, unsigned rings, unsigned segments)
    {
        unsigned base = (unsigned)vertices.size();
        for (unsigned r = 0; r <= rings; ++r)
        {
            float theta = Rudi3R::M_PI * r / rings;
            for (unsigned s = 0; s <= segments; ++s)
            {
                float phi = 2.0f * Rudi3R::M_PI * s / segments;
                Rudi3R::Vector3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
                Rudi3R::Vector3 p = center + n * radius;
                vertices.push_back({{p.x_, p.y_, p.z_}, {n.x_, n.y_, n.z_}, {(float)s / segments, (float)r / rings}});
            }
        }
        for (unsigned r = 0; r < rings; ++r)
        {
            for (unsigned s = 0; s < segments; ++s)
            {
                unsigned i0 = base + r * (segments + 1) + s, i1 = i0 + 1, i2 = i0 + segments + 1, i3 = i2 + 1;
                for (unsigned k : {i0, i1, i2, i1, i3, i2})
                    indices.push_back((unsigned short)k);
            }
        }
    }

};

/// One model over one vertex and one index buffer: geometry g draws ranges[g] (index start, count) at level 0.
inline Rudi3R::SharedPtr<Rudi3R::Model> MakeModel(Rudi3R::Context* context, const Mesh& mesh,
                                                  const std::vector<std::array<unsigned, 2>>& ranges)
{
    using namespace Rudi3R;
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetShadowed(true);
    vb->SetSize((unsigned)mesh.vertices.size(), MASK_POSITION | MASK_NORMAL | MASK_TEXCOORD1);
    vb->SetData(mesh.vertices.data());
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetShadowed(true);
    ib->SetSize((unsigned)mesh.indices.size(), false);
    ib->SetData(mesh.indices.data());

    SharedPtr<Model> model(new Model(context));
    Vector<SharedPtr<VertexBuffer>> vbs;
    vbs.Push(vb);
    PODVector<unsigned> morphStarts, morphCounts;
    morphStarts.Push(0);
    morphCounts.Push(0);
    model->SetVertexBuffers(vbs, morphStarts, morphCounts);
    Vector<SharedPtr<IndexBuffer>> ibs;
    ibs.Push(ib);
    model->SetIndexBuffers(ibs);
    model->SetNumGeometries((unsigned)ranges.size());
    BoundingBox box;
    for (const MeshVertex& v : mesh.vertices)
        box.Merge(Vector3(v.position));
    for (unsigned g = 0; g < ranges.size(); ++g)
    {
        SharedPtr<Geometry> geometry(new Geometry(context));
        geometry->SetVertexBuffer(0, vb);
        geometry->SetIndexBuffer(ib);
        geometry->SetDrawRange(TRIANGLE_LIST, ranges[g][0], ranges[g][1]);
        model->SetGeometry(g, 0, geometry);
        BoundingBox part;
        for (unsigned i = ranges[g][0]; i < ranges[g][0] + ranges[g][1]; ++i)
            part.Merge(Vector3(mesh.vertices[mesh.indices[i]].position));
        model->SetGeometryCenter(g, part.Center());
    }
    model->SetBoundingBox(box);
    return model;
}

/// A material whose one technique's base pass writes depth (an occluder) or not (occlusion off).
inline Rudi3R::SharedPtr<Rudi3R::Material> MakeOccludingMaterial(Rudi3R::Context* context, bool occlusion)
{
    using namespace Rudi3R;
    SharedPtr<Material> material(new Material(context));
    SharedPtr<Technique> technique(new Technique(context));
    // A base pass that writes no depth hides nothing.
    technique->CreatePass("base")->SetDepthWrite(occlusion);
    material->SetTechnique(0, technique);
    return material;
}
