#pragma once

// The render pipeline's subsystem: its settings with their defaults and clamps, the default resources views fall
// back on (render path, technique, material, light textures), the backbuffer viewports and the default render
// target, and the views prepared in the current frame, shared by culling camera.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Core/Mutex.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Math/Vector2.h"

namespace Rudi3R
{

class Camera;
class Light;
class Graphics;
class Material;
class OcclusionBuffer;
class Octree;
class RenderPath;
class RenderSurface;
class Technique;
class Texture2D;
class View;
class VertexBuffer;
class Viewport;
class XMLFile;

/// The most backbuffer viewport slots: a slot index comes from scripts, and the list grows to reach it.
static const unsigned MAX_RENDERER_VIEWPORTS = 64;
/// The largest shadow map side SetShadowMapSize gives (the common device limit for 2D textures).
static const int MAX_SHADOW_MAP_SIZE = 16384;

/// Created by the mask renderer on its engine thread right after Graphics and registered as a subsystem; it
/// initialises itself on the first "ScreenMode" (the graphics mode is not set when it is made). Owns its
/// viewports, default resources and pools; holds the queued surfaces and viewports, the views, the prepared views and
/// the default render target weakly. Engine main thread only ("m.rudi"); setters clamp instead of refusing, except
/// SetViewport, which refuses slots past MAX_RENDERER_VIEWPORTS with an error.
class Renderer : public Object
{
    RUDI3R_OBJECT(Renderer, Object)

public:
    explicit Renderer(Context* context);
    ~Renderer() override;

    /// Steps 1 to 12 of the renderer's start; nothing happens (and nothing is logged) until a graphics subsystem with
    /// a mode and a resource cache exist. Runs once successfully.
    void Initialize();

    void SetNumViewports(unsigned num);
    /// Grows the list to index + 1 (new slots empty); an index past MAX_RENDERER_VIEWPORTS is refused.
    void SetViewport(unsigned index, Viewport* viewport);
    /// Held weakly; backbuffer viewports render into it while it exists.
    void SetDefaultRenderTarget(RenderSurface* surface);
    /// Null is ignored.
    void SetDefaultRenderPath(RenderPath* renderPath);
    /// Replaces the default path only when the file loads.
    void SetDefaultRenderPath(XMLFile* file);
    void SetDefaultTechnique(Technique* technique);
    void SetHDRRendering(bool enable) { hdrRendering_ = enable; }
    void SetSpecularLighting(bool enable) { specularLighting_ = enable; }
    void SetTextureAnisotropy(int level);
    void SetTextureFilterMode(TextureFilterMode mode) { textureFilterMode_ = mode; }
    void SetTextureQuality(int quality);
    void SetMaterialQuality(int quality);
    void SetDrawShadows(bool enable);
    void SetShadowMapSize(int size);
    void SetShadowQuality(ShadowQuality quality);
    void SetShadowSoftness(float softness) { shadowSoftness_ = Max(softness, 0.0f); }
    void SetVSMShadowParameters(float minVariance, float lightBleedingReduction);
    void SetReuseShadowMaps(bool enable) { reuseShadowMaps_ = enable; }
    void SetMaxShadowMaps(int shadowMaps);
    void SetDynamicInstancing(bool enable);
    void SetNumExtraInstancingBufferElements(int elements);
    void SetMinInstances(int instances) { minInstances_ = Max(instances, 1); }
    void SetMaxSortedInstances(int instances) { maxSortedInstances_ = Max(instances, 0); }
    void SetMaxOccluderTriangles(int triangles) { maxOccluderTriangles_ = Max(triangles, 0); }
    void SetOcclusionBufferSize(int size);
    void SetOccluderSizeThreshold(float screenSize) { occluderSizeThreshold_ = Max(screenSize, 0.0f); }
    void SetThreadedOcclusion(bool enable);
    void SetMobileShadowBiasMul(float mul) { mobileShadowBiasMul_ = mul; }
    void SetMobileShadowBiasAdd(float add) { mobileShadowBiasAdd_ = add; }
    void SetMobileNormalOffsetMul(float mul) { mobileNormalOffsetMul_ = mul; }
    /// Shaders are reloaded at the next update.
    void ReloadShaders() { shadersDirty_ = true; }
    /// Reloads every loaded 2D texture through the resource cache.
    void ReloadTextures();
    void ReleaseMaterialShaders();

