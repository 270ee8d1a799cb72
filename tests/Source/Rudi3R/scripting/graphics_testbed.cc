// Makes a test build of script_runner register the graphics script API the graphics registration entry will run
// (render paths, buffers and geometries, skeletons, the debug renderer's methods, the value records),
// beside stand-ins for the script types other registrations own ("XMLFile", "Node", "Drawable": the
// engine classes, counted, without their members) and test natives: "XMLFile@+ LoadXMLFile(const String&in)" hands
// scripts a file of the runner's resource folder, "Technique@+ NewTechnique()" a technique, the Echo functions
// return each value type by value and take it by value where the script engine can (the bias doubled), and "RayQueryResult KeptRayResult()" a hit on a node and
// drawable that "void DestroyRayObjects()" destroys.
//
// Bones and the debug renderer: a scene of the test's own ("Scene" and "DebugRenderer" stand-ins, counted) that is
// the script subsystem's default scene; "DebugRenderer@+ AddTestDebugRenderer(bool onChild)" puts a debug renderer
// on it or on a child node, "void ResetTestScene()" starts a fresh scene ("void DropTestScene()" drops it: scripts do
// before they end), "String DebugLines(DebugRenderer@+, bool)"
// lists the queued lines ("x y z x y z colour" rows, %.9g, ";" between); "Skeleton@+ LoadBonedModel(const
// String&in)" gives an animated model on a child node the model of that resource name (with bone nodes),
// "void SetBonedModel(const String&in)" another one ("" none), "void RemoveBonedNode()" destroys that node,
// "void RemoveNode(Node@+)" any node, "String NodeName(Node@+)" its name.
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/ShadowParameters.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "../../../../tools/script_runner/runner.h"

using namespace Rudi3R;

void RegisterGraphicsHelperTestbed(Context* context, asIScriptEngine* engine);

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

SharedPtr<Scene> testScene;
WeakPtr<AnimatedModel> bonedModel;

void ResetTestScene()
{
    testScene = new Scene(registeredContext);
    registeredContext->GetSubsystem<Script>()->SetDefaultScene(testScene);
}

/// The scene must go before the context does: scripts drop it when done.
void DropTestScene()
{
    testScene.Reset();
}

Scene* TestScene()
{
    if (!testScene)
        ResetTestScene();
    return testScene;
}

DebugRenderer* AddTestDebugRenderer(bool onChild)
{
    Node* node = onChild ? TestScene()->CreateChild("Child") : TestScene();
    return node->CreateComponent<DebugRenderer>();
}

String DebugLines(DebugRenderer* debug, bool depthTest)
{
    String out;
    char row[256];
    for (const DebugLine& line : debug->GetLines(depthTest))
    {
        snprintf(row, sizeof row, "%s%.9g %.9g %.9g %.9g %.9g %.9g %u", out.Empty() ? "" : ";", line.start_.x_,
                 line.start_.y_, line.start_.z_, line.end_.x_, line.end_.y_, line.end_.z_, line.color_);
        out += row;
    }
    return out;
}

Model* CachedModel(const String& name)
{
    return name.Empty() ? nullptr : registeredContext->GetSubsystem<ResourceCache>()->GetResource<Model>(name);
}

void SetBonedModel(const String& name)
{
    if (bonedModel)
        bonedModel->SetModel(CachedModel(name), true);
}

Skeleton* LoadBonedModel(const String& name)
{
    bonedModel = TestScene()->CreateChild("Boned")->CreateComponent<AnimatedModel>();
    SetBonedModel(name);
    return &bonedModel->GetSkeleton();
}

void RemoveBonedNode()
{
    if (bonedModel)
        bonedModel->GetNode()->Remove();
}

void RemoveNode(Node* node)
{
    if (node)
        node->Remove();
}

String NodeName(Node* node)
{
    return node ? node->GetName() : String("null");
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

/// A stand-in for a type the product's registrations do not have yet (once they do, theirs is used).
template <class T> void RegisterCounted(asIScriptEngine* engine, const char* name)
{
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
    RegisterGraphicsLibrary(context);
    // Stand-ins and the graphics registrations only where the product's steps have not registered them.
    if (!engine->GetTypeInfoByName("XMLFile"))
        RegisterCounted<XMLFile>(engine, "XMLFile");
    if (!engine->GetTypeInfoByName("Node"))
        RegisterCounted<Node>(engine, "Node");
    if (!engine->GetTypeInfoByName("Scene"))
        RegisterCounted<Scene>(engine, "Scene");
    if (!engine->GetTypeInfoByName("DebugRenderer"))
        RegisterCounted<DebugRenderer>(engine, "DebugRenderer");
    if (!engine->GetTypeInfoByName("Skeleton"))
    {
        RegisterSkeleton(engine);
        RegisterDebugRenderer(engine);
    }
    if (!engine->GetTypeInfoByName("Drawable"))
        RegisterCounted<Drawable>(engine, "Drawable");
    if (!engine->GetTypeInfoByName("RenderPath"))
        RegisterRenderPath(engine);
    if (!engine->GetTypeInfoByName("VertexBuffer"))
        RegisterBuffers(engine);
    if (!engine->GetTypeInfoByName("BiasParameters"))
        RegisterBiasParameters(engine);
    if (!engine->GetTypeInfoByName("CascadeParameters"))
    {
        RegisterCascadeParameters(engine);
        RegisterFocusParameters(engine);
    }
    if (!engine->GetTypeInfoByName("RayQueryResult"))
        RegisterRayQueryResult(engine);
    if (!engine->GetTypeInfoByName("AnimationKeyFrame"))
        RegisterAnimationKeyFrame(engine);
    if (!engine->GetTypeInfoByName("AnimationTriggerPoint"))
        RegisterAnimationTriggerPoint(engine);
    if (!engine->GetTypeInfoByName("TechniqueEntry"))
        RegisterTechniqueEntry(engine);
    RegisterGraphicsHelperTestbed(context, engine);
    const TestFunction functions[] = {
        {"XMLFile@+ LoadXMLFile(const String&in)", asFUNCTION(LoadXMLFile)},
        {"Technique@+ NewTechnique()", asFUNCTION(NewTechnique)},
        {"RayQueryResult KeptRayResult()", asFUNCTION(KeptRayResult)},
        {"void DestroyRayObjects()", asFUNCTION(DestroyRayObjects)},
        {"Scene@+ TestScene()", asFUNCTION(TestScene)},
        {"void ResetTestScene()", asFUNCTION(ResetTestScene)},
        {"void DropTestScene()", asFUNCTION(DropTestScene)},
        {"DebugRenderer@+ AddTestDebugRenderer(bool)", asFUNCTION(AddTestDebugRenderer)},
        {"String DebugLines(DebugRenderer@+, bool)", asFUNCTION(DebugLines)},
        {"Skeleton@+ LoadBonedModel(const String&in)", asFUNCTION(LoadBonedModel)},
        {"void SetBonedModel(const String&in)", asFUNCTION(SetBonedModel)},
        {"void RemoveBonedNode()", asFUNCTION(RemoveBonedNode)},
        {"void RemoveNode(Node@+)", asFUNCTION(RemoveNode)},
        {"String NodeName(Node@+)", asFUNCTION(NodeName)},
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
