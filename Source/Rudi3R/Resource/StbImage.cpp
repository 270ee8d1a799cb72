#include "Rudi3R/Resource/StbImage.h"

#include "Rudi3R/IO/MemoryBuffer.h"

#include <cstdlib>

#define STBI_MAX_DIMENSIONS 16384
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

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
    if (HasOversizedHuffmanTable(data, size))
    {
        stbi__g_failure_reason = "bad Huffman table";
        return nullptr;
    }
    return stbi_load_from_memory(data, (int)size, &width, &height, &components, 0);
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
