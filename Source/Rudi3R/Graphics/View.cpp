/*
 * Prepares one viewport's frame: which drawables and lights are visible, in which zones, and the
 * sorted batch queues of its render path. Define comes first and works out the view rectangle,
 * pass indices and quality limits; if it returns true, Update culls through the octree and builds
 * batches, and UpdateGeometries then sorts the queues and refreshes geometry. Visibility, sorting
 * and geometry updates go to the work queue as items holding raw pointers into this view's lists,
 * so those lists must stay unchanged until CompleteWork returns. A view may instead lean on
 * another view already prepared for the same cull camera, kept in sourceView_.
 */
#include "Rudi3R/Graphics/View.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Scene/Scene.h"

#include "Rudi3R/Container/Sort.h"

namespace Rudi3R
{

namespace
{

/// Boxes at least this large (half size squared) are skies and the like: they get no depth range of their own.
const float LARGE_BOX_HALF_SIZE_SQUARED = 1e16f;

/// The zones and the occluders in the frustum: drawables that are exactly a zone, or exactly a geometry marked as
/// occluder.
bool IsZoneOrOccluder(Drawable* drawable, unsigned char)
{
    // The flags are compared for equality, not masked, so a drawable that carries a further flag
    // beside geometry or zone is not picked up.
    unsigned char flags = drawable->GetDrawableFlags();
    return flags == DRAWABLE_ZONE || (flags == DRAWABLE_GEOMETRY && drawable->IsOccluder());
}

// Lets GetDrawables collect zones and occluders in one walk of the octree, before there is an
// occlusion buffer to cull with.
class ZoneOccluderOctreeQuery : public FilteredFrustumOctreeQuery<bool (*)(Drawable*, unsigned char)>
{
public:
    ZoneOccluderOctreeQuery(PODVector<Drawable*>& result, const Frustum& frustum, unsigned char drawableFlags,
                            unsigned viewMask)
        : FilteredFrustumOctreeQuery(result, frustum, drawableFlags, viewMask, IsZoneOrOccluder)
    {
    }
};

/// The frustum query that also skips cells the occlusion buffer hides. Drawables are tested by the frustum only:
/// occludees are tested one by one in the visibility work.
class OccludedFrustumOctreeQuery : public FrustumOctreeQuery
{
public:
    // The buffer is borrowed and used without a null check, so GetDrawables builds this query only
    // when it has one.
    OccludedFrustumOctreeQuery(PODVector<Drawable*>& result, const Frustum& frustum, OcclusionBuffer* buffer,
                               unsigned char drawableFlags, unsigned viewMask)
        : FrustumOctreeQuery(result, frustum, drawableFlags, viewMask), buffer_(buffer)
    {
    }

    Intersection TestOctant(const BoundingBox& box, bool inside) override
    {
        // With inside set, the cell is known to lie wholly in the frustum, so only occlusion can
        // still reject it.
        if (inside)
            return buffer_->IsVisible(box) ? INSIDE : OUTSIDE;
        // The frustum first (cheap), then the buffer.
        Intersection result = planes_.IsInside(box);
        // A cell that merely intersects the frustum keeps that result when it is visible, so its
        // contents still get their own frustum tests.
        if (result == OUTSIDE || !buffer_->IsVisible(box))
            return OUTSIDE;
        return result;
    }

