/*
 * Manages a GL cube map of six square faces, loaded from an XML descriptor that names one image
 * holding the faces or a separate image per face. BeginLoad fills loadImages_ in face order,
 * cutting a layout image into tiles where needed, and EndLoad uploads the entries from face 0 on.
 * Face +X creates the storage through SetSize and Create, and the other faces must then match its
 * size and format. As a render target the texture carries one surface per face, queued for
 * rendering when an update is due.
 */
#include "Rudi3R/Graphics/TextureCube.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

#include "gl_loader.h"

#include <vector>

namespace Rudi3R
{

// The position of a name is its CubeMapLayout value and also its index in cubeLayouts, so the
// three must be changed together. The null entry ends the list for GetStringListIndex.
const char* cubeMapLayoutNames[] = {"horizontal", "horizontalnvidia", "horizontalcross", "verticalcross", "blender",
                                    nullptr};

namespace
{

// Used as an index into cubeLayouts, so the values have to run from 0 without gaps.
enum CubeMapLayout
{
    CML_HORIZONTAL = 0,
    CML_HORIZONTALNVIDIA,
    CML_HORIZONTALCROSS,
    CML_VERTICALCROSS,
    CML_BLENDER
};

// Where each face lies in a layout image: the tile grid, then per face its column and row.
struct CubeLayoutTiles
{
    int columns;
    int rows;
    // Indexed by face, then 0 for the column and 1 for the row. In the horizontal cross, +X has
    // {2, 1}: third column, second row.
    int tile[MAX_CUBEMAP_FACES][2];
};

// In face order +X, -X, +Y, -Y, +Z, -Z.
const CubeLayoutTiles cubeLayouts[] = {
    {6, 1, {{1, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 0}, {2, 0}}},
    {6, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    {4, 3, {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}}},
    {3, 4, {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}}},
    {3, 2, {{2, 0}, {0, 0}, {1, 1}, {0, 1}, {2, 1}, {1, 0}}},
};

// The pixels of tile (x, y) of a tiles grid of width by height, or null.
SharedPtr<Image> GetTileImage(Image* src, int x, int y, int width, int height)
{
    // The rectangle is given as left, top, right and bottom, the last two being the start of the
    // next tile. Tile (2, 1) of 256x256 pixels spans 512, 256 to 768, 512.
    return SharedPtr<Image>(src->GetSubimage(IntRect(x * width, y * height, (x + 1) * width, (y + 1) * height)));
}

}

TextureCube::TextureCube(Context* context) : Texture(context)
{
    target_ = GL_TEXTURE_CUBE_MAP;
    // Clamping keeps filtering at the border of a face from picking up texels of its opposite
    // edge, which would show as seams.
    addressModes_[COORD_U] = ADDRESS_CLAMP;
    addressModes_[COORD_V] = ADDRESS_CLAMP;
    addressModes_[COORD_W] = ADDRESS_CLAMP;
    for (unsigned& size : faceMemoryUse_)
        size = 0;
}

TextureCube::~TextureCube()
{
    Release();
}

void TextureCube::RegisterObject(Context* context)
{
    context->RegisterFactory<TextureCube>();
}

// A single image element takes precedence over face elements. Without it, the order of the face
// elements decides which face they fill, the first being +X.
bool TextureCube::BeginLoad(Deserializer& source)
{
    DescriptorLoad start = BeginDescriptorLoad(source, loadParameters_);
    if (start != DESCRIPTOR_READY)
        return start == DESCRIPTOR_SKIPPED;
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    loadImages_.Clear();
    XMLElement root = loadParameters_->GetRoot();
    if (XMLElement imageElem = root.GetChild("image"))
    {
        String name = ResolveImageName(imageElem.GetAttribute("name"));
        SharedPtr<Image> image = cache ? cache->GetTempResource<Image>(name) : SharedPtr<Image>();
        if (!image)
            return false;
        // CutFaces writes by index, so the six slots must exist before it is called.
        loadImages_.Resize(MAX_CUBEMAP_FACES);
        CutFaces(image, imageElem.GetAttribute("layout"));
        return true;
    }
    for (XMLElement face = root.GetChild("face"); face; face = face.GetNext("face"))
    {
        String name = ResolveImageName(face.GetAttribute("name"));
        // A null is pushed too, or the faces after it would move up to the wrong side of the cube.
        loadImages_.Push(cache ? cache->GetTempResource<Image>(name) : SharedPtr<Image>());
        if (cache)
            cache->StoreResourceDependency(this, name);
    }
    return true;
}

