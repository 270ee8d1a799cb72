#pragma once

// The render pipeline's subsystem: its settings with their defaults and clamps, the default resources views fall
// back on (render path, technique, material, light textures), the backbuffer viewports and the default render
// target, the views prepared in the current frame, shared by culling camera, and the pools views borrow from while
// they render (shadow maps, screen buffers, occlusion buffers, shadow cameras, the instancing buffer), the shader
// variation of every batch and the light-volume geometries (RendererPools.cpp, RendererShaders.cpp,
// RendererVolumes.cpp).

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
class Geometry;
class Light;
class Graphics;
class Material;
class Node;
class OcclusionBuffer;
class Octree;
class Pass;
class RenderPath;
class RenderSurface;
class Technique;
class Texture;
class Texture2D;
class TextureCube;
class View;
class VertexBuffer;
class Viewport;
class XMLFile;
struct Batch;

/// A shadow map filter: run on the filter object after a view rendered a shadow map.
typedef void (Object::*ShadowMapFilter)(View* view, Texture2D* shadowMap, float blurScale);

/// The most backbuffer viewport slots: a slot index comes from scripts, and the list grows to reach it.
static const unsigned MAX_RENDERER_VIEWPORTS = 64;
/// The slot rules of the viewport lists of the renderer and of render surfaces: a count or index past
/// MAX_RENDERER_VIEWPORTS is refused with an error and changes nothing; setting a slot grows the list to reach it
/// (new slots empty); a shorter list releases the viewports it drops.
void ResizeViewportSlots(Vector<SharedPtr<Viewport>>& slots, unsigned num);
void SetViewportSlot(Vector<SharedPtr<Viewport>>& slots, unsigned index, Viewport* viewport);

/// The largest shadow map side SetShadowMapSize gives (the common device limit for 2D textures).
static const int MAX_SHADOW_MAP_SIZE = 16384;
/// Vertices of a new instancing buffer; growth doubles from here.
static const unsigned INSTANCING_BUFFER_DEFAULT_SIZE = 1024;
/// Unused screen and occlusion buffers go after this many milliseconds.
static const unsigned MAX_BUFFER_AGE = 1000;
/// Variations of a deferred light volume's pixel shader (light kind, specular, shadow, orthographic camera).
static const unsigned NUM_DEFERRED_LIGHT_PS_VARIATIONS = 48;

