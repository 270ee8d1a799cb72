// Decodes DDS files (DXT1/3/5 as nvcompress writes them) and PKM files (ETC1 as etc1tool writes them) with the
// engine's decoders, and compares DXT against libsquish.
//
//   texdecode_oracle dxt FILE...            byte-exact against squish::DecompressImage
//   texdecode_oracle etc1 IN.pkm OUT.ppm    the engine's decode as a binary PPM
//   texdecode_oracle flip FILE.dds OUTDIR   decoded.raw, vflip.raw, hflip.raw from block-flipped data; checks that
//                                           flipping twice gives the data back
#include "Rudi3R/Resource/Decompress.h"

#include <squish.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// level.data_ points into bytes, so bytes must outlive every use of level and must not be resized.
// A copied Loaded would still point into the buffer of the one it was copied from.
struct Loaded
{
    std::vector<unsigned char> bytes;
    CompressedLevel level;
};

// A file that cannot be opened gives an empty vector, which the callers' size checks then reject.
std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The caller must ensure that at + 3 lies inside b. The top byte is cast first because a byte of
// 0x80 or more, promoted to int, would not fit after a shift by 24. Bytes 00 01 00 00 give 256.
unsigned Le32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (unsigned)b[at + 3] << 24;
}

bool LoadDds(const char* path, Loaded& out)
{
    out.bytes = ReadFile(path);
    const std::vector<unsigned char>& b = out.bytes;
    // The size check comes first and covers each fixed header offset read below, the last being
    // byte 87.
    if (b.size() < 128 || std::memcmp(b.data(), "DDS ", 4) != 0)
        return false;
    CompressedLevel& level = out.level;
    level.height_ = (int)Le32(b, 12);
    level.width_ = (int)Le32(b, 16);
    level.depth_ = 1;
    std::string fourCC(b.begin() + 84, b.begin() + 88);
    level.format_ = fourCC == "DXT1" ? CF_DXT1 : fourCC == "DXT3" ? CF_DXT3 : fourCC == "DXT5" ? CF_DXT5 : CF_NONE;
    level.blockSize_ = level.format_ == CF_DXT1 ? 8 : 16;
    level.data_ = out.bytes.data() + 128;
    // Counts everything after the header, including any smaller mip levels stored behind the first
    // one.
    level.dataSize_ = (unsigned)(b.size() - 128);
    // Partial blocks count as whole ones: a DXT1 image 5 pixels wide has (5 + 3) / 4 = 2 blocks in
    // a row, so 16 bytes.
    level.rowSize_ = level.blockSize_ * ((level.width_ + 3) / 4);
    level.rows_ = (level.height_ + 3) / 4;
    return level.format_ != CF_NONE;
}

int CheckDxt(const char* path)
{
    Loaded dds;
    if (!LoadDds(path, dds))
    {
        std::fprintf(stderr, "%s: not a DXT1/3/5 DDS file\n", path);
        return 1;
    }
    const CompressedLevel& level = dds.level;
    size_t bytes = 4 * (size_t)level.width_ * level.height_;
    std::vector<unsigned char> ours(bytes), theirs(bytes);
    // A refusal returns before squish runs, since squish is given no data size and could not
    // notice short data itself.
    if (!level.Decompress(ours.data()))
    {
        std::fprintf(stderr, "%s: decode refused\n", path);
        return 1;
    }
    int flags = level.format_ == CF_DXT1 ? squish::kDxt1 : level.format_ == CF_DXT3 ? squish::kDxt3 : squish::kDxt5;
    squish::DecompressImage(theirs.data(), level.width_, level.height_, level.data_, flags);
    size_t differing = 0;
    for (size_t i = 0; i < bytes; ++i)
        differing += ours[i] != theirs[i];
    std::printf("%s: %dx%d format %d, %zu differing bytes of %zu\n", path, level.width_, level.height_,
                (int)level.format_, differing, bytes);
    // One differing byte is enough to fail; the count is only for the printed report.
    return differing ? 1 : 0;
}

