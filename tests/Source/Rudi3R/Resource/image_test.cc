/*
 * Exercises image loading, pixel access, scaling, cutting, flipping and saving against files that
 * are mostly built in memory. Small builders turn a header struct or a few numbers into DDS, KTX,
 * PVR, JPEG or PNG bytes, and Load passes them to Image::Load through a named memory stream. The
 * fixture swaps in a log handler that gathers error messages in one global list, so a test can
 * check both that a call was refused and which message it logged. That list is emptied before each
 * test, and some tests empty it again before a load whose message matters. Expected sizes, offsets
 * and pixels are worked out by hand or by a plain second computation beside the call.
 */
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Rudi3R;

namespace
{

// Shared by the handler and the tests. It has to be a global because the handler is a plain
// function with no object to write to.
std::vector<std::string> logged;

// Keeps only messages of level LOG_ERROR, so other logging between a call and its check cannot
// displace the message that logged.back() is expected to return.
void CaptureLog(int level, const char* message)
{
    if (level == LOG_ERROR)
        logged.push_back(message);
}

// Gives each test a new context, an empty message list and the capturing handler. gtest builds one
// fixture object per test, so context_ is not shared between tests.
class ImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logged.clear();
        // The handler is kept for the whole program, so the one it replaces is remembered here and
        // put back in TearDown.
        previous_ = SetLogMessageHandler(CaptureLog);
    }
    void TearDown() override { SetLogMessageHandler(previous_); }

    SharedPtr<Image> NewImage() { return SharedPtr<Image>(new Image(context_)); }
    // Looks through the whole list rather than at the last entry, and compares only the beginning,
    // for messages that go on with a reason or numbers, or are followed by others.
    bool LoggedStartsWith(const std::string& prefix) const
    {
        // compare limits the length to what the line holds, so a line shorter than the prefix
        // simply counts as different.
        for (const std::string& line : logged)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    SharedPtr<Context> context_{new Context()};
    LogMessageHandler previous_ = nullptr;
};

/// A read-only stream over bytes, with a name as a file would have.
class NamedBuffer : public MemoryBuffer
{
public:
    NamedBuffer(const std::vector<uint8_t>& bytes, const char* name = "test.img")
        : MemoryBuffer((const void*)bytes.data(), (unsigned)bytes.size()), name_(name)
    {
    }
    // This name turns up in decoder failures, which the tests expect to begin with "Could not load
    // image test.img: ".
    const String& GetName() const override { return name_; }

private:
    String name_;
};

bool Load(Image& image, const std::vector<uint8_t>& bytes)
{
    NamedBuffer source(bytes);
    return image.Load(source);
}

// Appends v with its lowest byte first, whatever the byte order of the machine: 0x1007 becomes 07
// 10 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Puts the first character in the lowest byte, so that Put32 writes the four characters back in
// reading order. "DXT1" gives 0x31545844. The last byte is widened to uint32_t before the shift,
// since shifting it as an int could reach the sign bit.
uint32_t FourCC(const char* text)
{
    return (uint8_t)text[0] | ((uint8_t)text[1] << 8) | ((uint8_t)text[2] << 16) | ((uint32_t)(uint8_t)text[3] << 24);
}

// The defaults describe a valid 4 x 4 DXT1 image with one level, whose data is a single 8-byte
// block. Setting fourCC to 0 selects plain pixels described by bitCount and masks; dxgi, miscFlag
// and arraySize are written only when dx10 is set.
struct DdsHeader
{
    uint32_t width = 4, height = 4, depth = 0, mips = 1;
    uint32_t fourCC = FourCC("DXT1");
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t caps2 = 0;
    bool dx10 = false;
    uint32_t dxgi = 0, miscFlag = 0, arraySize = 1;
};

// Writes the 4-byte tag and 31 words, so pixel data starts at byte 128, or at 148 when the five
// DX10 words follow. dataBytes is independent of the header, which lets a test supply less data
// than the header calls for.
std::vector<uint8_t> Dds(const DdsHeader& h, size_t dataBytes, uint8_t fill = 0)
{
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    Put32(out, 0x1007);
    Put32(out, h.height);
    Put32(out, h.width);
    Put32(out, 0);
    Put32(out, h.depth);
    Put32(out, h.mips);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    // The flag follows fourCC alone. A header with dx10 set and fourCC 0 therefore carries 0x41
    // beside the "DX10" code, and the tests expect such a file to be read by its DXGI format.
    Put32(out, h.fourCC ? 4 : 0x41);
    Put32(out, h.dx10 ? FourCC("DX10") : h.fourCC);
    Put32(out, h.bitCount);
    for (uint32_t m : h.masks)
        Put32(out, m);
    Put32(out, 0x1000);
    Put32(out, h.caps2);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    if (h.dx10)
    {
        Put32(out, h.dxgi);
        Put32(out, 3);
        Put32(out, h.miscFlag);
        Put32(out, h.arraySize);
        Put32(out, 0);
    }
    // A fill of 0 means "use the pattern", so a run of zeros cannot be asked for. The pattern goes
    // 1, 8, 15 and so on, and as 7 is odd it does not repeat within 256 bytes, which exposes data
    // read from a wrong offset.
    for (size_t i = 0; i < dataBytes; ++i)
        out.push_back((uint8_t)(fill ? fill : i * 7 + 1));
    return out;
}

// The defaults describe an 8 x 8 compressed image with one level. levels is only the count the
// header states; the payloads are passed to Ktx separately, so the two can be made to disagree.
struct KtxHeader
{
    uint32_t endianness = 0x04030201, glType = 0, glFormat = 0, internalFormat = 0x8d64;
    uint32_t width = 8, height = 8, depth = 0, faces = 1, levels = 1;
    std::vector<uint8_t> keyValues;
};

