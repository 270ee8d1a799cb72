// Cube, array and volume textures on the device. Cubes: sizes and usages with their refusals, faces from images
// (face 0 defines the cube, the others must match it; quality skips levels), compressed rectangles snapped to their
// blocks, memory use, a render target taking a clear on one face only. Arrays: refusals, and whole-level uploads to
// one layer that keep the other layers at every level. Volumes: never block-compressed (a DDS volume decompresses).
// All three: descriptors loaded while the device is lost load again when it returns; descriptors cut and changed
// at random, and ones naming images unfit for them, load or fail without harm.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture2DArray.h"
#include "Rudi3R/Graphics/Texture3D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include "gl_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Every byte gets the same value, alpha included, so a read-back can be compared with one number
// whatever the order of channels or rows.
SharedPtr<Image> SolidImage(Context* context, int width, int height, unsigned char value)
{
    SharedPtr<Image> image(new Image(context));
    image->SetSize(width, height, 4);
    std::vector<unsigned char> pixels((size_t)width * height * 4, value);
    image->SetData(pixels.data());
    return image;
}

// A resource cache on a new folder made from the template (its XXXXXX replaced), or null.
ResourceCache* AddResourceFolder(Context* context, char* folderTemplate)
{
    // The file system is registered before the cache, which works through it. The context owns
    // both from then on, so the pointer returned must not be deleted.
    context->RegisterSubsystem(new FileSystem(context));
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    // mkdtemp writes the finished name into the buffer it is given, so callers pass a writable
    // array and not a literal. The && makes sure that AddResourceDir sees the finished name, and
    // is not called when no folder was made.
    return mkdtemp(folderTemplate) && cache->AddResourceDir(folderTemplate, 0) ? cache : nullptr;
}

}