int DecodeEtc1(const char* in, const char* out)
{
    std::vector<unsigned char> b = ReadFile(in);
    if (b.size() < 16 || std::memcmp(b.data(), "PKM 10", 6) != 0)
    {
        std::fprintf(stderr, "%s: not a PKM file\n", in);
        return 1;
    }
    // These fields are big-endian, unlike those of DDS: bytes 01 2C give 300. They hold the real
    // image size, not the one padded to whole blocks.
    int width = b[12] << 8 | b[13], height = b[14] << 8 | b[15];
    CompressedLevel level;
    level.data_ = b.data() + 16;
    level.dataSize_ = (unsigned)(b.size() - 16);
    level.format_ = CF_ETC1;
    level.width_ = width;
    level.height_ = height;
    level.depth_ = 1;
    level.blockSize_ = 8;
    std::vector<unsigned char> rgba(4 * (size_t)width * height);
    if (!level.Decompress(rgba.data()))
    {
        std::fprintf(stderr, "%s: decode refused\n", in);
        return 1;
    }
    FILE* f = std::fopen(out, "wb");
    if (!f)
        return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    // A binary PPM has three bytes per pixel, so the fourth byte, alpha, is skipped.
    for (size_t i = 0; i < (size_t)width * height; ++i)
        std::fwrite(&rgba[4 * i], 1, 3, f);
    std::fclose(f);
    return 0;
}

// Whole-level flips as an image does them: block rows (or blocks within a row) in reverse order, each mirrored.
std::vector<unsigned char> FlipLevel(const CompressedLevel& level, bool vertical)
{
    // The loops fill rowSize_ * rows_ bytes. Flip passes levels whose dataSize_ equals that
    // product; a longer one would end in zeros and fail the comparison after the second flip.
    std::vector<unsigned char> out(level.dataSize_);
    unsigned block = level.blockSize_;
    for (unsigned y = 0; y < level.rows_; ++y)
    {
        // x is a byte offset within the block row, not a pixel or block index.
        for (unsigned x = 0; x < level.rowSize_; x += block)
        {
            unsigned char* src = level.data_ + y * level.rowSize_ + x;
            // With 3 block rows, row 0 goes to row 2 in a vertical flip. With 32-byte rows of
            // 16-byte blocks, a horizontal flip sends offset 0 to 32 - 16 - 0 = 16 and offset 16
            // to 0.
            if (vertical)
                FlipBlockVertical(out.data() + (level.rows_ - 1 - y) * level.rowSize_ + x, src, level.format_);
            else
                FlipBlockHorizontal(out.data() + y * level.rowSize_ + level.rowSize_ - block - x, src, level.format_);
        }
    }
    return out;
}

bool WriteRaw(const std::string& path, const std::vector<unsigned char>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data.data(), (std::streamsize)data.size());
    return (bool)out;
}

int Flip(const char* path, const std::string& dir)
{
    Loaded dds;
    if (!LoadDds(path, dds))
        return 1;
    CompressedLevel level = dds.level;
    level.dataSize_ = level.rowSize_ * level.rows_;
    std::vector<unsigned char> original(level.data_, level.data_ + level.dataSize_);
    std::vector<unsigned char> rgba(4 * (size_t)level.width_ * level.height_);
    if (!level.Decompress(rgba.data()) || !WriteRaw(dir + "/decoded.raw", rgba))
        return 1;
    // Indexed by the vertical flag below, so the order matters: 0 is horizontal, 1 is vertical.
    const char* names[2] = {"hflip", "vflip"};
    for (int vertical = 0; vertical < 2; ++vertical)
    {
        std::vector<unsigned char> flipped = FlipLevel(level, vertical);
        CompressedLevel f = level;
        // f borrows the buffer of flipped, which therefore has to live until the second flip is
        // done.
        f.data_ = flipped.data();
        if (!f.Decompress(rgba.data()) || !WriteRaw(dir + "/" + names[vertical] + ".raw", rgba))
            return 1;
        // The round trip compares compressed bytes, not pixels, so a flip that merely decodes
        // alike but encodes differently still fails.
        std::vector<unsigned char> twice = FlipLevel(f, vertical);
        if (twice != original)
        {
            std::fprintf(stderr, "%s: %s twice does not give the data back\n", path, names[vertical]);
            return 1;
        }
    }
    // The raw files carry no header, so whoever reads them needs the size printed here.
    std::printf("%s %d %d\n", path, level.width_, level.height_);
    return 0;
}

}

// Exit status is 0 for success, 1 when a file fails and 2 for wrong usage.
int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "dxt") == 0)
    {
        int failed = 0;
        // Goes on after a failure, so each file gets its own report and one bad file still makes
        // the result 1.
        for (int i = 2; i < argc; ++i)
            failed |= CheckDxt(argv[i]);
        return failed;
    }
    if (argc == 4 && std::strcmp(argv[1], "etc1") == 0)
        return DecodeEtc1(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "flip") == 0)
        return Flip(argv[2], argv[3]);
    std::fprintf(stderr, "usage: texdecode_oracle dxt FILE... | etc1 IN.pkm OUT.ppm | flip FILE.dds OUTDIR\n");
    return 2;
}
