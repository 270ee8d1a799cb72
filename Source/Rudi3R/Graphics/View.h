#pragma once

// One camera's render of one viewport for one frame: what the view was defined from (scene, octree, cameras, render
// target, render path, rectangle, pass indices), what it found (zones, occluders, visible geometries and lights, each
// light's lit geometries, shadow cameras and casters) and the queues it fills and draws. Its per-frame lists are
// emptied and reused rather than freed.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Math/StringHash.h"

namespace Rudi3R
{

class Camera;
class Graphics;
class Light;
class Material;
class OcclusionBuffer;
class Octree;
class RenderPath;
struct RenderPathCommand;
class RenderSurface;
class Renderer;
class Scene;
class Technique;
class Texture;
class Texture2D;
class Viewport;
class WorkItem;
class Zone;

/// Shadow splits of one light: six cube faces for a point light, up to four cascades for a directional light.
static const unsigned MAX_LIGHT_SPLITS = 6;
/// The two textures the viewport contents are copied into for commands that read them (and for ping-pong quads).
static const unsigned MAX_VIEWPORT_TEXTURES = 2;

/// One visible light's share of the frame: the geometries it lights and, when it is shadowed, its shadow cameras and
/// each split's casters (a range of the caster list). Rebuilt every frame.
struct LightQueryResult
{
    Light* light_{nullptr};
    PODVector<Drawable*> litGeometries_;
    /// Split after split; split i owns [shadowCasterBegin_[i], shadowCasterEnd_[i]).
    PODVector<Drawable*> shadowCasters_;
    /// From the renderer's pool for this frame.
    Camera* shadowCameras_[MAX_LIGHT_SPLITS]{};
    unsigned shadowCasterBegin_[MAX_LIGHT_SPLITS]{};
    unsigned shadowCasterEnd_[MAX_LIGHT_SPLITS]{};
    /// The merged projected extents of a split's casters (focused spot lights).
    BoundingBox shadowCasterBox_[MAX_LIGHT_SPLITS];
    /// A directional split's view depth range.
    float shadowNearSplits_[MAX_LIGHT_SPLITS]{};
    float shadowFarSplits_[MAX_LIGHT_SPLITS]{};
    /// 0 when the light draws unshadowed.
    unsigned numSplits_{0};
};

/// One enabled scene pass command of the render path: its pass, how its batches are drawn and its queue (which lives
/// in the view's queue map; the map only grows, so the pointer stays valid).
struct ScenePassInfo
{
    unsigned passIndex_{0};
    bool allowInstancing_{false};
    bool markToStencil_{false};
    bool vertexLights_{false};
    BatchQueue* batchQueue_{nullptr};
};

/// What one visibility work item found: its visible geometries and lights and the depth range of the geometries.
struct PerThreadSceneResult
{
    PODVector<Drawable*> geometries_;
    PODVector<Light*> lights_;
    float minZ_{M_INFINITY};
    float maxZ_{0.0f};
};

/// Owned by its viewport (Viewport::AllocateView). Each frame the renderer calls Define (false: the viewport is not
/// drawn this frame), Update and Render. It holds the scene objects of its frame by plain pointer and never owns
/// them; a view that shares another view's culling (the same cull camera, scene and render path in one frame) holds
/// that source view weakly and has no results of its own. Nothing here fails loudly: refusals are Define's false.
/// Engine main thread only ("m.rudi"); its work items run inline in WorkQueue::Complete.
class View : public Object
{
    RUDI3R_OBJECT(View, Object)

public:
    /// Takes the graphics and renderer subsystems weakly; every pointer null, every size zero, one temporary
    /// drawable list and one scene result per work-queue thread plus one.
    explicit View(Context* context);
    ~View() override;

    /// Prepares the view for this frame from the viewport (and its render path) drawing into the render target (null:
    /// the backbuffer). False when the viewport has no render path, or has scene passes but no usable scene, cull
    /// camera or octree.
    bool Define(RenderSurface* renderTarget, Viewport* viewport);
    /// Culling, zones, occlusion, lights and batch collection for the frame; nothing when sharing a source view.
    /// Sends "BeginViewUpdate" and "EndViewUpdate".
    void Update(const FrameInfo& frame);
    /// Updates the visible geometries and sorts the queues, then executes the render path.
    void Render();