TEST_F(GraphicsFixture, CubeSizesUsagesAndRefusals)
{
    StartDevice();
    SharedPtr<TextureCube> cube(new TextureCube(context_));
    EXPECT_EQ(ADDRESS_CLAMP, cube->GetAddressMode(COORD_W));
    // A size of 0 is refused with exactly one log line; comparing the whole list also catches
    // extra messages.
    EXPECT_FALSE(cube->SetSize(0, GL_RGBA));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Zero or negative cube texture size"}, recorder_->lines_);

    ASSERT_TRUE(cube->SetSize(8, GL_RGBA));
    // The GL name is kept to show that a refused SetSize comes before any change: the old 8-pixel
    // texture must still be there, under the same name and not made again.
    unsigned name = cube->GetGPUObjectName();
    recorder_->Clear();
    EXPECT_FALSE(cube->SetSize(256, GL_RGBA, TEXTURE_DEPTHSTENCIL));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Depth-stencil usage not supported for cube maps"}, recorder_->lines_);
    EXPECT_EQ(8, cube->GetWidth());
    EXPECT_EQ(name, cube->GetGPUObjectName());

    // A render target gets nearest filtering and a single level, unlike the static cube before it,
    // and one render surface for each face.
    ASSERT_TRUE(cube->SetSize(16, GL_RGBA, TEXTURE_RENDERTARGET));
    EXPECT_EQ(FILTER_NEAREST, cube->GetFilterMode());
    EXPECT_EQ(1u, cube->GetLevels());
    for (unsigned face = 0; face < MAX_CUBEMAP_FACES; ++face)
    {
        ASSERT_NE(nullptr, cube->GetRenderSurface((CubeMapFace)face));
        // The six face targets are consecutive GL constants, so the target for a face is the +X
        // constant plus the face number.
        EXPECT_EQ(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, cube->GetRenderSurface((CubeMapFace)face)->GetTarget());
    }
    // The subscription belongs to the render-target usage. Going back to a static cube must drop
    // it along with the surfaces.
    EXPECT_TRUE(cube->HasSubscribedToEvent(E_RENDERSURFACEUPDATE));
    ASSERT_TRUE(cube->SetSize(16, GL_RGBA));
    EXPECT_EQ(nullptr, cube->GetRenderSurface(FACE_NEGATIVE_Z));
    EXPECT_FALSE(cube->HasSubscribedToEvent(E_RENDERSURFACEUPDATE));

    // Rectangle and read-back refusals, in the order they are checked.
    std::vector<unsigned char> pixels(16 * 16 * 4, 7);
    // Each row breaks one rule: null data, a level one past the last, a width of 17 on a 16-pixel
    // face, a negative start, and a height of 0. The texture exists by now, so none of these
    // refusals comes from a missing one.
    const RectangleRefusal refusals[] = {
        {0, 0, 0, 1, 1, nullptr, "ERROR: Null source for setting data"},
        {cube->GetLevels(), 0, 0, 1, 1, pixels.data(), "ERROR: Illegal mip level for setting data"},
        {0, 0, 0, 17, 16, pixels.data(), "ERROR: Illegal dimensions for setting data"},
        {0, -1, 0, 4, 4, pixels.data(), "ERROR: Illegal dimensions for setting data"},
        {0, 0, 0, 4, 0, pixels.data(), "ERROR: Illegal dimensions for setting data"},
    };
    for (const auto& r : refusals)
    {
        recorder_->Clear();
        EXPECT_FALSE(cube->SetData(FACE_POSITIVE_Y, r.level, r.x, r.y, r.w, r.h, r.data)) << r.message;
        EXPECT_EQ(std::vector<std::string>{r.message}, recorder_->lines_);
    }
    ASSERT_TRUE(cube->SetData(FACE_POSITIVE_Y, 0, 0, 0, 16, 16, pixels.data()));
    std::vector<unsigned char> back(pixels.size());
    // The face is read back whole and compared byte for byte, which also shows that none of the
    // refused calls left the face unusable.
    ASSERT_TRUE(cube->GetData(FACE_POSITIVE_Y, 0, back.data()));
    EXPECT_EQ(pixels, back);
    recorder_->Clear();
    EXPECT_FALSE(cube->GetData(FACE_POSITIVE_Y, 0, nullptr));
    EXPECT_FALSE(cube->GetData(FACE_POSITIVE_Y, 99, back.data()));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Null destination for getting data",
                                        "ERROR: Illegal mip level for getting data"}),
              recorder_->lines_);
}

TEST_F(GraphicsFixture, CubeFacesFromImages)
{
    StartDevice();
    SharedPtr<TextureCube> cube(new TextureCube(context_));
    // Other faces cannot come before face 0, because it sets the size and format. A face must also
    // be square, and 8 by 4 is not.
    struct
    {
        CubeMapFace face;
        int width, height;
        const char* message;
    } refusals[] = {
        {FACE_NEGATIVE_X, 8, 8, "ERROR: Cube texture face 0 must be loaded first"},
        {FACE_POSITIVE_X, 8, 4, "ERROR: Cube texture width not equal to height"},
    };
    for (const auto& r : refusals)
    {
        recorder_->Clear();
        EXPECT_FALSE(cube->SetData(r.face, SolidImage(context_, r.width, r.height, 1))) << r.message;
        EXPECT_EQ(std::vector<std::string>{r.message}, recorder_->lines_);
    }
    // Neither refusal may create a texture on the device.
    EXPECT_EQ(0u, cube->GetGPUObjectName());
    recorder_->Clear();
    // The cast selects the overload that takes an image, since a bare nullptr could also match the
    // one taking a shared pointer.
    EXPECT_FALSE(cube->SetData(FACE_POSITIVE_X, (Image*)nullptr));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Null image, can not set face data"}, recorder_->lines_);

    // Face 0 defines the cube; the others must match its size. Two skipped levels take 8 pixels down to 2 (a
    // higher quality never skips more than a lower one, so each is raised in turn).
    cube->SetMipsToSkip(QUALITY_MEDIUM, 2);
    cube->SetMipsToSkip(QUALITY_HIGH, 2);
    ASSERT_TRUE(cube->SetData(FACE_POSITIVE_X, SolidImage(context_, 8, 8, 40)));
    // Two skipped levels halve 8 twice, to 2. The chain that is left is 2x2 and 1x1, so two
    // levels.
    EXPECT_EQ(2, cube->GetWidth());
    EXPECT_EQ(2u, cube->GetLevels());
    recorder_->Clear();
    // The skip applies to this image too: 16 pixels become 4, which does not match the 2 of face
    // 0. The 8-pixel image below comes down to 2 and fits.
    EXPECT_FALSE(cube->SetData(FACE_NEGATIVE_X, SolidImage(context_, 16, 16, 50)));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Cube texture face does not match size or format of face 0"},
              recorder_->lines_);
    ASSERT_TRUE(cube->SetData(FACE_NEGATIVE_X, SolidImage(context_, 8, 8, 60)));
    std::vector<unsigned char> back(2 * 2 * 4);
    ASSERT_TRUE(cube->GetData(FACE_NEGATIVE_X, 0, back.data()));
    // A solid image keeps its value of 60 through the halving, so the result does not depend on
    // how the levels are filtered.
    EXPECT_EQ(std::vector<unsigned char>(back.size(), 60), back);
    // Levels of 2x2 and 1x1 RGBA on each of two faces.
    EXPECT_EQ(sizeof(TextureCube) + 2 * (16 + 4), cube->GetMemoryUse());
}