// Writes 12 identifier bytes and 13 words, 64 bytes in all, with the key/value length as the last
// word at byte 60. Then come the key/value bytes and, for each level, a size word, the payload and
// padding.
std::vector<uint8_t> Ktx(const KtxHeader& h, const std::vector<std::vector<uint8_t>>& levels)
{
    std::vector<uint8_t> out = {0xab, 'K', 'T', 'X', ' ', '1', '1', 0xbb, '\r', '\n', 0x1a, '\n'};
    for (uint32_t v : {h.endianness, h.glType, 1u, h.glFormat, h.internalFormat, 0u, h.width, h.height, h.depth, 0u,
                       h.faces, h.levels, (uint32_t)h.keyValues.size()})
        Put32(out, v);
    out.insert(out.end(), h.keyValues.begin(), h.keyValues.end());
    for (const std::vector<uint8_t>& level : levels)
    {
        Put32(out, (uint32_t)level.size());
        out.insert(out.end(), level.begin(), level.end());
        // Pads by the position in the file, which equals padding the payload as long as the
        // key/value bytes are a multiple of 4. A 33-byte level records the size 33 and is followed
        // by three zeros.
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

// Writes a 52-byte header, 4 bytes of tag and 12 words, with height before width and the metadata
// length last at byte 48. The metadata itself is zeros, while the data starts with 5, so a reader
// that does not skip the metadata is noticed.
std::vector<uint8_t> Pvr(uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t mips, size_t dataBytes,
                         uint32_t faces = 1, uint32_t depth = 1, uint32_t metadata = 0)
{
    std::vector<uint8_t> out = {0x50, 0x56, 0x52, 0x03};
    for (uint32_t v : {0u, pixelFormat, 0u, 0u, 0u, height, width, depth, 1u, faces, mips, metadata})
        Put32(out, v);
    out.insert(out.end(), metadata, 0);
    for (size_t i = 0; i < dataBytes; ++i)
        out.push_back((uint8_t)(i * 13 + 5));
    return out;
}

/// An uncompressed image whose pixel (x, y, z) component c is a fixed function of its place.
SharedPtr<Image> Patterned(Context* context, int w, int h, int d, unsigned comps)
{
    SharedPtr<Image> image(new Image(context));
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(image->SetSize(w, h, d, comps));
    unsigned char* p = image->GetData();
    // The value depends on the running byte index, with an extra step every 8 bytes: index 7 gives
    // 3, and index 8 gives 296 + 11 = 307, stored as 51. The cast comes first so that the product
    // is formed in size_t.
    for (size_t i = 0; i < (size_t)w * h * d * comps; ++i)
        p[i] = (unsigned char)(i * 37 + (i >> 3) * 11);
    return image;
}

// Checks how a level's block, row and byte counts follow from the format and size. Block formats
// round up, so a DXT5 image of 5 x 5 has 2 x 2 blocks: rows of 2 * 16 = 32 bytes, two of them, 64
// in all. A 1 x 1 DXT1 level still takes one whole 8-byte block.
TEST_F(ImageTest, CompressedLevelLayouts)
{
    struct Case
    {
        CompressedFormat format;
        int w, h, mips;
        // The values expected from GetCompressedLevel(level). The PVRTC cases show a minimum
        // footprint: a 4 x 4 image at 4 bits per pixel still takes 32 bytes, as much as 8 x 8
        // would, and the 8 x 8 image at 2 bits takes as much as 16 x 8.
        unsigned level, blockSize, rowSize, rows, dataSize;
        int lw, lh;
    } cases[] = {
        {CF_DXT5, 5, 5, 1, 0, 16, 32, 2, 64, 5, 5},
        {CF_DXT1, 16, 16, 5, 4, 8, 8, 1, 8, 1, 1},
        {CF_DXT1, 16, 16, 5, 2, 8, 8, 1, 8, 4, 4},
        {CF_PVRTC_RGBA_4BPP, 4, 4, 1, 0, 4, 4, 8, 32, 4, 4},
        {CF_PVRTC_RGB_2BPP, 8, 8, 1, 0, 2, 4, 8, 32, 8, 8},
        {CF_ETC1, 8, 4, 2, 1, 8, 8, 1, 8, 4, 2},
    };
    for (const Case& c : cases)
    {
        // Through a KTX file, so the reader's fields drive the layout.
        KtxHeader h;
        h.internalFormat = c.format == CF_DXT5 ? 0x83f3 : c.format == CF_DXT1 ? 0x83f1 : c.format == CF_ETC1 ? 0x8d64
                           : c.format == CF_PVRTC_RGBA_4BPP ? 0x8c02 : 0x8c01;
        h.width = c.w;
        h.height = c.h;
        h.levels = c.mips;
        // Each level holds 1024 bytes, more than any layout in the table needs, so data_ must come
        // back non-null and only the computed layout is under test.
        std::vector<std::vector<uint8_t>> levels(c.mips, std::vector<uint8_t>(1024, 0x5a));
        SharedPtr<Image> image = NewImage();
        ASSERT_TRUE(Load(*image, Ktx(h, levels))) << c.format;
        CompressedLevel level = image->GetCompressedLevel(c.level);
        SCOPED_TRACE(testing::Message() << "format " << c.format << " level " << c.level);
        EXPECT_NE(level.data_, nullptr);
        EXPECT_EQ(level.blockSize_, c.blockSize);
        EXPECT_EQ(level.rowSize_, c.rowSize);
        EXPECT_EQ(level.rows_, c.rows);
        EXPECT_EQ(level.dataSize_, c.dataSize);
        EXPECT_EQ(level.width_, c.lw);
        EXPECT_EQ(level.height_, c.lh);
    }
}

// Covers the ways a level can be refused: an index past the last level, data that ends too early,
// and an image that is not compressed.
TEST_F(ImageTest, CompressedLevelRefusals)
{
    SharedPtr<Image> image = NewImage();
    DdsHeader h;
    h.width = h.height = 16;
    h.mips = 3;
    ASSERT_TRUE(Load(*image, Dds(h, 128 + 32 + 8)));
    // The file has levels 0 to 2, so 3 is the first index out of range. Such a request returns a
    // level with its fields at zero.
    CompressedLevel level = image->GetCompressedLevel(3);
    EXPECT_EQ(level.data_, nullptr);
    EXPECT_EQ(level.width_, 0);
    EXPECT_EQ(level.dataSize_, 0u);
    EXPECT_EQ(logged.back(), "Compressed image mip level out of bounds");

    // A KTX whose levels are shorter than the header's size says: the level past the data is refused.
    KtxHeader k;
    k.internalFormat = 0x83f1;
    k.width = k.height = 16;
    k.levels = 2;
    // A 16 x 16 DXT1 level takes 4 * 4 * 8 = 128 bytes and the 8 x 8 one after it 32, but the
    // second payload has only 8. The load still succeeds with 128 + 8 = 136 bytes, and the
    // shortage shows when the level is asked for, since 128 + 32 is past 136.
    ASSERT_TRUE(Load(*image, Ktx(k, {std::vector<uint8_t>(128, 1), std::vector<uint8_t>(8, 2)})));
    level = image->GetCompressedLevel(1);
    // Here the size fields stay filled in although there is no data, so callers have to test data_
    // and not dataSize_.
    EXPECT_EQ(level.data_, nullptr);
    EXPECT_EQ(level.dataSize_, 32u);
    EXPECT_EQ(logged.back(), "Compressed level is outside image data. Offset: 128 Size: 32 Datasize: 136");
    // Level 0 alone could be flipped. The unchanged pointer shows that a flip which fails on a
    // later level does not swap in a new buffer.
    unsigned char* before = image->GetData();
    EXPECT_FALSE(image->FlipHorizontal());
    EXPECT_EQ(logged.back(), "Got compressed level with no data, aborting horizontal flip");
    EXPECT_FALSE(image->FlipVertical());
    EXPECT_EQ(logged.back(), "Got compressed level with no data, aborting vertical flip");
    EXPECT_EQ(image->GetData(), before);

    SharedPtr<Image> plain = Patterned(context_, 4, 4, 1, 3);
    EXPECT_EQ(plain->GetCompressedLevel(0).data_, nullptr);
    EXPECT_EQ(logged.back(), "Image is not compressed");
}

// Stores one packed value in images of 1 to 4 components and reads it back in every form, then
// checks filling, resizing and the size limits.
TEST_F(ImageTest, PixelAccessByComponentCount)
{
    struct Case
    {
        unsigned comps;
        unsigned stored;   // SetPixelInt value
        // One component is spread over red, green and blue. With two components the readers
        // differ: GetPixelInt gives blue 0 while GetPixel gives blue 1. ConvertToRGBA treats the
        // pair as grey and alpha, hence 0x22111111.
        unsigned readInt;  // GetPixelInt
        Color color;       // GetPixel
        unsigned rgba;     // ConvertToRGBA pixel, packed
    } cases[] = {
        {1, 0x44332211, 0xff111111, Color(0x11 / 255.f, 0x11 / 255.f, 0x11 / 255.f, 1), 0xff111111},
        {2, 0x44332211, 0xff002211, Color(0x11 / 255.f, 0x22 / 255.f, 1, 1), 0x22111111},
        {3, 0x44332211, 0xff332211, Color(0x11 / 255.f, 0x22 / 255.f, 0x33 / 255.f, 1), 0xff332211},
        {4, 0x44332211, 0x44332211, Color(0x11 / 255.f, 0x22 / 255.f, 0x33 / 255.f, 0x44 / 255.f), 0x44332211},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.comps);
        SharedPtr<Image> image = NewImage();
        ASSERT_TRUE(image->SetSize(3, 2, c.comps));
        image->ClearInt(0);
        image->SetPixelInt(2, 1, c.stored);
        // Pixel (2, 1) of a 3 x 2 image is number 2 + 1 * 3 = 5, the last one.
        EXPECT_EQ(image->GetData()[(2 + 3) * c.comps], 0x11); // low byte first
        EXPECT_EQ(image->GetPixelInt(2, 1), c.readInt);
        EXPECT_EQ(image->GetPixel(2, 1), c.color);
        // Reads clamp x and y, so (9, 7) reads (2, 1). The slice is not clamped: z = 1 in an image
        // of depth 1 gives opaque black.
        EXPECT_EQ(image->GetPixelInt(9, 7), c.readInt); // clamped into the image
        EXPECT_EQ(image->GetPixelInt(2, 1, 1), 0xff000000u);
        EXPECT_EQ(image->GetPixel(2, 1, 1), Color::BLACK);
        // Unlike reads, writes are not clamped. If this one were, it would land on (2, 1) and turn
        // it white.
        image->SetPixelInt(3, 1, 0xffffffff); // outside: nothing written
        EXPECT_EQ(image->GetPixelInt(2, 1), c.readInt);

        SharedPtr<Image> rgba = image->ConvertToRGBA();
        ASSERT_TRUE(rgba);
        EXPECT_EQ(rgba->GetPixelInt(2, 1), c.rgba);
        EXPECT_EQ(rgba->GetComponents(), 4u);
        // An image that already has four components is returned as the same object and not as a
        // copy, so changing the result changes the source as well.
        EXPECT_EQ(rgba.Get() == image.Get(), c.comps == 4);
    }

    SharedPtr<Image> image = NewImage();
    ASSERT_TRUE(image->SetSize(2, 2, 3));
    // The fill value is taken lowest byte first, and its top byte has no place in a 3-component
    // image.
    image->ClearInt(0x00332211);
    const unsigned char expected[] = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33};
    EXPECT_EQ(memcmp(image->GetData(), expected, sizeof expected), 0);
    unsigned char* before = image->GetData();
    EXPECT_TRUE(image->SetSize(2, 2, 1, 3)); // the same size keeps the pixels
    EXPECT_EQ(image->GetData(), before);
    EXPECT_EQ(image->GetPixelInt(1, 1), 0xff332211u);

    EXPECT_FALSE(image->SetSize(2, 2, 5));
    EXPECT_EQ(logged.back(), "More than 4 color components are not supported");
    EXPECT_FALSE(image->SetSize(0, 2, 3));
    EXPECT_FALSE(image->SetSize(65536, 65536, 1, 4)); // 16 GiB: refused, not wrapped
    EXPECT_TRUE(LoggedStartsWith("Image size exceeds limits"));
    // The refused calls must leave the earlier 2 x 2 image with 3 components in place, which is 12
    // bytes.
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetMemoryUse(), 12u);
}

