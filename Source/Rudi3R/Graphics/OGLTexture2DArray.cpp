/*
 * Keeps a stack of equally sized 2D images in one OpenGL array texture, filled from an XML
 * descriptor, from images or from raw pixels. Loading has two halves: BeginLoad gathers the layer
 * images, and EndLoad sets the layer count and uploads them in order. Layer 0 goes through SetSize
 * and Create, which fix size, format and mip count; later layers must match it. Storage for a mip
 * level is reserved for the whole array at once, and an upload then writes into a single layer of
 * it.
 */
#include "Rudi3R/Graphics/Texture2DArray.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

#include "gl_loader.h"

#include <vector>

namespace Rudi3R
{

Texture2DArray::Texture2DArray(Context* context) : Texture(context), layers_(0)
{
    target_ = GL_TEXTURE_2D_ARRAY;
}

Texture2DArray::~Texture2DArray()
{
    Release();
}

void Texture2DArray::RegisterObject(Context* context)
{
    context->RegisterFactory<Texture2DArray>();
}

// Collects one image per layer element in document order, so the position in loadImages_ becomes
// the layer number. A skipped descriptor counts as success, any other result short of ready as
// failure.
bool Texture2DArray::BeginLoad(Deserializer& source)
{
    DescriptorLoad start = BeginDescriptorLoad(source, loadParameters_);
    if (start != DESCRIPTOR_READY)
        return start == DESCRIPTOR_SKIPPED;
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    loadImages_.Clear();
    for (XMLElement layer = loadParameters_->GetRoot().GetChild("layer"); layer; layer = layer.GetNext("layer"))
    {
        String name = ResolveImageName(layer.GetAttribute("name"));
        // A null is pushed as well, so that the images after it keep their layer numbers; SetData
        // rejects the null one in EndLoad.
        loadImages_.Push(cache ? cache->GetTempResource<Image>(name) : SharedPtr<Image>());
        if (cache)
            cache->StoreResourceDependency(this, name);
    }
    return true;
}

bool Texture2DArray::EndLoad()
{
    Graphics* graphics = GetGraphics();
    // Without a usable device nothing can be uploaded, yet the load is reported as successful.
    if (!graphics || graphics->IsDeviceLost())
        return true;
    CheckTextureBudget(GetTypeStatic());
    SetParameters(loadParameters_);
    // The count has to be in place before layer 0 is uploaded, because SetData passes 0 layers to
    // SetSize, which keeps the count set here.
    SetLayers(loadImages_.Size());
    for (unsigned i = 0; i < loadImages_.Size(); ++i)
        SetData(i, loadImages_[i], false);
    loadImages_.Clear();
    loadParameters_.Reset();
    // Later layers that failed leave a usable array; without layer 0 there is no texture at all.
    return object_ != 0;
}

// Drops the GL object, because its layer count was fixed when it was created. The new count takes
// effect at the next SetSize or Create.
void Texture2DArray::SetLayers(unsigned layers)
{
    Release();
    layers_ = layers;
}

// A layers value of 0 keeps the current count: after SetLayers(4), a call with 0, 256, 256 makes a
// 256x256 array of 4 layers. Earlier contents are lost, since Create starts by releasing the
// object.
bool Texture2DArray::SetSize(unsigned layers, int width, int height, unsigned format, TextureUsage usage)
{
    if (width <= 0 || height <= 0)
    {
        RUDI3R_LOGERROR("Zero or negative texture array size");
        return false;
    }
    if (usage == TEXTURE_DEPTHSTENCIL)
    {
        RUDI3R_LOGERROR("Depth-stencil usage not supported for texture arrays");
        return false;
    }
    DropRenderSurface(renderSurface_);
    usage_ = usage;
    if (usage == TEXTURE_RENDERTARGET)
    {
        renderSurface_ = new RenderSurface(this);
        // Filter and level count are set before Create runs, so that the allocation and
        // UpdateParameters already work with them.
        filterMode_ = FILTER_NEAREST;
        requestedLevels_ = 1;
        parametersDirty_ = true;
        SubscribeToEvent(E_RENDERSURFACEUPDATE, RUDI3R_HANDLER(Texture2DArray, HandleRenderSurfaceUpdate));
    }
    else
        UnsubscribeFromEvent(E_RENDERSURFACEUPDATE);
    width_ = width;
    height_ = height;
    format_ = format;
    if (layers)
        layers_ = layers;
    // New storage holds no layer data yet, so sizes counted for earlier contents must not enter
    // the sum made in SetData.
    layerMemoryUse_.Resize(layers_);
    for (unsigned& size : layerMemoryUse_)
        size = 0;
    return Create();
}

// Rebuilds the GL object from the stored size, format and layer count. It returns true while the
// device is lost although object_ is then 0, so a caller that needs a real texture has to test
// object_ too.
bool Texture2DArray::Create()
{
    Release();
    Graphics* graphics = GetGraphics();
    if (!graphics || !width_ || !height_ || !layers_)
        return false;
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING("Texture array creation while device is lost");
        return true;
    }
    // Release above has given back the old share, so creating the array again does not count it
    // twice.
    if (!TakeStorageBudget(layers_))
        return false;
    glGenTextures(1, &object_);
    graphics->SetTextureForUpdate(this);
    // levels_ must be settled before levelDefined_ is sized, and both before DefineLevel, which
    // ignores a level beyond that array.
    levels_ = CheckMaxLevels(width_, height_, requestedLevels_);
    levelDefined_.Resize(levels_);
    for (unsigned i = 0; i < levels_; ++i)
        levelDefined_[i] = false;
    bool success = true;
    // Compressed levels get their storage at the first upload; for other formats level 0 is
    // reserved here, so that a failed allocation shows at once.
    if (!IsCompressed())
    {
        // Takes out an error left by earlier GL calls, which would otherwise be read as a failure
        // of this allocation.
        glGetError();
        DefineLevel(0);
        if (glGetError() != GL_NO_ERROR)
        {
            RUDI3R_LOGERROR("Failed to create texture array");
            success = false;
        }
    }
    glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, 0);
    // Levels count from 0, so 9 levels give a maximum of 8. With GL's much higher default, a
    // shorter mip chain would leave the texture incomplete for mipmapped sampling.
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, (GLint)levels_ - 1);
    UpdateParameters();
    graphics->SetTexture(0, nullptr);
    return success;
}

