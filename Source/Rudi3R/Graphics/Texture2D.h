#pragma once

// A two-dimensional texture: loaded by the resource cache from an image (with an optional parameter XML beside
// it), or made at a size and usage and filled, rendered into and read back. Render-target and depth-stencil
// textures own a render surface. Main thread only.

#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Math/Rect.h"

namespace Rudi3R
{

class Image;
class RenderSurface;
class XMLFile;

class Texture2D : public Texture
{
    RUDI3R_OBJECT(Texture2D, Resource)

public:
    explicit Texture2D(Context* context);
    ~Texture2D() override;

    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    bool EndLoad() override;
    bool Create() override;
    void OnDeviceLost() override;
    void Release() override;

    bool SetSize(int width, int height, unsigned format, TextureUsage usage = TEXTURE_STATIC);
    bool SetData(unsigned level, int x, int y, int width, int height, const void* data);
    bool SetData(Image* image, bool useAlpha = false);
    /// Reads a level into memory of GetDataSize(level width, level height) bytes.
    bool GetData(unsigned level, void* dest) const;
    /// Reads the pixels of rect (GL pixels, rows counted from the bottom, rect clipped by the caller) of level 0
    /// into dest, rows packed; for render-target textures of an uncompressed format.
    bool GetData(const IntRect& rect, void* dest) const;
    /// Wraps a GL texture made elsewhere as a render target; it is never deleted here.
    void ExternalInit(unsigned object, int width, int height, unsigned format);
    RenderSurface* GetRenderSurface() const { return renderSurface_; }

private:
    void HandleRenderSurfaceUpdate(StringHash eventType, VariantMap& eventData);
    unsigned GetInternalFormat() { return sRGB_ ? GetSRGBFormat(format_) : format_; }

    SharedPtr<RenderSurface> renderSurface_;
    SharedPtr<Image> loadImage_;
    SharedPtr<XMLFile> loadParameters_;
    bool externalObject_;
    /// The framebuffer partial reads go through; made on the first one.
    mutable unsigned readFbo_{0};
};

}
