#pragma once

// The base of the texture resources: the GL target and object, internal format, usage, size and levels, the
// sampling parameters (applied lazily by the device when it next binds the texture), mips to skip per quality, a
// backup texture, the format tables and the parameter XML description. Derived classes create, upload, read and
// handle device loss. Main thread only.

#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Graphics/GPUObject.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Resource/Resource.h"

#include <functional>

namespace Rudi3R
{

class Deserializer;
class Image;
class XMLElement;
class XMLFile;

/// Mip levels a quality count from a parameter file may ask to skip, at most (more than any image has).
static const unsigned MAX_TEXTURE_MIPS_TO_SKIP = 32;

class Texture : public Resource, public GPUObject
{
public:
    explicit Texture(Context* context);
    ~Texture() override;

    virtual bool Create() { return true; }

    void SetNumLevels(unsigned levels);
    void SetFilterMode(TextureFilterMode mode);
    /// A coordinate outside U, V and W (scripts can make one of any number) changes nothing.
    void SetAddressMode(TextureCoordinate coord, TextureAddressMode mode);
    void SetShadowCompare(bool enable);
    void SetBorderColor(const Color& color);
    void SetSRGB(bool enable);
    void SetBackupTexture(Texture* texture);
    void SetMipsToSkip(int quality, int toSkip);
    void SetParameters(XMLFile* file);
    void SetParameters(const XMLElement& element);
    void SetParametersDirty() { parametersDirty_ = true; }
    /// Applies the sampling parameters to the GL object, which the caller has bound.
    void UpdateParameters();

    unsigned GetTarget() const { return target_; }
    unsigned GetFormat() const { return format_; }
    bool IsCompressed() const;
    /// Whether a GL internal format is one of the block-compressed ones.
    static bool IsCompressedFormat(unsigned format);
    unsigned GetLevels() const { return levels_; }
    unsigned GetRequestedLevels() const { return requestedLevels_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetDepth() const { return depth_; }
    bool GetParametersDirty() const { return parametersDirty_; }
    TextureFilterMode GetFilterMode() const { return filterMode_; }
    /// ADDRESS_WRAP, the mode a texture starts with, for a coordinate outside U, V and W.
    TextureAddressMode GetAddressMode(TextureCoordinate coord) const
    {
        return (unsigned)coord < MAX_COORDS ? addressModes_[coord] : ADDRESS_WRAP;
    }
    bool GetShadowCompare() const { return shadowCompare_; }
    const Color& GetBorderColor() const { return borderColor_; }
    bool GetSRGB() const { return sRGB_; }
    Texture* GetBackupTexture() const { return backupTexture_; }
    int GetMipsToSkip(int quality) const;
    TextureUsage GetUsage() const { return usage_; }
    int GetLevelWidth(unsigned level) const;
    int GetLevelHeight(unsigned level) const;
    int GetLevelDepth(unsigned level) const;
    unsigned GetRowDataSize(int width) const;
    unsigned GetDataSize(int width, int height) const;
    unsigned GetDataSize(int width, int height, int depth) const;
    unsigned GetComponents() const;

    static unsigned CheckMaxLevels(int width, int height, unsigned requestedLevels);
    static unsigned CheckMaxLevels(int width, int height, int depth, unsigned requestedLevels);
    static unsigned GetExternalFormat(unsigned format);
    static unsigned GetDataType(unsigned format);
    unsigned GetSRGBFormat(unsigned format);
    /// Over the texture budget of its type, asks the cache to drop unreferenced materials.
    void CheckTextureBudget(StringHash type);
    /// The uncompressed format of an image with this many components (0 for other counts).
    static unsigned GetFormatForComponents(unsigned components, bool useAlpha);
    /// Reloads the texture through the cache (or re-creates it empty, marking its data lost) when the device reset
    /// found it without a GL object or with data pending.
    void OnDeviceReset() override;

protected:
    /// Checks and charges the storage of count images of the texture's size and format (with its mip chain) against
    /// the thread's memory budget before the texture is made; false when refused.
    bool TakeStorageBudget(unsigned count);
    /// Gives the storage charge back (the texture is released).
    void ReleaseStorageBudget() { storageBudget_.Release(); }

    /// Reads a whole level of a GL target of this texture (a cube face, or the texture's own target) after the
    /// checks every texture kind makes.
    bool ReadLevel(unsigned target, unsigned level, void* dest) const;
    /// Takes the texture out of the device's units and deletes its GL object (not while the device is lost).
    void DeleteObject();
    /// An image name of a descriptor: one without a folder is taken from the descriptor's own folder.
    String ResolveImageName(const String& name) const;

    enum DescriptorLoad
    {
        DESCRIPTOR_SKIPPED = 0,
        DESCRIPTOR_FAILED,
        DESCRIPTOR_READY
    };
    /// The start every descriptor-loaded texture kind shares: nothing without a device, a pending load while it is
    /// lost, the cache's dependencies reset, the descriptor parsed into descriptor.
    DescriptorLoad BeginDescriptorLoad(Deserializer& source, SharedPtr<XMLFile>& descriptor);

    enum UploadCheck
    {
        UPLOAD_REFUSED = 0,
        UPLOAD_PENDING,
        UPLOAD_READY
    };
    /// The checks of a rectangle or box upload, in order (a refused layer, when badLayer names its message, comes
    /// after the null source); a compressed format moves x and y down to multiples of 4. Logs what it refuses; a
    /// lost device marks the data pending.
    UploadCheck CheckUpload(unsigned level, const void* data, int& x, int& y, int z, int width, int height, int depth,
                            const char* notCreated, const char* whileLost, const char* badLayer = nullptr);
    /// The texture quality the renderer asks for; high without a renderer.
    int GetTextureQuality() const;
    /// An uncompressed image as uploaded: RGBA where GL3 lacks its luminance format, stepped down by the levels the
    /// quality skips (never past 1x1x1); null when a conversion fails. components is updated.
    SharedPtr<Image> PrepareImage(Image* image, bool useAlpha, unsigned& components) const;
    /// Levels of a compressed image to skip at the current quality: at most all but one, and fewer while a side
    /// (the depth too, unless it is 0) would drop below 4.
    unsigned GetCompressedSkip(unsigned levels, int width, int height, int depth = 0) const;
    /// Uploads a compressed image's levels from `skip` on, as many as the texture holds, decompressed to RGBA when
    /// `decompress`; `upload(level, width, height, data)` is the kind's SetData. Adds the bytes given to `memoryUse`.
    /// False when a level does not decompress.
    bool UploadCompressedLevels(Image* image, unsigned levels, unsigned skip, bool decompress,
        const std::function<void(unsigned, int, int, const void*)>& upload, unsigned& memoryUse);

    unsigned target_;
    unsigned format_;
    TextureUsage usage_;
    unsigned levels_;
    unsigned requestedLevels_;
    int width_;
    int height_;
    int depth_;
    /// What the texture's storage holds against the memory budget.
    BudgetCharge storageBudget_;
    bool shadowCompare_;
    TextureFilterMode filterMode_;
    TextureAddressMode addressModes_[MAX_COORDS];
    unsigned mipsToSkip_[3];
    Color borderColor_;
    bool sRGB_;
    bool parametersDirty_;
    SharedPtr<Texture> backupTexture_;
};

}
