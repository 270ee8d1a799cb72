// Makes a test build of script_runner register the graphics script API the graphics registration entry will run,
// beside stand-ins for the script types other registrations own ("XMLFile", "Node", "Drawable", "Technique": the
// engine classes, counted, without their members) and test natives: "XMLFile@+ LoadXMLFile(const String&in)" hands
// scripts a file of the runner's resource folder, "Technique@+ NewTechnique()" a technique, the Echo functions
// return each value type by value and take it by value where the script engine can (the bias doubled), and "RayQueryResult KeptRayResult()" a hit on a node and
// drawable that "void DestroyRayObjects()" destroys.
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/ShadowParameters.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "../../../../tools/script_runner/runner.h"

using namespace Rudi3R;

namespace
{

Context* registeredContext = nullptr;
SharedPtr<Node> rayNode;
SharedPtr<StaticModel> rayDrawable;

XMLFile* LoadXMLFile(const String& name)
{
    ResourceCache* cache = registeredContext->GetSubsystem<ResourceCache>();
    return cache ? cache->GetResource<XMLFile>(name) : nullptr;
}

Technique* NewTechnique()
{
    return new Technique(registeredContext);
}

ScriptRayQueryResult KeptRayResult()
{
    rayNode = new Node(registeredContext);
    rayDrawable = new StaticModel(registeredContext);
    RayQueryResult hit;
    hit.position_ = Vector3(1.0f, 2.0f, 3.0f);
    hit.distance_ = 4.5f;
    hit.node_ = rayNode.Get();
    hit.drawable_ = rayDrawable.Get();
    hit.subObject_ = 7;
    return ScriptRayQueryResult(hit);
}

void DestroyRayObjects()
{
    rayDrawable.Reset();
    rayNode.Reset();
}

BiasParameters DoubleBias(BiasParameters bias)
{
    return BiasParameters(bias.constantBias_ * 2.0f, bias.slopeScaledBias_ * 2.0f, bias.normalOffset_ * 2.0f);
}

template <class T> T Echo(T value)
{
    return value;
}

/// For the records the script engine returns by value but cannot pass by value.
template <class T> T EchoReference(const T& value)
{
    return value;
}

template <class T> void RegisterCounted(asIScriptEngine* engine, const char* name)
{
    // The engine's own registration, once its step runs, is the real one.
    if (engine->GetTypeInfoByName(name))
        return;
    engine->RegisterObjectType(name, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", asMETHODPR(T, AddRef, (), void),
                                    asCALL_THISCALL);
    engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asMETHODPR(T, ReleaseRef, (), void),
                                    asCALL_THISCALL);
    engine->RegisterObjectMethod(name, "int get_refs() const", asMETHODPR(T, Refs, () const, int), asCALL_THISCALL);
}

struct TestFunction
{
    const char* declaration;
    asSFuncPtr function;
};

void RegisterGraphics(Context* context, asIScriptEngine* engine)
{
    registeredContext = context;
    context->RegisterFactory<XMLFile>();
    RegisterCounted<XMLFile>(engine, "XMLFile");
    RegisterCounted<Node>(engine, "Node");
    RegisterCounted<Drawable>(engine, "Drawable");
    RegisterCounted<Technique>(engine, "Technique");
    RegisterRenderPath(engine);
    RegisterBiasParameters(engine);
    RegisterCascadeParameters(engine);
    RegisterFocusParameters(engine);
    RegisterRayQueryResult(engine);
    RegisterAnimationKeyFrame(engine);
    RegisterAnimationTriggerPoint(engine);
    RegisterTechniqueEntry(engine);
    const TestFunction functions[] = {
        {"XMLFile@+ LoadXMLFile(const String&in)", asFUNCTION(LoadXMLFile)},
        {"Technique@+ NewTechnique()", asFUNCTION(NewTechnique)},
        {"RayQueryResult KeptRayResult()", asFUNCTION(KeptRayResult)},
        {"void DestroyRayObjects()", asFUNCTION(DestroyRayObjects)},
        {"BiasParameters DoubleBias(BiasParameters)", asFUNCTION(DoubleBias)},
        {"CascadeParameters Echo(const CascadeParameters&in)", asFUNCTION(EchoReference<CascadeParameters>)},
        {"RayQueryResult Echo(RayQueryResult)", asFUNCTION(Echo<ScriptRayQueryResult>)},
        {"AnimationKeyFrame Echo(const AnimationKeyFrame&in)", asFUNCTION(EchoReference<AnimationKeyFrame>)},
        {"AnimationTriggerPoint Echo(AnimationTriggerPoint)", asFUNCTION(Echo<AnimationTriggerPoint>)},
        {"TechniqueEntry Echo(TechniqueEntry)", asFUNCTION(Echo<TechniqueEntry>)},
        {"RenderTargetInfo Echo(RenderTargetInfo)", asFUNCTION(Echo<RenderTargetInfo>)},
        {"RenderPathCommand Echo(RenderPathCommand)", asFUNCTION(Echo<RenderPathCommand>)},
    };
    for (const TestFunction& function : functions)
        engine->RegisterGlobalFunction(function.declaration, function.function, asCALL_CDECL);
}

const bool installed = (script_runner::extraRegistrations = RegisterGraphics, true);

}
