// gfxprobe shaders: selects a shader pair from the fixture folder, writes a material colour and clears (which
// uploads the dirty constant buffers), then selects a pair whose pixel stage does not compile, twice.

#include "gfxprobe.h"

#include "Rudi3R/Graphics/ShaderProgram.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <cstdio>

using namespace Rudi3R;

int Shaders(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;
    printf("probe: api %s\n", graphics->GetApiName().CString());

    Phase(probe, "select");
    const char* name = probe.options.shader.c_str();
    const char* defines = probe.options.defines.c_str();
    graphics->SetShaders(graphics->GetShader(VS, name, defines), graphics->GetShader(PS, name, defines));
    printf("probe: program %d\n", graphics->GetShaderProgram() ? 1 : 0);

    Phase(probe, "parameter");
    graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(0.2f, 0.4f, 0.6f, 1.0f));
    graphics->Clear(CLEAR_COLOR);

    Phase(probe, "broken");
    graphics->SetShaders(graphics->GetShader(VS, "Broken", ""), graphics->GetShader(PS, "Broken", ""));
    printf("probe: program %d\n", graphics->GetShaderProgram() ? 1 : 0);

    Phase(probe, "retry");
    graphics->SetShaders(nullptr, nullptr);
    graphics->SetShaders(graphics->GetShader(VS, "Broken", ""), graphics->GetShader(PS, "Broken", ""));

    Phase(probe, "end");
    graphics->SetShaders(nullptr, nullptr);
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}