    Graphics* GetGraphics() const { return graphics_; }
    Renderer* GetRenderer() const { return renderer_; }
    Scene* GetScene() const { return scene_; }
    Octree* GetOctree() const { return octree_; }
    Camera* GetCamera() const { return camera_; }
    Camera* GetCullCamera() const { return cullCamera_; }
    /// The view of this frame whose culling and batches this one reuses, while it exists; else null.
    View* GetSourceView() const { return sourceView_; }
    /// Null for the backbuffer.
    RenderSurface* GetRenderTarget() const { return renderTarget_; }
    RenderPath* GetRenderPath() const { return renderPath_; }
    const IntRect& GetViewRect() const { return viewRect_; }
    const IntVector2& GetViewSize() const { return viewSize_; }
    const IntVector2& GetRenderTargetSize() const { return rtSize_; }
    const FrameInfo& GetFrameInfo() const { return frame_; }
    bool GetDrawDebug() const { return drawDebug_; }
    Zone* GetCameraZone() const { return cameraZone_; }
    Zone* GetFarClipZone() const { return farClipZone_; }
    /// Null when occlusion was not used this frame.
    OcclusionBuffer* GetOcclusionBuffer() const { return occlusionBuffer_; }
    float GetMinZ() const { return minZ_; }
    float GetMaxZ() const { return maxZ_; }
    int GetMaterialQuality() const { return materialQuality_; }
    int GetMaxOccluderTriangles() const { return maxOccluderTriangles_; }
    int GetHighestZonePriority() const { return highestZonePriority_; }
    bool GetDrawShadows() const { return drawShadows_; }
    bool IsDeferred() const { return deferred_; }
    bool IsDeferredAmbient() const { return deferredAmbient_; }
    bool GetUseLitBase() const { return useLitBase_; }
    bool HasScenePasses() const { return hasScenePasses_; }
    bool GetNoStencil() const { return noStencil_; }
    bool GetCameraZoneOverride() const { return cameraZoneOverride_; }
    unsigned GetNumActiveOccluders() const { return activeOccluders_; }
    const PODVector<Zone*>& GetZones() const { return zones_; }
    const PODVector<Drawable*>& GetGeometries() const { return geometries_; }
    const PODVector<Light*>& GetLights() const { return lights_; }
    const PODVector<Drawable*>& GetOccluders() const { return occluders_; }
    const Vector<LightQueryResult>& GetLightQueryResults() const { return lightQueryResults_; }
    const Vector<LightBatchQueue>& GetLightQueues() const { return lightQueues_; }
    const Vector<ScenePassInfo>& GetScenePasses() const { return scenePasses_; }
    /// The queue of a scene pass index; null when the render path has no such pass.
    const BatchQueue* GetBatchQueue(unsigned passIndex) const;
    unsigned GetGBufferPassIndex() const { return gBufferPassIndex_; }
    unsigned GetBasePassIndex() const { return basePassIndex_; }
    unsigned GetAlphaPassIndex() const { return alphaPassIndex_; }
    unsigned GetLightPassIndex() const { return lightPassIndex_; }
    unsigned GetLitBasePassIndex() const { return litBasePassIndex_; }
    unsigned GetLitAlphaPassIndex() const { return litAlphaPassIndex_; }
    RenderPathCommand* GetLightVolumeCommand() const { return lightVolumeCommand_; }

    /// Draws the renderer's quad geometry over the viewport: with identity transforms (flipped when the camera flips)
    /// when asked or without a camera, else placed over the camera's far plane. Also used by shadow map filters.
    void DrawFullscreenQuad(bool setIdentityProjection);
    /// Copies the texture into the surface (null: the backbuffer) with the "CopyFramebuffer" shaders; the view's
    /// rectangle on whichever side is the view's destination, the whole texture or surface otherwise.
    void BlitFramebuffer(Texture* source, RenderSurface* destination, bool depthWrite);
    /// One of the command's sixteen texture names is "viewport" (any case).
    static bool CheckViewportRead(const RenderPathCommand& command);
    /// The command at the index is a quad that reads and writes the viewport, and every later necessary command that
    /// writes the viewport is a quad too.
    bool CheckPingpong(unsigned index);
    /// The render-target texture of the path, else a loaded texture, else (not for render targets) one loaded now
    /// by the name's kind; null when none.
    Texture* FindNamedTexture(const String& name, bool isRenderTarget, bool isVolumeMap = false);
    /// The surface of a 2D texture or of a cube face; null for other kinds or none.
    static RenderSurface* GetRenderSurfaceFromTexture(Texture* texture, CubeMapFace face = FACE_POSITIVE_X);
    /// The depth bias factor of a directional light's shadow split: (far clip ratio to split 0 - 1) x the light's
    /// "CSM Bias Auto Adjust" + 1, truncated to one decimal; 1 for split 0 and other light types.
    static float GetShadowBiasMultiplier(const Light* light, const LightBatchQueue& queue, unsigned splitIndex);
    /// The surface's linked depth-stencil while alive, else the renderer's of its size; null for the backbuffer.
    RenderSurface* GetDepthStencil(RenderSurface* renderTarget);