    OcclusionBuffer* buffer_;
};

void SortBatchQueueFrontToBackWork(const WorkItem* item, unsigned)
{
    static_cast<BatchQueue*>(item->start_)->SortFrontToBack();
}

void SortBatchQueueBackToFrontWork(const WorkItem* item, unsigned)
{
    static_cast<BatchQueue*>(item->start_)->SortBackToFront();
}

// Touches only the two lit batch lists, while SortShadowQueueWork touches only the shadow splits.
// That separation lets both items run at the same time on one LightBatchQueue.
void SortLightQueueWork(const WorkItem* item, unsigned)
{
    LightBatchQueue* queue = static_cast<LightBatchQueue*>(item->start_);
    queue->litBaseBatches_.SortFrontToBack();
    queue->litBatches_.SortFrontToBack();
}

// One item sorts all splits of the light, one after another.
void SortShadowQueueWork(const WorkItem* item, unsigned)
{
    LightBatchQueue* queue = static_cast<LightBatchQueue*>(item->start_);
    for (unsigned i = 0; i < queue->shadowSplits_.Size(); ++i)
        queue->shadowSplits_[i].shadowBatches_.SortFrontToBack();
}

}

View::View(Context* context)
    : Object(context), graphics_(GetSubsystem<Graphics>()), renderer_(GetSubsystem<Renderer>())
{
    // One list per worker thread plus one for the calling thread: 3 workers give 4 slots.
    // CheckVisibilityWork indexes sceneResults_ by thread index, and the sizes are set only here,
    // so the number of threads must be settled before a view is created.
    WorkQueue* queue = GetSubsystem<WorkQueue>();
    unsigned lists = (queue ? queue->GetNumThreads() : 0) + 1;
    tempDrawables_.Resize(lists);
    sceneResults_.Resize(lists);
}

View::~View() = default;

bool View::CheckViewportWrite(const RenderPathCommand& command)
{
    // Compare returns zero on a match, and the false argument makes it ignore case, so "Viewport"
    // counts as well.
    for (unsigned i = 0; i < command.outputs_.Size(); ++i)
    {
        if (!command.outputs_[i].name_.Compare("viewport", false))
            return true;
    }
    return false;
}

// Returns false when there is nothing to render: no render path, or scene passes without a usable
// scene, octree or cull camera. It also writes pass indices into the commands of the render path
// itself, where IsNecessary and UpdateGeometries read them later.
bool View::Define(RenderSurface* renderTarget, Viewport* viewport)
{
    sourceView_.Reset();
    renderPath_ = viewport ? viewport->GetRenderPath() : nullptr;
    if (!renderPath_)
        return false;
    renderTarget_ = renderTarget;
    drawDebug_ = viewport->GetDrawDebug();

    Graphics* graphics = graphics_;
    // The size comes from the render target, else from the window, else it is zero when there is
    // no graphics subsystem.
    int rtWidth = renderTarget ? renderTarget->GetWidth() : (graphics ? graphics->GetWidth() : 0);
    int rtHeight = renderTarget ? renderTarget->GetHeight() : (graphics ? graphics->GetHeight() : 0);
    rtSize_ = IntVector2(rtWidth, rtHeight);

    const IntRect& rect = viewport->GetRect();
    if (rect != IntRect::ZERO)
    {
        // The right and bottom edges are clamped against the left and top ones already clamped, so
        // the rectangle keeps at least one pixel. On a target 800 wide, a rectangle from 900 to
        // 1000 becomes 799 to 800.
        viewRect_.left_ = Clamp(rect.left_, 0, rtWidth - 1);
        viewRect_.top_ = Clamp(rect.top_, 0, rtHeight - 1);
        viewRect_.right_ = Clamp(rect.right_, viewRect_.left_ + 1, rtWidth);
        viewRect_.bottom_ = Clamp(rect.bottom_, viewRect_.top_ + 1, rtHeight);
    }
    else
        viewRect_ = IntRect(0, 0, rtWidth, rtHeight);
    viewSize_ = viewRect_.Size();
    // Render targets are stored upside down.
    if (renderTarget)
    {
        // Mirrors the rectangle vertically; the old top is still needed for the new bottom, hence
        // the temporary. With a height of 600, top 100 and bottom 300 become top 300 and bottom
        // 500. The height of the view does not change, so viewSize_ stays right.
        int top = rtHeight - viewRect_.bottom_;
        viewRect_.bottom_ = rtHeight - viewRect_.top_;
        viewRect_.top_ = top;
    }

    scene_ = viewport->GetScene();
    camera_ = viewport->GetCamera();
    cullCamera_ = viewport->GetCullCamera();
    Renderer* renderer = renderer_;
    if (!cullCamera_)
        cullCamera_ = camera_;
    else if (renderer)
    {
        // Only a view with an explicit cull camera looks for a prepared view, and Update is what
        // registers one, so the source has to be updated earlier. Scene and render path must both
        // match, because the copied flags and the command pointer derive from them. On a match the
        // rest of Define is skipped and Update does nothing.
        sourceView_ = renderer->GetPreparedView(cullCamera_);
        View* source = sourceView_;
        if (source && source->scene_ == scene_ && source->renderPath_ == renderPath_)
        {
            deferred_ = source->deferred_;
            deferredAmbient_ = source->deferredAmbient_;
            useLitBase_ = source->useLitBase_;
            hasScenePasses_ = source->hasScenePasses_;
            noStencil_ = source->noStencil_;
            lightVolumeCommand_ = source->lightVolumeCommand_;
            octree_ = source->octree_;
            return true;
        }
        sourceView_.Reset();
    }

    // Starts at a value meaning that no command has been tagged as the G-buffer pass. The other
    // indices start from the standard pass names and are replaced below when the render path uses
    // names of its own.
    gBufferPassIndex_ = M_MAX_UNSIGNED;
    basePassIndex_ = Technique::GetPassIndex("base");
    alphaPassIndex_ = Technique::GetPassIndex("alpha");
    lightPassIndex_ = Technique::GetPassIndex("light");
    litBasePassIndex_ = Technique::GetPassIndex("litbase");
    litAlphaPassIndex_ = Technique::GetPassIndex("litalpha");

    deferred_ = false;
    deferredAmbient_ = false;
    useLitBase_ = false;
    hasScenePasses_ = false;
    noStencil_ = false;
    lightVolumeCommand_ = nullptr;
    scenePasses_.Clear();
    geometriesUpdated_ = false;

    // This scan needs a loop of its own: one enabled command with a named depth-stencil turns off
    // stencil marking for the whole path, including scene passes listed before it, and the next
    // loop already copies that decision into each ScenePassInfo.
    Vector<RenderPathCommand>& commands = renderPath_->commands_;
    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        if (commands[i].enabled_ && !commands[i].depthStencilName_.Empty())
            noStencil_ = true;
    }

    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        RenderPathCommand& command = commands[i];
        if (!command.enabled_)
            continue;
        if (command.type_ == CMD_SCENEPASS)
        {
            hasScenePasses_ = true;
            command.passIndex_ = Technique::GetPassIndex(command.pass_);
            ScenePassInfo info;
            info.passIndex_ = command.passIndex_;
            // Instancing draws many objects in one call, which would break the back-to-front order
            // between them and other batches.
            info.allowInstancing_ = command.sortMode_ != SORT_BACKTOFRONT;
            info.markToStencil_ = !noStencil_ && command.markToStencil_;
            info.vertexLights_ = command.vertexLights_;
            if (!command.metadata_.Empty())
            {
                if (command.metadata_ == "gbuffer")
                    gBufferPassIndex_ = command.passIndex_;
                else if (command.metadata_ == "base" && command.pass_ != "base")
                {
                    // A renamed base pass takes its lit variant along: a pass called "foo" with
                    // metadata "base" is paired with "litfoo". A pass really called "base" needs
                    // nothing, since the defaults already hold "base" and "litbase".
                    basePassIndex_ = command.passIndex_;
                    litBasePassIndex_ = Technique::GetPassIndex("lit" + command.pass_);
                }
                else if (command.metadata_ == "alpha" && command.pass_ != "alpha")
                {
                    alphaPassIndex_ = command.passIndex_;
                    litAlphaPassIndex_ = Technique::GetPassIndex("lit" + command.pass_);
                }
            }
            // The map only grows, so entries made in earlier frames keep pointing at live queues.
            info.batchQueue_ = &batchQueues_[info.passIndex_];
            scenePasses_.Push(info);
        }
        else if (command.type_ == CMD_FORWARDLIGHTS && !command.pass_.Empty())
        {
            // A forward lights command may name its own pass, which then replaces the standard
            // "light" pass. If several do, the last enabled one wins.
            command.passIndex_ = Technique::GetPassIndex(command.pass_);
            lightPassIndex_ = command.passIndex_;
        }
    }

    octree_ = nullptr;
    // Both zones start at the renderer's default, so they are usable even if GetDrawables finds no
    // zone around the camera or the far clip point.
    cameraZone_ = farClipZone_ = renderer ? renderer->GetDefaultZone() : nullptr;

    // A path without scene passes, such as one made only of full-screen steps, needs no scene or
    // camera and remains valid with a null octree_.
    if (hasScenePasses_)
    {
        if (!scene_ || !cullCamera_ || !cullCamera_->IsEnabledEffective())
            return false;
        if (scene_->IsAsyncLoading() && scene_->GetAsyncLoadMode() > LOAD_RESOURCES_ONLY)
            return false;
        octree_ = scene_->Node::GetComponent<Octree>();
        if (!octree_ || !cullCamera_->IsProjectionValid())
            return false;
    }

    for (unsigned i = 0; i < commands.Size(); ++i)
    {
        RenderPathCommand& command = commands[i];
        if (!command.enabled_)
            continue;
        if (command.type_ == CMD_LIGHTVOLUMES)
        {
            // Points into the render path's own command vector, so commands must not be added or
            // removed while the view still uses this pointer.
            lightVolumeCommand_ = &command;
            deferred_ = true;
        }
        else if (command.type_ == CMD_FORWARDLIGHTS)
            useLitBase_ = command.useLitBase_;
        else if (command.type_ == CMD_SCENEPASS && command.outputs_.Size() > 1 && CheckViewportWrite(command))
            deferredAmbient_ = true;
    }

    drawShadows_ = renderer ? renderer->GetDrawShadows() : false;
    materialQuality_ = renderer ? renderer->GetMaterialQuality() : QUALITY_LOW;
    maxOccluderTriangles_ = renderer ? renderer->GetMaxOccluderTriangles() : 0;
    minInstances_ = renderer ? renderer->GetMinInstances() : 0;

    // The camera's overrides come after the renderer's settings and can only reduce them: lower
    // material quality, no shadows, no occlusion.
    unsigned overrides = cullCamera_ ? cullCamera_->GetViewOverrideFlags() : VO_NONE;
    if (overrides & VO_LOW_MATERIAL_QUALITY)
        materialQuality_ = QUALITY_LOW;
    if (overrides & VO_DISABLE_SHADOWS)
        drawShadows_ = false;
    if (overrides & VO_DISABLE_OCCLUSION)
        maxOccluderTriangles_ = 0;

    // The occlusion buffer has a fixed width: a very tall view would get too few columns for its rows.
    if (viewSize_.y_ > viewSize_.x_ * 4)
        maxOccluderTriangles_ = 0;
    return true;
}

