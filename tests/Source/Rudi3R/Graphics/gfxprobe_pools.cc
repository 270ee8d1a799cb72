// The renderer's pools, shader variations and light volumes driven directly, frame after frame, the way a view
// would: a persistent RGBA screen buffer as the default render target, a spot light's shadow map, a quad lit per
// pixel by a directional light through the "litbase" pass of the default technique, and a point light's volume
// marked in the stencil buffer from outside; then the blur of a variance shadow map. Each frame is marked in the GL record ("frame N"), so a checker can see
// what GL objects each frame makes.

#include "gfxprobe.h"

#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"

#include <chrono>

using namespace Rudi3R;

namespace
{

/// A unit quad in the z = 0 plane facing -Z (towards the camera), with normals.
SharedPtr<Geometry> LitQuad(Context* context)
{
    // Each vertex is six floats, position then normal, in the order bottom left, top left, top
    // right, bottom right. The elements pushed below have to name the same two fields in the same
    // order, or the normal would be read as part of the position.
    const float vertices[] = {-1, -1, 0, 0, 0, -1, -1, 1, 0, 0, 0, -1, 1, 1, 0, 0, 0, -1, 1, -1, 0, 0, 0, -1};
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    return QuadGeometry(context, vertices, elements);
}

/// The mask renderer's start: the project's assets, the libraries, a Time subsystem, then the renderer, which
/// starts on the device's first mode. Null when any step fails.
SharedPtr<Renderer> StartRenderer(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, RUDI3R_ASSETS))
        return SharedPtr<Renderer>();
    RegisterSceneLibrary(context);
    RegisterGraphicsLibrary(context);
    context->RegisterSubsystem(new Time(context));
    SharedPtr<Renderer> renderer(new Renderer(context));
    context->RegisterSubsystem(renderer);
    Phase(probe, "start");
    // The order of this test matters: the renderer was created before the device had a mode, so
    // asking whether it is initialized means something only once StartDevice has succeeded.
    if (!StartDevice(probe) || !renderer->IsInitialized())
        return SharedPtr<Renderer>();
    return renderer;
}

}

