// The PNG chunk walk that runs before stb_image sees a file: a table of damaged files, each refused with its reason,
// and every truncation and single-byte change of a valid file, none of which may reach the decoder unchecked (under
// the sanitizers a bad read stops the test).
#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Resource/StbImage.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

std::string U32BE(uint32_t v)
{
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

std::string Chunk(const std::string& type, const std::string& data)
{
    std::string body = type + data;
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size());
    return U32BE((uint32_t)data.size()) + body + U32BE((uint32_t)crc);
}

std::string Header(uint32_t width, uint32_t height, int depth = 8, int colour = 2)
{
    return Chunk("IHDR", U32BE(width) + U32BE(height) + std::string{(char)depth, (char)colour, 0, 0, 0});
}

std::string Rows(uint32_t width, uint32_t height, unsigned channels = 3)
{
    std::string raw;
    for (uint32_t y = 0; y < height; ++y)
    {
        raw += '\0';
        for (uint32_t x = 0; x < width * channels; ++x)
            raw += (char)(x * 7 + y);
    }
    uLongf size = compressBound((uLong)raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
             (uLong)raw.size());
    packed.resize(size);
    return packed;
}

const std::string SIGNATURE("\x89PNG\r\n\x1a\n", 8);

std::string Png(const std::string& chunks)
{
    return SIGNATURE + chunks + Chunk("IEND", "");
}

const char* Check(const std::string& file)
{
    return CheckPNGChunks(reinterpret_cast<const unsigned char*>(file.data()), (unsigned)file.size());
}

// Decodes through the one entry the engine uses; true when pixels came back.
bool Decodes(const std::string& file)
{
    int width, height, components;
    unsigned char* pixels =
        StbDecode(reinterpret_cast<const unsigned char*>(file.data()), (unsigned)file.size(), width, height, components);
    StbFree(pixels);
    return pixels != nullptr;
}

}

TEST(PNGChunksTest, DamagedFilesAreRefusedBeforeDecoding)
{
    const std::string rows = Chunk("IDAT", Rows(4, 3));
    const std::string good = Png(Header(4, 3) + rows);
    EXPECT_EQ(nullptr, Check(good));
    EXPECT_TRUE(Decodes(good));
    std::string badCrc = good;
    badCrc[SIGNATURE.size() + 8 + 13] ^= 1;  // the IHDR's CRC
    std::string longChunk = good;
    longChunk[SIGNATURE.size() + 8 + 13 + 4 + 3] = 0x7f;  // the IDAT's length
    const struct
    {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"no signature", "\x89PNX" + good.substr(4), "no PNG signature"},
        {"signature alone", SIGNATURE, "PNG ends without IEND"},
        {"no IEND", SIGNATURE + Header(4, 3) + rows, "PNG ends without IEND"},
        {"IHDR not first", Png(Chunk("gAMA", U32BE(45455)) + Header(4, 3) + rows), "PNG does not start with IHDR"},
        {"two IHDR", Png(Header(4, 3) + Header(4, 3) + rows), "PNG has a second IHDR"},
        {"IHDR of 12 bytes", Png(Chunk("IHDR", U32BE(4) + U32BE(3) + std::string{8, 2, 0, 0}) + rows),
         "PNG IHDR is not 13 bytes"},
        {"width 0", Png(Header(0, 3) + rows), "PNG image sides out of range"},
        {"height 16385", Png(Header(4, 16385) + rows), "PNG image sides out of range"},
        {"RGB of 4 bits", Png(Header(4, 3, 4, 2) + rows), "PNG bit depth and colour type do not fit"},
        {"colour type 5", Png(Header(4, 3, 8, 5) + rows), "PNG bit depth and colour type do not fit"},
        {"interlace 2", Png(Chunk("IHDR", U32BE(4) + U32BE(3) + std::string{8, 2, 0, 0, 2}) + rows),
         "PNG methods unknown"},
        {"a CRC off by a bit", badCrc, "PNG chunk CRC does not match"},
        {"a chunk longer than the file", longChunk, "PNG chunk runs past the end of the file"},
        {"a type that is not letters", Png(Header(4, 3) + Chunk("ID4T", "") + rows), "PNG chunk type is not four letters"},
        {"no image data", Png(Header(4, 3)), "PNG has no image data"},
        // What made Debian's stb_image copy from a null buffer: the first IDAT empty.
        {"an empty first IDAT", Png(Header(4, 3) + Chunk("IDAT", "") + rows), "PNG first IDAT chunk is empty"},
    };
    for (const auto& c : cases)
    {
        const char* reason = Check(c.file);
        EXPECT_STREQ(c.reason, reason) << c.what;
        EXPECT_FALSE(Decodes(c.file)) << c.what;
    }
    // Empty IDATs after the data, and anything after IEND, are left alone.
    EXPECT_EQ(nullptr, Check(Png(Header(4, 3) + rows + Chunk("IDAT", ""))));
    EXPECT_TRUE(Decodes(Png(Header(4, 3) + rows + Chunk("IDAT", ""))));
    EXPECT_EQ(nullptr, Check(good + "trailing bytes"));
}