// Fills the six slots of loadImages_ from one image, which is either a cube map already or a flat
// picture of tiles.
void TextureCube::CutFaces(Image* image, const String& layout)
{
    if (image->IsCubemap())
    {
        Image* face = image;
        // The faces of a cube map image are chained as siblings. If the chain ends early, the
        // remaining slots stay null and SetData rejects them.
        for (unsigned i = 0; i < MAX_CUBEMAP_FACES && face; ++i, face = face->GetNextSibling())
            loadImages_[i] = face;
        return;
    }
    // An unknown layout name falls back to the horizontal layout.
    const CubeLayoutTiles& tiles =
        cubeLayouts[GetStringListIndex(layout.CString(), cubeMapLayoutNames, CML_HORIZONTAL)];
    // Tile size follows from the grid: a 1024x768 horizontal cross of 4 by 3 gives 256x256 tiles.
    // Integer division leaves out pixels beyond a whole tile.
    int width = image->GetWidth() / tiles.columns;
    int height = image->GetHeight() / tiles.rows;
    for (unsigned i = 0; i < MAX_CUBEMAP_FACES; ++i)
        loadImages_[i] = GetTileImage(image, tiles.tile[i][0], tiles.tile[i][1], width, height);
    // The vertical cross holds -Z upside down.
    if (&tiles == &cubeLayouts[CML_VERTICALCROSS] && loadImages_[FACE_NEGATIVE_Z])
    {
        // The two flips together turn the tile by 180 degrees: in a 256x256 tile, pixel (0, 0)
        // ends up at (255, 255).
        loadImages_[FACE_NEGATIVE_Z]->FlipVertical();
        loadImages_[FACE_NEGATIVE_Z]->FlipHorizontal();
    }
}

bool TextureCube::EndLoad()
{
    Graphics* graphics = GetGraphics();
    if (!graphics || graphics->IsDeviceLost())
        return true;
    CheckTextureBudget(GetTypeStatic());
    SetParameters(loadParameters_);
    // Face 0 comes first because it creates the storage for the others; entries past the sixth are
    // ignored.
    for (unsigned i = 0; i < loadImages_.Size() && i < MAX_CUBEMAP_FACES; ++i)
        SetData((CubeMapFace)i, loadImages_[i], false);
    loadImages_.Clear();
    loadParameters_.Reset();
    // Later faces that failed leave a usable texture; without face 0 there is none at all.
    return object_ != 0;
}

// Stores the new shape and usage and creates the object anew, so the contents of all six faces are
// lost. Refused arguments return before anything has been changed.
bool TextureCube::SetSize(int size, unsigned format, TextureUsage usage)
{
    if (size <= 0)
    {
        RUDI3R_LOGERROR("Zero or negative cube texture size");
        return false;
    }
    if (usage == TEXTURE_DEPTHSTENCIL)
    {
        RUDI3R_LOGERROR("Depth-stencil usage not supported for cube maps");
        return false;
    }
    for (unsigned i = 0; i < MAX_CUBEMAP_FACES; ++i)
    {
        // Surfaces and byte counts belong to the old storage. A static texture ends up with no
        // surfaces, a render target gets new ones below.
        DropRenderSurface(renderSurfaces_[i]);
        faceMemoryUse_[i] = 0;
    }
    usage_ = usage;
    if (usage == TEXTURE_RENDERTARGET)
    {
        for (unsigned i = 0; i < MAX_CUBEMAP_FACES; ++i)
        {
            renderSurfaces_[i] = new RenderSurface(this);
            // GL numbers the six face targets consecutively from +X, in the order +X, -X, +Y, -Y,
            // +Z, -Z, so adding the index gives the face's own target.
            renderSurfaces_[i]->SetTarget(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i);
        }
        // These values must be set before Create, which reads the level count and applies the
        // parameters.
        filterMode_ = FILTER_NEAREST;
        requestedLevels_ = 1;
        parametersDirty_ = true;
        SubscribeToEvent(E_RENDERSURFACEUPDATE, RUDI3R_HANDLER(TextureCube, HandleRenderSurfaceUpdate));
    }
    else
        UnsubscribeFromEvent(E_RENDERSURFACEUPDATE);
    width_ = size;
    height_ = size;
    format_ = format;
    return Create();
}

