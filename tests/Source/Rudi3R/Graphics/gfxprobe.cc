// gfxprobe: drives the graphics device on a test-made context the way the mask renderer does, and prints what the
// device reports, for scripts that judge it with outside tools (apitrace, ImageMagick).
//
//   gfxprobe device|buffers [--egl] [--legacy] [--force-gl2] [--size WxH] [--out FILE.png] [--log-level N]
//
// Engine log lines go to standard output as "LEVEL: message"; the probe's own lines start with "probe:". The host
// asks glGetString(GL_RENDERER) (which the engine never asks) as a marker in GL call records.

#include "gfxprobe.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Each flag is printed as 0 or 1 under a fixed name, so a script can match whole lines. Every
// value is read from the device once, while the table is built; a new capability needs only one
// more row.
void PrintCapabilities(Graphics* graphics)
{
    printf("probe: api %s\n", graphics->GetApiName().CString());
    printf("probe: maxbones %u\n", Graphics::GetMaxBones());
    struct
    {
        const char* name;
        bool value;
    } flags[] = {
        {"instancing", graphics->GetInstancingSupport()},
        {"anisotropy", graphics->GetAnisotropySupport()},
        {"dxt", graphics->GetDXTTextureSupport()},
        {"srgb", graphics->GetSRGBSupport()},
        {"srgbwrite", graphics->GetSRGBWriteSupport()},
        {"lightprepass", graphics->GetLightPrepassSupport()},
        {"deferred", graphics->GetDeferredSupport()},
        {"hwshadow", graphics->GetHardwareShadowSupport()},
        {"readabledepth", graphics->GetReadableDepthSupport()},
    };
    for (const auto& flag : flags)
        printf("probe: %s %d\n", flag.name, flag.value ? 1 : 0);
}

// The mask renderer's start-up: context current, external window, SetMode(0, 0), then the frame size.
int Device(Probe& probe)
{
    Graphics* graphics = probe.graphics;
    graphics->SetForceGL2(probe.options.forceGL2);
    // The pointer is only a non-null marker, not a real window handle: the host in main has
    // already made the GL context, and the device is to adopt it.
    graphics->SetExternalWindow((void*)1);
    bool ok = graphics->SetMode(0, 0);
    printf("probe: setmode %d\n", ok ? 1 : 0);
    // A refused start-up is a result to report, not a probe failure. The answer of BeginFrame
    // without a mode is printed and the exit code stays 0.
    if (!ok)
    {
        printf("probe: begin %d\n", graphics->BeginFrame() ? 1 : 0);
        return 0;
    }
    WindowRecord* window = graphics->GetWindow();
    // The frame size goes straight into the window record first, and the second SetMode is then
    // given the values read back from it.
    window->width_ = probe.options.host.width;
    window->height_ = probe.options.host.height;
    ok = graphics->SetMode(window->width_, window->height_);
    printf("probe: setmode %d %dx%d\n", ok ? 1 : 0, graphics->GetWidth(), graphics->GetHeight());
    PrintCapabilities(graphics);

    printf("probe: repeat begin\n");
    // Pushes the line out before the GL calls that it announces.
    fflush(stdout);
    probe.Marker();
    // Asks for the size already set. The markers on both sides let a GL call record show exactly
    // which calls a repeated SetMode makes.
    graphics->SetMode(window->width_, window->height_);
    probe.Marker();
    printf("probe: repeat end\n");

    graphics->BeginFrame();
    // The host clears this red band of 100 rows, not the engine, so the screenshot has known
    // content that depends on no engine drawing code.
    probe.host.ClearRect(0, 0, probe.options.host.width, 100, 1.0f, 0.0f, 0.0f, 1.0f);
    graphics->EndFrame();
    if (!probe.options.out.empty())
    {
        SharedPtr<Image> image(new Image(probe.context));
        // The image is saved only if the screenshot succeeded; either failure gives exit code 1.
        if (!graphics->TakeScreenShot(*image) || !image->SavePNG(probe.options.out.c_str()))
        {
            printf("probe: screenshot failed\n");
            return 1;
        }
    }
    return 0;
}

// The byte pattern the buffer phases write: byte i of a pattern with seed s is (s + 7 i) mod 256.
std::vector<unsigned char> Pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    // The cast keeps the low byte. With seed 5 the bytes run 5, 12, 19 and so on, and byte 36 is 5
    // + 252 = 257, which wraps to 1. As 7 is odd, 256 bytes pass before the pattern repeats.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (unsigned char)(seed + 7 * i);
    return bytes;
}

}

// The entry point is looked up through the host at each call, so the host must have been created
// first. The returned string is dropped, because only the call itself matters.
void Probe::Marker() const
{
    ((const GLubyte* (*)(GLenum))host.GetProc("glGetString"))(GL_RENDERER);
}

