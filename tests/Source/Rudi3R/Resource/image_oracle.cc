// Drives the engine's Image over files so that image_check.py can hold the results against ImageMagick, Pillow,
// libsquish, nvtt, etc1tool and numpy.
//
//   image_oracle convert IN OUT      load IN, save as OUT (.png, .bmp or .tga); prints "W H C"
//   image_oracle info IN             one line per sibling: format components width height depth levels cubemap
//                                    array sRGB memory-use
//   image_oracle levels IN DIR       every level of every sibling as DIR/sS_lL.rgba (RGBA, the engine's decode) and,
//                                    for DXT, DIR/sS_lL.squish (libsquish's decode of the same blocks); prints
//                                    "S L W H" per level
//   image_oracle mips IN DIR         PrecalculateLevels, then DIR/mL.raw per level after the first; prints "W H C"
//   image_oracle lut IN OUT          LoadColorLUT, OUT gets the 16 x 16 x 16 x 3 bytes
// Exit status 1 when the engine refuses (its log line goes to standard error).
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Resource/Image.h"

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

class FileBytes : public MemoryBuffer
{
public:
    FileBytes(const std::vector<unsigned char>& bytes, const char* name)
        : MemoryBuffer((const void*)bytes.data(), (unsigned)bytes.size()), name_(name)
    {
    }
    const String& GetName() const override { return name_; }

private:
    String name_;
};

std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const unsigned char* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

int Levels(Image& image, const std::string& dir)
{
    int sibling = 0;
    for (Image* s = &image; s; s = s->GetNextSibling(), ++sibling)
    {
        for (unsigned i = 0; i < s->GetNumCompressedLevels(); ++i)
        {
            CompressedLevel level = s->GetCompressedLevel(i);
            if (!level.data_)
                return 1;
            std::vector<unsigned char> rgba(4 * (size_t)level.width_ * level.height_);
            if (level.format_ == CF_RGBA)
                memcpy(rgba.data(), level.data_, rgba.size());
            else if (!level.Decompress(rgba.data()))
                return 1;
            std::string base = dir + "/s" + std::to_string(sibling) + "_l" + std::to_string(i);
            if (!WriteFile(base + ".rgba", rgba.data(), rgba.size()))
                return 1;
            if (level.format_ == CF_DXT1 || level.format_ == CF_DXT3 || level.format_ == CF_DXT5)
            {
                int flags = level.format_ == CF_DXT1 ? squish::kDxt1
                            : level.format_ == CF_DXT3 ? squish::kDxt3
                                                       : squish::kDxt5;
                std::vector<unsigned char> theirs(rgba.size());
                squish::DecompressImage(theirs.data(), level.width_, level.height_, level.data_, flags);
                if (!WriteFile(base + ".squish", theirs.data(), theirs.size()))
                    return 1;
            }
            printf("%d %u %d %d\n", sibling, i, level.width_, level.height_);
        }
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: image_oracle convert|info|levels|mips|lut IN [OUT]\n");
        return 2;
    }
    std::string command = argv[1];
    std::vector<unsigned char> bytes = ReadFile(argv[2]);
    FileBytes source(bytes, argv[2]);
    SharedPtr<Context> context(new Context());
    SharedPtr<Image> image(new Image(context));

    if (command == "lut")
    {
        if (argc < 4 || !image->LoadColorLUT(source))
            return 1;
        return WriteFile(argv[3], image->GetData(), image->GetMemoryUse()) ? 0 : 1;
    }
    if (!image->Load(source))
        return 1;

    if (command == "convert" && argc >= 4)
    {
        std::string out = argv[3];
        bool saved = EndsWith(out, ".png")   ? image->SavePNG(out.c_str())
                     : EndsWith(out, ".bmp") ? image->SaveBMP(out.c_str())
                     : EndsWith(out, ".tga") ? image->SaveTGA(out.c_str())
                                             : false;
        printf("%d %d %u\n", image->GetWidth(), image->GetHeight(), image->GetComponents());
        return saved ? 0 : 1;
    }
    if (command == "info")
    {
        for (Image* s = image; s; s = s->GetNextSibling())
            printf("%d %u %d %d %d %u %d %d %d %u\n", (int)s->GetCompressedFormat(), s->GetComponents(), s->GetWidth(),
                   s->GetHeight(), s->GetDepth(), s->GetNumCompressedLevels(), s->IsCubemap(), s->IsArray(),
                   s->IsSRGB(), s->GetMemoryUse());
        return 0;
    }
    if (command == "levels" && argc >= 4)
        return Levels(*image, argv[3]);
    if (command == "mips" && argc >= 4)
    {
        image->PrecalculateLevels();
        int index = 0;
        for (SharedPtr<Image> level = image; level;)
        {
            printf("%d %d %u\n", level->GetWidth(), level->GetHeight(), level->GetComponents());
            if (index && !WriteFile(std::string(argv[3]) + "/m" + std::to_string(index) + ".raw", level->GetData(),
                                    level->GetMemoryUse()))
                return 1;
            ++index;
            level = level->GetWidth() > 1 || level->GetHeight() > 1 ? level->GetNextLevel() : SharedPtr<Image>();
        }
        return 0;
    }
    fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