// Rebuilds the GL object from the stored size and format. On a lost device it returns true but
// leaves object_ at 0, so success alone does not mean that a texture exists.
bool TextureCube::Create()
{
    Release();
    Graphics* graphics = GetGraphics();
    if (!graphics || !width_ || !height_)
        return false;
    if (graphics->IsDeviceLost())
    {
        RUDI3R_LOGWARNING("Texture creation while device is lost");
        return true;
    }
    // The storage is charged for six faces at once; Release has returned the share of the previous
    // object.
    if (!TakeStorageBudget(MAX_CUBEMAP_FACES))
        return false;
    glGenTextures(1, &object_);
    graphics->SetTextureForUpdate(this);
    bool success = true;
    if (!IsCompressed())
    {
        // Clears an earlier error, so that the checks in the loop report these allocations.
        glGetError();
        // The faces are separate images in GL, and level 0 is reserved for each one. Higher levels
        // are created by whole-level uploads in SetData.
        for (unsigned i = 0; i < MAX_CUBEMAP_FACES; ++i)
        {
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, (GLint)GetInternalFormat(), width_, height_, 0,
                         GetExternalFormat(format_), GetDataType(format_), nullptr);
            if (glGetError() != GL_NO_ERROR)
                success = false;
        }
        if (!success)
            RUDI3R_LOGERROR("Failed to create texture");
    }
    levels_ = CheckMaxLevels(width_, height_, requestedLevels_);
    glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, (GLint)levels_ - 1);
    UpdateParameters();
    graphics->SetTexture(0, nullptr);
    return success;
}

/// Scripts can make a face of any number: one outside the six reaches no face.
bool TextureCube::CheckFace(CubeMapFace face)
{
    // The cast covers negative numbers as well: -1 becomes 4294967295 and fails the test.
    if ((unsigned)face < MAX_CUBEMAP_FACES)
        return true;
    RUDI3R_LOGERRORF("Illegal cube map face %u", (unsigned)face);
    return false;
}

// Writes a rectangle into one level of one face. A pending check result is returned as success
// without any upload.
bool TextureCube::SetData(CubeMapFace face, unsigned level, int x, int y, int width, int height, const void* data)
{
    if (!CheckFace(face))
        return false;
    UploadCheck check = CheckUpload(level, data, x, y, 0, width, height, 1, "No texture created, can not set data",
                                    "Texture data assignment while device is lost");
    if (check != UPLOAD_READY)
        return check == UPLOAD_PENDING;
    Graphics* graphics = GetGraphics();
    int levelWidth = GetLevelWidth(level);
    int levelHeight = GetLevelHeight(level);
    graphics->SetTextureForUpdate(this);
    // Binding uses the cube target, but image data is addressed to a single face.
    unsigned target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    // Specifying a whole level anew replaces that face alone, so the other five keep their data.
    // It also creates levels above 0, and a partial upload to such a level works just after it has
    // been created.
    bool wholeLevel = x == 0 && y == 0 && width == levelWidth && height == levelHeight;
    unsigned internalFormat = GetInternalFormat();
    if (IsCompressed())
    {
        GLsizei size = (GLsizei)GetDataSize(width, height);
        if (wholeLevel)
            glCompressedTexImage2D(target, (GLint)level, internalFormat, width, height, 0, size, data);
        else
            glCompressedTexSubImage2D(target, (GLint)level, x, y, width, height, internalFormat, size, data);
    }
    else if (wholeLevel)
        glTexImage2D(target, (GLint)level, (GLint)internalFormat, width, height, 0, GetExternalFormat(format_),
                     GetDataType(format_), data);
    else
        glTexSubImage2D(target, (GLint)level, x, y, width, height, GetExternalFormat(format_), GetDataType(format_),
                        data);
    graphics->SetTexture(0, nullptr);
    return true;
}

// Prepares the storage before a face is uploaded. Face +X reallocates the whole cube, so loading
// it again means that the other five have to be loaded again too.
bool TextureCube::DefineOrMatchFace(CubeMapFace face, int size, unsigned format)
{
    // The test of object_ turns the success that SetSize reports on a lost device into a failure,
    // as there is nothing to upload into.
    if (face == FACE_POSITIVE_X)
        return SetSize(size, format, TEXTURE_STATIC) && object_;
    if (!object_)
    {
        RUDI3R_LOGERROR("Cube texture face 0 must be loaded first");
        return false;
    }
    if (size != width_ || format != format_)
    {
        RUDI3R_LOGERROR("Cube texture face does not match size or format of face 0");
        return false;
    }
    return true;
}

