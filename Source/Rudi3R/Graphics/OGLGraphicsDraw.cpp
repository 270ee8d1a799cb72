// Drawing on OpenGL: the vertex attribute setup that PrepareDraw runs when the buffers or the program changed, the
// draw calls with their statistics, instancing divisors and the clip plane.

#include "Rudi3R/Graphics/Graphics.h"

#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/OGLGraphicsImpl.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Math/Plane.h"

namespace Rudi3R
{

namespace
{

// The two tables are read side by side by vertex element type: entry 3 is GL_FLOAT with 3
// components. A new type needs an entry in both, at the same index.
const GLenum glElementTypes[] = {GL_INT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE};
const GLint glElementComponents[] = {1, 1, 2, 3, 4, 4, 4};
static_assert(sizeof(glElementTypes) / sizeof(glElementTypes[0]) == MAX_VERTEX_ELEMENT_TYPES, "one per type");

// Twelve elements give 4 triangles as a list, 6 lines as a line list, 10 triangles as a strip or
// fan and 11 segments as a line strip, where each element after the first few adds a primitive. A
// type not listed is drawn as a fan. The primitive count feeds only the statistics.
void GetGLPrimitiveType(unsigned elementCount, PrimitiveType type, unsigned& primitiveCount, GLenum& glPrimitiveType)
{
    switch (type)
    {
    case TRIANGLE_LIST:
        primitiveCount = elementCount / 3;
        glPrimitiveType = GL_TRIANGLES;
        break;
    case LINE_LIST:
        primitiveCount = elementCount / 2;
        glPrimitiveType = GL_LINES;
        break;
    case POINT_LIST:
        primitiveCount = elementCount;
        glPrimitiveType = GL_POINTS;
        break;
    case TRIANGLE_STRIP:
        primitiveCount = elementCount - 2;
        glPrimitiveType = GL_TRIANGLE_STRIP;
        break;
    case LINE_STRIP:
        primitiveCount = elementCount - 1;
        glPrimitiveType = GL_LINE_STRIP;
        break;
    case TRIANGLE_FAN:
    default:
        primitiveCount = elementCount - 2;
        glPrimitiveType = GL_TRIANGLE_FAN;
        break;
    }
}

}

void Graphics::SetVertexAttribDivisor(unsigned location, unsigned divisor)
{
    if (!instancingSupport_)
        return;
    if (gl3Support)
        glVertexAttribDivisor(location, divisor);
    else
        glVertexAttribDivisorARB(location, divisor);
}

// Points the program's attribute locations at the matching elements of the bound vertex buffers.
// The bit masks in impl_ mirror which locations GL has enabled and which have a divisor, so those
// calls are made only on a change, while the pointers of matched elements are set anew on each
// run.
void Graphics::SetupVertexAttributes()
{
    unsigned assigned = 0;
    if (impl_->vertexAttributes_)
    {
        for (int stream = MAX_VERTEX_STREAMS - 1; stream >= 0; --stream)
        {
            VertexBuffer* buffer = vertexBuffers_[stream];
            if (!buffer || !buffer->GetGPUObjectName() || buffer->GetElements().Empty())
                continue;
            const PODVector<VertexElement>& elements = buffer->GetElements();
            for (const VertexElement& element : elements)
            {
                // The key holds the semantic in the low 16 bits and the index above them: semantic
                // 3 with index 1 is 3 | 65536 = 65539. The map has to be filled with the same
                // packing. An element the program doesn't use is passed over.
                HashMap<unsigned, unsigned>::ConstIterator i =
                    impl_->vertexAttributes_->Find((unsigned)element.semantic_ | ((unsigned)element.index_ << 16));
                if (i == impl_->vertexAttributes_->End())
                    continue;
                unsigned location = i->second_;
                unsigned bit = 1u << location;
                // A higher stream wins.
                if (assigned & bit)
                    continue;
                assigned |= bit;
                if (!(impl_->enabledVertexAttributes_ & bit))
                {
                    glEnableVertexAttribArray(location);
                    impl_->enabledVertexAttributes_ |= bit;
                }
                size_t dataOffset = element.offset_;
                if (element.perInstance_)
                {
                    // Instance data can start partway into its buffer: with lastInstanceOffset_
                    // 10, a vertex size of 64 and an element offset of 16, the first read is at 16
                    // + 640 = 656.
                    dataOffset += (size_t)impl_->lastInstanceOffset_ * buffer->GetVertexSize();
                    if (!(impl_->instancingVertexAttributes_ & bit))
                    {
                        SetVertexAttribDivisor(location, 1);
                        impl_->instancingVertexAttributes_ |= bit;
                    }
                }
                else if (impl_->instancingVertexAttributes_ & bit)
                {
                    // A location last used for instancing would otherwise keep advancing once per
                    // instance instead of once per vertex.
                    SetVertexAttribDivisor(location, 0);
                    impl_->instancingVertexAttributes_ &= ~bit;
                }
                // glVertexAttribPointer captures the buffer bound at the time of the call, so the
                // bind has to come first.
                SetVBO(buffer->GetGPUObjectName());
                // Only TYPE_UBYTE4_NORM is normalised, so its byte 255 reaches the shader as 1.0;
                // the plain byte type delivers 255.0.
                glVertexAttribPointer(location, glElementComponents[element.type_], glElementTypes[element.type_],
                                      element.type_ == TYPE_UBYTE4_NORM ? GL_TRUE : GL_FALSE,
                                      (GLsizei)buffer->GetVertexSize(), reinterpret_cast<const void*>(dataOffset));
            }
        }
    }

    // These locations were switched on earlier but aren't used by the current program: enabled
    // 1011 with used 0011 leaves 1000, and the loop switches off location 3. It ends as soon as no
    // bits are left.
    unsigned disable = impl_->enabledVertexAttributes_ & ~impl_->usedVertexAttributes_;
    for (unsigned location = 0; disable; ++location, disable >>= 1)
    {
        if (disable & 1)
        {
            glDisableVertexAttribArray(location);
            impl_->enabledVertexAttributes_ &= ~(1u << location);
        }
    }
    impl_->vertexBuffersDirty_ = false;
}

void Graphics::Draw(PrimitiveType type, unsigned vertexStart, unsigned vertexCount)
{
    if (!vertexCount || !impl_->context_)
        return;
    PrepareDraw();
    unsigned primitiveCount;
    GLenum glPrimitiveType;
    GetGLPrimitiveType(vertexCount, type, primitiveCount, glPrimitiveType);
    glDrawArrays(glPrimitiveType, (GLint)vertexStart, (GLsizei)vertexCount);
    numPrimitives_ += primitiveCount;
    ++numBatches_;
}

// Callers have to check CanDrawIndexed first, since indexBuffer_ is used here without a null test.
// GL takes the start as a byte offset into the index buffer, passed as a pointer: index 6 with
// 2-byte indices is offset 12.
Graphics::IndexedDraw Graphics::PrepareIndexedDraw(PrimitiveType type, unsigned indexStart, unsigned indexCount)
{
    PrepareDraw();
    IndexedDraw draw;
    unsigned indexSize = indexBuffer_->GetIndexSize();
    GetGLPrimitiveType(indexCount, type, draw.primitiveCount, draw.mode);
    draw.indexType = indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    draw.offset = reinterpret_cast<const void*>((size_t)indexStart * indexSize);
    return draw;
}

bool Graphics::CanDrawIndexed(unsigned indexCount) const
{
    return indexCount && indexBuffer_ && indexBuffer_->GetGPUObjectName() && impl_->context_;
}

void Graphics::Draw(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned minVertex,
                    unsigned vertexCount)
{
    if (!CanDrawIndexed(indexCount))
        return;
    IndexedDraw draw = PrepareIndexedDraw(type, indexStart, indexCount);
    glDrawElements(draw.mode, (GLsizei)indexCount, draw.indexType, draw.offset);
    numPrimitives_ += draw.primitiveCount;
    ++numBatches_;
}

void Graphics::Draw(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned baseVertexIndex,
                    unsigned minVertex, unsigned vertexCount)
{
    if (!gl3Support || !CanDrawIndexed(indexCount))
        return;
    IndexedDraw draw = PrepareIndexedDraw(type, indexStart, indexCount);
    // GL adds baseVertexIndex to each index it fetches: index 5 with a base of 100 reads vertex
    // 105. Meshes can so share one vertex buffer while their indices start from 0.
    glDrawElementsBaseVertex(draw.mode, (GLsizei)indexCount, draw.indexType, draw.offset, (GLint)baseVertexIndex);
    numPrimitives_ += draw.primitiveCount;
    ++numBatches_;
}

void Graphics::DrawInstanced(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned minVertex,
                             unsigned vertexCount, unsigned instanceCount)
{
    if (!instancingSupport_ || !CanDrawIndexed(indexCount))
        return;
    IndexedDraw draw = PrepareIndexedDraw(type, indexStart, indexCount);
    if (gl3Support)
        glDrawElementsInstanced(draw.mode, (GLsizei)indexCount, draw.indexType, draw.offset, (GLsizei)instanceCount);
    else
        glDrawElementsInstancedARB(draw.mode, (GLsizei)indexCount, draw.indexType, draw.offset,
                                   (GLsizei)instanceCount);
    // Every instance counts towards the primitives, though the call is one batch: 36 triangle-list
    // indices in 10 instances add 10 * 12 = 120.
    numPrimitives_ += instanceCount * draw.primitiveCount;
    ++numBatches_;
}

void Graphics::DrawInstanced(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned baseVertexIndex,
                             unsigned minVertex, unsigned vertexCount, unsigned instanceCount)
{
    if (!gl3Support || !instancingSupport_ || !CanDrawIndexed(indexCount))
        return;
    IndexedDraw draw = PrepareIndexedDraw(type, indexStart, indexCount);
    glDrawElementsInstancedBaseVertex(draw.mode, (GLsizei)indexCount, draw.indexType, draw.offset,
                                      (GLsizei)instanceCount, (GLint)baseVertexIndex);
    numPrimitives_ += instanceCount * draw.primitiveCount;
    ++numBatches_;
}

void Graphics::SetClipPlane(bool enable, const Plane& clipPlane, const Matrix3x4& view, const Matrix4& projection)
{
    if (!impl_->context_)
        return;
    if (enable != useClipPlane_)
    {
        if (enable)
            glEnable(GL_CLIP_PLANE0);
        else
            glDisable(GL_CLIP_PLANE0);
        useClipPlane_ = enable;
    }
    if (!enable)
        return;
    // The product applies the view first and the projection second, which puts the plane in clip
    // space. clipPlane_ keeps its last value while clipping is off.
    Matrix4 viewProj = projection * view;
    clipPlane_ = clipPlane.Transformed(viewProj).ToVector4();
    // Core profiles have no glClipPlane; there the plane stays in clipPlane_, and the vertex
    // shader has to write the clip distance itself.
    if (!gl3Support)
    {
        GLdouble planeData[4] = {clipPlane_.x_, clipPlane_.y_, clipPlane_.z_, clipPlane_.w_};
        glClipPlane(GL_CLIP_PLANE0, planeData);
    }
}

}
