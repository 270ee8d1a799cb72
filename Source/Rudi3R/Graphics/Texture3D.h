#pragma once

// A volume texture: loaded by the resource cache from an XML descriptor naming a volume image ("volume", for
// example a DDS volume) or a colour look-up table strip ("colorlut", read as 16 x 16 x 16 RGB), or sized and filled
// by code box by box, and read back level by level. Never a render target, never block-compressed (GL has no 3D
// form of the compressed families: SetSize refuses them, compressed volume images are decompressed to RGBA).
// Main thread only.

#include "Rudi3R/Graphics/Texture.h"

namespace Rudi3R
{

class Image;
class XMLFile;

class Texture3D : public Texture
{
    RUDI3R_OBJECT(Texture3D, Resource)

public:
    explicit Texture3D(Context* context);
    ~Texture3D() override;

    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    /// Uploads the pending image; a descriptor whose volume image is missing fails here.
    bool EndLoad() override;
    bool Create() override;
    void OnDeviceLost() override;
    void Release() override;

    bool SetSize(int width, int height, int depth, unsigned format, TextureUsage usage = TEXTURE_STATIC);
    /// One box of one level; compressed boxes start at multiples of 4 in x and y.
    bool SetData(unsigned level, int x, int y, int z, int width, int height, int depth, const void* data);
    /// The whole texture from a volume image, every level.
    bool SetData(Image* image, bool useAlpha = false);
    /// Reads a level into memory of GetDataSize(level width, level height, level depth) bytes.
    bool GetData(unsigned level, void* dest) const;

private:
    unsigned GetInternalFormat() { return sRGB_ ? GetSRGBFormat(format_) : format_; }

    SharedPtr<Image> loadImage_;
    SharedPtr<XMLFile> loadParameters_;
};

}
