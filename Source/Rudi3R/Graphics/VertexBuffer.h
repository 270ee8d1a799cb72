#pragma once

// A block of vertices in a GL array buffer, described by a list of vertex elements whose offsets follow the list
// order. See GPUBuffer for the shadow data, locks and device loss. Main thread only.

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Graphics/GPUBuffer.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class VertexBuffer : public GPUBuffer
{
    RUDI3R_OBJECT(VertexBuffer, Object)

public:
    explicit VertexBuffer(Context* context, bool forceHeadless = false);
    /// Unlocks and deletes the GL object, clearing the device's bindings of it.
    ~VertexBuffer() override;

    bool SetSize(unsigned vertexCount, const PODVector<VertexElement>& elements, bool dynamic = false);
    bool SetSize(unsigned vertexCount, unsigned elementMask, bool dynamic = false);

    unsigned GetVertexCount() const { return count_; }
    unsigned GetVertexSize() const { return itemSize_; }
    const PODVector<VertexElement>& GetElements() const { return elements_; }
    unsigned GetElementMask() const { return elementMask_; }

    const VertexElement* GetElement(VertexElementSemantic semantic, unsigned char index = 0) const;
    const VertexElement* GetElement(VertexElementType type, VertexElementSemantic semantic,
                                    unsigned char index = 0) const;
    bool HasElement(VertexElementSemantic semantic, unsigned char index = 0) const
    {
        return GetElement(semantic, index) != nullptr;
    }
    bool HasElement(VertexElementType type, VertexElementSemantic semantic, unsigned char index = 0) const
    {
        return GetElement(type, semantic, index) != nullptr;
    }
    /// The element's offset, or all bits set when absent.
    unsigned GetElementOffset(VertexElementSemantic semantic, unsigned char index = 0) const;
    unsigned GetElementOffset(VertexElementType type, VertexElementSemantic semantic, unsigned char index = 0) const;

    static const VertexElement* GetElement(const PODVector<VertexElement>& elements, VertexElementType type,
                                           VertexElementSemantic semantic, unsigned char index = 0);
    static bool HasElement(const PODVector<VertexElement>& elements, VertexElementType type,
                           VertexElementSemantic semantic, unsigned char index = 0);
    static unsigned GetElementOffset(const PODVector<VertexElement>& elements, VertexElementType type,
                                     VertexElementSemantic semantic, unsigned char index = 0);
    /// The legacy elements of the mask's bits 0 to 13, lowest bit first.
    static PODVector<VertexElement> GetElements(unsigned elementMask);
    static unsigned GetVertexSize(const PODVector<VertexElement>& elements);
    static unsigned GetVertexSize(unsigned elementMask);

private:
    bool NeedsObject() const override { return count_ && elementMask_; }
    void Bind() override;
    void Unbind() override;
    /// Offsets in list order (never aligned), the legacy mask of exact matches, and the vertex size.
    void UpdateOffsets(PODVector<VertexElement>& elements, unsigned& elementMask, unsigned& vertexSize) const;

    PODVector<VertexElement> elements_;
    unsigned elementMask_;
};

}
