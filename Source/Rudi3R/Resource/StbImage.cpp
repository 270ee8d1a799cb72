#include "Rudi3R/Resource/StbImage.h"

#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/IO/MemoryBuffer.h"

#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace
{

// The bytes one decode may hold at once. The decoders size some buffers from counts in the file that no header
// check sees (a PNG chunk's length, for one), so every allocation of a decode is counted against a budget set
// from the pixels the header claims; an allocation past it fails, and the decoder gives up with "outofmem".
// Outside a decode (none on this thread) nothing is counted.
struct DecodeBudget
{
    unsigned long long limit;
    unsigned long long held;
};
thread_local DecodeBudget* activeBudget = nullptr;

void* BudgetRealloc(void* old, size_t size)
{
    DecodeBudget* budget = activeBudget;
    if (!budget)
        return realloc(old, size);
    const size_t oldSize = old ? malloc_usable_size(old) : 0;
    if (size > budget->limit - (budget->held - oldSize))
        return nullptr;
    void* grown = realloc(old, size);
    if (grown)
        budget->held = budget->held - oldSize + malloc_usable_size(grown);
    return grown;
}

void BudgetFree(void* data)
{
    DecodeBudget* budget = activeBudget;
    if (budget && data)
    {
        const size_t size = malloc_usable_size(data);
        budget->held = size < budget->held ? budget->held - size : 0;
    }
    free(data);
}

}

#define STBI_MALLOC(size) BudgetRealloc(nullptr, size)
#define STBI_REALLOC(data, size) BudgetRealloc(data, size)
#define STBI_FREE(data) BudgetFree(data)
#define STBI_MAX_DIMENSIONS 16384
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace
{

/// PNG data is deflated by zlib at the writer's level, with the strategy meant for filtered rows (as PNG writers
/// use it): the writer's own deflate packs photographs a good deal larger.
unsigned char* DeflateWithZlib(unsigned char* data, int length, int* packedLength, int level)
{
    *packedLength = 0;
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK)
        return nullptr;
    uLong bound = deflateBound(&stream, (uLong)length);
    unsigned char* packed = bound <= (uLong)INT_MAX ? static_cast<unsigned char*>(malloc(bound)) : nullptr;
    if (packed)
    {
        stream.next_in = data;
        stream.avail_in = (uInt)length;
        stream.next_out = packed;
        stream.avail_out = (uInt)bound;
        if (deflate(&stream, Z_FINISH) == Z_STREAM_END)
            *packedLength = (int)stream.total_out;
        else
        {
            free(packed);
            packed = nullptr;
        }
    }
    deflateEnd(&stream);
    return packed;
}

}

#define STBIW_ZLIB_COMPRESS DeflateWithZlib
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

static_assert(STBI_MAX_DIMENSIONS == Rudi3R::STB_MAX_IMAGE_SIDE, "one bound for decoded image sides");