// Gathers everything the view will draw, between a begin and an end event. Both events are sent
// even if there is no scene to cull, but not when the view reuses a source view.
void View::Update(const FrameInfo& frame)
{
    if (sourceView_)
        return;

    frame_.camera_ = cullCamera_;
    frame_.frameNumber_ = frame.frameNumber_;
    frame_.timeStep_ = frame.timeStep_;
    frame_.viewSize_ = viewSize_;

    SendViewEvent(E_BEGINVIEWUPDATE);

    renderTargets_.Clear();
    geometries_.Clear();
    lights_.Clear();
    zones_.Clear();
    occluders_.Clear();
    activeOccluders_ = 0;
    vertexLightQueues_.Clear();
    Renderer* renderer = renderer_;
    int maxSortedInstances = renderer ? renderer->GetMaxSortedInstances() : 0;
    // The queues are emptied in place, not erased, because scenePasses_ holds pointers to them
    // from Define.
    for (HashMap<unsigned, BatchQueue>::Iterator i = batchQueues_.Begin(); i != batchQueues_.End(); ++i)
        i->second_.Clear(maxSortedInstances);

    if (!hasScenePasses_ || (cullCamera_ && octree_))
    {
        // The aspect ratio has to be set before GetDrawables asks for the frustum, or culling
        // would use the old shape. A 1280 by 720 view gives about 1.78.
        if (cullCamera_ && cullCamera_->GetAutoAspectRatio() && viewSize_.y_ > 0)
            cullCamera_->SetAspectRatioInternal((float)viewSize_.x_ / (float)viewSize_.y_);
        GetDrawables();
        GetBatches();
        if (renderer)
            renderer->StorePreparedView(this, cullCamera_);
    }

    SendViewEvent(E_ENDVIEWUPDATE);
}

