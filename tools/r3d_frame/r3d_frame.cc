// r3d-frame: renders frames of a scene through the 3D engine's views on a test-made GL context (GLX under an X
// server such as Xvfb, or --egl), for checks that judge the GL calls (apitrace) and the statistics it prints.
//
//   r3d-frame [--resources DIR]... [--renderpath FILE] [--size WxH] [--frames N] [--dt S] [--egl] [--json OUT]
//             [--boxes N] [--parts N] [--materials N] [--light directional|spot|point|none] [--brightness B]
//             [--light-color R,G,B] [--light-dir X,Y,Z] [--splits N] [--normal-offset X] [--shadow-quality Q]
//             [--vertex-lights N] [--no-instancing]
//             [--ambient R,G,B] [--fog-color R,G,B] [--fog START,END] [--far F]
//   r3d-frame --scene FILE [--camera NODE] [--png OUT] [--rt] [--flip] [--hdr] [--seed N] [common options above]
//
// With --scene the scene is an XML scene file read through the resource folders (its camera is the node named by
// --camera, "Camera" by default) and each frame is the renderer's own (Update, Render) with one backbuffer viewport.
// --rt makes a texture render target the renderer's default render target (as the mask renderer does), --flip sets
// the camera's vertical flip before every frame (as the mask renderer does), --hdr turns on HDR rendering. --png
// writes the last frame top row first: the backbuffer's rows as glReadPixels returns them turned over, a render
// target's rows as the texture stores them. --json also lists each frame's occluders and visible geometries (by node
// name). A scene file is updated by --dt before each frame (its post-update advances particle emitters and ribbon
// trails; --seed seeds the engine's generator first), and the JSON adds per frame the live particles of all
// emitters and the "ParticleEffectFinished" and "RenderPathEvent" events sent in the frame.
//
// --parts N gives the box model N geometries, all the same box (so a box's batches share its transform).
// Vertex lights are point lights at (-6 + 6i, 3, -4) with colour (0.2 (i + 1), 0.5, 1 - 0.2 i) and range 60 + 5i;
// the light sits at (1, 2, -3) with range 50 and fov 60, and a shadowed directional light's cascade splits are
// 15 (i + 1)^2 for its N splits, fade start 0.8.
//
// The scene is made here: a zone, a light, a camera at (0, 0, -20) looking along +Z, and boxes (static models of a
// unit box) on a grid around the origin, each material with technique "Techniques/Batch.xml". Each frame defines
// and updates one view, then draws its queues in the render path's order: the scene passes' queues and each
// light's lit base and lit batches (its shadow batches are collected, not drawn). The engine's log goes to
// standard error.

#include "box_geometry.h"
#include "gl_host.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/ParticleEmitter.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

struct Options
{
    std::vector<std::string> resources;
    std::string renderPath = "RenderPaths/Forward.xml";
    std::string json;
    int width = 640;
    int height = 480;
    int frames = 1;
    float dt = 1.0f / 30.0f;
    bool egl = false;
    int boxes = 100;
    int parts = 1;
    int materials = 1;
    std::string light = "directional";
    float brightness = 1.0f;
    Color lightColor{1.0f, 0.9f, 0.8f};
    Vector3 lightDir{0.3f, -0.5f, 0.8f};
    int splits = 0;
    float normalOffset = 0.0f;
    /// -1 keeps the renderer's.
    int shadowQuality = -1;
    int vertexLights = 0;
    bool instancing = true;
    Color ambient{0.2f, 0.3f, 0.4f};
    Color fogColor{0.5f, 0.6f, 0.7f};
    float fogStart = 10.0f;
    float fogEnd = 300.0f;
    float farClip = 200.0f;
    std::string scene;
    std::string cameraNode = "Camera";
    std::string png;
    bool renderTarget = false;
    bool flip = false;
    bool hdr = false;
    int seed = -1;
};

bool ParseFloats(const char* text, float* out, int count)
{
    char* end = nullptr;
    for (int i = 0; i < count; ++i)
    {
        out[i] = strtof(text, &end);
        if (end == text || !std::isfinite(out[i]))
            return false;
        text = end;
        if (i + 1 < count)
        {
            if (*text != ',')
                return false;
            ++text;
        }
    }
    return *text == 0;
}

bool ParseInt(const char* text, int& out, int low, int high)
{
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (end == text || *end || value < low || value > high)
        return false;
    out = (int)value;
    return true;
}