    /// The rectangle of split i in a shadow map of that size: one cell of the map's layout for the light's type and
    /// split count (integer arithmetic); the zero rectangle for a light type without splits.
    static IntRect GetShadowMapViewport(Light* light, unsigned splitIndex, const IntVector2& shadowMapSize);
    /// The same for the shadow map texture's size.
    static IntRect GetShadowMapViewport(Light* light, unsigned splitIndex, Texture2D* shadowMap);
    /// Per-vertex lights first, then ascending sort value.
    static bool CompareLights(Light* lhs, Light* rhs);
    /// Batch collection calls it once the shadow map is known: texel snapping of directional splits, the focused
    /// spot light's zoom and the border zoom that keeps drawing out of the map's edge texels (neither for maps of
    /// three texels or fewer).
    void FinalizeShadowCamera(Camera* shadowCamera, Light* light, const IntRect& shadowViewport,
                              const BoundingBox& shadowCasterBox);
    /// One of the command's outputs is the viewport itself ("viewport", any case).
    static bool CheckViewportWrite(const RenderPathCommand& command);
    /// Enabled with an output; a scene pass only when its queue has batches.
    bool IsNecessary(const RenderPathCommand& command);

    /// The technique of the material's list for the drawable's LOD distance and the view's material quality (the
    /// default material's first without a material; a single entry without any test; the last when none qualifies).
    Technique* GetTechnique(Drawable* drawable, Material* material);
    /// Sizes the renderer's instancing buffer to every instanced group of the view's queues, places each group in it
    /// and writes their instances, in one lock. Nothing without instances.
    void PrepareInstancingBuffer();

    /// The frame group: time step and, with a scene, its elapsed time.
    void SetGlobalShaderParameters();
    /// The camera group of the given camera; nothing for null.
    void SetCameraShaderParameters(Camera* camera);
    /// The screen-buffer terms for a texture of the given size and the view's rectangle inside it.
    void SetGBufferShaderParameters(const IntVector2& texSize, const IntRect& viewRect);

private:
    // Visibility (View.cpp).
    void GetDrawables();
    /// Drops occluders beyond their draw distance or too small on screen; orders the rest by triangles per screen
    /// size.
    void UpdateOccluders(PODVector<Drawable*>& occluders, Camera* camera);
    void DrawOccluders(OcclusionBuffer* buffer, const PODVector<Drawable*>& occluders);
    /// Assigns the drawable the zone its box centre lies in (keeping its current one while that still fits).
    void FindZone(Drawable* drawable);
    void GetBatches();
    void UpdateGeometries();
    static void CheckVisibilityWork(const WorkItem* item, unsigned threadIndex);
    static void UpdateDrawableGeometriesWork(const WorkItem* item, unsigned threadIndex);
    /// Queues one work item per chunk of the list ((thread count + 1) chunks, the last taking the rest).
    void QueueChunks(PODVector<Drawable*>& list, void (*work)(const WorkItem*, unsigned), void* aux);
    /// Queues one item (start = the record, aux = this view); both run inline when there is no work queue.
    void QueueWork(void (*work)(const WorkItem*, unsigned), void* start);
    void CompleteWork();
    /// "BeginViewUpdate" or "EndViewUpdate" from the renderer.
    void SendViewEvent(StringHash eventType);

    // Lights and shadow cameras (ViewLights.cpp).
    void ProcessLights();
    void ProcessLight(LightQueryResult& query, unsigned threadIndex);
    void ProcessShadowCasters(LightQueryResult& query, const PODVector<Drawable*>& drawables, unsigned splitIndex);
    bool IsShadowCasterVisible(Drawable* drawable, BoundingBox lightViewBox, Camera* shadowCamera,
                               const Matrix3x4& lightView, const Frustum& lightViewFrustum,
                               const BoundingBox& lightViewFrustumBox);
    void SetupShadowCameras(LightQueryResult& query);
    void SetupDirLightShadowCamera(Camera* shadowCamera, Light* light, float nearSplit, float farSplit);
    void QuantizeDirLightShadowCamera(Camera* shadowCamera, Light* light, const IntRect& shadowViewport,
                                      const BoundingBox& viewBox);
    /// The drawable's light mask (or shadow mask) restricted by its zone's.
    unsigned GetLightMask(Drawable* drawable);
    unsigned GetShadowMask(Drawable* drawable);
    static void ProcessLightWork(const WorkItem* item, unsigned threadIndex);

    // Render path execution (ViewRender.cpp).
    /// Screen buffers of the frame: the substitute, the viewport textures and the path's render targets.
    void AllocateScreenBuffers();
    void ExecuteRenderPathCommands();
    void SetRenderTargets(RenderPathCommand& command);
    /// Binds the command's textures (names that find nothing are emptied); false when one samples the bound depth.
    bool SetTextures(RenderPathCommand& command);
    void RenderQuad(RenderPathCommand& command);
    /// Targets, textures, then the quad.
    void RenderQuadCommand(RenderPathCommand& command);
    void SetupLightVolumeBatch(Batch& batch);
    void RenderShadowMap(const LightBatchQueue& queue);
    /// The lit base and lit batches of every light queue (forward lights), shadow maps first when reused.
    void RenderForwardLights(RenderPathCommand& command);
    void RenderLightVolumes(RenderPathCommand& command);
    /// The source view while it exists, else this one: its queues are drawn with this view's camera and targets.
    View* GetActualView();

