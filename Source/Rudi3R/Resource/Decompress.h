#pragma once

// Compressed texture data apart from any image: the formats, one mip level's record, the software block decoders
// (DXT1/3/5, ETC1, PVRTC 2 and 4 bits per pixel) to 32-bit RGBA, and the per-block mirrors that let an image flip
// DXT data without decoding it. Pure computations on caller-owned memory: no allocation, no logging, no state;
// callable from any thread.
//
// The free decoders trust their caller for the size of the block data; CompressedLevel::Decompress is the checked
// entry: it refuses a level whose data is shorter than its block grid needs (or, for PVRTC, whose sides are not
// powers of two) before reading anything.

#include <cstdint>

namespace Rudi3R
{

/// Values as stored in images and passed to the graphics backend and scripts.
enum CompressedFormat
{
    CF_NONE = 0,
    CF_RGBA,
    CF_DXT1,
    CF_DXT3,
    CF_DXT5,
    CF_ETC1,
    CF_PVRTC_RGB_2BPP,
    CF_PVRTC_RGBA_2BPP,
    CF_PVRTC_RGB_4BPP,
    CF_PVRTC_RGBA_4BPP,
};

/// One mip level of compressed data inside an image's data.
struct CompressedLevel
{
    /// Writes width x height (x depth for DXT) RGBA pixels to dest (caller-allocated). False, with nothing written,
    /// when data is null, the format is not a block format (CF_NONE, CF_RGBA), a side is below 1, data size is
    /// shorter than the blocks the size needs, or a PVRTC side is not a power of two.
    bool Decompress(unsigned char* dest) const;

    unsigned char* data_ = nullptr;
    CompressedFormat format_ = CF_NONE;
    int width_ = 0;
    int height_ = 0;
    int depth_ = 0;
    /// Bytes per block (4, 8 or 16); for PVRTC the bits per pixel (2 or 4).
    unsigned blockSize_ = 0;
    unsigned dataSize_ = 0;
    unsigned rowSize_ = 0;
    unsigned rows_ = 0;
};

/// Bytes of block data a decoder reads for an image of this size (64-bit, so hostile sizes cannot wrap); 0 for
/// CF_NONE, CF_RGBA, a side below 1, or a PVRTC side that is not a power of two.
uint64_t CompressedDataSize(CompressedFormat format, int width, int height, int depth);

/// The unchecked decoders. Blocks reaching past the right or bottom edge are decoded whole and only their pixels
/// inside width x height are written. Nothing is done for a depth (DXT) or height below 1.
void DecompressImageDXT(unsigned char* dest, const void* blocks, int width, int height, int depth,
                        CompressedFormat format);
void DecompressImageETC(unsigned char* dest, const void* blocks, int width, int height);
/// width and height must be powers of two; the block grid is at least 2 x 2.
void DecompressImagePVRTC(unsigned char* dest, const void* blocks, int width, int height, CompressedFormat format);

/// Write the mirrored image of one block of src to dest (not overlapping src). CF_RGBA, CF_DXT1, CF_DXT3 and
/// CF_DXT5 only; other formats leave dest untouched.
void FlipBlockVertical(unsigned char* dest, unsigned char* src, CompressedFormat format);
void FlipBlockHorizontal(unsigned char* dest, unsigned char* src, CompressedFormat format);

/// The ETC1 intensity modifiers, one row per table codeword.
extern const int mod[8][4];

}