bool ParseColor(const char* text, Color& out)
{
    float rgb[3];
    if (!ParseFloats(text, rgb, 3))
        return false;
    out = Color(rgb[0], rgb[1], rgb[2]);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        bool takesValue = true;
        float pair[2];
        float vec[3];
        if (arg == "--egl")
            options.egl = true, takesValue = false;
        else if (arg == "--no-instancing")
            options.instancing = false, takesValue = false;
        else if (arg == "--rt")
            options.renderTarget = true, takesValue = false;
        else if (arg == "--flip")
            options.flip = true, takesValue = false;
        else if (arg == "--hdr")
            options.hdr = true, takesValue = false;
        else if (!value)
            ok = false;
        else if (arg == "--resources")
            options.resources.push_back(value);
        else if (arg == "--renderpath")
            options.renderPath = value;
        else if (arg == "--scene")
            options.scene = value;
        else if (arg == "--camera")
            options.cameraNode = value;
        else if (arg == "--png")
            options.png = value;
        else if (arg == "--json")
            options.json = value;
        else if (arg == "--size")
            ok = sscanf(value, "%dx%d", &options.width, &options.height) == 2 && options.width > 0 &&
                 options.height > 0 && options.width <= 8192 && options.height <= 8192;
        else if (arg == "--frames")
            ok = ParseInt(value, options.frames, 1, 100000);
        else if (arg == "--seed")
            ok = ParseInt(value, options.seed, 0, 0x7fffffff);
        else if (arg == "--dt")
            ok = ParseFloats(value, &options.dt, 1) && options.dt >= 0.0f;
        else if (arg == "--boxes")
            ok = ParseInt(value, options.boxes, 0, 100000);
        else if (arg == "--parts")
            ok = ParseInt(value, options.parts, 1, 8);
        else if (arg == "--materials")
            ok = ParseInt(value, options.materials, 1, 1000);
        else if (arg == "--light")
            options.light = value;
        else if (arg == "--brightness")
            ok = ParseFloats(value, &options.brightness, 1);
        else if (arg == "--light-color")
            ok = ParseColor(value, options.lightColor);
        else if (arg == "--light-dir")
            ok = ParseFloats(value, vec, 3), options.lightDir = Vector3(vec[0], vec[1], vec[2]);
        else if (arg == "--splits")
            ok = ParseInt(value, options.splits, 0, 4);
        else if (arg == "--normal-offset")
            ok = ParseFloats(value, &options.normalOffset, 1) && options.normalOffset >= 0.0f;
        else if (arg == "--shadow-quality")
            ok = ParseInt(value, options.shadowQuality, 0, SHADOWQUALITY_BLUR_VSM);
        else if (arg == "--vertex-lights")
            ok = ParseInt(value, options.vertexLights, 0, 8);
        else if (arg == "--ambient")
            ok = ParseColor(value, options.ambient);
        else if (arg == "--fog-color")
            ok = ParseColor(value, options.fogColor);
        else if (arg == "--fog")
            ok = ParseFloats(value, pair, 2), options.fogStart = pair[0], options.fogEnd = pair[1];
        else if (arg == "--far")
            ok = ParseFloats(value, &options.farClip, 1) && options.farClip > 0.0f;
        else
            ok = false;
        if (!ok)
        {
            fprintf(stderr, "r3d-frame: bad option %s%s%s\n", arg.c_str(), value ? " " : "", value ? value : "");
            return false;
        }
        if (takesValue)
            ++i;
    }
    const char* lightTypes[] = {"directional", "spot", "point", "none"};
    for (const char* type : lightTypes)
    {
        if (options.light == type)
            return true;
    }
    fprintf(stderr, "r3d-frame: unknown light type %s\n", options.light.c_str());
    return false;
}

/// The mask renderer's start-up: external window, SetMode(0, 0), then the frame size.
bool StartDevice(Graphics* graphics, const Options& options)
{
    graphics->SetExternalWindow((void*)1);
    if (!graphics->SetMode(0, 0))
        return false;
    graphics->GetWindow()->width_ = options.width;
    graphics->GetWindow()->height_ = options.height;
    return graphics->SetMode(options.width, options.height);
}

LightType ParseLightType(const std::string& name)
{
    if (name == "spot")
        return LIGHT_SPOT;
    if (name == "point")
        return LIGHT_POINT;
    return LIGHT_DIRECTIONAL;
}