    // Batch collection (ViewBatches.cpp).
    void GetLightBatches();
    void GetBaseBatches();
    /// One drawable's forward-lit batches for one light: lit base, else the light pass, else lit alpha.
    void GetLitBatches(Drawable* drawable, LightBatchQueue& lightQueue, BatchQueue* alphaQueue);
    /// The shadow casters' batches of each split, with the splits' cameras finalised for the shadow map.
    void GetShadowBatches(const LightQueryResult& query, LightBatchQueue& lightQueue);
    void AddLightVolumeBatch(LightBatchQueue& lightQueue);
    /// Picks the shaders and sort key and files the batch, split per transform or merged into its instancing group.
    void AddBatchToQueue(BatchQueue& queue, Batch& batch, Technique* technique, bool allowInstancing,
                         bool allowShadows);
    /// Requests updates of the render-target textures a visible material samples, once per material and frame.
    void CheckMaterialForAuxView(Material* material);
    /// The camera zone when it overrides, else the drawable's zone or the camera zone.
    Zone* GetBatchZone(Drawable* drawable) const;

    WeakPtr<Graphics> graphics_;
    WeakPtr<Renderer> renderer_;
    Scene* scene_{nullptr};
    Octree* octree_{nullptr};
    Camera* camera_{nullptr};
    /// All culling, zones, lights and the frame use it.
    Camera* cullCamera_{nullptr};
    WeakPtr<View> sourceView_;
    Zone* cameraZone_{nullptr};
    Zone* farClipZone_{nullptr};
    /// Borrowed from the renderer for the frame.
    OcclusionBuffer* occlusionBuffer_{nullptr};
    RenderSurface* renderTarget_{nullptr};
    RenderSurface* substituteRenderTarget_{nullptr};
    Texture* viewportTextures_[MAX_VIEWPORT_TEXTURES]{};
    RenderSurface* currentRenderTarget_{nullptr};
    Texture* currentViewportTexture_{nullptr};
    IntRect viewRect_{IntRect::ZERO};
    IntVector2 viewSize_{IntVector2::ZERO};
    IntVector2 rtSize_{IntVector2::ZERO};
    FrameInfo frame_;
    float minZ_{0.0f};
    float maxZ_{0.0f};
    int materialQuality_{0};
    int maxOccluderTriangles_{0};
    int minInstances_{0};
    int highestZonePriority_{0};
    bool geometriesUpdated_{false};
    bool cameraZoneOverride_{false};
    bool drawShadows_{false};
    bool deferred_{false};
    bool deferredAmbient_{false};
    bool useLitBase_{false};
    bool hasScenePasses_{false};
    bool noStencil_{false};
    bool drawDebug_{false};
    RenderPath* renderPath_{nullptr};
    Vector<PODVector<Drawable*>> tempDrawables_;
    Vector<PerThreadSceneResult> sceneResults_;
    PODVector<Zone*> zones_;
    PODVector<Drawable*> geometries_;
    PODVector<Drawable*> nonThreadedGeometries_;
    PODVector<Drawable*> threadedGeometries_;
    PODVector<Drawable*> occluders_;
    PODVector<Light*> lights_;
    unsigned activeOccluders_{0};
    HashSet<Drawable*> maxLightsDrawables_;
    HashMap<StringHash, Texture*> renderTargets_;
    Vector<LightQueryResult> lightQueryResults_;
    Vector<ScenePassInfo> scenePasses_;
    Vector<LightBatchQueue> lightQueues_;
    HashMap<unsigned long long, LightBatchQueue> vertexLightQueues_;
    HashMap<unsigned, BatchQueue> batchQueues_;
    unsigned gBufferPassIndex_{M_MAX_UNSIGNED};
    unsigned basePassIndex_{0};
    unsigned alphaPassIndex_{0};
    unsigned lightPassIndex_{0};
    unsigned litBasePassIndex_{0};
    unsigned litAlphaPassIndex_{0};
    RenderPathCommand* lightVolumeCommand_{nullptr};
    bool usedResolve_{false};
};

/// The queue of exactly these vertex lights in a view's map, made on first use. Keyed by the sum of the light
/// addresses; a different set with the same sum takes the next free key, so a queue only serves the lights it holds.
LightBatchQueue* GetVertexLightQueue(HashMap<unsigned long long, LightBatchQueue>& queues,
                                     const PODVector<Light*>& vertexLights);

}
