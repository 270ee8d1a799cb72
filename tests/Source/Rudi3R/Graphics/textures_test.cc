// The texture base (tables, levels, the parameter XML with hostile counts), render surfaces, Texture2D (usages,
// region uploads and their refusals, read-back, device reset, sRGB recreation) and the device's render targets.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Resource/XMLFile.h"

#include "gl_loader.h"

#include <vector>

using namespace Rudi3R;

namespace
{

// Drops the result of SetSize, so a refused size shows up only in the caller's later checks.
SharedPtr<Texture2D> MakeTexture(Context* context, int width, int height, unsigned format, TextureUsage usage)
{
    SharedPtr<Texture2D> texture(new Texture2D(context));
    texture->SetSize(width, height, format, usage);
    return texture;
}

// False means the text did not parse as XML. Values that parse but are not accepted still give
// true, so callers look at the getters afterwards.
bool ParseParameters(Context* context, Texture* texture, const char* xml)
{
    SharedPtr<XMLFile> file(new XMLFile(context));
    if (!file->FromString(xml))
        return false;
    texture->SetParameters(file);
    return true;
}

}

// Everything above StartDevice runs without a graphics device, so the defaults, the skip counts
// and the level limits must not need one.
TEST_F(GraphicsFixture, TextureBaseDefaultsAndTables)
{
    SharedPtr<Texture2D> texture(new Texture2D(context_));
    EXPECT_EQ(FILTER_DEFAULT, texture->GetFilterMode());
    EXPECT_EQ(ADDRESS_WRAP, texture->GetAddressMode(COORD_W));
    EXPECT_EQ(2, texture->GetMipsToSkip(QUALITY_LOW));
    EXPECT_EQ(1, texture->GetMipsToSkip(QUALITY_MEDIUM));
    EXPECT_EQ(0, texture->GetMipsToSkip(QUALITY_HIGH));
    EXPECT_EQ(Color(1, 1, 1, 1), texture->GetBorderColor());
    EXPECT_TRUE(texture->GetParametersDirty());
    EXPECT_EQ(0u, texture->GetLevels());

    // A higher quality may not skip more levels than a lower one: with LOW at 0, MEDIUM falls from
    // its default 1 to 0.
    texture->SetMipsToSkip(QUALITY_LOW, 0);
    EXPECT_EQ(0, texture->GetMipsToSkip(QUALITY_MEDIUM));
    // The same order cuts from the other side: 5 for HIGH cannot stand above the lower qualities'
    // 0.
    texture->SetMipsToSkip(QUALITY_HIGH, 5);
    EXPECT_EQ(0, texture->GetMipsToSkip(QUALITY_HIGH));
    // Qualities 3 and -1 lie outside the table. The writes must not spill into LOW's entry, and a
    // read outside it, as with 7 below, gives 0.
    texture->SetMipsToSkip(3, 1);
    texture->SetMipsToSkip(-1, 1);
    EXPECT_EQ(0, texture->GetMipsToSkip(QUALITY_LOW));
    EXPECT_EQ(0, texture->GetMipsToSkip(7));

    // The limit counts halvings of the longer side: 256 halves eight times to reach 1, which makes
    // nine levels. A request of 0 asks for the full chain, 4 is kept and 20 is cut to 9.
    EXPECT_EQ(9u, Texture::CheckMaxLevels(256, 64, 0));
    EXPECT_EQ(4u, Texture::CheckMaxLevels(256, 64, 4));
    EXPECT_EQ(9u, Texture::CheckMaxLevels(256, 64, 20));
    EXPECT_EQ(1u, Texture::CheckMaxLevels(1, 1, 0));

    StartDevice();
    // The first row is plain: 10 pixels of 4 bytes make 40, times 10 rows is 400. For 0x83F1 the
    // total of 72 is three times the row size of 24, because its rows are counted in blocks of
    // four: 10 pixels need three. GL_RG32F expects 0 for both, so a size of 0 has to be handled.
    struct
    {
        unsigned format;
        int width;
        int height;
        unsigned rowSize;
        unsigned dataSize;
    } sizes[] = {
        {GL_RGBA, 10, 10, 40, 400},  {0x83F1, 10, 10, 24, 72},   {0x83F3, 4, 4, 16, 16},
        {GL_R8, 7, 3, 7, 21},        {GL_RGBA16F, 2, 2, 16, 32}, {GL_RG32F, 4, 4, 0, 0},
        {0x8C00, 8, 8, 4, 8},        {0x8C01, 8, 8, 2, 4},
    };
    for (const auto& s : sizes)
    {
        SharedPtr<Texture2D> t(new Texture2D(context_));
        // The texture is 16 x 16 in every case while the sizes are asked for other dimensions: the
        // format and the arguments decide, not the texture's own size.
        t->SetSize(16, 16, s.format, TEXTURE_STATIC);
        EXPECT_EQ(s.rowSize, t->GetRowDataSize(s.width)) << std::hex << s.format;
        EXPECT_EQ(s.dataSize, t->GetDataSize(s.width, s.height)) << std::hex << s.format;
    }
    SharedPtr<Texture2D> rgb = MakeTexture(context_, 16, 16, GL_RGB, TEXTURE_STATIC);
    EXPECT_EQ(3u, rgb->GetComponents());
    // 16, 8, 4, 2 and 1 make five levels; level 3 is 16 >> 3 = 2 wide.
    EXPECT_EQ(5u, rgb->GetLevels());
    EXPECT_EQ(2, rgb->GetLevelWidth(3));
    EXPECT_EQ(1, rgb->GetLevelWidth(5));
    EXPECT_EQ(0, rgb->GetLevelWidth(6));
    EXPECT_EQ(unsigned(GL_RED), Texture::GetExternalFormat(GL_R32F));
    EXPECT_EQ(unsigned(GL_UNSIGNED_INT_24_8), Texture::GetDataType(GL_DEPTH24_STENCIL8));
    // The format is an argument, so GL_RGBA is converted even though this texture holds GL_RGB.
    EXPECT_EQ(unsigned(GL_SRGB_ALPHA), rgb->GetSRGBFormat(GL_RGBA));
}

