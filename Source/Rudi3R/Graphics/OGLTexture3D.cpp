/*
 * Holds a volume of texels in a GL 3D texture, loaded from an XML descriptor that names a volume
 * image or a colour lookup table, or filled from an image or raw data. BeginLoad obtains the
 * source image; EndLoad applies the parameters and hands the image to SetData. That chooses the
 * format, calls SetSize to create the object anew and then uploads level by level. Create reserves
 * level 0, while higher levels come into being when they are first uploaded whole.
 */
#include "Rudi3R/Graphics/Texture3D.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

#include "gl_loader.h"

#include <vector>

namespace Rudi3R
{

Texture3D::Texture3D(Context* context) : Texture(context)
{
    target_ = GL_TEXTURE_3D;
}

Texture3D::~Texture3D()
{
    Release();
}

void Texture3D::RegisterObject(Context* context)
{
    context->RegisterFactory<Texture3D>();
}

// If both elements are present, volume wins. A missing volume image is not reported here: the null
// loadImage_ makes SetData fail in EndLoad.
bool Texture3D::BeginLoad(Deserializer& source)
{
    DescriptorLoad start = BeginDescriptorLoad(source, loadParameters_);
    if (start != DESCRIPTOR_READY)
        return start == DESCRIPTOR_SKIPPED;
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    XMLElement root = loadParameters_->GetRoot();
    XMLElement volume = root.GetChild("volume");
    XMLElement colorLut = root.GetChild("colorlut");
    if (volume)
    {
        String name = ResolveImageName(volume.GetAttribute("name"));
        loadImage_ = cache ? cache->GetTempResource<Image>(name) : SharedPtr<Image>();
        if (cache)
            cache->StoreResourceDependency(this, name);
        return true;
    }
    if (colorLut)
    {
        String name = ResolveImageName(colorLut.GetAttribute("name"));
        SharedPtr<File> file = cache ? cache->GetFile(name) : SharedPtr<File>();
        // A lookup table needs its own decoder, so the image is made here and filled from the
        // opened file instead of being requested from the cache as an Image.
        loadImage_ = new Image(context_);
        if (!file || !loadImage_->LoadColorLUT(*file))
        {
            // Both members are dropped on failure, so that no half-filled image stays behind.
            loadParameters_.Reset();
            loadImage_.Reset();
            return false;
        }
        // The cache needs no null test at this point: without one, file would be null and the
        // branch above would have returned.
        cache->StoreResourceDependency(this, name);
        return true;
    }
    RUDI3R_LOGERROR("Texture3D XML data for " + GetName() + " did not contain either volume or colorlut element");
    loadParameters_.Reset();
    return false;
}

bool Texture3D::EndLoad()
{
    Graphics* graphics = GetGraphics();
    if (!graphics || graphics->IsDeviceLost())
        return true;
    CheckTextureBudget(GetTypeStatic());
    SetParameters(loadParameters_);
    // There is a single image, so its upload decides whether the whole load succeeded.
    bool success = SetData(loadImage_, false);
    loadImage_.Reset();
    loadParameters_.Reset();
    return success;
}

// Stores the new shape and creates the object anew. The checks come first, so a refused call
// leaves the existing texture as it was.
bool Texture3D::SetSize(int width, int height, int depth, unsigned format, TextureUsage usage)
{
    if (width <= 0 || height <= 0 || depth <= 0)
    {
        RUDI3R_LOGERROR("Zero or negative 3D texture dimensions");
        return false;
    }
    if (usage == TEXTURE_RENDERTARGET || usage == TEXTURE_DEPTHSTENCIL)
    {
        RUDI3R_LOGERROR("Rendertarget or depth-stencil usage not supported for 3D textures");
        return false;
    }
    // None of the block-compressed families has a 3D form in GL (S3TC allows 2D targets only): such a volume
    // would take no data while every upload reported success.
    if (IsCompressedFormat(format))
    {
        RUDI3R_LOGERROR("Compressed formats not supported for 3D textures");
        return false;
    }
    usage_ = usage;
    width_ = width;
    height_ = height;
    depth_ = depth;
    format_ = format;
    return Create();
}

// Rebuilds the GL object from the stored shape and format. While the device is lost it returns
// true with object_ at 0, which is why SetData tests object_ after SetSize.
bool Texture3D::Create()
{
    Release();
    Graphics* graphics = GetGraphics();
    if (!graphics || !width_ || !height_ || !depth_)
        return false;
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING("Texture creation while device is lost");
        return true;
    }
    if (!TakeStorageBudget(1))
        return false;
    glGenTextures(1, &object_);
    graphics->SetTextureForUpdate(this);
    bool success = true;
    if (!IsCompressed())
    {
        // An older GL error still waiting here would be mistaken for a failure of the allocation
        // below.
        glGetError();
        glTexImage3D(target_, 0, (GLint)GetInternalFormat(), width_, height_, depth_, 0, GetExternalFormat(format_),
                     GetDataType(format_), nullptr);
        if (glGetError() != GL_NO_ERROR)
        {
            RUDI3R_LOGERROR("Failed to create texture");
            success = false;
        }
    }
    // Depth takes part because it shrinks along the mip chain too: level 2 of a 64x64x16 volume is
    // 16x16x4.
    levels_ = CheckMaxLevels(width_, height_, depth_, requestedLevels_);
    glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, 0);
    // Limits sampling to the levels this texture is meant to have; for 5 levels the highest index
    // is 4.
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, (GLint)levels_ - 1);
    UpdateParameters();
    graphics->SetTexture(0, nullptr);
    return success;
}

