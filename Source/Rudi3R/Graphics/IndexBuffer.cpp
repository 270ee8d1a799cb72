/*
 * Sizes an index buffer, binds it through the graphics device and scans its shadow copy for the
 * vertices that a range of indices spans. Storage, locking and the GL object are left to
 * GPUBuffer, which gets the buffer target and the error texts from the constructor.
 */
#include "Rudi3R/Graphics/IndexBuffer.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/IO/Log.h"

#include "gl_loader.h"

#include <cstring>

namespace Rudi3R
{

namespace
{

// Filled by position, so the strings must keep the order of the members of GPUBufferMessages.
const GPUBufferMessages indexMessages = {
    "Null pointer for index buffer data",
    "Index size not defined, can not set index buffer data",
    "Index size not defined, can not lock index buffer",
    "Illegal range for setting new index buffer data",
    "Index buffer data assignment while device is lost",
    "Index buffer already locked",
    "Illegal range for locking index buffer",
    "Index buffer creation while device is lost",
    "Failed to create index buffer",
};

}

IndexBuffer::IndexBuffer(Context* context, bool forceHeadless)
    : GPUBuffer(context, forceHeadless, GL_ELEMENT_ARRAY_BUFFER, indexMessages)
{
}

IndexBuffer::~IndexBuffer()
{
    // Called here because in the base destructor virtual calls such as Unbind() would no longer
    // reach this class.
    Release();
}

bool IndexBuffer::SetSize(unsigned indexCount, bool largeIndices, bool dynamic)
{
    // A lock taken at the old size must end before the size changes.
    Unlock();
    unsigned indexSize = largeIndices ? sizeof(unsigned) : sizeof(unsigned short);
    if (!CheckSize(indexCount, indexSize))
        return false;
    return Resize(indexCount, indexSize, dynamic);
}

void IndexBuffer::Bind()
{
    graphics_->SetIndexBuffer(this);
}

void IndexBuffer::Unbind()
{
    // Another buffer that is bound stays bound.
    if (graphics_->GetIndexBuffer() == this)
        graphics_->SetIndexBuffer(nullptr);
}

bool IndexBuffer::GetUsedVertexRange(unsigned start, unsigned count, unsigned& minVertex, unsigned& vertexCount)
{
    unsigned char* data = GetShadowData();
    if (!data)
    {
        RUDI3R_LOGERROR("Used vertex range can only be queried from an index buffer with shadow data");
        return false;
    }
    // Subtracting avoids the wrap of start + count: 10 + 4294967290 would come out as 4 and pass.
    if (!count || start > count_ || count > count_ - start)
    {
        RUDI3R_LOGERROR("Illegal index range for querying used vertices");
        return false;
    }

    // Opposite extremes, so the first index read replaces the minimum; the range is known not to
    // be empty.
    unsigned minIndex = ~0u;
    unsigned maxIndex = 0;
    for (unsigned i = start; i < start + count; ++i)
    {
        unsigned index;
        if (itemSize_ == sizeof(unsigned))
            memcpy(&index, data + (size_t)i * 4, 4);
        else
        {
            unsigned short shortIndex;
            memcpy(&shortIndex, data + (size_t)i * 2, 2);
            index = shortIndex;
        }
        if (index < minIndex)
            minIndex = index;
        if (index > maxIndex)
            maxIndex = index;
    }
    minVertex = minIndex;
    // Indices 5, 9, 7 give a minimum of 5 and a count of 5; the unused 6 and 8 are counted too.
    vertexCount = maxIndex - minIndex + 1;
    return true;
}

}