// Compares each smaller level with means computed here. Sums are shifted right, so fractions are
// dropped and not rounded.
TEST_F(ImageTest, MipLevelsAreTruncatingMeans)
{
    // A 5 x 1 line: pixel 4 is left out.
    SharedPtr<Image> line = NewImage();
    ASSERT_TRUE(line->SetSize(5, 1, 3));
    const unsigned char pixels[15] = {10, 20, 30, 11, 21, 31, 100, 0, 255, 101, 1, 254, 9, 9, 9};
    line->SetData(pixels);
    SharedPtr<Image> level = line->GetNextLevel();
    ASSERT_TRUE(level);
    EXPECT_EQ(level->GetWidth(), 2);
    EXPECT_EQ(level->GetHeight(), 1);
    // The first pair gives (10 + 11) >> 1 = 10, and the last component of the second pair (255 +
    // 254) >> 1 = 254. Five pixels halve to two, so pixel 4 belongs to no pair.
    const unsigned char expected[6] = {10, 20, 30, 100, 0, 254};
    EXPECT_EQ(memcmp(level->GetData(), expected, 6), 0);

    // A single texel reproduces itself instead of averaging past its end.
    SharedPtr<Image> one = Patterned(context_, 1, 1, 1, 4);
    SharedPtr<Image> oneLevel = one->GetNextLevel();
    ASSERT_TRUE(oneLevel);
    EXPECT_EQ(oneLevel->GetPixelInt(0, 0), one->GetPixelInt(0, 0));

    // 2-D: the sum of four >> 2; 3-D: of eight >> 3; odd rows, columns and slices dropped; clamped pairs in a
    // volume one texel wide.
    for (int d : {1, 5})
        for (int w : {1, 7})
        {
            SharedPtr<Image> image = Patterned(context_, w, 5, d, 2);
            SharedPtr<Image> next = image->GetNextLevel();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->GetDepth(), d == 1 ? 1 : 2);
            for (int z = 0; z < next->GetDepth(); ++z)
                for (int y = 0; y < next->GetHeight(); ++y)
                    for (int x = 0; x < next->GetWidth(); ++x)
                        for (unsigned c = 0; c < 2; ++c)
                        {
                            // Recomputes one output component from its source texels. n ends as 4
                            // for the flat 7 x 5 image, as 8 for both volumes, and as 2 for the 1
                            // x 5 image, where the second dy pass is skipped.
                            unsigned sum = 0, n = 0;
                            for (int dz = 0; dz < (d > 1 ? 2 : 1); ++dz)
                                for (int dy = 0; dy < (w > 1 || d > 1 ? 2 : 2); ++dy)
                                    for (int dx = 0; dx < 2; ++dx)
                                    {
                                        // In the volume one texel wide both dx steps land on
                                        // column 0. Each texel is then counted twice and n is
                                        // still 8, so the same shift applies.
                                        int sx = Min(2 * x + dx, w - 1), sy = Min(2 * y + dy, 4), sz = 2 * z + dz;
                                        if (w == 1 && d == 1)
                                        {
                                            // A 1 x 5 image is one line in memory: pairs run down it.
                                            sx = 0;
                                            sy = 2 * y + dx;
                                            if (dy)
                                                continue;
                                        }
                                        sum += image->GetData()[((sz * 5 + sy) * w + sx) * 2 + c];
                                        ++n;
                                    }
                            // The shift is the base-2 logarithm of n, so it divides the sum by
                            // exactly the number of texels added.
                            unsigned shift = n == 8 ? 3 : n == 4 ? 2 : 1;
                            ASSERT_EQ(next->GetData()[((z * next->GetHeight() + y) * next->GetWidth() + x) * 2 + c],
                                      sum >> shift)
                                << w << "x5x" << d << " at " << x << "," << y << "," << z;
                        }
        }

    SharedPtr<Image> image = Patterned(context_, 8, 2, 1, 1);
    image->PrecalculateLevels();
    std::vector<std::pair<int, int>> chain;
    // The walk stops itself at 1 x 1. GetNextLevel gives another 1 x 1 image for such a level, as
    // checked above, so waiting for a null result would not end the loop.
    for (SharedPtr<Image> l = image->GetNextLevel(); l; l = l->GetWidth() > 1 || l->GetHeight() > 1 ? l->GetNextLevel()
                                                                                                     : SharedPtr<Image>())
        chain.push_back({l->GetWidth(), l->GetHeight()});
    EXPECT_EQ(chain, (std::vector<std::pair<int, int>>{{4, 1}, {2, 1}, {1, 1}}));
    EXPECT_EQ(image->GetNextLevel().Get(), image->GetNextLevel().Get()); // cached
}