TEST_F(GraphicsFixture, ParameterFilesAndHostileQualityCounts)
{
    SharedPtr<Texture2D> texture(new Texture2D(context_));
    // Good and bad values share one document, so a bad one must not stop the rest. "V" and "CLAMP"
    // match in upper case, coordinate "x" names no axis and leaves U wrapping, and filter "linear"
    // leaves the default.
    ASSERT_TRUE(ParseParameters(context_, texture,
                                "<texture><address coord=\"V\" mode=\"CLAMP\"/><address coord=\"x\" mode=\"mirror\"/>"
                                "<filter mode=\"linear\"/><border color=\"1 0 0 1\"/><mipmap enable=\"false\"/>"
                                "<quality low=\"-1\" med=\"3\" medium=\"4000000000\" high=\"9\"/></texture>"));
    EXPECT_EQ(ADDRESS_CLAMP, texture->GetAddressMode(COORD_V));
    EXPECT_EQ(ADDRESS_WRAP, texture->GetAddressMode(COORD_U));
    EXPECT_EQ(FILTER_DEFAULT, texture->GetFilterMode());
    EXPECT_EQ(Color(1, 0, 0, 1), texture->GetBorderColor());
    // Switching mipmaps off is stored as a request for one level; the texture has no size yet.
    EXPECT_EQ(1u, texture->GetRequestedLevels());
    // A negative count reads as none, so the counts above it follow it down.
    EXPECT_EQ(0, texture->GetMipsToSkip(QUALITY_LOW));
    // Neither 3 nor 4000000000, which is past a signed 32-bit integer, may remain above LOW's 0.
    EXPECT_EQ(0, texture->GetMipsToSkip(QUALITY_MEDIUM));
    EXPECT_EQ(0, texture->GetMipsToSkip(QUALITY_HIGH));
    ASSERT_TRUE(ParseParameters(context_, texture, "<texture><quality low=\"99\" med=\"2\"/></texture>"));
    // 99 is cut to the maximum, and the medium count of 2 lies below that, so it is kept.
    EXPECT_EQ((int)MAX_TEXTURE_MIPS_TO_SKIP, texture->GetMipsToSkip(QUALITY_LOW));
    EXPECT_EQ(2, texture->GetMipsToSkip(QUALITY_MEDIUM));
}