/// Created by the mask renderer on its engine thread right after Graphics and registered as a subsystem; it
/// initialises itself on the first "ScreenMode" (the graphics mode is not set when it is made). Owns its
/// viewports, default resources and pools; holds the queued surfaces and viewports, the views, the prepared views and
/// the default render target weakly. Engine main thread only ("m.rudi"); setters clamp instead of refusing, except
/// SetViewport, which refuses slots past MAX_RENDERER_VIEWPORTS with an error. Pool requests refuse sizes outside
/// 1..the device's texture size limit (null and an error line) before keying them; every other failure is a null
/// result the view renders around.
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
    /// Queues every viewport of the surface for this frame's update, in slot order; a null surface is ignored.
    /// Render-target textures call it while the renderer sends "RenderSurfaceUpdate".
    void QueueRenderSurface(RenderSurface* surface);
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
    /// visible geometries, lights, lights drawn with a shadow map, and occluders; 0 without views.
    unsigned GetNumGeometries(bool allViews = false) const;
    unsigned GetNumLights(bool allViews = false) const;
    unsigned GetNumShadowMaps(bool allViews = false) const;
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
    /// Before each view renders: screen buffer allocations start over, the light rectangles of the previous view
    /// are forgotten and the light stencil value is 1.
    void PrepareViewRender();
    /// Starts the frame: clears the views and prepared views and, while the device is usable, fills the frame
    /// record (frame number, time step, no camera), resets the per-frame counters, reloads dirty shaders, then
    /// queues the backbuffer viewports (last slot first, into the default render target while it exists), defines
    /// and updates a view for each queued viewport (each scene's octree updated once), sends "RenderSurfaceUpdate"
    /// and updates the viewports queued meanwhile (RendererFrame.cpp).
    void Update(float timeStep);
    /// Appends the pair unless the same pair is queued (null viewports are ignored); updated by the next Update.
    void QueueViewport(RenderSurface* surface, Viewport* viewport);
    /// Renders the views of the last Update, last first, between "BeginViewRender" and "EndViewRender".
    void Render();
    /// The debug geometry of every visible drawable and light of the frame's views that draw debug geometry, each
    /// once, into the debug renderer of the view's scene.
    void DrawDebugGeometry(bool depthTest);

    // Shadow maps (RendererPools.cpp).
    /// A map for the light seen from the camera in a view of that size: pooled by exact size, null when the quality
    /// has no format, the pool for the size is full (reuse off), creation failed even at a quarter of the size, or
    /// the light's type is unknown.
    Texture2D* GetShadowMap(Light* light, Camera* camera, unsigned viewWidth, unsigned viewHeight);
    /// Releases every pooled shadow map, allocation list and dummy colour map.
    void ResetShadowMaps();
    /// Before each view's update: every map is free again (the pools stay).
    void ResetShadowMapAllocations();
    /// Both null clears the filter.
    void SetShadowMapFilter(Object* instance, ShadowMapFilter function);
    /// Runs the filter on its object when both are set.
    void ApplyShadowMapFilter(View* view, Texture2D* shadowMap, float blurScale);
    /// The blur of a variance shadow map (the filter of SHADOWQUALITY_BLUR_VSM): a horizontal pass into a pooled
    /// buffer of the map's size and format, then a vertical one back, each a full-screen quad of the view with the
    /// "ShadowBlur" shaders, offsets of softness x blurScale texels.
    void BlurShadowMap(View* view, Texture2D* shadowMap, float blurScale);
    /// The next pooled camera of the frame (perspective, zoom 1), made on demand; its node lives with the renderer.
    /// Takes the renderer mutex.
    Camera* GetShadowCamera();

    // Screen buffers (RendererPools.cpp).
    /// A render-target (or, for the depth formats, depth-stencil) texture: the next one of its key in this view
    /// render, made on demand. A non-zero persistent key gives buffers only requests with the same key receive.
    Texture* GetScreenBuffer(int width, int height, unsigned format, bool cubemap, bool filtered, bool srgb,
                             unsigned persistentKey = 0);
    /// Null at the window size without multisampling (the backbuffer's own), else a pooled depth-stencil surface.
    RenderSurface* GetDepthStencil(int width, int height);
    void ResetScreenBufferAllocations();
    void SaveScreenBufferAllocations();
    void RestoreScreenBufferAllocations();
    /// Releases every occlusion buffer and screen buffer.
    void ResetBuffers();
    /// At the end of every frame's render: drops occlusion and screen buffers nobody used for over MAX_BUFFER_AGE ms.
    void RemoveUnusedBuffers();

    // Occlusion and instancing (RendererPools.cpp).
    /// The next pooled occlusion buffer of the frame, sized to the setting and the camera's aspect ratio.
    OcclusionBuffer* GetOcclusionBuffer(Camera* camera);
    /// Grows the instancing buffer (doubling from 1024) to hold numInstances; false without one, with dynamic
    /// instancing off, or when it cannot grow (the old size stays).
    bool ResizeInstancingBuffer(unsigned numInstances);
    VertexBuffer* GetInstancingBuffer() const;

    // Shader variations (RendererShaders.cpp).
    /// Releases every material's shaders and rebuilds the deferred light variations; passes reload on next use.
    void LoadShaders();
    /// The shadow define of the current quality ("SIMPLE_SHADOW ", "PCF_SHADOW ", "VSM_SHADOW " or empty).
    String GetShadowVariations() const;
    /// Fills the pass's whole variation table (7/2, 35/2 or 63/32 by lighting mode).
    void LoadPassShaders(Pass* pass);
    /// The batch's vertex and pixel shader from its pass's table; missing shaders are reported once per technique.
    void SetBatchShaders(Batch& batch, Technique* tech, bool allowShadows = true);
    /// The shaders of a deferred light volume batch, by light kind, shadow, specular and camera projection.
    void SetLightVolumeBatchShaders(Batch& batch, Camera* camera, const String& vsName, const String& psName,
                                    const String& vsDefines, const String& psDefines);
    const Vector<String>& GetDeferredLightPSVariations() const { return deferredLightPSVariations_; }
    unsigned GetShadersChangedFrameNumber() const { return shadersChangedFrameNumber_; }

    // Light volumes and cull mode (RendererVolumes.cpp).
    /// The light's volume (quad, spot frustum, point polyhedron); null for an unknown type or before initialisation.
    Geometry* GetLightGeometry(Light* light);
    /// The full-screen quad (-1..1).
    Geometry* GetQuadGeometry();
    /// Face selection and indirection cube maps of shadowed point lights; null without a shadow map format.
    TextureCube* GetFaceSelectCubeMap() const;
    TextureCube* GetIndirectionCubeMap() const;
    /// (Re)writes both cube maps' texels and clears their data-lost flags.
    void SetIndirectionTextureData();
    /// The graphics cull mode, clockwise and counter-clockwise swapped for a mirrored camera (flip xor reflection).
    void SetCullMode(CullMode mode, Camera* camera);
    /// Marks the light volume's pixels in the stencil buffer and leaves the stencil test on them for the light's
    /// batches; turns the stencil test off for directional lights and when the camera is inside the volume.
    void OptimizeLightByStencil(Light* light, Camera* camera);
    unsigned char GetLightStencilValue() const { return lightStencilValue_; }

