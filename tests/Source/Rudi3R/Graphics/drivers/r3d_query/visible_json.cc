// r3d-query visible: one view's culling of a scene file for one frame, as JSON.
//
// The scene's geometry is the box drawable of the engine's query checks ("BoxDrawable" components, a unit box in node
// space, so the node's position and scale place it; "Is Occluder" and "Cast Shadows" attributes). The view is
// defined from a viewport with the scene's camera node (--camera, default "Camera") and the renderer's default
// render path over a backbuffer of --size (default 640x480) on an off-screen EGL context, then updated once.

#include "visible_json.h"

#include "gl_host.h"
#include "octree_stand_ins.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Rudi3R;

namespace
{

/// A BoxDrawable whose file attributes give it a place in the scene's views: occluder and shadow flags.
class SceneBox : public BoxDrawable
{
    RUDI3R_OBJECT(SceneBox, BoxDrawable)

public:
    explicit SceneBox(Context* context) : BoxDrawable(context)
    {
        // Centred on the node's origin, so a node at x = 5 with scale 2 gives a box from x = 4 to
        // x = 6.
        boundingBox_ = BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    }
    // Has to run before the scene file is loaded, because loading creates the components through
    // the registered factories.
    static void RegisterObject(Context* context)
    {
        using ClassName = SceneBox;
        context->RegisterFactory<SceneBox>("Geometry");
        RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
        RUDI3R_ATTRIBUTE("Is Occluder", VAR_BOOL, occluder_, false, AM_DEFAULT);
        // Goes through the getter and setter, while its two neighbours bind the members directly.
        // It is also the one flag here that defaults to true.
        RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
        RUDI3R_ATTRIBUTE("Cast Shadows", VAR_BOOL, castShadows_, false, AM_DEFAULT);
    }
};

// Gives nine significant digits, enough to restore the float, and null for infinities and NaN, so
// a reader must accept null wherever a number can stand.
std::string Number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%.9g", value);
    // JSON has no infinities.
    if (!strcmp(text, "inf") || !strcmp(text, "-inf") || !strcmp(text, "nan") || !strcmp(text, "-nan"))
        return "null";
    return text;
}

std::string Numbers(const float* values, unsigned count)
{
    std::string out = "[";
    for (unsigned i = 0; i < count; ++i)
        out += (i ? "," : "") + Number(values[i]);
    return out + "]";
}

// Control characters are dropped, not escaped: a name "a", tab, "b" comes out as "ab". Bytes above
// 0x7f pass through unchanged, so UTF-8 names stay UTF-8.
std::string Quoted(const String& text)
{
    std::string out = "\"";
    for (const char* c = text.CString(); *c; ++c)
    {
        if (*c == '"' || *c == '\\')
            out += '\\';
        // The cast matters where char is signed: UTF-8 bytes would be negative there, fail the
        // test and vanish from the name.
        if ((unsigned char)*c >= 0x20)
            out += *c;
    }
    return out + "\"";
}

// A bare null means no component, or one without a node; a node without a name gives an empty
// quoted string instead, so the two cases stay distinct.
std::string NameOf(Component* component)
{
    return component && component->GetNode() ? Quoted(component->GetNode()->GetName()) : std::string("null");
}

// Writes the half-open range from begin up to but not including end, so equal bounds give "[]".
// The comma test compares with begin because a range may start in the middle of the array.
std::string Names(const PODVector<Drawable*>& drawables, unsigned begin, unsigned end)
{
    std::string out = "[";
    for (unsigned i = begin; i < end; ++i)
        out += (i > begin ? "," : "") + NameOf(drawables[i]);
    return out + "]";
}

// Order is the minimum corner's x, y, z, then the maximum corner's.
std::string Box(const BoundingBox& box)
{
    const float values[] = {box.min_.x_, box.min_.y_, box.min_.z_, box.max_.x_, box.max_.y_, box.max_.z_};
    return Numbers(values, 6);
}

// A camera without a node is reported at the origin with no rotation. The quaternion is written
// with w first.
std::string CameraJson(Camera* camera)
{
    Node* node = camera->GetNode();
    Vector3 position = node ? node->GetWorldPosition() : Vector3::ZERO;
    Quaternion rotation = node ? node->GetWorldRotation() : Quaternion::IDENTITY;
    const float quaternion[] = {rotation.w_, rotation.x_, rotation.y_, rotation.z_};
    Matrix4 projection = camera->GetProjection(true);
    std::string out = "{\"position\":" + Numbers(position.Data(), 3) + ",\"rotation\":" + Numbers(quaternion, 4);
    out += ",\"orthographic\":" + std::string(camera->IsOrthographic() ? "true" : "false");
    out += ",\"fov\":" + Number(camera->GetFov()) + ",\"aspect\":" + Number(camera->GetAspectRatio());
    out += ",\"orthoSize\":" + Number(camera->GetOrthoSize()) + ",\"zoom\":" + Number(camera->GetZoom());
    out += ",\"near\":" + Number(camera->GetNearClip()) + ",\"far\":" + Number(camera->GetFarClip());
    // The counts must match the matrices' storage: 12 floats for the view matrix, 16 for the
    // projection.
    out += ",\"view\":" + Numbers(camera->GetView().Data(), 12) + ",\"projection\":" + Numbers(projection.Data(), 16);
    return out + "}";
}