void View::SendViewEvent(StringHash eventType)
{
    Renderer* renderer = renderer_;
    if (!renderer)
        return;
    // The parameters are the same for both update events.
    using namespace BeginViewUpdate;
    VariantMap& eventData = GetEventDataMap();
    eventData[P_VIEW] = this;
    eventData[P_SURFACE] = renderTarget_;
    eventData[P_TEXTURE] = renderTarget_ ? renderTarget_->GetParentTexture() : nullptr;
    eventData[P_SCENE] = scene_;
    eventData[P_CAMERA] = cullCamera_;
    renderer->SendEvent(eventType, eventData);
}

// Splits the list into one contiguous chunk per thread, the last taking the remainder: 10
// drawables with 3 workers make chunks of 2, 2, 2 and 4. With fewer drawables than chunks perChunk
// is 0, so 3 drawables make three empty items and one holding all 3; work functions must therefore
// accept an empty range. An empty list queues nothing.
void View::QueueChunks(PODVector<Drawable*>& list, void (*work)(const WorkItem*, unsigned), void* aux)
{
    WorkQueue* queue = GetSubsystem<WorkQueue>();
    unsigned chunks = (queue ? queue->GetNumThreads() : 0) + 1;
    unsigned perChunk = list.Size() / chunks;
    Drawable** start = list.Begin().ptr_;
    Drawable** listEnd = list.End().ptr_;
    for (unsigned i = 0; i < chunks; ++i)
    {
        if (start == listEnd)
            break;
        Drawable** end = listEnd;
        if (i < chunks - 1 && (unsigned)(end - start) > perChunk)
            end = start + perChunk;
        if (queue)
        {
            SharedPtr<WorkItem> item = queue->GetFreeItem();
            // The same priority is what CompleteWork waits for. The item keeps raw pointers into
            // the list, so the list must not be resized before then.
            item->priority_ = M_MAX_UNSIGNED;
            item->workFunction_ = work;
            item->start_ = start;
            item->end_ = end;
            item->aux_ = aux;
            queue->AddWorkItem(item);
        }
        else
        {
            // Without a work queue the item runs at once, as the queue would run it.
            WorkItem item;
            item.workFunction_ = work;
            item.start_ = start;
            item.end_ = end;
            item.aux_ = aux;
            work(&item, 0);
        }
        start = end;
    }
}

void View::CompleteWork()
{
    if (WorkQueue* queue = GetSubsystem<WorkQueue>())
        queue->Complete(M_MAX_UNSIGNED);
}

// For work on a single object passed in start_, as opposed to the ranges of QueueChunks. Without a
// work queue the work is finished by the time this returns.
void View::QueueWork(void (*work)(const WorkItem*, unsigned), void* start)
{
    WorkQueue* queue = GetSubsystem<WorkQueue>();
    if (!queue)
    {
        WorkItem item;
        item.workFunction_ = work;
        item.start_ = start;
        item.aux_ = this;
        work(&item, 0);
        return;
    }
    SharedPtr<WorkItem> item = queue->GetFreeItem();
    item->priority_ = M_MAX_UNSIGNED;
    item->workFunction_ = work;
    item->start_ = start;
    item->end_ = nullptr;
    item->aux_ = this;
    queue->AddWorkItem(item);
}

