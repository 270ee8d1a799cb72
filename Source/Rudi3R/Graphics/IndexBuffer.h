#pragma once

// The 16- or 32-bit vertex indices of indexed geometry in a GL element array buffer. See GPUBuffer for the shadow
// data, locks and device loss. Main thread only.

#include "Rudi3R/Graphics/GPUBuffer.h"

namespace Rudi3R
{

class IndexBuffer : public GPUBuffer
{
    RUDI3R_OBJECT(IndexBuffer, Object)

public:
    explicit IndexBuffer(Context* context, bool forceHeadless = false);
    /// Unlocks and deletes the GL object, clearing the device's bindings of it.
    ~IndexBuffer() override;

    /// 32-bit indices when largeIndices, else 16-bit.
    bool SetSize(unsigned indexCount, bool largeIndices, bool dynamic = false);

    unsigned GetIndexCount() const { return count_; }
    unsigned GetIndexSize() const { return itemSize_; }

    /// The smallest index of the range and the count of vertices up to the largest; needs shadow data and a
    /// non-empty range inside the buffer. The outputs are untouched on failure.
    bool GetUsedVertexRange(unsigned start, unsigned count, unsigned& minVertex, unsigned& vertexCount);

private:
    bool NeedsObject() const override { return count_ != 0; }
    void Bind() override;
    void Unbind() override;
};

}