// Writes a box of texels into one level. A pending check result counts as success although nothing
// is uploaded.
bool Texture3D::SetData(unsigned level, int x, int y, int z, int width, int height, int depth, const void* data)
{
    UploadCheck check = CheckUpload(level, data, x, y, z, width, height, depth, "No texture created, can not set data",
                                    "Texture data assignment while device is lost");
    if (check != UPLOAD_READY)
        return check == UPLOAD_PENDING;
    Graphics* graphics = GetGraphics();
    int levelWidth = GetLevelWidth(level);
    int levelHeight = GetLevelHeight(level);
    int levelDepth = GetLevelDepth(level);
    graphics->SetTextureForUpdate(this);
    // A whole-level upload specifies the level anew, which is what creates the levels above 0. A
    // partial one needs a level that already exists, or GL rejects it. For a 32x32x8 level, offset
    // 0, 0, 0 with exactly that size is whole, while a box of 32x32x4 is partial.
    bool wholeLevel = x == 0 && y == 0 && z == 0 && width == levelWidth && height == levelHeight &&
                      depth == levelDepth;
    unsigned internalFormat = GetInternalFormat();
    if (IsCompressed())
    {
        GLsizei size = (GLsizei)GetDataSize(width, height, depth);
        if (wholeLevel)
            glCompressedTexImage3D(target_, (GLint)level, internalFormat, width, height, depth, 0, size, data);
        else
            glCompressedTexSubImage3D(target_, (GLint)level, x, y, z, width, height, depth, internalFormat, size,
                                      data);
    }
    else if (wholeLevel)
        glTexImage3D(target_, (GLint)level, (GLint)internalFormat, width, height, depth, 0, GetExternalFormat(format_),
                     GetDataType(format_), data);
    else
        glTexSubImage3D(target_, (GLint)level, x, y, z, width, height, depth, GetExternalFormat(format_),
                        GetDataType(format_), data);
    graphics->SetTexture(0, nullptr);
    return true;
}