// False means that either SetMode failed. The force-GL2 option is not applied here; Device, which
// does its own start-up, sets it before its first SetMode.
bool StartDevice(Probe& probe)
{
    Graphics* graphics = probe.graphics;
    graphics->SetExternalWindow((void*)1);
    if (!graphics->SetMode(0, 0))
        return false;
    graphics->GetWindow()->width_ = probe.options.host.width;
    graphics->GetWindow()->height_ = probe.options.host.height;
    return graphics->SetMode(probe.options.host.width, probe.options.host.height);
}

ResourceCache* AddResourceCache(Probe& probe, const std::string& folder)
{
    Context* context = probe.context;
    // The file system is registered before the cache that reads folders. Both are handed to the
    // context, so the caller must not delete the returned pointer.
    context->RegisterSubsystem(new FileSystem(context));
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    // An empty name skips AddResourceDir and still returns the cache. When the folder cannot be
    // added the result is null, but the cache stays registered.
    return folder.empty() || cache->AddResourceDir(folder.c_str(), 0) ? cache : nullptr;
}

SharedPtr<Geometry> QuadGeometry(Context* context, const void* vertices, const PODVector<VertexElement>& elements)
{
    // Both triangles share the edge from 0 to 2, so the four vertices must be given in order
    // around the outline.
    const unsigned short indices[] = {0, 2, 1, 0, 3, 2};
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetShadowed(true);
    vb->SetSize(4, elements);
    // No byte count is passed: the caller's data must hold four whole vertices of the given
    // layout.
    vb->SetData(vertices);
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetShadowed(true);
    // False selects 16-bit indices, matching the unsigned short array above.
    ib->SetSize(6, false);
    ib->SetData(indices);
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, 6);
    return geometry;
}

bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    // A file that did not open and a short write both give false. Opening with "wb" empties an
    // existing file, so after a short write the old content is gone.
    bool ok = f && fwrite(data, 1, size, f) == size;
    if (f)
        fclose(f);
    return ok;
}

void Phase(Probe& probe, const char* name)
{
    printf("probe: phase %s\n", name);
    probe.Marker();
}

namespace
{

// Vertex and index buffer uploads, locks, a discarding partial write and a device loss with a write while lost.
int Buffers(Probe& probe)
{
    if (!StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;
    // Three, three and two floats make 32 bytes per vertex. The 64-byte patterns below therefore
    // cover two vertices and the 128-byte ones all four.
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));

    SharedPtr<VertexBuffer> plain(new VertexBuffer(probe.context));
    Phase(probe, "create");
    plain->SetSize(4, elements);

    Phase(probe, "lock");
    std::vector<unsigned char> lockBytes = Pattern(64, 5);
    // Vertices 1 and 2, which are bytes 32 to 95 of the buffer. The pointer is for use only until
    // Unlock.
    void* locked = plain->Lock(1, 2);
    memcpy(locked, lockBytes.data(), lockBytes.size());
    plain->Unlock();

    Phase(probe, "discard");
    std::vector<unsigned char> partBytes = Pattern(64, 11);
    // Writes vertices 0 and 1 of four with the discard flag set, so the range is smaller than the
    // buffer it discards.
    plain->SetDataRange(partBytes.data(), 0, 2, true);

    Phase(probe, "shadowed");
    SharedPtr<VertexBuffer> shadowed(new VertexBuffer(probe.context));
    shadowed->SetShadowed(true);
    shadowed->SetSize(4, elements);
    std::vector<unsigned char> before = Pattern(128, 17);
    shadowed->SetData(before.data());

    Phase(probe, "loss");
    graphics->Release(false, false);
    // Another seed than the 17 used before the loss, so the bytes uploaded at the reset tell which
    // of the two writes was kept.
    std::vector<unsigned char> whileLost = Pattern(128, 23);
    shadowed->SetData(whileLost.data());

    Phase(probe, "reset");
    // Other arguments than the current size: the same size would return before restoring.
    bool restored = graphics->SetMode(graphics->GetWidth() / 2, graphics->GetHeight() / 2);
    printf("probe: restored %d %dx%d\n", restored ? 1 : 0, graphics->GetWidth(), graphics->GetHeight());
    // The two buffers differ in having a CPU copy to restore from, so their flags are printed side
    // by side.
    printf("probe: datalost plain %d shadowed %d\n", plain->IsDataLost() ? 1 : 0, shadowed->IsDataLost() ? 1 : 0);

