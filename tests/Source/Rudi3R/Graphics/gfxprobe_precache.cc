// gfxprobe precache: shader precache files.
//
//   precache dump --file NAME --out DATA [--frames N]   records into DATA/shadercache/NAME while four shader pairs
//                                                        draw N frames (each pair drawn twice a frame)
//   precache load --file PATH                            compiles the list at PATH, then draws the four pairs once
//   precache table --out DATA                            the recording cases, one phase each, for the script to
//                                                        judge by the files they leave
//
// The four pairs are variations of the fixture shader "Flat"; the script marks phases in the GL call record.

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <cstdio>

using namespace Rudi3R;

namespace
{

// Checks that shader pairs used while drawing are recorded to a list file, and that such a list
// can be compiled before drawing. Precache picks one of three runs by the first argument. Dump and
// Load draw the same table of pairs through BeginDraw, DrawPair and EndDraw, sharing a small
// target and quad held in a Frame. Table draws nothing: it makes pairs current between beginning
// and ending a recording. Shaders and the Frame are released before the resource cache is removed.
struct PairDefines
{
    const char* vs;
    const char* ps;
};

// The entries combine three vertex variations with two pixel variations. The plain vertex shader
// appears with both pixel shaders, so a recorder has to tell pairs apart, not single shaders.
const PairDefines PAIRS[] = {{"", ""}, {"DIFFMAP", "DIFFMAP"}, {"", "DIFFMAP"}, {"VERTEXCOLOR", ""}};

struct Frame
{
    SharedPtr<Texture2D> target;
    SharedPtr<Geometry> quad;
};

// Makes the target and quad on the first call and reuses them afterwards; they are made together,
// so testing the target covers both. On false no frame was begun, and callers return without
// EndDraw.
bool BeginDraw(Probe& probe, Frame& frame)
{
    Graphics* graphics = probe.graphics;
    if (!frame.target)
    {
        frame.target = new Texture2D(probe.context);
        frame.target->SetSize(64, 64, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
        frame.quad = Quad(probe.context, 0, 0, 640, 480, 0.5f);
    }
    if (!graphics->BeginFrame())
        return false;
    graphics->SetRenderTarget(0, frame.target);
    graphics->SetViewport(IntRect(0, 0, 64, 64));
    graphics->SetCullMode(CULL_NONE);
    return true;
}

void DrawPair(Probe& probe, Frame& frame, const PairDefines& pair)
{
    Graphics* graphics = probe.graphics;
    graphics->SetShaders(graphics->GetShader(VS, "Flat", pair.vs), graphics->GetShader(PS, "Flat", pair.ps));
    // Set after SetShaders, as the parameter belongs to the pair that is current.
    graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(1.0f, 0.5f, 0.25f, 1.0f));
    frame.quad->Draw(graphics);
}

void EndDraw(Probe& probe)
{
    probe.graphics->EndFrame();
    probe.graphics->ResetRenderTargets();
}

int Dump(Probe& probe, Frame& frame)
{
    Graphics* graphics = probe.graphics;
    // The folder is set before the recording begins, because the file name is relative to it.
    graphics->SetDataFolder(probe.options.out.c_str());
    graphics->BeginDumpShaders(probe.options.file.c_str());
    for (int i = 0; i < probe.options.frames; ++i)
    {
        if (!BeginDraw(probe, frame))
            return 1;
        // Repeats must not add entries: with 3 frames pairs are made current 24 times, yet only 4
        // are distinct.
        for (int twice = 0; twice < 2; ++twice)
        {
            for (const PairDefines& pair : PAIRS)
                DrawPair(probe, frame, pair);
        }
        EndDraw(probe);
    }
    graphics->EndDumpShaders();
    return 0;
}

int Load(Probe& probe, Frame& frame)
{
    // Compiling and drawing get separate phases, so the GL record shows whether the draws still
    // had to build shaders.
    Phase(probe, "precache");
    File list(probe.context, probe.options.file.c_str());
    if (!list.IsOpen())
        return 1;
    probe.graphics->PrecacheShaders(list);
    Phase(probe, "draw");
    if (!BeginDraw(probe, frame))
        return 1;
    for (const PairDefines& pair : PAIRS)
        DrawPair(probe, frame, pair);
    EndDraw(probe);
    return 0;
}

/// Makes a pair current from a clean state, so that the device records it.
void Select(Graphics* graphics, ShaderVariation* vs, ShaderVariation* ps)
{
    // Matters when the wanted pair is already current, as in the "equal" phase, where the same
    // pair is selected twice running and could otherwise pass as no change.
    graphics->SetShaders(nullptr, nullptr);
    graphics->SetShaders(vs, ps);
}

int Table(Probe& probe)
{
    Graphics* graphics = probe.graphics;
    // All variations are fetched before the first recording begins, so the phases below differ
    // only in what they select.
    ShaderVariation* plainVS = graphics->GetShader(VS, "Flat", "");
    ShaderVariation* plainPS = graphics->GetShader(PS, "Flat", "");
    ShaderVariation* mapVS = graphics->GetShader(VS, "Flat", "DIFFMAP");
    ShaderVariation* mapPS = graphics->GetShader(PS, "Flat", "DIFFMAP");

    Phase(probe, "unset");
    // Begins a recording while this run has set no data folder; the phases after it all have one.
    graphics->BeginDumpShaders("unset.xml");
    graphics->SetDataFolder(probe.options.out.c_str());

    Phase(probe, "empty");
    graphics->BeginDumpShaders("empty.xml");
    graphics->EndDumpShaders();

    Phase(probe, "null");
    graphics->BeginDumpShaders("null.xml");
    // Selects each half of a pair alone, with the other stage null.
    Select(graphics, plainVS, nullptr);
    Select(graphics, nullptr, plainPS);
    graphics->EndDumpShaders();

    Phase(probe, "equal");
    graphics->BeginDumpShaders("equal.xml");
    Select(graphics, plainVS, mapPS);
    Select(graphics, plainVS, mapPS);
    // Variations made again with the same names and defines, as after a reload: other objects, the same entry.
    Shader* owner = plainVS->GetOwner();
    SharedPtr<ShaderVariation> againVS(new ShaderVariation(owner, VS));
    againVS->SetName(plainVS->GetName());
    againVS->SetDefines(plainVS->GetDefines());
    SharedPtr<ShaderVariation> againPS(new ShaderVariation(owner, PS));
    againPS->SetName(mapPS->GetName());
    againPS->SetDefines(mapPS->GetDefines());
    Select(graphics, againVS, againPS);
    // The device lets go of the two variations before they are released, and the recording ends
    // only after that, so its entries cannot rely on these objects still existing.
    graphics->SetShaders(nullptr, nullptr);
    againVS.Reset();
    againPS.Reset();
    graphics->EndDumpShaders();

    Phase(probe, "merge");
    graphics->BeginDumpShaders("other.xml");
    Select(graphics, plainVS, plainPS);
    Select(graphics, mapVS, mapPS);
    graphics->EndDumpShaders();

    Phase(probe, "refused");
    graphics->BeginDumpShaders("kept.xml");
    // These names are tried while "kept.xml" is being recorded. In "a/../../x.xml" one step goes
    // down and two go up, which ends one level above the folder.
    for (const char* name : {"/tmp/gfxprobe_precache_absolute.xml", "../x.xml", "a/../../x.xml", "", "sub/",
                             "line\nbreak.xml", "out/linked.xml"})
        graphics->BeginDumpShaders(name);
    // Selected after the refused names, so this pair shows whether the recording of "kept.xml" is
    // still running.
    Select(graphics, plainVS, plainPS);
    graphics->EndDumpShaders();

    Phase(probe, "twice");
    graphics->BeginDumpShaders("twice.xml");
    Select(graphics, plainVS, plainPS);
    // Begins the same file again with no end between, one pair selected before and another after.
    graphics->BeginDumpShaders("twice.xml");
    Select(graphics, mapVS, mapPS);
    graphics->EndDumpShaders();

    Phase(probe, "nested");
    graphics->BeginDumpShaders("sub/nested.xml");
    Select(graphics, mapVS, plainPS);
    graphics->EndDumpShaders();

    Phase(probe, "unwritable");
    graphics->BeginDumpShaders("folder.xml");
    Select(graphics, plainVS, plainPS);
    graphics->EndDumpShaders();

    Phase(probe, "end");
    graphics->SetShaders(nullptr, nullptr);
    return 0;
}

}

// Returns 2 when the mode is missing or unknown, 1 when a step fails and 0 on success.
int Precache(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 1;
    // The conditional yields a temporary string whose life the reference extends, so it stays
    // valid through the comparisons. With no arguments it is empty and matches no mode.
    const std::string& what = probe.options.args.empty() ? std::string() : probe.options.args[0];
    Frame frame;
    int result = 2;
    if (what == "dump")
        result = Dump(probe, frame);
    else if (what == "load")
        result = Load(probe, frame);
    else if (what == "table")
        result = Table(probe);
    probe.graphics->SetShaders(nullptr, nullptr);
    // Drops the target and quad while the device and cache are still in place.
    frame = Frame();
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return result;
}
