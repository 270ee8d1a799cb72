/*
 * Starts the renderer once a graphics mode exists, keeps its settings and answers queries about
 * the frame's views. Initialisation is tried in the constructor and again on screen mode events
 * until it succeeds, and its last steps connect render update events to Update. Setters bring
 * their input into range first; those whose change is costly then compare it with the stored
 * value, and on a difference drop pooled resources or raise shadersDirty_ and resetViews_ for
 * later work. Setters that need the device's abilities do nothing while graphics_ is null. Views
 * are held weakly, so the queries skip expired ones.
 */
#include "Rudi3R/Graphics/Renderer.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

namespace
{

const char* DEFAULT_RENDER_PATH = "RenderPaths/Forward.xml";
const char* DEFAULT_TECHNIQUE_FILE = "Techniques/NoTexture.xml";

/// A device without hardware shadow comparison filters in the shader; one without the high-resolution format has
/// only 16-bit maps.
ShadowQuality AdaptShadowQuality(ShadowQuality quality, const Graphics& graphics)
{
    // The two steps run in this order so that their results combine: on a device with neither
    // feature, SIMPLE_24BIT becomes PCF_24BIT here and PCF_16BIT below. Variance qualities match
    // no case and pass through unchanged.
    if (!graphics.GetHardwareShadowSupport())
    {
        if (quality == SHADOWQUALITY_SIMPLE_16BIT)
            quality = SHADOWQUALITY_PCF_16BIT;
        else if (quality == SHADOWQUALITY_SIMPLE_24BIT)
            quality = SHADOWQUALITY_PCF_24BIT;
    }
    if (!graphics.GetHiresShadowMapFormat())
    {
        if (quality == SHADOWQUALITY_SIMPLE_24BIT)
            quality = SHADOWQUALITY_SIMPLE_16BIT;
        else if (quality == SHADOWQUALITY_PCF_24BIT)
            quality = SHADOWQUALITY_PCF_16BIT;
    }
    return quality;
}

/// The cache's loaded resources of one type; none without a cache.
PODVector<Resource*> LoadedResources(ResourceCache* cache, StringHash type)
{
    // Holds raw pointers in a list of its own; with no cache it stays empty, so callers' loops
    // simply do not run.
    PODVector<Resource*> resources;
    if (cache)
        cache->GetResources(resources, type);
    return resources;
}

}

// Subscribes before trying to initialise: if the graphics mode is not set yet, Initialize returns
// without effect and the first suitable screen mode event tries again.
Renderer::Renderer(Context* context) : Object(context), defaultZone_(new Zone(context))
{
    SubscribeToEvent(E_SCREENMODE, RUDI3R_HANDLER(Renderer, HandleScreenMode));
    Initialize();
}

// Defined here because the header only forward-declares the types its smart pointers hold, and
// releasing them needs the complete types.
Renderer::~Renderer() = default;

void Renderer::Initialize()
{
    Graphics* graphics = GetSubsystem<Graphics>();
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // Until all of these exist nothing is touched, so a call that comes too early can be repeated;
    // after success the first test makes further calls harmless.
    if (initialized_ || !graphics || !graphics->IsInitialized() || !cache)
        return;

    // Must come before SetShadowQuality, which returns at once while graphics_ is null.
    graphics_ = graphics;
    // Without a shadow map format shadows stay off for good, since SetDrawShadows then refuses
    // every call.
    if (!graphics->GetShadowMapFormat())
        drawShadows_ = false;
    SetShadowQuality(shadowQuality_);

    defaultLightRamp_ = cache->GetResource<Texture2D>("Textures/Ramp.png");
    defaultLightSpot_ = cache->GetResource<Texture2D>("Textures/Spot.png");
    defaultMaterial_ = new Material(context_);
    defaultRenderPath_ = new RenderPath();
    // The path object is kept whatever the load returns; a failed load leaves it with no targets
    // and no commands.
    defaultRenderPath_->Load(cache->GetResource<XMLFile>(DEFAULT_RENDER_PATH));

    CreateGeometries();
    CreateInstancingBuffer();
    // Leaves exactly one slot: a viewport already set in slot 0 stays, those in higher slots are
    // released.
    viewports_.Resize(1);
    ResetShadowMaps();
    ResetBuffers();

    shadersDirty_ = true;
    initialized_ = true;
    // Subscribed last, so an update event cannot run a frame on half-made resources.
    SubscribeToEvent(E_RENDERUPDATE, RUDI3R_HANDLER(Renderer, HandleRenderUpdate));
    RUDI3R_LOGINFO("Initialized renderer");
}