    Phase(probe, "index");
    SharedPtr<IndexBuffer> indices(new IndexBuffer(probe.context));
    indices->SetShadowed(true);
    indices->SetSize(6, false);
    const unsigned short values[6] = {7, 3, 9, 0, 1, 2};
    indices->SetData(values);
    unsigned minVertex = 0, vertexCount = 0;
    // Only the first three indices count: 7, 3 and 9 span vertices 3 to 9, seven in all. Reading
    // the last three as well would pull the minimum down to 0.
    bool ok = indices->GetUsedVertexRange(0, 3, minVertex, vertexCount);
    printf("probe: usedrange %d %u %u\n", ok ? 1 : 0, minVertex, vertexCount);
    Phase(probe, "end");
    return 0;
}

// What run returns becomes the exit code of the process.
struct Command
{
    const char* name;
    int (*run)(Probe& probe);
};

const Command commands[] = {
    {"device", Device},
    {"buffers", Buffers},
    {"shaders", Shaders},
    {"textures", Textures},
    {"scene", Scene},
    {"rays", Rays},
    {"material", Materials},
    {"occlusion", Occlusion},
    {"samples", Samples},
    {"precache", Precache},
    {"debug", Debug},
    {"model", Models},
    {"anim", Animations},
    {"matfile", MaterialFiles},
    {"texkinds", TextureKinds},
    {"pools", Pools},
    {"mask", Mask},
    {"skin", Skin},
    {"controller", Controller},
};

// Options and plain words may mix in any order after the command. An option that needs a value but
// comes last matches no branch with a value and is refused as unknown. Only a leading "--" marks
// an option, so a word such as "-0.5" is kept as an argument.
bool ParseOptions(int argc, char** argv, ProbeOptions& options)
{
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--egl")
            options.host.egl = true;
        else if (arg == "--legacy")
            options.host.legacy = true;
        else if (arg == "--looped")
            options.looped = true;
        else if (arg == "--force-gl2")
            options.forceGL2 = true;
        else if (arg == "--size" && hasValue)
        {
            // Both numbers must be read, so "640" alone is refused, and each side must lie in 1 to
            // 4096.
            if (sscanf(argv[++i], "%dx%d", &options.host.width, &options.host.height) != 2 ||
                options.host.width < 1 || options.host.height < 1 || options.host.width > 4096 ||
                options.host.height > 4096)
                return false;
        }
        else if (arg == "--out" && hasValue)
            options.out = argv[++i];
        else if (arg == "--shader" && hasValue)
            options.shader = argv[++i];
        else if (arg == "--defines" && hasValue)
            options.defines = argv[++i];
        else if (arg == "--file" && hasValue)
            options.file = argv[++i];
        else if (arg == "--resources" && hasValue)
            options.resources = argv[++i];
        else if (arg == "--frames" && hasValue)
        {
            // Text that is not a number becomes 0 in atoi and fails the range check.
            options.frames = atoi(argv[++i]);
            if (options.frames < 1 || options.frames > 10000)
                return false;
        }
        else if (arg == "--log-level" && hasValue)
            options.logLevel = atoi(argv[++i]);
        else if (arg.compare(0, 2, "--") != 0)
            options.args.push_back(arg);
        else
            return false;
    }
    return true;
}

}

int main(int argc, char** argv)
{
    const Command* command = nullptr;
    for (const Command& entry : commands)
    {
        if (argc > 1 && strcmp(argv[1], entry.name) == 0)
            command = &entry;
    }
    Probe probe;
    // Options are parsed only once the command is known; either failure ends with exit code 2,
    // before any GL context is made.
    if (!command || !ParseOptions(argc, argv, probe.options))
    {
        fprintf(stderr, "usage: gfxprobe device|buffers|shaders|textures|scene|rays|material|occlusion|samples|precache|model|anim|matfile|texkinds|pools|mask|skin|controller [--egl] [--legacy] [--force-gl2] [--size WxH] [--out FILE.png|DIR] "
                        "[--log-level N]\n");
        return 2;
    }
    // Line buffering keeps output in order when it goes to a pipe or file. It has to be set before
    // anything is written to standard output.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!probe.host.Create(probe.options.host))
    {
        fprintf(stderr, "gfxprobe: %s\n", probe.host.Error().c_str());
        return 1;
    }

    int result;
    {
        probe.context = new Context();
        SharedPtr<Log> log(new Log(probe.context));
        // The log is registered before the device is created, so messages from the device's
        // construction can reach it.
        probe.context->RegisterSubsystem(log);
        log->SetLevel(probe.options.logLevel);
        log->SetTimeStamp(false);
        // Errors go to standard output too, in order with the rest.
        log->SetQuiet(false);
        probe.graphics = new Graphics(probe.context);
        probe.context->RegisterSubsystem(probe.graphics);
        result = command->run(probe);
        // The device goes first and the context last. The host is a member of probe and outlives
        // this block, so the GL context still exists during the teardown.
        probe.graphics.Reset();
        log.Reset();
        probe.context.Reset();
    }
    return result;
}
