/*
 * Creates, fills, reads back and frees a two-dimensional GL texture, including ones used as render
 * targets or wrapped around an outside GL object. SetSize records size, format and usage and then
 * calls Create, which releases the old object and makes new storage; the SetData methods fill it
 * level by level. Loading is split: BeginLoad decodes the image and finds its parameters, and
 * EndLoad applies them and uploads. object_, externalObject_ and readFbo_ together decide what
 * Release must delete.
 */
#include "Rudi3R/Graphics/Texture2D.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

#include "gl_loader.h"

#include <vector>

namespace Rudi3R
{

Texture2D::Texture2D(Context* context) : Texture(context), externalObject_(false)
{
    target_ = GL_TEXTURE_2D;
}

Texture2D::~Texture2D()
{
    Release();
}

void Texture2D::RegisterObject(Context* context)
{
    context->RegisterFactory<Texture2D>();
}

// Sets the texture up anew, so earlier contents are lost. Bad dimensions are refused before
// anything changes. A lost device still gives true with no object made, which is why SetData for
// images also tests object_.
bool Texture2D::SetSize(int width, int height, unsigned format, TextureUsage usage)
{
    if (width <= 0 || height <= 0)
    {
        RUDI3R_LOGERROR("Zero or negative texture dimensions");
        return false;
    }
    DropRenderSurface(renderSurface_);
    usage_ = usage;
    if (usage == TEXTURE_RENDERTARGET || usage == TEXTURE_DEPTHSTENCIL)
    {
        // Render targets and depth textures start with clamped edges, nearest filtering and one
        // level. These replace earlier settings, so a caller who wants others must set them after
        // SetSize.
        renderSurface_ = new RenderSurface(this);
        addressModes_[COORD_U] = ADDRESS_CLAMP;
        addressModes_[COORD_V] = ADDRESS_CLAMP;
        filterMode_ = FILTER_NEAREST;
        requestedLevels_ = 1;
        parametersDirty_ = true;
        if (usage == TEXTURE_RENDERTARGET)
            SubscribeToEvent(E_RENDERSURFACEUPDATE, RUDI3R_HANDLER(Texture2D, HandleRenderSurfaceUpdate));
        else
            UnsubscribeFromEvent(E_RENDERSURFACEUPDATE);
    }
    else
        UnsubscribeFromEvent(E_RENDERSURFACEUPDATE);

    width_ = width;
    height_ = height;
    format_ = format;
    // Create takes its size and format from the fields, so they must be stored before this call.
    return Create();
}

bool Texture2D::Create()
{
    Release();
    Graphics* graphics = GetGraphics();
    if (!graphics || !width_ || !height_)
        return false;
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING("Texture creation while device is lost");
        return true;
    }
    // Comes after Release, which gives back this texture's earlier share of the budget.
    if (!TakeStorageBudget(1))
        return false;

    unsigned internalFormat = GetInternalFormat();
    // This format is backed by a render buffer on the surface, not by a texture: object_ stays 0,
    // and without a render surface there is nowhere to put it.
    if (internalFormat == Graphics::GetDepthStencilFormat())
    {
        if (!renderSurface_)
            return false;
        return renderSurface_->CreateRenderBuffer((unsigned)width_, (unsigned)height_, internalFormat);
    }

    glGenTextures(1, &object_);
    graphics->SetTextureForUpdate(this);
    bool success = true;
    // Compressed textures get no storage here; it comes with the first whole-level upload in
    // SetData.
    if (!IsCompressed())
    {
        // Discards an older error, so that the check after the allocation does not blame this call
        // for it.
        glGetError();
        glTexImage2D(target_, 0, (GLint)internalFormat, width_, height_, 0, GetExternalFormat(format_),
                     GetDataType(format_), nullptr);
        if (glGetError() != GL_NO_ERROR)
        {
            RUDI3R_LOGERROR("Failed to create texture");
            success = false;
        }
    }
    // The level count is settled before UpdateParameters, which picks the mip filter from it.
    // Limiting GL to levels_ - 1 keeps a short chain usable: one level gives a maximum of 0.
    levels_ = CheckMaxLevels(width_, height_, requestedLevels_);
    glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, (GLint)levels_ - 1);
    UpdateParameters();
    graphics->SetTexture(0, nullptr);
    return success;
}