// Checks resizing against the bilinear sampler, and the samplers against values worked out by
// hand.
TEST_F(ImageTest, SamplingAndResize)
{
    SharedPtr<Image> image = Patterned(context_, 4, 4, 1, 4);
    SharedPtr<Image> small = Patterned(context_, 4, 4, 1, 4);
    // Shrinking to 1 x 1 takes the first pixel and not the mean of the image.
    ASSERT_TRUE(small->Resize(1, 1));
    EXPECT_EQ(small->GetPixelInt(0, 0), image->GetPixelInt(0, 0));

    SharedPtr<Image> large = Patterned(context_, 4, 4, 1, 3);
    SharedPtr<Image> source = Patterned(context_, 4, 4, 1, 3);
    // Old and new corners coincide: the last of 7 columns samples at 6 / 6 = 1, which is the old
    // column 3.
    ASSERT_TRUE(large->Resize(7, 7));
    EXPECT_EQ(large->GetMemoryUse(), 7u * 7 * 3);
    EXPECT_EQ(large->GetPixelInt(0, 0), source->GetPixelInt(0, 0));
    EXPECT_EQ(large->GetPixelInt(6, 0), source->GetPixelInt(3, 0));
    EXPECT_EQ(large->GetPixelInt(0, 6), source->GetPixelInt(0, 3));
    EXPECT_EQ(large->GetPixelInt(6, 6), source->GetPixelInt(3, 3));
    // Every resized pixel is the bilinear sample of its place, packed as a colour.
    for (unsigned comps = 1; comps <= 4; ++comps)
    {
        // Resize changes the image in place, so an untouched twin with the same pattern is kept to
        // sample from.
        SharedPtr<Image> from = Patterned(context_, 13, 6, 1, comps), to = Patterned(context_, 13, 6, 1, comps);
        ASSERT_TRUE(to->Resize(29, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 29; ++x)
            {
                // The divisors are the new sides less one, 29 - 1 and 4 - 1, so the last row and
                // column sample at exactly 1. ToUInt packs red in the lowest byte, which makes
                // component c the byte at 8 * c.
                unsigned packed = from->GetPixelBilinear(x / 28.0f, y / 3.0f).ToUInt();
                for (unsigned c = 0; c < comps; ++c)
                    ASSERT_EQ(to->GetData()[(y * 29 + x) * comps + c], (packed >> (8 * c)) & 0xff)
                        << comps << " components at " << x << "," << y;
            }
    }
    // The centre of a 2 x 2 grey image is the mean of its four texels.
    SharedPtr<Image> grey = NewImage();
    ASSERT_TRUE(grey->SetSize(2, 2, 1));
    // The centre lies at 0.5 * 2 - 0.5 = 0.5 on both axes, halfway between the texels, so the
    // result is (0 + 100 + 200 + 60) / 4 = 90.
    const unsigned char g[4] = {0, 100, 200, 60};
    grey->SetData(g);
    EXPECT_NEAR(grey->GetPixelBilinear(0.5f, 0.5f).r_, 90 / 255.f, 1e-6);
    // Neither a NaN nor a negative coordinate may reach an index; both are expected to read the
    // first pixel.
    EXPECT_EQ(grey->GetPixelBilinear(NAN, -3.0f), grey->GetPixel(0, 0));

    SharedPtr<Image> volume = Patterned(context_, 3, 3, 4, 4);
    // Texel centres lie at half positions. x gives 0.3 * 3 - 0.5 = 0.4, between columns 0 and 1; y
    // gives 0.6 * 3 - 0.5 = 1.3, between rows 1 and 2. z gives 1 * 4 - 0.5 = 3.5, past the last
    // slice, so slice 3 is used alone.
    EXPECT_EQ(volume->GetPixelTrilinear(0.3f, 0.6f, 1.0f), [&] {
        Color top = volume->GetPixel(0, 1, 3).Lerp(volume->GetPixel(1, 1, 3), 0.3f * 3 - 0.5f);
        Color bottom = volume->GetPixel(0, 2, 3).Lerp(volume->GetPixel(1, 2, 3), 0.3f * 3 - 0.5f);
        return top.Lerp(bottom, 0.6f * 3 - 0.5f - 1);
    }());
    // On z, 0.5 * 4 - 0.5 = 1.5 weighs the two slices equally, while x and y come out at exactly
    // 1, so no blending happens within a slice.
    Color mid = volume->GetPixelTrilinear(0.5f, 0.5f, 0.5f); // between slices 1 and 2, at texel (1, 1)
    EXPECT_EQ(mid, volume->GetPixel(1, 1, 1).Lerp(volume->GetPixel(1, 1, 2), 0.5f));

    EXPECT_FALSE(volume->Resize(2, 2));
    EXPECT_EQ(logged.back(), "Resize not supported for 3D images");
}

// Cutting and flipping are checked per pixel for plain images and per block for DXT1. PVRTC has to
// be refused for both.
TEST_F(ImageTest, SubimagesAndFlips)
{
    SharedPtr<Image> image = Patterned(context_, 16, 16, 1, 3);
    // The right and bottom edges are exclusive, so 1 to 9 gives 8 pixels. GetSubimage returns a
    // raw pointer that the caller has to release, hence the SharedPtr around it.
    SharedPtr<Image> sub(image->GetSubimage(IntRect(1, 1, 9, 9)));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->GetWidth(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(sub->GetPixelInt(x, y), image->GetPixelInt(x + 1, y + 1));
    EXPECT_EQ(image->GetSubimage(IntRect(5, 1, 4, 9)), nullptr);
    // The double space is where the image's name goes; this image was never given one.
    EXPECT_EQ(logged.back(), "Can not get subimage from image  with invalid region");

    SharedPtr<Image> flipped = Patterned(context_, 5, 3, 1, 2), unflipped = Patterned(context_, 5, 3, 1, 2);
    // Flipping both ways turns the image by 180 degrees, so pixel (x, y) comes from (4 - x, 2 -
    // y).
    ASSERT_TRUE(flipped->FlipHorizontal());
    ASSERT_TRUE(flipped->FlipVertical());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(flipped->GetPixelInt(x, y), unflipped->GetPixelInt(4 - x, 2 - y));

    // DXT1 16 x 16 with 5 levels: the block-aligned 8 x 8 rectangle and its 4 x 4 half.
    DdsHeader h;
    h.width = h.height = 16;
    h.mips = 5;
    SharedPtr<Image> dxt = NewImage();
    // Level sizes for 16, 8, 4, 2 and 1 pixels a side. The last three are one 8-byte block each,
    // because a level never takes less than a block.
    ASSERT_TRUE(Load(*dxt, Dds(h, 128 + 32 + 8 + 8 + 8)));
    // Blocks cannot be split, so the rectangle moves to 0 to 8 on both axes. The result keeps two
    // levels, 32 bytes for 8 x 8 and 8 for 4 x 4, which makes the 40 bytes checked below.
    SharedPtr<Image> dxtSub(dxt->GetSubimage(IntRect(1, 1, 9, 9)));
    ASSERT_TRUE(dxtSub);
    EXPECT_EQ(dxtSub->GetWidth(), 8);
    EXPECT_EQ(dxtSub->GetHeight(), 8);
    EXPECT_EQ(dxtSub->GetNumCompressedLevels(), 2u);
    EXPECT_EQ(dxtSub->GetMemoryUse(), 40u);
    // A row of the source is 4 blocks or 32 bytes, so the second block row starts at byte 32, and
    // level 1 starts at byte 128, after the whole of level 0.
    const unsigned char* d = dxt->GetData();
    EXPECT_EQ(memcmp(dxtSub->GetData(), d, 16), 0);           // blocks (0,0),(1,0)
    EXPECT_EQ(memcmp(dxtSub->GetData() + 16, d + 32, 16), 0); // blocks (0,1),(1,1)
    EXPECT_EQ(memcmp(dxtSub->GetData() + 32, d + 128, 8), 0); // level 1 block (0,0)

    // A block flip twice gives the bytes back; every level is flipped at its own offset.
    std::vector<uint8_t> original(dxt->GetData(), dxt->GetData() + dxt->GetMemoryUse());
    ASSERT_TRUE(dxt->FlipHorizontal());
    std::vector<unsigned char> decoded(4 * 16 * 16), decodedFlipped(4 * 16 * 16);
    CompressedLevel level1 = dxt->GetCompressedLevel(1);
    EXPECT_EQ(level1.data_, dxt->GetData() + 128);
    ASSERT_TRUE(dxt->FlipHorizontal());
    EXPECT_EQ(std::vector<uint8_t>(dxt->GetData(), dxt->GetData() + dxt->GetMemoryUse()), original);
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_TRUE(dxt->FlipVertical());
    EXPECT_EQ(std::vector<uint8_t>(dxt->GetData(), dxt->GetData() + dxt->GetMemoryUse()), original);

    // The flipped level decodes to the mirror of the original level's decode.
    ASSERT_TRUE(dxt->GetCompressedLevel(1).Decompress(decoded.data()));
    ASSERT_TRUE(dxt->FlipVertical());
    ASSERT_TRUE(dxt->GetCompressedLevel(1).Decompress(decodedFlipped.data()));
    // Level 1 is 8 x 8, and decoded RGBA rows are 8 * 4 = 32 bytes, so row y must equal row 7 - y.
    for (int y = 0; y < 8; ++y)
        ASSERT_EQ(memcmp(&decodedFlipped[y * 32], &decoded[(7 - y) * 32], 32), 0);

    // Plain RGBA from a DDS file is cut per pixel; PVRTC cannot be cut.
    DdsHeader r;
    r.fourCC = 0;
    r.bitCount = 32;
    r.width = 5;
    r.height = 3;
    uint32_t masks[4] = {0xff, 0xff00, 0xff0000, 0xff000000};
    memcpy(r.masks, masks, sizeof masks);
    SharedPtr<Image> rgba = NewImage();
    ASSERT_TRUE(Load(*rgba, Dds(r, 5 * 3 * 4)));
    SharedPtr<Image> rgbaSub(rgba->GetSubimage(IntRect(1, 1, 4, 3)));
    ASSERT_TRUE(rgbaSub);
    EXPECT_EQ(rgbaSub->GetWidth(), 3);
    EXPECT_EQ(rgbaSub->GetMemoryUse(), 3u * 2 * 4);
    // The cut starts at column 1 of row 1, which is pixel 5 + 1 of the source, and its first row
    // is 3 pixels or 12 bytes.
    EXPECT_EQ(memcmp(rgbaSub->GetData(), rgba->GetData() + (5 + 1) * 4, 12), 0);
    SharedPtr<Image> pvr = NewImage();
    ASSERT_TRUE(Load(*pvr, Pvr(3, 8, 8, 1, 32)));
    EXPECT_EQ(pvr->GetSubimage(IntRect(0, 0, 8, 8)), nullptr);
    EXPECT_EQ(logged.back(), "Subimage region from compressed image  did not produce any data");
    EXPECT_FALSE(pvr->FlipVertical());
    EXPECT_EQ(logged.back(), "FlipVertical not yet implemented for other compressed formats than DXT1,3,5");
}

// Checks that a refused save returns false with the right message, and that a PNG written to a
// stream reads back byte for byte.
TEST_F(ImageTest, SavingRefusals)
{
    SharedPtr<Image> dxt = NewImage();
    ASSERT_TRUE(Load(*dxt, Dds(DdsHeader(), 8)));
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/imgtestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    String bmp = String(dir) + "/a.bmp", jpg = String(dir) + "/a.jpg";
    EXPECT_FALSE(dxt->SaveBMP(bmp));
    EXPECT_EQ(logged.back(), "Can not save compressed image to BMP");
    EXPECT_FALSE(dxt->SaveTGA(bmp));
    EXPECT_EQ(logged.back(), "Can not save compressed image to TGA");
    VectorBuffer out;
    EXPECT_FALSE(dxt->Save(out));
    EXPECT_EQ(logged.back(), "Can not save compressed image ");
    EXPECT_FALSE(NewImage()->Save(out));
    EXPECT_EQ(logged.back(), "Can not save zero-sized image ");
    SharedPtr<Image> plain = Patterned(context_, 3, 3, 1, 3);
    // JPG saving is expected to fail even for a plain image, and to leave no file behind.
    EXPECT_FALSE(plain->SaveJPG(jpg, 90));
    EXPECT_NE(access(jpg.CString(), F_OK), 0);
    EXPECT_FALSE(plain->SavePNG(String(dir) + "/missing/a.png"));
    String png = String(dir) + "/a.png";
    ASSERT_TRUE(plain->SavePNG(png));
    ASSERT_TRUE(plain->SaveBMP(bmp));
    unlink(png.CString());
    unlink(bmp.CString());

    // PNG into a stream and back.
    ASSERT_TRUE(plain->Save(out));
    SharedPtr<Image> back = NewImage();
    // The refused saves above were given this same buffer. Reading from position 0 works only
    // because they put nothing into it.
    out.Seek(0);
    ASSERT_TRUE(back->Load(out));
    EXPECT_EQ(back->GetComponents(), 3u);
    EXPECT_EQ(memcmp(back->GetData(), plain->GetData(), 27), 0);
    // rmdir removes only an empty directory, which is why the two saved files are unlinked above.
    rmdir(dir);
}

// Goes from DXT1 cube maps through masked pixels and DX10 headers to the refusals. One image
// object is loaded several times over, so state left from an earlier load would show as well.
TEST_F(ImageTest, DdsReader)
{
    // A DXT1 cube map of 64 x 64 with 7 levels: six faces of 2744 bytes each.
    DdsHeader cube;
    cube.width = cube.height = 64;
    cube.mips = 7;
    cube.caps2 = 0xfe00;
    SharedPtr<Image> image = NewImage();
    // The levels of one face from 64 x 64 down take 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 2744
    // bytes.
    ASSERT_TRUE(Load(*image, Dds(cube, 6 * 2744)));
    int faces = 0;
    for (Image* face = image; face; face = face->GetNextSibling(), ++faces)
    {
        EXPECT_EQ(face->GetMemoryUse(), 2744u);
        EXPECT_EQ(face->GetNumCompressedLevels(), 7u);
        EXPECT_TRUE(face->IsCubemap());
        EXPECT_EQ(face->GetComponents(), 3u);
        EXPECT_EQ(face->GetCompressedFormat(), CF_DXT1);
        CompressedLevel last = face->GetCompressedLevel(6);
        EXPECT_NE(last.data_, nullptr);
        // The last level is one 8-byte block and must end exactly where the face's data ends.
        EXPECT_EQ(last.data_ + 8, face->GetData() + 2744);
    }
    EXPECT_EQ(faces, 6);
    // Faces are stored one after another, each with all its levels, so the second begins 2744
    // bytes after the 128-byte header.
    EXPECT_EQ(memcmp(image->GetNextSibling()->GetData(), Dds(cube, 6 * 2744).data() + 128 + 2744, 2744), 0);

    // 24-bit pixels with no alpha mask: alpha 0; memory use summed over the levels, 4 bytes per pixel.
    DdsHeader rgb;
    rgb.fourCC = 0;
    rgb.bitCount = 24;
    rgb.width = 4;
    rgb.height = 2;
    rgb.mips = 2;
    rgb.masks[0] = 0xff0000;
    rgb.masks[1] = 0xff00;
    rgb.masks[2] = 0xff;
    std::vector<uint8_t> file = Dds(rgb, (8 + 2) * 3);
    ASSERT_TRUE(Load(*image, file));
    EXPECT_EQ(image->GetCompressedFormat(), CF_RGBA);
    EXPECT_EQ(image->GetMemoryUse(), 40u);
    // This object held the six faces a moment ago. Loading a flat file into it must drop both the
    // siblings and the cube map mark.
    EXPECT_EQ(image->GetNextSibling(), nullptr);
    EXPECT_FALSE(image->IsCubemap());
    const unsigned char* p = image->GetData();
    for (int i = 0; i < 10; ++i)
    {
        // Red has the mask 0xff0000, which is the third byte of each little-endian pixel, so red
        // comes from src[2] and blue from src[0].
        const uint8_t* src = &file[128 + 3 * i];
        ASSERT_EQ(p[4 * i], src[2]);
        ASSERT_EQ(p[4 * i + 1], src[1]);
        ASSERT_EQ(p[4 * i + 2], src[0]);
        ASSERT_EQ(p[4 * i + 3], 0);
    }
    CompressedLevel rgbaLevel = image->GetCompressedLevel(1);
    EXPECT_EQ(rgbaLevel.width_, 2);
    // Level 0 has 4 * 2 pixels, which are 32 bytes once expanded to four components.
    EXPECT_EQ(rgbaLevel.data_, image->GetData() + 32);

    // 5-6-5 white lands in the top bits without replication.
    DdsHeader r565;
    r565.fourCC = 0;
    r565.bitCount = 16;
    r565.width = r565.height = 1;
    r565.masks[0] = 0xf800;
    r565.masks[1] = 0x07e0;
    r565.masks[2] = 0x001f;
    ASSERT_TRUE(Load(*image, Dds(r565, 2, 0xff)));
    // All five red bits set give 31 << 3 = 0xf8, and the six green bits give 63 << 2 = 0xfc; the
    // low bits stay 0. Without an alpha mask, alpha is 0.
    EXPECT_EQ(memcmp(image->GetData(), "\xf8\xfc\xf8\x00", 4), 0);

    // DX10 headers: 29 is sRGB RGBA (with a legacy bit count), 72 sRGB DXT1; arrays chain their elements.
    DdsHeader dx;
    dx.dx10 = true;
    dx.fourCC = 0;
    dx.dxgi = 29;
    dx.bitCount = 32;
    dx.masks[0] = 0xff;
    dx.masks[1] = 0xff00;
    dx.masks[2] = 0xff0000;
    dx.masks[3] = 0xff000000;
    ASSERT_TRUE(Load(*image, Dds(dx, 64)));
    EXPECT_TRUE(image->IsSRGB());
    EXPECT_EQ(image->GetCompressedFormat(), CF_RGBA);
    dx.dxgi = 72;
    dx.arraySize = 3;
    SharedPtr<Image> array = NewImage();
    ASSERT_TRUE(Load(*array, Dds(dx, 3 * 8)));
    EXPECT_TRUE(array->IsArray());
    EXPECT_TRUE(array->GetNextSibling()->GetNextSibling()->IsArray());
    EXPECT_EQ(array->GetNextSibling()->GetNextSibling()->GetNextSibling(), nullptr);
    EXPECT_EQ(array->GetCompressedFormat(), CF_DXT1);
    // One array element with miscFlag 4 is read as a cube map, so the file needs six faces of 8
    // bytes.
    dx.arraySize = 1;
    dx.miscFlag = 4;
    ASSERT_TRUE(Load(*array, Dds(dx, 6 * 8)));
    EXPECT_TRUE(array->IsCubemap());

    struct Refusal
    {
        DdsHeader header;
        size_t bytes;
        const char* message;
    };
    // Copied from dx, which was last set up as a cube map, so miscFlag is cleared to leave the bit
    // count as the cause of refusal.
    DdsHeader noBits = dx;
    noBits.dxgi = 29;
    noBits.bitCount = 0;
    noBits.miscFlag = 0;
    DdsHeader dxgi27 = noBits;
    dxgi27.dxgi = 27;
    DdsHeader unknown;
    unknown.fourCC = FourCC("ATI2");
    DdsHeader huge;
    huge.width = huge.height = 0x40000000;
    // Each side is acceptable here and only the product is too large: 4096 * 4096 blocks of 8
    // bytes in 16384 slices are 2^41 bytes. The header before it is refused for its sides, with
    // another message.
    DdsHeader big;
    big.width = big.height = 16384;
    big.depth = 16384;
    DdsHeader levels;
    levels.mips = 0xffffffff;
    DdsHeader elements = dx;
    elements.miscFlag = 0;
    elements.arraySize = 0x7fffffff;
    // 64 x 64 in DXT1 takes 2048 bytes; the table supplies 511.
    DdsHeader shortData;
    shortData.width = shortData.height = 64;
    Refusal refusals[] = {
        {noBits, 64, "Unsupported DDS pixel byte size"},
        {dxgi27, 64, "Unrecognized DDS DXGI image format"},
        {unknown, 16, "Unrecognized DDS image format"},
        {huge, 64, "DDS image size out of range"},
        {big, 64, "DDS image size exceeds limits"},
        {levels, 64, "DDS image has too many levels or elements"},
        {elements, 64, "DDS image has too many levels or elements"},
        {shortData, 511, "DDS image data is truncated"},
    };
    for (const Refusal& refusal : refusals)
    {
        // A new image for each case, so that null data and CF_NONE afterwards show that the
        // refused load stored nothing.
        SharedPtr<Image> fresh = NewImage();
        logged.clear();
        EXPECT_FALSE(Load(*fresh, Dds(refusal.header, refusal.bytes))) << refusal.message;
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was logged.
        ASSERT_FALSE(logged.empty());
        EXPECT_TRUE(LoggedStartsWith(refusal.message)) << logged.back();
        EXPECT_EQ(fresh->GetData(), nullptr);
        EXPECT_EQ(fresh->GetCompressedFormat(), CF_NONE);
    }
}

// For both formats the level data is taken at the size the file gives. The refusal tables then
// change one valid file at a time.
TEST_F(ImageTest, KtxAndPvrReaders)
{
    KtxHeader h;
    h.internalFormat = 0x83f1;
    h.width = 8;
    h.height = 4;
    h.levels = 3;
    h.keyValues = std::vector<uint8_t>(12, 'k');
    // An 8 x 4 DXT1 image has 2 blocks or 16 bytes, and its next two levels one block each. Every
    // level is filled with its own number, so a wrong offset shows in the first or last byte read.
    std::vector<std::vector<uint8_t>> levels = {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(8, 2),
                                                std::vector<uint8_t>(8, 3)};
    SharedPtr<Image> image = NewImage();
    ASSERT_TRUE(Load(*image, Ktx(h, levels)));
    EXPECT_EQ(image->GetCompressedFormat(), CF_DXT1);
    EXPECT_EQ(image->GetComponents(), 4u);
    EXPECT_EQ(image->GetNumCompressedLevels(), 3u);
    EXPECT_EQ(image->GetMemoryUse(), 32u);
    for (unsigned i = 0; i < 3; ++i)
    {
        CompressedLevel level = image->GetCompressedLevel(i);
        ASSERT_NE(level.data_, nullptr);
        EXPECT_EQ(level.data_[0], i + 1);
        EXPECT_EQ(level.data_[level.dataSize_ - 1], i + 1);
    }
    // Levels padded to 4 bytes: the padding's length stays unused at the end.
    h.internalFormat = 0x8c02;
    h.levels = 2;
    ASSERT_TRUE(Load(*image, Ktx(h, {std::vector<uint8_t>(33, 7), std::vector<uint8_t>(2, 9)})));
    // Memory use includes the 3 and 2 padding bytes, yet the second level is placed directly after
    // the first at byte 33, so the spare bytes gather at the end.
    EXPECT_EQ(image->GetMemoryUse(), 33u + 2 + 3 + 2);
    EXPECT_EQ(image->GetData()[33], 9);
    EXPECT_EQ(image->GetCompressedFormat(), CF_PVRTC_RGBA_4BPP);

    struct KtxRefusal
    {
        // Applied to an 8 x 8 DXT1 header that would load with its one 32-byte level. The entry
        // with two faces also sets an unsupported format, which pins the order of the checks:
        // faces before format. A count of 20 levels passes the range check and is refused later,
        // when the file runs out.
        std::function<void(KtxHeader&)> change;
        const char* message;
    } ktxRefusals[] = {
        {[](KtxHeader& k) { k.endianness = 0x01020304; }, "Big-endian KTX files not supported"},
        {[](KtxHeader& k) { k.glType = 0x1401; }, "Uncompressed KTX files not supported"},
        {[](KtxHeader& k) { k.faces = 2; k.internalFormat = 0x83f0; }, "3D or cube KTX files not supported"},
        {[](KtxHeader& k) { k.depth = 2; }, "3D or cube KTX files not supported"},
        {[](KtxHeader& k) { k.levels = 0; }, "KTX files without explicitly specified mipmap count not supported"},
        {[](KtxHeader& k) { k.internalFormat = 0x83f0; }, "Unsupported texture format in KTX file"},
        {[](KtxHeader& k) { k.levels = 0x40000000; }, "KTX image size out of range"},
        {[](KtxHeader& k) { k.width = 0x80000000u; }, "KTX image size out of range"},
        {[](KtxHeader& k) { k.levels = 20; }, "KTX mipmap level data size exceeds file size"},
        {[](KtxHeader& k) { k.keyValues.resize(4); }, "KTX mipmap level data size exceeds file size"},
    };
    for (const KtxRefusal& refusal : ktxRefusals)
    {
        KtxHeader k;
        k.internalFormat = 0x83f1;
        refusal.change(k);
        std::vector<uint8_t> file = Ktx(k, {std::vector<uint8_t>(32, 1)});
        if (k.keyValues.size() == 4) // a key/value length that runs past the file
        {
            // Overwrites the low bytes of the length word at byte 60, turning 4 into 0xfff0, which
            // is 65520 bytes in a file of about a hundred.
            file[60] = 0xf0;
            file[61] = 0xff;
        }
        SharedPtr<Image> fresh = NewImage();
        logged.clear();
        EXPECT_FALSE(Load(*fresh, file)) << refusal.message;
        ASSERT_FALSE(logged.empty()) << refusal.message;
        EXPECT_TRUE(LoggedStartsWith(refusal.message)) << logged.back();
        EXPECT_EQ(fresh->GetCompressedFormat(), CF_NONE);
        EXPECT_EQ(fresh->GetData(), nullptr);
    }
    // A level size past the file leaves an image loaded before unchanged.
    std::vector<uint8_t> lying = Ktx(h, {std::vector<uint8_t>(33, 7), std::vector<uint8_t>(2, 9)});
    // The first level's size word follows the 64-byte header and the 12 key/value bytes. Setting
    // its second byte turns 33 into 0xff21, or 65313.
    lying[64 + h.keyValues.size() + 1] = 0xff; // the first level's size
    unsigned char* before = image->GetData();
    EXPECT_FALSE(Load(*image, lying));
    EXPECT_EQ(logged.back(), "KTX mipmap level data size exceeds file size");
    // The same pointer and the same 40 bytes show that the sizes are checked before the old pixels
    // are given up.
    EXPECT_EQ(image->GetData(), before);
    EXPECT_EQ(image->GetMemoryUse(), 40u);

    struct PvrCase
    {
        uint32_t pixelFormat;
        CompressedFormat format;
        unsigned components;
    } pvrCases[] = {{0, CF_PVRTC_RGB_2BPP, 3}, {1, CF_PVRTC_RGBA_2BPP, 4}, {2, CF_PVRTC_RGB_4BPP, 3},
                    {3, CF_PVRTC_RGBA_4BPP, 4}, {6, CF_ETC1, 3},            {7, CF_DXT1, 4},
                    {9, CF_DXT3, 4},           {11, CF_DXT5, 4}};
    for (const PvrCase& c : pvrCases)
    {
        SharedPtr<Image> pvr = NewImage();
        // Two levels, 100 data bytes and 10 bytes of metadata. In DXT5 these levels would need 128
        // + 32 = 160 bytes, but the load accepts fewer and reports the 100 that are there.
        ASSERT_TRUE(Load(*pvr, Pvr(c.pixelFormat, 16, 8, 2, 100, 1, 1, 10))) << c.pixelFormat;
        EXPECT_EQ(pvr->GetCompressedFormat(), c.format);
        EXPECT_EQ(pvr->GetComponents(), c.components);
        EXPECT_EQ(pvr->GetMemoryUse(), 100u);
        EXPECT_EQ(pvr->GetData()[0], 5); // after the metadata
        EXPECT_EQ(pvr->GetWidth(), 16);
        EXPECT_EQ(pvr->GetHeight(), 8);
    }
    struct PvrRefusal
    {
        std::vector<uint8_t> file;
        const char* message;
    } pvrRefusals[] = {
        {Pvr(7, 8, 8, 1, 32, 6), "3D or cube PVR files not supported"},
        {Pvr(7, 8, 8, 1, 32, 1, 4), "3D or cube PVR files not supported"},
        {Pvr(7, 8, 8, 0, 32), "PVR files without explicitly specified mipmap count not supported"},
        {Pvr(8, 8, 8, 1, 32), "Unsupported texture format in PVR file"},
        {Pvr(7, 0, 8, 1, 32), "PVR image size out of range"},
        {Pvr(7, 8, 8, 99, 32), "PVR image size out of range"},
    };
    for (PvrRefusal& refusal : pvrRefusals)
    {
        SharedPtr<Image> fresh = NewImage();
        logged.clear();
        EXPECT_FALSE(Load(*fresh, refusal.file));
        ASSERT_FALSE(logged.empty());
        EXPECT_TRUE(LoggedStartsWith(refusal.message)) << logged.back();
    }
    std::vector<uint8_t> metadataPastEnd = Pvr(7, 8, 8, 1, 32);
    // Byte 48 is the low byte of the metadata length, so the file now claims 255 bytes where only
    // 32 follow the header.
    metadataPastEnd[48] = 0xff;
    EXPECT_FALSE(Load(*image, metadataPastEnd));
    EXPECT_EQ(logged.back(), "PVR metadata exceeds file size");
}

// Data without a DDS, KTX or PVR tag is left to the general decoder. The colour table loader is
// tested here too, since it reads its strip from a PNG.
TEST_F(ImageTest, OtherFilesGoToTheDecoder)
{
    SharedPtr<Image> image = NewImage();
    // Three bytes are too few for the four-character tag, so this is not taken for a DDS file.
    EXPECT_FALSE(Load(*image, {'D', 'D', 'S'}));
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(LoggedStartsWith("Could not load image test.img: ")) << logged.back();
    // The message has to go on after the prefix, giving the decoder's reason.
    EXPECT_GT(logged.back().size(), std::string("Could not load image test.img: ").size());

    // LUT: voxel (x, y, z) is pixel (16z + x, y) of the strip.
    SharedPtr<Image> strip = Patterned(context_, 256, 16, 1, 3);
    VectorBuffer png;
    ASSERT_TRUE(strip->Save(png));
    SharedPtr<Image> lut = NewImage();
    png.Seek(0);
    ASSERT_TRUE(lut->LoadColorLUT(png));
    EXPECT_EQ(lut->GetDepth(), 16);
    // A cube of 16 texels a side with 3 components: 16 * 16 * 16 * 3 = 12288 bytes, the same
    // amount as the 256 x 16 strip.
    EXPECT_EQ(lut->GetMemoryUse(), 12288u);
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(lut->GetPixelInt(x, y, z), strip->GetPixelInt(16 * z + x, y));

    struct LutRefusal
    {
        // Each source breaks one requirement: four components in place of three, a width of 255,
        // and a height of 15.
        SharedPtr<Image> source;
    } refusals[] = {{Patterned(context_, 256, 16, 1, 4)}, {Patterned(context_, 255, 16, 1, 3)},
                    {Patterned(context_, 256, 15, 1, 3)}};
    for (LutRefusal& refusal : refusals)
    {
        VectorBuffer bytes;
        ASSERT_TRUE(refusal.source->Save(bytes));
        bytes.Seek(0);
        EXPECT_FALSE(NewImage()->LoadColorLUT(bytes));
        EXPECT_EQ(logged.back(), "Invalid image format, can not load image");
    }
    std::vector<uint8_t> dds = Dds(DdsHeader(), 8);
    NamedBuffer ddsSource(dds);
    EXPECT_FALSE(NewImage()->LoadColorLUT(ddsSource));
    EXPECT_EQ(logged.back(), "Invalid image format, can not load image");
}

/// An 8 x 8 grey baseline JPEG: every table holds one code, so its one block is "DC 0, end of block".
std::vector<uint8_t> TinyJpeg(const std::vector<uint8_t>& beforeFrame = {}, const std::vector<uint8_t>& beforeScan = {})
{
    // Start of image and a quantization table of 64 ones. The segment length 0x43 is 67: two
    // length bytes, one for the table id and 64 entries.
    std::vector<uint8_t> out = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00};
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), beforeFrame.begin(), beforeFrame.end());
    const uint8_t frame[] = {0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00};
    out.insert(out.end(), frame, frame + sizeof frame);
    for (uint8_t tableClass : {0x00, 0x10})
    {
        // Class 0x00 is the DC table and 0x10 the AC table. The length 0x14 covers 2 length bytes,
        // the class, 16 counts and one symbol. The counts start with a single 1-bit code; the 16
        // zeros added next are the other 15 counts and the symbol 0.
        const uint8_t table[] = {0xff, 0xc4, 0x00, 0x14, tableClass, 1};
        out.insert(out.end(), table, table + sizeof table);
        out.insert(out.end(), 16, 0);
    }
    out.insert(out.end(), beforeScan.begin(), beforeScan.end());
    // The scan data is the one byte 0x3f. Its two leading zero bits are the DC code and the
    // end-of-block code, and the ones after them are padding.
    const uint8_t scan[] = {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x3f, 0xff, 0xd9};
    out.insert(out.end(), scan, scan + sizeof scan);
    return out;
}

