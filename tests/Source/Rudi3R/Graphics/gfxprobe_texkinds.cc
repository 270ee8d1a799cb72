// gfxprobe texkinds: the texture kinds beyond two-dimensional ones.
//
//   gfxprobe texkinds volume DIR DESCRIPTOR OUT   loads a volume texture from its descriptor in DIR through the
//                                                 resource cache and writes level 0 read back to OUT
//   gfxprobe texkinds volume-box OUT              a 4x4x4 RGBA volume sized in code, a 2x2x2 box written at (1, 1, 1)
//                                                 and the refused sizes; level 0 read back to OUT
//   gfxprobe texkinds array DIR DESCRIPTOR OUT    loads a texture array from its descriptor and writes level 0 (all
//                                                 layers) to OUT, then again to OUT.again after a full-size rectangle
//                                                 of layer 0 is uploaded anew from DIR/layer0.png (uncompressed
//                                                 arrays only)
//   gfxprobe texkinds cube DIR DESCRIPTOR OUTDIR  loads a cube texture from its descriptor and writes level 0 of each
//                                                 face to OUTDIR/faceN.bin, later levels to OUTDIR/faceN_L.bin and,
//                                                 when the cube stays compressed, GL's decode of level 0 to
//                                                 OUTDIR/faceN.rgba
//   gfxprobe texkinds cube-after-2d               binds a 2D texture and then a cube texture on unit 0
//   gfxprobe texkinds array-target OUT            a two-layer 64x64 render-target array cleared through the device;
//                                                 level 0 read back to OUT

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Texture2DArray.h"
#include "Rudi3R/Graphics/Texture3D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Resource/Image.h"

#include "gl_loader.h"

#include <cstdio>
#include <vector>

using namespace Rudi3R;