bool Texture2D::SetData(unsigned level, int x, int y, int width, int height, const void* data)
{
    // CheckUpload may round x and y down to a block edge, so the values used below can differ from
    // those passed in. A pending upload counts as success, since a reload is due after the device
    // returns.
    UploadCheck check = CheckUpload(level, data, x, y, 0, width, height, 1, "No texture created, can not set data",
                                    "Texture data assignment while device is lost");
    if (check != UPLOAD_READY)
        return check == UPLOAD_PENDING;
    Graphics* graphics = GetGraphics();
    int levelWidth = GetLevelWidth(level);
    int levelHeight = GetLevelHeight(level);
    graphics->SetTextureForUpdate(this);
    bool wholeLevel = x == 0 && y == 0 && width == levelWidth && height == levelHeight;
    unsigned internalFormat = GetInternalFormat();
    if (IsCompressed())
    {
        GLsizei size = (GLsizei)GetDataSize(width, height);
        // Writing the whole level also allocates it, for the base level too, because Create left
        // compressed textures without storage. A partial write needs a level that already exists.
        if (wholeLevel)
            glCompressedTexImage2D(target_, (GLint)level, internalFormat, width, height, 0, size, data);
        else
            glCompressedTexSubImage2D(target_, (GLint)level, x, y, width, height, internalFormat, size, data);
    }
    // Creation made the base level's storage: the base level is written into it rather than allocated again
    // (the camera's planes go up every frame). Other levels get their storage when first written.
    else if (wholeLevel && level != 0)
        glTexImage2D(target_, (GLint)level, (GLint)internalFormat, width, height, 0, GetExternalFormat(format_),
                     GetDataType(format_), data);
    else
        glTexSubImage2D(target_, (GLint)level, x, y, width, height, GetExternalFormat(format_), GetDataType(format_),
                        data);
    graphics->SetTexture(0, nullptr);
    return true;
}

// Sizes the texture to fit the image and uploads its levels, less those the quality setting skips.
// Both paths end by recording the memory used, so a failure on the way leaves the old figure in
// place.
bool Texture2D::SetData(Image* image, bool useAlpha)
{
    if (!image)
    {
        RUDI3R_LOGERROR("Null image, can not set data");
        return false;
    }
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return false;
    unsigned memoryUse = sizeof(Texture2D);

    if (image->IsCompressed())
    {
        unsigned format = graphics->GetFormat(image->GetCompressedFormat());
        // Format 0 means the hardware cannot take this compression, so the levels are unpacked to
        // RGBA on the CPU.
        bool decompress = format == 0;
        if (decompress)
            format = Graphics::GetRGBAFormat();
        unsigned levels = image->GetNumCompressedLevels();
        if (!levels)
            return false;
        int width = image->GetWidth();
        int height = image->GetHeight();
        unsigned skip = GetCompressedSkip(levels, width, height);
        // Level 0 of the texture is the first level kept: 512x256 with a skip of 1 becomes
        // 256x128.
        width >>= skip;
        height >>= skip;
        // Must come before SetSize, whose Create call reads the requested count.
        SetNumLevels(Max(levels - skip, 1u));
        // A size that cannot be set (or an object that cannot be made) is a failure.
        if (!SetSize(width, height, format, TEXTURE_STATIC) || !object_)
            return false;
        if (!UploadCompressedLevels(image, levels, skip, decompress,
                [this](unsigned level, int w, int h, const void* data) { SetData(level, 0, 0, w, h, data); }, memoryUse))
            return false;
        SetMemoryUse(memoryUse);
        return true;
    }

    unsigned components = 0;
    SharedPtr<Image> current = PrepareImage(image, useAlpha, components);
    if (!current)
        return false;
    unsigned format = GetFormatForComponents(components, useAlpha);
    // format_ still belongs to the previous contents here. If those were compressed, the requested
    // count came from that image's own levels and should not limit this one. After SetSize the old
    // format could no longer be seen.
    if (IsCompressed() && requestedLevels_ > 1)
        requestedLevels_ = 0;
    if (!SetSize(current->GetWidth(), current->GetHeight(), format, TEXTURE_STATIC) || !object_)
        return false;
    for (unsigned i = 0; i < levels_; ++i)
    {
        SetData(i, 0, 0, current->GetWidth(), current->GetHeight(), current->GetData());
        // A 256x256 RGBA image adds 262144 bytes, its next level 65536.
        memoryUse += current->GetWidth() * current->GetHeight() * components;
        // The next level is built only if one is still to be uploaded, so the last pass cannot
        // fail for lack of a smaller image.
        if (i + 1 < levels_)
        {
            current = current->GetNextLevel();
            if (!current)
                return false;
        }
    }
    SetMemoryUse(memoryUse);
    return true;
}

bool Texture2D::GetData(unsigned level, void* dest) const
{
    return ReadLevel(target_, level, dest);
}