namespace Rudi3R
{

namespace
{

// stb_image's JPEG reader fills a Huffman table from the sixteen code counts of a DHT segment without checking that
// they add up to the 256 symbols the table holds, and writes past its arrays when they do. Such files are refused
// before they reach it. The walk reads as the decoder does: big-endian fields, zeros past the end.

const unsigned JPEG_NO_MARKER = 0xff;

unsigned ReadJpegUShort(MemoryBuffer& in)
{
    unsigned high = in.ReadUByte();
    return high << 8 | in.ReadUByte();
}

/// The next marker the decoder would take at this position (JPEG_NO_MARKER when the byte there is not 0xff).
unsigned ReadJpegMarker(MemoryBuffer& in)
{
    unsigned byte = in.ReadUByte();
    if (byte != 0xff)
        return JPEG_NO_MARKER;
    while (byte == 0xff)
        byte = in.ReadUByte();
    return byte;
}

void SkipJpegBytes(MemoryBuffer& in, int count)
{
    if (count > 0)
        in.Seek(in.GetPosition() + (unsigned)count);
}

/// Reads one DHT segment (after its marker) table by table; true when a table declares more than 256 codes.
bool OversizedHuffmanTable(MemoryBuffer& in)
{
    int length = (int)ReadJpegUShort(in) - 2;
    while (length > 0)
    {
        unsigned selector = in.ReadUByte();
        if ((selector >> 4) > 1 || (selector & 15) > 3)
            return false; // the decoder stops here
        int codes = 0;
        for (unsigned i = 0; i < 16; ++i)
            codes += in.ReadUByte();
        if (codes > 256)
            return true;
        SkipJpegBytes(in, codes);
        length -= 17 + codes;
    }
    return false;
}

/// True when the decoder would meet a DHT segment with an oversized table. Up to the frame header the segments are
/// followed as the decoder follows them (application data may hold any bytes); past it every 0xff 0xc4 is taken as
/// a DHT segment, since entropy-coded data never holds that pair.
bool HasOversizedHuffmanTable(const unsigned char* data, unsigned size)
{
    MemoryBuffer in((const void*)data, size);
    if (ReadJpegMarker(in) != 0xd8)
        return false;
    unsigned marker = ReadJpegMarker(in);
    while (marker != 0xc0 && marker != 0xc1 && marker != 0xc2)
    {
        if (marker == 0xc4)
        {
            if (OversizedHuffmanTable(in))
                return true;
        }
        else if (marker == 0xdb)
        {
            int length = (int)ReadJpegUShort(in) - 2;
            while (length > 0)
            {
                unsigned selector = in.ReadUByte();
                if ((selector >> 4) > 1 || (selector & 15) > 3)
                    return false;
                const bool sixteenBit = (selector >> 4) != 0;
                SkipJpegBytes(in, sixteenBit ? 128 : 64);
                length -= sixteenBit ? 129 : 65;
            }
            if (length != 0)
                return false;
        }
        else if (marker == 0xdd)
        {
            if (ReadJpegUShort(in) != 4)
                return false;
            SkipJpegBytes(in, 2);
        }
        else if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe)
        {
            int length = (int)ReadJpegUShort(in);
            if (length < 2)
                return false;
            SkipJpegBytes(in, length - 2);
        }
        else
            return false; // no marker or an unknown one: the decoder refuses the file
        marker = ReadJpegMarker(in);
        while (marker == JPEG_NO_MARKER)
        {
            if (in.IsEof())
                return false;
            marker = ReadJpegMarker(in);
        }
    }
    for (unsigned i = in.GetPosition(); i + 1 < size; ++i)
    {
        if (data[i] != 0xff || data[i + 1] != 0xc4)
            continue;
        MemoryBuffer segment((const void*)(data + i + 2), size - i - 2);
        if (OversizedHuffmanTable(segment))
            return true;
    }
    return false;
}



// Every format spends at least some bytes on a given number of pixels, so a file's size bounds the pixels it can
// really hold. stb_image allocates (and clears) the pixels a header claims before it reads them, so a header of a few
// bytes could claim a gigabyte; files too short for their claim are refused before decoding. Each bound below is the
// least a valid file of that format could take.

unsigned long long CeilDiv(unsigned long long a, unsigned long long b)
{
    return (a + b - 1) / b;
}

bool StartsWith(const unsigned char* data, unsigned size, const char* magic)
{
    size_t length = strlen(magic);
    return size >= length && memcmp(data, magic, length) == 0;
}

unsigned long long ReadBigEndian32(MemoryBuffer& in)
{
    unsigned long long value = 0;
    for (unsigned i = 0; i < 4; ++i)
        value = value << 8 | in.ReadUByte();
    return value;
}

/// Least file size for a PNG: the filtered rows of its header's size, at deflate's best ratio (1032:1).
unsigned long long LeastPNGBytes(MemoryBuffer& in)
{
    in.Seek(16); // signature, IHDR length and type
    unsigned long long width = ReadBigEndian32(in);
    unsigned long long height = ReadBigEndian32(in);
    unsigned depth = in.ReadUByte();
    unsigned colourType = in.ReadUByte();
    static const unsigned channelsByType[7] = {1, 0, 3, 1, 2, 0, 4};
    unsigned channels = colourType < 7 && channelsByType[colourType] ? channelsByType[colourType] : 1;
    unsigned long long raw = height * (1 + CeilDiv(width * channels * (depth ? depth : 1), 8));
    return raw / 1032;
}

/// Least file size for a TGA: header, identification text and palette, then every pixel stored, or run-length
/// packets of at most 128 pixels each.
unsigned long long LeastTGABytes(MemoryBuffer& in, unsigned long long width, unsigned long long height)
{
    unsigned idLength = in.ReadUByte();
    in.ReadUByte(); // colour map type
    unsigned imageType = in.ReadUByte();
    in.ReadUShort(); // first palette entry
    unsigned long long paletteLength = in.ReadUShort();
    unsigned paletteBits = in.ReadUByte();
    in.Seek(16);
    unsigned pixelBytes = (unsigned)CeilDiv(in.ReadUByte(), 8);
    unsigned long long header = 18 + idLength + paletteLength * CeilDiv(paletteBits, 8);
    unsigned long long pixels = width * height;
    if (imageType >= 8)
        return header + CeilDiv(pixels, 128) * (1 + pixelBytes);
    return header + pixels * pixelBytes;
}

/// Least file size for a BMP: the file header and the smallest information header, then the padded rows of
/// uncompressed pixels (stb_image reads no run-length BMPs).
unsigned long long LeastBMPBytes(MemoryBuffer& in, unsigned long long width, unsigned long long height)
{
    in.Seek(14);
    in.Seek(in.ReadUInt() == 12 ? 24 : 28); // the old 12-byte information header has 16-bit sides
    unsigned long long bits = in.ReadUShort();
    return 26 + CeilDiv(width * bits, 32) * 4 * height;
}

/// The least bytes a file of this size could take, by its format; 0 when nothing is known of it.
unsigned long long LeastFileBytes(const unsigned char* data, unsigned size, unsigned long long width,
    unsigned long long height)
{
    MemoryBuffer in((const void*)data, size);
    unsigned long long pixels = width * height;
    if (StartsWith(data, size, "\x89PNG"))
        return LeastPNGBytes(in);
    if (StartsWith(data, size, "\xff\xd8"))
        return CeilDiv(width, 32) * CeilDiv(height, 32) / 8; // a DC code of at least a bit per block, 4:1 sampling
    if (StartsWith(data, size, "BM"))
        return LeastBMPBytes(in, width, height);
    if (StartsWith(data, size, "P5"))
        return pixels;
    if (StartsWith(data, size, "P6"))
        return pixels * 3;
    if (StartsWith(data, size, "GIF8"))
        return pixels / 4096; // one LZW code of 12 bits covers at most 4096 pixels
    if (StartsWith(data, size, "8BPS"))
        return pixels / 64; // PackBits: two bytes per 128
    if (StartsWith(data, size, "#?"))
        return height * (4 + 8 * CeilDiv(width, 127)); // a scan-line header, four channels of 127-pixel runs
    if (StartsWith(data, size, "\x53\x80\xf6\x34"))
        return pixels / 32768; // mixed runs of up to 65535 pixels in a few bytes
    return LeastTGABytes(in, width, height);
}

unsigned long long DecodeBudgetBytes(int width, int height, unsigned fileSize)
{
    // The widest decoder at its peak: a 16-bit RGBA PNG holds its inflated rows (8 bytes a pixel, twice while the
    // inflate buffer doubles), the unfiltered 16-bit pixels and their 8-bit copy; a Radiance file four floats a
    // pixel beside the 8-bit result. The compressed data is gathered into one buffer too. A header stb_image
    // cannot read claims no pixels: the decoder then gets the file's share only, enough to say what is wrong.
    const unsigned long long BYTES_PER_PIXEL = 32;
    const unsigned long long FIXED_BYTES = 1u << 20;
    return (unsigned long long)width * (unsigned long long)height * BYTES_PER_PIXEL + 2ull * fileSize + FIXED_BYTES;
}

}

