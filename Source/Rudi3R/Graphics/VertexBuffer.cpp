/*
 * Keeps the vertex layout of a GL array buffer and answers questions about it, while the base
 * class GPUBuffer handles size checks and storage. A layout is a list of elements from which byte
 * offsets, the vertex size and a legacy bit mask are derived in one pass, so the three agree.
 * SetSize goes through that pass before it resizes the storage, and a legacy mask is first turned
 * into an element list to take the same path. The lookups then search the stored list, or one the
 * caller supplies, from front to back.
 */
#include "Rudi3R/Graphics/VertexBuffer.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/IO/Log.h"

#include "gl_loader.h"

namespace Rudi3R
{

namespace
{

// The texts are matched to the fields of GPUBufferMessages by position, so their order must follow
// that struct.
const GPUBufferMessages vertexMessages = {
    "Null pointer for vertex buffer data",
    "Vertex elements not defined, can not set vertex buffer data",
    "Vertex elements not defined, can not lock vertex buffer",
    "Illegal range for setting new vertex buffer data",
    "Vertex buffer data assignment while device is lost",
    "Vertex buffer already locked",
    "Illegal range for locking vertex buffer",
    "Vertex buffer creation while device is lost",
    "Failed to create vertex buffer",
};

// Offset 0 belongs to the first element of a vertex, so a missing element needs a value no real
// offset takes.
const unsigned NO_ELEMENT = 0xffffffff;

}

VertexBuffer::VertexBuffer(Context* context, bool forceHeadless)
    : GPUBuffer(context, forceHeadless, GL_ARRAY_BUFFER, vertexMessages), elementMask_(0)
{
    // With the element list still empty this sets the mask and the vertex size to 0.
    UpdateOffsets(elements_, elementMask_, itemSize_);
}

VertexBuffer::~VertexBuffer()
{
    // Called here while the object is still a VertexBuffer; from the base destructor, virtual
    // calls would no longer reach this class.
    Release();
}

bool VertexBuffer::SetSize(unsigned vertexCount, const PODVector<VertexElement>& elements, bool dynamic)
{
    // Comes before the checks, so even a refused call ends a lock that was held.
    Unlock();
    // The new layout is worked out on a copy, so a refused element or size leaves the stored
    // layout as it was.
    PODVector<VertexElement> newElements = elements;
    unsigned newMask = 0;
    unsigned newSize = 0;
    for (const VertexElement& element : newElements)
    {
        if ((unsigned)element.type_ >= MAX_VERTEX_ELEMENT_TYPES ||
            (unsigned)element.semantic_ >= MAX_VERTEX_ELEMENT_SEMANTICS)
        {
            // Outside the tables: no size can be computed for it.
            RUDI3R_LOGERROR(messages_.createFailed);
            return false;
        }
    }
    UpdateOffsets(newElements, newMask, newSize);
    if (!CheckSize(vertexCount, newSize))
        return false;
    // From here on the new layout stays in place whatever Resize returns.
    elements_ = newElements;
    elementMask_ = newMask;
    return Resize(vertexCount, newSize, dynamic);
}

bool VertexBuffer::SetSize(unsigned vertexCount, unsigned elementMask, bool dynamic)
{
    return SetSize(vertexCount, GetElements(elementMask), dynamic);
}

// Packs the elements in list order without padding and overwrites the offsets they came with:
// sizes of 12, 12 and 8 bytes give offsets 0, 12 and 24 and a vertex size of 32. The type indexes
// the size table, so it must have been checked before.
void VertexBuffer::UpdateOffsets(PODVector<VertexElement>& elements, unsigned& elementMask, unsigned& vertexSize) const
{
    unsigned offset = 0;
    elementMask = 0;
    for (VertexElement& element : elements)
    {
        element.offset_ = offset;
        offset += ELEMENT_TYPESIZES[element.type_];
        for (unsigned bit = 0; bit < MAX_LEGACY_VERTEX_ELEMENTS; ++bit)
        {
            const VertexElement& legacy = LEGACY_VERTEXELEMENTS[bit];
            // A bit is set only when type, semantic and index all match. An element without a
            // legacy counterpart still adds to the vertex size but leaves no trace in the mask.
            if (element.type_ == legacy.type_ && element.semantic_ == legacy.semantic_ &&
                element.index_ == legacy.index_)
                elementMask |= 1u << bit;
        }
    }
    vertexSize = offset;
}

void VertexBuffer::Bind()
{
    graphics_->SetVBO(object_);
}

void VertexBuffer::Unbind()
{
    for (unsigned i = 0; i < MAX_VERTEX_STREAMS; ++i)
    {
        // Detaches the buffer from the device's vertex streams before the GL binding is cleared
        // below, so no stream goes on naming it.
        if (graphics_->GetVertexBuffer(i) == this)
            graphics_->SetVertexBuffer(nullptr);
    }
    graphics_->SetVBO(0);
}

// Ignores the element type: the first element with this semantic and index is returned, or null.
const VertexElement* VertexBuffer::GetElement(VertexElementSemantic semantic, unsigned char index) const
{
    for (const VertexElement& element : elements_)
    {
        if (element.semantic_ == semantic && element.index_ == index)
            return &element;
    }
    return nullptr;
}

const VertexElement* VertexBuffer::GetElement(VertexElementType type, VertexElementSemantic semantic,
                                              unsigned char index) const
{
    return GetElement(elements_, type, semantic, index);
}

unsigned VertexBuffer::GetElementOffset(VertexElementSemantic semantic, unsigned char index) const
{
    const VertexElement* element = GetElement(semantic, index);
    // Callers must compare with 0xffffffff before using the result as an offset.
    return element ? element->offset_ : NO_ELEMENT;
}

unsigned VertexBuffer::GetElementOffset(VertexElementType type, VertexElementSemantic semantic,
                                        unsigned char index) const
{
    return GetElementOffset(elements_, type, semantic, index);
}

// The pointer returned points into the list passed in, so it holds only as long as that list lives
// and is not changed.
const VertexElement* VertexBuffer::GetElement(const PODVector<VertexElement>& elements, VertexElementType type,
                                              VertexElementSemantic semantic, unsigned char index)
{
    for (const VertexElement& element : elements)
    {
        if (element.type_ == type && element.semantic_ == semantic && element.index_ == index)
            return &element;
    }
    return nullptr;
}

bool VertexBuffer::HasElement(const PODVector<VertexElement>& elements, VertexElementType type,
                              VertexElementSemantic semantic, unsigned char index)
{
    return GetElement(elements, type, semantic, index) != nullptr;
}

unsigned VertexBuffer::GetElementOffset(const PODVector<VertexElement>& elements, VertexElementType type,
                                        VertexElementSemantic semantic, unsigned char index)
{
    const VertexElement* element = GetElement(elements, type, semantic, index);
    return element ? element->offset_ : NO_ELEMENT;
}

// The elements come out in table order, lowest bit first: mask 5 gives entries 0 and 2. Bits
// beyond the table are ignored, and a mask of 0 gives an empty list.
PODVector<VertexElement> VertexBuffer::GetElements(unsigned elementMask)
{
    PODVector<VertexElement> elements;
    for (unsigned bit = 0; bit < MAX_LEGACY_VERTEX_ELEMENTS; ++bit)
    {
        if (elementMask & (1u << bit))
            elements.Push(LEGACY_VERTEXELEMENTS[bit]);
    }
    return elements;
}

// Adds up the sizes of the types without reading the stored offsets, so it also works on a list
// that has not been through UpdateOffsets.
unsigned VertexBuffer::GetVertexSize(const PODVector<VertexElement>& elements)
{
    unsigned size = 0;
    for (const VertexElement& element : elements)
        size += ELEMENT_TYPESIZES[element.type_];
    return size;
}

unsigned VertexBuffer::GetVertexSize(unsigned elementMask)
{
    return GetVertexSize(GetElements(elementMask));
}

}