/// A DHT segment (marker included) whose one table declares 300 codes, more than a table holds.
std::vector<uint8_t> OversizedHuffmanSegment()
{
    // The length 0x13f is 319: 2 length bytes, the class, 16 counts and 300 symbols. The counts
    // are fourteen zeros, then 45 codes of 15 bits and 255 of 16 bits, 300 together.
    std::vector<uint8_t> out = {0xff, 0xc4, 0x01, 0x3f, 0x00};
    out.insert(out.end(), 14, 0);
    out.push_back(45);
    out.push_back(255);
    out.insert(out.end(), 300, 7);
    return out;
}

// A Huffman table that declares too many codes must be refused wherever it stands in the header,
// but bytes inside application data must not be mistaken for one.
TEST_F(ImageTest, JpegHuffmanTablesAreBoundedBeforeDecoding)
{
    SharedPtr<Image> image = NewImage();
    ASSERT_TRUE(Load(*image, TinyJpeg()));
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(image->GetComponents(), 1u);
    EXPECT_EQ(image->GetPixelInt(7, 7), 0xff808080u);

    // Application data holding what looks like an oversized table is skipped as the decoder skips it.
    std::vector<uint8_t> app = {0xff, 0xe1, 0x01, 0x47};
    std::vector<uint8_t> hidden = OversizedHuffmanSegment();
    app.insert(app.end(), hidden.begin(), hidden.end());
    // The segment's length field says 0x147 and does not count the 2 marker bytes. Marker, length
    // and hidden table make 325 bytes, so four zeros fill it up to 329 and the next marker falls
    // where the decoder looks for it.
    app.resize(2 + 0x147);
    EXPECT_TRUE(Load(*NewImage(), TinyJpeg(app)));

    // The decoder would write past the table it fills, before the frame header or after it.
    for (const std::vector<uint8_t>& bytes :
         {TinyJpeg(OversizedHuffmanSegment()), TinyJpeg({}, OversizedHuffmanSegment())})
    {
        logged.clear();
        EXPECT_FALSE(Load(*NewImage(), bytes));
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), "Could not load image test.img: bad Huffman table");
    }
}

