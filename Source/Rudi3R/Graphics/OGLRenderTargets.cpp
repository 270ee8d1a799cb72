// Texture units and render targets on OpenGL: binding textures, the framebuffer objects cached by size and
// leading format and completed lazily before a clear or draw, automatic depth-stencil textures, and copies of the
// default framebuffer into textures.

#include "Rudi3R/Graphics/Graphics.h"

#include "Rudi3R/Graphics/GPUObject.h"
#include "Rudi3R/Graphics/OGLGraphicsImpl.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture2D.h"

namespace Rudi3R
{

// Binds a texture to a unit, or empties the unit for null, and skips the GL calls when textures_
// already holds the same pointer. The comparison comes after the backup is swapped in, so a null
// backup simply empties the unit.
void Graphics::SetTexture(unsigned index, Texture* texture)
{
    if (index >= MAX_TEXTURE_UNITS || !impl_->context_)
        return;
    // The texture being rendered into cannot be sampled: its backup stands in.
    if (texture && renderTargets_[0] && renderTargets_[0]->GetParentTexture() == texture)
        texture = texture->GetBackupTexture();

    if (texture != textures_[index])
    {
        if (impl_->activeTexture_ != index)
        {
            glActiveTexture(GL_TEXTURE0 + index);
            impl_->activeTexture_ = index;
        }
        if (texture)
        {
            // GL keeps a separate binding for each target of a unit. When the new texture has
            // another target, the old one is unbound first, so that a unit never holds two kinds
            // at once and textureTypes_ can describe it with one value.
            unsigned target = texture->GetTarget();
            if (impl_->textureTypes_[index] && impl_->textureTypes_[index] != target)
                glBindTexture(impl_->textureTypes_[index], 0);
            glBindTexture(target, texture->GetGPUObjectName());
            impl_->textureTypes_[index] = target;
            if (texture->GetParametersDirty())
                texture->UpdateParameters();
        }
        else if (impl_->textureTypes_[index])
        {
            glBindTexture(impl_->textureTypes_[index], 0);
            impl_->textureTypes_[index] = 0;
        }
        textures_[index] = texture;
    }
    else if (texture && texture->GetParametersDirty())
    {
        // The texture is already in place but its parameters changed. They apply to the texture
        // bound on the active unit, so the unit is selected and the texture bound again before the
        // update.
        if (impl_->activeTexture_ != index)
        {
            glActiveTexture(GL_TEXTURE0 + index);
            impl_->activeTexture_ = index;
        }
        glBindTexture(texture->GetTarget(), texture->GetGPUObjectName());
        texture->UpdateParameters();
    }
}

// Binds the texture to unit 0 so that it can be modified. Unlike SetTexture it neither swaps in
// the backup nor skips a repeated bind, so it also reaches a texture that is the current render
// target. The texture must not be null. Callers in this file empty unit 0 afterwards with
// SetTexture(0, nullptr).
void Graphics::SetTextureForUpdate(Texture* texture)
{
    if (!impl_->context_)
        return;
    if (impl_->activeTexture_ != 0)
    {
        glActiveTexture(GL_TEXTURE0);
        impl_->activeTexture_ = 0;
    }
    unsigned target = texture->GetTarget();
    if (impl_->textureTypes_[0] && impl_->textureTypes_[0] != target)
        glBindTexture(impl_->textureTypes_[0], 0);
    glBindTexture(target, texture->GetGPUObjectName());
    impl_->textureTypes_[0] = target;
    textures_[0] = texture;
}

void Graphics::SetDefaultTextureFilterMode(TextureFilterMode mode)
{
    if (mode == defaultTextureFilterMode_)
        return;
    defaultTextureFilterMode_ = mode;
    // Nothing is sent to GL here: the textures are only marked, and each picks up the new mode
    // when SetTexture or PrepareFramebuffer next meets it.
    SetTextureParametersDirty();
}

void Graphics::SetTextureAnisotropy(unsigned level)
{
    if (level == textureAnisotropy_)
        return;
    textureAnisotropy_ = level;
    SetTextureParametersDirty();
}

void Graphics::SetTextureParametersDirty()
{
    // The lock keeps the list of GPU objects stable during the walk. The list also holds objects
    // that are not textures, such as shader programs, which the cast filters out.
    MutexLock lock(gpuObjectMutex_);
    for (GPUObject* object : gpuObjects_)
    {
        Texture* texture = dynamic_cast<Texture*>(object);
        if (texture)
            texture->SetParametersDirty();
    }
}

void Graphics::SetRenderTarget(unsigned index, RenderSurface* renderTarget)
{
    if (index >= MAX_RENDERTARGETS || renderTarget == renderTargets_[index])
        return;
    // The slot is filled before the texture units are searched. SetTexture guards only against the
    // texture of target 0, so this loop is what takes the textures of the higher targets off the
    // units.
    renderTargets_[index] = renderTarget;
    if (renderTarget)
    {
        Texture* parent = renderTarget->GetParentTexture();
        for (unsigned i = 0; i < MAX_TEXTURE_UNITS; ++i)
        {
            if (textures_[i] == parent)
                SetTexture(i, parent->GetBackupTexture());
        }
    }
    impl_->fboDirty_ = true;
}

void Graphics::SetRenderTarget(unsigned index, Texture2D* texture)
{
    SetRenderTarget(index, texture ? texture->GetRenderSurface() : nullptr);
}

void Graphics::ResetRenderTarget(unsigned index)
{
    if (index < MAX_RENDERTARGETS && renderTargets_[index])
    {
        renderTargets_[index] = nullptr;
        impl_->fboDirty_ = true;
    }
}

void Graphics::ResetRenderTargets()
{
    for (unsigned i = 0; i < MAX_RENDERTARGETS; ++i)
        ResetRenderTarget(i);
    // Runs after the colour targets are cleared. With target 0 still set, SetDepthStencil would
    // answer null by choosing an automatic depth texture instead of none.
    ResetDepthStencil();
    SetViewport(IntRect(0, 0, width_, height_));
}

void Graphics::ResetDepthStencil()
{
    // The cast picks the RenderSurface overload; a bare nullptr would fit the Texture2D one
    // equally well.
    SetDepthStencil((RenderSurface*)nullptr);
}

void Graphics::SetDepthStencil(RenderSurface* depthStencil)
{
    // A colour target without a depth-stencil gets one of its size, unless it is larger than the mode.
    if (!depthStencil && renderTargets_[0])
    {
        int width = renderTargets_[0]->GetWidth();
        int height = renderTargets_[0]->GetHeight();
        if (width <= width_ && height <= height_)
        {
            // Width goes in the upper 16 bits and height in the lower 16, so 800 x 600 gives
            // 0x03200258. Targets of equal size therefore share one depth texture.
            unsigned key = ((unsigned)width << 16) | (unsigned)height;
            HashMap<unsigned, SharedPtr<Texture2D>>::Iterator i = impl_->depthTextures_.Find(key);
            if (i != impl_->depthTextures_.End())
                depthStencil = i->second_->GetRenderSurface();
            else
            {
                SharedPtr<Texture2D> depthTexture(new Texture2D(context_));
                depthTexture->SetSize(width, height, GetDepthStencilFormat(), TEXTURE_DEPTHSTENCIL);
                // The map's shared pointer keeps the texture alive after the local one goes out of
                // scope, and later requests for this size find it here.
                impl_->depthTextures_[key] = depthTexture;
                depthStencil = depthTexture->GetRenderSurface();
            }
        }
    }
    if (depthStencil != depthStencil_)
    {
        depthStencil_ = depthStencil;
        impl_->fboDirty_ = true;
    }
}

void Graphics::SetDepthStencil(Texture2D* texture)
{
    SetDepthStencil(texture ? texture->GetRenderSurface() : nullptr);
}

IntVector2 Graphics::GetRenderTargetDimensions() const
{
    // Colour target 0 decides the size, then the depth-stencil, and the size of the mode is used
    // when neither is set. PrepareFramebuffer builds its cache key from this result.
    if (renderTargets_[0])
        return IntVector2(renderTargets_[0]->GetWidth(), renderTargets_[0]->GetHeight());
    if (depthStencil_)
        return IntVector2(depthStencil_->GetWidth(), depthStencil_->GetHeight());
    return IntVector2(width_, height_);
}

void Graphics::MarkFBODirty()
{
    impl_->fboDirty_ = true;
}

void Graphics::BindFramebuffer(unsigned fbo)
{
    if (gl3Support)
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    else
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
}

void Graphics::BindColorAttachment(unsigned index, unsigned target, unsigned object)
{
    // An array texture attaches one layer (layer 0); the 2D call is an invalid operation on it.
    if (target == GL_TEXTURE_2D_ARRAY && gl3Support)
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index, object, 0, 0);
    else if (gl3Support)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index, target, object, 0);
    else
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + index, target, object, 0);
}

