// gfxprobe material: techniques and materials as the render pipeline would see them.
//   material technique FILE   the passes of a technique file (by resource name under --resources) and of its clone
//                             with the suffix "_x", one line each;
//   material defaults         the default parameters in order with the parameter hash, then the hash of the same set
//                             in reverse order and of a set with one value changed;
//   material animate          "MatDiffColor" from (0, 0, 0, 1) to (1, 1, 1, 1) over 1 s, played once by ten
//                             "Update" events of 0.1 s; after each, the value, the records left, the subscription
//                             and the centre pixel of a full-target quad drawn with the material's colour.

#include "gfxprobe.h"

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"

#include <cstdio>
#include <vector>

using namespace Rudi3R;

namespace
{

// The label is "pass" or "clone", and the fields are otherwise the same, so the two lists can be
// compared line by line. Modes are printed as their enum numbers, and an empty define list leaves
// nothing behind its equals sign.
void PrintPass(const char* what, const Pass* pass)
{
    printf("probe: %s %u %s vs=%s vsdefines=%s ps=%s psdefines=%s blend=%d cull=%d depthtest=%d lighting=%d "
           "depthwrite=%d alphamask=%d\n",
           what, pass->GetIndex(), pass->GetName().CString(), pass->GetVertexShader().CString(),
           pass->GetVertexShaderDefines().CString(), pass->GetPixelShader().CString(),
           pass->GetPixelShaderDefines().CString(), pass->GetBlendMode(), pass->GetCullMode(),
           pass->GetDepthTestMode(), pass->GetLightingMode(), pass->GetDepthWrite() ? 1 : 0,
           pass->GetAlphaMask() ? 1 : 0);
}

int TechniqueFile(Probe& probe, const char* name)
{
    ResourceCache* cache = AddResourceCache(probe, probe.options.resources);
    if (!cache)
        return 1;
    Technique* tech = cache->GetResource<Technique>(name);
    if (!tech)
        return 1;
    for (Pass* pass : tech->GetPasses())
        PrintPass("pass", pass);
    // The clone is held here by a shared pointer, which keeps its passes alive through the loop
    // below.
    SharedPtr<Technique> clone = tech->Clone("Clone", "_x");
    for (Pass* pass : clone->GetPasses())
        PrintPass("clone", pass);
    return 0;
}

// Prints the parameters in the map's own iteration order, each with its name hash as eight hex
// digits, and then the one hash over the whole set. Defaults calls it three times under different
// labels.
void PrintParameters(const char* what, const Material* material)
{
    const HashMap<StringHash, MaterialShaderParameter>& parameters = material->GetShaderParameters();
    for (HashMap<StringHash, MaterialShaderParameter>::ConstIterator i = parameters.Begin(); i != parameters.End();
         ++i)
        printf("probe: %s param %s %08x %s\n", what, i->second_.name_.CString(), i->first_.Value(),
               i->second_.value_.ToString().CString());
    printf("probe: %s hash %u\n", what, material->GetShaderParameterHash());
}

int Defaults(Probe& probe)
{
    // Without a renderer the default technique comes from the cache.
    if (!AddResourceCache(probe, RUDI3R_ASSETS))
        return 1;
    SharedPtr<Material> material(new Material(probe.context));
    Technique* tech = material->GetTechnique(0);
    // A material without a technique is reported as "-" with 0 passes instead of ending the run.
    printf("probe: technique %s passes %u occlusion %d\n", tech ? tech->GetName().CString() : "-",
           tech ? tech->GetNumPasses() : 0, material->GetOcclusion() ? 1 : 0);
    PrintParameters("defaults", material);

    // A copy in a vector, because the map is walked forwards with iterators while the reversed set
    // below needs access by index.
    Vector<MaterialShaderParameter> records;
    const HashMap<StringHash, MaterialShaderParameter>& parameters = material->GetShaderParameters();
    for (HashMap<StringHash, MaterialShaderParameter>::ConstIterator i = parameters.Begin(); i != parameters.End();
         ++i)
        records.Push(i->second_);
    // A new material already has the default parameters. They are all removed first, so that the
    // set is built up from nothing in the reverse order.
    SharedPtr<Material> reversed(new Material(probe.context));
    for (const MaterialShaderParameter& record : records)
        reversed->RemoveShaderParameter(record.name_);
    // The test comes before the decrement: three records visit 2, 1, 0 and no records visit
    // nothing. A condition of i >= 0 would always hold for an unsigned index.
    for (unsigned i = records.Size(); i-- > 0;)
        reversed->SetShaderParameter(records[i].name_, records[i].value_);
    PrintParameters("reversed", reversed);

    // Done on the first material, which the reversed one did not touch, so this set differs from
    // the printed defaults in this value alone.
    material->SetShaderParameter("roughness", 0.25f);
    PrintParameters("changed", material);
    return 0;
}

int Animate(Probe& probe)
{
    Context* context = probe.context;
    ResourceCache* cache = AddResourceCache(probe, SHADER_FIXTURES);
    // Two resource directories are needed: the fixtures for the shaders and the assets for the
    // material's default technique.
    if (!cache || !cache->AddResourceDir(RUDI3R_ASSETS, 1) || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;
    const int size = 32;
    SharedPtr<Texture2D> target(new Texture2D(context));
    target->SetSize(size, size, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    SharedPtr<Geometry> quad = Quad(context, 0, 0, 640, 480, 0.5f);
    ShaderVariation* vs = graphics->GetShader(VS, "Flat", "");
    ShaderVariation* ps = graphics->GetShader(PS, "Flat", "");

    SharedPtr<Material> material(new Material(context));
    SharedPtr<ValueAnimation> animation(new ValueAnimation(context));
    animation->SetKeyFrame(0.0f, Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    animation->SetKeyFrame(1.0f, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    material->SetShaderParameterAnimation("MatDiffColor", animation, WM_ONCE);
    // Printed before any event is sent, as the starting point for the "subscribed" column of the
    // steps.
    printf("probe: attached subscribed %d\n", material->IsSubscribed() ? 1 : 0);

    std::vector<unsigned char> pixels(target->GetDataSize(size, size));
    // Ten steps of 0.1 s reach the last key at 1 s. With linear interpolation step 5 gives a value
    // near 0.5 and so a pixel near 128.
    for (int step = 1; step <= 10; ++step)
    {
        // The event goes out before the frame is drawn, so that the pixel and the value printed
        // for a step both show the animation after that step.
        VariantMap& eventData = context->GetEventDataMap();
        eventData[Update::P_TIMESTEP] = 0.1f;
        graphics->SendEvent(E_UPDATE, eventData);

        // As the pipeline uploads a material: every parameter, by name hash.
        if (!graphics->BeginFrame())
            return 1;
        graphics->SetRenderTarget(0, target);
        graphics->SetDepthStencil((RenderSurface*)nullptr);
        graphics->SetViewport(IntRect(0, 0, size, size));
        // Clears to mid grey, so a quad that was not drawn would leave about 128 at step 1, where
        // the animated colour gives about 26.
        graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH, Color(0.5f, 0.5f, 0.5f, 1.0f));
        graphics->SetCullMode(CULL_NONE);
        // No depth buffer is bound, and the quad is to pass whatever its depth.
        graphics->SetDepthTest(CMP_ALWAYS);
        graphics->SetShaders(vs, ps);
        // Fetched anew in each step, after the event, so the upload carries the current animated
        // value.
        const HashMap<StringHash, MaterialShaderParameter>& parameters = material->GetShaderParameters();
        for (HashMap<StringHash, MaterialShaderParameter>::ConstIterator i = parameters.Begin();
             i != parameters.End(); ++i)
            graphics->SetShaderParameter(i->first_, i->second_.value_);
        quad->Draw(graphics);
        graphics->EndFrame();
        graphics->ResetRenderTargets();
        // The read-back waits until the frame has ended and the target is no longer bound.
        if (!target->GetData(0, pixels.data()))
            return 1;
        // Four bytes per pixel, row by row: pixel (16, 16) of the 32x32 target starts at byte (16
        // * 32 + 16) * 4 = 2112.
        const unsigned char* centre = &pixels[((size / 2) * size + size / 2) * 4];
        Vector4 value = material->GetShaderParameter("MatDiffColor").GetVector4();
        // The "records" column is 1 while the material still has an animation for this parameter
        // and 0 once it is gone; it is not a count.
        printf("probe: step %d value %.9g %.9g %.9g %.9g records %d subscribed %d pixel %u %u %u %u\n", step,
               value.x_, value.y_, value.z_, value.w_, material->GetShaderParameterAnimation("MatDiffColor") ? 1 : 0,
               material->IsSubscribed() ? 1 : 0, centre[0], centre[1], centre[2], centre[3]);
    }
    // Unbinds the shaders, which came from the cache, before the cache is removed from the
    // context.
    graphics->SetShaders(nullptr, nullptr);
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}

}

int Materials(Probe& probe)
{
    // Both branches of the conditional yield a temporary string, and binding it to a const
    // reference keeps it alive to the end of the function.
    const std::string& what = probe.options.args.empty() ? std::string() : probe.options.args[0];
    // The command word counts as an argument, so 2 means exactly one NAME. The other two commands
    // ignore extra words, while "technique" with a wrong count falls through to the usage text and
    // returns 2.
    if (what == "technique" && probe.options.args.size() == 2)
        return TechniqueFile(probe, probe.options.args[1].c_str());
    if (what == "defaults")
        return Defaults(probe);
    if (what == "animate")
        return Animate(probe);
    fprintf(stderr, "usage: gfxprobe material technique NAME --resources DIR | defaults | animate\n");
    return 2;
}