/// Big-endian 32 bits, as PNG stores its numbers.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

/// A 16 x 16 RGBA PNG of 548 bytes whose one data chunk claims 2.1e9 bytes: its header passes every check of the
/// sides, and the decoder would gather the chunk into a buffer of the claimed length before finding it short.
std::vector<uint8_t> PngClaimingAHugeChunk()
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PutBigEndian(out, 13);
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    PutBigEndian(out, 16);
    PutBigEndian(out, 16);
    // 8 bits per channel and colour type 6, which is RGBA, followed by the default compression,
    // filter and interlace methods.
    out.insert(out.end(), {8, 6, 0, 0, 0});
    PutBigEndian(out, 0); // the sums are left out: the chunk walk stops at the first, before anything is sized
    PutBigEndian(out, 2100000000);
    out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x9c});
    out.resize(548, 0);
    return out;
}

// Returns the number after key in the kernel's status file, in kB. stoll skips the blanks before
// the digits and stops at the unit. If no line starts with key, the result is -1.
long long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(strlen(key)));
    return -1;
}

// Measures memory as the kernel reports it, because a large buffer that is filled and then freed
// would leave no trace in the image itself.
TEST_F(ImageTest, DecodingStaysWithinWhatTheHeaderClaims)
{
    std::vector<uint8_t> hostile = PngClaimingAHugeChunk();
    ASSERT_EQ(hostile.size(), 548u);
    // Writing 5 to clear_refs starts a new peak of the resident set.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = StatusKb("VmRSS:");
    ASSERT_GT(before, 0);
    EXPECT_FALSE(Load(*NewImage(), hostile));
    // VmHWM is the peak since the reset. The limit is 64 MiB, far below the 2.1e9 bytes the chunk
    // claims.
    EXPECT_LT(StatusKb("VmHWM:") - before, 64 * 1024) << "kB above the resident set before the load";
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "Could not load image test.img: PNG chunk CRC does not match");

    // Within the budget the same decoder still reads large files, and the budget ends with the decode.
    SharedPtr<Image> large = Patterned(context_, 1024, 768, 1, 4);
    VectorBuffer png;
    ASSERT_TRUE(large->Save(png));
    SharedPtr<Image> back = NewImage();
    ASSERT_TRUE(Load(*back, std::vector<uint8_t>(png.GetData(), png.GetData() + png.GetSize())));
    EXPECT_EQ(back->GetWidth(), 1024);
    EXPECT_EQ(0, memcmp(back->GetData(), large->GetData(), 1024 * 768 * 4));
    EXPECT_TRUE(large->Save(png)) << "encoding after a decode is not counted";
}

