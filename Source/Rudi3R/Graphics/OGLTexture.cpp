// The OpenGL half of the texture base: format tables, sRGB, and applying the sampling parameters.

#include "Rudi3R/Graphics/Texture.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Graphics/Renderer.h"

#include "gl_loader.h"

namespace Rudi3R
{

namespace
{

// Indexed directly by the address mode, so the entries must stay in the order of that enum: wrap,
// mirror, clamp, border.
const GLenum glWrapModes[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
// The GL2 path keeps the legacy clamp for border addressing.
const GLenum GL2_CLAMP = 0x2900;

}

bool Texture::IsCompressed() const
{
    return IsCompressedFormat(format_);
}

bool Texture::IsCompressedFormat(unsigned format)
{
    switch (format)
    {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case 0x8D64: // ETC1
    case 0x8C00:
    case 0x8C01:
    case 0x8C02:
    case 0x8C03: // PVRTC
        return true;
    default:
        return false;
    }
}

// Bytes in one row of pixels, or in one row of 4x4 blocks for the S3TC formats. A negative width
// counts as 0, and a format not listed gives 0, so callers cannot tell an unknown format from an
// empty row.
unsigned Texture::GetRowDataSize(int width) const
{
    unsigned w = (unsigned)Max(width, 0);
    switch (format_)
    {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_R8:
        return w;
    case GL_LUMINANCE_ALPHA:
    case GL_RG8:
    case GL_R16F:
        return 2 * w;
    case GL_RGB:
        return 3 * w;
    case GL_RGBA:
    case GL_RG16:
    case GL_R32F:
    case GL_RG16F:
    case GL_DEPTH24_STENCIL8:
        return 4 * w;
    case GL_RGBA16:
    case GL_RGBA16F:
        return 8 * w;
    case GL_RGBA32F:
        return 16 * w;
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case 0x8D64:
        // Partial blocks are stored whole: a width of 10 needs (10 + 3) / 4 = 3 blocks, which is
        // 24 bytes here and 48 with the 16 byte blocks below.
        return ((w + 3) / 4) * 8;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        return ((w + 3) / 4) * 16;
    case 0x8C00:
    case 0x8C02:
        return (4 * w + 7) / 8;
    case 0x8C01:
    case 0x8C03:
        return (2 * w + 7) / 8;
    default:
        return 0;
    }
}

unsigned Texture::GetDataSize(int width, int height) const
{
    // Block formats count rows of blocks instead of rows of pixels. A 10x10 DXT1 image has 3 block
    // rows of 24 bytes, 72 in total.
    if (IsCompressed())
        return GetRowDataSize(width) * ((Max(height, 0) + 3) / 4);
    return GetRowDataSize(width) * Max(height, 0);
}

// Maps a sized or sRGB internal format to the channel layout GL expects beside the pixel pointer.
// Unsized formats such as GL_RGBA serve as both and fall through unchanged. Keep it in step with
// GetDataType, since uploads and ReadLevel pass the two results together.
unsigned Texture::GetExternalFormat(unsigned format)
{
    switch (format)
    {
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
        return GL_DEPTH_COMPONENT;
    case GL_DEPTH24_STENCIL8:
        return GL_DEPTH_STENCIL;
    case GL_R8:
    case GL_R16F:
    case GL_R32F:
        return GL_RED;
    case GL_RG8:
    case GL_RG16:
    case GL_RG16F:
    case GL_RG32F:
        return GL_RG;
    case GL_RGBA16:
    case GL_RGBA16F:
    case GL_RGBA32F:
    case GL_SRGB_ALPHA:
        return GL_RGBA;
    case GL_SRGB:
        return GL_RGB;
    case GL_SLUMINANCE:
        return GL_LUMINANCE;
    case GL_SLUMINANCE_ALPHA:
        return GL_LUMINANCE_ALPHA;
    default:
        return format;
    }
}

// The component type that goes with GetExternalFormat. Formats not listed are taken to hold one
// unsigned byte per channel, so a new float or 16 bit format needs a case here.
unsigned Texture::GetDataType(unsigned format)
{
    switch (format)
    {
    case GL_DEPTH24_STENCIL8:
        return GL_UNSIGNED_INT_24_8;
    case GL_RGBA16:
    case GL_RG16:
        return GL_UNSIGNED_SHORT;
    case GL_RGBA32F:
    case GL_RG32F:
    case GL_R32F:
        return GL_FLOAT;
    case GL_RGBA16F:
    case GL_R16F:
    case GL_RG16F:
        return GL_HALF_FLOAT;
    default:
        return GL_UNSIGNED_BYTE;
    }
}

// Falls back to the given format when sRGB is unsupported or the format has no sRGB counterpart in
// the table, so the result can be used without a check.
unsigned Texture::GetSRGBFormat(unsigned format)
{
    Graphics* graphics = GetGraphics();
    if (!graphics || !graphics->GetSRGBSupport())
        return format;
    switch (format)
    {
    case GL_RGB:
        return GL_SRGB;
    case GL_RGBA:
        return GL_SRGB_ALPHA;
    case GL_LUMINANCE:
        return GL_SLUMINANCE;
    case GL_LUMINANCE_ALPHA:
        return GL_SLUMINANCE_ALPHA;
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        return 0x8C4D;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        return 0x8C4E;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        return 0x8C4F;
    default:
        return format;
    }
}

void Texture::SetSRGB(bool enable)
{
    // A request for sRGB on hardware without it becomes false here, before the comparison, so it
    // does not cause a pointless recreation.
    Graphics* graphics = GetGraphics();
    if (graphics)
        enable &= graphics->GetSRGBSupport();
    if (enable == sRGB_)
        return;
    sRGB_ = enable;
    // The internal format is fixed when the storage is made, so a change of sRGB needs a new
    // object. Without an object the flag alone is enough, as the next Create picks it up.
    if (object_)
    {
        Create();
        // The recreated object is empty: refill it from its file when it has one, else tell the owner.
        ResourceCache* cache = GetSubsystem<ResourceCache>();
        if (cache && !GetName().Empty() && cache->Exists(GetName()))
            dataLost_ = !cache->ReloadResource(this);
        else
            dataLost_ = true;
    }
    if (graphics)
    {
        // The texture may be attached to the current framebuffer, and Create may just have
        // replaced its object, so the framebuffer has to be set up again.
        RenderSurface* target = graphics->GetRenderTarget(0);
        if (target && target->GetParentTexture() == this)
            graphics->MarkFBODirty();
    }
}

// Writes the sampling state into the GL texture. glTexParameter acts on whatever is bound to
// target_, so the caller must bind this texture first. When there is no object yet it returns with
// parametersDirty_ untouched, leaving the update still due.
void Texture::UpdateParameters()
{
    Graphics* graphics = GetGraphics();
    if (!object_ || !graphics)
        return;

    for (unsigned coord = COORD_U; coord < MAX_COORDS; ++coord)
    {
        static const GLenum wrapParameters[] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        GLenum mode = glWrapModes[addressModes_[coord]];
        if (addressModes_[coord] == ADDRESS_BORDER && !Graphics::GetGL3Support())
            mode = GL2_CLAMP;
        glTexParameteri(target_, wrapParameters[coord], (GLint)mode);
    }

    // FILTER_DEFAULT is resolved now, so a later change of the global default reaches this texture
    // only when the parameters are applied again.
    TextureFilterMode filterMode = filterMode_ == FILTER_DEFAULT ? graphics->GetDefaultTextureFilterMode() : filterMode_;
    switch (filterMode)
    {
    case FILTER_NEAREST:
        glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        break;
    case FILTER_BILINEAR:
        // With a single level there is no mip chain to choose from, so the minifying filter is
        // plain linear. This reads levels_, which must therefore be set before this method runs.
        glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, levels_ < 2 ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        break;
    case FILTER_TRILINEAR:
    case FILTER_ANISOTROPIC:
        glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, levels_ < 2 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        break;
    default:
        break;
    }

    if (graphics->GetAnisotropySupport())
    {
        // Written for the other filters too: the texture object keeps its last value, so leaving
        // anisotropic filtering has to put 1 back.
        float anisotropy =
            filterMode == FILTER_ANISOTROPIC ? (float)graphics->GetTextureAnisotropy() : 1.0f;
        glTexParameterf(target_, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }

    if (shadowCompare_)
    {
        // Sampling now returns the result of a depth comparison. It passes when the reference is
        // at most the stored depth: against a stored 0.5, 0.4 passes and 0.6 fails.
        glTexParameteri(target_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        glTexParameteri(target_, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    else
        glTexParameteri(target_, GL_TEXTURE_COMPARE_MODE, GL_NONE);

    glTexParameterfv(target_, GL_TEXTURE_BORDER_COLOR, borderColor_.Data());
    parametersDirty_ = false;
}

// Picks the format for 8 bit image data by channel count. Only a single channel looks at useAlpha,
// and a count outside 1 to 4 gives 0.
unsigned Texture::GetFormatForComponents(unsigned components, bool useAlpha)
{
    switch (components)
    {
    case 1:
        return useAlpha ? Graphics::GetAlphaFormat() : Graphics::GetLuminanceFormat();
    case 2:
        return Graphics::GetLuminanceAlphaFormat();
    case 3:
        return Graphics::GetRGBFormat();
    case 4:
        return Graphics::GetRGBAFormat();
    default:
        return 0;
    }
}

// Restores the texture after a device loss, or after an upload that came while the device was lost
// and set dataPending_. The file is tried first; if there is still no object, an empty one is made
// and dataLost_ tells the owner to fill it.
void Texture::OnDeviceReset()
{
    if (!object_ || dataPending_)
    {
        ResourceCache* cache = GetSubsystem<ResourceCache>();
        if (cache && !GetName().Empty() && cache->Exists(GetName()))
            dataLost_ = !cache->ReloadResource(this);
        if (!object_)
        {
            Create();
            dataLost_ = true;
        }
    }
    dataPending_ = false;
}

// Copies one whole mip level into dest, which the caller must make large enough, as no size is
// passed to check against. Compressed levels come out as raw blocks, without decompression.
bool Texture::ReadLevel(unsigned target, unsigned level, void* dest) const
{
    Graphics* graphics = GetGraphics();
    if (!object_ || !graphics)
    {
        RUDI3R_LOGERROR("No texture created, can not get data");
        return false;
    }
    if (!dest)
    {
        RUDI3R_LOGERROR("Null destination for getting data");
        return false;
    }
    if (level >= levels_)
    {
        RUDI3R_LOGERROR("Illegal mip level for getting data");
        return false;
    }
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING("Getting texture data while device is lost");
        return false;
    }
    // Binding is needed for the read but takes a non-const texture. Unit 0 is emptied afterwards,
    // so the texture does not stay bound there.
    graphics->SetTextureForUpdate(const_cast<Texture*>(this));
    if (IsCompressed())
        glGetCompressedTexImage(target, (GLint)level, dest);
    else
        glGetTexImage(target, (GLint)level, GetExternalFormat(format_), GetDataType(format_), dest);
    graphics->SetTexture(0, nullptr);
    return true;
}

void Texture::DeleteObject()
{
    Graphics* graphics = GetGraphics();
    if (!object_ || !graphics || graphics->IsDeviceLost())
        return;
    // Every unit that holds this texture is emptied first, so that Graphics does not keep pointing
    // at a deleted object. GL may also hand the same name out again later.
    for (unsigned i = 0; i < MAX_TEXTURE_UNITS; ++i)
    {
        if (graphics->GetTexture(i) == this)
            graphics->SetTexture(i, nullptr);
    }
    // object_ keeps its old value here; Texture2D::Release sets it to 0 after this call.
    glDeleteTextures(1, &object_);
}

// A bare file name is looked up beside this texture: "a.png" in "Textures/Sky.xml" becomes
// "Textures/a.png". A name that has a path is used as it stands.
String Texture::ResolveImageName(const String& name) const
{
    if (GetPath(name).Empty())
        return GetPath(GetName().Replaced('\\', '/')) + name;
    return name;
}

// Parses the XML that describes a texture. DESCRIPTOR_READY is the only result that leaves a
// loaded descriptor; a parse failure resets it. A lost device gives DESCRIPTOR_SKIPPED and sets
// dataPending_, so OnDeviceReset reloads the file.
Texture::DescriptorLoad Texture::BeginDescriptorLoad(Deserializer& source, SharedPtr<XMLFile>& descriptor)
{
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return DESCRIPTOR_SKIPPED;
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING("Texture load while device is lost");
        dataPending_ = true;
        return DESCRIPTOR_SKIPPED;
    }
    // Dependencies from an earlier load are cleared before the new description is read, so a
    // reload does not pile them up.
    if (ResourceCache* cache = GetSubsystem<ResourceCache>())
        cache->ResetDependencies(this);
    descriptor = new XMLFile(context_);
    if (descriptor->Load(source))
        return DESCRIPTOR_READY;
    descriptor.Reset();
    return DESCRIPTOR_FAILED;
}

// Common gate for uploads. UPLOAD_PENDING means the arguments so far were fine but the device is
// lost; the data is not kept, only dataPending_ is set. A non-null badLayer is the caller's own
// error text and refuses the upload.
Texture::UploadCheck Texture::CheckUpload(unsigned level, const void* data, int& x, int& y, int z, int width,
                                          int height, int depth, const char* notCreated, const char* whileLost,
                                          const char* badLayer)
{
    Graphics* graphics = GetGraphics();
    if (!object_ || !graphics)
    {
        RUDI3R_LOGERROR(notCreated);
        return UPLOAD_REFUSED;
    }
    if (!data)
    {
        RUDI3R_LOGERROR("Null source for setting data");
        return UPLOAD_REFUSED;
    }
    if (badLayer)
    {
        RUDI3R_LOGERROR(badLayer);
        return UPLOAD_REFUSED;
    }
    if (level >= levels_)
    {
        RUDI3R_LOGERROR("Illegal mip level for setting data");
        return UPLOAD_REFUSED;
    }
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING(whileLost);
        dataPending_ = true;
        return UPLOAD_PENDING;
    }
    if (IsCompressed())
    {
        // Compressed data can only start on a 4x4 block, so offsets round down: 6 becomes 4. As x
        // and y are references, the caller uploads at the rounded position. Negative values stay
        // negative and fail the check below.
        x &= ~3;
        y &= ~3;
    }
    int levelDepth = target_ == GL_TEXTURE_3D ? GetLevelDepth(level) : 1;
    // In 64 bits: x + width must not wrap.
    if (x < 0 || y < 0 || z < 0 || width <= 0 || height <= 0 || depth <= 0 ||
        (long long)x + width > GetLevelWidth(level) || (long long)y + height > GetLevelHeight(level) ||
        (long long)z + depth > levelDepth)
    {
        RUDI3R_LOGERROR("Illegal dimensions for setting data");
        return UPLOAD_REFUSED;
    }
    return UPLOAD_READY;
}

int Texture::GetTextureQuality() const
{
    Renderer* renderer = GetSubsystem<Renderer>();
    return renderer ? renderer->GetTextureQuality() : QUALITY_HIGH;
}

// Makes an image ready for upload: converts it if needed, then drops mips for the quality setting.
// The image must not be null. The result may be null when a conversion or a mip step fails, and
// components describes the returned image.
SharedPtr<Image> Texture::PrepareImage(Image* image, bool useAlpha, unsigned& components) const
{
    SharedPtr<Image> current(image);
    components = image->GetComponents();
    // Core GL3 has no luminance formats, so grey and grey with alpha become RGBA. One channel
    // meant as alpha is kept, matching GetFormatForComponents.
    if (Graphics::GetGL3Support() && (components == 2 || (components == 1 && !useAlpha)))
    {
        current = image->ConvertToRGBA();
        if (!current)
            return current;
        components = current->GetComponents();
    }
    // Never past the 1x1x1 level, whatever a parameter file asks.
    unsigned skip = (unsigned)GetMipsToSkip(GetTextureQuality());
    // Each step halves the image, so a 1024 wide one with a skip of 2 goes up at 256.
    for (unsigned i = 0;
         i < skip && current && (current->GetWidth() > 1 || current->GetHeight() > 1 || current->GetDepth() > 1); ++i)
        current = current->GetNextLevel();
    return current;
}

unsigned Texture::GetCompressedSkip(unsigned levels, int width, int height, int depth) const
{
    // At least one level must remain, and zero levels must not wrap around to a huge count.
    unsigned skip = Min((unsigned)GetMipsToSkip(GetTextureQuality()), levels ? levels - 1 : 0u);
    for (; skip > 0; --skip)
    {
        // Goes back to a larger level until each side has at least 4 texels, one full block. For
        // 16x16 with 5 levels and a wanted skip of 3, 16 >> 3 is 2 and fails, 16 >> 2 is 4, so the
        // skip is 2. A depth of 0 leaves depth out of the test.
        if ((width >> skip) > 3 && (height >> skip) > 3 && (!depth || (depth >> skip) > 3))
            break;
    }
    return skip;
}

bool Texture::UploadCompressedLevels(Image* image, unsigned levels, unsigned skip, bool decompress,
    const std::function<void(unsigned, int, int, const void*)>& upload, unsigned& memoryUse)
{
    // Source level skip + i goes to texture level i. The subtraction is unsigned, so skip must not
    // exceed levels; GetCompressedSkip keeps it below. levels_ also bounds the loop, as the
    // texture may have fewer levels than the image.
    for (unsigned i = 0; i < levels_ && i < levels - skip; ++i)
    {
        CompressedLevel level = image->GetCompressedLevel(skip + i);
        if (decompress)
        {
            // Four bytes per texel after decompression, so an 8x8 level takes 256. The buffer
            // lives only for this pass, so upload must be done with it on return.
            std::vector<unsigned char> rgba((size_t)level.width_ * level.height_ * 4);
            if (!level.Decompress(rgba.data()))
                return false;
            upload(i, level.width_, level.height_, rgba.data());
            // Counts what was handed to GL: the unpacked size here, the block rows in the other
            // branch.
            memoryUse += (unsigned)rgba.size();
        }
        else
        {
            upload(i, level.width_, level.height_, level.data_);
            memoryUse += level.rows_ * level.rowSize_;
        }
    }
    return true;
}

}
