#pragma once

// The render-target view of a texture: bound by the device as a colour target or depth-stencil and attached to
// its framebuffer objects. A depth-stencil texture in the packed depth-stencil format is backed by a GL render
// buffer owned here. Owned by its texture, which it knows weakly: a surface a script still holds after its texture
// has gone answers a null parent and a zero size. Holds the viewports the renderer draws into it when it updates
// (at most MAX_RENDERER_VIEWPORTS slots: the index comes from scripts). Main thread only.

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class Graphics;
class Texture;
class Viewport;

class RenderSurface : public RefCounted
{
public:
    explicit RenderSurface(Texture* parentTexture);
    ~RenderSurface() override;

    /// A count past MAX_RENDERER_VIEWPORTS is refused with an error; removed slots release their viewports.
    void SetNumViewports(unsigned num);
    /// Grows the list to index + 1 (new slots empty); an index past the limit is refused with an error.
    void SetViewport(unsigned index, Viewport* viewport);
    void SetUpdateMode(RenderSurfaceUpdateMode mode) { updateMode_ = mode; }
    void SetLinkedRenderTarget(RenderSurface* renderTarget);
    void SetLinkedDepthStencil(RenderSurface* depthStencil);
    void QueueUpdate() { updateQueued_ = true; }
    void ResetUpdateQueued() { updateQueued_ = false; }
    bool CreateRenderBuffer(unsigned width, unsigned height, unsigned format);
    void OnDeviceLost();
    void Release();

    Texture* GetParentTexture() const { return parentTexture_.Get(); }
    unsigned GetNumViewports() const { return viewports_.Size(); }
    /// Null for an index out of range.
    Viewport* GetViewport(unsigned index) const;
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
    /// The parent texture's device; null once the texture has gone.
    Graphics* GetGraphics() const;
    /// Takes this surface out of the device's bindings and cached framebuffers.
    void Detach();

    WeakPtr<Texture> parentTexture_;
    unsigned renderBuffer_;
    unsigned target_;
    Vector<SharedPtr<Viewport>> viewports_;
    WeakPtr<RenderSurface> linkedRenderTarget_;
    WeakPtr<RenderSurface> linkedDepthStencil_;
    RenderSurfaceUpdateMode updateMode_;
    bool updateQueued_;
};

/// What a texture does with a surface it lets go of: the surface leaves the device's bindings and framebuffers at
/// once, since a script may hold it past the texture (which it could no longer reach the device through).
inline void DropRenderSurface(SharedPtr<RenderSurface>& surface)
{
    if (!surface)
        return;
    surface->Release();
    surface.Reset();
}

}
