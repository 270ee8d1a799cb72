#pragma once

// The OpenGL half of the device's state: whether a context is adopted, the names and binding records of the GL
// objects the device tracks. Owned by Graphics; touched only on its thread. Includes the GL loader, so only the
// OpenGL halves of the backend include it.

#include "gl_loader.h"

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Pair.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class ConstantBuffer;
class Texture2D;
class RenderSurface;
class ShaderProgram;
class ShaderVariation;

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
    /// Both defined where the program and buffer types are complete.
    GraphicsImpl();
    ~GraphicsImpl();

    /// 1 while a context is adopted.
    uintptr_t context_;
    unsigned systemFBO_;
    unsigned activeTexture_;
    unsigned enabledVertexAttributes_;
    unsigned usedVertexAttributes_;
    unsigned instancingVertexAttributes_;
    /// The current program's attribute locations, or null.
    const HashMap<unsigned, unsigned>* vertexAttributes_;
    unsigned boundFBO_;
    unsigned boundVBO_;
    unsigned boundUBO_;
    HashMap<unsigned long long, FrameBufferObject> frameBuffers_;
    /// Depth-stencil textures made for colour targets without one, by size.
    HashMap<unsigned, SharedPtr<Texture2D>> depthTextures_;
    unsigned textureTypes_[MAX_TEXTURE_UNITS];
    HashMap<unsigned, SharedPtr<ConstantBuffer>> allConstantBuffers_;
    ConstantBuffer* constantBuffers_[MAX_CONSTANT_BUFFERS];
    PODVector<ConstantBuffer*> dirtyConstantBuffers_;
    unsigned lastInstanceOffset_;
    ShaderProgram* shaderProgram_;
    HashMap<Pair<ShaderVariation*, ShaderVariation*>, SharedPtr<ShaderProgram>> shaderPrograms_;
    bool fboDirty_;
    bool vertexBuffersDirty_;
    bool sRGBWrite_;
};

}
