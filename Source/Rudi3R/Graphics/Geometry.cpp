/*
 * Holds what one draw needs and answers ray queries on the same triangles. The setters store
 * streams, index buffer and raw arrays; SetDrawRange then checks a range against them, so the
 * buffers have to be set first, and replacing one later does not recheck the stored range. Draw
 * hands the stored state to the device, while the ray queries take their bytes through
 * GetRawDataShared, which prefers raw data to the buffers' shadow copies.
 */
#include "Rudi3R/Graphics/Geometry.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Ray.h"

namespace Rudi3R
{

Geometry::Geometry(Context* context)
    : Object(context), primitiveType_(TRIANGLE_LIST), indexStart_(0), indexCount_(0), vertexStart_(0),
      vertexCount_(0), lodDistance_(0.0f), rawVertexSize_(0), rawIndexSize_(0)
{
    // One empty stream exists from the start, so SetVertexBuffer(0, ...) works without sizing the
    // list first.
    SetNumVertexBuffers(1);
}

Geometry::~Geometry() = default;

bool Geometry::SetNumVertexBuffers(unsigned num)
{
    if (num > MAX_GEOMETRY_STREAMS)
    {
        RUDI3R_LOGERROR("Too many vertex streams");
        return false;
    }
    // Shrinking drops the references held by the streams cut off.
    vertexBuffers_.Resize(num);
    return true;
}

bool Geometry::SetVertexBuffer(unsigned index, VertexBuffer* buffer)
{
    if (index >= vertexBuffers_.Size())
    {
        RUDI3R_LOGERROR("Stream index out of bounds");
        return false;
    }
    vertexBuffers_[index] = buffer;
    return true;
}

void Geometry::SetIndexBuffer(IndexBuffer* buffer)
{
    indexBuffer_ = buffer;
}

VertexBuffer* Geometry::GetVertexBuffer(unsigned index) const
{
    return index < vertexBuffers_.Size() ? vertexBuffers_[index].Get() : nullptr;
}

// The caller has to make sure there is an index buffer, as it is used here without a test.
bool Geometry::CheckIndexRange(unsigned indexStart, unsigned indexCount) const
{
    unsigned total = indexBuffer_->GetIndexCount();
    // Subtracting instead of adding keeps huge counts from wrapping. With 100 indices, start 90
    // and count 10 pass, as 10 <= 10. Start 90 and count 4294967290 would add up to 84 and seem to
    // fit, but are refused here.
    if (indexStart <= total && indexCount <= total - indexStart)
        return true;
    RUDI3R_LOGERROR("Illegal draw range " + String(indexStart) + " to " + String(indexStart + indexCount - 1) +
                    ", index buffer has " + String(total) + " indices");
    return false;
}

bool Geometry::SetDrawRange(PrimitiveType type, unsigned indexStart, unsigned indexCount, bool getUsedVertexRange)
{
    if (!indexBuffer_ && !rawIndexData_)
    {
        RUDI3R_LOGERROR("Null index buffer and no raw index data, can not define indexed draw range");
        return false;
    }
    // Raw index data carries no length, so a range over raw data alone goes unchecked.
    if (indexBuffer_ && !CheckIndexRange(indexStart, indexCount))
        return false;

    // Nothing is stored before the checks have passed, so a refused call leaves the previous range
    // in force.
    primitiveType_ = type;
    indexStart_ = indexStart;
    indexCount_ = indexCount;
    if (!indexCount)
    {
        // The vertex count has to be zeroed too: Draw turns to a non-indexed draw when the index
        // count is 0 and the vertex count is not.
        vertexStart_ = 0;
        vertexCount_ = 0;
        return true;
    }
    // The whole first stream is the fallback range, used when narrowing is not wanted or not
    // possible.
    vertexStart_ = 0;
    vertexCount_ = vertexBuffers_.Size() && vertexBuffers_[0] ? vertexBuffers_[0]->GetVertexCount() : 0;
    if (getUsedVertexRange && indexBuffer_)
    {
        // Worked on copies, so a failed query leaves the fallback untouched. If the indices touch
        // only vertices 200 to 259 of 1000, the range becomes start 200, count 60.
        unsigned minVertex = vertexStart_;
        unsigned count = vertexCount_;
        if (indexBuffer_->GetUsedVertexRange(indexStart_, indexCount_, minVertex, count))
        {
            vertexStart_ = minVertex;
            vertexCount_ = count;
        }
    }
    return true;
}

// Stores the vertex range as given; checkIllegal concerns the index range only.
bool Geometry::SetDrawRange(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned vertexStart,
                            unsigned vertexCount, bool checkIllegal)
{
    if (indexBuffer_)
    {
        if (checkIllegal && !CheckIndexRange(indexStart, indexCount))
            return false;
    }
    else if (!rawIndexData_)
    {
        // With no indices of either kind the index range is cleared, which makes this the way to
        // set a non-indexed range.
        indexStart = 0;
        indexCount = 0;
    }
    primitiveType_ = type;
    indexStart_ = indexStart;
    indexCount_ = indexCount;
    vertexStart_ = vertexStart;
    vertexCount_ = vertexCount;
    return true;
}

void Geometry::SetRawVertexData(const SharedArrayPtr<unsigned char>& data, const PODVector<VertexElement>& elements)
{
    rawVertexData_ = data;
    rawElements_ = elements;
    // The stride is worked out from the elements, so they have to describe the array's layout
    // completely.
    rawVertexSize_ = VertexBuffer::GetVertexSize(elements);
}

void Geometry::SetRawVertexData(const SharedArrayPtr<unsigned char>& data, unsigned elementMask)
{
    SetRawVertexData(data, VertexBuffer::GetElements(elementMask));
}

void Geometry::SetRawIndexData(const SharedArrayPtr<unsigned char>& data, unsigned indexSize)
{
    rawIndexData_ = data;
    rawIndexSize_ = indexSize;
}

void Geometry::Draw(Graphics* graphics)
{
    // Raw arrays are not drawn: only the buffers reach the device.
    if (indexBuffer_ && indexCount_)
    {
        graphics->SetIndexBuffer(indexBuffer_);
        graphics->SetVertexBuffers(vertexBuffers_);
        graphics->Draw(primitiveType_, indexStart_, indexCount_, vertexStart_, vertexCount_);
    }
    else if (vertexCount_)
    {
        graphics->SetVertexBuffers(vertexBuffers_);
        graphics->Draw(primitiveType_, vertexStart_, vertexCount_);
    }
}

// Adds the low 16 bits of each buffer's address and keeps 16 bits of the sum: 0xfff0 + 0x0020
// gives 0x0010. Different buffers can share a hash and stream order does not change it, so equal
// hashes do not prove equal buffers.
unsigned short Geometry::GetBufferHash() const
{
    unsigned hash = 0;
    for (const SharedPtr<VertexBuffer>& buffer : vertexBuffers_)
        hash += (unsigned)(size_t)buffer.Get() & 0xffff;
    hash += (unsigned)(size_t)indexBuffer_.Get() & 0xffff;
    return (unsigned short)hash;
}

void Geometry::GetRawData(const unsigned char*& vertexData, unsigned& vertexSize, const unsigned char*& indexData,
                          unsigned& indexSize, const PODVector<VertexElement>*& elements) const
{
    SharedArrayPtr<unsigned char> vertices, indices;
    GetRawDataShared(vertices, vertexSize, indices, indexSize, elements);
    // The arrays stay owned by the geometry or its buffers.
    vertexData = vertices.Get();
    indexData = indices.Get();
}

// Vertices and indices are chosen separately, so raw vertices may be paired with shadowed indices.
// The elements pointer refers into this geometry or its first buffer and must not outlive them.
void Geometry::GetRawDataShared(SharedArrayPtr<unsigned char>& vertexData, unsigned& vertexSize,
                                SharedArrayPtr<unsigned char>& indexData, unsigned& indexSize,
                                const PODVector<VertexElement>*& elements) const
{
    if (rawVertexData_)
    {
        vertexData = rawVertexData_;
        vertexSize = rawVertexSize_;
        elements = &rawElements_;
    }
    else if (vertexBuffers_.Size() && vertexBuffers_[0])
    {
        vertexData = vertexBuffers_[0]->GetShadowDataShared();
        vertexSize = vertexBuffers_[0]->GetVertexSize();
        elements = &vertexBuffers_[0]->GetElements();
    }
    else
    {
        vertexData.Reset();
        vertexSize = 0;
        elements = nullptr;
    }

    if (rawIndexData_)
    {
        indexData = rawIndexData_;
        indexSize = rawIndexSize_;
    }
    else if (indexBuffer_)
    {
        indexData = indexBuffer_->GetShadowDataShared();
        indexSize = indexData ? indexBuffer_->GetIndexSize() : 0;
    }
    else
    {
        indexData.Reset();
        indexSize = 0;
    }
}

float Geometry::GetHitDistance(const Ray& ray, Vector3* outNormal, Vector2* outUV) const
{
    const unsigned char* vertexData;
    const unsigned char* indexData;
    unsigned vertexSize;
    unsigned indexSize;
    const PODVector<VertexElement>* elements;
    GetRawData(vertexData, vertexSize, indexData, indexSize, elements);
    if (!vertexData || !elements)
        return M_INFINITY;
    // The position has to sit at offset 0 because the ray test gets only the array and its stride,
    // with no position offset.
    const VertexElement* position = VertexBuffer::GetElement(*elements, TYPE_VECTOR3, SEM_POSITION);
    if (!position || position->offset_ != 0)
        return M_INFINITY;

    const VertexElement* uv = VertexBuffer::GetElement(*elements, TYPE_VECTOR2, SEM_TEXCOORD);
    unsigned uvOffset = uv ? uv->offset_ : 0;
    if (outUV && !uv)
    {
        RUDI3R_LOGWARNING("Illegal GetHitDistance call: UV return requested on vertex buffer without UV coords");
        *outUV = Vector2::ZERO;
        // Clears only the local pointer, so the ray test skips the coordinates while the caller
        // still reads (0, 0).
        outUV = nullptr;
    }

    if (indexData)
        return ray.HitDistance(vertexData, vertexSize, indexData, indexSize, indexStart_, indexCount_, outNormal,
                               outUV, uvOffset);
    return ray.HitDistance(vertexData, vertexSize, vertexStart_, vertexCount_, outNormal, outUV, uvOffset);
}

bool Geometry::IsInside(const Ray& ray) const
{
    const unsigned char* vertexData;
    const unsigned char* indexData;
    unsigned vertexSize;
    unsigned indexSize;
    const PODVector<VertexElement>* elements;
    GetRawData(vertexData, vertexSize, indexData, indexSize, elements);
    // Without vertex bytes on the CPU the question cannot be answered, and the origin counts as
    // outside.
    if (!vertexData)
        return false;
    if (indexData)
        return ray.InsideGeometry(vertexData, vertexSize, indexData, indexSize, indexStart_, indexCount_);
    return ray.InsideGeometry(vertexData, vertexSize, vertexStart_, vertexCount_);
}

}