// Reserves one mip level for the whole array, without contents, the first time it is needed. The
// caller must have bound the texture, since the GL calls work on whatever is bound to the target.
void Texture2DArray::DefineLevel(unsigned level)
{
    if (level >= levelDefined_.Size() || levelDefined_[level])
        return;
    int width = GetLevelWidth(level);
    int height = GetLevelHeight(level);
    unsigned internalFormat = GetInternalFormat();
    if (IsCompressed())
        glCompressedTexImage3D(target_, (GLint)level, internalFormat, width, height, (GLsizei)layers_, 0,
                               (GLsizei)GetDataSize(width, height, (int)layers_), nullptr);
    else
        glTexImage3D(target_, (GLint)level, (GLint)internalFormat, width, height, (GLsizei)layers_, 0,
                     GetExternalFormat(format_), GetDataType(format_), nullptr);
    levelDefined_[level] = true;
}

// Writes a rectangle into one layer of one level. A pending check result is returned as success
// although nothing is uploaded.
bool Texture2DArray::SetData(unsigned layer, unsigned level, int x, int y, int width, int height, const void* data)
{
    UploadCheck check = CheckUpload(level, data, x, y, 0, width, height, 1,
                                    "Texture array not created, can not set data",
                                    "Texture array data assignment while device is lost",
                                    layer < layers_ ? nullptr : "Illegal layer for setting data");
    if (check != UPLOAD_READY)
        return check == UPLOAD_PENDING;
    Graphics* graphics = GetGraphics();
    graphics->SetTextureForUpdate(this);
    // Re-specifying the level here would wipe the other layers: its storage is defined once.
    DefineLevel(level);
    // For an array texture the z offset selects the layer, so a depth of 1 leaves the neighbouring
    // layers untouched.
    if (IsCompressed())
        glCompressedTexSubImage3D(target_, (GLint)level, x, y, (GLint)layer, width, height, 1, GetInternalFormat(),
                                  (GLsizei)GetDataSize(width, height), data);
    else
        glTexSubImage3D(target_, (GLint)level, x, y, (GLint)layer, width, height, 1, GetExternalFormat(format_),
                        GetDataType(format_), data);
    graphics->SetTexture(0, nullptr);
    return true;
}