// Object 0 detaches whatever is attached at that point, here and in the other attachment
// functions.
void Graphics::BindDepthAttachment(unsigned object, bool isRenderBuffer)
{
    BindDepthStencilAttachment(GL_DEPTH_ATTACHMENT, object, isRenderBuffer);
}

void Graphics::BindStencilAttachment(unsigned object, bool isRenderBuffer)
{
    BindDepthStencilAttachment(GL_STENCIL_ATTACHMENT, object, isRenderBuffer);
}

void Graphics::BindDepthStencilAttachment(unsigned attachment, unsigned object, bool isRenderBuffer)
{
    // The extension's attachment points have the same values as the core ones.
    if (gl3Support)
    {
        if (isRenderBuffer)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, object);
        else
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, object, 0);
    }
    else if (isRenderBuffer)
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, object);
    else
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, object, 0);
}

void Graphics::SetSRGBWrite(bool enable)
{
    // The last value sent is remembered, so repeated calls cost no GL work. PrepareFramebuffer
    // calls this on each run, because the setting belongs to the context and not to a framebuffer
    // object.
    if (!sRGBWriteSupport_ || enable == impl_->sRGBWrite_)
        return;
    if (enable)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    impl_->sRGBWrite_ = enable;
}

// Makes GL match the current targets. With no target set it returns to the system framebuffer;
// otherwise it finds or creates the object for this size and format, then changes only the draw
// buffers and attachments that differ from the object's record. It does not test the dirty flag
// itself, only clears it.
void Graphics::PrepareFramebuffer()
{
    impl_->fboDirty_ = false;
    if (!renderTargets_[0] && !renderTargets_[1] && !renderTargets_[2] && !renderTargets_[3] && !depthStencil_)
    {
        if (impl_->boundFBO_ != impl_->systemFBO_)
        {
            BindFramebuffer(impl_->systemFBO_);
            impl_->boundFBO_ = impl_->systemFBO_;
        }
        SetSRGBWrite(sRGB_);
        return;
    }

    IntVector2 size = GetRenderTargetDimensions();
    // The leading surface supplies the format for the key: target 0 if set, else the first colour
    // target that is, else the depth-stencil. With only target 2 and a depth-stencil set, target 2
    // leads.
    RenderSurface* leading = renderTargets_[0] ? renderTargets_[0] : depthStencil_;
    for (unsigned i = 0; !renderTargets_[0] && i < MAX_RENDERTARGETS; ++i)
    {
        if (renderTargets_[i])
        {
            leading = renderTargets_[i];
            break;
        }
    }
    unsigned long long format = leading->GetParentTexture()->GetFormat();
    // Format in the upper 32 bits, then 16 bits each for width and height, so both sizes must stay
    // below 65536. GL_RGBA8 (0x8058) at 1024 x 512 gives 0x0000805804000200.
    unsigned long long key = (format << 32) | ((unsigned)size.x_ << 16) | (unsigned)size.y_;
    HashMap<unsigned long long, FrameBufferObject>::Iterator i = impl_->frameBuffers_.Find(key);
    if (i == impl_->frameBuffers_.End())
    {
        FrameBufferObject newFbo;
        if (gl3Support)
            glGenFramebuffers(1, &newFbo.fbo_);
        else
            glGenFramebuffersEXT(1, &newFbo.fbo_);
        i = impl_->frameBuffers_.Insert(MakePair(key, newFbo));
    }
    FrameBufferObject& fbo = i->second_;
    if (impl_->boundFBO_ != fbo.fbo_)
    {
        BindFramebuffer(fbo.fbo_);
        impl_->boundFBO_ = fbo.fbo_;
    }
    // The read buffer is state of the framebuffer object, so setting it once per object is enough.
    // With GL_NONE, an object that has only a depth attachment does not depend on a colour
    // attachment for reading.
    if (fbo.readBuffers_ != 0)
    {
        glReadBuffer(GL_NONE);
        fbo.readBuffers_ = 0;
    }

    unsigned drawBuffers = 0;
    for (unsigned j = 0; j < MAX_RENDERTARGETS; ++j)
    {
        if (renderTargets_[j])
            drawBuffers |= 1u << j;
    }
    // The mask has one bit per colour target. Targets 0 and 2 give mask 5 and a packed list of
    // attachments 0 and 2, so the second fragment output goes to attachment 2.
    if (drawBuffers != fbo.drawBuffers_)
    {
        GLenum list[MAX_RENDERTARGETS];
        GLsizei count = 0;
        for (unsigned j = 0; j < MAX_RENDERTARGETS; ++j)
        {
            if (renderTargets_[j])
                list[count++] = GL_COLOR_ATTACHMENT0 + j;
        }
        // Without colour targets, as in a depth-only pass, drawing to colour is switched off for
        // this object.
        if (count)
            glDrawBuffers(count, list);
        else
            glDrawBuffer(GL_NONE);
        fbo.drawBuffers_ = drawBuffers;
    }

    for (unsigned j = 0; j < MAX_RENDERTARGETS; ++j)
    {
        RenderSurface* target = renderTargets_[j];
        if (target)
        {
            Texture* texture = target->GetParentTexture();
            // Pending parameters are applied through unit 0 before the texture is rendered into.
            // The unit is then emptied, so the texture is not bound for sampling while it is a
            // target.
            if (texture->GetParametersDirty())
            {
                SetTextureForUpdate(texture);
                texture->UpdateParameters();
                SetTexture(0, nullptr);
            }
            // Attachments are compared by surface pointer, not by GL name. A surface whose GL
            // object is replaced must therefore be removed from the records through
            // CleanupRenderSurface, or this test would take the stale attachment for the current
            // one.
            if (fbo.colorAttachments_[j] != target)
            {
                // An array texture is attached through its own target, which makes
                // BindColorAttachment choose the layer call. Other textures use the target stored
                // in the surface, GL_TEXTURE_2D unless it was changed.
                unsigned attachTarget =
                    texture->GetTarget() == GL_TEXTURE_2D_ARRAY ? GL_TEXTURE_2D_ARRAY : target->GetTarget();
                BindColorAttachment(j, attachTarget, texture->GetGPUObjectName());
                fbo.colorAttachments_[j] = target;
            }
        }
        else if (fbo.colorAttachments_[j])
        {
            BindColorAttachment(j, GL_TEXTURE_2D, 0);
            fbo.colorAttachments_[j] = nullptr;
        }
    }

    if (depthStencil_)
    {
        Texture* texture = depthStencil_->GetParentTexture();
        bool hasStencil = texture->GetFormat() == GL_DEPTH24_STENCIL8;
        unsigned renderBuffer = depthStencil_->GetRenderBuffer();
        // A surface with a renderbuffer attaches that; only without one is the parent texture
        // attached, and only then do its parameters matter.
        if (!renderBuffer)
        {
            if (texture->GetParametersDirty())
            {
                SetTextureForUpdate(texture);
                texture->UpdateParameters();
                SetTexture(0, nullptr);
            }
            if (fbo.depthAttachment_ != depthStencil_)
            {
                BindDepthAttachment(texture->GetGPUObjectName(), false);
                // A format without stencil attaches object 0, which removes a stencil left over
                // from the previous depth surface.
                BindStencilAttachment(hasStencil ? texture->GetGPUObjectName() : 0, false);
                fbo.depthAttachment_ = depthStencil_;
            }
        }
        else if (fbo.depthAttachment_ != depthStencil_)
        {
            BindDepthAttachment(renderBuffer, true);
            BindStencilAttachment(hasStencil ? renderBuffer : 0, true);
            fbo.depthAttachment_ = depthStencil_;
        }
    }
    else if (fbo.depthAttachment_)
    {
        BindDepthAttachment(0, false);
        BindStencilAttachment(0, false);
        fbo.depthAttachment_ = nullptr;
    }

    if (renderTargets_[0])
        SetSRGBWrite(renderTargets_[0]->GetParentTexture()->GetSRGB());
    else
        SetSRGBWrite(sRGB_);
}

