/*
 * Turns an XML technique description into numbered passes and keeps the process-wide table that
 * gives each pass name its number. Loading reads the root's shader defaults, obtains one pass per
 * named element through CreatePass and writes shaders and render state into it; a lookup by name
 * goes through the table to a slot of passes_. The table is filled with the built-in names on
 * first use, so the static pass numbers mean something only after a name has been registered or
 * looked up. Numbers are shared by all techniques, which is why a technique's vector can hold null
 * slots.
 */
#include "Rudi3R/Graphics/Technique.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/XMLFile.h"

namespace Rudi3R
{

// BeginLoad casts the position of a name straight to CullMode, so the order here must follow the
// enum. The three names take 0 to 2, which leaves 3 free for CULL_FROM_MATERIAL.
const char* cullModeNames[] = {"none", "ccw", "cw", nullptr};
// Also cast by position: a name inserted in the middle would shift the blend mode of those after
// it.
const char* blendModeNames[] = {"replace",      "add",      "multiply",      "alpha", "addalpha", "premulalpha",
                                "invdestalpha", "subtract", "subtractalpha", nullptr};

namespace
{

// Positions are cast to CompareMode. The word "false" is not listed because BeginLoad handles it
// before searching.
const char* compareModeNames[] = {"always",  "equal",        "notequal", "less", "lessequal",
                                  "greater", "greaterequal", nullptr};
// Matches PassLightingMode by position: unlit 0, pervertex 1, perpixel 2.
const char* lightingModeNames[] = {"unlit", "pervertex", "perpixel", nullptr};

/// The built-in passes, registered together on the first lookup, with the variables that hold their numbers.
struct BuiltInPass
{
    // Must be lower case, since lookups lower-case the name they are given but the table is filled
    // with this text as it stands.
    const char* name;
    unsigned* index;
};

// The order fixes the numbers: "base" gets 0, "alpha" 1 and so on up to "shadow" with 7.
const BuiltInPass builtInPasses[] = {
    {"base", &Technique::basePassIndex},         {"alpha", &Technique::alphaPassIndex},
    {"material", &Technique::materialPassIndex}, {"deferred", &Technique::deferredPassIndex},
    {"light", &Technique::lightPassIndex},       {"litbase", &Technique::litBasePassIndex},
    {"litalpha", &Technique::litAlphaPassIndex}, {"shadow", &Technique::shadowPassIndex},
};

// Picks the default lighting from the pass number. The built-in numbers must be registered first,
// because until then the static numbers are equal and 0 would match the first test whatever the
// name. Shadow and custom passes end up unlit.
PassLightingMode LightingModeOf(unsigned index)
{
    if (index == Technique::basePassIndex || index == Technique::alphaPassIndex ||
        index == Technique::materialPassIndex || index == Technique::deferredPassIndex)
        return LIGHTING_PERVERTEX;
    if (index == Technique::lightPassIndex || index == Technique::litBasePassIndex ||
        index == Technique::litAlphaPassIndex)
        return LIGHTING_PERPIXEL;
    return LIGHTING_UNLIT;
}

}

// These eight stay 0 until GetPassIndex fills the table, so they cannot tell passes apart before
// that.
unsigned Technique::basePassIndex = 0;
unsigned Technique::alphaPassIndex = 0;
unsigned Technique::materialPassIndex = 0;
unsigned Technique::deferredPassIndex = 0;
unsigned Technique::lightPassIndex = 0;
unsigned Technique::litBasePassIndex = 0;
unsigned Technique::litAlphaPassIndex = 0;
unsigned Technique::shadowPassIndex = 0;
// Keys are lower-cased names. A new number is the table's size at that moment, so erasing an entry
// would hand out a number already in use.
HashMap<String, unsigned> Technique::passIndices;

// Members are initialised in the order of their declaration, and index_ is declared first, so the
// name is registered before LightingModeOf compares its number.
Pass::Pass(const String& name)
    : index_(Technique::GetPassIndex(name)), blendMode_(BLEND_REPLACE), cullMode_(CULL_FROM_MATERIAL),
      depthTestMode_(CMP_LESSEQUAL), lightingMode_(LightingModeOf(index_)), shadersLoadedFrameNumber_(0),
      depthWrite_(true), alphaMask_(false), isDesktop_(false), name_(name.ToLower())
{
}

Pass::~Pass() = default;

// As in the next three setters, the loaded variations of both stages are dropped, even when the
// value is the same as before.
void Pass::SetVertexShader(const String& name)
{
    vertexShaderName_ = name;
    ReleaseShaders();
}

void Pass::SetPixelShader(const String& name)
{
    pixelShaderName_ = name;
    ReleaseShaders();
}

void Pass::SetVertexShaderDefines(const String& defines)
{
    vertexShaderDefines_ = defines;
    ReleaseShaders();
}

void Pass::SetPixelShaderDefines(const String& defines)
{
    pixelShaderDefines_ = defines;
    ReleaseShaders();
}

// Drops only this pass's references; the shader names, the defines and the recorded frame number
// stay.
void Pass::ReleaseShaders()
{
    vertexShaders_.Clear();
    pixelShaders_.Clear();
}

Technique::Technique(Context* context) : Resource(context), isDesktop_(false)
{
}

Technique::~Technique() = default;

void Technique::RegisterObject(Context* context)
{
    context->RegisterFactory<Technique>();
}

// The old passes go before the XML is parsed, so a failed load leaves the technique without
// passes.
bool Technique::BeginLoad(Deserializer& source)
{
    passes_.Clear();
    SetMemoryUse(sizeof(Technique));

    SharedPtr<XMLFile> xml(new XMLFile(context_));
    if (!xml->Load(source))
        return false;

    XMLElement rootElem = xml->GetRoot();
    if (rootElem.HasAttribute("desktop"))
        isDesktop_ = rootElem.GetBool("desktop");

    String globalVS = rootElem.GetAttribute("vs");
    String globalPS = rootElem.GetAttribute("ps");
    String globalVSDefines = rootElem.GetAttribute("vsdefines");
    // The space separates the root's defines from those a pass appends: "A" and "B" join as "A B"
    // and not as "AB". An empty list stays empty, which avoids a leading space.
    if (!globalVSDefines.Empty())
        globalVSDefines += ' ';
    String globalPSDefines = rootElem.GetAttribute("psdefines");
    if (!globalPSDefines.Empty())
        globalPSDefines += ' ';
    bool globalAlphaMask = rootElem.HasAttribute("alphamask") && rootElem.GetBool("alphamask");

    for (XMLElement passElem = rootElem.GetChild("pass"); passElem; passElem = passElem.GetNext("pass"))
    {
        // A nameless pass is logged and skipped, but the load goes on and can still succeed.
        if (!passElem.HasAttribute("name"))
        {
            RUDI3R_LOGERROR("Missing pass name");
            continue;
        }
        // A repeated name, in whatever letter case, returns the pass already made, so the later
        // element writes over the earlier one and leaves blend, cull, depth and lighting alone
        // where it lacks the attribute.
        Pass* newPass = CreatePass(passElem.GetAttribute("name"));
        if (passElem.HasAttribute("desktop"))
            newPass->SetIsDesktop(passElem.GetBool("desktop"));

        // A pass with a shader of its own takes its own defines alone; otherwise the root's come first.
        if (passElem.HasAttribute("vs"))
        {
            newPass->SetVertexShader(passElem.GetAttribute("vs"));
            newPass->SetVertexShaderDefines(passElem.GetAttribute("vsdefines"));
        }
        else
        {
            newPass->SetVertexShader(globalVS);
            newPass->SetVertexShaderDefines(globalVSDefines + passElem.GetAttribute("vsdefines"));
        }
        if (passElem.HasAttribute("ps"))
        {
            newPass->SetPixelShader(passElem.GetAttribute("ps"));
            newPass->SetPixelShaderDefines(passElem.GetAttribute("psdefines"));
        }
        else
        {
            newPass->SetPixelShader(globalPS);
            newPass->SetPixelShaderDefines(globalPSDefines + passElem.GetAttribute("psdefines"));
        }

        // Without the attribute the pass keeps the mode its constructor chose by number, so
        // "light" stays per-pixel; an unknown word makes it unlit.
        if (passElem.HasAttribute("lighting"))
            newPass->SetLightingMode((PassLightingMode)GetStringListIndex(
                passElem.GetAttributeLower("lighting").CString(), lightingModeNames, LIGHTING_UNLIT));
        if (passElem.HasAttribute("blend"))
            newPass->SetBlendMode((BlendMode)GetStringListIndex(passElem.GetAttributeLower("blend").CString(),
                                                                blendModeNames, BLEND_REPLACE));
        if (passElem.HasAttribute("cull"))
            newPass->SetCullMode((CullMode)GetStringListIndex(passElem.GetAttributeLower("cull").CString(),
                                                              cullModeNames, CULL_FROM_MATERIAL));
        if (passElem.HasAttribute("depthtest"))
        {
            // "false" means the test always passes. An unlisted word, "true" included, gives
            // CMP_LESS, while a missing attribute keeps the constructor's CMP_LESSEQUAL.
            String depthTest = passElem.GetAttributeLower("depthtest");
            if (depthTest == "false")
                newPass->SetDepthTestMode(CMP_ALWAYS);
            else
                newPass->SetDepthTestMode(
                    (CompareMode)GetStringListIndex(depthTest.CString(), compareModeNames, CMP_LESS));
        }
        if (passElem.HasAttribute("depthwrite"))
            newPass->SetDepthWrite(passElem.GetBool("depthwrite"));
        newPass->SetAlphaMask(passElem.HasAttribute("alphamask") ? passElem.GetBool("alphamask") : globalAlphaMask);
    }
    return true;
}

// The returned pointer is owned by the technique and is good until the pass is removed or the
// technique is loaded again.
Pass* Technique::CreatePass(const String& name)
{
    if (Pass* existing = GetPass(name))
        return existing;

    SharedPtr<Pass> newPass(new Pass(name));
    unsigned passIndex = newPass->GetIndex();
    // Growing leaves null slots in the gap: a technique whose first pass is "shadow" gets eight
    // slots, seven of them null.
    if (passIndex >= passes_.Size())
        passes_.Resize(passIndex + 1);
    passes_[passIndex] = newPass;
    RefreshMemoryUse();
    return newPass;
}

void Technique::RemovePass(const String& name)
{
    unsigned index;
    // The lookup has to come first, because index is not set when it fails.
    if (!FindPassIndex(name, index) || index >= passes_.Size() || !passes_[index])
        return;
    // The slot is emptied, not erased; erasing would move the later passes away from their
    // numbers.
    passes_[index].Reset();
    RefreshMemoryUse();
}

void Technique::ReleaseShaders()
{
    for (const SharedPtr<Pass>& pass : passes_)
    {
        if (pass)
            pass->ReleaseShaders();
    }
}

SharedPtr<Technique> Technique::Clone(const String& cloneName, const String& passSuffix) const
{
    SharedPtr<Technique> ret(new Technique(context_));
    ret->SetIsDesktop(isDesktop_);
    ret->SetName(cloneName);
    for (const SharedPtr<Pass>& srcPass : passes_)
    {
        if (!srcPass)
            continue;
        // A suffixed name is usually new to the table, so the constructor would make the pass
        // unlit; copying the lighting mode below keeps what the source had.
        Pass* newPass = ret->CreatePass(srcPass->GetName() + passSuffix);
        newPass->SetBlendMode(srcPass->GetBlendMode());
        newPass->SetDepthTestMode(srcPass->GetDepthTestMode());
        newPass->SetLightingMode(srcPass->GetLightingMode());
        newPass->SetDepthWrite(srcPass->GetDepthWrite());
        newPass->SetAlphaMask(srcPass->GetAlphaMask());
        newPass->SetIsDesktop(srcPass->IsDesktop());
        newPass->SetVertexShader(srcPass->GetVertexShader());
        newPass->SetPixelShader(srcPass->GetPixelShader());
        newPass->SetVertexShaderDefines(srcPass->GetVertexShaderDefines());
        newPass->SetPixelShaderDefines(srcPass->GetPixelShaderDefines());
    }
    return ret;
}

// A name the table has never seen gives null and is not added to it.
Pass* Technique::GetPass(const String& name) const
{
    unsigned index;
    return FindPassIndex(name, index) ? GetPass(index) : nullptr;
}

unsigned Technique::GetNumPasses() const
{
    unsigned count = 0;
    for (const SharedPtr<Pass>& pass : passes_)
        count += pass ? 1 : 0;
    return count;
}

// The pointers carry no reference, so the list must not outlive the passes it names.
PODVector<Pass*> Technique::GetPasses() const
{
    PODVector<Pass*> result;
    for (const SharedPtr<Pass>& pass : passes_)
    {
        if (pass)
            result.Push(pass.Get());
    }
    return result;
}

Vector<String> Technique::GetPassNames() const
{
    Vector<String> result;
    for (const SharedPtr<Pass>& pass : passes_)
    {
        if (pass)
            result.Push(pass->GetName());
    }
    return result;
}

unsigned Technique::GetPassIndex(const String& passName)
{
    if (passIndices.Empty())
    {
        for (const BuiltInPass& builtIn : builtInPasses)
        {
            *builtIn.index = passIndices.Size();
            // The number is stored before this line because operator[] adds the entry, after which
            // Size() would be one higher.
            passIndices[builtIn.name] = *builtIn.index;
        }
    }
    String nameLower = passName.ToLower();
    HashMap<String, unsigned>::Iterator i = passIndices.Find(nameLower);
    if (i != passIndices.End())
        return i->second_;
    // Read before the insertion for the same reason; the first custom name therefore gets 8.
    unsigned newIndex = passIndices.Size();
    passIndices[nameLower] = newIndex;
    return newIndex;
}

// Leaves index untouched when it returns false, so callers must test the result before using it.
bool Technique::FindPassIndex(const String& passName, unsigned& index)
{
    // The built-in numbers exist before any lookup answers.
    if (passIndices.Empty())
        GetPassIndex("base");
    HashMap<String, unsigned>::ConstIterator i = passIndices.Find(passName.ToLower());
    if (i == passIndices.End())
        return false;
    index = i->second_;
    return true;
}

// Counts the objects alone; strings, define lists and loaded variations are left out.
void Technique::RefreshMemoryUse()
{
    SetMemoryUse((unsigned)(sizeof(Technique) + GetNumPasses() * sizeof(Pass)));
}

}