TEST(PNGChunksTest, TruncatedAndCorruptedFilesNeverCrashTheDecoder)
{
    // A palette image with transparency and text, split over two IDATs: every chunk stb_image reads itself.
    std::string packed = Rows(5, 4, 1);
    const std::string good = Png(Header(5, 4, 8, 3) + Chunk("PLTE", std::string(3 * 64, '\x40')) +
                                 Chunk("tRNS", std::string(8, '\x80')) + Chunk("tEXt", std::string("k\0v", 3)) +
                                 Chunk("IDAT", packed.substr(0, 7)) + Chunk("IDAT", packed.substr(7)));
    ASSERT_EQ(nullptr, Check(good));
    ASSERT_TRUE(Decodes(good));
    unsigned refused = 0, decoded = 0;
    for (size_t length = 0; length < good.size(); ++length)
    {
        std::string cut = good.substr(0, length);
        EXPECT_NE(nullptr, Check(cut)) << length;
        EXPECT_FALSE(Decodes(cut)) << length;
    }
    for (size_t at = 0; at < good.size(); ++at)
        for (unsigned char flip : {0x01, 0x80, 0xFF})
        {
            std::string copy = good;
            copy[at] = (char)(copy[at] ^ flip);
            bool checked = Check(copy) == nullptr;
            bool pixels = Decodes(copy);
            // Nothing the walk refuses reaches the decoder.
            EXPECT_TRUE(checked || !pixels) << at;
            refused += !checked;
            decoded += pixels;
        }
    // Every change to a chunk breaks its CRC; only the bytes after IEND are free.
    EXPECT_GT(refused, 3 * (good.size() - 12) - 3 * 12);
    EXPECT_EQ(0u, decoded);
}

TEST(PNGChunksTest, HeadersAreCheckedAgainstTheMemoryBudgetFirst)
{
    // 16384 x 16384 zero rows: a small file whose pixels alone would take 768 MiB.
    z_stream stream = {};
    ASSERT_EQ(Z_OK, deflateInit(&stream, 9));
    std::string row(1 + 16384 * 3, '\0'), packed;
    std::vector<unsigned char> out(1 << 16);
    for (int y = 0; y < 16384; ++y)
    {
        stream.next_in = reinterpret_cast<Bytef*>(&row[0]);
        stream.avail_in = (uInt)row.size();
        do
        {
            stream.next_out = out.data();
            stream.avail_out = (uInt)out.size();
            deflate(&stream, y == 16383 ? Z_FINISH : Z_NO_FLUSH);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    const std::string huge = Png(Header(16384, 16384) + Chunk("IDAT", packed));
    ASSERT_LT(huge.size(), 2u << 20);
    EXPECT_EQ(nullptr, Check(huge));
    MemoryBudget budget(256u << 20);
    ScopedMemoryBudget scope(&budget);
    EXPECT_FALSE(Decodes(huge));
    EXPECT_EQ(std::string(MEMORY_BUDGET_ERROR) + "decoding an image of 16384x16384x3 asks 1610612736 bytes with 0 of "
                                                 "268435456 held",
              StbFailureReason());
}