// Only reads results, so the view must already have been defined and updated for the frame. The
// camera passed in should be the one the view was defined with, as it is printed beside the view's
// results.
std::string ViewJson(View* view, Scene* scene, Camera* camera)
{
    std::string out = "{\"size\":[" + std::to_string(view->GetViewSize().x_) + "," +
                      std::to_string(view->GetViewSize().y_) + "]";
    OcclusionBuffer* buffer = view->GetOcclusionBuffer();
    out += ",\"occlusionBuffer\":" + (buffer ? "[" + std::to_string(buffer->GetWidth()) + "," +
                                                  std::to_string(buffer->GetHeight()) + "]"
                                             : std::string("null"));
    out += ",\"minZ\":" + Number(view->GetMinZ()) + ",\"maxZ\":" + Number(view->GetMaxZ());
    out += ",\"cameraZone\":" + NameOf(view->GetCameraZone()) + ",\"farClipZone\":" + NameOf(view->GetFarClipZone());
    // Copied into a list of Drawable pointers because Names takes that type, and a vector of Zone
    // pointers does not convert to it although each pointer does.
    PODVector<Drawable*> zones;
    for (Zone* zone : view->GetZones())
        zones.Push(zone);
    out += ",\"zones\":" + Names(zones, 0, zones.Size());
    out += ",\"occluders\":" + Names(view->GetOccluders(), 0, view->GetOccluders().Size());
    out += ",\"activeOccluders\":" + std::to_string(view->GetNumActiveOccluders());
    out += ",\"visible\":" + Names(view->GetGeometries(), 0, view->GetGeometries().Size());
    out += ",\"camera\":" + CameraJson(camera);

    // Every box of the scene, seen or not, with what the view gave it.
    PODVector<Component*> boxes;
    scene->GetComponents(boxes, SceneBox::GetTypeStatic(), true);
    out += ",\"drawables\":[";
    for (unsigned i = 0; i < boxes.Size(); ++i)
    {
        SceneBox* box = static_cast<SceneBox*>(boxes[i]);
        // Visible means listed among the view's geometries. This is a linear search per box, so
        // the cost grows with boxes times visible geometries.
        bool visible = view->GetGeometries().Contains(box);
        out += std::string(i ? "," : "") + "{\"name\":" + NameOf(box) + ",\"box\":" + Box(box->GetWorldBoundingBox());
        out += ",\"occluder\":" + std::string(box->IsOccluder() ? "true" : "false");
        out += ",\"visible\":" + std::string(visible ? "true" : "false");
        // For a box that is not visible these keys are left out entirely, not set to null, so a
        // reader has to check "visible" first.
        if (visible)
        {
            // "temporary" is taken from the box's zone-dirty flag.
            out += ",\"zone\":" + NameOf(box->GetZone()) + ",\"temporary\":" + (box->IsZoneDirty() ? "true" : "false");
            out += ",\"minZ\":" + Number(box->GetMinZ()) + ",\"maxZ\":" + Number(box->GetMaxZ());
        }
        out += "}";
    }
    out += "]";

    out += ",\"lights\":[";
    const Vector<LightQueryResult>& results = view->GetLightQueryResults();
    for (unsigned i = 0; i < results.Size(); ++i)
    {
        const LightQueryResult& result = results[i];
        Light* light = result.light_;
        out += std::string(i ? "," : "") + "{\"name\":" + NameOf(light) + ",\"type\":" +
               std::to_string((int)light->GetLightType());
        out += ",\"perVertex\":" + std::string(light->GetPerVertex() ? "true" : "false");
        out += ",\"litGeometries\":" + Names(result.litGeometries_, 0, result.litGeometries_.Size());
        out += ",\"splits\":[";
        // A light without shadow splits writes an empty list.
        for (unsigned s = 0; s < result.numSplits_; ++s)
        {
            out += std::string(s ? "," : "") + "{\"near\":" + Number(result.shadowNearSplits_[s]) +
                   ",\"far\":" + Number(result.shadowFarSplits_[s]);
            out += ",\"camera\":" + CameraJson(result.shadowCameras_[s]);
            // The splits share one caster array and each owns a range of it. With begins 0, 4 and
            // ends 4, 7, split 0 names entries 0 to 3 and split 1 entries 4 to 6.
            out += ",\"casters\":" + Names(result.shadowCasters_, result.shadowCasterBegin_[s],
                                           result.shadowCasterEnd_[s]);
            out += "}";
        }
        out += "]}";
    }
    return out + "]}\n";
}