Octree* BuildScene(Context* context, Scene* scene, const Options& options, Camera*& camera)
{
    Octree* octree = scene->CreateComponent<Octree>();

    Node* zoneNode = scene->CreateChild("zone");
    Zone* zone = zoneNode->CreateComponent<Zone>();
    zone->SetBoundingBox(BoundingBox(-1000.0f, 1000.0f));
    zone->SetAmbientColor(options.ambient);
    zone->SetFogColor(options.fogColor);
    zone->SetFogStart(options.fogStart);
    zone->SetFogEnd(options.fogEnd);

    Node* cameraNode = scene->CreateChild("camera");
    cameraNode->SetPosition(Vector3(0.0f, 0.0f, -20.0f));
    camera = cameraNode->CreateComponent<Camera>();
    camera->SetFarClip(options.farClip);
    camera->SetAspectRatio((float)options.width / (float)options.height);

    if (options.light != "none")
    {
        Node* lightNode = scene->CreateChild("light");
        lightNode->SetPosition(Vector3(1.0f, 2.0f, -3.0f));
        lightNode->SetDirection(options.lightDir);
        Light* light = lightNode->CreateComponent<Light>();
        light->SetLightType(ParseLightType(options.light));
        light->SetColor(options.lightColor);
        light->SetBrightness(options.brightness);
        light->SetRange(50.0f);
        light->SetFov(60.0f);
        if (options.splits)
        {
            light->SetCastShadows(true);
            float splits[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int i = 0; i < options.splits; ++i)
                splits[i] = 15.0f * (float)(i + 1) * (float)(i + 1);
            light->SetShadowCascade(CascadeParameters(splits[0], splits[1], splits[2], splits[3], 0.8f));
            light->SetShadowBias(BiasParameters(0.0001f, 0.5f, options.normalOffset));
        }
    }
    for (int i = 0; i < options.vertexLights; ++i)
    {
        Node* lightNode = scene->CreateChild("vertexlight");
        lightNode->SetPosition(Vector3(-6.0f + 6.0f * (float)i, 3.0f, -4.0f));
        lightNode->SetDirection(Vector3(0.1f * (float)i, -1.0f, 0.5f));
        Light* light = lightNode->CreateComponent<Light>();
        light->SetLightType(LIGHT_POINT);
        light->SetPerVertex(true);
        light->SetColor(Color(0.2f * (float)(i + 1), 0.5f, 1.0f - 0.2f * (float)i));
        light->SetRange(60.0f + 5.0f * (float)i);
    }

    SharedPtr<Model> model(new Model(context));
    SharedPtr<Geometry> boxGeometry = R3DFrame::MakeBoxGeometry(context);
    model->SetNumGeometries((unsigned)options.parts);
    for (unsigned i = 0; i < (unsigned)options.parts; ++i)
    {
        model->SetNumGeometryLodLevels(i, 1);
        model->SetGeometry(i, 0, boxGeometry);
    }
    model->SetBoundingBox(BoundingBox(-0.5f, 0.5f));
    ResourceCache* cache = context->GetSubsystem<ResourceCache>();
    Technique* technique = cache->GetResource<Technique>("Techniques/Batch.xml");
    Vector<SharedPtr<Material>> materials;
    for (int i = 0; i < options.materials; ++i)
    {
        SharedPtr<Material> material(new Material(context));
        material->SetTechnique(0, technique);
        float shade = 1.0f - 0.5f * (float)i / (float)options.materials;
        material->SetShaderParameter("MatDiffColor", Vector4(shade, 1.0f, 1.0f - shade * 0.5f, 1.0f));
        materials.Push(material);
    }

    int columns = Max((int)std::ceil(std::sqrt((double)options.boxes)), 1);
    for (int i = 0; i < options.boxes; ++i)
    {
        Node* boxNode = scene->CreateChild("box");
        boxNode->SetPosition(
            Vector3(-0.75f * (float)columns + 1.5f * (float)(i % columns), 0.75f * (float)columns - 1.5f * (float)(i / columns), 0.0f));
        StaticModel* box = boxNode->CreateComponent<StaticModel>();
        box->SetModel(model);
        box->SetMaterial(materials[(unsigned)(i % options.materials)]);
        box->SetCastShadows(options.splits > 0);
    }
    return octree;
}

/// A JSON string: quotes, backslashes and control characters escaped.
void WriteJsonString(FILE* out, const char* text)
{
    fputc('"', out);
    for (const unsigned char* c = (const unsigned char*)text; *c; ++c)
    {
        if (*c == '"' || *c == '\\')
            fprintf(out, "\\%c", *c);
        else if (*c < 0x20)
            fprintf(out, "\\u%04x", *c);
        else
            fputc(*c, out);
    }
    fputc('"', out);
}

