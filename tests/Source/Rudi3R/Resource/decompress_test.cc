#include "Rudi3R/Resource/Decompress.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace Rudi3R;

namespace
{

typedef std::array<int, 4> Pixel;

Pixel At(const std::vector<unsigned char>& rgba, int width, int x, int y)
{
    const unsigned char* p = &rgba[4 * ((size_t)y * width + x)];
    return {p[0], p[1], p[2], p[3]};
}

CompressedLevel Level(std::vector<unsigned char>& data, CompressedFormat format, int width, int height, int depth = 1)
{
    CompressedLevel level;
    level.data_ = data.data();
    level.dataSize_ = (unsigned)data.size();
    level.format_ = format;
    level.width_ = width;
    level.height_ = height;
    level.depth_ = depth;
    return level;
}

void Put32(std::vector<unsigned char>& data, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = (unsigned char)(v >> (8 * i));
}

// A PVRTC level whose every block has the same modulation and colour words.
std::vector<unsigned char> UniformPvrtc(size_t blocks, uint32_t modulation, uint32_t colours)
{
    std::vector<unsigned char> data(8 * blocks);
    for (size_t b = 0; b < blocks; ++b)
    {
        Put32(data, 8 * b, modulation);
        Put32(data, 8 * b + 4, colours);
    }
    return data;
}

std::vector<unsigned char> Decode(std::vector<unsigned char>& data, CompressedFormat format, int width, int height,
                                  int depth = 1)
{
    std::vector<unsigned char> rgba(4 * (size_t)width * height * depth, 0xEE);
    EXPECT_TRUE(Level(data, format, width, height, depth).Decompress(rgba.data()));
    return rgba;
}

}