// Fills one face with its mip levels and brings the memory total up to date. Faces other than +X
// fail until +X has created the texture.
bool TextureCube::SetData(CubeMapFace face, Image* image, bool useAlpha)
{
    if (!image)
    {
        RUDI3R_LOGERROR("Null image, can not set face data");
        return false;
    }
    if (!CheckFace(face))
        return false;
    Graphics* graphics = GetGraphics();
    if (!graphics)
        return false;
    unsigned faceMemory = 0;

    if (image->IsCompressed())
    {
        unsigned format = graphics->GetFormat(image->GetCompressedFormat());
        // Format 0 leads to unpacking: the levels are stored as RGBA in place of the compressed
        // blocks.
        bool decompress = format == 0;
        if (decompress)
            format = Graphics::GetRGBAFormat();
        if (image->GetWidth() != image->GetHeight())
        {
            RUDI3R_LOGERROR("Cube texture width not equal to height");
            return false;
        }
        unsigned levels = image->GetNumCompressedLevels();
        if (!levels)
            return false;
        int size = image->GetWidth();
        unsigned skip = GetCompressedSkip(levels, size, size);
        // One size serves for both sides, since the image was found to be square: 512 with a skip
        // of 1 becomes 256.
        size >>= skip;
        // Left to +X, which allocates: the level count holds for the whole cube, so a later face
        // must not alter it.
        if (face == FACE_POSITIVE_X)
            SetNumLevels(Max(levels - skip, 1u));
        if (!DefineOrMatchFace(face, size, format))
            return false;
        if (!UploadCompressedLevels(image, levels, skip, decompress,
                [this, face](unsigned level, int w, int h, const void* data) { SetData(face, level, 0, 0, w, h, data); }, faceMemory))
            return false;
    }
    else
    {
        unsigned components = 0;
        SharedPtr<Image> current = PrepareImage(image, useAlpha, components);
        if (!current)
            return false;
        if (current->GetWidth() != current->GetHeight())
        {
            RUDI3R_LOGERROR("Cube texture width not equal to height");
            return false;
        }
        unsigned format = GetFormatForComponents(components, useAlpha);
        // Must run before DefineOrMatchFace, as IsCompressed still looks at the previous format
        // here. A level count above one kept from compressed contents is reset to 0.
        if (face == FACE_POSITIVE_X && IsCompressed() && requestedLevels_ > 1)
            requestedLevels_ = 0;
        if (!DefineOrMatchFace(face, current->GetWidth(), format))
            return false;
        for (unsigned i = 0; i < levels_; ++i)
        {
            SetData(face, i, 0, 0, current->GetWidth(), current->GetHeight(), current->GetData());
            // A 128x128 level with 3 components adds 49152 bytes.
            faceMemory += current->GetWidth() * current->GetHeight() * components;
            if (i + 1 < levels_)
            {
                // A missing mip image ends the upload as a failure, before the memory figures are
                // updated.
                current = current->GetNextLevel();
                if (!current)
                    return false;
            }
        }
    }

    // Storing the size per face lets a face be uploaded again without being counted twice.
    faceMemoryUse_[face] = faceMemory;
    unsigned memoryUse = sizeof(TextureCube);
    for (unsigned size : faceMemoryUse_)
        memoryUse += size;
    SetMemoryUse(memoryUse);
    return true;
}

bool TextureCube::SetData(CubeMapFace face, Deserializer& source)
{
    SharedPtr<Image> image(new Image(context_));
    if (!image->Load(source))
        return false;
    return SetData(face, image);
}

// Reads one face, so dest needs room for a single face of that level.
bool TextureCube::GetData(CubeMapFace face, unsigned level, void* dest) const
{
    if (!CheckFace(face))
        return false;
    return ReadLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, dest);
}

void TextureCube::Release()
{
    // The budget is returned first, since the early return below may keep the GL name.
    ReleaseStorageBudget();
    // Without a device the name is kept: the device's loss or close forgets it.
    if (object_ && !GetGraphics())
        return;
    DeleteObject();
    for (SharedPtr<RenderSurface>& surface : renderSurfaces_)
    {
        if (surface)
            surface->Release();
    }
    object_ = 0;
}

void TextureCube::OnDeviceLost()
{
    GPUObject::OnDeviceLost();
    for (SharedPtr<RenderSurface>& surface : renderSurfaces_)
    {
        if (surface)
            surface->OnDeviceLost();
    }
}

// Treats the faces independently, so one may be redrawn continuously while another waits for a
// request.
void TextureCube::HandleRenderSurfaceUpdate(StringHash eventType, VariantMap& eventData)
{
    Renderer* renderer = GetSubsystem<Renderer>();
    for (SharedPtr<RenderSurface>& surface : renderSurfaces_)
    {
        if (!surface || (surface->GetUpdateMode() != SURFACE_UPDATEALWAYS && !surface->IsUpdateQueued()))
            continue;
        if (renderer)
            renderer->QueueRenderSurface(surface);
        // Cleared even without a renderer, so that an old request is not served later.
        surface->ResetUpdateQueued();
    }
}

}
