/*
 * Ties a texture to the graphics device as a colour or depth-stencil target, optionally with a
 * renderbuffer of its own. Size, usage and the device itself are read through the parent texture,
 * so a surface without a parent reports zero size and makes no GL calls. CreateRenderBuffer frees
 * the previous buffer through Release. OnDeviceLost, and Release while the device is alive, go
 * through Detach so that target slots and cached framebuffer records stop pointing at the surface.
 */
#include "Rudi3R/Graphics/RenderSurface.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Graphics/Viewport.h"

#include "gl_loader.h"

namespace Rudi3R
{

RenderSurface::RenderSurface(Texture* parentTexture)
    : parentTexture_(parentTexture), renderBuffer_(0), target_(GL_TEXTURE_2D), updateMode_(SURFACE_UPDATEVISIBLE),
      updateQueued_(false)
{
}

RenderSurface::~RenderSurface()
{
    Release();
}

void RenderSurface::SetNumViewports(unsigned num)
{
    ResizeViewportSlots(viewports_, num);
}

void RenderSurface::SetViewport(unsigned index, Viewport* viewport)
{
    SetViewportSlot(viewports_, index, viewport);
}

Viewport* RenderSurface::GetViewport(unsigned index) const
{
    return index < viewports_.Size() ? viewports_[index].Get() : nullptr;
}

void RenderSurface::SetLinkedRenderTarget(RenderSurface* renderTarget)
{
    // A link to the surface itself is ignored and the earlier link stays; null clears the link.
    if (renderTarget != this)
        linkedRenderTarget_ = renderTarget;
}

void RenderSurface::SetLinkedDepthStencil(RenderSurface* depthStencil)
{
    if (depthStencil != this)
        linkedDepthStencil_ = depthStencil;
}

int RenderSurface::GetWidth() const
{
    Texture* parent = parentTexture_.Get();
    return parent ? parent->GetWidth() : 0;
}

int RenderSurface::GetHeight() const
{
    Texture* parent = parentTexture_.Get();
    return parent ? parent->GetHeight() : 0;
}

TextureUsage RenderSurface::GetUsage() const
{
    Texture* parent = parentTexture_.Get();
    return parent ? parent->GetUsage() : TEXTURE_STATIC;
}

bool RenderSurface::CreateRenderBuffer(unsigned width, unsigned height, unsigned format)
{
    Graphics* graphics = GetGraphics();
    if (!graphics || graphics->IsDeviceLost())
        return false;
    // The old buffer has to go first, because generating a new one overwrites the name held here.
    Release();
    // The extension's functions where the context lists it (core contexts of this driver do), else the core ones.
    if (!glGenRenderbuffersEXT)
    {
        glGenRenderbuffers(1, &renderBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, format, (GLsizei)width, (GLsizei)height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    else
    {
        glGenRenderbuffersEXT(1, &renderBuffer_);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderBuffer_);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, (GLsizei)width, (GLsizei)height);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    }
    return true;
}

Graphics* RenderSurface::GetGraphics() const
{
    Texture* parent = parentTexture_.Get();
    return parent ? parent->GetGraphics() : nullptr;
}

// Uses the device without a null check, so callers test GetGraphics first, as Release and
// OnDeviceLost do. The active slots are reset before the cached framebuffers are cleaned.
void RenderSurface::Detach()
{
    Graphics* graphics = GetGraphics();
    for (unsigned i = 0; i < MAX_RENDERTARGETS; ++i)
    {
        if (graphics->GetRenderTarget(i) == this)
            graphics->ResetRenderTarget(i);
    }
    if (graphics->GetDepthStencil() == this)
        graphics->ResetDepthStencil();
    graphics->CleanupRenderSurface(this);
}

void RenderSurface::OnDeviceLost()
{
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return;
    Detach();
    // The GL object went with the context, so its name is only forgotten, not deleted.
    renderBuffer_ = 0;
}

void RenderSurface::Release()
{
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return;
    if (!graphics->IsDeviceLost())
    {
        Detach();
        if (renderBuffer_)
        {
            // Same test as in CreateRenderBuffer, so a buffer is deleted by the function family
            // that made it.
            if (!glDeleteRenderbuffersEXT)
                glDeleteRenderbuffers(1, &renderBuffer_);
            else
                glDeleteRenderbuffersEXT(1, &renderBuffer_);
        }
    }
    renderBuffer_ = 0;
}

}