namespace
{

// PNG chunks are length, type, data and a CRC over type and data; lengths are below 2^31.
const unsigned PNG_CHUNK_OVERHEAD = 12;
const unsigned long long PNG_MAX_CHUNK = 0x7fffffffu;
const unsigned PNG_IHDR_SIZE = 13;

unsigned PNGType(const char* name)
{
    return (unsigned)(unsigned char)name[0] << 24 | (unsigned)(unsigned char)name[1] << 16 |
           (unsigned)(unsigned char)name[2] << 8 | (unsigned char)name[3];
}

bool IsPNGTypeByte(unsigned byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The bit depths each colour type allows; 0 ends a list.
bool IsPNGDepth(unsigned colourType, unsigned depth)
{
    static const unsigned char depths[7][6] = {
        {1, 2, 4, 8, 16, 0}, {0}, {8, 16, 0}, {1, 2, 4, 8, 0}, {8, 16, 0}, {0}, {8, 16, 0}};
    if (colourType > 6)
        return false;
    for (unsigned i = 0; depths[colourType][i]; ++i)
        if (depths[colourType][i] == depth)
            return true;
    return false;
}

const char* CheckPNGHeader(MemoryBuffer& in)
{
    unsigned long long width = ReadBigEndian32(in);
    unsigned long long height = ReadBigEndian32(in);
    unsigned depth = in.ReadUByte();
    unsigned colourType = in.ReadUByte();
    unsigned compression = in.ReadUByte();
    unsigned filter = in.ReadUByte();
    unsigned interlace = in.ReadUByte();
    if (!width || !height || width > STB_MAX_IMAGE_SIDE || height > STB_MAX_IMAGE_SIDE)
        return "PNG image sides out of range";
    if (!IsPNGDepth(colourType, depth))
        return "PNG bit depth and colour type do not fit";
    if (compression || filter || interlace > 1)
        return "PNG methods unknown";
    return nullptr;
}

unsigned long long DecodedPixelBytes(int width, int height, int components)
{
    // The pixels handed back and, as large again, the inflated rows they are filtered from.
    return 2ull * (unsigned long long)width * (unsigned long long)height * (unsigned long long)(components ? components : 1);
}

}

const char* CheckPNGChunks(const unsigned char* data, unsigned size)
{
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!data || size < sizeof SIGNATURE || memcmp(data, SIGNATURE, sizeof SIGNATURE) != 0)
        return "no PNG signature";
    MemoryBuffer in((const void*)data, size);
    in.Seek(sizeof SIGNATURE);
    bool first = true;
    bool imageData = false;
    for (;;)
    {
        if (in.GetRemaining() < PNG_CHUNK_OVERHEAD)
            return "PNG ends without IEND";
        unsigned long long length = ReadBigEndian32(in);
        if (length > PNG_MAX_CHUNK || length > in.GetRemaining() - (PNG_CHUNK_OVERHEAD - 4))
            return "PNG chunk runs past the end of the file";
        const unsigned char* type = data + in.GetPosition();
        for (unsigned i = 0; i < 4; ++i)
            if (!IsPNGTypeByte(type[i]))
                return "PNG chunk type is not four letters";
        in.Seek(in.GetPosition() + 4);
        unsigned typeCode = PNGType(reinterpret_cast<const char*>(type));
        const unsigned dataStart = in.GetPosition();
        in.Seek(dataStart + (unsigned)length);
        unsigned long long stored = ReadBigEndian32(in);
        if (crc32(crc32(0L, Z_NULL, 0), type, (uInt)(length + 4)) != stored)
            return "PNG chunk CRC does not match";
        if (first != (typeCode == PNGType("IHDR")))
            return first ? "PNG does not start with IHDR" : "PNG has a second IHDR";
        if (first)
        {
            if (length != PNG_IHDR_SIZE)
                return "PNG IHDR is not 13 bytes";
            MemoryBuffer header((const void*)(data + dataStart), PNG_IHDR_SIZE);
            if (const char* reason = CheckPNGHeader(header))
                return reason;
            first = false;
        }
        else if (typeCode == PNGType("IDAT"))
        {
            // stb_image copies the first IDAT into a buffer it sizes from that chunk: an empty one leaves it none.
            if (!imageData && !length)
                return "PNG first IDAT chunk is empty";
            imageData = true;
        }
        else if (typeCode == PNGType("IEND"))
            return imageData ? nullptr : "PNG has no image data";
    }
}

