// The graphics helper methods registered over the engine's own classes (the graphics registrations that will register
// those types are not built yet) for the graphics test build of script_runner, with natives that build what the
// scripts query: a scene of the test's own (the default scene) with an octree and two box models on a ray, a material,
// technique, animation and particle effect, animated models from the runner's resource folder, a camera, a device
// reset of one texture ("void LoseTextureData(Texture@+)": its data then reads as lost), and (when the environment
// asks for SCRIPT_RUNNER_GRAPHICS=glx) a GL device on a GLX pbuffer for texture read-back.
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/Script.h"

#include "gl_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Rudi3R;

// Named, not anonymous: the test build compiles this file in one unit with its neighbour.
/// The scene display natives (graphics_render_testbed.cc).
void RegisterGraphicsRenderTestbed(Context* context, asIScriptEngine* engine);

namespace helper_testbed
{

Context* helperContext = nullptr;
SharedPtr<Scene> helperScene;

Scene* HelperScene()
{
    if (!helperScene)
    {
        helperScene = new Scene(helperContext);
        helperContext->GetSubsystem<Script>()->SetDefaultScene(helperScene);
    }
    return helperScene;
}

/// The scene must go before the context does: scripts drop it when done.
void DropHelperScene()
{
    helperScene.Reset();
}

Model* HelperModel(const String& name)
{
    return helperContext->GetSubsystem<ResourceCache>()->GetResource<Model>(name);
}

/// An octree on the scene node and the model at (0, 0, 5) scale 1 ("Near") and (0, 0, 12) scale 2 ("Far").
Octree* BoxScene(const String& model)
{
    Octree* octree = HelperScene()->CreateComponent<Octree>();
    const struct
    {
        const char* name;
        float z, scale;
    } boxes[] = {{"Far", 12.0f, 2.0f}, {"Near", 5.0f, 1.0f}};
    for (const auto& box : boxes)
    {
        Node* node = HelperScene()->CreateChild(box.name);
        node->SetPosition(Vector3(0.0f, 0.0f, box.z));
        node->SetScale(box.scale);
        node->CreateComponent<StaticModel>()->SetModel(HelperModel(model));
    }
    octree->Update(FrameInfo());
    return octree;
}

void MoveOctreeToChild()
{
    static_cast<Node*>(HelperScene())->RemoveComponent(Octree::GetTypeStatic());
    HelperScene()->CreateChild("Holder")->CreateComponent<Octree>();
}

String DrawableNode(Drawable* drawable)
{
    return drawable && drawable->GetNode() ? drawable->GetNode()->GetName() : String("null");
}

Material* TestMaterial(Technique* technique)
{
    Material* material = new Material(helperContext);
    const char* names[] = {"b", "B", "alpha", "Zeta", "a", "_x"};
    for (const char* name : names)
        material->SetShaderParameter(name, Variant(1.0f));
    material->SetNumTechniques(2);
    material->SetTechnique(0, technique, 1, 2.5f);
    material->SetTechnique(1, technique, 3, 7.0f);
    return material;
}

Technique* PassTechnique()
{
    Technique* technique = new Technique(helperContext);
    technique->CreatePass("base");
    technique->CreatePass("alpha");
    return technique;
}

Animation* TestAnimation()
{
    Animation* animation = new Animation(helperContext);
    animation->SetLength(2.0f);
    animation->AddTrigger(0.5f, false, Variant("first"));
    animation->AddTrigger(1.5f, false, Variant(7));
    animation->CreateTrack("Arm");
    animation->CreateTrack("Hand");
    return animation;
}

ParticleEffect* TestEffect()
{
    return new ParticleEffect(helperContext);
}

AnimatedModel* NewAnimatedModel()
{
    return HelperScene()->CreateChild("Animated")->CreateComponent<AnimatedModel>();
}

unsigned ChildCount(Component* component)
{
    return component->GetNode() ? component->GetNode()->GetNumChildren(false) : 0;
}

unsigned AnimatedChildCount(AnimatedModel* model)
{
    return ChildCount(model);
}

Node* ComponentNode(AnimatedModel* model)
{
    return model->GetNode();
}

float StateBoneWeight(AnimationState* state, const String& name)
{
    return state->GetBoneWeight(name);
}

Camera* TestCamera()
{
    return HelperScene()->CreateChild("Camera")->CreateComponent<Camera>();
}

String ViewportInfo(Viewport* viewport)
{
    const IntRect& rect = viewport->GetRect();
    char text[160];
    snprintf(text, sizeof text, "%s,%s,%s,%d %d %d %d", viewport->GetScene() ? "scene" : "null",
             viewport->GetCamera() ? "camera" : "null", viewport->GetRenderPath() ? "path" : "null", rect.left_,
             rect.top_, rect.right_, rect.bottom_);
    return text;
}

File* WriteFile(const String& path)
{
    return new File(helperContext, path, FILE_WRITE);
}

void CloseFile(File* file)
{
    file->Close();
}

/// A texture of the format, 4 by 4 (whether or not the device could make it).
Texture2D* FormatTexture(unsigned format)
{
    Texture2D* texture = new Texture2D(helperContext);
    texture->SetNumLevels(1);
    texture->SetSize(4, 4, format);
    return texture;
}

Texture2D* LoadTexture(const String& name)
{
    return helperContext->GetSubsystem<ResourceCache>()->GetResource<Texture2D>(name);
}

TextureCube* CubeTexture()
{
    TextureCube* texture = new TextureCube(helperContext);
    texture->SetNumLevels(1);
    texture->SetSize(4, Graphics::GetRGBAFormat());
    unsigned char pixels[4 * 4 * 4];
    for (unsigned i = 0; i < sizeof pixels; ++i)
        pixels[i] = (unsigned char)(i * 7 + 3);
    texture->SetData(FACE_NEGATIVE_Y, 0, 0, 0, 4, 4, pixels);
    return texture;
}

unsigned RGBAFormat()
{
    return Graphics::GetRGBAFormat();
}

unsigned DepthFormat()
{
    return Graphics::GetDepthStencilFormat();
}

unsigned DxtFormat()
{
    Graphics* graphics = helperContext->GetSubsystem<Graphics>();
    return graphics ? graphics->GetFormat(CF_DXT1) : 0;
}

bool SaveImage(Image* image, const String& path)
{
    return image && image->SavePNG(path);
}

/// What a device reset does to a texture it finds without a GL object: re-created empty, its data lost.
void LoseTextureData(Texture* texture)
{
    if (texture)
        texture->OnDeviceReset();
}

String ImageInfo(Image* image)
{
    if (!image)
        return "null";
    char text[64];
    snprintf(text, sizeof text, "%d,%d,%u,%d", image->GetWidth(), image->GetHeight(), image->GetComponents(),
             image->Refs());
    return text;
}

/// The device the mask renderer makes on its own context, here on the test's GLX pbuffer.
void StartGraphics(Context* context)
{
    static GLHost host;
    GLHostOptions options;
    if (!host.Create(options))
    {
        fprintf(stderr, "script_runner_graphics: no GL context: %s\n", host.Error().c_str());
        exit(2);
    }
    Graphics* graphics = new Graphics(context);
    context->RegisterSubsystem(graphics);
    graphics->SetExternalWindow((void*)1);
    if (!graphics->SetMode(0, 0))
    {
        fprintf(stderr, "script_runner_graphics: the graphics device did not start\n");
        exit(2);
    }
    context->RegisterSubsystem(new Renderer(context));
}

struct TestFunction
{
    const char* declaration;
    asSFuncPtr function;
};

const int RAY_LEVELS[] = {RAY_AABB, RAY_OBB, RAY_TRIANGLE, RAY_TRIANGLE_UV};
const char* const RAY_LEVEL_NAMES[] = {"RAY_AABB", "RAY_OBB", "RAY_TRIANGLE", "RAY_TRIANGLE_UV"};
const unsigned drawableAny = DRAWABLE_ANY;
const unsigned defaultViewMask = DEFAULT_VIEWMASK;

void Register(Context* context, asIScriptEngine* engine)
{
    helperContext = context;
    const char* graphicsMode = getenv("SCRIPT_RUNNER_GRAPHICS");
    if (graphicsMode && !strcmp(graphicsMode, "glx"))
        StartGraphics(context);

    // Stand-ins only for what the product's registration steps have not registered.
    if (!engine->GetTypeInfoByName("RayQueryLevel"))
    {
        engine->RegisterEnum("RayQueryLevel");
        for (unsigned i = 0; i < 4; ++i)
            engine->RegisterEnumValue("RayQueryLevel", RAY_LEVEL_NAMES[i], RAY_LEVELS[i]);
    }
    if (engine->GetGlobalPropertyIndexByName("DRAWABLE_ANY") < 0)
        engine->RegisterGlobalProperty("const uint8 DRAWABLE_ANY", (void*)&drawableAny);
    if (engine->GetGlobalPropertyIndexByName("DEFAULT_VIEWMASK") < 0)
        engine->RegisterGlobalProperty("const uint DEFAULT_VIEWMASK", (void*)&defaultViewMask);

    // A class the product registers brings its helpers along.
    const bool graphicsBound = engine->GetTypeInfoByName("Graphics");
    const bool rendererBound = engine->GetTypeInfoByName("Renderer");
    const bool octreeBound = engine->GetTypeInfoByName("Octree");
    if (!graphicsBound)
        RegisterObject<Graphics>(engine, "Graphics");
    if (!rendererBound)
        RegisterObject<Renderer>(engine, "Renderer");
    if (!octreeBound)
        RegisterObject<Octree>(engine, "Octree");
    if (!engine->GetTypeInfoByName("AnimatedModel"))
        RegisterObject<AnimatedModel>(engine, "AnimatedModel");
    if (!engine->GetTypeInfoByName("AnimationState"))
        RegisterRefCounted<AnimationState>(engine, "AnimationState");
    if (!engine->GetTypeInfoByName("Animation"))
        RegisterResource<Animation>(engine, "Animation");
    // The product's effect registration brings its clone.
    const bool effectStandIn = !engine->GetTypeInfoByName("ParticleEffect");
    if (effectStandIn)
        RegisterResource<ParticleEffect>(engine, "ParticleEffect");

    if (!graphicsBound)
        RegisterGraphicsHelpers(engine);
    if (!rendererBound)
        RegisterRendererHelpers(engine);
    if (!octreeBound)
        RegisterOctreeHelpers(engine);
    // The graphics interface registers these among the classes' own members once the classes are built.
    if (!engine->GetTypeInfoByName("Animation")->GetMethodByName("Clone"))
        RegisterAnimationHelpers(engine);
    if (!engine->GetTypeInfoByName("AnimationState")->GetFactoryCount())
        RegisterAnimationStateHelpers(engine);
    if (!engine->GetTypeInfoByName("AnimatedModel")->GetMethodByName("get_morphNames"))
        RegisterAnimatedModelHelpers(engine);
    if (effectStandIn)
        RegisterParticleEffectHelpers(engine);

    const TestFunction functions[] = {
        {"void DropHelperScene()", asFUNCTION(DropHelperScene)},
        {"Scene@+ HelperScene()", asFUNCTION(HelperScene)},
        {"Model@+ CachedModel(const String&in)", asFUNCTION(HelperModel)},
        {"Octree@+ BoxScene(const String&in)", asFUNCTION(BoxScene)},
        {"void MoveOctreeToChild()", asFUNCTION(MoveOctreeToChild)},
        {"String DrawableNode(Drawable@+)", asFUNCTION(DrawableNode)},
        {"Material@+ TestMaterial(Technique@+)", asFUNCTION(TestMaterial)},
        {"Technique@+ PassTechnique()", asFUNCTION(PassTechnique)},
        {"Animation@+ TestAnimation()", asFUNCTION(TestAnimation)},
        {"ParticleEffect@+ TestEffect()", asFUNCTION(TestEffect)},
        {"AnimatedModel@+ NewAnimatedModel()", asFUNCTION(NewAnimatedModel)},
        {"uint ChildCount(AnimatedModel@+)", asFUNCTION(AnimatedChildCount)},
        {"Node@+ ComponentNode(AnimatedModel@+)", asFUNCTION(ComponentNode)},
        {"float StateBoneWeight(AnimationState@+, const String&in)", asFUNCTION(StateBoneWeight)},
        {"Camera@+ TestCamera()", asFUNCTION(TestCamera)},
        {"String ViewportInfo(Viewport@+)", asFUNCTION(ViewportInfo)},
        {"File@+ WriteFile(const String&in)", asFUNCTION(WriteFile)},
        {"void CloseFile(File@+)", asFUNCTION(CloseFile)},
        {"Texture2D@+ FormatTexture(uint)", asFUNCTION(FormatTexture)},
        {"Texture2D@+ LoadTexture(const String&in)", asFUNCTION(LoadTexture)},
        {"TextureCube@+ CubeTexture()", asFUNCTION(CubeTexture)},
        {"uint RGBAFormat()", asFUNCTION(RGBAFormat)},
        {"uint DepthFormat()", asFUNCTION(DepthFormat)},
        {"uint DxtFormat()", asFUNCTION(DxtFormat)},
        {"bool SaveImage(Image@+, const String&in)", asFUNCTION(SaveImage)},
        {"String ImageInfo(Image@+)", asFUNCTION(ImageInfo)},
        {"void LoseTextureData(Texture@+)", asFUNCTION(LoseTextureData)},
    };
    for (const TestFunction& function : functions)
        engine->RegisterGlobalFunction(function.declaration, function.function, asCALL_CDECL);
    RegisterGraphicsRenderTestbed(context, engine);
}

}

/// Called by the graphics test build's registration after the render path and value type registrations.
void RegisterGraphicsHelperTestbed(Context* context, asIScriptEngine* engine)
{
    helper_testbed::Register(context, engine);
}