TEST_F(GraphicsFixture, CubeCompressedRectanglesSnapToBlocks)
{
    StartDevice();
    ASSERT_TRUE(graphics_->GetDXTTextureSupport());
    SharedPtr<TextureCube> cube(new TextureCube(context_));
    // Set before SetSize, which creates the storage, so that only level 0 has to be filled.
    cube->SetNumLevels(1);
    ASSERT_TRUE(cube->SetSize(8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    // An 8x8 DXT5 face is four blocks of 4x4 pixels at 16 bytes each.
    std::vector<unsigned char> blocks(4 * 16);
    // Steps of 5 give 64 different byte values, so a block written to the wrong place cannot go
    // unnoticed.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = (unsigned char)(i * 5);
    ASSERT_TRUE(cube->SetData(FACE_POSITIVE_Z, 0, 0, 0, 8, 8, blocks.data()));
    std::vector<unsigned char> block(16, 0xA5);
    // The start is rounded down to a multiple of 4, so (5, 6) becomes (4, 4). As written, the
    // rectangle would end at 9 and 10, past the 8-pixel face, so the rounding has to come before
    // the bounds check. Blocks go row by row, which makes this one number 3, at byte 3 * 16 = 48.
    ASSERT_TRUE(cube->SetData(FACE_POSITIVE_Z, 0, 5, 6, 4, 4, block.data()));
    std::vector<unsigned char> back(blocks.size());
    ASSERT_TRUE(cube->GetData(FACE_POSITIVE_Z, 0, back.data()));
    // The rectangle at (5, 6) lands on the block at (4, 4): the last of the four.
    std::copy(block.begin(), block.end(), blocks.begin() + 48);
    EXPECT_EQ(blocks, back);
}

TEST_F(GraphicsFixture, ArrayLayersKeepEachOtherAtEveryLevel)
{
    StartDevice();
    SharedPtr<Texture2DArray> array(new Texture2DArray(context_));
    struct
    {
        unsigned layers;
        int width;
        TextureUsage usage;
        const char* message;
    } sizeRefusals[] = {
        {2, 0, TEXTURE_STATIC, "ERROR: Zero or negative texture array size"},
        {2, 8, TEXTURE_DEPTHSTENCIL, "ERROR: Depth-stencil usage not supported for texture arrays"},
    };
    for (const auto& r : sizeRefusals)
    {
        recorder_->Clear();
        EXPECT_FALSE(array->SetSize(r.layers, r.width, r.width, GL_RGBA, r.usage)) << r.message;
        EXPECT_EQ(std::vector<std::string>{r.message}, recorder_->lines_);
    }
    recorder_->Clear();
    // A single image cannot tell how many layers are wanted, so the layer count has to be set
    // before the first one. Reading fails for its own reason: no texture exists yet.
    EXPECT_FALSE(array->SetData(0, SolidImage(context_, 8, 8, 1)));
    unsigned char byte = 0;
    EXPECT_FALSE(array->GetData(0, 0, &byte));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Number of layers in the array must be set first",
                                        "ERROR: Texture array not created, can not get data"}),
              recorder_->lines_);

    // Two 8x8 layers with their full chains; each level of each layer written whole, layer 1 first.
    ASSERT_TRUE(array->SetSize(2, 8, 8, GL_RGBA));
    // The full chain of an 8-pixel layer is 8, 4, 2 and 1.
    ASSERT_EQ(4u, array->GetLevels());
    // Layer 1 goes first, so that writing layer 0 afterwards would show if an upload of a whole
    // level wiped the other layer.
    for (unsigned layer : {1u, 0u})
    {
        for (unsigned level = 0; level < array->GetLevels(); ++level)
        {
            int size = array->GetLevelWidth(level);
            // Each pair of layer and level has its own value: 1 to 4 for layer 0 and 17 to 20 for
            // layer 1. A mix-up of either would show in the read-back.
            std::vector<unsigned char> pixels((size_t)size * size * 4, (unsigned char)(16 * layer + level + 1));
            ASSERT_TRUE(array->SetData(layer, level, 0, 0, size, size, pixels.data()));
        }
    }
    for (unsigned level = 0; level < array->GetLevels(); ++level)
    {
        int size = array->GetLevelWidth(level);
        // Reading a level returns all of its layers one after the other, so the buffer has to hold
        // two of them although the call names layer 0.
        std::vector<unsigned char> back((size_t)size * size * 4 * 2);
        ASSERT_TRUE(array->GetData(0, level, back.data()));
        // The first half is layer 0's value. The resize then fills only the new second half with
        // layer 1's.
        std::vector<unsigned char> want(back.size() / 2, (unsigned char)(level + 1));
        want.resize(back.size(), (unsigned char)(16 + level + 1));
        EXPECT_EQ(want, back) << "level " << level;
    }

    // Refusals of the rectangle and image uploads.
    std::vector<unsigned char> pixels(8 * 8 * 4, 3);
    recorder_->Clear();
    // Layer 2 is one past the last of two, and the rectangle and image uploads both check it. The
    // 4-pixel image fails on size instead, and each call adds its own line in this order.
    EXPECT_FALSE(array->SetData(2, 0, 0, 0, 8, 8, pixels.data()));
    EXPECT_FALSE(array->SetData(2, SolidImage(context_, 8, 8, 1)));
    EXPECT_FALSE(array->SetData(1, SolidImage(context_, 4, 4, 1)));
    EXPECT_FALSE(array->SetData(0, (Image*)nullptr));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Illegal layer for setting data", "ERROR: Illegal layer for setting data",
                                        "ERROR: Texture array layer does not match size or format of layer 0",
                                        "ERROR: Null image, can not set data"}),
              recorder_->lines_);
}