void ResizeViewportSlots(Vector<SharedPtr<Viewport>>& slots, unsigned num)
{
    // The limit itself is allowed as a count (64), while the highest index is 63.
    if (num > MAX_RENDERER_VIEWPORTS)
    {
        RUDI3R_LOGERRORF("Viewport count %u is above the limit of %u", num, MAX_RENDERER_VIEWPORTS);
        return;
    }
    slots.Resize(num);
}

void SetViewportSlot(Vector<SharedPtr<Viewport>>& slots, unsigned index, Viewport* viewport)
{
    // Checked before growing, because index + 1 would wrap to 0 for the largest unsigned value.
    if (index >= MAX_RENDERER_VIEWPORTS)
    {
        RUDI3R_LOGERRORF("Viewport index %u is above the limit of %u", index, MAX_RENDERER_VIEWPORTS - 1);
        return;
    }
    // Grows but does not shrink: with one slot, index 3 gives four slots, 1 and 2 empty. A null
    // viewport empties its slot and keeps the count.
    if (index >= slots.Size())
        slots.Resize(index + 1);
    slots[index] = viewport;
}

void Renderer::SetNumViewports(unsigned num)
{
    ResizeViewportSlots(viewports_, num);
}

void Renderer::SetViewport(unsigned index, Viewport* viewport)
{
    SetViewportSlot(viewports_, index, viewport);
}

void Renderer::SetDefaultRenderTarget(RenderSurface* surface)
{
    defaultRenderTarget_ = surface;
}

void Renderer::SetDefaultRenderPath(RenderPath* renderPath)
{
    if (renderPath)
        defaultRenderPath_ = renderPath;
}

void Renderer::SetDefaultRenderPath(XMLFile* file)
{
    // Loads into a fresh path because Load empties its lists first: a bad file would otherwise
    // wipe the default. Holders of the old path keep it unchanged.
    SharedPtr<RenderPath> renderPath(new RenderPath());
    if (renderPath->Load(file))
        defaultRenderPath_ = renderPath;
}

// Null is allowed and brings back the built-in technique, which GetDefaultTechnique loads at the
// next request.
void Renderer::SetDefaultTechnique(Technique* technique)
{
    defaultTechnique_ = technique;
}

void Renderer::SetTextureAnisotropy(int level)
{
    textureAnisotropy_ = Max(level, 1);
}

void Renderer::SetTextureQuality(int quality)
{
    // Clamped before the comparison, so an out-of-range request that lands on the current quality
    // does not reload every texture.
    quality = Clamp(quality, QUALITY_LOW, QUALITY_HIGH);
    if (quality == textureQuality_)
        return;
    textureQuality_ = quality;
    ReloadTextures();
}

void Renderer::SetMaterialQuality(int quality)
{
    quality = Clamp(quality, QUALITY_LOW, QUALITY_MAX);
    if (quality == materialQuality_)
        return;
    materialQuality_ = quality;
    shadersDirty_ = true;
    resetViews_ = true;
}

void Renderer::SetDrawShadows(bool enable)
{
    if (!graphics_ || !graphics_->GetShadowMapFormat())
        return;
    drawShadows_ = enable;
    // Switching off frees the pooled maps at once; switching on allocates nothing here.
    if (!enable)
        ResetShadowMaps();
}

void Renderer::SetShadowMapSize(int size)
{
    if (!graphics_)
        return;
    // The size comes from scripts: past the cap the next power of two would overflow, and no device makes such a map.
    int limit = Min(MAX_SHADOW_MAP_SIZE, Max(graphics_->GetMaxTextureSize(), 64));
    // Rounds up to a power of two after clamping: 1000 becomes 1024, and zero or a negative size
    // becomes 64.
    size = (int)NextPowerOfTwo((unsigned)Clamp(size, 64, limit));
    // Rounding can pass a limit that is not a power of two: with a limit of 3000, a request for
    // 3000 rounds to 4096 and comes back to 3000.
    size = Min(size, limit);
    if (size == shadowMapSize_)
        return;
    shadowMapSize_ = size;
    ResetShadowMaps();
}

