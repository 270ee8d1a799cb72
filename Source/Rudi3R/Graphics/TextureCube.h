#pragma once

// A six-faced texture: loaded by the resource cache from an XML descriptor naming one image per face or one image
// cut into the faces by a layout (or a DDS cube map carrying its faces), sized and filled by code face by face,
// read back per face, and rendered into through one render surface per face. A load whose first face could not be
// made fails. Main thread only.

#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Graphics/Texture.h"

namespace Rudi3R
{

class Image;
class RenderSurface;
class XMLFile;

/// The layouts one image may hold the six faces in, by name (ended by an empty entry).
extern const char* cubeMapLayoutNames[];

class TextureCube : public Texture
{
    RUDI3R_OBJECT(TextureCube, Resource)

public:
    explicit TextureCube(Context* context);
    ~TextureCube() override;

    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    bool EndLoad() override;
    bool Create() override;
    void OnDeviceLost() override;
    void Release() override;

    /// Square faces of size by size.
    bool SetSize(int size, unsigned format, TextureUsage usage = TEXTURE_STATIC);
    bool SetData(CubeMapFace face, unsigned level, int x, int y, int width, int height, const void* data);
    /// A whole face from an image; face 0 defines the size and format the others must match.
    bool SetData(CubeMapFace face, Image* image, bool useAlpha = false);
    bool SetData(CubeMapFace face, Deserializer& source);
    /// Reads a whole level of one face.
    bool GetData(CubeMapFace face, unsigned level, void* dest) const;
    /// Null for a face outside the six (scripts can make one of any number).
    RenderSurface* GetRenderSurface(CubeMapFace face) const
    {
        return (unsigned)face < MAX_CUBEMAP_FACES ? renderSurfaces_[face].Get() : nullptr;
    }

private:
    /// False with an error for a face outside the six.
    static bool CheckFace(CubeMapFace face);
    void HandleRenderSurfaceUpdate(StringHash eventType, VariantMap& eventData);
    unsigned GetInternalFormat() { return sRGB_ ? GetSRGBFormat(format_) : format_; }
    /// Face 0 defines the texture; the others must exist already and match it.
    bool DefineOrMatchFace(CubeMapFace face, int size, unsigned format);
    /// Fills the pending faces from one image: a cube map's own faces, or the tiles of a layout.
    void CutFaces(Image* image, const String& layout);

    SharedPtr<RenderSurface> renderSurfaces_[MAX_CUBEMAP_FACES];
    unsigned faceMemoryUse_[MAX_CUBEMAP_FACES];
    Vector<SharedPtr<Image>> loadImages_;
    SharedPtr<XMLFile> loadParameters_;
};

}