// Culls in stages that depend on each other. Zones and occluders come first, since the occluders
// fill the buffer that the second octree query and the visibility work test against, and FindZone
// searches the zones. Visibility work then runs in parallel, and its per-thread results are merged
// once it is complete.
void View::GetDrawables()
{
    if (!octree_ || !cullCamera_)
        return;

    PODVector<Drawable*>& tempDrawables = tempDrawables_[0];
    const Frustum& frustum = cullCamera_->GetFrustum();
    unsigned viewMask = cullCamera_->GetViewMask();
    {
        ZoneOccluderOctreeQuery query(tempDrawables, frustum, DRAWABLE_GEOMETRY | DRAWABLE_ZONE, viewMask);
        octree_->GetDrawables(query);
    }

    highestZonePriority_ = M_MIN_INT;
    int bestPriority = M_MIN_INT;
    Node* cameraNode = cullCamera_->GetNode();
    Vector3 cameraPos = cameraNode ? cameraNode->GetWorldPosition() : Vector3::ZERO;
    for (unsigned i = 0; i < tempDrawables.Size(); ++i)
    {
        Drawable* drawable = tempDrawables[i];
        if (drawable->GetDrawableFlags() & DRAWABLE_ZONE)
        {
            Zone* zone = static_cast<Zone*>(drawable);
            zones_.Push(zone);
            int priority = zone->GetPriority();
            // The highest priority counts all zones in the frustum, even those not around the
            // camera, because FindZone uses it to judge whether any visible zone could beat a
            // drawable's present one.
            if (priority > highestZonePriority_)
                highestZonePriority_ = priority;
            // Zones may overlap, and the highest priority wins. The comparison is strict, so of
            // two equal zones the one found first stays.
            if (priority > bestPriority && zone->IsInside(cameraPos))
            {
                cameraZone_ = zone;
                bestPriority = priority;
            }
        }
        else
            occluders_.Push(drawable);
    }

    // An overriding camera zone skips the far clip search and also stops CheckVisibilityWork from
    // looking up zones per drawable.
    cameraZoneOverride_ = cameraZone_ && cameraZone_->GetOverride();
    if (!cameraZoneOverride_)
    {
        // The far clip point along the camera's own direction (whatever way it looks).
        Vector3 direction = cameraNode ? cameraNode->GetWorldDirection() : Vector3::FORWARD;
        Vector3 farClipPos = cameraPos + direction * cullCamera_->GetFarClip();
        bestPriority = M_MIN_INT;
        for (Zone* zone : zones_)
        {
            int priority = zone->GetPriority();
            if (priority > bestPriority && zone->IsInside(farClipPos))
            {
                farClipZone_ = zone;
                bestPriority = priority;
            }
        }
    }
    Renderer* renderer = renderer_;
    // When no zone was found at the far clip point, or the search was skipped, the camera's zone
    // serves for both ends.
    if (renderer && farClipZone_ == renderer->GetDefaultZone())
        farClipZone_ = cameraZone_;

    occlusionBuffer_ = nullptr;
    if (maxOccluderTriangles_ > 0)
    {
        // This may remove every occluder, in which case no buffer is requested and the plain
        // frustum query runs below.
        UpdateOccluders(occluders_, cullCamera_);
        if (occluders_.Size() && renderer)
        {
            occlusionBuffer_ = renderer->GetOcclusionBuffer(cullCamera_);
            if (occlusionBuffer_)
                DrawOccluders(occlusionBuffer_, occluders_);
        }
    }
    else
        occluders_.Clear();

    if (occlusionBuffer_)
    {
        OccludedFrustumOctreeQuery query(tempDrawables, frustum, occlusionBuffer_, DRAWABLE_GEOMETRY | DRAWABLE_LIGHT,
                                         viewMask);
        octree_->GetDrawables(query);
    }
    else
    {
        FrustumOctreeQuery query(tempDrawables, frustum, DRAWABLE_GEOMETRY | DRAWABLE_LIGHT, viewMask);
        octree_->GetDrawables(query);
    }

    // The slots keep last frame's contents until reset here. An infinite minimum and a zero
    // maximum let the first drawable's range take effect through Min and Max.
    for (PerThreadSceneResult& result : sceneResults_)
    {
        result.geometries_.Clear();
        result.lights_.Clear();
        result.minZ_ = M_INFINITY;
        result.maxZ_ = 0.0f;
    }
    QueueChunks(tempDrawables, CheckVisibilityWork, this);
    CompleteWork();

    geometries_.Clear();
    lights_.Clear();
    minZ_ = M_INFINITY;
    maxZ_ = 0.0f;
    if (sceneResults_.Size() > 1)
    {
        for (PerThreadSceneResult& result : sceneResults_)
        {
            // The merged order follows the thread slots, so it depends on which thread took which
            // chunk and may differ between frames.
            geometries_.Push(result.geometries_);
            lights_.Push(result.lights_);
            minZ_ = Min(minZ_, result.minZ_);
            maxZ_ = Max(maxZ_, result.maxZ_);
        }
    }
    else
    {
        // One result: its lists are taken over, not copied.
        geometries_.Swap(sceneResults_[0].geometries_);
        lights_.Swap(sceneResults_[0].lights_);
        minZ_ = sceneResults_[0].minZ_;
        maxZ_ = sceneResults_[0].maxZ_;
    }
    // Still infinite if no drawable gave a depth range, for example when only huge boxes are
    // visible; the range then becomes 0 to 0.
    if (minZ_ == M_INFINITY)
        minZ_ = 0.0f;

    // Sort values and queue links live on the light itself and may stem from earlier use, so both
    // are renewed before sorting and before GetBatches runs.
    for (Light* light : lights_)
    {
        Node* lightNode = light->GetNode();
        light->SetIntensitySortValue(cullCamera_->GetDistance(lightNode ? lightNode->GetWorldPosition() : Vector3::ZERO));
        light->SetLightQueue(nullptr);
    }
    Sort(lights_.Begin(), lights_.End(), CompareLights);
}