TEST_F(GraphicsFixture, KindsLoadedWhileDeviceLostLoadOnReset)
{
    StartDevice();
    // An array and not a pointer to a literal, because mkdtemp overwrites the X characters in
    // place.
    char folder[] = "/tmp/texkinds_XXXXXX";
    ResourceCache* cache = AddResourceFolder(context_, folder);
    ASSERT_NE(nullptr, cache);

    // A strip of six 4x4 tiles, tile i filled with 10 (i + 1): in the "horizontalnvidia" layout tile i is face i.
    // The same strip is both layers of an array; a 256x16 look-up strip makes a volume.
    SharedPtr<Image> strip(new Image(context_));
    strip->SetSize(24, 4, 4);
    std::vector<unsigned char> pixels(24 * 4 * 4);
    // i / 4 is the pixel, % 24 its column and / 4 its tile. Byte 36 belongs to pixel 9, column 9,
    // tile 2, and gets 10 * 3 = 30.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (unsigned char)(10 * ((i / 4) % 24 / 4 + 1));
    strip->SetData(pixels.data());
    ASSERT_TRUE(strip->SavePNG(String(folder) + "/strip.png"));
    // The 256x16 strip is 16 tiles of 16x16, which become the 16 slices of a cube 16 cells a side.
    // One value throughout keeps the check free of the tile order.
    SharedPtr<Image> lut(new Image(context_));
    lut->SetSize(256, 16, 3);
    std::vector<unsigned char> lutPixels(256 * 16 * 3, 77);
    lut->SetData(lutPixels.data());
    ASSERT_TRUE(lut->SavePNG(String(folder) + "/lut.png"));
    // The layout name is written in mixed case here, so reading it must not depend on case.
    const char* descriptors[][2] = {
        {"cube.xml", "<cubemap><image name=\"strip.png\" layout=\"HorizontalNVIDIA\"/></cubemap>"},
        {"array.xml", "<texturearray><layer name=\"strip.png\"/><layer name=\"strip.png\"/></texturearray>"},
        {"volume.xml", "<texture3d><colorlut name=\"lut.png\"/></texture3d>"},
    };
    for (const auto& d : descriptors)
    {
        FILE* f = fopen((std::string(folder) + "/" + d[0]).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs(d[1], f);
        fclose(f);
    }

    // The device is gone before the first load, so none of the three textures has been on it when
    // the resources are requested.
    graphics_->Release(false, false);
    ASSERT_TRUE(graphics_->IsDeviceLost());
    recorder_->Clear();
    TextureCube* cube = cache->GetResource<TextureCube>("cube.xml");
    Texture2DArray* array = cache->GetResource<Texture2DArray>("array.xml");
    Texture3D* volume = cache->GetResource<Texture3D>("volume.xml");
    // Loading succeeds while the device is lost. The objects exist, with no GL name, and each logs
    // one warning.
    ASSERT_TRUE(cube && array && volume);
    EXPECT_EQ(0u, cube->GetGPUObjectName() + array->GetGPUObjectName() + volume->GetGPUObjectName());
    EXPECT_EQ(3, Count("WARNING: Texture load while device is lost"));

    graphics_->GetWindow()->width_ = 320;
    // Setting a mode brings the device back, and the textures then load their data again by
    // themselves. The descriptors and images must still be on disk at this point, so the folder is
    // removed only at the end.
    ASSERT_TRUE(graphics_->SetMode(320, 480));
    ASSERT_NE(0u, cube->GetGPUObjectName());
    EXPECT_EQ(4, cube->GetWidth());
    std::vector<unsigned char> back(4 * 4 * 4);
    for (unsigned face = 0; face < MAX_CUBEMAP_FACES; ++face)
    {
        // Face i must come back as 10 * (i + 1), which proves both the cutting into tiles and
        // their order.
        ASSERT_TRUE(cube->GetData((CubeMapFace)face, 0, back.data()));
        EXPECT_EQ(std::vector<unsigned char>(back.size(), (unsigned char)(10 * (face + 1))), back) << face;
    }
    ASSERT_NE(0u, array->GetGPUObjectName());
    EXPECT_EQ(2u, array->GetLayers());
    // Level 0 of both layers, each the full strip, in layer order.
    std::vector<unsigned char> layers(pixels.size() * 2);
    ASSERT_TRUE(array->GetData(0, 0, layers.data()));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), layers.begin()));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), layers.begin() + pixels.size()));
    ASSERT_NE(0u, volume->GetGPUObjectName());
    // 16 * 16 * 16 cells of three bytes each, as the strip has no alpha.
    std::vector<unsigned char> cells(16 * 16 * 16 * 3);
    ASSERT_TRUE(volume->GetData(0, cells.data()));
    EXPECT_EQ(std::vector<unsigned char>(cells.size(), 77), cells);
    EXPECT_EQ(0, system((std::string("rm -rf ") + folder).c_str()));
}