namespace
{

thread_local char decodeRefusal[256];

}

unsigned char* StbDecode(const unsigned char* data, unsigned size, int& width, int& height, int& components)
{
    width = height = components = 0;
    // stb_image takes the length as an int.
    if (!data || size > 0x7fffffffu)
    {
        stbi__g_failure_reason = "bad size";
        return nullptr;
    }
    if (StartsWith(data, size, "\x89PNG"))
        if (const char* reason = CheckPNGChunks(data, size))
        {
            stbi__g_failure_reason = reason;
            return nullptr;
        }
    if (HasOversizedHuffmanTable(data, size))
    {
        stbi__g_failure_reason = "bad Huffman table";
        return nullptr;
    }
    int claimedWidth = 0, claimedHeight = 0, claimedComponents = 0;
    if (!stbi_info_from_memory(data, (int)size, &claimedWidth, &claimedHeight, &claimedComponents))
        claimedWidth = claimedHeight = 0;
    else if (LeastFileBytes(data, size, (unsigned long long)claimedWidth, (unsigned long long)claimedHeight) > size)
    {
        stbi__g_failure_reason = "file too short for its pixels";
        return nullptr;
    }
    if (claimedWidth)
    {
        char what[96];
        snprintf(what, sizeof what, "decoding an image of %dx%dx%d", claimedWidth, claimedHeight, claimedComponents);
        if (!CheckMemoryBudget(DecodedPixelBytes(claimedWidth, claimedHeight, claimedComponents), what))
        {
            snprintf(decodeRefusal, sizeof decodeRefusal, "%s", GetThreadMemoryBudget()->GetRefusal());
            stbi__g_failure_reason = decodeRefusal;
            return nullptr;
        }
    }
    DecodeBudget budget = {DecodeBudgetBytes(claimedWidth, claimedHeight, size), 0};
    activeBudget = &budget;
    unsigned char* pixels = stbi_load_from_memory(data, (int)size, &width, &height, &components, 0);
    activeBudget = nullptr;
    return pixels;
}

const char* StbFailureReason()
{
    const char* reason = stbi_failure_reason();
    return reason ? reason : "";
}

unsigned char* StbEncodePNG(const unsigned char* pixels, int width, int height, int components, int& length)
{
    length = 0;
    return stbi_write_png_to_mem(pixels, 0, width, height, components, &length);
}

bool StbWriteBMP(const char* fileName, int width, int height, int components, const unsigned char* pixels)
{
    return stbi_write_bmp(fileName, width, height, components, pixels) != 0;
}

bool StbWriteTGA(const char* fileName, int width, int height, int components, const unsigned char* pixels)
{
    return stbi_write_tga(fileName, width, height, components, pixels) != 0;
}

void StbFree(void* data)
{
    free(data);
}

}