void Renderer::SetShadowQuality(ShadowQuality quality)
{
    if (!graphics_)
        return;
    // The adapted quality is what gets compared and stored, so GetShadowQuality may differ from
    // the request, and asking for an unsupported quality that maps to the current one changes
    // nothing.
    quality = AdaptShadowQuality(quality, *graphics_);
    if (quality == shadowQuality_)
        return;
    shadowQuality_ = quality;
    shadersDirty_ = true;
    // The blur filter belongs to this one quality; each other quality clears it, including a
    // filter set from outside. The cast to an Object member is valid because the instance passed
    // with it is this renderer.
    if (quality == SHADOWQUALITY_BLUR_VSM)
        SetShadowMapFilter(this, static_cast<ShadowMapFilter>(&Renderer::BlurShadowMap));
    else
        SetShadowMapFilter(nullptr, nullptr);
    ResetShadowMaps();
}

void Renderer::SetVSMShadowParameters(float minVariance, float lightBleedingReduction)
{
    // Written as a comparison so that NaN, which fails it, becomes 0 just as negative values do.
    vsmShadowParams_.x_ = minVariance > 0.0f ? minVariance : 0.0f;
    vsmShadowParams_.y_ = Clamp(lightBleedingReduction, 0.0f, 1.0f);
}

void Renderer::SetMaxShadowMaps(int shadowMaps)
{
    // Zero and negative counts are ignored rather than raised to 1.
    if (shadowMaps <= 0)
        return;
    maxShadowMaps_ = shadowMaps;
    // The limit applies to each pool, not to their total; pools already longer are cut now and
    // release their last maps.
    for (auto& maps : shadowMaps_)
    {
        if (maps.second_.Size() > (unsigned)shadowMaps)
            maps.second_.Resize((unsigned)shadowMaps);
    }
}

void Renderer::SetDynamicInstancing(bool enable)
{
    // Without an instancing buffer there is nothing to instance into.
    dynamicInstancing_ = enable && instancingBuffer_;
}

void Renderer::SetNumExtraInstancingBufferElements(int elements)
{
    if (elements == numExtraInstancingBufferElements_)
        return;
    numExtraInstancingBufferElements_ = Clamp(elements, 0, 4);
    CreateInstancingBuffer();
}

void Renderer::SetOcclusionBufferSize(int size)
{
    occlusionBufferSize_ = Max(size, 1);
    // Existing buffers keep their old size, so the pool is emptied and later requests make new
    // ones.
    occlusionBuffers_.Clear();
}

void Renderer::SetThreadedOcclusion(bool enable)
{
    if (enable == threadedOcclusion_)
        return;
    threadedOcclusion_ = enable;
    occlusionBuffers_.Clear();
}

void Renderer::ReloadTextures()
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // Without a cache the list is empty, so the null pointer is not used in the loop.
    for (Resource* texture : LoadedResources(cache, Texture2D::GetTypeStatic()))
        cache->ReloadResource(texture);
}

void Renderer::ReleaseMaterialShaders()
{
    for (Resource* material : LoadedResources(GetSubsystem<ResourceCache>(), Material::GetTypeStatic()))
        static_cast<Material*>(material)->ReleaseShaders();
}

Viewport* Renderer::GetViewport(unsigned index) const
{
    return index < viewports_.Size() ? viewports_[index].Get() : nullptr;
}

RenderSurface* Renderer::GetDefaultRenderTarget() const
{
    return defaultRenderTarget_.Get();
}

RenderPath* Renderer::GetDefaultRenderPath() const
{
    return defaultRenderPath_;
}

Technique* Renderer::GetDefaultTechnique()
{
    if (!defaultTechnique_)
    {
        if (ResourceCache* cache = GetSubsystem<ResourceCache>())
            defaultTechnique_ = cache->GetResource<Technique>(DEFAULT_TECHNIQUE_FILE);
    }
    return defaultTechnique_;
}

