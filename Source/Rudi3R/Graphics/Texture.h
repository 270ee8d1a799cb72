#pragma once

// The base of the texture resources: the GL target and object, internal format, usage, size and levels, the
// sampling parameters (applied lazily by the device when it next binds the texture), mips to skip per quality, a
// backup texture, the format tables and the parameter XML description. Derived classes create, upload, read and
// handle device loss. Main thread only.

#include "Rudi3R/Graphics/GPUObject.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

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
    unsigned GetLevels() const { return levels_; }
    unsigned GetRequestedLevels() const { return requestedLevels_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetDepth() const { return depth_; }
    bool GetParametersDirty() const { return parametersDirty_; }
    TextureFilterMode GetFilterMode() const { return filterMode_; }
    TextureAddressMode GetAddressMode(TextureCoordinate coord) const { return addressModes_[coord]; }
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
    /// Reads a whole level of a GL target of this texture (a cube face, or the texture's own target) after the
    /// checks every texture kind makes.
    bool ReadLevel(unsigned target, unsigned level, void* dest) const;
    /// Takes the texture out of the device's units and deletes its GL object (not while the device is lost).
    void DeleteObject();
    /// An image name of a descriptor: one without a folder is taken from the descriptor's own folder.
    String ResolveImageName(const String& name) const;

    unsigned target_;
    unsigned format_;
    TextureUsage usage_;
    unsigned levels_;
    unsigned requestedLevels_;
    int width_;
    int height_;
    int depth_;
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