/// The scene file's octree and the camera of the named node; null (with the reason printed) when either is missing.
Octree* LoadScene(Context* context, Scene* scene, const Options& options, Camera*& camera)
{
    ResourceCache* cache = context->GetSubsystem<ResourceCache>();
    SharedPtr<File> file = cache->GetFile(options.scene.c_str());
    if (!file || !scene->LoadXML(*file))
    {
        fprintf(stderr, "r3d-frame: the scene %s did not load\n", options.scene.c_str());
        return nullptr;
    }
    Node* cameraNode = scene->GetChild(options.cameraNode.c_str(), true);
    camera = cameraNode ? cameraNode->GetComponent<Camera>() : nullptr;
    Octree* octree = static_cast<Node*>(scene)->GetComponent<Octree>();
    if (!camera || !octree)
        fprintf(stderr, "r3d-frame: the scene has no %s\n", camera ? "octree" : "camera node with a camera");
    return camera ? octree : nullptr;
}

/// The frame as an RGBA image, top row first: a render target's rows as stored, the backbuffer's turned over.
bool WriteFrame(Context* context, const GLHost& host, Texture2D* target, const Options& options)
{
    SharedPtr<Image> image(new Image(context));
    image->SetSize(options.width, options.height, 4);
    std::vector<unsigned char> pixels((size_t)options.width * options.height * 4);
    if (target)
    {
        if (!target->GetData(0, pixels.data()))
            return false;
        image->SetData(pixels.data());
    }
    else
    {
        auto bindFramebuffer = (void (*)(GLenum, GLuint))host.GetProc("glBindFramebuffer");
        auto readPixels = (void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))host.GetProc("glReadPixels");
        bindFramebuffer(0x8D40 /* GL_FRAMEBUFFER */, 0);
        readPixels(0, 0, options.width, options.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        image->SetData(pixels.data());
        image->FlipVertical();
    }
    return image->SavePNG(options.png.c_str());
}

/// The view's queues drawn the way a forward render path orders them; each queue is sorted on a copy, since the
/// view's own sorting belongs to its render.
struct QueueStats
{
    unsigned shadowSplits = 0;
    unsigned groups = 0;
    unsigned instancedGroups = 0;
    unsigned batches = 0;
};

void DrawQueue(View* view, Camera* camera, const BatchQueue& source, bool backToFront, bool markToStencil,
               bool allowDepthWrite, QueueStats& stats)
{
    BatchQueue queue(source);
    if (backToFront)
        queue.SortBackToFront();
    else
        queue.SortFrontToBack();
    for (BatchGroup* group : queue.sortedBatchGroups_)
    {
        ++stats.groups;
        stats.instancedGroups += group->geometryType_ == 2;
    }
    stats.batches += queue.sortedBatches_.Size();
    queue.Draw(view, camera, markToStencil, false, allowDepthWrite);
}

QueueStats DrawView(View* view, Graphics* graphics)
{
    QueueStats stats;
    Camera* camera = view->GetCamera();
    RenderPath* renderPath = view->GetRenderPath();
    graphics->SetRenderTarget(0, (RenderSurface*)nullptr);
    graphics->SetDepthStencil((RenderSurface*)nullptr);
    graphics->SetViewport(view->GetViewRect());
    view->PrepareInstancingBuffer();

    for (const RenderPathCommand& command : renderPath->commands_)
    {
        if (!command.enabled_)
            continue;
        switch (command.type_)
        {
        case CMD_CLEAR:
            graphics->Clear(command.clearFlags_, command.clearColor_, command.clearDepth_, command.clearStencil_);
            break;
        case CMD_SCENEPASS:
            if (const BatchQueue* queue = view->GetBatchQueue(command.passIndex_))
                DrawQueue(view, camera, *queue, command.sortMode_ == SORT_BACKTOFRONT, command.markToStencil_, true,
                          stats);
            break;
        case CMD_FORWARDLIGHTS:
            for (const LightBatchQueue& lightQueue : view->GetLightQueues())
            {
                stats.shadowSplits += lightQueue.shadowMap_ ? lightQueue.shadowSplits_.Size() : 0;
                DrawQueue(view, camera, lightQueue.litBaseBatches_, false, false, true, stats);
                DrawQueue(view, camera, lightQueue.litBatches_, false, false, false, stats);
            }
            break;
        default:
            break;
        }
    }
    return stats;
}