// Runs on several threads at once. Each call writes only to the drawables of its own chunk and to
// the result slot of its own thread, so no lock is needed; the view's zones, buffer and frame are
// only read.
void View::CheckVisibilityWork(const WorkItem* item, unsigned threadIndex)
{
    View* view = static_cast<View*>(item->aux_);
    Drawable** start = static_cast<Drawable**>(item->start_);
    Drawable** end = static_cast<Drawable**>(item->end_);
    OcclusionBuffer* buffer = view->occlusionBuffer_;
    const Matrix3x4& viewMatrix = view->cullCamera_->GetView();
    // The third row of the view matrix turns a world position into view depth: its dot product
    // with the point, plus the offset m23_.
    Vector3 viewZ(viewMatrix.m20_, viewMatrix.m21_, viewMatrix.m22_);
    Vector3 absViewZ = viewZ.Abs();
    float viewZOffset = viewMatrix.m23_;
    unsigned cameraViewMask = view->cullCamera_->GetViewMask();
    bool cameraZoneOverride = view->cameraZoneOverride_;
    PerThreadSceneResult& result = view->sceneResults_[threadIndex];

    for (Drawable** i = start; i != end; ++i)
    {
        Drawable* drawable = *i;
        if (buffer && drawable->IsOccludee() && !buffer->IsVisible(drawable->GetWorldBoundingBox()))
            continue;
        drawable->UpdateBatches(view->frame_);
        // A draw distance of 0 means no limit. With a limit of 50, a drawable 60 away is dropped
        // before MarkInView, so it does not count as seen in this frame.
        if (drawable->GetDrawDistance() > 0.0f && drawable->GetDistance() > drawable->GetDrawDistance())
            continue;
        drawable->MarkInView(view->frame_);

        unsigned char flags = drawable->GetDrawableFlags();
        if (flags & DRAWABLE_GEOMETRY)
        {
            if (!cameraZoneOverride)
            {
                Zone* zone = drawable->GetZone();
                // A zone already assigned is kept unless it is marked dirty or hidden from this
                // camera by its view mask, which spares most drawables the search.
                if (drawable->IsZoneDirty() || !zone || !(zone->GetViewMask() & cameraViewMask))
                    view->FindZone(drawable);
            }
            const BoundingBox& box = drawable->GetWorldBoundingBox();
            Vector3 center = box.Center();
            Vector3 edge = box.HalfSize();
            // The limit equals a half diagonal of 1e8 units. Larger boxes are still drawn, but one
            // of them would otherwise stretch the depth range of the whole view.
            if (edge.DotProduct(edge) < LARGE_BOX_HALF_SIZE_SQUARED)
            {
                float viewCenterZ = viewZ.DotProduct(center) + viewZOffset;
                // The absolute row gives the box's reach along the view direction without
                // transforming its corners. Looking along +Z from the origin, a box centred at
                // depth 10 with half size (1, 2, 3) spans 7 to 13. The minimum can be negative
                // when the box reaches behind the camera.
                float viewEdgeZ = absViewZ.DotProduct(edge);
                float minZ = viewCenterZ - viewEdgeZ;
                float maxZ = viewCenterZ + viewEdgeZ;
                drawable->SetMinMaxZ(minZ, maxZ);
                result.minZ_ = Min(result.minZ_, minZ);
                result.maxZ_ = Max(result.maxZ_, maxZ);
            }
            else
                drawable->SetMinMaxZ(M_LARGE_VALUE, M_LARGE_VALUE);
            result.geometries_.Push(drawable);
        }
        else if (flags & DRAWABLE_LIGHT)
        {
            Light* light = static_cast<Light*>(drawable);
            // A black light adds nothing.
            if (!light->GetEffectiveColor().Equals(Color::BLACK))
                result.lights_.Push(light);
        }
    }
}

