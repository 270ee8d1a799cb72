// gfxprobe textures: the mask renderer's texture traffic. Three camera planes (Y 640x480, U and V 320x240, one
// level, clamped, dynamic, luminance) uploaded by region every frame and Y read back; a 640x480 RGBA render target
// cleared and read back (with its automatic depth-stencil) and a 1024x1024 one (none); then the textures of the
// resource folder given by --resources: Textures/Test.png, Textures/Other.png and Textures/Alpha.dds, each level 0
// read back. Files read back go to the folder given by --out.

#include "gfxprobe.h"

#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <cstdio>
#include <vector>

using namespace Rudi3R;

namespace
{

// Returns true only when every byte was written and the close succeeded. The folder must already
// exist, since fopen creates no directories.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so the handle is released even after a short write, and
    // a failed final flush still counts as an error.
    return fclose(f) == 0 && ok;
}

// Fetches level 0 into a buffer sized from the texture's full dimensions. If GetData fails, the &&
// stops before WriteFile, so no output file is created or truncated.
bool ReadBack(Texture2D* texture, const std::string& path)
{
    std::vector<unsigned char> bytes(texture->GetDataSize(texture->GetWidth(), texture->GetHeight()));
    return texture->GetData(0, bytes.data()) && WriteFile(path, bytes);
}

// Accepts null, so a resource that failed to load still leaves a line in the output.
void PrintTexture(const char* name, Texture2D* texture)
{
    if (!texture)
    {
        printf("probe: texture %s missing\n", name);
        return;
    }
    printf("probe: texture %s %dx%d levels %u format 0x%x filter %d address %d %d\n", name, texture->GetWidth(),
           texture->GetHeight(), texture->GetLevels(), texture->GetFormat(), texture->GetFilterMode(),
           texture->GetAddressMode(COORD_U), texture->GetAddressMode(COORD_V));
}

}

int Textures(Probe& probe)
{
    Context* context = probe.context;
    ResourceCache* cache = AddResourceCache(probe, probe.options.resources);
    if (!cache || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;
    const std::string out = probe.options.out.empty() ? "." : probe.options.out;

    Phase(probe, "planes");
    // Each plane keeps its CPU bytes beside its texture, so the last upload is still at hand for
    // comparison after the frame loop.
    struct Plane
    {
        const char* name;
        int width;
        int height;
        SharedPtr<Texture2D> texture;
        std::vector<unsigned char> bytes;
    } planes[] = {{"src_frame_y", 640, 480, {}, {}}, {"src_frame_u", 320, 240, {}, {}}, {"src_frame_v", 320, 240, {}, {}}};
    for (Plane& plane : planes)
    {
        plane.texture = new Texture2D(context);
        plane.texture->SetName(plane.name);
        plane.texture->SetNumLevels(1);
        plane.texture->SetAddressMode(COORD_U, ADDRESS_CLAMP);
        plane.texture->SetAddressMode(COORD_V, ADDRESS_CLAMP);
        cache->AddManualResource(plane.texture);
        plane.texture->SetSize(plane.width, plane.height, Graphics::GetLuminanceFormat(), TEXTURE_DYNAMIC);
        // Luminance takes one byte per pixel: 307200 bytes for Y and 76800 each for U and V.
        plane.bytes.resize((size_t)plane.width * plane.height);
    }
    for (int frame = 0; frame < probe.options.frames; ++frame)
    {
        for (Plane& plane : planes)
        {
            // The pattern wraps at 256 and shifts by 31 per frame, so a stale upload shows up. In
            // Y, frame 0 starts 128, 135 (640 wraps to 128) and frame 1 starts at 159. U and V
            // have equal widths and so get identical bytes.
            for (size_t i = 0; i < plane.bytes.size(); ++i)
                plane.bytes[i] = (unsigned char)(frame * 31 + i * 7 + plane.width);
            plane.texture->SetData(0, 0, 0, plane.width, plane.height, plane.bytes.data());
            // The frame's draw samples the planes.
            graphics->SetTexture(0, plane.texture);
            graphics->SetTexture(0, nullptr);
        }
    }
    Phase(probe, "readback");
    // planes[0].bytes still holds the last frame's pattern, so the two files can be compared byte
    // for byte.
    if (!ReadBack(planes[0].texture, out + "/y_read.bin") || !WriteFile(out + "/y_written.bin", planes[0].bytes))
        return 1;

    Phase(probe, "target");
    SharedPtr<Texture2D> target(new Texture2D(context));
    target->SetSize(640, 480, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    graphics->SetRenderTarget(0, target);
    // The cast selects the RenderSurface overload for the null argument.
    graphics->SetDepthStencil((RenderSurface*)nullptr);
    printf("probe: depthstencil %d\n", graphics->GetDepthStencil() ? 1 : 0);
    graphics->SetViewport(IntRect(0, 0, 640, 480));
    // In 8-bit channels this colour is 51, 102, 153, 255, the value expected in every pixel of
    // target.rgba because the viewport covers the whole target.
    graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH, Color(0.2f, 0.4f, 0.6f, 1.0f));
    // The target is unbound before its pixels are read.
    graphics->ResetRenderTargets();
    printf("probe: target bytes %u\n", target->GetDataSize(640, 480));
    if (!ReadBack(target, out + "/target.rgba"))
        return 1;

    Phase(probe, "large");
    SharedPtr<Texture2D> large(new Texture2D(context));
    large->SetSize(1024, 1024, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    graphics->SetRenderTarget(0, large);
    graphics->SetDepthStencil((RenderSurface*)nullptr);
    // The printed flag is this phase's whole result; nothing is cleared or read back.
    printf("probe: large depthstencil %d\n", graphics->GetDepthStencil() ? 1 : 0);
    graphics->ResetRenderTargets();

    Phase(probe, "files");
    struct
    {
        const char* name;
        const char* file;
    } files[] = {{"png", "Textures/Test.png"}, {"default", "Textures/Other.png"}, {"dds", "Textures/Alpha.dds"}};
    for (const auto& f : files)
    {
        // An absent file is skipped silently, whereas one that exists but does not load is printed
        // as missing. Neither ends the run; only a failed read-back does.
        if (!cache->Exists(f.file))
            continue;
        Texture2D* texture = cache->GetResource<Texture2D>(f.file);
        PrintTexture(f.name, texture);
        if (texture && !ReadBack(texture, out + "/" + f.name + "_level0.bin"))
            return 1;
    }

    Phase(probe, "end");
    // The cache pointer must not be used after this. The plane textures stay alive until return
    // through their own SharedPtrs.
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}