TEST(DxtDecode, ThreeColourModeAndPaletteArithmetic)
{
    // c0 = c1 = 0x7BEF (r 15, g 31, b 15 -> 123, 125, 123): three-colour mode, index 3 transparent black.
    std::vector<unsigned char> equal = {0xEF, 0x7B, 0xEF, 0x7B, 0xE4, 0xE4, 0xE4, 0xE4};
    std::vector<unsigned char> rgba = Decode(equal, CF_DXT1, 4, 4);
    EXPECT_EQ(At(rgba, 4, 0, 0), (Pixel{123, 125, 123, 255}));
    EXPECT_EQ(At(rgba, 4, 2, 0), (Pixel{123, 125, 123, 255}));
    EXPECT_EQ(At(rgba, 4, 3, 0), (Pixel{0, 0, 0, 0}));

    // c0 = white > c1 = black: codes 2 and 3 are 170 and 85 (truncating thirds). As c0 <= c1 (swapped), code 2
    // is the half (255 + 0) >> 1 = 127 and code 3 transparent.
    std::vector<unsigned char> four = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
    rgba = Decode(four, CF_DXT1, 4, 4);
    EXPECT_EQ(At(rgba, 4, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(At(rgba, 4, 1, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(At(rgba, 4, 2, 0), (Pixel{170, 170, 170, 255}));
    EXPECT_EQ(At(rgba, 4, 3, 0), (Pixel{85, 85, 85, 255}));
    std::vector<unsigned char> three = {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0, 0, 0};
    rgba = Decode(three, CF_DXT1, 4, 4);
    EXPECT_EQ(At(rgba, 4, 2, 0), (Pixel{127, 127, 127, 255}));
    EXPECT_EQ(At(rgba, 4, 3, 0), (Pixel{0, 0, 0, 0}));

    // DXT3 with the same (c0 <= c1) colours stays in four-colour mode; alphas are nibbles x 17, low nibble first.
    std::vector<unsigned char> dxt3 = {0x10, 0xF2, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xE4, 0, 0, 0};
    rgba = Decode(dxt3, CF_DXT3, 4, 4);
    EXPECT_EQ(At(rgba, 4, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(At(rgba, 4, 1, 0), (Pixel{255, 255, 255, 17}));
    EXPECT_EQ(At(rgba, 4, 2, 0), (Pixel{85, 85, 85, 34}));
    EXPECT_EQ(At(rgba, 4, 3, 0), (Pixel{170, 170, 170, 255}));
}

TEST(DxtDecode, Dxt5AlphaTables)
{
    struct Case
    {
        int a0, a1;
        int codes[8];
    } cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {7, 7, {7, 7, 7, 7, 7, 7, 0, 255}},
    };
    for (const Case& c : cases)
    {
        // Pixels 0-7 take codes 0-7 (indices 0..7 packed 3 bits each, little-endian), pixels 8-15 code 7 - i.
        unsigned low = 0, high = 0;
        for (unsigned i = 0; i < 8; ++i)
        {
            low |= i << (3 * i);
            high |= (7 - i) << (3 * i);
        }
        std::vector<unsigned char> block = {(unsigned char)c.a0, (unsigned char)c.a1,
                                            (unsigned char)low, (unsigned char)(low >> 8), (unsigned char)(low >> 16),
                                            (unsigned char)high, (unsigned char)(high >> 8), (unsigned char)(high >> 16),
                                            0, 0, 0, 0, 0, 0, 0, 0};
        std::vector<unsigned char> rgba = Decode(block, CF_DXT5, 4, 4);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(rgba[4 * i + 3], c.codes[i]) << c.a0 << "," << c.a1 << " code " << i;
            EXPECT_EQ(rgba[4 * (8 + i) + 3], c.codes[7 - i]) << c.a0 << "," << c.a1 << " pixel " << 8 + i;
        }
    }
}

TEST(DxtDecode, PartialEdgeBlocksWriteOnlyInsidePixelsAndSlicesFollow)
{
    // 6 x 6 DXT1 is four blocks; each block one solid colour (index 0) so its position shows.
    const unsigned colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<unsigned char> data;
    for (unsigned c : colours)
    {
        unsigned char block[8] = {(unsigned char)c, (unsigned char)(c >> 8), 0, 0, 0, 0, 0, 0};
        data.insert(data.end(), block, block + 8);
    }
    std::vector<unsigned char> rgba(4 * 8 * 8, 0xEE); // room past 6 x 6 to see stray writes
    CompressedLevel level = Level(data, CF_DXT1, 6, 6);
    ASSERT_TRUE(level.Decompress(rgba.data()));
    EXPECT_EQ(At(rgba, 6, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(rgba, 6, 5, 0), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(At(rgba, 6, 0, 5), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(At(rgba, 6, 5, 5), (Pixel{255, 255, 255, 255}));
    for (size_t i = 4 * 36; i < rgba.size(); ++i)
        ASSERT_EQ(rgba[i], 0xEE) << "byte " << i << " written past 6 x 6";

    // Two 4 x 4 slices: the second block lands in the second slice.
    std::vector<unsigned char> slices(data.begin(), data.begin() + 16);
    std::vector<unsigned char> volume = Decode(slices, CF_DXT1, 4, 4, 2);
    EXPECT_EQ(At(volume, 4, 0, 4), (Pixel{0, 255, 0, 255}));
}

TEST(Etc1Decode, ModesFlipAndIndexBits)
{
    // Individual mode, codeword 0, all indices 0: sub-block colour x 17 plus 2, clamped.
    std::vector<unsigned char> block = {0xF1, 0x20, 0x03, 0x00, 0, 0, 0, 0,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // next block must not matter
    std::vector<unsigned char> rgba = Decode(block, CF_ETC1, 4, 4);
    for (int y = 0; y < 4; ++y)
    {
        EXPECT_EQ(At(rgba, 4, 1, y), (Pixel{255, 36, 2, 255}));  // left: 15, 2, 0 -> 255, 34, 0
        EXPECT_EQ(At(rgba, 4, 2, y), (Pixel{19, 2, 53, 255}));   // right: 1, 0, 3 -> 17, 0, 51
    }

    // Differential mode, flip (top / bottom halves), codewords 7 and 2; base red 16 + diff -4 = 12, green 4 + 3,
    // blue 0 + 0. Pixel (1, 0) is i = 4: msb 1, lsb 1 -> -183 (clamped); pixel (0, 3) is i = 3: msb 0, lsb 1 -> +29.
    std::vector<unsigned char> diff = {0x84, 0x23, 0x00, 0xE8 | 0x2 | 0x1, 0x00, 0x10, 0x00, 0x18};
    rgba = Decode(diff, CF_ETC1, 4, 4);
    int r1 = 16 << 3 | 16 >> 2, g1 = 4 << 3 | 4 >> 2;        // 132, 33
    int r2 = 12 << 3 | 12 >> 2, g2 = 7 << 3 | 7 >> 2;        // 99, 57
    EXPECT_EQ(At(rgba, 4, 0, 0), (Pixel{r1 + 47, g1 + 47, 47, 255}));
    EXPECT_EQ(At(rgba, 4, 1, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(At(rgba, 4, 0, 3), (Pixel{r2 + 29, g2 + 29, 29, 255}));
    EXPECT_EQ(At(rgba, 4, 3, 2), (Pixel{r2 + 9, g2 + 9, 9, 255}));
}

TEST(CompressedLevelDecompress, RefusesWithoutReadingOrWriting)
{
    std::vector<unsigned char> data(64, 0);
    unsigned char guard[4 * 64];
    struct Case
    {
        const char* what;
        CompressedFormat format;
        int width, height, depth;
        unsigned dataSize;
        bool nullData;
    } cases[] = {
        {"CF_NONE", CF_NONE, 4, 4, 1, 64, false},
        {"CF_RGBA", CF_RGBA, 4, 4, 1, 64, false},
        {"null data", CF_DXT1, 4, 4, 1, 64, true},
        {"format past the list", (CompressedFormat)10, 4, 4, 1, 64, false},
        {"DXT1 one byte short", CF_DXT1, 8, 4, 1, 15, false},
        {"DXT5 second slice missing", CF_DXT5, 4, 4, 2, 16, false},
        {"ETC1 short", CF_ETC1, 5, 5, 1, 31, false},
        {"zero width", CF_DXT1, 0, 4, 1, 64, false},
        {"negative height", CF_ETC1, 4, -4, 1, 64, false},
        {"PVRTC 4 x 4 needs 2 x 2 blocks", CF_PVRTC_RGB_4BPP, 4, 4, 1, 31, false},
        {"PVRTC 2bpp 8 x 8 needs 2 x 2 blocks", CF_PVRTC_RGBA_2BPP, 8, 8, 1, 31, false},
        {"PVRTC width not a power of two", CF_PVRTC_RGBA_4BPP, 12, 8, 1, 64, false},
        {"PVRTC height not a power of two", CF_PVRTC_RGB_2BPP, 16, 6, 1, 64, false},
    };
    for (const Case& c : cases)
    {
        std::memset(guard, 0xEE, sizeof(guard));
        CompressedLevel level = Level(data, c.format, c.width, c.height, c.depth);
        level.dataSize_ = c.dataSize;
        if (c.nullData)
            level.data_ = nullptr;
        EXPECT_FALSE(level.Decompress(guard)) << c.what;
        for (unsigned char b : guard)
            ASSERT_EQ(b, 0xEE) << c.what;
    }
    EXPECT_FALSE(CompressedLevel().Decompress(guard));
    EXPECT_EQ(CompressedDataSize(CF_DXT1, 6, 6, 1), 32u);
    EXPECT_EQ(CompressedDataSize(CF_PVRTC_RGB_4BPP, 4, 4, 1), 32u);
    EXPECT_EQ(CompressedDataSize(CF_PVRTC_RGB_2BPP, 1, 1, 1), 32u);
    EXPECT_EQ(CompressedDataSize(CF_DXT5, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF) > 0xFFFFFFFFu, true);
}

TEST(PvrtcDecode, ConstantColoursModulationAndPunchThrough)
{
    // Colour A opaque red (0xFC00), B opaque blue (0x801F). At 4 bpp red 31 interpolates to 31 * 16 >> 1 = 248,
    // widened by 248 >> 5 = 7 to 255; alpha 15 * 16 = 240 + 15 = 255.
    struct Case
    {
        const char* what;
        CompressedFormat format;
        uint32_t modulation, colours;
        Pixel even, odd; // pixel (0, 0) and pixel (1, 0)
    } cases[] = {
        {"4bpp value 0 is A", CF_PVRTC_RGB_4BPP, 0x00000000, 0x801FFC00, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"4bpp value 3 is B", CF_PVRTC_RGB_4BPP, 0xFFFFFFFF, 0x801FFC00, {0, 0, 255, 255}, {0, 0, 255, 255}},
        // weight 3: (-255 * 3 + 255 * 8) >> 3 = 159 and 765 >> 3 = 95; weight 5 the mirror.
        {"4bpp values 1 and 2", CF_PVRTC_RGB_4BPP, 0x99999999, 0x801FFC00, {159, 0, 95, 255}, {95, 0, 159, 255}},
        // Mode flag set: RepVals1, value 2 is punch-through (weight 4, alpha 0), value 1 weight 4 opaque.
        {"4bpp punch-through", CF_PVRTC_RGBA_4BPP, 0x66666666, 0x801FFC01, {127, 0, 127, 0}, {127, 0, 127, 255}},
        // 2 bpp, flag clear: one bit per pixel, set means value 3.
        {"2bpp one bit", CF_PVRTC_RGB_2BPP, 0xAAAAAAAA, 0x801FFC00, {255, 0, 0, 255}, {0, 0, 255, 255}},
        // 2 bpp, flag set: pixel (0, 0) stored (value 1, weight 3); pixel (1, 0) averages four stored neighbours
        // of value 1 and 3: (3 + 3 + 8 + 8 + 2) / 4 = 6 -> (-255 * 6 + 2040) >> 3 = 63, 1530 >> 3 = 191.
        {"2bpp interpolated", CF_PVRTC_RGB_2BPP, 0xFF00FF55 ^ 0x00000000, 0x801FFC01, {159, 0, 95, 255},
         {63, 0, 191, 255}},
    };
    for (const Case& c : cases)
    {
        bool twoBpp = c.format == CF_PVRTC_RGB_2BPP;
        int width = twoBpp ? 16 : 8;
        std::vector<unsigned char> data = UniformPvrtc(4, c.modulation, c.colours);
        std::vector<unsigned char> rgba = Decode(data, c.format, width, 8);
        EXPECT_EQ(At(rgba, width, 0, 0), c.even) << c.what;
        EXPECT_EQ(At(rgba, width, 1, 0), c.odd) << c.what;
    }
}

TEST(PvrtcDecode, TranslucentColoursAndBlueWidening)
{
    // A translucent 0x7F08: alpha 7 << 1 = 14, red 15 -> 31, green 0, blue 8 << 1 = 16 widened by >> 3 to 18, and
    // again by >> 4 to 19 when B is translucent. 4 bpp, weight 0: blue 19 * 16 >> 1 = 152 + 4 = 156 (18 -> 148),
    // alpha 14 * 16 = 224 + 14 = 238. A opaque 0x8010: blue 16 | 1 = 17 -> 136 + 4 = 140.
    struct Case
    {
        uint32_t colours;
        Pixel expected;
    } cases[] = {
        {0x00007F08, {255, 0, 156, 238}},
        {0x80007F08, {255, 0, 148, 238}},
        {0x80008010, {0, 0, 140, 255}},
        {0x00008010, {0, 0, 140, 255}},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> data = UniformPvrtc(4, 0, c.colours);
        std::vector<unsigned char> rgba = Decode(data, CF_PVRTC_RGBA_4BPP, 8, 8);
        EXPECT_EQ(At(rgba, 8, 3, 5), c.expected) << std::hex << c.colours;
    }
}

TEST(PvrtcDecode, DistinctBlockColoursThroughTwiddledAddresses)
{
    // 16 x 16 with a different opaque red per block and modulation 0 (every pixel colour A). The pixel where the
    // interpolation weight is wholly on block (bx, by) is (bw * bx + bw / 2, 4 * by + 2) and shows red 8r + (8r >> 5).
    // Memory order of the blocks, written out by hand from the twiddle rule (bit k of by to bit 2k, of bx to 2k+1,
    // the longer side's remaining bits above).
    struct Grid
    {
        CompressedFormat format;
        int blockWidth, xBlocks, yBlocks;
        std::vector<std::array<int, 2>> order; // (bx, by) of memory block 0, 1, ...
    } grids[] = {
        {CF_PVRTC_RGB_4BPP, 4, 4, 4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3},
                                      {2, 0}, {2, 1}, {3, 0}, {3, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}}},
        {CF_PVRTC_RGB_2BPP, 8, 2, 4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}}},
    };
    for (const Grid& g : grids)
    {
        std::vector<unsigned char> data(8 * g.order.size());
        int red[4][4] = {};
        for (size_t i = 0; i < g.order.size(); ++i)
        {
            int r = 1 + 2 * (int)i;
            red[g.order[i][0]][g.order[i][1]] = r;
            Put32(data, 8 * i, 0);
            Put32(data, 8 * i + 4, 0x80008000u | (uint32_t)r << 10);
        }
        std::vector<unsigned char> rgba = Decode(data, g.format, 16, 16);
        for (int by = 0; by < g.yBlocks; ++by)
            for (int bx = 0; bx < g.xBlocks; ++bx)
            {
                int r = red[bx][by];
                int centreX = g.blockWidth * bx + g.blockWidth / 2;
                EXPECT_EQ(At(rgba, 16, centreX, 4 * by + 2), (Pixel{8 * r + (8 * r >> 5), 0, 0, 255}))
                    << "format " << g.format << " block " << bx << "," << by;
            }
        // Half-way between blocks (0, 0) and (1, 0), on the row of their centres: 4 bpp, u = 2 of 4: value
        // 4 * (2 P + 2 Q) >> 1 = 4 (P + Q); 2 bpp at x = 8, u = 4 of 8: 4 * (4 P + 4 Q) >> 2 = 4 (P + Q).
        int sum = red[0][0] + red[1][0];
        EXPECT_EQ(At(rgba, 16, g.blockWidth, 2)[0], 4 * sum + (4 * sum >> 5)) << "format " << g.format;
    }
    // Block (0, 0) at memory 0 is red 1, block (1, 0) at memory 2 is red 5: 4 * 6 = 24.
}

TEST(PvrtcDecode, SmallLevelReadsTwoByTwoBlocksAndWrapsAround)
{
    // A 4 x 4 level at 4 bpp: 32 bytes, 16 pixels written. Its pixel (0, 0) lies between all four blocks (the
    // wrap-around neighbours), so it is the average of the four colours: reds 4, 8, 12, 16 -> 40 * 4 = 160 >> 1.
    std::vector<unsigned char> data(32);
    const int reds[4] = {4, 8, 12, 16};
    for (int i = 0; i < 4; ++i)
        Put32(data, 8 * i + 4, 0x80008000u | (uint32_t)reds[i] << 10);
    std::vector<unsigned char> rgba(4 * 16 + 16, 0xEE);
    ASSERT_TRUE(Level(data, CF_PVRTC_RGB_4BPP, 4, 4).Decompress(rgba.data()));
    EXPECT_EQ(At(rgba, 4, 0, 0), (Pixel{80 + (80 >> 5), 0, 0, 255}));
    for (size_t i = 64; i < rgba.size(); ++i)
        ASSERT_EQ(rgba[i], 0xEE);
}

TEST(BlockFlips, MirrorsMatchDecodedFlipAndTwiceIsIdentity)
{
    std::mt19937 rng(5);
    const CompressedFormat formats[] = {CF_DXT1, CF_DXT3, CF_DXT5};
    for (CompressedFormat format : formats)
    {
        size_t bytes = format == CF_DXT1 ? 8 : 16;
        for (int round = 0; round < 200; ++round)
        {
            std::vector<unsigned char> src(bytes), once(bytes), twice(bytes);
            for (unsigned char& b : src)
                b = (unsigned char)rng();
            std::vector<unsigned char> decoded = Decode(src, format, 4, 4);
            for (int vertical = 0; vertical < 2; ++vertical)
            {
                (vertical ? FlipBlockVertical : FlipBlockHorizontal)(once.data(), src.data(), format);
                std::vector<unsigned char> flipped = Decode(once, format, 4, 4);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        ASSERT_EQ(At(flipped, 4, x, y), vertical ? At(decoded, 4, x, 3 - y) : At(decoded, 4, 3 - x, y))
                            << "format " << format << (vertical ? " vertical" : " horizontal");
                (vertical ? FlipBlockVertical : FlipBlockHorizontal)(twice.data(), once.data(), format);
                ASSERT_EQ(twice, src);
            }
        }
    }
    unsigned char pixel[4] = {1, 2, 3, 4}, out[4] = {};
    FlipBlockVertical(out, pixel, CF_RGBA);
    EXPECT_EQ(std::memcmp(out, pixel, 4), 0);
    unsigned char etc[8] = {1, 2, 3, 4, 5, 6, 7, 8}, untouched[8] = {};
    FlipBlockHorizontal(untouched, etc, CF_ETC1);
    FlipBlockVertical(untouched, etc, CF_PVRTC_RGBA_4BPP);
    for (unsigned char b : untouched)
        EXPECT_EQ(b, 0);
}

TEST(CompressedLevelDecompress, FuzzRandomBlocksAndSizes)
{
    // Data exactly as long as the level claims (so ASan sees any read past it), sizes from hostile files.
    std::mt19937 rng(1234);
    const int sizes[] = {-3, 0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 32, 64};
    for (int round = 0; round < 3000; ++round)
    {
        CompressedFormat format = (CompressedFormat)(rng() % 11);
        int width = sizes[rng() % 15], height = sizes[rng() % 15], depth = (int)(rng() % 4) - 1;
        uint64_t needed = CompressedDataSize(format, width, height, depth);
        size_t dataSize = needed && rng() % 4 ? (size_t)needed : (size_t)(rng() % 600);
        std::vector<unsigned char> data(dataSize);
        for (unsigned char& b : data)
            b = (unsigned char)rng();
        CompressedLevel level;
        level.data_ = dataSize ? data.data() : nullptr;
        level.dataSize_ = (unsigned)dataSize;
        level.format_ = format;
        level.width_ = width;
        level.height_ = height;
        level.depth_ = depth;
        size_t out = width > 0 && height > 0 ? 4 * (size_t)width * height * (depth > 1 ? depth : 1) : 0;
        std::vector<unsigned char> rgba(out);
        bool ok = level.Decompress(rgba.data());
        EXPECT_EQ(ok, needed != 0 && dataSize >= needed && dataSize > 0)
            << "format " << format << " " << width << "x" << height << "x" << depth << " data " << dataSize;
    }
}