struct Options
{
    std::string scene;
    std::string camera = "Camera";
    std::string resources;
    int width = 640;
    int height = 480;
};

// Starts at 2, past the program name and the mode word. An option that lacks its value falls
// through to the last branch and is refused like an unknown one; a repeated option overwrites the
// earlier value.
bool ParseOptions(int argc, char** argv, Options& options)
{
    bool json = false;
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--json")
            json = true;
        else if (arg == "--scene" && hasValue)
            options.scene = argv[++i];
        else if (arg == "--camera" && hasValue)
            options.camera = argv[++i];
        else if (arg == "--resources" && hasValue)
            options.resources = argv[++i];
        else if (arg == "--size" && hasValue)
        {
            // Both numbers must be read: "800x600" passes, "800" yields only one and is refused.
            // Each side must lie in 1..8192.
            if (sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2 || options.width < 1 ||
                options.height < 1 || options.width > 8192 || options.height > 8192)
                return false;
        }
        else
            return false;
    }
    // Both --json and a scene are required; an empty scene path counts as not given.
    return json && !options.scene.empty();
}

}

int VisibleQuery(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
    {
        fprintf(stderr, "usage: %s visible --scene FILE --json [--camera NAME] [--size WxH] [--resources DIR]\n",
                argv[0]);
        return 2;
    }

    // Declared before the engine objects so that it is destroyed after them: locals go in reverse
    // order, and the graphics objects still have their GL context while they shut down.
    GLHost host;
    GLHostOptions hostOptions;
    hostOptions.egl = true;
    hostOptions.width = options.width;
    hostOptions.height = options.height;
    if (!host.Create(hostOptions))
    {
        fprintf(stderr, "no GL context: %s\n", host.Error().c_str());
        return 1;
    }

    // Makes the calling thread the engine's main thread before any engine object exists.
    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context));
    context->RegisterSubsystem(log);
    log->SetQuiet(true);
    context->RegisterSubsystem(new FileSystem(context));
    // The raw pointer is used again after registration, which relies on the context keeping the
    // cache alive.
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    if (!options.resources.empty())
        cache->AddResourceDir(options.resources.c_str(), 0);
    RegisterSceneLibrary(context);
    RegisterGraphicsLibrary(context);
    // Follows the graphics library because it copies the attributes registered for Drawable.
    SceneBox::RegisterObject(context);

    SharedPtr<Graphics> graphics(new Graphics(context));
    context->RegisterSubsystem(graphics);
    SharedPtr<Renderer> renderer(new Renderer(context));
    context->RegisterSubsystem(renderer);
    // The value 1 is no real window handle and must not be dereferenced; drawing goes to the
    // host's off-screen surface.
    graphics->SetExternalWindow((void*)1);
    // Two steps: the first call, without a size, makes the window record available, which is then
    // given the wanted size by hand, and the second call sets the mode at that size.
    if (!graphics->SetMode(0, 0))
        return 1;
    graphics->GetWindow()->width_ = options.width;
    graphics->GetWindow()->height_ = options.height;
    if (!graphics->SetMode(options.width, options.height))
        return 1;

    SharedPtr<Scene> scene(new Scene(context));
    File file(context, options.scene.c_str());
    if (!file.IsOpen() || !scene->LoadXML(file))
    {
        fprintf(stderr, "%s is no scene file\n", options.scene.c_str());
        return 1;
    }
    Node* cameraNode = scene->GetChild(options.camera.c_str(), true);
    Camera* camera = cameraNode ? cameraNode->GetComponent<Camera>() : nullptr;
    // The octree is checked here because it is dereferenced without a test further down.
    if (!camera || !scene->Node::GetComponent<Octree>())
    {
        fprintf(stderr, "the scene has no octree or no camera node \"%s\"\n", options.camera.c_str());
        return 1;
    }

    SharedPtr<Viewport> viewport(new Viewport(context, scene, camera));
    SharedPtr<View> view(new View(context));
    // The null render target selects the backbuffer, so the view takes its size from the mode set
    // above.
    if (!view->Define(nullptr, viewport))
    {
        fprintf(stderr, "the view refused the viewport\n");
        return 1;
    }
    // Order matters from here on: the renderer's update prepares the frame info, with no time
    // passing, the view size is added to it, the octree brings its drawables up to date, and only
    // then does the view cull against that octree.
    renderer->Update(0.0f);
    FrameInfo frame = renderer->GetFrameInfo();
    frame.viewSize_ = view->GetViewSize();
    scene->Node::GetComponent<Octree>()->Update(frame);
    view->Update(frame);
    fputs(ViewJson(view, scene, camera).c_str(), stdout);
    return 0;
}
