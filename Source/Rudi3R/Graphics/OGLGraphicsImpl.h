#pragma once

// The OpenGL half of the device's state: whether a context is adopted, the names and binding records of the GL
// objects the device tracks. Owned by Graphics; touched only on its thread. Includes the GL loader, so only the
// OpenGL halves of the backend include it.

#include "gl_loader.h"

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class RenderSurface;

/// A cached framebuffer object and what is attached to it.
struct FrameBufferObject
{
    FrameBufferObject() : fbo_(0), depthAttachment_(nullptr), readBuffers_(0xffffffff), drawBuffers_(0xffffffff)
    {
        for (RenderSurface*& attachment : colorAttachments_)
            attachment = nullptr;
    }

    unsigned fbo_;
    RenderSurface* colorAttachments_[MAX_RENDERTARGETS];
    RenderSurface* depthAttachment_;
    unsigned readBuffers_;
    unsigned drawBuffers_;
};

class GraphicsImpl
{
public:
    GraphicsImpl()
        : context_(0), systemFBO_(0), activeTexture_(0), enabledVertexAttributes_(0), usedVertexAttributes_(0),
          instancingVertexAttributes_(0), boundFBO_(0), boundVBO_(0), boundUBO_(0), lastInstanceOffset_(0),
          fboDirty_(false), vertexBuffersDirty_(false), sRGBWrite_(false)
    {
        for (unsigned& type : textureTypes_)
            type = 0;
    }

    /// 1 while a context is adopted.
    uintptr_t context_;
    unsigned systemFBO_;
    unsigned activeTexture_;
    unsigned enabledVertexAttributes_;
    unsigned usedVertexAttributes_;
    unsigned instancingVertexAttributes_;
    unsigned boundFBO_;
    unsigned boundVBO_;
    unsigned boundUBO_;
    HashMap<unsigned long long, FrameBufferObject> frameBuffers_;
    unsigned textureTypes_[MAX_TEXTURE_UNITS];
    unsigned lastInstanceOffset_;
    bool fboDirty_;
    bool vertexBuffersDirty_;
    bool sRGBWrite_;
};

}