// Returns 1 when the start, the "litbase" lookup or the readback fails, and 0 otherwise. The frame
// loop is timed; the blur runs once after it with changed shadow settings, so it has to stay
// behind the loop or it would alter what the frames measure.
int Pools(Probe& probe)
{
    Context* context = probe.context;
    using Clock = std::chrono::steady_clock;
    // Taken before StartRenderer, so the printed run time includes device and renderer start-up as
    // well as the frames.
    Clock::time_point runBegin = Clock::now();
    SharedPtr<Renderer> renderer = StartRenderer(probe);
    if (!renderer)
        return 1;
    Graphics* graphics = probe.graphics;
    const int width = graphics->GetWidth(), height = graphics->GetHeight();

    SharedPtr<Rudi3R::Scene> scene(new Rudi3R::Scene(context));
    scene->CreateComponent<Octree>();
    Node* eye = scene->CreateChild("camera");
    eye->SetPosition(Vector3(0.0f, 0.0f, -5.0f));
    auto* camera = eye->CreateComponent<Camera>();
    // The casts keep the fraction: for 640 by 480 the ratio is 1.333, where integer division would
    // give 1 and stretch the picture.
    camera->SetAspectRatio((float)width / (float)height);

    Node* sun = scene->CreateChild("sun");
    // The light travels along +Z, straight at the quad, whose normal is -Z. The shader is later
    // given the negated direction, (0, 0, -1), which equals that normal, so the quad is lit at
    // full strength.
    sun->SetDirection(Vector3(0.0f, 0.0f, 1.0f));
    auto* dirLight = sun->CreateComponent<Light>();
    dirLight->SetLightType(LIGHT_DIRECTIONAL);
    auto* spot = scene->CreateChild("spot")->CreateComponent<Light>();
    spot->SetLightType(LIGHT_SPOT);
    spot->SetShadowResolution(0.5f);
    spot->SetShadowFocus(FocusParameters(true, true, false, 0.5f, 3.0f));
    Node* bulb = scene->CreateChild("bulb");
    // Puts the camera well outside the light volume: the eye at z = -5 is 8 units from this light,
    // and the range of 2 set below leaves 6 units between the eye and the sphere.
    bulb->SetPosition(Vector3(0.0f, 0.0f, 3.0f));
    auto* point = bulb->CreateComponent<Light>();
    point->SetLightType(LIGHT_POINT);
    point->SetRange(2.0f);

    Technique* technique = renderer->GetDefaultTechnique();
    Pass* litBase = technique ? technique->GetPass("litbase") : nullptr;
    if (!litBase)
        return 1;
    SharedPtr<Geometry> quad = LitQuad(context);
    // Lives outside the loop because every frame's batch stores a pointer to it.
    LightBatchQueue queue;
    queue.light_ = dirLight;
    // The same key, size and format are passed on each frame, so each request asks for the same
    // buffer again. Changing any of them between frames would defeat the comparison of target
    // addresses printed below.
    const unsigned persistentKey = StringHash("system_FBO_replacement").Value();
    // Declared outside the loop so that the last frame's buffer is still held when its pixels are
    // read at the end. It stays null if no frame is run.
    SharedPtr<Texture> target;

    double totalMs = 0.0;
    for (int frame = 1; frame <= probe.options.frames; ++frame)
    {
        Phase(probe, ("frame " + std::to_string(frame)).c_str());
        Clock::time_point begin = Clock::now();
        graphics->BeginFrame();
        renderer->Update(1.0f / 30.0f);
        // Comes before the shadow map request in each frame, so that a request does not build on
        // those of earlier frames.
        renderer->ResetShadowMapAllocations();
        Texture2D* shadowMap = renderer->GetShadowMap(spot, camera, (unsigned)width, (unsigned)height);
        renderer->PrepareViewRender();

        target = renderer->GetScreenBuffer(width, height, Graphics::GetRGBAFormat(), false, false, false,
                                           persistentKey);
        auto* targetTexture = static_cast<Texture2D*>(target.Get());
        renderer->SetDefaultRenderTarget(targetTexture->GetRenderSurface());
        graphics->SetRenderTarget(0, targetTexture);
        graphics->SetDepthStencil(renderer->GetDepthStencil(width, height));
        graphics->SetViewport(IntRect(0, 0, width, height));
        // Stencil is cleared along with colour and depth because the light volume is marked there
        // later in the frame. The dark blue makes pixels the quad leaves uncovered easy to tell
        // from lit ones.
        graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL, Color(0.0f, 0.0f, 0.25f, 1.0f));

        Batch batch;
        batch.pass_ = litBase;
        batch.lightQueue_ = &queue;
        // Works from the pass and light queue set just above and fills in the batch's vertex and
        // pixel shaders, which SetShaders then makes current. The parameters below go to that
        // pair, so they have to follow it.
        renderer->SetBatchShaders(batch, technique, true);
        renderer->SetCullMode(CULL_NONE, camera);
        graphics->SetShaders(batch.vertexShader_, batch.pixelShader_);
        graphics->SetShaderParameter(VSP_MODEL, Matrix3x4::IDENTITY);
        // The view is applied first and the projection second, as the matrices multiply column
        // vectors from the left.
        graphics->SetShaderParameter(VSP_VIEWPROJ, camera->GetProjection() * camera->GetView());
        graphics->SetShaderParameter(PSP_LIGHTDIR, -sun->GetWorldDirection());
        graphics->SetShaderParameter(PSP_LIGHTCOLOR, dirLight->GetEffectiveColor());
        graphics->SetShaderParameter(PSP_AMBIENTCOLOR, Color(0.1f, 0.1f, 0.1f, 1.0f));
        graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(1.0f, 0.5f, 0.25f, 1.0f));
        // No fog: it would start at the far clip.
        graphics->SetShaderParameter(PSP_FARCLIP, camera->GetFarClip());
        graphics->SetShaderParameter(PSP_FOGPARAMS, Vector4(1.0f, camera->GetFarClip(), 0.0f, 0.0f));
        quad->Draw(graphics);

        // The shadowed variation of the same pass, compiled beside it.
        LightBatchQueue shadowed = queue;
        // Only the copy gets the shadow map, so the shared queue stays unshadowed and the next
        // frame's first batch picks the same variation as this one.
        shadowed.shadowMap_ = shadowMap;
        Batch shadowedBatch = batch;
        // The copied batch keeps its pass and is pointed at the shadowed queue, which lives only
        // for this iteration. Nothing is drawn with the pair; making it current is enough to have
        // it built.
        shadowedBatch.lightQueue_ = &shadowed;
        renderer->SetBatchShaders(shadowedBatch, technique, true);
        graphics->SetShaders(shadowedBatch.vertexShader_, shadowedBatch.pixelShader_);

        renderer->OptimizeLightByStencil(point, camera);
        // Turns off the stencil test that the light volume may have left on; otherwise it could
        // mask the quad in the next frame.
        graphics->SetStencilTest(false);
        graphics->EndFrame();
        renderer->RemoveUnusedBuffers();
        // Read before the printf below, so console output is not counted in the frame time.
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        // The first two frames are left out of the average because they bear the cost of making
        // objects. With 10 frames, frames 3 to 10 are summed and the total is later divided by 8.
        if (frame > 2)
            totalMs += ms;
        // A missing shadow map is printed as 0x0 rather than ending the run. The target's address
        // lets a reader compare the buffer from frame to frame.
        printf("probe: frame %d shadowmap %dx%d target %p\n", frame, shadowMap ? shadowMap->GetWidth() : 0,
               shadowMap ? shadowMap->GetHeight() : 0, (void*)target.Get());
    }
    // Stops the run clock before the blur, which is therefore not part of the printed time.
    double runMs = std::chrono::duration<double, std::milli>(Clock::now() - runBegin).count();

    // The variance shadow map blur, as a view runs it after rendering a two-split directional map.
    Phase(probe, "blur");
    // Quality, softness and cascades are all set before the map is requested, since the request
    // has to be made under the settings the filter is meant for.
    renderer->SetShadowQuality(SHADOWQUALITY_BLUR_VSM);
    renderer->SetShadowSoftness(2.0f);
    dirLight->SetShadowCascade(CascadeParameters(10.0f, 20.0f, 0.0f, 0.0f, 0.8f, 0.5f));
    graphics->BeginFrame();
    renderer->Update(1.0f / 30.0f);
    renderer->ResetShadowMapAllocations();
    Texture2D* varianceMap = renderer->GetShadowMap(dirLight, camera, (unsigned)width, (unsigned)height);
    SharedPtr<View> view(new View(context));
    // Without a map the filter and its size line are skipped, but the frame is still ended,
    // keeping BeginFrame and EndFrame paired.
    if (varianceMap)
    {
        printf("probe: blur map %dx%d\n", varianceMap->GetWidth(), varianceMap->GetHeight());
        renderer->PrepareViewRender();
        renderer->ApplyShadowMapFilter(view, varianceMap, 0.5f);
    }
    graphics->EndFrame();

    Phase(probe, "end");
    printf("probe: run ms %.4f\n", runMs);
    // With two frames or fewer nothing was summed, and this test also keeps the divisor above
    // zero.
    if (probe.options.frames > 2)
        printf("probe: steady frame ms %.4f\n", totalMs / (probe.options.frames - 2));
    printf("probe: stencil value %u\n", renderer->GetLightStencilValue());

    if (!probe.options.out.empty() && target)
    {
        // Casting the first factor makes the whole product size_t. Four bytes per pixel match the
        // RGBA target: 640 by 480 takes 1,228,800 bytes.
        std::vector<unsigned char> pixels((size_t)width * height * 4);
        if (!static_cast<Texture2D*>(target.Get())->GetData(0, pixels.data()) ||
            !WriteBytes(probe.options.out, pixels.data(), pixels.size()))
            return 1;
    }
    return 0;
}