private:
    /// Sums a count of each actual view of the frame (the first only unless allViews).
    template <class F> unsigned SumOverViews(bool allViews, F count) const;
    void HandleScreenMode(StringHash eventType, VariantMap& eventData);
    /// Defines and updates the view of one queued viewport; skips a pair whose surface or viewport is gone.
    void UpdateQueuedViewport(unsigned index);
    void HandleRenderUpdate(StringHash eventType, VariantMap& eventData);
    void CreateGeometries();
    void CreateInstancingBuffer();
    /// Width and height within 1..the device's texture size limit; logs what it refuses.
    bool CheckBufferSize(int width, int height, const char* what) const;
    /// The map's size before any reduction; false (no map) for an unknown light type.
    bool GetShadowMapDimensions(Light* light, Camera* camera, unsigned viewWidth, unsigned viewHeight, int& width,
                                int& height) const;
    SharedPtr<Texture2D> CreateShadowMap(int key, int width, int height);
    /// The instancing buffer's element list for the current extra element count.
    PODVector<VertexElement> InstancingElements() const;

    WeakPtr<Graphics> graphics_;
    SharedPtr<RenderPath> defaultRenderPath_;
    SharedPtr<Technique> defaultTechnique_;
    SharedPtr<Zone> defaultZone_;
    SharedPtr<Geometry> dirLightGeometry_;
    SharedPtr<Geometry> spotLightGeometry_;
    SharedPtr<Geometry> pointLightGeometry_;
    SharedPtr<VertexBuffer> instancingBuffer_;
    SharedPtr<Material> defaultMaterial_;
    SharedPtr<Texture2D> defaultLightRamp_;
    SharedPtr<Texture2D> defaultLightSpot_;
    SharedPtr<TextureCube> faceSelectCubeMap_;
    SharedPtr<TextureCube> indirectionCubeMap_;
    Vector<SharedPtr<Node>> shadowCameraNodes_;
    Vector<SharedPtr<OcclusionBuffer>> occlusionBuffers_;
    HashMap<int, Vector<SharedPtr<Texture2D>>> shadowMaps_;
    HashMap<int, SharedPtr<Texture2D>> colorShadowMaps_;
    HashMap<int, PODVector<Light*>> shadowMapAllocations_;
    Object* shadowMapFilterInstance_{nullptr};
    ShadowMapFilter shadowMapFilter_{nullptr};
    HashMap<long long, Vector<SharedPtr<Texture>>> screenBuffers_;
    HashMap<long long, unsigned> screenBufferAllocations_;
    HashMap<long long, unsigned> savedScreenBufferAllocations_;
    Vector<SharedPtr<Viewport>> viewports_;
    Vector<Pair<WeakPtr<RenderSurface>, WeakPtr<Viewport>>> queuedViewports_;
    Vector<WeakPtr<View>> views_;
    HashMap<Camera*, WeakPtr<View>> preparedViews_;
    HashSet<Octree*> updatedOctrees_;
    HashMap<Pair<Light*, Camera*>, Rect> lightScissorCache_;
    HashSet<Technique*> shaderErrorDisplayed_;
    Mutex rendererMutex_;
    Vector<String> deferredLightPSVariations_;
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
    unsigned char lightStencilValue_{0};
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