// Reads part of the base level through a framebuffer, without fetching the whole level. right_ and
// bottom_ are exclusive, so they may equal the texture size. Compressed textures are refused.
bool Texture2D::GetData(const IntRect& rect, void* dest) const
{
    Graphics* graphics = GetGraphics();
    if (!object_ || !graphics || !dest || IsCompressed() || graphics->IsDeviceLost() || rect.left_ < 0 ||
        rect.top_ < 0 || rect.right_ > width_ || rect.bottom_ > height_ || rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    // A framebuffer of its own for reading, bound for reading only, and the engine's binding put back: what the
    // graphics state caches for drawing is never changed under it.
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // Made on first use and kept for later reads. Its attachment names the current object_, so
    // Release has to drop it together with the texture.
    if (!readFbo_)
    {
        glGenFramebuffers(1, &readFbo_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target_, object_, 0);
    }
    else
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
    {
        // Rows are packed without padding: five RGB pixels take 15 bytes, where GL's default
        // alignment of 4 would write 16. dest must be sized for that.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(rect.left_, rect.top_, rect.Width(), rect.Height(), GetExternalFormat(format_),
                     GetDataType(format_), dest);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)previous);
    return complete;
}

// Wraps a GL texture made elsewhere. This class uses the object but does not delete it, so its
// maker must keep it alive while it is in use here. A zero size or missing Graphics leaves the
// texture with no object.
void Texture2D::ExternalInit(unsigned object, int width, int height, unsigned format)
{
    DropRenderSurface(renderSurface_);
    usage_ = TEXTURE_RENDERTARGET;
    renderSurface_ = new RenderSurface(this);
    addressModes_[COORD_U] = ADDRESS_CLAMP;
    addressModes_[COORD_V] = ADDRESS_CLAMP;
    filterMode_ = FILTER_NEAREST;
    requestedLevels_ = 1;
    width_ = width;
    height_ = height;
    format_ = format;
    // Must run before object_ and externalObject_ are set: it still has to delete the old object
    // if this class owned it, and it clears both fields.
    Release();
    Graphics* graphics = GetGraphics();
    if (!graphics || !width || !height)
        return;
    object_ = object;
    graphics->SetTextureForUpdate(this);
    UpdateParameters();
    graphics->SetTexture(0, nullptr);
    externalObject_ = true;
}

// Frees what belongs to the texture and leaves it ready for another Create. It is also called at
// the start of Create, so size, format and usage are left alone.
void Texture2D::Release()
{
    ReleaseStorageBudget();
    // On a lost device the framebuffer name is dropped without a GL call.
    if (readFbo_ && GetGraphics() && !GetGraphics()->IsDeviceLost())
        glDeleteFramebuffers(1, &readFbo_);
    readFbo_ = 0;
    // An external object is only let go, not deleted.
    if (object_ && !externalObject_)
    {
        if (!GetGraphics())
            return;
        DeleteObject();
    }
    if (renderSurface_)
        renderSurface_->Release();
    object_ = 0;
    externalObject_ = false;
}

void Texture2D::OnDeviceLost()
{
    GPUObject::OnDeviceLost();
    externalObject_ = false;
    if (renderSurface_)
        renderSurface_->OnDeviceLost();
}

bool Texture2D::BeginLoad(Deserializer& source)
{
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return true;
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING("Texture load while device is lost");
        dataPending_ = true;
        return true;
    }
    loadImage_ = new Image(context_);
    if (!loadImage_->Load(source))
    {
        loadImage_.Reset();
        return false;
    }
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (cache)
    {
        // "Textures/Box.png" takes its settings from "Textures/Box.xml", and the shared default
        // file stands in when that is absent. Both may be missing, which leaves loadParameters_
        // null.
        loadParameters_ = cache->GetTempResource<XMLFile>(ReplaceExtension(GetName(), ".xml"), false);
        if (!loadParameters_)
            loadParameters_ = cache->GetTempResource<XMLFile>("Textures/default.xml", false);
    }
    return true;
}

bool Texture2D::EndLoad()
{
    Graphics* graphics = GetGraphics();
    if (!graphics || graphics->IsDeviceLost())
        return true;
    CheckTextureBudget(GetTypeStatic());
    // The parameters go first, because SetData creates the texture and creation applies the
    // filter, addressing and level settings.
    SetParameters(loadParameters_);
    bool success = SetData(loadImage_, false);
    // The decoded image and parameters are needed only for the upload, so they are let go whether
    // it worked or not.
    loadImage_.Reset();
    loadParameters_.Reset();
    return success;
}

void Texture2D::HandleRenderSurfaceUpdate(StringHash eventType, VariantMap& eventData)
{
    // Queues the surface when it updates always or when an update was asked for.
    if (!renderSurface_ ||
        (renderSurface_->GetUpdateMode() != SURFACE_UPDATEALWAYS && !renderSurface_->IsUpdateQueued()))
        return;
    if (Renderer* renderer = GetSubsystem<Renderer>())
        renderer->QueueRenderSurface(renderSurface_);
    // Clearing the request makes it count once; a surface set to update always passes the test
    // above regardless.
    renderSurface_->ResetUpdateQueued();
}

}