View* Renderer::GetPreparedView(Camera* cullCamera)
{
    // The const operator returns a pointer, null when the camera has no entry; the non-const one
    // would insert an empty entry on every miss.
    WeakPtr<View>* view = const_cast<const HashMap<Camera*, WeakPtr<View>>&>(preparedViews_)[cullCamera];
    return view ? view->Get() : nullptr;
}

void Renderer::StorePreparedView(View* view, Camera* cullCamera)
{
    if (view && cullCamera)
        preparedViews_[cullCamera] = view;
}

View* Renderer::GetActualView(View* view) const
{
    if (view && view->GetSourceView())
        return view->GetSourceView();
    return view;
}

// Adds up one number per view. Without allViews the loop stops after index 0, even if that view
// has expired, which gives 0. A source shared by two views is counted once for each of them.
template <class F> unsigned Renderer::SumOverViews(bool allViews, F count) const
{
    unsigned sum = 0;
    for (unsigned i = 0; i < views_.Size() && (allViews || i == 0); ++i)
    {
        if (View* view = GetActualView(views_[i].Get()))
            sum += count(*view);
    }
    return sum;
}

unsigned Renderer::GetNumGeometries(bool allViews) const
{
    return SumOverViews(allViews, [](const View& view) { return view.GetGeometries().Size(); });
}

unsigned Renderer::GetNumLights(bool allViews) const
{
    return SumOverViews(allViews, [](const View& view) { return view.GetLights().Size(); });
}

unsigned Renderer::GetNumShadowMaps(bool allViews) const
{
    return SumOverViews(allViews, [](const View& view) {
        unsigned shadowed = 0;
        for (const LightBatchQueue& queue : view.GetLightQueues())
            shadowed += queue.shadowMap_ ? 1 : 0;
        return shadowed;
    });
}

unsigned Renderer::GetNumOccluders(bool allViews) const
{
    return SumOverViews(allViews, [](const View& view) { return view.GetOccluders().Size(); });
}

// Gives the whole screen when light or camera is null, without caching it. Otherwise the pair of
// pointers is the key, so a light or camera that moves after the first request keeps its old
// rectangle until the cache is cleared.
const Rect& Renderer::GetLightScissor(Light* light, Camera* camera)
{
    if (!light || !camera)
        return Rect::FULL;
    Pair<Light*, Camera*> key(light, camera);
    auto cached = lightScissorCache_.Find(key);
    if (cached != lightScissorCache_.End())
        return cached->second_;

    const Matrix3x4& view = camera->GetView();
    const Matrix4& projection = camera->GetProjection();
    // A spot light's cone is projected from its own frustum, which fits closer than the box around
    // it; both shapes are taken to view space before projecting.
    Rect rect = light->GetLightType() == LIGHT_SPOT
                    ? light->GetViewSpaceFrustum(view).Projected(projection)
                    : light->GetWorldBoundingBox().Transformed(view).Projected(projection);
    return lightScissorCache_[key] = rect;
}

void Renderer::OptimizeLightByScissor(Light* light, Camera* camera)
{
    if (!graphics_)
        return;
    // Directional lights have no bounded area on screen, so they take the branch that turns the
    // test off, which also clears a rectangle left by the previous light.
    if (light && camera && light->GetLightType() != LIGHT_DIRECTIONAL)
        graphics_->SetScissorTest(true, GetLightScissor(light, camera), true);
    else
        graphics_->SetScissorTest(false, Rect::FULL, true);
}

void Renderer::HandleScreenMode(StringHash, VariantMap&)
{
    // Before success each event is another attempt to start; afterwards a mode change asks for the
    // views to be reset instead of repeating the start.
    if (!initialized_)
        Initialize();
    else
        resetViews_ = true;
}

void Renderer::HandleRenderUpdate(StringHash, VariantMap& eventData)
{
    // GetFloat converts an int or double and gives 0 for any other type.
    Update(eventData[RenderUpdate::P_TIMESTEP].GetFloat());
}

}