// Replaces the entire texture with the image and its mip levels; the previous object is released
// on the way, in Create.
bool Texture3D::SetData(Image* image, bool useAlpha)
{
    if (!image)
    {
        RUDI3R_LOGERROR("Null image, can not set data");
        return false;
    }
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return false;
    unsigned memoryUse = sizeof(Texture3D);

    if (image->IsCompressed())
    {
        // A compressed volume image is always decompressed to RGBA: GL has no 3D block-compressed storage.
        unsigned format = Graphics::GetRGBAFormat();
        unsigned levels = image->GetNumCompressedLevels();
        if (!levels)
            return false;
        int width = image->GetWidth();
        int height = image->GetHeight();
        int depth = image->GetDepth();
        // A depth of 0 is treated as one slice.
        unsigned skip = GetCompressedSkip(levels, width, height, Max(depth, 1));
        width >>= skip;
        height >>= skip;
        // Depth can shift down to 0, as 2 does with a skip of 2, and is raised to 1 for SetSize.
        // Width and height get no such floor, so SetSize refuses them if they reach 0.
        depth >>= skip;
        // Has to come before SetSize, because Create settles the number of levels there.
        SetNumLevels(Max(levels - skip, 1u));
        // A size that cannot be set (or an object that cannot be made) is a failure.
        if (!SetSize(width, height, Max(depth, 1), format, TEXTURE_STATIC) || !object_)
            return false;
        // Both limits matter: the texture may have fewer levels than the image offers, and the
        // image may have fewer left after the skip than the texture could take.
        for (unsigned i = 0; i < levels_ && i < levels - skip; ++i)
        {
            CompressedLevel level = image->GetCompressedLevel(skip + i);
            int levelDepth = Max(level.depth_, 1);
            // RGBA takes 4 bytes per texel, so a 64x64x16 level needs 262144. The cast on the
            // first factor makes the whole product size_t and keeps it from overflowing int.
            std::vector<unsigned char> rgba((size_t)level.width_ * level.height_ * levelDepth * 4);
            if (!level.Decompress(rgba.data()))
                return false;
            SetData(i, 0, 0, 0, level.width_, level.height_, levelDepth, rgba.data());
            memoryUse += (unsigned)rgba.size();
        }
        SetMemoryUse(memoryUse);
        return true;
    }

    unsigned components = 0;
    SharedPtr<Image> current = PrepareImage(image, useAlpha, components);
    if (!current)
        return false;
    unsigned format = GetFormatForComponents(components, useAlpha);
    if (IsCompressed() && requestedLevels_ > 1)
        requestedLevels_ = 0;
    int depth = Max(current->GetDepth(), 1);
    if (!SetSize(current->GetWidth(), current->GetHeight(), depth, format, TEXTURE_STATIC) || !object_)
        return false;
    // Works down the image's mip chain in step with the texture's levels. The next image is
    // requested just while another level follows, so the last one does not need a successor.
    for (unsigned i = 0; i < levels_; ++i)
    {
        depth = Max(current->GetDepth(), 1);
        SetData(i, 0, 0, 0, current->GetWidth(), current->GetHeight(), depth, current->GetData());
        // A 32x32x32 level with 4 components adds 131072 bytes.
        memoryUse += current->GetWidth() * current->GetHeight() * depth * components;
        if (i + 1 < levels_)
        {
            current = current->GetNextLevel();
            if (!current)
                return false;
        }
    }
    // Reached after a complete upload; a return from inside the loop leaves the earlier figure in
    // place.
    SetMemoryUse(memoryUse);
    return true;
}

// Reads a whole level, so dest needs room for its full width, height and depth.
bool Texture3D::GetData(unsigned level, void* dest) const
{
    return ReadLevel(target_, level, dest);
}

void Texture3D::Release()
{
    // Done before the device test, so the budget is freed even if the GL name has to stay.
    ReleaseStorageBudget();
    // Without a device the name is kept: the device's loss or close forgets it.
    if (object_ && !GetGraphics())
        return;
    DeleteObject();
    object_ = 0;
}

void Texture3D::OnDeviceLost()
{
    GPUObject::OnDeviceLost();
}

}