// Uses real files in a temporary directory to check loading by resource name, the cache's memory
// count and the folder restriction on saving.
TEST_F(ImageTest, LoadsThroughTheCacheAndSavesOnlyWhereAllowed)
{
    Thread::SetMainThread();
    char pattern[] = "/tmp/rudi3r_image_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(0, system(("mkdir -p " + dir + "/Textures " + dir + "/allowed").c_str()));
    FileSystem* fileSystem = new FileSystem(context_);
    context_->RegisterSubsystem(fileSystem);
    SharedPtr<ResourceCache> cache(new ResourceCache(context_));
    context_->RegisterSubsystem(cache);
    ASSERT_TRUE(cache->AddResourceDir(dir.c_str(), 0));

    SharedPtr<Image> face = Patterned(context_, 12, 5, 1, 2);
    // Written before any folder is registered, because saving outside the registered folders is
    // refused from then on.
    ASSERT_TRUE(face->SavePNG((dir + "/Textures/Face.png").c_str()));
    DdsHeader cubeHeader;
    cubeHeader.width = cubeHeader.height = 8;
    cubeHeader.caps2 = 0xfe00;
    std::vector<uint8_t> cube = Dds(cubeHeader, 6 * 32);
    std::ofstream(dir + "/Textures/Sky.dds", std::ios::binary).write((const char*)cube.data(), cube.size());
    // Carries the PNG signature but no usable chunks, so the load has to fail in decoding.
    std::ofstream(dir + "/Textures/Bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\n not really";

    Image* image = cache->GetResource<Image>("Textures/Face.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetComponents(), 2u);
    EXPECT_EQ(memcmp(image->GetData(), face->GetData(), 12 * 5 * 2), 0);
    // A second request must return the same object without creating another image.
    EXPECT_EQ(cache->GetResource<Image>("Textures/Face.png"), image);
    Image* sky = cache->GetResource<Image>("Textures/Sky.dds");
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(sky->GetNextSibling()->GetNextSibling()->IsCubemap());
    // The grey and alpha image counts 12 * 5 * 2 = 120 bytes and the cube map 32, which is its
    // first face alone; the siblings are not included.
    EXPECT_EQ(cache->GetMemoryUse(Image::GetTypeStatic()), 12u * 5 * 2 + 32);

    logged.clear();
    EXPECT_EQ(cache->GetResource<Image>("Textures/Bad.png", false), nullptr);
    // The message names the resource as it was requested, without the directory it was found in.
    EXPECT_TRUE(LoggedStartsWith("Could not load image Textures/Bad.png: ")) << (logged.empty() ? "" : logged[0]);

    // With a registered folder, BMP and TGA go nowhere else.
    fileSystem->RegisterPath((dir + "/allowed/").c_str());
    String outside = (dir + "/Textures/out.bmp").c_str();
    EXPECT_FALSE(image->SaveBMP(outside));
    EXPECT_EQ(logged.back(), "Access denied to " + std::string(outside.CString()));
    // This path begins with the allowed folder but leaves it through the dots, so comparing the
    // beginning of the path would not be enough. The check on the file below shows that nothing
    // was written.
    EXPECT_FALSE(image->SaveTGA((dir + "/allowed/../out.tga").c_str()));
    EXPECT_TRUE(LoggedStartsWith("Access denied to "));
    EXPECT_NE(access((dir + "/out.tga").c_str(), F_OK), 0);
    EXPECT_TRUE(image->SaveTGA((dir + "/allowed/out.tga").c_str()));
    EXPECT_TRUE(image->SaveBMP((dir + "/allowed/out.bmp").c_str()));

    // The cache is given up before its directory is deleted. image and sky are raw pointers
    // obtained from it and are not used after this.
    cache.Reset();
    context_->RemoveSubsystem(ResourceCache::GetTypeStatic());
    ASSERT_EQ(0, system(("rm -rf " + dir).c_str()));
}

TEST_F(ImageTest, TruncatedAndCorruptedFilesFailCleanly)
{
    // Every prefix and many corrupted copies of each kind of file: the load either succeeds or logs why, and every
    // level it then reports decodes within its data (the sanitizer run catches any read past it).
    KtxHeader k;
    k.internalFormat = 0x83f1;
    k.width = k.height = 8;
    k.levels = 2;
    DdsHeader cube;
    cube.width = cube.height = 8;
    cube.mips = 4;
    cube.caps2 = 0xfe00;
    DdsHeader rgb;
    rgb.fourCC = 0;
    rgb.bitCount = 24;
    rgb.width = rgb.height = 4;
    rgb.masks[0] = 0xff0000;
    VectorBuffer png;
    ASSERT_TRUE(Patterned(context_, 9, 7, 1, 4)->Save(png));
    std::vector<std::vector<uint8_t>> files = {
        Dds(cube, 6 * (32 + 8 + 8 + 8)), Dds(rgb, 48), Ktx(k, {std::vector<uint8_t>(32, 1), std::vector<uint8_t>(8, 2)}),
        Pvr(3, 8, 8, 2, 64), std::vector<uint8_t>(png.GetData(), png.GetData() + png.GetSize()), TinyJpeg()};

    // The seed is fixed, so a failing round comes up again in the next run.
    std::mt19937 random(1234);
    // Room for 64 x 64 RGBA pixels. A changed header can claim larger sides, so the size test
    // before Decompress must match this buffer.
    std::vector<unsigned char> decoded(4 * 64 * 64);
    // A failing ASSERT in here returns from the lambda only, and the loops below go on with the
    // next input.
    auto exercise = [&](const std::vector<uint8_t>& bytes) {
        SharedPtr<Image> image = NewImage();
        logged.clear();
        if (!Load(*image, bytes))
        {
            ASSERT_FALSE(logged.empty());
            return;
        }
        for (Image* face = image; face; face = face->GetNextSibling())
        {
            if (!face->IsCompressed())
            {
                face->GetNextLevel();
                continue;
            }
            for (unsigned i = 0; i < face->GetNumCompressedLevels(); ++i)
            {
                CompressedLevel level = face->GetCompressedLevel(i);
                // data_ is null when a level runs past the image's data. A depth of 0 and of 1
                // both mean a flat level, hence the Max.
                if (level.data_ && level.width_ <= 64 && level.height_ <= 64 && Max(level.depth_, 1) == 1)
                    level.Decompress(decoded.data());
            }
            // The results are ignored, since formats that cannot be flipped and levels with
            // missing data are refused. What matters is that the calls stay within the buffers.
            face->FlipHorizontal();
            face->FlipVertical();
            // The caller owns the returned image, and deleting the null pointer of a refused cut
            // does nothing.
            delete face->GetSubimage(IntRect(0, 0, 4, 4));
        }
    };
    for (const std::vector<uint8_t>& file : files)
    {
        for (size_t length = 0; length < file.size(); ++length)
            exercise(std::vector<uint8_t>(file.begin(), file.begin() + length));
        for (int round = 0; round < 400; ++round)
        {
            std::vector<uint8_t> bytes = file;
            int changes = 1 + random() % 4;
            for (int c = 0; c < changes; ++c)
            {
                // Even rounds change only the first 160 bytes, where the headers are, so that the
                // pixel data does not draw most of the changes. Odd rounds reach the whole file.
                size_t at = random() % Min<size_t>(bytes.size(), round % 2 ? bytes.size() : 160);
                // Every third round writes only 0 or 0xff, which gives size and count fields
                // extreme values far more often than random bytes would.
                bytes[at] = (uint8_t)(round % 3 ? random() : (random() % 2 ? 0xff : 0));
            }
            exercise(bytes);
        }
    }
}

}
