// The 3D engine's image work beside outside libraries doing the same job on the same pixels: PNG decoding and
// encoding of a 1024 x 1024 RGBA picture against libpng's simplified API, the mip chain of a 2048 x 2048 RGBA image
// against libswscale's area filter halving level by level, and a bilinear resize of 1024 x 1024 RGB to 733 x 733
// against libswscale's bilinear filter. ns/op is per source pixel (per output pixel for the resize).
//
//   rudi3r_image_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Image.h"

#include "pairs.h"

#include <png.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

SharedPtr<Context> context(new Context());

/// Smooth gradients with a little noise: compresses like a photograph, not like noise or a flat colour.
std::vector<unsigned char> Picture(int side, int comps)
{
    std::vector<unsigned char> pixels((size_t)side * side * comps);
    std::mt19937 rng(5);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < comps; ++c)
                pixels[((size_t)y * side + x) * comps + c] =
                    (unsigned char)(127 + 100 * sin(x * (0.01 + 0.004 * c)) * cos(y * 0.013) + rng() % 8);
    return pixels;
}

SharedPtr<Image> MakeImage(int side, int comps)
{
    SharedPtr<Image> image(new Image(context));
    image->SetSize(side, side, (unsigned)comps);
    image->SetData(Picture(side, comps).data());
    return image;
}

std::shared_ptr<std::vector<unsigned char>> PngBytes(int side)
{
    VectorBuffer buffer;
    MakeImage(side, 4)->Save(buffer);
    return std::make_shared<std::vector<unsigned char>>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

BenchPair PngDecode()
{
    const int side = 1024;
    auto png = PngBytes(side);
    auto out = std::make_shared<std::vector<unsigned char>>((size_t)side * side * 4);
    Work ours = [png] {
        SharedPtr<Image> image(new Image(context));
        MemoryBuffer source((const void*)png->data(), (unsigned)png->size());
        image->Load(source);
    };
    Work anchor = [png, out] {
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png->data(), png->size());
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, out->data(), 0, nullptr);
    };
    return BenchPair{"PNG decode 1024x1024 RGBA", side * side, ours, anchor, "libpng png_image_finish_read"};
}

BenchPair PngEncode()
{
    const int side = 1024;
    SharedPtr<Image> image = MakeImage(side, 4);
    auto pixels = std::make_shared<std::vector<unsigned char>>(Picture(side, 4));
    auto out = std::make_shared<std::vector<unsigned char>>(8u << 20);
    Work ours = [image] {
        VectorBuffer buffer;
        image->Save(buffer);
    };
    Work anchor = [pixels, out] {
        png_image png;
        memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        png.width = png.height = side;
        png.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = out->size();
        png_image_write_to_memory(&png, out->data(), &size, 0, pixels->data(), 0, nullptr);
    };
    return BenchPair{"PNG encode 1024x1024 RGBA", side * side, ours, anchor, "libpng png_image_write_to_memory"};
}

BenchPair MipChain()
{
    const int side = 2048;
    SharedPtr<Image> image = MakeImage(side, 4);
    auto levels = std::make_shared<std::vector<std::vector<unsigned char>>>();
    auto contexts = std::make_shared<std::vector<SwsContext*>>();
    auto source = std::make_shared<std::vector<unsigned char>>(Picture(side, 4));
    for (int s = side; s > 1; s /= 2)
    {
        levels->emplace_back((size_t)(s / 2) * (s / 2) * 4);
        contexts->push_back(sws_getContext(s, s, AV_PIX_FMT_RGBA, s / 2, s / 2, AV_PIX_FMT_RGBA, SWS_AREA, nullptr,
                                           nullptr, nullptr));
    }
    Work ours = [image] { image->PrecalculateLevels(); };
    Work anchor = [levels, contexts, source] {
        const unsigned char* src = source->data();
        int s = side;
        for (size_t i = 0; i < levels->size(); ++i, s /= 2)
        {
            const uint8_t* srcSlice[1] = {src};
            int srcStride[1] = {4 * s};
            uint8_t* dst[1] = {(*levels)[i].data()};
            int dstStride[1] = {4 * (s / 2)};
            sws_scale((*contexts)[i], srcSlice, srcStride, 0, s, dst, dstStride);
            src = (*levels)[i].data();
        }
    };
    return BenchPair{"Mip chain 2048x2048 RGBA", side * side, ours, anchor, "libswscale SWS_AREA halvings"};
}

BenchPair ResizeBilinear()
{
    const int side = 1024, target = 733;
    auto pixels = std::make_shared<std::vector<unsigned char>>(Picture(side, 3));
    auto out = std::make_shared<std::vector<unsigned char>>((size_t)target * target * 3);
    SwsContext* sws = sws_getContext(side, side, AV_PIX_FMT_RGB24, target, target, AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    Work ours = [pixels] {
        SharedPtr<Image> image(new Image(context));
        image->SetSize(side, side, 3);
        image->SetData(pixels->data());
        image->Resize(target, target);
    };
    Work anchor = [pixels, out, sws] {
        const uint8_t* src[1] = {pixels->data()};
        int srcStride[1] = {3 * side};
        uint8_t* dst[1] = {out->data()};
        int dstStride[1] = {3 * target};
        sws_scale(sws, src, srcStride, 0, side, dst, dstStride);
    };
    return BenchPair{"Resize 1024x1024 -> 733x733 RGB", target * target, ours, anchor, "libswscale SWS_BILINEAR"};
}

}

// The written size of the same picture: ours (zlib at the writer's level 8) beside libpng's writer (zlib at its
// default level 6), both with per-row adaptive filters. A ratio is libpng's size over ours: 1.00 means the same size.
void PrintPngSizes()
{
    const int side = 1024;
    for (int comps : {3, 4})
    {
        VectorBuffer ours;
        MakeImage(side, comps)->Save(ours);
        std::vector<unsigned char> pixels = Picture(side, comps);
        std::vector<unsigned char> out(16u << 20);
        png_image png;
        memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        png.width = png.height = side;
        png.format = comps == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        png_alloc_size_t size = out.size();
        png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr);
        printf("PNG size %dx%d %-4s          ours %10u bytes  libpng png_image_write_to_memory %10zu bytes  ratio %.2fx\n",
               side, side, comps == 4 ? "RGBA" : "RGB", ours.GetSize(), (size_t)size, (double)size / ours.GetSize());
    }
}

int main(int argc, char** argv)
{
    PrintPngSizes();
    PairList pairs = {
        {"decode", PngDecode},
        {"encode", PngEncode},
        {"mip", MipChain},
        {"resize", ResizeBilinear},
    };
    return RunPairs(argc, argv, pairs);
}