namespace
{

/// A flat rectangle in the z = 0 plane facing -Z, from (x0, y0) to (x1, y1) in world units, as a one-geometry model.
SharedPtr<Model> RectangleModel(Context* context, float x0, float y0, float x1, float y1)
{
    const float vertices[] = {x0, y0, 0, 0, 0, -1, x0, y1, 0, 0, 0, -1, x1, y1, 0, 0, 0, -1, x1, y0, 0, 0, 0, -1};
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    SharedPtr<Model> model(new Model(context));
    model->SetNumGeometries(1);
    model->SetNumGeometryLodLevels(0, 1);
    model->SetGeometry(0, 0, QuadGeometry(context, vertices, elements));
    // The box is given a depth of 0.02 around the plane, so the flat model still has some volume.
    // Callers pass the lower corner first, as the box takes its minimum before its maximum.
    model->SetBoundingBox(BoundingBox(Vector3(x0, y0, -0.01f), Vector3(x1, y1, 0.01f)));
    return model;
}

StaticModel* AddRectangle(Rudi3R::Scene* scene, Material* material, float x0, float y0, float x1, float y1)
{
    auto* drawable = scene->CreateChild("rectangle")->CreateComponent<StaticModel>();
    drawable->SetModel(RectangleModel(scene->GetContext(), x0, y0, x1, y1));
    drawable->SetMaterial(material);
    return drawable;
}

}