TEST_F(GraphicsFixture, DamagedDescriptorsLoadOrFailWithoutHarm)
{
    StartDevice();
    char folder[] = "/tmp/texkinds_XXXXXX";
    ResourceCache* cache = AddResourceFolder(context_, folder);
    ASSERT_NE(nullptr, cache);
    // The sizes are the point: a.png fits as a face or layer, b.png differs from it in size,
    // thin.png is too small to cut into tiles, and odd.png has the wrong shape for a look-up
    // strip.
    struct
    {
        const char* name;
        int width, height;
        unsigned components;
    } images[] = {{"a.png", 4, 4, 4}, {"b.png", 8, 8, 4}, {"strip.png", 24, 4, 3}, {"thin.png", 5, 1, 4},
                  {"lut.png", 256, 16, 3}, {"odd.png", 7, 3, 3}};
    for (const auto& i : images)
    {
        SharedPtr<Image> image(new Image(context_));
        image->SetSize(i.width, i.height, i.components);
        std::vector<unsigned char> pixels((size_t)i.width * i.height * i.components, 99);
        image->SetData(pixels.data());
        ASSERT_TRUE(image->SavePNG(String(folder) + "/" + i.name));
    }

    // Whole descriptors first: some name images unfit for their kind (a layout image too small for its tiles, one
    // whose tiles are not square, faces or layers of other sizes, a look-up strip of the wrong size, nothing at
    // all). A later face or layer that does not fit is refused alone; without a first one nothing loads.
    const std::string cubes[] = {
        "<cubemap><face name=\"a.png\"/><face name=\"b.png\"/><face name=\"a.png\"/><face name=\"a.png\"/>"
        "<face name=\"a.png\"/><face name=\"a.png\"/><face name=\"a.png\"/><filter mode=\"nearest\"/></cubemap>",
        "<cubemap><image name=\"strip.png\" layout=\"horizontal\"/><quality low=\"9\" high=\"-3\"/></cubemap>",
        "<cubemap><image name=\"thin.png\" layout=\"blender\"/></cubemap>",
        "<cubemap><image name=\"lut.png\" layout=\"verticalcross\"/></cubemap>",
    };
    const std::string arrays[] = {
        "<texturearray><layer name=\"a.png\"/><layer name=\"b.png\"/><layer name=\"a.png\"/>"
        "<mipmap enable=\"false\"/></texturearray>",
        "<texturearray/>",
    };
    const std::string volumes[] = {
        "<texture3d><colorlut name=\"lut.png\"/><address coord=\"w\" mode=\"mirror\"/></texture3d>",
        "<texture3d><colorlut name=\"odd.png\"/></texture3d>",
        "<texture3d><volume name=\"a.png\"/></texture3d>",
    };
    // Makes a new texture on each call, so nothing left by a damaged descriptor can affect the
    // next one. The kinds are 0 for cubes, 1 for arrays and 2 for volumes.
    auto load = [&](const std::string& text, int kind) {
        SharedPtr<Texture> texture;
        if (kind == 0)
            texture = new TextureCube(context_);
        else if (kind == 1)
            texture = new Texture2DArray(context_);
        else
            texture = new Texture3D(context_);
        texture->SetName("d.xml");
        // The buffer reads straight from the string, which outlives the call to Load.
        MemoryBuffer source(text.data(), (unsigned)text.size());
        bool loaded = texture->Load(source);
        // A loaded texture exists on the device, within the sizes of the images it was given.
        if (loaded)
        {
            EXPECT_NE(0u, texture->GetGPUObjectName()) << text;
            // No image in the folder is wider than 256, so a larger texture would mean that a size
            // came from somewhere else.
            EXPECT_LE(texture->GetWidth(), 256) << text;
        }
        return loaded;
    };
    int kind = 0;
    std::vector<bool> whole;
    for (const auto* list : {&cubes[0], &arrays[0], &volumes[0]})
    {
        // The counts are written by hand because the lists are reached through pointers. A new
        // descriptor needs its count changed here and its result added to the expected list.
        size_t count = kind == 0 ? 4 : kind == 1 ? 2 : 3;
        for (size_t i = 0; i < count; ++i)
            whole.push_back(load(list[i], kind));
        ++kind;
    }
    // In order: cubes 1 and 2 load; the thin image and the one without square tiles fail. The
    // array with one bad layer loads, the empty one fails. The proper strip and the plain image
    // load as volumes, and the odd strip fails.
    EXPECT_EQ((std::vector<bool>{true, true, false, false, true, false, true, false, true}), whole);

    // mt19937 gives the same sequence everywhere for a given seed, so a text that causes trouble
    // can be made again.
    std::mt19937 random(31);
    // Mostly characters that matter to XML, such as brackets and quotes, with a digit and a minus
    // to bend numbers, and a zero and a high byte to bend the text itself. There is no terminator,
    // so sizeof is the number of entries.
    const char replacements[] = {'\0', '<', '>', '"', '/', '=', ' ', 'a', '9', '-', '\xff'};
    kind = 0;
    for (const std::string& text : {cubes[0], cubes[1], arrays[0], volumes[0]})
    {
        // The first two texts are cubes, the third an array and the fourth a volume, so positions
        // 0 to 3 become kinds 0, 0, 1 and 2. This must follow the order of the list above.
        int textKind = kind < 2 ? 0 : kind == 2 ? 1 : 2;
        ++kind;
        // Starts with an empty text and stops one character short of the whole one. The results
        // are not compared, as either outcome is allowed, but the checks inside load still apply
        // to whatever loads.
        for (size_t cut = 0; cut < text.size(); ++cut)
            load(text.substr(0, cut), textKind);
        for (int round = 0; round < 150; ++round)
        {
            std::string changed = text;
            // Two changes for each round; both may fall on the same character, and a change may
            // leave the text as it was.
            for (int change = 0; change < 2; ++change)
                changed[random() % changed.size()] = replacements[random() % sizeof(replacements)];
            load(changed, textKind);
        }
    }
    EXPECT_EQ(0, system((std::string("rm -rf ") + folder).c_str()));
}