void Graphics::CleanupFramebuffers()
{
    if (impl_->context_)
    {
        // The system framebuffer is bound before the deletions, because deleting a bound object
        // makes GL fall back to framebuffer 0, which need not be systemFBO_.
        BindFramebuffer(impl_->systemFBO_);
        impl_->boundFBO_ = impl_->systemFBO_;
        impl_->fboDirty_ = true;
        for (HashMap<unsigned long long, FrameBufferObject>::Iterator i = impl_->frameBuffers_.Begin();
             i != impl_->frameBuffers_.End(); ++i)
        {
            if (gl3Support)
                glDeleteFramebuffers(1, &i->second_.fbo_);
            else
                glDeleteFramebuffersEXT(1, &i->second_.fbo_);
        }
    }
    else
        impl_->boundFBO_ = 0;
    impl_->frameBuffers_.Clear();
}

// Removes a surface from each cached framebuffer that refers to it. Without this, the records
// would keep a pointer to a surface that is being released or recreated.
void Graphics::CleanupRenderSurface(RenderSurface* surface)
{
    if (!surface)
        return;
    PrepareDraw();
    if (impl_->frameBuffers_.Empty())
        return;
    // Without a context the objects are gone with it: only the records are cleared.
    bool withGL = impl_->context_ != 0;
    // Follows the real GL binding during the walk while boundFBO_ keeps the original one, so an
    // object is bound only when it has something to detach and the original can be restored at the
    // end.
    unsigned current = impl_->boundFBO_;
    for (HashMap<unsigned long long, FrameBufferObject>::Iterator i = impl_->frameBuffers_.Begin();
         i != impl_->frameBuffers_.End(); ++i)
    {
        FrameBufferObject& fbo = i->second_;
        for (unsigned j = 0; j < MAX_RENDERTARGETS; ++j)
        {
            if (fbo.colorAttachments_[j] != surface)
                continue;
            if (withGL && current != fbo.fbo_)
            {
                BindFramebuffer(fbo.fbo_);
                current = fbo.fbo_;
            }
            if (withGL)
                BindColorAttachment(j, GL_TEXTURE_2D, 0);
            fbo.colorAttachments_[j] = nullptr;
            // No mask built from a few targets has all bits set, so the next PrepareFramebuffer
            // for this object sends its draw buffers again.
            fbo.drawBuffers_ = 0xffffffff;
        }
        if (fbo.depthAttachment_ == surface)
        {
            if (withGL && current != fbo.fbo_)
            {
                BindFramebuffer(fbo.fbo_);
                current = fbo.fbo_;
            }
            if (withGL)
            {
                BindDepthAttachment(0, false);
                BindStencilAttachment(0, false);
            }
            fbo.depthAttachment_ = nullptr;
        }
    }
    if (withGL && current != impl_->boundFBO_)
        BindFramebuffer(impl_->boundFBO_);
}

bool Graphics::ResolveToTexture(Texture2D* destination, const IntRect& viewport)
{
    if (!destination || !destination->GetRenderSurface() || !impl_->context_)
        return false;
    IntRect rect = viewport;
    // An empty or inverted rectangle is widened to one pixel before clamping, so (0, 0, 0, 0)
    // copies a single pixel.
    if (rect.right_ <= rect.left_)
        rect.right_ = rect.left_ + 1;
    if (rect.bottom_ <= rect.top_)
        rect.bottom_ = rect.top_ + 1;
    rect.left_ = Clamp(rect.left_, 0, width_);
    rect.top_ = Clamp(rect.top_, 0, height_);
    rect.right_ = Clamp(rect.right_, 0, width_);
    rect.bottom_ = Clamp(rect.bottom_, 0, height_);

    ResetRenderTargets();
    SetTextureForUpdate(destination);
    // The rectangle counts rows from the top while GL counts from the bottom. With a height of
    // 600, top 100 and bottom 300, the copy starts at GL row 300 and takes 200 rows into the
    // destination's origin.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rect.left_, height_ - rect.bottom_, rect.Width(), rect.Height());
    SetTexture(0, nullptr);
    return true;
}

}
