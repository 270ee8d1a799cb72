#pragma once

// One drawable piece of mesh data: up to three vertex streams, an optional index buffer, a primitive type and the
// range to draw, a level-of-detail distance, and optional raw CPU copies of the vertex and index data. Ranges are
// checked without overflow. Answers ray queries on its triangles from the raw or shadowed data. Main thread only.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class Graphics;
class Ray;
class Vector2;
class Vector3;
class IndexBuffer;
class VertexBuffer;

/// Most vertex streams a geometry has.
static const unsigned MAX_GEOMETRY_STREAMS = 3;

class Geometry : public Object
{
    RUDI3R_OBJECT(Geometry, Object)

public:
    explicit Geometry(Context* context);
    ~Geometry() override;

    bool SetNumVertexBuffers(unsigned num);
    bool SetVertexBuffer(unsigned index, VertexBuffer* buffer);
    void SetIndexBuffer(IndexBuffer* buffer);
    /// An indexed range; with getUsedVertexRange the shadowed index buffer narrows the vertex range.
    bool SetDrawRange(PrimitiveType type, unsigned indexStart, unsigned indexCount, bool getUsedVertexRange = true);
    bool SetDrawRange(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned vertexStart,
                      unsigned vertexCount, bool checkIllegal = true);
    void SetLodDistance(float distance) { lodDistance_ = distance < 0.0f ? 0.0f : distance; }
    void SetRawVertexData(const SharedArrayPtr<unsigned char>& data, const PODVector<VertexElement>& elements);
    void SetRawVertexData(const SharedArrayPtr<unsigned char>& data, unsigned elementMask);
    void SetRawIndexData(const SharedArrayPtr<unsigned char>& data, unsigned indexSize);
    void Draw(Graphics* graphics);

    const Vector<SharedPtr<VertexBuffer>>& GetVertexBuffers() const { return vertexBuffers_; }
    unsigned GetNumVertexBuffers() const { return vertexBuffers_.Size(); }
    VertexBuffer* GetVertexBuffer(unsigned index) const;
    IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }
    PrimitiveType GetPrimitiveType() const { return primitiveType_; }
    unsigned GetIndexStart() const { return indexStart_; }
    unsigned GetIndexCount() const { return indexCount_; }
    unsigned GetVertexStart() const { return vertexStart_; }
    unsigned GetVertexCount() const { return vertexCount_; }
    float GetLodDistance() const { return lodDistance_; }
    unsigned short GetBufferHash() const;
    void GetRawData(const unsigned char*& vertexData, unsigned& vertexSize, const unsigned char*& indexData,
                    unsigned& indexSize, const PODVector<VertexElement>*& elements) const;
    void GetRawDataShared(SharedArrayPtr<unsigned char>& vertexData, unsigned& vertexSize,
                          SharedArrayPtr<unsigned char>& indexData, unsigned& indexSize,
                          const PODVector<VertexElement>*& elements) const;
    /// Distance along the ray to the nearest triangle of the draw range facing it (as a triangle list whatever the
    /// primitive type), infinity when none is hit or the data has no position first. The normal is the hit
    /// triangle's unnormalised e1 x e2; the texture coordinate the first one interpolated, (0, 0) on a miss or when
    /// the vertices have none (with a warning).
    float GetHitDistance(const Ray& ray, Vector3* outNormal = nullptr, Vector2* outUV = nullptr) const;
    /// Whether the ray's origin lies inside the closed surface of the draw range's triangles.
    bool IsInside(const Ray& ray) const;
    bool IsEmpty() const { return indexCount_ == 0 && vertexCount_ == 0; }

private:
    /// Whether the index range lies inside the index buffer; logs the illegal range when not.
    bool CheckIndexRange(unsigned indexStart, unsigned indexCount) const;

    Vector<SharedPtr<VertexBuffer>> vertexBuffers_;
    SharedPtr<IndexBuffer> indexBuffer_;
    PrimitiveType primitiveType_;
    unsigned indexStart_;
    unsigned indexCount_;
    unsigned vertexStart_;
    unsigned vertexCount_;
    float lodDistance_;
    PODVector<VertexElement> rawElements_;
    SharedArrayPtr<unsigned char> rawVertexData_;
    SharedArrayPtr<unsigned char> rawIndexData_;
    unsigned rawVertexSize_;
    unsigned rawIndexSize_;
};

}
