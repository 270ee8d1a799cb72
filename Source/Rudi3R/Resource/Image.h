#pragma once

// The engine's image resource: 8-bit pixels with one to four components in one, two or three dimensions, or
// compressed data (DXT, ETC1, PVRTC, or plain RGBA from a DDS file) holding every mip level; cube maps and texture
// arrays as a chain of sibling images, one per face or element.
//
// Owns its data (shared with sub-results only where stated), its cached next mip level and its next sibling; each
// image of a chain keeps the rest of the chain alive. Made, loaded and used on the engine's thread; no locking.
//
// Loading (BeginLoad through Resource::Load) reads DDS, KTX and PVR version 3 files itself and hands every other
// file to stb_image; LoadColorLUT builds a 16 x 16 x 16 colour volume from a strip of sixteen slices. Sizes,
// level counts and offsets from a file are checked in 64 bits against MAX_IMAGE_SIDE, MAX_IMAGE_LEVELS,
// MAX_IMAGE_BYTES and the bytes the stream holds before anything is allocated. Every refusal logs one ERROR line
// and returns false, null, an empty level or opaque black.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Resource/Decompress.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

/// Largest width, height or depth an image file may declare.
static const unsigned MAX_IMAGE_SIDE = 16384;
/// Most mip levels an image file may declare.
static const unsigned MAX_IMAGE_LEVELS = 32;
/// Most bytes one image's data may take (its memory use is a 32-bit figure; kept signed-safe).
static const unsigned MAX_IMAGE_BYTES = 0x7fffffffu;
/// Most images in a DDS texture array.
static const unsigned MAX_IMAGE_ARRAY_SIZE = 2048;

class Image : public Resource
{
    RUDI3R_OBJECT(Image, Resource)

public:
    explicit Image(Context* context);
    /// Releases the next sibling, the next level and the data, in that order.
    ~Image() override;

    static void RegisterObject(Context* context);

    /// Reads a DDS, KTX or PVR file, or any file stb_image decodes, from the stream's current position.
    bool BeginLoad(Deserializer& source) override;
    /// Encodes the uncompressed image (its first slice) as PNG into the stream.
    bool Save(Serializer& dest) const override;
    bool SavePNG(const String& fileName) const;
    bool SaveBMP(const String& fileName) const;
    bool SaveTGA(const String& fileName) const;
    /// JPEG writing is not offered: writes nothing and returns false.
    bool SaveJPG(const String& fileName, int quality) const;
    /// A 16 x 16 x 16 RGB volume from a strip of sixteen 16 x 16 slices side by side (at least 256 x 16 pixels).
    bool LoadColorLUT(Deserializer& source);

    bool SetSize(int width, int height, unsigned components);
    bool SetSize(int width, int height, int depth, unsigned components);
    void SetData(const unsigned char* pixelData);
    void SetPixel(int x, int y, const Color& color);
    void SetPixel(int x, int y, int z, const Color& color);
    void SetPixelInt(int x, int y, unsigned color);
    void SetPixelInt(int x, int y, int z, unsigned color);
    void Clear(const Color& color);
    void ClearInt(unsigned color);
    bool FlipHorizontal();
    bool FlipVertical();
    bool Resize(int width, int height);

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetDepth() const { return depth_; }
    unsigned GetComponents() const { return components_; }
    /// True for every format but CF_NONE, so RGBA data from a DDS file counts as compressed.
    bool IsCompressed() const { return compressedFormat_ != CF_NONE; }
    CompressedFormat GetCompressedFormat() const { return compressedFormat_; }
    unsigned GetNumCompressedLevels() const { return numCompressedLevels_; }
    bool IsCubemap() const { return cubemap_; }
    bool IsArray() const { return array_; }
    bool IsSRGB() const { return sRGB_; }
    unsigned char* GetData() const { return data_.Get(); }
    Image* GetNextSibling() const { return nextSibling_; }

    Color GetPixel(int x, int y) const { return GetPixel(x, y, 0); }
    Color GetPixel(int x, int y, int z) const;
    unsigned GetPixelInt(int x, int y) const { return GetPixelInt(x, y, 0); }
    unsigned GetPixelInt(int x, int y, int z) const;
    /// Coordinates 0 ... 1 across the image, slice 0.
    Color GetPixelBilinear(float x, float y) const;
    Color GetPixelTrilinear(float x, float y, float z) const;

    /// The cached next level, or a new one of truncating 2, 4 or 8 texel means (not cached).
    SharedPtr<Image> GetNextLevel() const;
    /// Builds and caches the chain of levels down to one texel wide and high.
    void PrecalculateLevels();
    /// Four components: this image itself; otherwise a new RGBA copy.
    SharedPtr<Image> ConvertToRGBA() const;
    /// One level of compressed data; null data when the level lies beyond the image's data.
    CompressedLevel GetCompressedLevel(unsigned index) const;
    /// A new image nobody references yet: the caller takes the first reference.
    Image* GetSubimage(const IntRect& rect) const;
    /// No window-system surfaces exist here: always null.
    void* GetSDLSurface(const IntRect& rect = IntRect(0, 0, 0, 0)) const { return nullptr; }

    /// Decodes the stream's bytes from its current position with stb_image, keeping the file's component count.
    /// Release the result with FreeImageData.
    static unsigned char* GetImageData(Deserializer& source, int& width, int& height, unsigned& components);
    static void FreeImageData(unsigned char* pixelData);

private:
    bool LoadDDS(Deserializer& source);
    bool LoadKTX(Deserializer& source);
    bool LoadPVR(Deserializer& source);
    bool LoadWithStb(Deserializer& source);
    bool WritableForSave(const String& fileName, const char* formatName) const;

    int width_;
    int height_;
    int depth_;
    unsigned components_;
    unsigned numCompressedLevels_;
    bool cubemap_;
    bool array_;
    bool sRGB_;
    CompressedFormat compressedFormat_;
    SharedArrayPtr<unsigned char> data_;
    /// What the pixels set by SetSize hold against the memory budget.
    BudgetCharge dataBudget_;
    SharedPtr<Image> nextLevel_;
    SharedPtr<Image> nextSibling_;
};

}