// Fills one layer with its mip levels. Layer 0 creates the array anew, so uploading it again
// discards the other layers, which then have to be uploaded again as well.
bool Texture2DArray::SetData(unsigned layer, Image* image, bool useAlpha)
{
    if (!image)
    {
        RUDI3R_LOGERROR("Null image, can not set data");
        return false;
    }
    if (!layers_)
    {
        RUDI3R_LOGERROR("Number of layers in the array must be set first");
        return false;
    }
    if (layer >= layers_)
    {
        RUDI3R_LOGERROR("Illegal layer for setting data");
        return false;
    }
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return false;
    unsigned layerMemory = 0;

    // Layer 0 defines the array; the others must match it.
    auto defineOrMatch = [&](int width, int height, unsigned format) {
        // SetSize also reports success while the device is lost, hence the extra test of object_.
        if (!layer)
            return SetSize(0, width, height, format, TEXTURE_STATIC) && object_;
        if (!object_)
        {
            RUDI3R_LOGERROR("Texture array layer 0 must be loaded first");
            return false;
        }
        if (width != width_ || height != height_ || format != format_)
        {
            RUDI3R_LOGERROR("Texture array layer does not match size or format of layer 0");
            return false;
        }
        return true;
    };

    if (image->IsCompressed())
    {
        unsigned format = graphics->GetFormat(image->GetCompressedFormat());
        // With no GL format for these blocks, the levels are unpacked and stored as RGBA instead.
        bool decompress = format == 0;
        if (decompress)
            format = Graphics::GetRGBAFormat();
        unsigned levels = image->GetNumCompressedLevels();
        if (!levels)
            return false;
        int width = image->GetWidth();
        int height = image->GetHeight();
        unsigned skip = GetCompressedSkip(levels, width, height);
        // Leaving out a top level halves the size: 1024 with a skip of 2 becomes 256, and of 11
        // levels 9 remain.
        width >>= skip;
        height >>= skip;
        if (!layer)
            SetNumLevels(Max(levels - skip, 1u));
        if (!defineOrMatch(width, height, format))
            return false;
        if (!UploadCompressedLevels(image, levels, skip, decompress,
                [this, layer](unsigned level, int w, int h, const void* data) { SetData(layer, level, 0, 0, w, h, data); }, layerMemory))
            return false;
    }
    else
    {
        unsigned components = 0;
        SharedPtr<Image> current = PrepareImage(image, useAlpha, components);
        if (!current)
            return false;
        unsigned format = GetFormatForComponents(components, useAlpha);
        // format_ still describes the previous contents until SetSize replaces it. A level count
        // above one that belongs to compressed contents is reset to 0 for the new image, while a
        // count of 1 stays.
        if (!layer && IsCompressed() && requestedLevels_ > 1)
            requestedLevels_ = 0;
        if (!defineOrMatch(current->GetWidth(), current->GetHeight(), format))
            return false;
        for (unsigned i = 0; i < levels_; ++i)
        {
            SetData(layer, i, 0, 0, current->GetWidth(), current->GetHeight(), current->GetData());
            // With 4 components a 256x256 level adds 262144 bytes and a 128x128 level 65536.
            layerMemory += current->GetWidth() * current->GetHeight() * components;
            if (i + 1 < levels_)
            {
                current = current->GetNextLevel();
                if (!current)
                    return false;
            }
        }
    }

    // The entry is replaced, not added to, so the sum stays right when a layer is uploaded a
    // second time.
    layerMemoryUse_[layer] = layerMemory;
    unsigned memoryUse = sizeof(Texture2DArray) + layerMemoryUse_.Capacity() * sizeof(unsigned);
    for (unsigned size : layerMemoryUse_)
        memoryUse += size;
    SetMemoryUse(memoryUse);
    return true;
}

bool Texture2DArray::SetData(unsigned layer, Deserializer& source)
{
    SharedPtr<Image> image(new Image(context_));
    if (!image->Load(source))
        return false;
    return SetData(layer, image);
}

// A download delivers the level for the whole array, so dest needs room for all its layers.
bool Texture2DArray::GetData(unsigned layer, unsigned level, void* dest) const
{
    if (!object_ || !GetGraphics())
    {
        RUDI3R_LOGERROR("Texture array not created, can not get data");
        return false;
    }
    if (dest && layer != 0)
    {
        RUDI3R_LOGERROR("Only the full download of the array is supported, set layer=0");
        return false;
    }
    return ReadLevel(target_, level, dest);
}

void Texture2DArray::Release()
{
    // The budget share goes back even when the early return below keeps the GL name.
    ReleaseStorageBudget();
    // Without a device the name is kept: the device's loss or close forgets it.
    if (object_ && !GetGraphics())
        return;
    DeleteObject();
    if (renderSurface_)
        renderSurface_->Release();
    object_ = 0;
}

void Texture2DArray::OnDeviceLost()
{
    GPUObject::OnDeviceLost();
    if (renderSurface_)
        renderSurface_->OnDeviceLost();
}

// Queues the surface if it updates continuously or an update was requested. The request is cleared
// even when there is no renderer to serve it.
void Texture2DArray::HandleRenderSurfaceUpdate(StringHash eventType, VariantMap& eventData)
{
    if (!renderSurface_ ||
        (renderSurface_->GetUpdateMode() != SURFACE_UPDATEALWAYS && !renderSurface_->IsUpdateQueued()))
        return;
    if (Renderer* renderer = GetSubsystem<Renderer>())
        renderer->QueueRenderSurface(renderSurface_);
    renderSurface_->ResetUpdateQueued();
}

}