TEST_F(GraphicsFixture, VolumesAreNeverBlockCompressed)
{
    StartDevice();
    SharedPtr<Texture3D> volume(new Texture3D(context_));
    // The refusal must come before any texture is created, hence the check for a GL name of 0.
    EXPECT_FALSE(volume->SetSize(8, 8, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Compressed formats not supported for 3D textures"}, recorder_->lines_);
    EXPECT_EQ(0u, volume->GetGPUObjectName());

    // A DXT5 DDS volume of 4x4x4 with one level, each slice one solid block: red, green, blue, white (each colour
    // endpoint pair equal, every index 0, alpha 255), so its RGBA is known exactly.
    std::vector<unsigned char> dds(128, 0);
    // Writes a 32-bit field with its lowest byte first, the order the DDS header uses.
    auto put = [&](size_t at, unsigned value) {
        for (int b = 0; b < 4; ++b)
            dds[at + b] = (unsigned char)(value >> (8 * b));
    };
    memcpy(dds.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x800000); // caps, height, width, pixel format, depth
    put(12, 4);                                  // height
    put(16, 4);                                  // width
    put(24, 4);                                  // depth
    put(28, 1);                                  // levels
    put(76, 32);                                 // pixel format size
    put(80, 0x4);                                // four-cc
    memcpy(dds.data() + 84, "DXT5", 4);
    put(108, 0x1000 | 0x8); // texture, complex
    put(112, 0x200000);     // volume
    // Colours in 5-6-5 bits: the top five for red, the middle six for green, the low five for
    // blue. All bits of a field set decode to 255.
    const unsigned short colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (unsigned short colour : colours)
    {
        // Two alpha endpoints of 255 and six bytes of alpha indices come first, then the colour
        // twice, low byte first, and four bytes of colour indices. With equal endpoints and all
        // indices 0, each pixel takes the first endpoint exactly.
        unsigned char block[16] = {255, 255, 0, 0, 0, 0, 0, 0, (unsigned char)colour, (unsigned char)(colour >> 8),
                                   (unsigned char)colour, (unsigned char)(colour >> 8), 0, 0, 0, 0};
        dds.insert(dds.end(), block, block + 16);
    }
    SharedPtr<Image> image(new Image(context_));
    MemoryBuffer source(dds.data(), (unsigned)dds.size());
    ASSERT_TRUE(image->Load(source));
    // Asserted so that the SetData below really has to decompress; an image that was already plain
    // would pass without testing it.
    ASSERT_TRUE(image->IsCompressed());
    ASSERT_EQ(4, image->GetDepth());
    ASSERT_TRUE(volume->SetData(image));
    EXPECT_EQ((unsigned)GL_RGBA, volume->GetFormat());
    EXPECT_EQ(4, volume->GetDepth());
    // 64 cells of four bytes after decompression, where the file held four blocks of 16 bytes.
    std::vector<unsigned char> back(4 * 4 * 4 * 4);
    ASSERT_TRUE(volume->GetData(0, back.data()));
    const unsigned char rgba[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // A slice is 16 pixels of 4 bytes, so i / 64 is the slice and i % 4 the channel. Byte 70, for
    // example, is in slice 1, channel 2: the blue of green, which is 0.
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(rgba[i / 64][i % 4], back[i]) << "byte " << i;
}

TEST_F(GraphicsFixture, CubeRenderTargetFacesClearAlone)
{
    StartDevice();
    SharedPtr<TextureCube> cube(new TextureCube(context_));
    ASSERT_TRUE(cube->SetSize(16, GL_RGBA, TEXTURE_RENDERTARGET));
    // Storage without data has undefined contents, so all the faces are filled with zeros first. A
    // clear that spills over to another face then shows up.
    std::vector<unsigned char> blank(16 * 16 * 4, 0);
    for (unsigned face = 0; face < MAX_CUBEMAP_FACES; ++face)
        ASSERT_TRUE(cube->SetData((CubeMapFace)face, 0, 0, 0, 16, 16, blank.data()));
    ASSERT_TRUE(graphics_->BeginFrame());
    // Only this face's surface is bound, so the clear below must reach it and leave the other five
    // alone.
    graphics_->SetRenderTarget(0, cube->GetRenderSurface(FACE_NEGATIVE_Y));
    // The cast chooses among the overloads. The pass runs without a depth buffer, which is enough
    // because only colour is cleared.
    graphics_->SetDepthStencil((RenderSurface*)nullptr);
    graphics_->SetViewport(IntRect(0, 0, 16, 16));
    graphics_->Clear(CLEAR_COLOR, Color(0.0f, 0.0f, 1.0f, 1.0f));
    graphics_->EndFrame();
    // The face is taken off the render target before the texture is read back.
    graphics_->ResetRenderTargets();
    std::vector<unsigned char> back(blank.size());
    for (unsigned face = 0; face < MAX_CUBEMAP_FACES; ++face)
    {
        ASSERT_TRUE(cube->GetData((CubeMapFace)face, 0, back.data()));
        std::vector<unsigned char> want = blank;
        if (face == FACE_NEGATIVE_Y)
        {
            // Blue with full alpha on top of zeros: in each RGBA pixel, bytes 2 and 3 become 255,
            // while red and green stay 0.
            for (size_t i = 0; i < want.size(); i += 4)
            {
                want[i + 2] = 255;
                want[i + 3] = 255;
            }
        }
        EXPECT_EQ(want, back) << "face " << face;
    }
}
