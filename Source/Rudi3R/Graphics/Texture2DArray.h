#pragma once

// An array of equally sized two-dimensional layers: loaded by the resource cache from an XML descriptor listing one
// image per layer, or sized and filled by code layer by layer, read back whole (every layer of a level), and
// rendered into through one render surface attached as layer 0. The storage of a level is defined once for all
// layers (level 0 at creation, others on first upload), so a full-size upload to one layer never wipes the others;
// a load whose first layer could not be made fails. Main thread only.

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Graphics/Texture.h"

namespace Rudi3R
{

class Image;
class RenderSurface;
class XMLFile;

class Texture2DArray : public Texture
{
    RUDI3R_OBJECT(Texture2DArray, Resource)

public:
    explicit Texture2DArray(Context* context);
    ~Texture2DArray() override;

    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    bool EndLoad() override;
    bool Create() override;
    void OnDeviceLost() override;
    void Release() override;

    /// Releases the GL texture: the array must be sized or loaded again.
    void SetLayers(unsigned layers);
    /// A layer count of 0 keeps the current one.
    bool SetSize(unsigned layers, int width, int height, unsigned format, TextureUsage usage = TEXTURE_STATIC);
    bool SetData(unsigned layer, unsigned level, int x, int y, int width, int height, const void* data);
    /// A whole layer from an image; layer 0 defines the size and format the others must match.
    bool SetData(unsigned layer, Image* image, bool useAlpha = false);
    bool SetData(unsigned layer, Deserializer& source);
    /// Only layer 0: reads the level of every layer, layer after layer.
    bool GetData(unsigned layer, unsigned level, void* dest) const;

    unsigned GetLayers() const { return layers_; }
    RenderSurface* GetRenderSurface() const { return renderSurface_; }

private:
    void HandleRenderSurfaceUpdate(StringHash eventType, VariantMap& eventData);
    unsigned GetInternalFormat() { return sRGB_ ? GetSRGBFormat(format_) : format_; }
    /// Gives a level its storage for every layer, once.
    void DefineLevel(unsigned level);

    unsigned layers_;
    SharedPtr<RenderSurface> renderSurface_;
    PODVector<unsigned> layerMemoryUse_;
    /// Per level, whether its storage exists.
    PODVector<bool> levelDefined_;
    Vector<SharedPtr<Image>> loadImages_;
    SharedPtr<XMLFile> loadParameters_;
};

}