// One texture goes from static to render target and back, so the state that belongs to a usage has
// to come and go with it.
TEST_F(GraphicsFixture, TextureSizesUsagesAndRefusals)
{
    StartDevice();
    SharedPtr<Texture2D> texture = MakeTexture(context_, 8, 8, GL_RGBA, TEXTURE_STATIC);
    // Cleared after the creation, so that the comparison below sees just what the refused call
    // logs.
    recorder_->Clear();
    EXPECT_FALSE(texture->SetSize(0, 16, GL_RGBA, TEXTURE_STATIC));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Zero or negative texture dimensions"}, recorder_->lines_);
    // A refused size leaves the former one in place.
    EXPECT_EQ(8, texture->GetWidth());

    ASSERT_TRUE(texture->SetSize(64, 32, GL_RGBA, TEXTURE_RENDERTARGET));
    ASSERT_NE(nullptr, texture->GetRenderSurface());
    // The switch to a render target also changes the sampling defaults and cuts the chain to one
    // level, where 64 x 32 would otherwise have seven.
    EXPECT_EQ(ADDRESS_CLAMP, texture->GetAddressMode(COORD_U));
    EXPECT_EQ(FILTER_NEAREST, texture->GetFilterMode());
    EXPECT_EQ(1u, texture->GetLevels());
    EXPECT_EQ(64, texture->GetRenderSurface()->GetWidth());
    EXPECT_EQ(SURFACE_UPDATEVISIBLE, texture->GetRenderSurface()->GetUpdateMode());
    EXPECT_TRUE(texture->HasSubscribedToEvent(E_RENDERSURFACEUPDATE));
    // The surface and its event subscription must go together, or the texture would go on handling
    // updates for a surface it no longer has.
    ASSERT_TRUE(texture->SetSize(64, 32, GL_RGBA, TEXTURE_STATIC));
    EXPECT_EQ(nullptr, texture->GetRenderSurface());
    EXPECT_FALSE(texture->HasSubscribedToEvent(E_RENDERSURFACEUPDATE));

    std::vector<unsigned char> pixels(64 * 32 * 4, 0x5A);
    recorder_->Clear();
    // The rows sit right at the limits: the level count is the first illegal level, and both 65
    // wide and x = 1 with 64 wide end one pixel outside. 0x7FFFFFF0 + 0x20 overflows a signed int,
    // so a check that simply adds the two could wrap around and accept it.
    const RectangleRefusal refusals[] = {
        {texture->GetLevels(), 0, 0, 1, 1, pixels.data(), "ERROR: Illegal mip level for setting data"},
        {0, 0, 0, 65, 32, pixels.data(), "ERROR: Illegal dimensions for setting data"},
        {0, 1, 0, 64, 32, pixels.data(), "ERROR: Illegal dimensions for setting data"},
        {0, 0x7FFFFFF0, 0, 0x20, 1, pixels.data(), "ERROR: Illegal dimensions for setting data"},
        {0, 0, 0, 0, 1, pixels.data(), "ERROR: Illegal dimensions for setting data"},
        {0, 0, 0, 1, 1, nullptr, "ERROR: Null source for setting data"},
    };
    for (const auto& r : refusals)
    {
        // Cleared for each row: a refusal logs exactly one line and stops there.
        recorder_->Clear();
        EXPECT_FALSE(texture->SetData(r.level, r.x, r.y, r.w, r.h, r.data)) << r.message;
        EXPECT_EQ(std::vector<std::string>{r.message}, recorder_->lines_);
    }
    ASSERT_TRUE(texture->SetData(0, 0, 0, 64, 32, pixels.data()));
    // Starts as zeros, so equality with the 0x5A pattern shows that all 8192 bytes were written by
    // the read-back.
    std::vector<unsigned char> back(64 * 32 * 4);
    ASSERT_TRUE(texture->GetData(0, back.data()));
    EXPECT_EQ(pixels, back);
    recorder_->Clear();
    EXPECT_FALSE(texture->GetData(0, nullptr));
    EXPECT_FALSE(texture->GetData(99, back.data()));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Null destination for getting data",
                                        "ERROR: Illegal mip level for getting data"}),
              recorder_->lines_);
    EXPECT_FALSE(texture->SetData((Image*)nullptr));
}