namespace
{

bool WriteLevel(Texture3D* texture, const std::string& path)
{
    std::vector<unsigned char> bytes(texture->GetDataSize(texture->GetWidth(), texture->GetHeight(),
                                                          texture->GetDepth()));
    return texture->GetData(0, bytes.data()) && WriteBytes(path, bytes.data(), bytes.size());
}

int LoadVolume(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    ResourceCache* cache = args.size() == 4 ? AddResourceCache(probe, args[1]) : nullptr;
    if (!cache || !StartDevice(probe))
        return 2;
    Texture3D* texture = cache->GetResource<Texture3D>(args[2].c_str());
    printf("probe: load %d\n", texture ? 1 : 0);
    if (!texture)
        return 0;
    printf("probe: volume %d %d %d components %u levels %u\n", texture->GetWidth(), texture->GetHeight(),
           texture->GetDepth(), texture->GetComponents(), texture->GetLevels());
    return WriteLevel(texture, args[3]) ? 0 : 1;
}

int VolumeBox(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    if (args.size() != 2 || !StartDevice(probe))
        return 2;
    SharedPtr<Texture3D> texture(new Texture3D(probe.context));
    texture->SetSize(16, 0, 16, Graphics::GetRGBAFormat());
    texture->SetSize(16, 16, 16, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    texture->SetNumLevels(1);
    if (!texture->SetSize(4, 4, 4, Graphics::GetRGBAFormat()))
        return 1;
    std::vector<unsigned char> zeros(4 * 4 * 4 * 4, 0);
    texture->SetData(0, 0, 0, 0, 4, 4, 4, zeros.data());
    std::vector<unsigned char> box(2 * 2 * 2 * 4);
    for (size_t i = 0; i < box.size(); ++i)
        box[i] = (unsigned char)(10 + i);
    texture->SetData(0, 1, 1, 1, 2, 2, 2, box.data());
    texture->SetData(0, 3, 3, 3, 2, 2, 2, box.data());
    return WriteLevel(texture, args[1]) ? 0 : 1;
}

bool WriteArrayLevel(Texture2DArray* texture, const std::string& path)
{
    std::vector<unsigned char> bytes(texture->GetDataSize(texture->GetWidth(), texture->GetHeight()) *
                                     texture->GetLayers());
    return texture->GetData(0, 0, bytes.data()) && WriteBytes(path, bytes.data(), bytes.size());
}

int LoadArray(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    ResourceCache* cache = args.size() == 4 ? AddResourceCache(probe, args[1]) : nullptr;
    if (!cache || !StartDevice(probe))
        return 2;
    Texture2DArray* texture = cache->GetResource<Texture2DArray>(args[2].c_str());
    printf("probe: load %d\n", texture ? 1 : 0);
    if (!texture)
        return 0;
    printf("probe: array %u layers %dx%d components %u\n", texture->GetLayers(), texture->GetWidth(),
           texture->GetHeight(), texture->GetComponents());
    if (!WriteArrayLevel(texture, args[3]))
        return 1;
    // The full-size re-upload from layer0.png applies to uncompressed arrays only.
    if (texture->IsCompressed())
        return 0;
    SharedPtr<Image> first = cache->GetTempResource<Image>("layer0.png");
    unsigned char byte = 0;
    texture->GetData(1, 0, &byte);
    if (!first ||
        !texture->SetData(0, 0, 0, 0, first->GetWidth(), first->GetHeight(), first->GetData()) ||
        !WriteArrayLevel(texture, args[3] + ".again"))
        return 1;
    return 0;
}

int ArrayTarget(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    if (args.size() != 2 || !StartDevice(probe))
        return 2;
    Graphics* graphics = probe.graphics;
    SharedPtr<Texture2DArray> texture(new Texture2DArray(probe.context));
    if (!texture->SetSize(2, 64, 64, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET))
        return 1;
    Phase(probe, "clear");
    graphics->BeginFrame();
    graphics->SetRenderTarget(0, texture->GetRenderSurface());
    graphics->SetDepthStencil((RenderSurface*)nullptr);
    graphics->SetViewport(IntRect(0, 0, 64, 64));
    graphics->Clear(CLEAR_COLOR, Color(0.0f, 1.0f, 0.0f, 1.0f));
    graphics->EndFrame();
    graphics->ResetRenderTargets();
    Phase(probe, "end");
    return WriteArrayLevel(texture, args[1]) ? 0 : 1;
}

// Level 0 of each face to OUTDIR/faceN.bin and every later level to OUTDIR/faceN_L.bin; for a compressed cube on a
// device that keeps it compressed, also GL's own decode of level 0 to OUTDIR/faceN.rgba.
bool WriteFaces(Graphics* graphics, TextureCube* texture, const std::string& folder)
{
    for (unsigned face = 0; face < MAX_CUBEMAP_FACES; ++face)
    {
        for (unsigned level = 0; level < texture->GetLevels(); ++level)
        {
            std::vector<unsigned char> bytes(
                texture->GetDataSize(texture->GetLevelWidth(level), texture->GetLevelHeight(level)));
            std::string name = folder + "/face" + std::to_string(face) +
                               (level ? "_" + std::to_string(level) : std::string()) + ".bin";
            if (!texture->GetData((CubeMapFace)face, level, bytes.data()) ||
                !WriteBytes(name, bytes.data(), bytes.size()))
                return false;
        }
        if (!texture->IsCompressed())
            continue;
        std::vector<unsigned char> rgba((size_t)texture->GetWidth() * texture->GetHeight() * 4);
        graphics->SetTextureForUpdate(texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        graphics->SetTexture(0, nullptr);
        if (!WriteBytes(folder + "/face" + std::to_string(face) + ".rgba", rgba.data(), rgba.size()))
            return false;
    }
    return true;
}

int LoadCube(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    ResourceCache* cache = args.size() == 4 ? AddResourceCache(probe, args[1]) : nullptr;
    if (!cache || !StartDevice(probe))
        return 2;
    TextureCube* texture = cache->GetResource<TextureCube>(args[2].c_str());
    printf("probe: load %d\n", texture ? 1 : 0);
    if (!texture)
        return 0;
    printf("probe: cube %d components %u\n", texture->GetWidth(), texture->GetComponents());
    printf("probe: cube levels %u format 0x%x\n", texture->GetLevels(), texture->GetFormat());
    return WriteFaces(probe.graphics, texture, args[3]) ? 0 : 1;
}

// A two-dimensional texture and then a cube on unit 0: the unit's two-dimensional binding is let go.
int CubeAfter2D(Probe& probe)
{
    if (probe.options.args.size() != 1 || !StartDevice(probe))
        return 2;
    Graphics* graphics = probe.graphics;
    SharedPtr<Texture2D> flat(new Texture2D(probe.context));
    SharedPtr<TextureCube> cube(new TextureCube(probe.context));
    if (!flat->SetSize(4, 4, Graphics::GetRGBAFormat()) || !cube->SetSize(4, Graphics::GetRGBAFormat()))
        return 1;
    graphics->SetTexture(0, nullptr);
    Phase(probe, "units");
    graphics->SetTexture(0, flat);
    graphics->SetTexture(0, cube);
    Phase(probe, "end");
    printf("probe: names 2d %u cube %u\n", flat->GetGPUObjectName(), cube->GetGPUObjectName());
    return 0;
}

struct TextureKindCommand
{
    const char* name;
    int (*run)(Probe& probe);
};

const TextureKindCommand textureKindCommands[] = {
    {"volume", LoadVolume},
    {"volume-box", VolumeBox},
    {"array", LoadArray},
    {"array-target", ArrayTarget},
    {"cube", LoadCube},
    {"cube-after-2d", CubeAfter2D},
};

}

int TextureKinds(Probe& probe)
{
    for (const TextureKindCommand& command : textureKindCommands)
    {
        if (!probe.options.args.empty() && probe.options.args[0] == command.name)
            return command.run(probe);
    }
    fprintf(stderr, "usage: gfxprobe texkinds volume DIR DESCRIPTOR OUT | volume-box OUT | array DIR DESCRIPTOR OUT | "
                    "array-target OUT | cube DIR DESCRIPTOR OUTDIR | cube-after-2d\n");
    return 2;
}
