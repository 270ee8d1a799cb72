#include "Rudi3R/Resource/StbImage.h"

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

unsigned char* StbDecode(const unsigned char* data, unsigned size, int& width, int& height, int& components)
{
    width = height = components = 0;
    // stb_image takes the length as an int.
    if (!data || size > 0x7fffffffu)
    {
        stbi__g_failure_reason = "bad size";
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
