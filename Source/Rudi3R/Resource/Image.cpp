/*
 * Holds an image as raw pixels or as compressed levels packed one after another, and samples,
 * halves, cuts, flips, resizes and saves it. compressedFormat_ decides which operations apply:
 * pixel access, mip generation, resizing and saving need raw data, while flips and cuts also work
 * on some block formats through GetCompressedLevel. The size fields, components_ and the recorded
 * memory use must describe data_, so code that replaces the buffer with one of another size
 * changes them with it. Mip levels of raw images are separate Image objects, chained through
 * nextLevel_ by PrecalculateLevels.
 */
#include "Rudi3R/Resource/Image.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Resource/StbImage.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <cstdio>

namespace Rudi3R
{

namespace
{

void LogError(const String& message)
{
    WriteLogMessage(LOG_ERROR, message.CString());
}

/// Integer part and fraction of a sampling coordinate across `size` texels (texel centres at +0.5), clamped to the
/// image; NaN samples the first texel.
void SampleCoordinate(float coord, int size, int& index, float& fraction)
{
    // With size 4, coordinate 0.5 gives 1.5: texel 1, blended half and half with texel 2.
    float f = coord * (float)size - 0.5f;
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // lands on 0 before the conversion to int.
    if (!(f > 0.0f))
        f = 0.0f;
    if (f > (float)(size - 1))
        f = (float)(size - 1);
    index = (int)f;
    fraction = f - floorf(f);
}

/// Stores the low `components` bytes of a packed colour, red first.
inline void StorePixel(unsigned char* dest, unsigned components, unsigned color)
{
    for (unsigned c = 0; c < components; ++c)
        dest[c] = (unsigned char)(color >> (8 * c));
}

bool IsPvrtc(CompressedFormat format)
{
    return format == CF_PVRTC_RGB_2BPP || format == CF_PVRTC_RGBA_2BPP || format == CF_PVRTC_RGB_4BPP ||
        format == CF_PVRTC_RGBA_4BPP;
}

// The formats FlipBlockHorizontal and FlipBlockVertical can mirror. Callers test this before
// FlipBlocks, because those functions leave dest untouched for other formats and the result would
// stay zero.
bool CanFlipBlocks(CompressedFormat format)
{
    return format == CF_RGBA || format == CF_DXT1 || format == CF_DXT3 || format == CF_DXT5;
}

/// The image's compressed data mirrored block by block, every level at its own offset; null (with the reason
/// logged) when a level lies outside the data.
SharedArrayPtr<unsigned char> FlipBlocks(const Image& image, bool horizontal)
{
    const CompressedFormat format = image.GetCompressedFormat();
    // The trailing parentheses zero the buffer, so bytes that belong to no level are defined in
    // the result.
    SharedArrayPtr<unsigned char> flipped(new unsigned char[image.GetMemoryUse()]());
    for (unsigned i = 0; i < image.GetNumCompressedLevels(); ++i)
    {
        CompressedLevel level = image.GetCompressedLevel(i);
        if (!level.data_)
        {
            LogError(horizontal ? "Got compressed level with no data, aborting horizontal flip"
                                : "Got compressed level with no data, aborting vertical flip");
            return SharedArrayPtr<unsigned char>();
        }
        // Keeps the level at the offset it has in the source, so the level layout computed for the
        // image stays valid after the buffers are exchanged.
        unsigned char* dest = flipped.Get() + (level.data_ - image.GetData());
        // Covers one slice of the level; both callers turn volumes away beforehand.
        for (unsigned y = 0; y < level.rows_; ++y)
        {
            unsigned char* destRow = dest + (size_t)y * level.rowSize_;
            if (horizontal)
            {
                unsigned char* row = level.data_ + (size_t)y * level.rowSize_;
                // Reads the source row from its last block backwards: with 32-byte rows of 8-byte
                // blocks, x = 0 takes the block at 24. The call then mirrors the pixels inside the
                // block.
                for (unsigned x = 0; x < level.rowSize_; x += level.blockSize_)
                    FlipBlockHorizontal(destRow + x, row + level.rowSize_ - level.blockSize_ - x, format);
            }
            else
            {
                unsigned char* row = level.data_ + (size_t)(level.rows_ - 1 - y) * level.rowSize_;
                for (unsigned x = 0; x < level.rowSize_; x += level.blockSize_)
                    FlipBlockVertical(destRow + x, row + x, format);
            }
        }
    }
    return flipped;
}

}

Image::Image(Context* context)
    : Resource(context), width_(0), height_(0), depth_(0), components_(0), numCompressedLevels_(0), cubemap_(false),
      array_(false), sRGB_(false), compressedFormat_(CF_NONE)
{
}

Image::~Image()
{
    nextSibling_.Reset();
    nextLevel_.Reset();
    data_.Reset();
}

void Image::RegisterObject(Context* context)
{
    context->RegisterFactory<Image>();
}

bool Image::SetSize(int width, int height, unsigned components)
{
    return SetSize(width, height, 1, components);
}

bool Image::SetSize(int width, int height, int depth, unsigned components)
{
    // Asking for the current size succeeds at once and keeps the buffer with its contents.
    if (width == width_ && height == height_ && depth == depth_ && components == components_)
        return true;
    if (width <= 0 || height <= 0 || depth <= 0)
        return false;
    if (components > 4)
    {
        LogError("More than 4 color components are not supported");
        return false;
    }
    uint64_t bytes = (uint64_t)width * (uint64_t)height * (uint64_t)depth * components;
    if (bytes > MAX_IMAGE_BYTES)
    {
        LogError("Image size exceeds limits: " + String(width) + "x" + String(height) + "x" + String(depth) + "x" +
                 String(components));
        return false;
    }

    char what[96];
    snprintf(what, sizeof what, "an image of %dx%dx%dx%u", width, height, depth, components);
    // The budget is asked before anything is changed, so a refusal leaves the image with its old
    // size and pixels.
    if (!dataBudget_.Take(bytes, what))
        return false;
    // The new pixels are uninitialised; callers have to fill them, as GetNextLevel and
    // ConvertToRGBA do.
    data_ = new unsigned char[bytes];
    width_ = width;
    height_ = height;
    depth_ = depth;
    components_ = components;
    compressedFormat_ = CF_NONE;
    numCompressedLevels_ = 0;
    // A stored mip chain belongs to the old pixels and would otherwise be returned by
    // GetNextLevel.
    nextLevel_.Reset();
    SetMemoryUse((unsigned)bytes);
    return true;
}

void Image::SetData(const unsigned char* pixelData)
{
    if (!data_ || !pixelData)
        return;
    if (IsCompressed())
    {
        LogError("Can not set new pixel data for a compressed image");
        return;
    }
    // The caller's buffer has to hold the full width * height * depth * components bytes; no
    // length is passed that could be checked.
    memcpy(data_.Get(), pixelData, (size_t)width_ * height_ * depth_ * components_);
    nextLevel_.Reset();
}

void Image::SetPixel(int x, int y, const Color& color)
{
    SetPixelInt(x, y, 0, color.ToUInt());
}

void Image::SetPixel(int x, int y, int z, const Color& color)
{
    SetPixelInt(x, y, z, color.ToUInt());
}

void Image::SetPixelInt(int x, int y, unsigned color)
{
    SetPixelInt(x, y, 0, color);
}

void Image::SetPixelInt(int x, int y, int z, unsigned color)
{
    // Writes outside the image are ignored, unlike reads, where x and y are clamped to the edge.
    if (!data_ || IsCompressed() || x < 0 || x >= width_ || y < 0 || y >= height_ || z < 0 || z >= depth_)
        return;
    // Pixels are stored by x, then y, then z without row padding: in a 4 x 4 image of three
    // components, x = 1 and y = 2 start at byte (8 + 1) * 3 = 27.
    size_t offset = ((size_t)z * height_ * width_ + (size_t)y * width_ + x) * components_;
    StorePixel(data_.Get() + offset, components_, color);
}

void Image::Clear(const Color& color)
{
    ClearInt(color.ToUInt());
}

void Image::ClearInt(unsigned color)
{
    if (!data_)
        return;
    if (IsCompressed())
    {
        LogError("Clear not supported for compressed images");
        return;
    }
    size_t pixels = (size_t)width_ * height_ * depth_;
    unsigned char* dest = data_.Get();
    if (components_ == 4)
    {
        // Copies the packed colour as it lies in memory, which on a little-endian machine is the
        // same red-first order StorePixel writes.
        for (size_t i = 0; i < pixels; ++i)
            memcpy(dest + 4 * i, &color, 4);
        return;
    }
    for (size_t i = 0; i < pixels; ++i)
        StorePixel(dest + i * components_, components_, color);
}

Color Image::GetPixel(int x, int y, int z) const
{
    if (!data_ || IsCompressed() || z < 0 || z >= depth_)
        return Color::BLACK;
    // x and y are clamped so that the bilinear samplers may ask for the neighbour past the last
    // texel; z is not, and an invalid slice gives black.
    x = Clamp(x, 0, width_ - 1);
    y = Clamp(y, 0, height_ - 1);
    const unsigned char* src = data_.Get() + ((size_t)z * height_ * width_ + (size_t)y * width_ + x) * components_;
    const float scale = 255.0f;
    switch (components_)
    {
    case 4:
        return Color(src[0] / scale, src[1] / scale, src[2] / scale, src[3] / scale);
    case 3:
        return Color(src[0] / scale, src[1] / scale, src[2] / scale, 1.0f);
    case 2:
        return Color(src[0] / scale, src[1] / scale, 1.0f, 1.0f);
    default:
        return Color(src[0] / scale, src[0] / scale, src[0] / scale, 1.0f);
    }
}

unsigned Image::GetPixelInt(int x, int y, int z) const
{
    if (!data_ || IsCompressed() || z < 0 || z >= depth_)
        return 0xff000000;
    x = Clamp(x, 0, width_ - 1);
    y = Clamp(y, 0, height_ - 1);
    const unsigned char* src = data_.Get() + ((size_t)z * height_ * width_ + (size_t)y * width_ + x) * components_;
    switch (components_)
    {
    case 4:
        // The alpha byte is made unsigned before the shift, because 255 << 24 does not fit a
        // signed int.
        return src[0] | (src[1] << 8) | (src[2] << 16) | ((unsigned)src[3] << 24);
    case 3:
        return src[0] | (src[1] << 8) | (src[2] << 16) | 0xff000000;
    case 2:
        return src[0] | (src[1] << 8) | 0xff000000;
    default:
        // The multiplication copies the single channel to all three colour bytes: 0x80 becomes
        // 0x808080 before the opaque alpha is added.
        return src[0] * 0x010101u | 0xff000000;
    }
}

Color Image::GetPixelBilinear(float x, float y) const
{
    int ix, iy;
    float tx, ty;
    SampleCoordinate(x, width_, ix, tx);
    SampleCoordinate(y, height_, iy, ty);
    // Blends along x in two neighbouring rows, then along y between the results. Only slice 0 is
    // sampled, whatever the depth.
    Color top = GetPixel(ix, iy, 0).Lerp(GetPixel(ix + 1, iy, 0), tx);
    Color bottom = GetPixel(ix, iy + 1, 0).Lerp(GetPixel(ix + 1, iy + 1, 0), tx);
    return top.Lerp(bottom, ty);
}

Color Image::GetPixelTrilinear(float x, float y, float z) const
{
    if (depth_ < 2)
        return GetPixelBilinear(x, y);
    int ix, iy, iz;
    float tx, ty, tz;
    SampleCoordinate(x, width_, ix, tx);
    SampleCoordinate(y, height_, iy, ty);
    SampleCoordinate(z, depth_, iz, tz);
    auto slice = [&](int zz) {
        Color top = GetPixel(ix, iy, zz).Lerp(GetPixel(ix + 1, iy, zz), tx);
        Color bottom = GetPixel(ix, iy + 1, zz).Lerp(GetPixel(ix + 1, iy + 1, zz), tx);
        return top.Lerp(bottom, ty);
    };
    // GetPixel does not clamp z, so asking for the slice past the last one would blend in black.
    // The clamped coordinate has no fraction here, so one slice is the whole answer.
    if (iz == depth_ - 1)
        return slice(iz);
    return slice(iz).Lerp(slice(iz + 1), tz);
}

// Returns the stored level if there is one; otherwise builds a new half-size image and hands it
// over without storing it. Storing is left to PrecalculateLevels, so repeated calls without a
// chain repeat the work.
SharedPtr<Image> Image::GetNextLevel() const
{
    if (IsCompressed())
    {
        LogError("Can not generate mip level from compressed data");
        return SharedPtr<Image>();
    }
    if (components_ < 1 || components_ > 4)
    {
        LogError("Illegal number of image components for mip level generation");
        return SharedPtr<Image>();
    }
    if (nextLevel_)
        return nextLevel_;
    if (!data_)
        return SharedPtr<Image>();

    // Sides round down but stay at least 1: 5 becomes 2 and 1 stays 1. With an odd side above 1,
    // the last row or column does not contribute.
    int widthOut = Max(width_ / 2, 1);
    int heightOut = Max(height_ / 2, 1);
    int depthOut = depth_ >= 2 ? Max(depth_ / 2, 1) : 1;
    SharedPtr<Image> level(new Image(context_));
    if (!level->SetSize(widthOut, heightOut, depthOut, components_))
        return SharedPtr<Image>();

    const unsigned comps = components_;
    const unsigned char* src = data_.Get();
    unsigned char* dest = level->data_.Get();

    if (depth_ < 2 && (width_ == 1 || height_ == 1))
    {
        // One line in memory. The pair's second texel is clamped to the last one, so a single texel reproduces
        // itself instead of averaging past the end.
        size_t last = (size_t)Max(width_, height_) - 1;
        size_t count = (size_t)Max(widthOut, heightOut);
        for (size_t i = 0; i < count; ++i)
        {
            const unsigned char* a = src + 2 * i * comps;
            const unsigned char* b = src + Min(2 * i + 1, last) * comps;
            for (unsigned c = 0; c < comps; ++c)
                dest[i * comps + c] = (unsigned char)((a[c] + b[c]) >> 1);
        }
    }
    else if (depth_ < 2)
    {
        // Both sides are at least 2 here, so the 2 x 2 group of source texels lies inside the
        // image without clamping.
        size_t rowIn = (size_t)width_ * comps;
        for (int y = 0; y < heightOut; ++y)
        {
            const unsigned char* upper = src + 2 * y * rowIn;
            const unsigned char* lower = upper + rowIn;
            unsigned char* out = dest + (size_t)y * widthOut * comps;
            for (int x = 0; x < widthOut; ++x)
            {
                size_t i = 2 * x * comps;
                // Averages four texels per channel and truncates: 10, 11, 12 and 14 sum to 47 and
                // give 11.
                for (unsigned c = 0; c < comps; ++c)
                    out[c] = (unsigned char)((upper[i + c] + upper[i + comps + c] + lower[i + c] +
                                              lower[i + comps + c]) >> 2);
                out += comps;
            }
        }
    }
    else
    {
        // Volumes whose width or height is 1 clamp the second texel of each pair as lines do.
        auto at = [&](int x, int y, int z) {
            return src + ((size_t)z * height_ * width_ + (size_t)y * width_ + x) * comps;
        };
        for (int z = 0; z < depthOut; ++z)
        {
            // Averages a 2 x 2 x 2 cube per target texel. A side of length 1 uses the same texel
            // twice, which keeps the divisor at 8 in every case.
            int z0 = 2 * z, z1 = Min(2 * z + 1, depth_ - 1);
            for (int y = 0; y < heightOut; ++y)
            {
                int y0 = 2 * y, y1 = Min(2 * y + 1, height_ - 1);
                for (int x = 0; x < widthOut; ++x)
                {
                    int x0 = 2 * x, x1 = Min(2 * x + 1, width_ - 1);
                    const unsigned char* p[8] = {at(x0, y0, z0), at(x1, y0, z0), at(x0, y1, z0), at(x1, y1, z0),
                                                 at(x0, y0, z1), at(x1, y0, z1), at(x0, y1, z1), at(x1, y1, z1)};
                    for (unsigned c = 0; c < comps; ++c)
                    {
                        unsigned sum = 0;
                        for (const unsigned char* q : p)
                            sum += q[c];
                        *dest++ = (unsigned char)(sum >> 3);
                    }
                }
            }
        }
    }
    return level;
}

// Builds the chain down to 1 x 1, each level made from the one before and owned by it: 8 x 2 gives
// 4 x 1, 2 x 1 and 1 x 1. Depth does not count for the end, so a volume of 1 x 1 texels per slice
// gets no chain.
void Image::PrecalculateLevels()
{
    if (!data_ || IsCompressed())
        return;
    // Must come before GetNextLevel, which would return the stored level instead of one computed
    // from the present pixels.
    nextLevel_.Reset();
    if (width_ <= 1 && height_ <= 1)
        return;
    SharedPtr<Image> level = GetNextLevel();
    nextLevel_ = level;
    // A level that could not be created comes back null and ends the chain early; the levels made
    // before it are kept.
    while (level && (level->width_ > 1 || level->height_ > 1))
    {
        SharedPtr<Image> next = level->GetNextLevel();
        level->nextLevel_ = next;
        level = next;
    }
}

SharedPtr<Image> Image::ConvertToRGBA() const
{
    if (IsCompressed())
    {
        LogError("Can not convert compressed image to RGBA");
        return SharedPtr<Image>();
    }
    if (components_ < 1 || components_ > 4)
    {
        LogError("Illegal number of image components for conversion to RGBA");
        return SharedPtr<Image>();
    }
    if (!data_)
    {
        LogError("Can not convert image without data to RGBA");
        return SharedPtr<Image>();
    }
    // Four components need no conversion, so the image itself is returned rather than a copy.
    // Writing to the result then changes this image as well.
    if (components_ == 4)
        return SharedPtr<Image>(const_cast<Image*>(this));

    SharedPtr<Image> result(new Image(context_));
    if (!result->SetSize(width_, height_, depth_, 4))
        return SharedPtr<Image>();
    const unsigned char* src = data_.Get();
    unsigned char* dest = result->data_.Get();
    size_t pixels = (size_t)width_ * height_ * depth_;
    for (size_t i = 0; i < pixels; ++i, dest += 4)
    {
        switch (components_)
        {
        case 1:
            dest[0] = dest[1] = dest[2] = src[i];
            dest[3] = 255;
            break;
        case 2:
            // Two components are read as brightness and alpha, so the second goes to alpha and not
            // to green.
            dest[0] = dest[1] = dest[2] = src[2 * i];
            dest[3] = src[2 * i + 1];
            break;
        default:
            dest[0] = src[3 * i];
            dest[1] = src[3 * i + 1];
            dest[2] = src[3 * i + 2];
            dest[3] = 255;
            break;
        }
    }
    return result;
}

// Finds a level by walking from the largest one and adding up sizes, since no offsets are stored.
// For 8 x 8 DXT1 the levels take 32, 8, 8 and 8 bytes, so level 2 starts at 40. On failure data_
// is null, which is what callers must test; the other fields may already be filled in.
CompressedLevel Image::GetCompressedLevel(unsigned index) const
{
    CompressedLevel level;
    if (!IsCompressed())
    {
        LogError("Image is not compressed");
        return level;
    }
    if (index >= numCompressedLevels_)
    {
        LogError("Compressed image mip level out of bounds");
        return level;
    }

    // Layout in 64 bits: sides from a file are bounded, but a product must not wrap before it is compared with
    // the data the image holds.
    const bool pvrtc = IsPvrtc(compressedFormat_);
    int w = width_, h = height_, d = depth_;
    uint64_t offset = 0;
    for (unsigned i = 0;; ++i)
    {
        w = Max(w, 1);
        h = Max(h, 1);
        uint64_t dataSize, rowSize, rows;
        unsigned blockSize;
        if (compressedFormat_ == CF_RGBA)
        {
            d = Max(d, 1);
            blockSize = 4;
            rowSize = 4ull * w;
            rows = (uint64_t)h;
            dataSize = rowSize * rows * d;
        }
        else if (!pvrtc)
        {
            d = Max(d, 1);
            blockSize = (compressedFormat_ == CF_DXT1 || compressedFormat_ == CF_ETC1) ? 8 : 16;
            // Partial blocks count as whole ones: a width of 5 takes two blocks per row.
            rowSize = ((uint64_t)w + 3) / 4 * blockSize;
            rows = ((uint64_t)h + 3) / 4;
            dataSize = rowSize * rows * d;
        }
        else
        {
            blockSize = (compressedFormat_ == CF_PVRTC_RGB_2BPP || compressedFormat_ == CF_PVRTC_RGBA_2BPP) ? 2 : 4;
            // Small PVRTC levels still take the space of 2 x 2 blocks: 4 x 4 pixels at 4 bits
            // count as 8 x 8, which is 32 bytes. Rows are pixel rows here, not block rows.
            uint64_t minWidth = blockSize == 2 ? 16 : 8;
            rows = (uint64_t)Max(h, 8);
            dataSize = (Max((uint64_t)w, minWidth) * rows * blockSize + 7) / 8;
            rowSize = dataSize / rows;
        }

        level.format_ = compressedFormat_;
        level.width_ = w;
        level.height_ = h;
        level.depth_ = d;
        level.blockSize_ = blockSize;
        level.dataSize_ = (unsigned)dataSize;
        level.rowSize_ = (unsigned)rowSize;
        level.rows_ = (unsigned)rows;

        // Tested for each level passed on the way, so a level is found only if those before it fit
        // as well.
        if (offset + dataSize > GetMemoryUse())
        {
            LogError("Compressed level is outside image data. Offset: " + String((unsigned long long)offset) +
                     " Size: " + String((unsigned long long)dataSize) + " Datasize: " + String(GetMemoryUse()));
            level.data_ = nullptr;
            return level;
        }
        if (i == index)
        {
            // Points into the image's own buffer, so it is valid only while that buffer lives;
            // flipping, for example, puts another buffer in its place.
            level.data_ = data_.Get() + offset;
            return level;
        }
        offset += dataSize;
        w /= 2;
        h /= 2;
        if (!pvrtc)
            d /= 2;
    }
}

// Copies a rectangle into a new image, which the caller owns; null means nothing was cut. For
// compressed data the edges are rounded down to block edges, and smaller levels are taken along
// for as long as the halved rectangle still fits the grid.
Image* Image::GetSubimage(const IntRect& rect) const
{
    if (!data_)
        return nullptr;
    if (depth_ > 1)
    {
        LogError("Subimage not supported for 3D images");
        return nullptr;
    }
    if (rect.left_ < 0 || rect.top_ < 0 || rect.right_ > width_ || rect.bottom_ > height_ ||
        rect.left_ >= rect.right_ || rect.top_ >= rect.bottom_)
    {
        LogError("Can not get subimage from image " + GetName() + " with invalid region");
        return nullptr;
    }

    if (!IsCompressed())
    {
        int width = rect.Width(), height = rect.Height();
        Image* image = new Image(context_);
        image->SetSize(width, height, 1, components_);
        size_t rowBytes = (size_t)width * components_;
        for (int y = 0; y < height; ++y)
            memcpy(image->data_.Get() + y * rowBytes,
                   data_.Get() + ((size_t)(rect.top_ + y) * width_ + rect.left_) * components_, rowBytes);
        return image;
    }

    // Block formats are cut on their 4 x 4 block grid; plain RGBA data from a DDS file is one pixel per "block".
    // PVRTC data is not laid out in rectangles of blocks, so it cannot be cut.
    const int blockSide = compressedFormat_ == CF_RGBA ? 1 : 4;
    // With 4-pixel blocks, left 5 and right 11 become 4 and 8, so the result may be smaller than
    // the request.
    int left = rect.left_ / blockSide * blockSide, top = rect.top_ / blockSide * blockSide;
    int right = rect.right_ / blockSide * blockSide, bottom = rect.bottom_ / blockSide * blockSide;
    // Taken before the loop below halves the edges, because the new image needs the size of its
    // first level.
    const int width = right - left, height = bottom - top;

    PODVector<unsigned char> bytes;
    unsigned levels = 0;
    if (!IsPvrtc(compressedFormat_))
    {
        for (unsigned i = 0; i < numCompressedLevels_; ++i)
        {
            CompressedLevel level = GetCompressedLevel(i);
            if (!level.data_)
                break;
            size_t rowBytes = (size_t)level.blockSize_ * (right - left) / blockSide;
            size_t levelBytes = rowBytes * (bottom - top) / blockSide;
            // A region that rounds down to nothing, such as columns 1 to 3, ends here and leads to
            // the error after the loop.
            if (!levelBytes)
                break;
            for (int y = top; y < bottom; y += blockSide)
            {
                // Skips whole block rows, then whole blocks: at top 8 and left 4 in DXT1 data that
                // is two rows and 8 bytes.
                const unsigned char* src =
                    level.data_ + (size_t)(left / blockSide) * level.blockSize_ + (size_t)level.rowSize_ * (y / blockSide);
                unsigned start = bytes.Size();
                bytes.Resize(start + (unsigned)rowBytes);
                memcpy(bytes.Buffer() + start, src, rowBytes);
            }
            ++levels;
            // The halved rectangle must stay on block edges to go on to the next level.
            const int step = 2 * blockSide;
            // Edges at 8 and 24 pass for 4-pixel blocks and become 4 and 12. That second level is
            // copied too, but 4 is not a multiple of 8, so the loop stops with two levels.
            if (left % step || right % step || top % step || bottom % step)
                break;
            left /= 2;
            right /= 2;
            top /= 2;
            bottom /= 2;
        }
    }

    if (!levels)
    {
        LogError("Subimage region from compressed image " + GetName() + " did not produce any data");
        return nullptr;
    }
    Image* image = new Image(context_);
    // The fields are set directly because SetSize would mark the image uncompressed and size its
    // buffer by components.
    image->width_ = width;
    image->height_ = height;
    image->depth_ = 1;
    image->compressedFormat_ = compressedFormat_;
    image->numCompressedLevels_ = levels;
    image->components_ = components_;
    image->data_ = new unsigned char[bytes.Size()];
    memcpy(image->data_.Get(), bytes.Buffer(), bytes.Size());
    // GetCompressedLevel measures levels against this number, so it has to match the copied bytes.
    image->SetMemoryUse(bytes.Size());
    return image;
}

bool Image::FlipHorizontal()
{
    if (!data_)
        return false;
    if (depth_ > 1)
    {
        LogError("FlipHorizontal not supported for 3D images");
        return false;
    }

    if (!IsCompressed())
    {
        size_t rowBytes = (size_t)width_ * components_;
        SharedArrayPtr<unsigned char> flipped(new unsigned char[rowBytes * height_]);
        for (int y = 0; y < height_; ++y)
        {
            const unsigned char* src = data_.Get() + y * rowBytes;
            unsigned char* dest = flipped.Get() + y * rowBytes;
            // Moves whole pixels, so the order of the channels within each one is unchanged.
            for (int x = 0; x < width_; ++x)
                memcpy(dest + (size_t)x * components_, src + (size_t)(width_ - 1 - x) * components_, components_);
        }
        data_ = flipped;
        return true;
    }

    if (!CanFlipBlocks(compressedFormat_))
    {
        LogError("FlipHorizontal not yet implemented for other compressed formats than RGBA & DXT1,3,5");
        return false;
    }
    // Works on a new buffer, so when a level is out of bounds the image keeps its data and the
    // call reports false.
    SharedArrayPtr<unsigned char> flipped = FlipBlocks(*this, true);
    if (!flipped)
        return false;
    data_ = flipped;
    return true;
}

bool Image::FlipVertical()
{
    if (!data_)
        return false;
    if (depth_ > 1)
    {
        LogError("FlipVertical not supported for 3D images");
        return false;
    }

    if (!IsCompressed())
    {
        size_t rowBytes = (size_t)width_ * components_;
        SharedArrayPtr<unsigned char> flipped(new unsigned char[rowBytes * height_]);
        // Rows are copied whole from the bottom up: with a height of 3, row 0 receives row 2 and
        // row 1 stays in place.
        for (int y = 0; y < height_; ++y)
            memcpy(flipped.Get() + y * rowBytes, data_.Get() + (size_t)(height_ - 1 - y) * rowBytes, rowBytes);
        data_ = flipped;
        return true;
    }

    if (!CanFlipBlocks(compressedFormat_))
    {
        LogError("FlipVertical not yet implemented for other compressed formats than DXT1,3,5");
        return false;
    }
    SharedArrayPtr<unsigned char> flipped = FlipBlocks(*this, false);
    if (!flipped)
        return false;
    data_ = flipped;
    return true;
}

// Resamples bilinearly into a second buffer and swaps it in at the end, so the early failures
// leave the image untouched. Column positions are the same in each row and are therefore computed
// ahead of the row loop.
bool Image::Resize(int width, int height)
{
    if (IsCompressed())
    {
        LogError("Resize not supported for compressed images");
        return false;
    }
    if (depth_ > 1)
    {
        LogError("Resize not supported for 3D images");
        return false;
    }
    if (!data_ || width <= 0 || height <= 0)
        return false;
    uint64_t bytes = (uint64_t)width * (uint64_t)height * components_;
    if (bytes > MAX_IMAGE_BYTES)
    {
        LogError("Image size exceeds limits: " + String(width) + "x" + String(height) + "x" + String(components_));
        return false;
    }
    // Both copies are held while the new one is filled.
    char what[96];
    snprintf(what, sizeof what, "an image resized to %dx%dx%u", width, height, components_);
    if (!CheckMemoryBudget(bytes, what))
        return false;

    // The bilinear sample of each target pixel, as GetPixelBilinear computes it channel by channel in floats and
    // Color::ToUInt packs it, with the source places and weights of each column worked out once.
    struct Tap
    {
        size_t first, second;
        float weight;
    };
    PODVector<Tap> columns((unsigned)width);
    for (int x = 0; x < width; ++x)
    {
        int ix;
        float tx;
        // Maps the first and last target columns to 0 and 1, so three columns sample at 0, 0.5 and
        // 1. A single column uses 0, which avoids dividing by zero.
        SampleCoordinate(width > 1 ? (float)x / (float)(width - 1) : 0.0f, width_, ix, tx);
        // Offsets are in bytes within a row. The right neighbour is held at the last column so
        // that reads stay inside the row.
        columns[x] = {(size_t)ix * components_, (size_t)Min(ix + 1, width_ - 1) * components_, tx};
    }
    // A pixel byte has only 256 values, so the division to 0..1 is done once per value instead of
    // for each sample.
    float channel[256];
    for (int i = 0; i < 256; ++i)
        channel[i] = (float)i / 255.0f;

    SharedArrayPtr<unsigned char> resized(new unsigned char[bytes]);
    unsigned char* dest = resized.Get();
    const size_t rowBytes = (size_t)width_ * components_;
    for (int y = 0; y < height; ++y)
    {
        int iy;
        float ty;
        SampleCoordinate(height > 1 ? (float)y / (float)(height - 1) : 0.0f, height_, iy, ty);
        const unsigned char* upper = data_.Get() + (size_t)iy * rowBytes;
        const unsigned char* lower = data_.Get() + (size_t)Min(iy + 1, height_ - 1) * rowBytes;
        for (const Tap& tap : columns)
        {
            const float tx = tap.weight, invTx = 1.0f - tap.weight, invTy = 1.0f - ty;
            for (unsigned c = 0; c < components_; ++c)
            {
                float top = channel[upper[tap.first + c]] * invTx + channel[upper[tap.second + c]] * tx;
                float bottom = channel[lower[tap.first + c]] * invTx + channel[lower[tap.second + c]] * tx;
                // One channel of Color::ToUInt: scaled, truncated, clamped to 0 ... 255.
                float scaled = (top * invTy + bottom * ty) * 255.0f;
                *dest++ = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : (unsigned char)(int)scaled;
            }
        }
    }
    // The size may change only now: the loop above still reads the old buffer with the old width_
    // and height_.
    width_ = width;
    height_ = height;
    data_ = resized;
    dataBudget_.Take(bytes, what);
    SetMemoryUse((unsigned)((uint64_t)width_ * height_ * depth_ * components_));
    return true;
}

// Encodes to PNG in memory and writes the result in one call. depth_ is not handed to the encoder,
// which gets a single width by height picture.
bool Image::Save(Serializer& dest) const
{
    if (IsCompressed())
    {
        LogError("Can not save compressed image " + GetName());
        return false;
    }
    if (!data_ || components_ < 1 || components_ > 4)
    {
        LogError("Can not save zero-sized image " + GetName());
        return false;
    }
    int length = 0;
    unsigned char* png = StbEncodePNG(data_.Get(), width_, height_, (int)components_, length);
    if (!png)
        return false;
    // The outcome is kept until the encoder's buffer is freed, so a short write returns false
    // without leaking it.
    bool complete = dest.Write(png, (unsigned)length) == (unsigned)length;
    StbFree(png);
    return complete;
}

bool Image::SavePNG(const String& fileName) const
{
    File outFile(context_, fileName, FILE_WRITE);
    // Save tests the format and the data itself, so only the opening of the file is checked here,
    // and a file that did not open is not written to.
    return outFile.IsOpen() && Save(outFile);
}

bool Image::SaveBMP(const String& fileName) const
{
    if (!WritableForSave(fileName, "BMP"))
        return false;
    return StbWriteBMP(fileName.CString(), width_, height_, (int)components_, data_.Get());
}

bool Image::SaveTGA(const String& fileName) const
{
    if (!WritableForSave(fileName, "TGA"))
        return false;
    return StbWriteTGA(GetNativePath(fileName).CString(), width_, height_, (int)components_, data_.Get());
}

bool Image::SaveJPG(const String& fileName, int quality) const
{
    return false;
}

bool Image::WritableForSave(const String& fileName, const char* formatName) const
{
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    // The path is checked when a FileSystem subsystem is registered; without one the test is
    // passed over.
    if (fileSystem && !fileSystem->CheckFileNameAccess(fileName))
    {
        LogError("Access denied to " + fileName);
        return false;
    }
    if (IsCompressed())
    {
        LogError(String("Can not save compressed image to ") + formatName);
        return false;
    }
    return data_ && components_ >= 1 && components_ <= 4;
}

}