TEST_F(GraphicsFixture, DeviceResetAndSRGBRecreationReportLostContents)
{
    StartDevice();
    SharedPtr<Texture2D> texture = MakeTexture(context_, 16, 16, GL_RGBA, TEXTURE_STATIC);
    ASSERT_NE(0u, texture->GetGPUObjectName());
    // Drops the GPU objects while the texture object itself lives on, which is why its name reads
    // 0 until the next SetMode.
    graphics_->Release(false, false);
    EXPECT_EQ(0u, texture->GetGPUObjectName());
    graphics_->GetWindow()->width_ = 320;
    ASSERT_TRUE(graphics_->SetMode(320, 480));
    EXPECT_NE(0u, texture->GetGPUObjectName());
    // A new GPU object is not enough: its texels are gone, and this flag tells the owner to upload
    // them again.
    EXPECT_TRUE(texture->IsDataLost());

    // Recreated for sRGB with no file to reload from: the owner is told.
    texture->ClearDataLost();
    // The flag was cleared just before, so the loss reported below comes from this recreation and
    // not from the device reset.
    texture->SetSRGB(true);
    EXPECT_TRUE(texture->GetSRGB());
    EXPECT_TRUE(texture->IsDataLost());
}

TEST_F(GraphicsFixture, RenderTargetsDepthAndBackups)
{
    StartDevice();
    SharedPtr<Texture2D> target = MakeTexture(context_, 640, 480, GL_RGBA, TEXTURE_RENDERTARGET);
    SharedPtr<Texture2D> backup = MakeTexture(context_, 4, 4, GL_RGBA, TEXTURE_STATIC);
    target->SetBackupTexture(backup);
    // Bound to two units with a gap between them, so the replacement by the backup has to go
    // through the units and not stop at the first hit.
    graphics_->SetTexture(0, target);
    graphics_->SetTexture(3, target);

    graphics_->SetRenderTarget(0, target);
    EXPECT_EQ(backup.Get(), graphics_->GetTexture(0));
    EXPECT_EQ(backup.Get(), graphics_->GetTexture(3));
    // With a texture as target, a null depth-stencil makes the device supply one of the target's
    // size. The cast picks the overload.
    graphics_->SetDepthStencil((RenderSurface*)nullptr);
    RenderSurface* depth = graphics_->GetDepthStencil();
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(640, depth->GetWidth());
    EXPECT_NE(0u, depth->GetRenderBuffer());
    EXPECT_EQ(IntVector2(640, 480), graphics_->GetRenderTargetDimensions());
    graphics_->Clear(CLEAR_COLOR | CLEAR_DEPTH, Color(0.2f, 0.4f, 0.6f, 1.0f));

    // The same size again reuses the depth texture.
    graphics_->ResetRenderTargets();
    graphics_->SetRenderTarget(0, target);
    graphics_->SetDepthStencil((RenderSurface*)nullptr);
    EXPECT_EQ(depth, graphics_->GetDepthStencil());

    // This target gets no automatic depth-stencil, unlike the 640 x 480 one, so a pass that needs
    // depth here has to bind its own.
    SharedPtr<Texture2D> large = MakeTexture(context_, 1024, 1024, GL_RGBA, TEXTURE_RENDERTARGET);
    graphics_->SetRenderTarget(0, large);
    graphics_->SetDepthStencil((RenderSurface*)nullptr);
    EXPECT_EQ(nullptr, graphics_->GetDepthStencil());

    // Releasing the bound target resets the binding first.
    graphics_->SetRenderTarget(0, target);
    graphics_->Clear(CLEAR_COLOR);
    target->Release();
    EXPECT_EQ(nullptr, graphics_->GetRenderTarget(0));
    // Binding and clearing must go on working once the released target is out of the device's
    // state.
    graphics_->ResetRenderTargets();
    graphics_->Clear(CLEAR_COLOR);
}
