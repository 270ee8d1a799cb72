// The ways an Image gets its contents from a stream: DDS (with the DX10 extension), KTX and PVR version 3 files as
// compressed data with all their levels, every other file through stb_image, and colour look-up volumes.
//
// Header fields are read in file order through a bounds-checked stream over a copy of the header. Sizes are formed
// in 64 bits and checked against the image limits and against the bytes the stream still holds before anything is
// allocated, so a small hostile file can neither force a large allocation nor leave unread bytes in a texture. A
// refused file leaves the image as it was.

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/StbImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Rudi3R
{

namespace
{

void LogError(const String& message)
{
    WriteLogMessage(LOG_ERROR, message.CString());
}

// Packs four characters with the first in the lowest byte, the way a little-endian 32-bit read
// returns them: 'D','X','T','1' becomes 0x31545844. It must stay constexpr because LoadDDS uses
// its results as case labels. The inner cast to unsigned char keeps a negative char from
// sign-extending over the higher bytes.
constexpr unsigned FourCC(char a, char b, char c, char d)
{
    return (unsigned)(unsigned char)a | ((unsigned)(unsigned char)b << 8) | ((unsigned)(unsigned char)c << 16) |
        ((unsigned)(unsigned char)d << 24);
}

const char DDS_ID[] = "DDS ";
// Only the first four bytes of the KTX identifier; LoadKTX skips the other eight.
const char KTX_ID[] = "\xab\x4b\x54\x58";
const char PVR_ID[] = "\x50\x56\x52\x03";

// Compares raw bytes, so the non-printing bytes of the KTX and PVR identifiers match as they
// stand. The length test comes first, so an identifier shorter than four bytes is refused before
// memcmp reads it.
bool IsFileID(const String& id, const char* expected)
{
    return id.Length() == 4 && memcmp(id.CString(), expected, 4) == 0;
}

const unsigned DDS_FOURCC_DX10 = FourCC('D', 'X', '1', '0');
const unsigned DDS_FOURCC_DXT1 = FourCC('D', 'X', 'T', '1');
const unsigned DDS_FOURCC_DXT3 = FourCC('D', 'X', 'T', '3');
const unsigned DDS_FOURCC_DXT5 = FourCC('D', 'X', 'T', '5');
/// Any of the six cube-face bits of caps2.
const unsigned DDS_CAPS2_CUBEMAP_FACES = 0xfc00;
/// The DX10 misc flag of a cube texture.
const unsigned DDS_DX10_MISC_TEXTURECUBE = 0x4;
// Leaves out the four identifier bytes, which BeginLoad has already consumed when LoadDDS runs.
const unsigned DDS_HEADER_SIZE = 124;
const unsigned DDS_DX10_HEADER_SIZE = 20;

/// DXGI formats a DX10 header may name, with the FourCC each stands for.
struct DxgiFormat
{
    unsigned dxgi;
    // Replaces the header's own FourCC in LoadDDS. A value of 0 leads to the uncompressed case,
    // which works from the bit count and channel masks of the main header.
    unsigned fourCC;
    bool sRGB;
};
// Each format stands as a pair: the linear code, then the sRGB code with the same FourCC. This
// table is the one place where a DDS file gets its sRGB flag.
const DxgiFormat DXGI_FORMATS[] = {
    {28, 0, false}, {29, 0, true},
    {71, DDS_FOURCC_DXT1, false}, {72, DDS_FOURCC_DXT1, true},
    {74, DDS_FOURCC_DXT3, false}, {75, DDS_FOURCC_DXT3, true},
    {77, DDS_FOURCC_DXT5, false}, {78, DDS_FOURCC_DXT5, true},
};

// One row of a container's format table: the code stored in the file, the engine format it selects
// and the component count the image then reports.
struct FormatEntry
{
    unsigned code;
    CompressedFormat format;
    unsigned components;
};
// Keyed by the OpenGL internal format in the KTX header. DXT1 reports four components here and in
// the PVR table, while LoadDDS reports three for the same format, so code that reads GetComponents
// sees a difference by container.
const FormatEntry KTX_FORMATS[] = {
    {0x83f1, CF_DXT1, 4}, {0x83f2, CF_DXT3, 4}, {0x83f3, CF_DXT5, 4},
    {0x8c00, CF_PVRTC_RGB_4BPP, 3}, {0x8c01, CF_PVRTC_RGB_2BPP, 3},
    {0x8c02, CF_PVRTC_RGBA_4BPP, 4}, {0x8c03, CF_PVRTC_RGBA_2BPP, 4},
    {0x8d64, CF_ETC1, 3},
};
// Keyed by the low 32 bits of the PVR pixel format field. Codes left out of the table make LoadPVR
// refuse the file.
const FormatEntry PVR_FORMATS[] = {
    {0, CF_PVRTC_RGB_2BPP, 3}, {1, CF_PVRTC_RGBA_2BPP, 4}, {2, CF_PVRTC_RGB_4BPP, 3}, {3, CF_PVRTC_RGBA_4BPP, 4},
    {6, CF_ETC1, 3}, {7, CF_DXT1, 4}, {9, CF_DXT3, 4}, {11, CF_DXT5, 4},
};

// The table size is deduced from the argument, so rows can be added without changing a count. The
// result points into the table itself and needs no release; null means the code is not listed.
template <size_t N> const FormatEntry* FindFormat(const FormatEntry (&table)[N], unsigned code)
{
    for (const FormatEntry& entry : table)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

/// A fixed-size header copied out of the stream, read field by field in file order.
class HeaderReader
{
public:
    // The whole header is read in one call, so the stream ends up behind it even when the loader
    // leaves trailing fields unread. The reader receives the buffer's address before the buffer is
    // filled, which works because it looks at the bytes only when a field is asked for.
    HeaderReader(Deserializer& source, unsigned size)
        : buffer_(size), reader_((const void*)buffer_.Buffer(), size),
          complete_(source.Read(buffer_.Buffer(), size) == size)
    {
    }
    // Must be checked before any field is used: after a short read, part of the buffer does not
    // come from the file.
    bool IsComplete() const { return complete_; }
    unsigned UInt() { return reader_.ReadUInt(); }
    // Counts 32-bit fields, not bytes, so Skip(2) passes over eight bytes.
    void Skip(unsigned fields)
    {
        for (unsigned i = 0; i < fields; ++i)
            reader_.ReadUInt();
    }

private:
    // Must be declared before reader_ and complete_: members are initialised in declaration order,
    // and both of the others use this buffer.
    PODVector<unsigned char> buffer_;
    MemoryBuffer reader_;
    bool complete_;
};

/// Reads exactly `size` bytes at the stream's position; the stream may not hold them all.
bool ReadExactly(Deserializer& source, unsigned char* dest, uint64_t size)
{
    // The size is compared while still 64 bits wide, before it is narrowed for Read; narrowing
    // first could turn a huge size into a small one that seems to fit.
    return size <= source.GetRemaining() && source.Read(dest, (unsigned)size) == size;
}

bool SideInRange(unsigned side)
{
    // Refusing 0 keeps empty images out, and the upper limit makes the later casts to int
    // lossless.
    return side >= 1 && side <= MAX_IMAGE_SIDE;
}

/// Shifts that bring a channel mask's bits into the top of a byte (a wide mask keeps its top 8 bits).
struct MaskShift
{
    explicit MaskShift(unsigned mask) : mask_(mask), left_(0), right_(0)
    {
        // At most one of the two shifts ends up non-zero. Mask 0xf800 gets right_ = 8 (0xf8) and
        // mask 0x001f gets left_ = 3 (also 0xf8). A mask from 128 to 255 already reaches the top
        // bit of a byte, and a zero mask must skip the loops because shifting it would never reach
        // 128; both keep shifts of 0.
        if (mask > 255)
            for (right_ = 1; (mask >> right_) > 255; ++right_)
                ;
        else if (mask >= 1 && mask < 128)
            for (left_ = 1; (mask << left_) < 128; ++left_)
                ;
    }
    // Shifts without filling the low bits, so a full five-bit channel gives 248 and a full six-bit
    // one 252, not 255. With mask 0x07e0 the right shift is 3, and pixel 0xffff gives 0x07e0 >> 3
    // = 252.
    unsigned char Apply(unsigned pixel) const { return (unsigned char)(((pixel & mask_) << left_) >> right_); }

    unsigned mask_;
    unsigned left_;
    unsigned right_;
};

}

bool Image::BeginLoad(Deserializer& source)
{
    // The identifier alone picks the loader, and there is no second try: a DDS, KTX or PVR file
    // that its own loader refuses is not passed on to stb_image. Those three loaders start
    // directly behind these four bytes.
    String fileID = source.ReadFileID();
    if (IsFileID(fileID, DDS_ID))
        return LoadDDS(source);
    if (IsFileID(fileID, KTX_ID))
        return LoadKTX(source);
    if (IsFileID(fileID, PVR_ID))
        return LoadPVR(source);
    return LoadWithStb(source);
}

bool Image::LoadWithStb(Deserializer& source)
{
    // The identifier read has moved the stream on, and stb_image needs those bytes too, so
    // decoding starts again from the beginning.
    source.Seek(0);
    int width, height;
    unsigned components;
    unsigned char* pixelData = GetImageData(source, width, height, components);
    if (!pixelData)
    {
        LogError("Could not load image " + source.GetName() + ": " + StbFailureReason());
        return false;
    }
    // Only pixels of the size just set may be copied in.
    bool sized = SetSize(width, height, 1, components);
    if (sized)
        SetData(pixelData);
    // The decoded pixels belong to this function and are released whether or not SetSize
    // succeeded.
    FreeImageData(pixelData);
    return sized;
}

bool Image::LoadDDS(Deserializer& source)
{
    HeaderReader header(source, DDS_HEADER_SIZE);
    if (!header.IsComplete())
    {
        LogError("DDS header is truncated");
        return false;
    }
    header.Skip(2); // header size, flags
    // DDS stores the height before the width, as does PVR; KTX has the width first.
    unsigned height = header.UInt();
    unsigned width = header.UInt();
    header.Skip(1); // pitch or linear size
    unsigned depth = header.UInt();
    unsigned mipCount = header.UInt();
    header.Skip(11 + 2); // reserved, pixel format size and flags
    unsigned fourCC = header.UInt();
    unsigned bitCount = header.UInt();
    unsigned masks[4];
    for (unsigned& mask : masks)
        mask = header.UInt();
    header.Skip(1); // caps
    unsigned caps2 = header.UInt();

    bool sRGB = false;
    bool dx10 = fourCC == DDS_FOURCC_DX10;
    unsigned miscFlag = 0, arraySize = 0;
    if (dx10)
    {
        // This second header follows the main one directly and exists only when the FourCC is
        // DX10. It has to be consumed here, or its 20 bytes would be taken for pixel data.
        HeaderReader dx10Header(source, DDS_DX10_HEADER_SIZE);
        if (!dx10Header.IsComplete())
        {
            LogError("DDS header is truncated");
            return false;
        }
        unsigned dxgiFormat = dx10Header.UInt();
        dx10Header.Skip(1); // resource dimension
        miscFlag = dx10Header.UInt();
        arraySize = dx10Header.UInt();
        const DxgiFormat* found = nullptr;
        for (const DxgiFormat& entry : DXGI_FORMATS)
            if (entry.dxgi == dxgiFormat)
                found = &entry;
        if (!found)
        {
            LogError("Unrecognized DDS DXGI image format");
            return false;
        }
        fourCC = found->fourCC;
        sRGB = found->sRGB;
    }

    CompressedFormat format;
    // Applies to every format but DXT1, which sets 3 below.
    unsigned components = 4;
    // Bytes per 4 x 4 texel block. It stays 0 for uncompressed data, where the size comes from the
    // bit count instead.
    unsigned blockSize = 0;
    switch (fourCC)
    {
    case DDS_FOURCC_DXT1:
        format = CF_DXT1;
        components = 3;
        blockSize = 8;
        break;
    case DDS_FOURCC_DXT3:
        format = CF_DXT3;
        blockSize = 16;
        break;
    case DDS_FOURCC_DXT5:
        format = CF_DXT5;
        blockSize = 16;
        break;
    case 0:
        if (bitCount != 16 && bitCount != 24 && bitCount != 32)
        {
            LogError("Unsupported DDS pixel byte size");
            return false;
        }
        format = CF_RGBA;
        break;
    default:
        LogError("Unrecognized DDS image format");
        return false;
    }

    // Either header can mark a cube map. A cube counts as six images whatever array size the file
    // gives, and is never flagged as an array; an array size of 0 or 1 means a single image.
    bool cubemap = (caps2 & DDS_CAPS2_CUBEMAP_FACES) != 0 || (dx10 && (miscFlag & DDS_DX10_MISC_TEXTURECUBE));
    unsigned imageCount = cubemap ? 6 : (dx10 && arraySize > 1 ? arraySize : 1);
    bool isArray = !cubemap && imageCount > 1;

    // A depth of 0 is accepted here, unlike a zero width or height, and counts as one slice in the
    // size calculation below.
    if (!SideInRange(width) || !SideInRange(height) || depth > MAX_IMAGE_SIDE)
    {
        LogError("DDS image size out of range: " + String(width) + "x" + String(height) + "x" + String(depth));
        return false;
    }
    // Has to come before the size loop and the image list, since the level count bounds the one
    // and the image count sizes the other.
    if (mipCount > MAX_IMAGE_LEVELS || imageCount > MAX_IMAGE_ARRAY_SIZE)
    {
        LogError("DDS image has too many levels or elements: " + String(mipCount) + " levels, " +
                 String(imageCount) + " elements");
        return false;
    }

    // One image with all its levels; sides halve by a shift and count at least 1 after the first level.
    uint64_t imageBytes = 0;
    {
        uint64_t w = width, h = height, d = depth;
        // The first level is counted even when the file gives a mip count of 0. For example, an 8
        // x 2 DXT1 image with three levels takes 16 bytes for 8 x 2, 8 for 4 x 1 and 8 for 2 x 1,
        // where the height has shifted down to 0 and counts as 1: 32 bytes in all.
        for (unsigned level = 0; level == 0 || level < mipCount; ++level)
        {
            if (level)
            {
                w >>= 1;
                h >>= 1;
                d >>= 1;
            }
            uint64_t lw = level ? Max(w, (uint64_t)1) : w, lh = level ? Max(h, (uint64_t)1) : h;
            uint64_t ld = Max(d, (uint64_t)1);
            if (format == CF_RGBA)
                imageBytes += lw * lh * (bitCount / 8) * ld;
            else
                imageBytes += (lw + 3) / 4 * ((lh + 3) / 4) * blockSize * ld;
        }
    }
    // Cannot wrap: with the side, level and element limits already enforced, the total stays below
    // 2^56.
    uint64_t totalBytes = imageBytes * imageCount;
    if (imageBytes > MAX_IMAGE_BYTES || totalBytes > MAX_IMAGE_BYTES)
    {
        LogError("DDS image size exceeds limits: " + String((unsigned long long)totalBytes) + " bytes");
        return false;
    }
    // Ties the allocations below to bytes the stream really holds, so a short file with large
    // header values stops here.
    if (totalBytes > source.GetRemaining())
    {
        LogError("DDS image data is truncated: " + String((unsigned long long)totalBytes) + " bytes needed, " +
                 String(source.GetRemaining()) + " present");
        return false;
    }

    // Read every image before touching this one, so a failing read leaves it as it was.
    Vector<SharedArrayPtr<unsigned char>> images(imageCount);
    for (unsigned i = 0; i < imageCount; ++i)
    {
        images[i] = new unsigned char[imageBytes];
        if (!ReadExactly(source, images[i].Get(), imageBytes))
        {
            LogError("DDS image data is truncated");
            return false;
        }
    }

    Image* image = this;
    // Drops the chain of an earlier load; otherwise a file with a single image would keep the old
    // faces or elements attached.
    nextSibling_.Reset();
    for (unsigned i = 0; i < imageCount; ++i)
    {
        if (i)
        {
            // The previous image's nextSibling_ takes the first reference, and that alone keeps
            // the new image alive. The raw pointer only walks along the chain, whose head is this
            // image.
            image->nextSibling_ = new Image(context_);
            image = image->nextSibling_;
        }
        image->cubemap_ = cubemap;
        image->array_ = image->array_ || isArray;
        image->sRGB_ = sRGB;
        image->components_ = components;
        image->compressedFormat_ = format;
        image->width_ = (int)width;
        image->height_ = (int)height;
        image->depth_ = (int)depth;
        // A mip count of 0 is stored as 1, matching the one level counted in the size loop.
        image->numCompressedLevels_ = mipCount ? mipCount : 1;
        image->data_ = images[i];
        image->SetMemoryUse((unsigned)imageBytes);

        if (format == CF_RGBA)
        {
            // Bring the masked channels into R, G, B, A bytes; a channel without a mask reads 0.
            const MaskShift shifts[4] = {MaskShift(masks[0]), MaskShift(masks[1]), MaskShift(masks[2]),
                                         MaskShift(masks[3])};
            const unsigned pixelSize = bitCount / 8;
            // Divides evenly because every level is a whole number of pixels. All levels and
            // slices are converted in one run and stay back to back: a 24-bit 4 x 4 level of 48
            // bytes is 16 pixels and becomes 64 bytes.
            const size_t pixels = imageBytes / pixelSize;
            SharedArrayPtr<unsigned char> rgba(new unsigned char[pixels * 4]);
            const unsigned char* src = image->data_.Get();
            unsigned char* dest = rgba.Get();
            for (size_t p = 0; p < pixels; ++p, src += pixelSize, dest += 4)
            {
                // Assembles the pixel from its lowest byte upwards, independent of the machine's
                // byte order, and reads no more bytes than the pixel has, so the last pixel does
                // not run past the buffer.
                unsigned pixel = src[0] | (src[1] << 8);
                if (pixelSize >= 3)
                    pixel |= src[2] << 16;
                if (pixelSize == 4)
                    pixel |= (unsigned)src[3] << 24;
                for (unsigned c = 0; c < 4; ++c)
                    dest[c] = shifts[c].Apply(pixel);
            }
            image->data_ = rgba;
            // Replaces the figure set above, since 16-bit and 24-bit sources grow when widened to
            // four bytes per pixel.
            image->SetMemoryUse((unsigned)(pixels * 4));
        }
    }
    return true;
}

bool Image::LoadKTX(Deserializer& source)
{
    HeaderReader header(source, 60);
    if (!header.IsComplete())
    {
        LogError("KTX header is truncated");
        return false;
    }
    header.Skip(2); // rest of the identifier
    unsigned endianness = header.UInt();
    unsigned type = header.UInt();
    header.Skip(1); // type size
    unsigned glFormat = header.UInt();
    unsigned internalFormat = header.UInt();
    header.Skip(1); // base internal format
    unsigned width = header.UInt();
    unsigned height = header.UInt();
    unsigned depth = header.UInt();
    header.Skip(1); // array elements
    unsigned faces = header.UInt();
    unsigned mipLevels = header.UInt();
    unsigned keyValueBytes = header.UInt();

    // The file stores this value in its own byte order, so it reads back as 0x04030201 only when
    // that order matches the reader's. Any other value would mean the remaining fields are swapped
    // as well.
    if (endianness != 0x04030201)
    {
        LogError("Big-endian KTX files not supported");
        return false;
    }
    if (type != 0 || glFormat != 0)
    {
        LogError("Uncompressed KTX files not supported");
        return false;
    }
    // Both 0 and 1 pass, as either describes a flat, single-faced image.
    if (faces > 1 || depth > 1)
    {
        LogError("3D or cube KTX files not supported");
        return false;
    }
    if (!mipLevels)
    {
        LogError("KTX files without explicitly specified mipmap count not supported");
        return false;
    }
    const FormatEntry* format = FindFormat(KTX_FORMATS, internalFormat);
    if (!format)
    {
        LogError("Unsupported texture format in KTX file");
        return false;
    }
    if (!SideInRange(width) || !SideInRange(height) || mipLevels > MAX_IMAGE_LEVELS)
    {
        LogError("KTX image size out of range: " + String(width) + "x" + String(height) + ", " + String(mipLevels) +
                 " levels");
        return false;
    }

    // Every level takes its 4-byte size field from what is left after the key/value data.
    if (keyValueBytes > source.GetRemaining() || 4ull * mipLevels > source.GetRemaining() - keyValueBytes)
    {
        LogError("KTX mipmap level data size exceeds file size");
        return false;
    }
    source.Seek(source.GetPosition() + keyValueBytes);
    // An upper bound for the level data: what remains, less one size field per level. With 100
    // bytes left, 20 of key/value data and 3 levels, it is 80 - 12 = 68. The check above ensures
    // that the subtraction does not go below zero.
    const unsigned dataSize = source.GetRemaining() - 4 * mipLevels;
    // Zeroed: the length of the padding between levels stays unused at the end.
    SharedArrayPtr<unsigned char> data(new unsigned char[dataSize]());
    // Kept in 64 bits so that adding a level size from the file cannot wrap past the bounds check.
    uint64_t offset = 0;
    for (unsigned i = 0; i < mipLevels; ++i)
    {
        unsigned levelSize = source.ReadUInt();
        if (offset + levelSize > dataSize || !ReadExactly(source, data.Get() + offset, levelSize))
        {
            LogError("KTX mipmap level data size exceeds file size");
            return false;
        }
        // Each level starts on a multiple of four in the stream, so a level that ends at position
        // 77 is followed by a seek to 80. The padding moves the stream but not the offset, which
        // leaves the levels packed without gaps in the buffer.
        unsigned position = source.GetPosition();
        if (position & 3)
            source.Seek((position + 3) & ~3u);
        offset += levelSize;
    }

    // Nothing can fail from here on, so the members change only now. On the earlier returns the
    // new buffer is a local and frees itself.
    compressedFormat_ = format->format;
    components_ = format->components;
    width_ = (int)width;
    height_ = (int)height;
    numCompressedLevels_ = mipLevels;
    data_ = data;
    SetMemoryUse(dataSize);
    return true;
}

bool Image::LoadPVR(Deserializer& source)
{
    HeaderReader header(source, 48);
    if (!header.IsComplete())
    {
        LogError("PVR header is truncated");
        return false;
    }
    header.Skip(1); // flags
    unsigned pixelFormat = header.UInt();
    header.Skip(3); // high half of the pixel format, colour space, channel type
    unsigned height = header.UInt();
    unsigned width = header.UInt();
    unsigned depth = header.UInt();
    header.Skip(1); // surfaces
    unsigned faces = header.UInt();
    unsigned mipCount = header.UInt();
    unsigned metadataBytes = header.UInt();

    if (faces > 1 || depth > 1)
    {
        LogError("3D or cube PVR files not supported");
        return false;
    }
    if (!mipCount)
    {
        LogError("PVR files without explicitly specified mipmap count not supported");
        return false;
    }
    const FormatEntry* format = FindFormat(PVR_FORMATS, pixelFormat);
    if (!format)
    {
        LogError("Unsupported texture format in PVR file");
        return false;
    }
    if (!SideInRange(width) || !SideInRange(height) || mipCount > MAX_IMAGE_LEVELS)
    {
        LogError("PVR image size out of range: " + String(width) + "x" + String(height) + ", " + String(mipCount) +
                 " levels");
        return false;
    }
    if (metadataBytes > source.GetRemaining())
    {
        LogError("PVR metadata exceeds file size");
        return false;
    }
    source.Seek(source.GetPosition() + metadataBytes);
    // PVR data has no size field per level, so everything behind the metadata is taken as one
    // block holding the levels. Its length is not compared with the declared sides and level count
    // here; a level beyond the data shows up as null data from GetCompressedLevel.
    const unsigned dataSize = source.GetRemaining();
    if (dataSize > MAX_IMAGE_BYTES)
    {
        LogError("PVR image size exceeds limits");
        return false;
    }
    SharedArrayPtr<unsigned char> data(new unsigned char[dataSize]);
    if (!ReadExactly(source, data.Get(), dataSize))
    {
        LogError("PVR image data could not be read");
        return false;
    }

    compressedFormat_ = format->format;
    components_ = format->components;
    width_ = (int)width;
    height_ = (int)height;
    numCompressedLevels_ = mipCount;
    data_ = data;
    SetMemoryUse(dataSize);
    return true;
}

bool Image::LoadColorLUT(Deserializer& source)
{
    // The identifier is read only to turn away the three container formats, whose data cannot
    // serve as plain RGB pixels; the stream is then rewound for stb_image.
    String fileID = source.ReadFileID();
    if (IsFileID(fileID, DDS_ID) || IsFileID(fileID, KTX_ID) || IsFileID(fileID, PVR_ID))
    {
        LogError("Invalid image format, can not load image");
        return false;
    }
    source.Seek(0);
    int width, height;
    unsigned components;
    unsigned char* pixelData = GetImageData(source, width, height, components);
    if (!pixelData)
    {
        LogError("Could not load image " + source.GetName() + ": " + StbFailureReason());
        return false;
    }
    // Sixteen 16 x 16 slices side by side; a smaller strip would be read past its end.
    const int side = 16;
    // Exactly three components are required, so a strip with an alpha channel is refused. Extra
    // columns or rows are allowed and ignored.
    if (components != 3 || width < side * side || height < side)
    {
        FreeImageData(pixelData);
        LogError("Invalid image format, can not load image");
        return false;
    }
    if (!SetSize(side, side, side, 3))
    {
        FreeImageData(pixelData);
        return false;
    }
    unsigned char* dest = data_.Get();
    const size_t sourceRow = (size_t)width * 3;
    // Turns slices lying side by side into slices stored one after another, 16 pixels per copy. In
    // a strip 256 pixels wide a row takes 768 bytes, so row 1 of slice 2 starts at 768 + 16 * 2 *
    // 3 = 864. The loops write 16 * 16 * 16 * 3 = 12288 bytes.
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
        {
            memcpy(dest, pixelData + y * sourceRow + (size_t)side * z * 3, side * 3);
            dest += side * 3;
        }
    // The pixels went straight into data_ without SetData, so a next level made from earlier
    // pixels must not stay cached.
    nextLevel_.Reset();
    FreeImageData(pixelData);
    return true;
}

unsigned char* Image::GetImageData(Deserializer& source, int& width, int& height, unsigned& components)
{
    unsigned size = source.GetSize();
    PODVector<unsigned char> buffer(size);
    // Fewer bytes than the stream's size arrive when it is not at its start, so the decoder is
    // given the count actually read rather than the buffer's size.
    unsigned read = source.Read(buffer.Buffer(), size);
    int comps = 0;
    unsigned char* pixels = StbDecode(buffer.Buffer(), read, width, height, comps);
    components = (unsigned)comps;
    // Null when decoding failed, in which case the size and component outputs must not be used;
    // callers test the pointer first. Otherwise the caller owns the pixels.
    return pixels;
}

void Image::FreeImageData(unsigned char* pixelData)
{
    if (pixelData)
        StbFree(pixelData);
}

}
