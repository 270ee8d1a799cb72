/*
 * Turns the visible geometries and the lights' query results into batches, filed in the queues of
 * the scene passes, lights and shadow splits. Light collection has to run before base collection:
 * it attaches per-vertex lights to drawables and flags the source batches whose base a lit base
 * pass draws, and GetBaseBatches reads both. Either path picks a technique, copies the source
 * batch, sets its pass and hands it to AddBatchToQueue, which draws it singly or merges it into an
 * instancing group. PrepareInstancingBuffer comes last, when the groups are complete, and writes
 * their instances into one buffer.
 */
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Zone.h"

namespace Rudi3R
{

namespace
{

/// Source batches from this index on have no lit-base flag.
const unsigned MAX_LIT_BASE_BATCHES = 32;
/// The render order of a batch without a material.
const unsigned char DEFAULT_RENDER_ORDER = 128;

/// A batch drawing one source batch; the collecting step sets its zone, light queue, pass and flags.
Batch BatchFromSource(const SourceBatch& source)
{
    Batch batch;
    batch.distance_ = source.distance_;
    batch.renderOrder_ = source.material_ ? source.material_->GetRenderOrder() : DEFAULT_RENDER_ORDER;
    batch.geometry_ = source.geometry_;
    batch.material_ = source.material_;
    // Only the pointer to the first matrix is copied, so the drawable's transforms must stay in
    // place until the batch is drawn.
    batch.worldTransform_ = source.worldTransform_;
    batch.numWorldTransforms_ = source.numWorldTransforms_;
    batch.instancingData_ = source.instancingData_;
    batch.geometryType_ = source.geometryType_;
    return batch;
}

// AddBatchToQueue reads the geometry without a null test, so its callers filter with this first.
// Zero transforms would add nothing to draw.
bool IsDrawable(const SourceBatch& source)
{
    return source.geometry_ && source.numWorldTransforms_;
}

void QueueVisibleUpdate(RenderSurface* surface)
{
    if (surface && surface->GetUpdateMode() == SURFACE_UPDATEVISIBLE)
        surface->QueueUpdate();
}

/// Files a drawable for the main-thread or work-item geometry update it asks for.
void AddGeometryUpdate(Drawable* drawable, PODVector<Drawable*>& nonThreaded, PODVector<Drawable*>& threaded)
{
    // The drawable answers with a plain number: 1 asks for the main thread, 2 for a work item, and
    // other values need no update.
    switch (drawable->GetUpdateGeometryType())
    {
    case 1:
        nonThreaded.Push(drawable);
        break;
    case 2:
        threaded.Push(drawable);
        break;
    default:
        break;
    }
}

}

// The first entry that passes wins, so the order of the list matters. With entries at LOD
// distances 100, 50 and 0 and a drawable at 70, the first fails (100 > 70) and the second is taken
// (50 <= 70); listed in ascending order, the entry at 0 would win at any distance. The result can
// be null, which callers test.
Technique* View::GetTechnique(Drawable* drawable, Material* material)
{
    if (!material)
    {
        Material* defaultMaterial = renderer_->GetDefaultMaterial();
        return defaultMaterial ? defaultMaterial->GetTechnique(0) : nullptr;
    }
    const Vector<TechniqueEntry>& techniques = material->GetTechniques();
    if (techniques.Size() == 1)
        return techniques[0].technique_;
    float lodDistance = drawable->GetLodDistance();
    for (const TechniqueEntry& entry : techniques)
    {
        Technique* technique = entry.technique_;
        if (technique && technique->IsSupported() && entry.qualityLevel_ <= materialQuality_ &&
            entry.lodDistance_ <= lodDistance)
            return technique;
    }
    // Falls back to the last entry even if it failed the tests above, so a material with entries
    // still gets a candidate; GetSupportedPass then decides pass by pass.
    return techniques.Empty() ? nullptr : techniques.Back().technique_.Get();
}

void View::CheckMaterialForAuxView(Material* material)
{
    const HashMap<TextureUnit, SharedPtr<Texture>>& textures = material->GetTextures();
    for (auto i = textures.Begin(); i != textures.End(); ++i)
    {
        Texture* texture = i->second_;
        if (!texture || texture->GetUsage() != TEXTURE_RENDERTARGET)
            continue;
        if (texture->GetType() == Texture2D::GetTypeStatic())
            QueueVisibleUpdate(static_cast<Texture2D*>(texture)->GetRenderSurface());
        else if (texture->GetType() == TextureCube::GetTypeStatic())
        {
            for (unsigned face = 0; face < MAX_CUBEMAP_FACES; ++face)
                QueueVisibleUpdate(static_cast<TextureCube*>(texture)->GetRenderSurface((CubeMapFace)face));
        }
    }
    // Stamped even when no render-target texture was found. GetBaseBatches compares this number,
    // so drawables sharing the material do not repeat the scan in this frame.
    material->MarkForAuxView(frame_.frameNumber_);
}

// Callers read the zone's masks and ambient settings without a null test, so the camera zone must
// be set before batches are collected.
Zone* View::GetBatchZone(Drawable* drawable) const
{
    if (cameraZoneOverride_)
        return cameraZone_;
    Zone* zone = drawable->GetZone();
    return zone ? zone : cameraZone_;
}

LightBatchQueue* GetVertexLightQueue(HashMap<unsigned long long, LightBatchQueue>& queues,
                                     const PODVector<Light*>& vertexLights)
{
    // A sum does not depend on the order of the lights, but different sets can collide: addresses
    // 100 and 200 give 300, as do 120 and 180. The stored light list tells them apart, and the
    // second set moves on to 301.
    unsigned long long key = 0;
    for (Light* light : vertexLights)
        key += (unsigned long long)(size_t)light;
    for (;; ++key)
    {
        auto found = queues.Find(key);
        if (found == queues.End())
        {
            LightBatchQueue& queue = queues[key];
            queue.light_ = nullptr;
            queue.shadowMap_ = nullptr;
            // The list is kept with the queue because the comparison below needs it on later
            // lookups. Batches hold the returned pointer, so entries must stay in the map while
            // those batches are in use.
            queue.vertexLights_ = vertexLights;
            return &queue;
        }
        if (found->second_.vertexLights_ == vertexLights)
            return &found->second_;
    }
}

void View::GetBaseBatches()
{
    for (Drawable* drawable : geometries_)
    {
        // Filed before any batch test, so a visible drawable gets its geometry update even if none
        // of its source batches can be drawn.
        AddGeometryUpdate(drawable, nonThreadedGeometries_, threadedGeometries_);
        bool vertexLightsLimited = false;
        const Vector<SourceBatch>& batches = drawable->GetBatches();
        for (unsigned i = 0; i < batches.Size(); ++i)
        {
            const SourceBatch& source = batches[i];
            Material* material = source.material_;
            // Only a view drawing to the backbuffer requests these updates; a view that itself
            // renders into a texture does not set off further ones.
            if (material && !renderTarget_ && material->GetAuxViewFrameNumber() != frame_.frameNumber_)
                CheckMaterialForAuxView(material);
            Technique* technique = GetTechnique(drawable, material);
            if (!IsDrawable(source) || !technique || scenePasses_.Empty())
                continue;

            for (ScenePassInfo& info : scenePasses_)
            {
                // A lit base pass already drew this source batch's base.
                if (info.passIndex_ == basePassIndex_ && i < MAX_LIT_BASE_BATCHES && drawable->HasBasePass(i))
                    continue;
                Pass* pass = technique->GetSupportedPass(info.passIndex_);
                if (!pass)
                    continue;

                Batch batch = BatchFromSource(source);
                Zone* zone = GetBatchZone(drawable);
                batch.zone_ = zone;
                batch.isBase_ = true;
                batch.pass_ = pass;
                // The cast keeps the low eight bits. A drawable mask of 0xFF in a zone of 0x0F
                // gives 0x0F, equal to the zone's, so instancing stays allowed below; a drawable
                // mask of 0x03 gives 0x03 and rules it out for passes that mark the stencil.
                batch.lightMask_ = (unsigned char)(drawable->GetLightMask() & zone->GetLightMask());

                if (info.vertexLights_ && !drawable->GetVertexLights().Empty())
                {
                    if (!vertexLightsLimited)
                    {
                        // Runs once per drawable, at its first pass that takes vertex lights, and
                        // that pass's blend mode settles the argument for the rest. The list is
                        // tested again afterwards because limiting can change it.
                        drawable->LimitVertexLights(deferred_ && pass->GetBlendMode() == BLEND_REPLACE);
                        vertexLightsLimited = true;
                    }
                    if (!drawable->GetVertexLights().Empty())
                        batch.lightQueue_ = GetVertexLightQueue(vertexLightQueues_, drawable->GetVertexLights());
                }

                // Instances of one group share one stencil value: only those whose mask is the zone's may merge.
                bool allowInstancing = info.allowInstancing_;
                if (info.markToStencil_ && batch.lightMask_ != (unsigned char)zone->GetLightMask())
                    allowInstancing = false;
                AddBatchToQueue(*info.batchQueue_, batch, technique, allowInstancing, true);
            }
        }
    }
}

void View::GetLightBatches()
{
    // Stays null when the render path has no alpha pass; GetLitBatches then skips lit alpha
    // batches.
    auto alphaEntry = batchQueues_.Find(alphaPassIndex_);
    BatchQueue* alphaQueue = alphaEntry != batchQueues_.End() ? &alphaEntry->second_ : nullptr;

    unsigned numLightQueues = 0;
    for (const LightQueryResult& query : lightQueryResults_)
    {
        // This test must select the same queries as the second loop, which takes one queue for
        // each per-pixel light with lit geometries.
        if (!query.light_->GetPerVertex() && !query.litGeometries_.Empty())
            ++numLightQueues;
    }
    // Sized once, before any address is taken: lights and batches keep pointers to these elements,
    // and growing the vector later would leave them dangling.
    lightQueues_.Resize(numLightQueues);
    maxLightsDrawables_.Clear();
    int maxSortedInstances = renderer_->GetMaxSortedInstances();

    unsigned queueIndex = 0;
    for (LightQueryResult& query : lightQueryResults_)
    {
        if (query.litGeometries_.Empty())
            continue;
        Light* light = query.light_;
        if (light->GetPerVertex())
        {
            // Per-vertex lights get no queue here; GetBaseBatches groups them per drawable. They
            // need to come first in the results, as CompareLights orders them, because
            // GetLitBatches refuses the lit base to a drawable with vertex lights and must see
            // them all by then.
            for (Drawable* drawable : query.litGeometries_)
                drawable->AddVertexLight(light);
            continue;
        }

        LightBatchQueue& lightQueue = lightQueues_[queueIndex++];
        light->SetLightQueue(&lightQueue);
        lightQueue.light_ = light;
        lightQueue.negative_ = light->IsNegative();
        lightQueue.shadowMap_ = nullptr;
        lightQueue.litBaseBatches_.Clear(maxSortedInstances);
        lightQueue.litBatches_.Clear(maxSortedInstances);
        lightQueue.volumeBatches_.Clear();

        if (query.numSplits_)
            lightQueue.shadowMap_ = renderer_->GetShadowMap(light, cullCamera_, viewSize_.x_, viewSize_.y_);
        // Without a shadow map the light draws unshadowed. Queue records are reused between
        // frames, so old splits are cleared; otherwise PrepareInstancingBuffer would still count
        // their batches.
        if (lightQueue.shadowMap_)
            GetShadowBatches(query, lightQueue);
        else
            lightQueue.shadowSplits_.Clear();

        for (Drawable* drawable : query.litGeometries_)
        {
            // The first per-pixel light to reach a drawable is the one GetLitBatches may merge
            // with its base, so the base is not drawn again for later lights.
            if (!drawable->GetFirstLight())
                drawable->SetFirstLight(light);
            // Drawables with a light limit get their lit batches once all their lights are known.
            if (drawable->GetMaxLights())
            {
                drawable->AddLight(light);
                maxLightsDrawables_.Insert(drawable);
            }
            else
                GetLitBatches(drawable, lightQueue, alphaQueue);
        }

        if (lightVolumeCommand_)
            AddLightVolumeBatch(lightQueue);
    }

    // Runs after all queues are set up, since a limited drawable may keep any of its lights. The
    // set holds each drawable once, however many lights inserted it.
    for (Drawable* drawable : maxLightsDrawables_)
    {
        drawable->LimitLights();
        for (Light* light : drawable->GetLights())
        {
            if (light->GetLightQueue())
                GetLitBatches(drawable, *light->GetLightQueue(), alphaQueue);
        }
    }
}

void View::GetShadowBatches(const LightQueryResult& query, LightBatchQueue& lightQueue)
{
    Light* light = query.light_;
    int maxSortedInstances = renderer_->GetMaxSortedInstances();
    // Resized before the loop takes references and camera pointers into the splits.
    lightQueue.shadowSplits_.Resize(query.numSplits_);
    for (unsigned split = 0; split < query.numSplits_; ++split)
    {
        ShadowBatchQueue& shadowQueue = lightQueue.shadowSplits_[split];
        Camera* shadowCamera = query.shadowCameras_[split];
        shadowQueue.shadowCamera_ = shadowCamera;
        shadowQueue.nearSplit_ = query.shadowNearSplits_[split];
        shadowQueue.farSplit_ = query.shadowFarSplits_[split];
        shadowQueue.shadowBatches_.Clear(maxSortedInstances);
        // The viewport comes before the camera is finalised, which works from it. A split whose
        // caster range is empty still gets both and simply collects no batches.
        shadowQueue.shadowViewport_ = GetShadowMapViewport(light, split, lightQueue.shadowMap_);
        FinalizeShadowCamera(shadowCamera, light, shadowQueue.shadowViewport_, query.shadowCasterBox_[split]);

        for (unsigned i = query.shadowCasterBegin_[split]; i < query.shadowCasterEnd_[split]; ++i)
        {
            Drawable* drawable = query.shadowCasters_[i];
            // A caster outside the view still needs its geometry brought up to date for this frame.
            if (!drawable->IsInView(frame_, true))
            {
                // The mark keeps a caster met again in another split or light from being filed for
                // a second update.
                drawable->MarkInView(frame_.frameNumber_);
                AddGeometryUpdate(drawable, nonThreadedGeometries_, threadedGeometries_);
            }
            for (const SourceBatch& source : drawable->GetBatches())
            {
                Technique* technique = GetTechnique(drawable, source.material_);
                if (!IsDrawable(source) || !technique)
                    continue;
                Pass* pass = technique->GetSupportedPass(Technique::shadowPassIndex);
                // A technique without a supported shadow pass casts no shadow, even though its
                // drawable is in the caster list.
                if (!pass)
                    continue;
                Batch batch = BatchFromSource(source);
                batch.pass_ = pass;
                AddBatchToQueue(shadowQueue.shadowBatches_, batch, technique, true, true);
            }
        }
    }
}

// Needs a light volume command. The batch skips AddBatchToQueue: its shaders come from that
// command rather than a technique, and it is never merged into an instancing group. The shadow map
// is settled before this call, so the shaders are chosen with the queue's final state.
void View::AddLightVolumeBatch(LightBatchQueue& lightQueue)
{
    Light* light = lightQueue.light_;
    Batch volumeBatch;
    volumeBatch.geometry_ = renderer_->GetLightGeometry(light);
    volumeBatch.geometryType_ = GEOM_STATIC;
    volumeBatch.worldTransform_ = &light->GetVolumeTransform(cullCamera_);
    volumeBatch.numWorldTransforms_ = 1;
    volumeBatch.lightQueue_ = &lightQueue;
    volumeBatch.distance_ = light->GetDistance();
    renderer_->SetLightVolumeBatchShaders(volumeBatch, cullCamera_, lightVolumeCommand_->vertexShaderName_,
                                          lightVolumeCommand_->pixelShaderName_,
                                          lightVolumeCommand_->vertexShaderDefines_,
                                          lightVolumeCommand_->pixelShaderDefines_);
    lightQueue.volumeBatches_.Push(volumeBatch);
}

void View::GetLitBatches(Drawable* drawable, LightBatchQueue& lightQueue, BatchQueue* alphaQueue)
{
    Zone* zone = GetBatchZone(drawable);
    // A lit base batch draws the base and one light together, so that light must be the drawable's
    // first and must not be negative. Vertex lights rule it out because a batch has a single light
    // queue, already taken here by this light. An ambient gradient in the zone rules it out too.
    bool allowLitBase = useLitBase_ && !lightQueue.negative_ && lightQueue.light_ == drawable->GetFirstLight() &&
                        drawable->GetVertexLights().Empty() && !zone->GetAmbientGradient();

    const Vector<SourceBatch>& batches = drawable->GetBatches();
    for (unsigned i = 0; i < batches.Size(); ++i)
    {
        const SourceBatch& source = batches[i];
        Technique* technique = GetTechnique(drawable, source.material_);
        if (!IsDrawable(source) || !technique)
            continue;
        // Materials drawn into the G-buffer are lit there, not by forward passes.
        if (gBufferPassIndex_ != M_MAX_UNSIGNED && technique->HasPass(gBufferPassIndex_))
            continue;

        Batch batch = BatchFromSource(source);
        batch.zone_ = zone;
        batch.lightQueue_ = &lightQueue;
        // The index limit matches the one in GetBaseBatches. Source batch 31 can use the lit base;
        // batch 32 has no flag to record it, so it takes the light pass and keeps its separate
        // base batch.
        Pass* litBasePass = i < MAX_LIT_BASE_BATCHES && allowLitBase ? technique->GetSupportedPass(litBasePassIndex_)
                                                                     : nullptr;
        if (litBasePass)
        {
            batch.pass_ = litBasePass;
            batch.isBase_ = true;
            // Makes GetBaseBatches leave out this source batch in the base pass; without the flag
            // the base would be drawn twice.
            drawable->SetBasePass(i);
            AddBatchToQueue(lightQueue.litBaseBatches_, batch, technique, true, true);
        }
        else if (Pass* lightPass = technique->GetSupportedPass(lightPassIndex_))
        {
            batch.pass_ = lightPass;
            AddBatchToQueue(lightQueue.litBatches_, batch, technique, true, true);
        }
        else if (Pass* litAlphaPass = alphaQueue ? technique->GetSupportedPass(litAlphaPassIndex_) : nullptr)
        {
            batch.pass_ = litAlphaPass;
            // Shadowed transparent batches need their shadow map to last until the alpha pass.
            AddBatchToQueue(*alphaQueue, batch, technique, false, !renderer_->GetReuseShadowMaps());
        }
    }
}

// The batch is the caller's own object and is changed here (material, geometry type, transform
// pointer), so callers build a fresh one for each call. Its geometry must not be null.
void View::AddBatchToQueue(BatchQueue& queue, Batch& batch, Technique* technique, bool allowInstancing,
                           bool allowShadows)
{
    if (!batch.material_)
        batch.material_ = renderer_->GetDefaultMaterial();
    // Only static geometry with an index buffer is converted; the rest stays on the single-batch
    // path below.
    if (allowInstancing && batch.geometryType_ == GEOM_STATIC && batch.geometry_->GetIndexBuffer())
        batch.geometryType_ = GEOM_INSTANCED;

    if (batch.geometryType_ != GEOM_INSTANCED)
    {
        renderer_->SetBatchShaders(batch, technique, allowShadows);
        // The sort key follows the shader choice; the group path likewise recomputes it whenever
        // the shaders change.
        batch.CalculateSortKey();
        if (batch.geometryType_ == GEOM_STATIC && batch.numWorldTransforms_ > 1)
        {
            // One plain batch per transform of a static batch.
            unsigned numTransforms = batch.numWorldTransforms_;
            // Set to one before copying, so that each copy draws a single matrix. Three transforms
            // give three batches, pointing at the first, second and third matrix and sharing one
            // sort key.
            batch.numWorldTransforms_ = 1;
            for (unsigned i = 0; i < numTransforms; ++i)
            {
                queue.batches_.Push(batch);
                ++batch.worldTransform_;
            }
        }
        else
            queue.batches_.Push(batch);
        return;
    }

    BatchGroupKey key(batch);
    auto found = queue.batchGroups_.Find(key);
    if (found == queue.batchGroups_.End())
    {
        // Static until it has enough instances to be worth drawing instanced.
        BatchGroup group(batch);
        group.geometryType_ = GEOM_STATIC;
        renderer_->SetBatchShaders(group, technique, allowShadows);
        group.CalculateSortKey();
        found = queue.batchGroups_.Insert(MakePair(key, group));
    }

    BatchGroup& group = found->second_;
    int oldSize = (int)group.instances_.Size();
    for (unsigned i = 0; i < batch.numWorldTransforms_; ++i)
        group.instances_.Push(InstanceData(batch.worldTransform_ + i, batch.instancingData_, batch.distance_));
    // True only for the batch that carries the group over the threshold, so the instanced shaders
    // are chosen once. With a minimum of 4, a group of 3 that gains 2 switches (3 < 4, 5 >= 4);
    // the next batch starts from 5 and changes nothing.
    if (oldSize < minInstances_ && (int)group.instances_.Size() >= minInstances_)
    {
        group.geometryType_ = GEOM_INSTANCED;
        renderer_->SetBatchShaders(group, technique, allowShadows);
        group.CalculateSortKey();
    }
}

void View::PrepareInstancingBuffer()
{
    // A view that shares culling has no queues of its own; the source view's groups are the ones
    // it draws.
    if (sourceView_)
    {
        sourceView_->PrepareInstancingBuffer();
        return;
    }

    // Scene passes first, then each light's shadow splits, lit base and lit batches; the same order fills the buffer.
    PODVector<BatchQueue*> queues;
    for (auto i = batchQueues_.Begin(); i != batchQueues_.End(); ++i)
        queues.Push(&i->second_);
    for (LightBatchQueue& lightQueue : lightQueues_)
    {
        for (ShadowBatchQueue& split : lightQueue.shadowSplits_)
            queues.Push(&split.shadowBatches_);
        queues.Push(&lightQueue.litBaseBatches_);
        queues.Push(&lightQueue.litBatches_);
    }

    // Light volume batches are not gathered above, as they are never instanced. The total is
    // needed first because one lock has to cover the instances of every queue.
    unsigned totalInstances = 0;
    for (BatchQueue* queue : queues)
        totalInstances += queue->GetNumInstances();
    if (!totalInstances || !renderer_->ResizeInstancingBuffer(totalInstances))
        return;
    VertexBuffer* instancingBuffer = renderer_->GetInstancingBuffer();
    if (!instancingBuffer)
        return;
    void* lockedData = instancingBuffer->Lock(0, totalInstances, true);
    if (!lockedData)
        return;
    // Carried from queue to queue, so each group starts where the one before ended: groups of 5
    // and 3 instances start at 0 and 5, filling the 8 that were counted.
    unsigned freeIndex = 0;
    unsigned stride = instancingBuffer->GetVertexSize();
    for (BatchQueue* queue : queues)
        queue->SetInstancingData(lockedData, stride, freeIndex);
    instancingBuffer->Unlock();
}

}