/// Counts the events of one type any sender sends ("ParticleEffectFinished", "RenderPathEvent").
class EventCount : public Object
{
    RUDI3R_OBJECT(EventCount, Object)

public:
    EventCount(Context* context, StringHash eventType) : Object(context)
    {
        SubscribeToEvent(eventType, RUDI3R_HANDLER(EventCount, Handle));
    }
    void Handle(StringHash, VariantMap&) { ++count_; }
    unsigned count_ = 0;
};

/// The live particles of every emitter in the scene.
unsigned CountParticles(Scene* scene)
{
    PODVector<Component*> emitters;
    static_cast<Node*>(scene)->GetComponents(emitters, ParticleEmitter::GetTypeStatic(), true);
    unsigned alive = 0;
    for (Component* component : emitters)
    {
        ParticleEmitter* emitter = static_cast<ParticleEmitter*>(component);
        for (unsigned i = 0; i < emitter->GetNumBillboards(); ++i)
            alive += emitter->GetBillboard(i)->enabled_ ? 1 : 0;
    }
    return alive;
}

}

const char kUsage[] =
    "usage: r3d-frame [--resources DIR]... [--renderpath FILE] [--size WxH] [--frames N] [--dt S] [--egl] [--json OUT]\n"
    "                 [--boxes N] [--parts N] [--materials N] [--light directional|spot|point|none] [--brightness B]\n"
    "                 [--light-color R,G,B] [--light-dir X,Y,Z] [--splits N] [--normal-offset X] [--shadow-quality Q]\n"
    "                 [--vertex-lights N] [--no-instancing] [--ambient R,G,B] [--fog-color R,G,B] [--fog START,END]\n"
    "                 [--far F]\n"
    "       r3d-frame --scene FILE [--camera NODE] [--png OUT] [--rt] [--flip] [--hdr] [--seed N] [options above]\n";

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0)
    {
        fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;

    GLHost host;
    GLHostOptions hostOptions;
    hostOptions.egl = options.egl;
    hostOptions.width = options.width;
    hostOptions.height = options.height;
    if (!host.Create(hostOptions))
    {
        fprintf(stderr, "r3d-frame: no GL context: %s\n", host.Error().c_str());
        return 1;
    }

    int result = 0;
    FILE* json = nullptr;
    {
        SharedPtr<Context> context(new Context());
        SharedPtr<Log> log(new Log(context));
        context->RegisterSubsystem(log);
        log->SetLevel(LOG_INFO);
        log->SetTimeStamp(false);
        context->RegisterSubsystem(new FileSystem(context));
        ResourceCache* cache = new ResourceCache(context);
        context->RegisterSubsystem(cache);
        for (unsigned i = 0; i < options.resources.size(); ++i)
        {
            if (!cache->AddResourceDir(options.resources[i].c_str(), i))
            {
                fprintf(stderr, "r3d-frame: cannot use resource folder %s\n", options.resources[i].c_str());
                return 2;
            }
        }
        context->RegisterSubsystem(new WorkQueue(context));
        Time* time = new Time(context);
        context->RegisterSubsystem(time);
        RegisterSceneLibrary(context);
        RegisterGraphicsLibrary(context);
        Graphics* graphics = new Graphics(context);
        context->RegisterSubsystem(graphics);
        Renderer* renderer = new Renderer(context);
        context->RegisterSubsystem(renderer);
        if (!StartDevice(graphics, options))
        {
            fprintf(stderr, "r3d-frame: the graphics device did not start\n");
            return 1;
        }
        // The renderer makes its instancing buffer when the device starts.
        renderer->SetDynamicInstancing(options.instancing);
        if (options.shadowQuality >= 0)
            renderer->SetShadowQuality((ShadowQuality)options.shadowQuality);

        renderer->SetHDRRendering(options.hdr);

        if (options.seed >= 0)
            SetRandomSeed((unsigned)options.seed);
        SharedPtr<EventCount> finished(new EventCount(context, E_PARTICLEEFFECTFINISHED));
        SharedPtr<EventCount> pathEvents(new EventCount(context, E_RENDERPATHEVENT));
        SharedPtr<Scene> scene(new Scene(context));
        Camera* camera = nullptr;
        bool sceneFile = !options.scene.empty();
        Octree* octree = sceneFile ? LoadScene(context, scene, options, camera)
                                   : BuildScene(context, scene, options, camera);
        if (!octree)
            return 1;
        SharedPtr<Texture2D> target;
        if (options.renderTarget)
        {
            target = new Texture2D(context);
            if (!target->SetSize(options.width, options.height, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET))
            {
                fprintf(stderr, "r3d-frame: no render target\n");
                return 1;
            }
        }
        RenderSurface* surface = target ? target->GetRenderSurface() : nullptr;
        SharedPtr<Viewport> viewport(new Viewport(context, scene, camera));
        XMLFile* renderPath = cache->GetResource<XMLFile>(options.renderPath.c_str());
        if (!renderPath)
        {
            fprintf(stderr, "r3d-frame: cannot load render path %s\n", options.renderPath.c_str());
            return 2;
        }
        viewport->SetRenderPath(renderPath);
        SharedPtr<View> view(new View(context));
        if (sceneFile)
        {
            renderer->SetViewport(0, viewport);
            renderer->SetDefaultRenderTarget(surface);
        }

        if (!options.json.empty())
            json = fopen(options.json.c_str(), "w");
        if (json)
            fprintf(json, "{\"frames\": [");
        for (int frame = 0; frame < options.frames && !result; ++frame)
        {
            time->BeginFrame(options.dt);
            unsigned finishedBefore = finished->count_;
            unsigned pathEventsBefore = pathEvents->count_;
            if (sceneFile)
                scene->Update(options.dt);
            // The mask renderer sets the flip before every frame.
            if (options.flip)
                camera->SetFlipVertical(true);
            renderer->Update(options.dt);
            if (!graphics->BeginFrame())
            {
                fprintf(stderr, "r3d-frame: frame %d could not begin\n", frame);
                result = 1;
                break;
            }
            unsigned batchesBefore = graphics->GetNumBatches();
            unsigned primitivesBefore = graphics->GetNumPrimitives();
            QueueStats stats;
            View* shown = view;
            if (sceneFile)
            {
                // The renderer's own frame: its backbuffer viewport, into the render target with --rt.
                if (!renderer->GetNumViews())
                {
                    fprintf(stderr, "r3d-frame: the view was not defined\n");
                    result = 1;
                    break;
                }
                renderer->Render();
                shown = viewport->GetView();
            }
            else
            {
                if (!view->Define(surface, viewport))
                {
                    fprintf(stderr, "r3d-frame: the view was not defined\n");
                    result = 1;
                    break;
                }
                FrameInfo info = renderer->GetFrameInfo();
                info.camera_ = camera;
                info.viewSize_ = view->GetViewSize();
                octree->Update(info);
                view->Update(info);
                renderer->PrepareViewRender();
                // The box scene's queues are drawn here, without shadow maps.
                stats = DrawView(view, graphics);
            }
            graphics->EndFrame();
            time->EndFrame();
            if (json)
                fprintf(json,
                        "%s\n  {\"frame\": %d, \"draws\": %u, \"primitives\": %u, \"geometries\": %u, \"lights\": %u, "
                        "\"lightQueues\": %u, \"shadowSplits\": %u, \"groups\": %u, \"instancedGroups\": %u, "
                        "\"batches\": %u, \"occluders\": %u, \"activeOccluders\": %u, \"particles\": %u, "
                        "\"particleEffectFinished\": %u, \"renderPathEvents\": %u, \"visible\": [",
                        frame ? "," : "", frame, graphics->GetNumBatches() - batchesBefore,
                        graphics->GetNumPrimitives() - primitivesBefore, shown->GetGeometries().Size(),
                        shown->GetLights().Size(), shown->GetLightQueues().Size(), stats.shadowSplits, stats.groups,
                        stats.instancedGroups, stats.batches, shown->GetOccluders().Size(),
                        shown->GetNumActiveOccluders(), CountParticles(scene), finished->count_ - finishedBefore,
                        pathEvents->count_ - pathEventsBefore);
            if (json)
            {
                const PODVector<Drawable*>& geometries = shown->GetGeometries();
                for (unsigned i = 0; i < geometries.Size(); ++i)
                {
                    Node* node = geometries[i]->GetNode();
                    fprintf(json, "%s", i ? ", " : "");
                    WriteJsonString(json, node ? node->GetName().CString() : "");
                }
                fprintf(json, "]}");
            }
        }
        if (json)
        {
            fprintf(json, "\n]}\n");
            fclose(json);
        }
        if (!result && !options.png.empty() && !WriteFrame(context, host, target, options))
        {
            fprintf(stderr, "r3d-frame: cannot write %s\n", options.png.c_str());
            result = 1;
        }
    }
    return result;
}