// Gives the drawable the highest-priority zone that contains its centre and shares a zone mask bit
// with it, or null if none does. It needs zones_ and highestZonePriority_ complete, as it is
// called from the visibility threads.
void View::FindZone(Drawable* drawable)
{
    Vector3 center = drawable->GetWorldBoundingBox().Center();
    // zones_ holds only zones that touch the frustum. For a centre outside it, a better zone may
    // be absent from that list, so the assignment is flagged as temporary.
    bool temporary = cullCamera_->GetFrustum().IsInside(center) == OUTSIDE;
    unsigned zoneMask = drawable->GetZoneMask();

    Zone* lastZone = drawable->GetZone();
    // If the last zone still fits and no visible zone has a higher priority, searching could not
    // find a better one. With a highest priority of 5, a last zone of priority 3 must go through
    // the search.
    if (lastZone && (lastZone->GetViewMask() & cullCamera_->GetViewMask()) &&
        lastZone->GetPriority() >= highestZonePriority_ && (zoneMask & lastZone->GetZoneMask()) &&
        lastZone->IsInside(center))
    {
        drawable->SetZone(lastZone, temporary);
        return;
    }

    Zone* newZone = nullptr;
    int bestPriority = M_MIN_INT;
    for (Zone* zone : zones_)
    {
        int priority = zone->GetPriority();
        if (priority > bestPriority && (zoneMask & zone->GetZoneMask()) && zone->IsInside(center))
        {
            newZone = zone;
            bestPriority = priority;
        }
    }
    drawable->SetZone(newZone, temporary);
}

// Drops occluders that are beyond their draw distance or too small on screen, and orders the rest
// by cost against coverage, so that the triangle budget in DrawOccluders is spent well.
void View::UpdateOccluders(PODVector<Drawable*>& occluders, Camera* camera)
{
    Renderer* renderer = renderer_;
    float threshold = renderer ? renderer->GetOccluderSizeThreshold() : 0.0f;
    float halfViewSize = camera->GetHalfViewSize();
    float invOrthoSize = 1.0f / camera->GetOrthoSize();
    Node* cameraNode = camera->GetNode();
    Vector3 cameraPos = cameraNode ? cameraNode->GetWorldPosition() : Vector3::ZERO;

    // The index moves on only when an occluder is kept, since Erase shifts the next one into the
    // current position.
    for (unsigned i = 0; i < occluders.Size();)
    {
        Drawable* occluder = occluders[i];
        if (!occluder->IsInView(frame_, true))
            occluder->UpdateBatches(frame_);
        bool keep = !(occluder->GetDrawDistance() > 0.0f && occluder->GetDistance() > occluder->GetDrawDistance());
        if (keep)
        {
            const BoundingBox& box = occluder->GetWorldBoundingBox();
            float diagonal = box.Size().Length();
            float compare;
            if (camera->IsOrthographic())
                compare = diagonal * invOrthoSize;
            else
            {
                float distance = occluder->GetDistance();
                // Coverage falls with the square of the distance, scaled by the far clip. With
                // diagonal 10, half view size 0.5 and far clip 1000, it is 2 at distance 50 and
                // 0.5 at distance 100. At distance 0 the division gives infinity, which passes the
                // threshold.
                compare = diagonal * halfViewSize / (distance * distance / camera->GetFarClip());
                // Standing inside the occluder: it covers the whole view.
                if (box.IsInside(cameraPos) != OUTSIDE)
                    compare *= diagonal;
            }
            if (compare < threshold)
                keep = false;
            else
                occluder->SetSortValue((float)occluder->GetNumOccluderTriangles() / diagonal / compare);
        }
        if (keep)
            ++i;
        else
            occluders.Erase(i);
    }

    if (occluders.Size())
        Sort(occluders.Begin(), occluders.End(), CompareDrawables);
}

