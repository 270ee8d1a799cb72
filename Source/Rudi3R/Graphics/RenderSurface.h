#pragma once

// The render-target view of a texture: bound by the device as a colour target or depth-stencil and attached to
// its framebuffer objects. A depth-stencil texture in the packed depth-stencil format is backed by a GL render
// buffer owned here. Owned by its texture; main thread only. (The viewports a surface renders belong to the render
// pipeline, which this engine does not have yet.)

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class Texture;

class RenderSurface : public RefCounted
{
public:
    explicit RenderSurface(Texture* parentTexture);
    ~RenderSurface() override;

    void SetUpdateMode(RenderSurfaceUpdateMode mode) { updateMode_ = mode; }
    void SetLinkedRenderTarget(RenderSurface* renderTarget);
    void SetLinkedDepthStencil(RenderSurface* depthStencil);
    void QueueUpdate() { updateQueued_ = true; }
    void ResetUpdateQueued() { updateQueued_ = false; }
    bool CreateRenderBuffer(unsigned width, unsigned height, unsigned format);
    void OnDeviceLost();
    void Release();

    Texture* GetParentTexture() const { return parentTexture_; }
    int GetWidth() const;
    int GetHeight() const;
    TextureUsage GetUsage() const;
    RenderSurfaceUpdateMode GetUpdateMode() const { return updateMode_; }
    RenderSurface* GetLinkedRenderTarget() const { return linkedRenderTarget_; }
    RenderSurface* GetLinkedDepthStencil() const { return linkedDepthStencil_; }
    bool IsUpdateQueued() const { return updateQueued_; }
    unsigned GetRenderBuffer() const { return renderBuffer_; }
    unsigned GetTarget() const { return target_; }
    void SetTarget(unsigned target) { target_ = target; }

private:
    /// Takes this surface out of the device's bindings and cached framebuffers.
    void Detach();

    Texture* parentTexture_;
    unsigned renderBuffer_;
    unsigned target_;
    WeakPtr<RenderSurface> linkedRenderTarget_;
    WeakPtr<RenderSurface> linkedDepthStencil_;
    RenderSurfaceUpdateMode updateMode_;
    bool updateQueued_;
};

}
