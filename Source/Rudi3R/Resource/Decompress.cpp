/*
 * Decodes block-compressed textures to 32-bit RGBA and mirrors single DXT blocks in their packed
 * form. CompressedLevel::Decompress checks a level against CompressedDataSize, then picks a
 * decoder by format. The DXT and ETC1 paths walk the blocks in row order, decode each into a
 * 64-byte scratch block and let StoreBlock clip it to the image. PVRTC has no independent blocks:
 * PvrtcImage works pixel by pixel, blending the colours of four neighbouring blocks found through
 * a bit-interleaved index. The flip functions move only index bits and leave endpoint colours as
 * they are.
 */
#include "Rudi3R/Resource/Decompress.h"

#include <cstring>

namespace Rudi3R
{

// The column is chosen by two pixel bits as msb * 2 + lsb, so the high bit gives the sign and the
// low bit the larger step: bits 1 and 0 in row 0 give -2.
const int mod[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

namespace
{

struct Rgba
{
    int r, g, b, a;
};

inline unsigned ReadLe16(const unsigned char* p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

inline uint32_t ReadLe32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline unsigned ReadLe24(const unsigned char* p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16;
}

inline void WriteLe24(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
}

inline bool IsPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

inline bool IsPvrtc(CompressedFormat format)
{
    return format >= CF_PVRTC_RGB_2BPP && format <= CF_PVRTC_RGBA_4BPP;
}

inline bool IsPvrtc2Bpp(CompressedFormat format)
{
    return format == CF_PVRTC_RGB_2BPP || format == CF_PVRTC_RGBA_2BPP;
}

// Copies the pixels of one decoded 4 x 4 block that lie inside the image.
void StoreBlock(unsigned char* dest, const unsigned char block[64], int x, int y, int width, int height)
{
    for (int py = 0; py < 4 && y + py < height; ++py)
    {
        // Clips at the right edge: with width 5, the block at x = 4 contributes one column, so
        // nothing spills into the next row.
        int columns = width - x < 4 ? width - x : 4;
        std::memcpy(dest + 4 * ((size_t)(y + py) * width + x), block + 16 * py, 4 * (size_t)columns);
    }
}

// The top bits are repeated in the low ones so that full scale stays full scale: red 31 becomes
// 248 | 7 = 255, and green 32 becomes 128 | 2 = 130.
inline Rgba Unpack565(unsigned c)
{
    unsigned r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    return {(int)(r << 3 | r >> 2), (int)(g << 2 | g >> 4), (int)(b << 3 | b >> 2), 255};
}

// The colour half of a DXT block into block[] (RGBA, 16 pixels).
void DecodeDxtColours(unsigned char block[64], const unsigned char* src, bool dxt1)
{
    unsigned c0 = ReadLe16(src), c1 = ReadLe16(src + 2);
    Rgba codes[4];
    codes[0] = Unpack565(c0);
    codes[1] = Unpack565(c1);
    const Rgba& a = codes[0];
    const Rgba& b = codes[1];
    // The order of the two endpoints is itself data: in DXT1, c0 <= c1 (equality included) selects
    // three colours plus transparent black. DXT3 and DXT5 colour halves use four opaque colours
    // whatever the order.
    if (dxt1 && c0 <= c1)
    {
        codes[2] = {(a.r + b.r) >> 1, (a.g + b.g) >> 1, (a.b + b.b) >> 1, 255};
        codes[3] = {0, 0, 0, 0};
    }
    else
    {
        codes[2] = {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
        codes[3] = {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
    }
    for (int i = 0; i < 16; ++i)
    {
        // One byte per pixel row, two bits per pixel, leftmost pixel in the lowest bits: pixel 6
        // reads byte 5 of the half, bits 4 and 5.
        const Rgba& c = codes[src[4 + i / 4] >> (2 * (i % 4)) & 3];
        unsigned char* p = block + 4 * i;
        p[0] = (unsigned char)c.r;
        p[1] = (unsigned char)c.g;
        p[2] = (unsigned char)c.b;
        p[3] = (unsigned char)c.a;
    }
}

void DecodeDxt3Alpha(unsigned char block[64], const unsigned char* src)
{
    // Two pixels per byte, the left one in the low nibble. Multiplying by 17 stretches 0..15 to
    // 0..255, so 8 becomes 136.
    for (int i = 0; i < 16; ++i)
        block[4 * i + 3] = (unsigned char)((src[i / 2] >> (4 * (i % 2)) & 15) * 17);
}

void DecodeDxt5Alpha(unsigned char block[64], const unsigned char* src)
{
    int a0 = src[0], a1 = src[1];
    int codes[8] = {a0, a1};
    // Endpoint order selects the table here too. With a0 = 255 and a1 = 0 there are six steps
    // between them, the first being 6 * 255 / 7 = 218; otherwise four steps are followed by exact
    // 0 and 255.
    if (a0 > a1)
    {
        for (int k = 2; k < 8; ++k)
            codes[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    }
    else
    {
        for (int k = 2; k < 6; ++k)
            codes[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        codes[6] = 0;
        codes[7] = 255;
    }
    for (int group = 0; group < 2; ++group)
    {
        // Eight 3-bit indices fill 24 bits, so each group covers two pixel rows and pixel 8 starts
        // the second group at bit 0.
        unsigned indices = ReadLe24(src + 2 + 3 * group);
        for (int i = 0; i < 8; ++i)
            block[4 * (8 * group + i) + 3] = (unsigned char)codes[indices >> (3 * i) & 7];
    }
}

// ETC1 5-bit base plus signed 3-bit difference; the sum is kept to 5 bits so a block outside the format's range
// still decodes to defined colours.
inline int Etc1Differential(int byte)
{
    // Byte 0xFF holds base 31 and difference 7, which stands for -1, giving 30. Base 31 with
    // difference 3 sums to 34 and is kept as 2.
    int base = byte >> 3;
    int diff = byte & 7;
    if (diff >= 4)
        diff -= 8;
    return (base + diff) & 31;
}

inline int Expand5(int v)
{
    return v << 3 | v >> 2;
}

inline unsigned char Clamp255(int v)
{
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Splits the block into two halves, each with its own base colour and modifier row, then adds one
// modifier per pixel to all three channels and clamps. Bits 1 and 0 of byte 3 choose how the bases
// are stored and which way the block is split.
void DecodeEtc1Block(unsigned char block[64], const unsigned char* src)
{
    int base[2][3];
    bool diff = src[3] & 2, flip = src[3] & 1;
    for (int c = 0; c < 3; ++c)
    {
        if (diff)
        {
            base[0][c] = Expand5(src[c] >> 3);
            base[1][c] = Expand5(Etc1Differential(src[c]));
        }
        else
        {
            // Without the differential bit each byte holds two independent 4-bit bases, the first
            // half's in the high nibble.
            base[0][c] = (src[c] >> 4) * 17;
            base[1][c] = (src[c] & 15) * 17;
        }
    }
    int table[2] = {src[3] >> 5 & 7, src[3] >> 2 & 7};
    unsigned msb = (unsigned)src[4] << 8 | src[5];
    unsigned lsb = (unsigned)src[6] << 8 | src[7];
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // Index bits run down the columns, not along the rows: pixel x = 1, y = 2 uses bit 6
            // of both 16-bit words, which are stored high byte first.
            int i = 4 * x + y;
            // With flip set the halves lie one above the other; without it they lie side by side.
            int sub = flip ? (y >= 2) : (x >= 2);
            int modifier = mod[table[sub]][(msb >> i & 1) * 2 + (lsb >> i & 1)];
            unsigned char* p = block + 4 * (4 * y + x);
            p[0] = Clamp255(base[sub][0] + modifier);
            p[1] = Clamp255(base[sub][1] + modifier);
            p[2] = Clamp255(base[sub][2] + modifier);
            p[3] = 255;
        }
    }
}

// PVRTC: one block's two colours (5-bit RGB, 4-bit alpha in the interpolation's units), its modulation weights
// per pixel and the punch-through flags.
struct PvrtcColours
{
    Rgba a, b;
};

// Bit 15 selects opaque colours with 5-bit channels; otherwise three bits of alpha are taken and
// the colour channels have fewer bits. Results are in 0..31 for colour and 0..15 for alpha, the
// ranges Interpolate scales from.
Rgba UnpackPvrtcColour(unsigned w, bool isA)
{
    Rgba c;
    if (w & 0x8000)
    {
        c.r = w >> 10 & 31;
        c.g = w >> 5 & 31;
        c.b = w & 31;
        // Colour A gives up its lowest bit to the mode flag, so its top blue bit is repeated
        // there: 30 becomes 31.
        if (isA)
            c.b |= c.b >> 4;
        c.a = 15;
    }
    else
    {
        c.a = (w >> 12 & 7) << 1;
        int r = w >> 8 & 15, g = w >> 4 & 15;
        c.r = r << 1 | r >> 3;
        c.g = g << 1 | g >> 3;
        c.b = (w & 15) << 1;
        if (isA)
            c.b |= c.b >> 3;
    }
    return c;
}

PvrtcColours UnpackPvrtcColours(uint32_t colourWord)
{
    // Bit 0 of the word is the block's modulation mode, read separately by Weight, and must not
    // leak into A's blue.
    unsigned wa = colourWord & 0xFFFE, wb = colourWord >> 16;
    PvrtcColours colours = {UnpackPvrtcColour(wa, true), UnpackPvrtcColour(wb, false)};
    if (!(wb & 0x8000))
        colours.a.b |= colours.a.b >> 4;
    return colours;
}

// Weights are in eighths of the way from colour A to colour B. The second table serves
// punch-through blocks, where codes 1 and 2 both mean halfway.
const int RepVals0[4] = {0, 3, 5, 8};
const int RepVals1[4] = {0, 4, 4, 8};

class PvrtcImage
{
public:
    PvrtcImage(const unsigned char* data, int width, int height, bool twoBpp)
        : data_(data), twoBpp_(twoBpp), blockWidth_(twoBpp ? 8 : 4)
    {
        // The grid has at least two blocks a side, so a 4 x 4 image at 4 bits per pixel still
        // occupies four blocks, or 32 bytes.
        xBlocks_ = width / blockWidth_ < 2 ? 2 : width / blockWidth_;
        yBlocks_ = height / 4 < 2 ? 2 : height / 4;
        minBlocks_ = xBlocks_ < yBlocks_ ? xBlocks_ : yBlocks_;
        // Becomes the base-2 logarithm of the shorter side in blocks, which BlockIndex uses as the
        // number of bits to interleave.
        minBits_ = 0;
        while ((1 << minBits_) < minBlocks_)
            ++minBits_;
    }

    void Decode(unsigned char* dest, int width, int height) const
    {
        int gridWidth = xBlocks_ * blockWidth_, gridHeight = yBlocks_ * 4;
        int scale = twoBpp_ ? 8 : 4;
        for (int y = 0; y < height; ++y)
        {
            // Block colours sit at block centres, two rows down, so the first rows blend with the
            // wrapped last block row: with a grid height of 8, y = 0 gives py = 1 and ry = 0,
            // while y = 2 gives py = 0.
            int py = ((y - 2) % gridHeight + gridHeight) % gridHeight / 4, ry = (py + 1) % yBlocks_;
            // No block column is -1, so the first pixel of a row loads its four blocks; py and ry
            // may have changed since the row before.
            int cachedX = -1;
            PvrtcColours p, q, r, s;
            for (int x = 0; x < width; ++x)
            {
                int px = ((x - blockWidth_ / 2) % gridWidth + gridWidth) % gridWidth / blockWidth_;
                // The four blocks change only every block width along a row.
                if (px != cachedX)
                {
                    int qx = (px + 1) % xBlocks_;
                    p = Colours(px, py);
                    q = Colours(qx, py);
                    r = Colours(px, ry);
                    s = Colours(qx, ry);
                    cachedX = px;
                }
                // Distance from p's centre: at 4 bits per pixel x = 2 gives 0 and x = 0 gives 2,
                // counted from the block to the left.
                int u = twoBpp_ ? ((x & 7) ^ 4) - 4 + 4 : ((x & 3) ^ 2) - 2 + 2;
                int v = ((y & 3) ^ 2) - 2 + 2;
                Rgba ca = Interpolate(p.a, q.a, r.a, s.a, u, v, scale);
                Rgba cb = Interpolate(p.b, q.b, r.b, s.b, u, v, scale);
                bool punchThrough = false;
                int weight = Weight(x, y, punchThrough);
                unsigned char* out = dest + 4 * ((size_t)y * width + x);
                // Weight 0 yields A and 8 yields B exactly; A = 100, B = 200 and weight 3 give
                // 1100 >> 3 = 137.
                out[0] = (unsigned char)(((cb.r - ca.r) * weight + ca.r * 8) >> 3);
                out[1] = (unsigned char)(((cb.g - ca.g) * weight + ca.g * 8) >> 3);
                out[2] = (unsigned char)(((cb.b - ca.b) * weight + ca.b * 8) >> 3);
                out[3] = punchThrough ? 0 : (unsigned char)(((cb.a - ca.a) * weight + ca.a * 8) >> 3);
            }
        }
    }

private:
    // Blocks are stored in interleaved order, y bits in the even places and x bits in the odd
    // ones. In a grid of 8 x 2 blocks, bx = 5 and by = 1 give 3 from the shared low bit, plus 2 <<
    // 2 from the remaining bits of bx, so 11.
    unsigned BlockIndex(int bx, int by) const
    {
        unsigned index = 0;
        for (int k = 0; k < minBits_; ++k)
            index |= (unsigned)(by >> k & 1) << (2 * k) | (unsigned)(bx >> k & 1) << (2 * k + 1);
        unsigned rest = (unsigned)(xBlocks_ > yBlocks_ ? bx : by) >> minBits_;
        return index | rest << (2 * minBits_);
    }

    const unsigned char* Block(int bx, int by) const { return data_ + 8 * (size_t)BlockIndex(bx, by); }

    PvrtcColours Colours(int bx, int by) const { return UnpackPvrtcColours(ReadLe32(Block(bx, by) + 4)); }

    Rgba Interpolate(const Rgba& p, const Rgba& q, const Rgba& r, const Rgba& s, int u, int v, int scale) const
    {
        int pc[4] = {p.r, p.g, p.b, p.a}, qc[4] = {q.r, q.g, q.b, q.a};
        int rc[4] = {r.r, r.g, r.b, r.a}, sc[4] = {s.r, s.g, s.b, s.a};
        int out[4];
        for (int c = 0; c < 4; ++c)
        {
            int top = pc[c] * scale + u * (qc[c] - pc[c]);
            int bottom = rc[c] * scale + u * (sc[c] - rc[c]);
            int value = top * 4 + v * (bottom - top);
            // The sum is 32 times the colour for 8-pixel blocks and 16 times for 4-pixel blocks.
            // The shifts bring colour to 8 times and alpha to 16 times in both cases.
            if (twoBpp_)
                value = c == 3 ? value >> 1 : value >> 2;
            else if (c != 3)
                value >>= 1;
            // Stretches to a full byte: colour 31 arrives as 248 and gains 7, alpha 15 arrives as
            // 240 and gains 15, both reaching 255.
            out[c] = c == 3 ? value + (value >> 4) : value + (value >> 5);
        }
        return {out[0], out[1], out[2], out[3]};
    }

    // The modulation value stored for a pixel of a 2-bit-per-pixel block (its weight from RepVals0), for pixels
    // that carry one; x and y in the wrapped grid.
    int StoredWeight2Bpp(int x, int y) const
    {
        const unsigned char* block = Block(x / 8, y / 4);
        uint32_t modulation = ReadLe32(block);
        bool modeFlag = block[4] & 1;
        int lx = x % 8, ly = y % 4;
        if (!modeFlag)
            return (modulation >> (8 * ly + lx) & 1) ? RepVals0[3] : RepVals0[0];
        // In this mode only every second pixel has a code, so a pair of neighbours shares one
        // 2-bit slot, four slots to a row.
        int slot = 4 * ly + lx / 2;
        return RepVals0[modulation >> (2 * slot) & 3];
    }

    int Weight(int x, int y, bool& punchThrough) const
    {
        if (!twoBpp_)
        {
            const unsigned char* block = Block(x / 4, y / 4);
            unsigned value = ReadLe32(block) >> (2 * (4 * (y % 4) + x % 4)) & 3;
            if (block[4] & 1)
            {
                // Code 2 keeps the halfway colour but makes the pixel fully transparent.
                punchThrough = value == 2;
                return RepVals1[value];
            }
            return RepVals0[value];
        }
        const unsigned char* block = Block(x / 8, y / 4);
        if (!(block[4] & 1) || ((x ^ y) & 1) == 0)
            return StoredWeight2Bpp(x, y);
        int gridWidth = xBlocks_ * 8, gridHeight = yBlocks_ * 4;
        // The four neighbours have the opposite parity, so they carry stored weights themselves;
        // the wrap keeps this true at the edges because both grid sides are even. Adding 2 rounds:
        // 8, 8, 3 and 0 give 21 / 4 = 5.
        int sum = StoredWeight2Bpp((x + gridWidth - 1) % gridWidth, y) + StoredWeight2Bpp((x + 1) % gridWidth, y) +
                  StoredWeight2Bpp(x, (y + gridHeight - 1) % gridHeight) + StoredWeight2Bpp(x, (y + 1) % gridHeight);
        return (sum + 2) / 4;
    }

    const unsigned char* data_;
    bool twoBpp_;
    int blockWidth_;
    int xBlocks_, yBlocks_, minBlocks_, minBits_;
};

// Reverses the four 3-bit indices within each 12-bit row of a 24-bit DXT5 alpha index group.
unsigned FlipDXT5AlphaHorizontal(unsigned v)
{
    unsigned out = 0;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i)
            out |= (v >> (12 * row + 3 * i) & 7) << (12 * row + 3 * (3 - i));
    return out;
}

// Reverses four 2-bit indices, so 0x1B (3, 2, 1, 0 from the low end) becomes 0xE4. The cast drops
// what the left shift pushes past the byte.
inline unsigned char MirrorIndexByte(unsigned a)
{
    return (unsigned char)((a << 6) | (a >> 6) | ((a & 0x0C) << 2) | ((a & 0x30) >> 2));
}

// The endpoints are copied in their order, since swapping them could change the block's colour
// mode; only the four row bytes are reversed.
void FlipColourHalfVertical(unsigned char* dest, const unsigned char* src)
{
    std::memcpy(dest, src, 4);
    for (int j = 0; j < 4; ++j)
        dest[4 + j] = src[7 - j];
}

void FlipColourHalfHorizontal(unsigned char* dest, const unsigned char* src)
{
    std::memcpy(dest, src, 4);
    for (int j = 4; j < 8; ++j)
        dest[j] = MirrorIndexByte(src[j]);
}

inline unsigned char SwapNibbles(unsigned char b)
{
    return (unsigned char)(b << 4 | b >> 4);
}

}

uint64_t CompressedDataSize(CompressedFormat format, int width, int height, int depth)
{
    if (width < 1 || height < 1)
        return 0;
    uint64_t blocks4x4 = (((uint64_t)width + 3) / 4) * (((uint64_t)height + 3) / 4);
    switch (format)
    {
    case CF_DXT1:
        return depth < 1 ? 0 : blocks4x4 * (uint64_t)depth * 8;
    case CF_DXT3:
    case CF_DXT5:
        return depth < 1 ? 0 : blocks4x4 * (uint64_t)depth * 16;
    case CF_ETC1:
        return blocks4x4 * 8;
    case CF_PVRTC_RGB_2BPP:
    case CF_PVRTC_RGBA_2BPP:
    case CF_PVRTC_RGB_4BPP:
    case CF_PVRTC_RGBA_4BPP:
    {
        // BlockIndex interleaves bits, which fills the grid without gaps only for powers of two;
        // in a grid of 3 x 3 blocks it would reach index 12.
        if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
            return 0;
        int blockWidth = IsPvrtc2Bpp(format) ? 8 : 4;
        uint64_t xBlocks = width / blockWidth < 2 ? 2 : width / blockWidth;
        uint64_t yBlocks = height / 4 < 2 ? 2 : height / 4;
        return xBlocks * yBlocks * 8;
    }
    default:
        return 0;
    }
}

bool CompressedLevel::Decompress(unsigned char* dest) const
{
    if (!data_ || format_ < CF_DXT1 || format_ > CF_PVRTC_RGBA_4BPP)
        return false;
    uint64_t needed = CompressedDataSize(format_, width_, height_, depth_);
    // Zero means the size or format was refused above; surplus data is accepted, since only the
    // needed bytes are read.
    if (needed == 0 || needed > dataSize_)
        return false;
    if (format_ == CF_ETC1)
        DecompressImageETC(dest, data_, width_, height_);
    else if (IsPvrtc(format_))
        DecompressImagePVRTC(dest, data_, width_, height_, format_);
    else
        DecompressImageDXT(dest, data_, width_, height_, depth_, format_);
    return true;
}

void DecompressImageDXT(unsigned char* dest, const void* blocks, int width, int height, int depth,
                        CompressedFormat format)
{
    if (format != CF_DXT1 && format != CF_DXT3 && format != CF_DXT5)
        return;
    const unsigned char* src = static_cast<const unsigned char*>(blocks);
    unsigned blockBytes = format == CF_DXT1 ? 8 : 16;
    size_t slice = 4 * (size_t)(width > 0 ? width : 0) * (size_t)(height > 0 ? height : 0);
    unsigned char block[64];
    for (int z = 0; z < depth; ++z)
    {
        unsigned char* out = dest + slice * z;
        for (int y = 0; y < height; y += 4)
        {
            for (int x = 0; x < width; x += 4, src += blockBytes)
            {
                if (format == CF_DXT1)
                    DecodeDxtColours(block, src, true);
                else
                {
                    // The colour half follows eight bytes of alpha. It is decoded first because it
                    // writes 255 into the alpha bytes, which the alpha decoder then replaces.
                    DecodeDxtColours(block, src + 8, false);
                    if (format == CF_DXT3)
                        DecodeDxt3Alpha(block, src);
                    else
                        DecodeDxt5Alpha(block, src);
                }
                StoreBlock(out, block, x, y, width, height);
            }
        }
    }
}

void DecompressImageETC(unsigned char* dest, const void* blocks, int width, int height)
{
    const unsigned char* src = static_cast<const unsigned char*>(blocks);
    unsigned char block[64];
    for (int y = 0; y < height; y += 4)
    {
        for (int x = 0; x < width; x += 4, src += 8)
        {
            DecodeEtc1Block(block, src);
            StoreBlock(dest, block, x, y, width, height);
        }
    }
}

void DecompressImagePVRTC(unsigned char* dest, const void* blocks, int width, int height, CompressedFormat format)
{
    if (height < 1 || width < 1)
        return;
    PvrtcImage(static_cast<const unsigned char*>(blocks), width, height, IsPvrtc2Bpp(format)).Decode(dest, width, height);
}

void FlipBlockVertical(unsigned char* dest, unsigned char* src, CompressedFormat format)
{
    switch (format)
    {
    case CF_RGBA:
        std::memcpy(dest, src, 4);
        break;
    case CF_DXT1:
        FlipColourHalfVertical(dest, src);
        break;
    case CF_DXT3:
        // Each pixel row has two bytes of alpha, so rows trade places as byte pairs.
        for (int row = 0; row < 4; ++row)
        {
            dest[2 * row] = src[6 - 2 * row];
            dest[2 * row + 1] = src[7 - 2 * row];
        }
        FlipColourHalfVertical(dest + 8, src + 8);
        break;
    case CF_DXT5:
    {
        dest[0] = src[0];
        dest[1] = src[1];
        unsigned g0 = ReadLe24(src + 2), g1 = ReadLe24(src + 5);
        // The groups change places and so do the two 12-bit rows inside each: 0xAAABBB becomes
        // 0xBBBAAA. Swapping groups alone would leave the rows in the order 2, 3, 0, 1.
        WriteLe24(dest + 2, (g1 >> 12) | ((g1 & 0xFFF) << 12));
        WriteLe24(dest + 5, (g0 >> 12) | ((g0 & 0xFFF) << 12));
        FlipColourHalfVertical(dest + 8, src + 8);
        break;
    }
    default:
        break;
    }
}

void FlipBlockHorizontal(unsigned char* dest, unsigned char* src, CompressedFormat format)
{
    switch (format)
    {
    case CF_RGBA:
        std::memcpy(dest, src, 4);
        break;
    case CF_DXT1:
        FlipColourHalfHorizontal(dest, src);
        break;
    case CF_DXT3:
        for (int row = 0; row < 4; ++row)
        {
            // Mirroring four nibbles takes both steps: the row's two bytes are exchanged and the
            // nibbles within each are swapped.
            dest[2 * row] = SwapNibbles(src[2 * row + 1]);
            dest[2 * row + 1] = SwapNibbles(src[2 * row]);
        }
        FlipColourHalfHorizontal(dest + 8, src + 8);
        break;
    case CF_DXT5:
        dest[0] = src[0];
        dest[1] = src[1];
        WriteLe24(dest + 2, FlipDXT5AlphaHorizontal(ReadLe24(src + 2)));
        WriteLe24(dest + 5, FlipDXT5AlphaHorizontal(ReadLe24(src + 5)));
        FlipColourHalfHorizontal(dest + 8, src + 8);
        break;
    default:
        break;
    }
}

}