// Unlike Pools, this leaves the drawing to Renderer::Render through a scene and a viewport, then
// writes out the persistent target. An output path is required: without one the result is 1 even
// after all frames were drawn.
int Mask(Probe& probe)
{
    Context* context = probe.context;
    SharedPtr<Renderer> renderer = StartRenderer(probe);
    if (!renderer)
        return 1;
    auto* cache = context->GetSubsystem<ResourceCache>();
    Time* time = context->GetSubsystem<Time>();
    Graphics* graphics = probe.graphics;
    const int width = graphics->GetWidth(), height = graphics->GetHeight();

    // The mask renderer's scene: an orthographic camera one unit per pixel, flipped before every frame, a zone's
    // ambient light, a directional light straight on, a lit rectangle and an unlit red marker at the top left.
    SharedPtr<Rudi3R::Scene> scene(new Rudi3R::Scene(context));
    scene->CreateComponent<Octree>();
    auto* zone = scene->CreateComponent<Zone>();
    // Large enough to hold the camera and both rectangles, so the zone's ambient colour applies to
    // them. Fog starts at 5000 while the rectangles are 5 units from the camera, so it adds
    // nothing.
    zone->SetBoundingBox(BoundingBox(-10000.0f, 10000.0f));
    zone->SetAmbientColor(Color(0.1f, 0.1f, 0.1f, 1.0f));
    zone->SetFogStart(5000.0f);
    zone->SetFogEnd(10000.0f);
    Node* eye = scene->CreateChild("camera");
    eye->SetPosition(Vector3(0.0f, 0.0f, -5.0f));
    auto* camera = eye->CreateComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthoSize((float)height);
    Node* sun = scene->CreateChild("sun");
    sun->SetDirection(Vector3(0.0f, 0.0f, 1.0f));
    sun->CreateComponent<Light>()->SetLightType(LIGHT_DIRECTIONAL);

    SharedPtr<Material> lit(new Material(context));
    lit->SetTechnique(0, cache->GetResource<Technique>("Techniques/NoTexture.xml"));
    lit->SetShaderParameter("MatDiffColor", Vector4(1.0f, 0.5f, 0.25f, 1.0f));
    lit->SetCullMode(CULL_NONE);
    // Built in code with a "base" pass and no lit one, so the directional light has no pass to add
    // to and the marker keeps its plain red.
    SharedPtr<Technique> unlit(new Technique(context));
    Pass* base = unlit->CreatePass("base");
    base->SetVertexShader("Basic");
    base->SetPixelShader("Basic");
    SharedPtr<Material> marker(new Material(context));
    marker->SetTechnique(0, unlit);
    marker->SetShaderParameter("MatDiffColor", Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    marker->SetCullMode(CULL_NONE);
    // Covers 300 by 200 pixels and is off centre on both axes, so a mirrored or upside-down
    // picture differs from the right one.
    AddRectangle(scene, lit, -200.0f, -50.0f, 100.0f, 150.0f);
    // Reaches 300 units left and 230 up from the centre, so it is wholly in view only when the
    // mode is at least 600 wide and 460 high.
    AddRectangle(scene, marker, -300.0f, 200.0f, -260.0f, 230.0f);

    SharedPtr<Viewport> viewport(new Viewport(context, scene, camera));
    viewport->SetRenderPath(cache->GetResource<XMLFile>("RenderPaths/init_pass.xml"));
    renderer->SetViewport(0, viewport);
    SharedPtr<Texture2D> target(static_cast<Texture2D*>(renderer->GetScreenBuffer(
        width, height, Graphics::GetRGBAFormat(), false, false, false, StringHash("system_FBO_replacement").Value())));
    if (!target)
        return 1;
    renderer->SetDefaultRenderTarget(target->GetRenderSurface());

    for (int frame = 0; frame < probe.options.frames; ++frame)
    {
        // Time's frame encloses the graphics frame. The renderer is updated before the graphics
        // frame begins, and Render has to fall between its begin and end.
        time->BeginFrame(1.0f / 30.0f);
        camera->SetFlipVertical(true);
        renderer->Update(1.0f / 30.0f);
        if (!graphics->BeginFrame())
            return 1;
        renderer->Render();
        graphics->EndFrame();
        time->EndFrame();
    }
    printf("probe: mask views %u\n", renderer->GetNumViews());

    std::vector<unsigned char> pixels((size_t)width * height * 4);
    if (probe.options.out.empty() || !target->GetData(0, pixels.data()) ||
        !WriteBytes(probe.options.out, pixels.data(), pixels.size()))
        return 1;
    return 0;
}
