#pragma once

// Targets for the decal tests and probe, built in code over shadowed buffers (no GL needed): a square plane in y = 0
// facing up, split along one diagonal into two triangles or into a grid of cells; a latitude-longitude sphere; and a
// skinned plane whose left half follows "Bone0" and right half "Bone1". The log lines of every level are collected.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/MathDefs.h"

#include <cmath>
#include <string>
#include <vector>

/// Every log line as the log writes it ("LEVEL: text").
class DecalLogLines : public Rudi3R::Object
{
    RUDI3R_OBJECT(DecalLogLines, Rudi3R::Object)

public:
    explicit DecalLogLines(Rudi3R::Context* context) : Rudi3R::Object(context)
    {
        SubscribeToEvent(Rudi3R::E_LOGMESSAGE, RUDI3R_HANDLER(DecalLogLines, HandleLog));
    }
    std::vector<std::string> lines;

private:
    void HandleLog(Rudi3R::StringHash, Rudi3R::VariantMap& eventData)
    {
        using namespace Rudi3R;
        lines.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
    }
};

/// Interleaved vertices of one element mask, as floats (blend indices packed into one float's bytes).
struct DecalTargetMesh
{
    unsigned mask{Rudi3R::MASK_POSITION | Rudi3R::MASK_NORMAL};
    unsigned floatsPerVertex{6};
    std::vector<float> vertices;
    std::vector<unsigned short> indices;

    unsigned NumVertices() const { return (unsigned)(vertices.size() / floatsPerVertex); }

    /// A half x half square around the origin in y = 0, cells x cells quads, each split along its rising diagonal.
    void AddPlane(float half, unsigned cells)
    {
        unsigned base = NumVertices();
        for (unsigned r = 0; r <= cells; ++r)
        {
            for (unsigned c = 0; c <= cells; ++c)
            {
                float x = -half + 2 * half * c / cells, z = -half + 2 * half * r / cells;
                vertices.insert(vertices.end(), {x, 0, z, 0, 1, 0});
            }
        }
        for (unsigned r = 0; r < cells; ++r)
        {
            for (unsigned c = 0; c < cells; ++c)
            {
                unsigned i0 = base + r * (cells + 1) + c, i1 = i0 + 1, i2 = i0 + cells + 1, i3 = i2 + 1;
                for (unsigned k : {i0, i2, i3, i0, i3, i1})
                    indices.push_back((unsigned short)k);
            }
        }
    }

    /// Outward-facing, rings from the north pole (+y) down.
    void AddSphere(float radius, unsigned rings, unsigned segments)
    {
        unsigned base = NumVertices();
        for (unsigned r = 0; r <= rings; ++r)
        {
            float theta = Rudi3R::M_PI * r / rings;
            for (unsigned s = 0; s <= segments; ++s)
            {
                float phi = 2.0f * Rudi3R::M_PI * s / segments;
                float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                vertices.insert(vertices.end(), {n[0] * radius, n[1] * radius, n[2] * radius, n[0], n[1], n[2]});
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

    /// Adds weights (1 on one bone) and indices to a position-normal mesh: bone 0 for x < 0, bone 1 otherwise.
    void SkinByHalves()
    {
        std::vector<float> skinned;
        for (unsigned v = 0; v < NumVertices(); ++v)
        {
            const float* src = &vertices[v * floatsPerVertex];
            skinned.insert(skinned.end(), src, src + 6);
            skinned.insert(skinned.end(), {1, 0, 0, 0});
            unsigned char boneIndices[4] = {(unsigned char)(src[0] < 0 ? 0 : 1), 0, 0, 0};
            float packed;
            memcpy(&packed, boneIndices, 4);
            skinned.push_back(packed);
        }
        vertices.swap(skinned);
        floatsPerVertex = 11;
        mask |= Rudi3R::MASK_BLENDWEIGHTS | Rudi3R::MASK_BLENDINDICES;
    }
};

/// One model with one triangle-list geometry over the whole mesh.
inline Rudi3R::SharedPtr<Rudi3R::Model> MakeDecalTarget(Rudi3R::Context* context, const DecalTargetMesh& mesh)
{
    using namespace Rudi3R;
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetShadowed(true);
    vb->SetSize(mesh.NumVertices(), mesh.mask);
    vb->SetData(mesh.vertices.data());
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetShadowed(true);
    ib->SetSize((unsigned)mesh.indices.size(), false);
    ib->SetData(mesh.indices.data());
    SharedPtr<Model> model(new Model(context));
    Vector<SharedPtr<VertexBuffer>> vbs;
    vbs.Push(vb);
    model->SetVertexBuffers(vbs, PODVector<unsigned>{0}, PODVector<unsigned>{0});
    Vector<SharedPtr<IndexBuffer>> ibs;
    ibs.Push(ib);
    model->SetIndexBuffers(ibs);
    model->SetNumGeometries(1);
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, (unsigned)mesh.indices.size());
    model->SetGeometry(0, 0, geometry);
    BoundingBox box;
    for (unsigned v = 0; v < mesh.NumVertices(); ++v)
        box.Merge(Vector3(&mesh.vertices[v * mesh.floatsPerVertex]));
    model->SetBoundingBox(box);
    return model;
}