    unsigned GetNumViewports() const { return viewports_.Size(); }
    /// Null out of range.
    Viewport* GetViewport(unsigned index) const;
    RenderSurface* GetDefaultRenderTarget() const;
    RenderPath* GetDefaultRenderPath() const;
    /// Loads "Techniques/NoTexture.xml" when none is set; null (asked again next time) when that fails.
    Technique* GetDefaultTechnique();
    bool GetHDRRendering() const { return hdrRendering_; }
    bool GetSpecularLighting() const { return specularLighting_; }
    bool GetDrawShadows() const { return drawShadows_; }
    int GetTextureAnisotropy() const { return textureAnisotropy_; }
    TextureFilterMode GetTextureFilterMode() const { return textureFilterMode_; }
    int GetTextureQuality() const { return textureQuality_; }
    int GetMaterialQuality() const { return materialQuality_; }
    int GetShadowMapSize() const { return shadowMapSize_; }
    ShadowQuality GetShadowQuality() const { return shadowQuality_; }
    float GetShadowSoftness() const { return shadowSoftness_; }
    Vector2 GetVSMShadowParameters() const { return vsmShadowParams_; }
    bool GetReuseShadowMaps() const { return reuseShadowMaps_; }
    int GetMaxShadowMaps() const { return maxShadowMaps_; }
    bool GetDynamicInstancing() const { return dynamicInstancing_; }
    int GetNumExtraInstancingBufferElements() const { return numExtraInstancingBufferElements_; }
    int GetMinInstances() const { return minInstances_; }
    int GetMaxSortedInstances() const { return maxSortedInstances_; }
    int GetMaxOccluderTriangles() const { return maxOccluderTriangles_; }
    int GetOcclusionBufferSize() const { return occlusionBufferSize_; }
    float GetOccluderSizeThreshold() const { return occluderSizeThreshold_; }
    bool GetThreadedOcclusion() const { return threadedOcclusion_; }
    float GetMobileShadowBiasMul() const { return mobileShadowBiasMul_; }
    float GetMobileShadowBiasAdd() const { return mobileShadowBiasAdd_; }
    float GetMobileNormalOffsetMul() const { return mobileNormalOffsetMul_; }
    unsigned GetNumViews() const { return views_.Size(); }
    /// Over the views of this frame (only the first unless allViews), each view's source view standing in for it:
    /// visible geometries, lights and occluders; 0 without views.
    unsigned GetNumGeometries(bool allViews = false) const;
    unsigned GetNumLights(bool allViews = false) const;
    unsigned GetNumOccluders(bool allViews = false) const;
    unsigned GetNumPrimitives() const { return numPrimitives_; }
    unsigned GetNumBatches() const { return numBatches_; }
    Material* GetDefaultMaterial() const { return defaultMaterial_; }
    /// The zone of drawables no zone covers; it has no node and lives as long as the renderer.
    Zone* GetDefaultZone() const { return defaultZone_; }
    Texture2D* GetDefaultLightRamp() const { return defaultLightRamp_; }
    Texture2D* GetDefaultLightSpot() const { return defaultLightSpot_; }
    const FrameInfo& GetFrameInfo() const { return frame_; }
    bool IsInitialized() const { return initialized_; }
    bool GetShadersDirty() const { return shadersDirty_; }
    bool GetResetViews() const { return resetViews_; }

    /// The view stored for the culling camera this frame, while it exists.
    View* GetPreparedView(Camera* cullCamera);
    /// Ignored unless both are given; replaces an earlier view for the camera.
    void StorePreparedView(View* view, Camera* cullCamera);
    /// The view's source view when it has one, else the view itself.
    View* GetActualView(View* view) const;

