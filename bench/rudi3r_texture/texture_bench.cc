// The 3D engine's texture block decoders on a 1024 x 1024 level of seeded random blocks beside libsquish's
// DecompressImage. DXT1/3/5 run against libsquish on the same format; ETC1 and PVRTC 2 and 4 bpp have no decoder
// here to hold them against, so their anchor is libsquish's DXT1 on a level of the same size. ns/op is per pixel
// (Mpixel/s = 1000 / ns).
//
//   rudi3r_texture_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Resource/Decompress.h"

#include <squish.h>

#include "pairs.h"

#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const int SIDE = 1024;

struct Level
{
    std::vector<unsigned char> blocks;
    std::vector<unsigned char> rgba = std::vector<unsigned char>(4 * SIDE * SIDE);
};

std::shared_ptr<Level> MakeLevel(CompressedFormat format)
{
    auto level = std::make_shared<Level>();
    level->blocks.resize((size_t)CompressedDataSize(format, SIDE, SIDE, 1));
    std::mt19937 rng(9);
    for (unsigned char& b : level->blocks)
        b = (unsigned char)rng();
    return level;
}

Work Squish(CompressedFormat format)
{
    auto level = MakeLevel(format);
    int flags = format == CF_DXT1 ? squish::kDxt1 : format == CF_DXT3 ? squish::kDxt3 : squish::kDxt5;
    return [level, flags] { squish::DecompressImage(level->rgba.data(), SIDE, SIDE, level->blocks.data(), flags); };
}

Work Ours(CompressedFormat format)
{
    auto level = MakeLevel(format);
    return [level, format] {
        CompressedLevel l;
        l.data_ = level->blocks.data();
        l.dataSize_ = (unsigned)level->blocks.size();
        l.format_ = format;
        l.width_ = l.height_ = SIDE;
        l.depth_ = 1;
        l.Decompress(level->rgba.data());
    };
}

std::function<BenchPair()> Pair(const char* name, CompressedFormat format, CompressedFormat anchor)
{
    return [=] {
        return BenchPair{name, SIDE * SIDE, Ours(format), Squish(anchor),
                         std::string("libsquish DecompressImage ") + (anchor == CF_DXT1 ? "DXT1" : anchor == CF_DXT3 ? "DXT3" : "DXT5")};
    };
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"DXT1", Pair("DXT1", CF_DXT1, CF_DXT1)},
        {"DXT3", Pair("DXT3", CF_DXT3, CF_DXT3)},
        {"DXT5", Pair("DXT5", CF_DXT5, CF_DXT5)},
        {"ETC1", Pair("ETC1", CF_ETC1, CF_DXT1)},
        {"PVRTC4", Pair("PVRTC 4bpp", CF_PVRTC_RGBA_4BPP, CF_DXT1)},
        {"PVRTC2", Pair("PVRTC 2bpp", CF_PVRTC_RGBA_2BPP, CF_DXT1)},
    };
    return RunPairs(argc, argv, pairs);
}