void View::DrawOccluders(OcclusionBuffer* buffer, const PODVector<Drawable*>& occluders)
{
    // The cast relies on the limit being positive, which GetDrawables checks before it gets here.
    buffer->SetMaxTriangles((unsigned)maxOccluderTriangles_);
    buffer->Clear();

    // A threaded buffer rasterizes all submitted triangles together in DrawTriangles, so there is
    // no depth yet to test later occluders against. DrawOcclusion returning false ends the loop,
    // and that occluder is still counted as active.
    if (buffer->IsThreaded())
    {
        for (Drawable* occluder : occluders)
        {
            ++activeOccluders_;
            if (!occluder->DrawOcclusion(buffer))
                break;
        }
        buffer->DrawTriangles();
    }
    else
    {
        // Each occluder is drawn at once, so later ones hidden behind earlier ones can be skipped.
        for (unsigned i = 0; i < occluders.Size(); ++i)
        {
            Drawable* occluder = occluders[i];
            if (i > 0 && !buffer->IsVisible(occluder->GetWorldBoundingBox()))
                continue;
            ++activeOccluders_;
            bool full = !occluder->DrawOcclusion(buffer);
            // Drawn even when the budget has just run out, so the triangles accepted before that
            // still contribute.
            buffer->DrawTriangles();
            if (full)
                break;
        }
    }
    // Must follow the last triangle, so that the hierarchy covers the finished depth when the
    // octree query and the visibility work test boxes.
    buffer->BuildDepthHierarchy();
}

void View::GetBatches()
{
    if (!octree_ || !cullCamera_)
        return;
    // UpdateGeometries also moves entries between these two lists, so both start afresh for each
    // update.
    nonThreadedGeometries_.Clear();
    threadedGeometries_.Clear();
    ProcessLights();
    GetLightBatches();
    GetBaseBatches();
}

// A scene pass is worth running only if its queue holds batches; other commands need just to be
// enabled and have an output.
bool View::IsNecessary(const RenderPathCommand& command)
{
    if (!command.enabled_ || !command.outputs_.Size())
        return false;
    if (command.type_ != CMD_SCENEPASS)
        return true;
    const BatchQueue* queue = GetBatchQueue(command.passIndex_);
    return queue && !queue->IsEmpty();
}

// Finishes the preparation after Update: sorting and threaded geometry updates are queued, the
// remaining geometry is updated on the calling thread meanwhile, and all of it is done on return.
// If the source view has not done this yet, the call is handed to it instead.
void View::UpdateGeometries()
{
    if (View* source = sourceView_)
    {
        if (!source->geometriesUpdated_)
        {
            source->UpdateGeometries();
            return;
        }
    }

    if (renderPath_)
    {
        for (RenderPathCommand& command : renderPath_->commands_)
        {
            if (command.type_ != CMD_SCENEPASS || !IsNecessary(command))
                continue;
            // IsNecessary has already found this queue, so the lookup inserts nothing and the
            // pointers given to earlier sort items stay valid.
            BatchQueue* queue = &batchQueues_[command.passIndex_];
            QueueWork(command.sortMode_ == SORT_BACKTOFRONT ? SortBatchQueueBackToFrontWork
                                                            : SortBatchQueueFrontToBackWork,
                      queue);
        }
    }
    for (LightBatchQueue& queue : lightQueues_)
    {
        QueueWork(SortLightQueueWork, &queue);
        if (queue.shadowSplits_.Size())
            QueueWork(SortShadowQueueWork, &queue);
    }

    if (threadedGeometries_.Size())
    {
        // The update type is checked again here, and a drawable that now reports 1 moves to the
        // calling thread's list. Its slot is set to null instead of being erased, which keeps the
        // array in place; the worker skips null entries.
        for (unsigned i = 0; i < threadedGeometries_.Size(); ++i)
        {
            Drawable* drawable = threadedGeometries_[i];
            if (drawable->GetUpdateGeometryType() == 1)
            {
                nonThreadedGeometries_.Push(drawable);
                threadedGeometries_[i] = nullptr;
            }
        }
        QueueChunks(threadedGeometries_, UpdateDrawableGeometriesWork, &frame_);
    }
    for (Drawable* drawable : nonThreadedGeometries_)
        drawable->UpdateGeometry(frame_);

    CompleteWork();
    geometriesUpdated_ = true;
}

void View::UpdateDrawableGeometriesWork(const WorkItem* item, unsigned)
{
    // Here aux_ carries the frame info, not the view as in CheckVisibilityWork.
    const FrameInfo& frame = *static_cast<const FrameInfo*>(item->aux_);
    Drawable** start = static_cast<Drawable**>(item->start_);
    Drawable** end = static_cast<Drawable**>(item->end_);
    for (Drawable** i = start; i != end; ++i)
    {
        if (*i)
            (*i)->UpdateGeometry(frame);
    }
}

const BatchQueue* View::GetBatchQueue(unsigned passIndex) const
{
    // Uses Find because operator[] would add an empty queue for an unknown pass; callers get null
    // instead.
    HashMap<unsigned, BatchQueue>::ConstIterator i = batchQueues_.Find(passIndex);
    return i != batchQueues_.End() ? &i->second_ : nullptr;
}

// Per-vertex lights come before all others, and within each group the lower sort value comes
// first: a per-vertex light with value 9 precedes a per-pixel light with value 2.
bool View::CompareLights(Light* lhs, Light* rhs)
{
    if (lhs->GetPerVertex() != rhs->GetPerVertex())
        return lhs->GetPerVertex();
    return lhs->GetSortValue() < rhs->GetSortValue();
}

}