    /// The light's rectangle on the camera's screen (normalised -1..1), computed once per light and camera until the
    /// next PrepareViewRender: a spot light's projected cone, any other light's projected world box (depths raised
    /// to the near limit).
    const Rect& GetLightScissor(Light* light, Camera* camera);
    /// Scissors to the light's rectangle for spot and point lights; no scissor for directional lights or none.
    void OptimizeLightByScissor(Light* light, Camera* camera);
    /// Before each view renders: the light rectangles of the previous view are forgotten.
    void PrepareViewRender();
    /// Starts the frame: clears the views and prepared views and, while the device is usable, fills the frame
    /// record (frame number, time step, no camera) and resets the per-frame counters.
    void Update(float timeStep);

private:
    /// Sums a count of each actual view of the frame (the first only unless allViews).
    template <class F> unsigned SumOverViews(bool allViews, F count) const;
    void HandleScreenMode(StringHash eventType, VariantMap& eventData);
    void HandleRenderUpdate(StringHash eventType, VariantMap& eventData);
    /// The light-volume geometries, the instancing buffer and the shadow-map and screen-buffer pools belong to the
    /// pools of the pipeline; these are where the start and the settings reach them.
    void CreateGeometries() {}
    void CreateInstancingBuffer() {}
    void ResetShadowMaps() {}
    void ResetBuffers() {}

    WeakPtr<Graphics> graphics_;
    SharedPtr<RenderPath> defaultRenderPath_;
    SharedPtr<Technique> defaultTechnique_;
    SharedPtr<VertexBuffer> instancingBuffer_;
    SharedPtr<Material> defaultMaterial_;
    SharedPtr<Zone> defaultZone_;
    SharedPtr<Texture2D> defaultLightRamp_;
    SharedPtr<Texture2D> defaultLightSpot_;
    Vector<SharedPtr<OcclusionBuffer>> occlusionBuffers_;
    Vector<SharedPtr<Viewport>> viewports_;
    Vector<Pair<WeakPtr<RenderSurface>, WeakPtr<Viewport>>> queuedViewports_;
    Vector<WeakPtr<View>> views_;
    HashMap<Camera*, WeakPtr<View>> preparedViews_;
    HashSet<Octree*> updatedOctrees_;
    HashMap<Pair<Light*, Camera*>, Rect> lightScissorCache_;
    Mutex rendererMutex_;
    FrameInfo frame_;
    int textureAnisotropy_{4};
    TextureFilterMode textureFilterMode_{FILTER_TRILINEAR};
    int textureQuality_{QUALITY_HIGH};
    int materialQuality_{QUALITY_HIGH};
    int shadowMapSize_{1024};
    ShadowQuality shadowQuality_{SHADOWQUALITY_PCF_16BIT};
    float shadowSoftness_{1.0f};
    Vector2 vsmShadowParams_{0.0000001f, 0.2f};
    int maxShadowMaps_{1};
    int minInstances_{2};
    int maxSortedInstances_{1000};
    int maxOccluderTriangles_{5000};
    int occlusionBufferSize_{256};
    float occluderSizeThreshold_{0.025f};
    float mobileShadowBiasMul_{1.0f};
    float mobileShadowBiasAdd_{0.0f};
    float mobileNormalOffsetMul_{1.0f};
    unsigned numOcclusionBuffers_{0};
    unsigned numShadowCameras_{0};
    unsigned numPrimitives_{0};
    unsigned numBatches_{0};
    unsigned shadersChangedFrameNumber_{0xffffffff};
    bool hdrRendering_{false};
    bool specularLighting_{true};
    bool drawShadows_{true};
    bool reuseShadowMaps_{true};
    bool dynamicInstancing_{true};
    int numExtraInstancingBufferElements_{0};
    bool threadedOcclusion_{false};
    bool shadersDirty_{true};
    bool initialized_{false};
    bool resetViews_{false};
    WeakPtr<RenderSurface> defaultRenderTarget_;
};

}
