#include "Rudi3R/Graphics/Octree.h"

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <cstdint>
#include <new>

namespace Rudi3R
{

namespace
{

const float DEFAULT_OCTREE_SIZE = 1000.0f;
const unsigned DEFAULT_OCTREE_LEVELS = 8;
/// Cells kept for reuse: enough for a frame in which a few thousand drawables change cells.
const unsigned MAX_FREE_CELLS = 4096;

/// inner within outer on every axis, faces included.
bool ContainsBox(const BoundingBox& outer, const BoundingBox& inner)
{
    return inner.min_.x_ >= outer.min_.x_ && inner.max_.x_ <= outer.max_.x_ && inner.min_.y_ >= outer.min_.y_ &&
           inner.max_.y_ <= outer.max_.y_ && inner.min_.z_ >= outer.min_.z_ && inner.max_.z_ <= outer.max_.z_;
}

/// The lines of a cell a visit reads first.
void PrefetchCell(const Octant* cell)
{
    const char* bytes = reinterpret_cast<const char*>(cell);
    for (size_t offset = 0; offset < sizeof(Octant); offset += 64)
        __builtin_prefetch(bytes + offset);
}

/// The lines a query's visit reads: the fields an Octant declares first, within its first 128 bytes wherever the
/// allocator put it.
void PrefetchQueriedLines(const Octant* cell)
{
    const char* bytes = reinterpret_cast<const char*>(cell);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 127);
}

/// What an update item works on: the octree's list (by index, so that the list may grow meanwhile) and the frame.
struct UpdateWork
{
    PODVector<Drawable*>* drawables;
    const FrameInfo* frame;
};

}

Octant::Octant(const BoundingBox& box, unsigned level, Octant* parent, Octree* root, unsigned index)
    : parent_(parent), level_(level), numDrawables_(0), root_(root), index_(index)
{
    for (Octant*& child : children_)
        child = nullptr;
    Initialize(box);
}

Octant::~Octant()
{
    if (root_)
    {
        // Move the drawables to the root cell (its count already holds them) and have them re-filed, queued once.
        Octant* rootCell = root_;
        for (Drawable* drawable : drawables_)
        {
            drawable->SetOctant(rootCell);
            rootCell->drawables_.Push(drawable);
            if (!drawable->IsUpdateQueued())
                root_->QueueUpdate(drawable);
        }
        drawables_.Clear();
        numDrawables_ = 0;
    }
    for (unsigned i = 0; i < NUM_OCTANTS; ++i)
        DeleteChild(i);
}

void Octant::Initialize(const BoundingBox& box)
{
    worldBoundingBox_ = box;
    center_ = box.Center();
    halfSize_ = 0.5f * box.Size();
    cullingBox_ = BoundingBox(worldBoundingBox_.min_ - halfSize_, worldBoundingBox_.max_ + halfSize_);
}

Octant* Octant::GetOrCreateChild(unsigned index)
{
    if (children_[index])
        return children_[index];

    Vector3 newMin = worldBoundingBox_.min_;
    Vector3 newMax = worldBoundingBox_.max_;
    Vector3 oldCenter = worldBoundingBox_.Center();
    if (index & 1)
        newMin.x_ = oldCenter.x_;
    else
        newMax.x_ = oldCenter.x_;
    if (index & 2)
        newMin.y_ = oldCenter.y_;
    else
        newMax.y_ = oldCenter.y_;
    if (index & 4)
        newMin.z_ = oldCenter.z_;
    else
        newMax.z_ = oldCenter.z_;
    children_[index] = new (root_->AcquireCellStorage()) Octant(BoundingBox(newMin, newMax), level_ + 1, this, root_, index);
    return children_[index];
}

void Octant::DeleteChild(unsigned index)
{
    Octant* child = children_[index];
    if (!child)
        return;
    // Below a cell that forgot its root the tree is being torn down: the child forgets it too, in the same walk.
    if (!root_)
        child->ResetRoot();
    child->~Octant();
    // A tree being torn down has no root any more and gives the storage back at once.
    if (root_)
        root_->ReleaseCellStorage(child);
    else
        ::operator delete(child);
    children_[index] = nullptr;
}

bool Octant::CheckDrawableFit(const BoundingBox& box) const
{
    // The deepest cells take everything.
    if (level_ >= root_->GetNumLevels())
        return true;
    // At least as large as a child's region.
    Vector3 boxSize = box.Size();
    if (boxSize.x_ >= halfSize_.x_ || boxSize.y_ >= halfSize_.y_ || boxSize.z_ >= halfSize_.z_)
        return true;
    // Reaching a quarter of the cell's edge or more beyond the cell.
    Vector3 reach = 0.5f * halfSize_;
    if (box.min_.x_ <= worldBoundingBox_.min_.x_ - reach.x_ || box.max_.x_ >= worldBoundingBox_.max_.x_ + reach.x_ ||
        box.min_.y_ <= worldBoundingBox_.min_.y_ - reach.y_ || box.max_.y_ >= worldBoundingBox_.max_.y_ + reach.y_ ||
        box.min_.z_ <= worldBoundingBox_.min_.z_ - reach.z_ || box.max_.z_ >= worldBoundingBox_.max_.z_ + reach.z_)
        return true;
    return false;
}

void Octant::InsertDrawable(Drawable* drawable)
{
    Octant* cell = this;
    for (;;)
    {
        const BoundingBox& box = drawable->GetWorldBoundingBox();
        bool stay;
        // Non-occludees and drawables reaching outside the root's culling box live in the root cell.
        if (!cell->parent_)
            stay = !drawable->IsOccludee() || !ContainsBox(cell->cullingBox_, box) || cell->CheckDrawableFit(box);
        else
            stay = cell->CheckDrawableFit(box);
        if (stay)
            break;
        Vector3 boxCenter = box.Center();
        unsigned x = boxCenter.x_ < cell->center_.x_ ? 0 : 1;
        unsigned y = boxCenter.y_ < cell->center_.y_ ? 0 : 2;
        unsigned z = boxCenter.z_ < cell->center_.z_ ? 0 : 4;
        cell = cell->GetOrCreateChild(x + y + z);
        // The fit test reads the cell's lines one after another; fetch them together.
        PrefetchCell(cell);
    }

    Octant* oldOctant = drawable->GetOctant();
    if (oldOctant == cell)
        return;
    // Add before removing, so that pruning the old chain cannot take the new one.
    drawable->SetOctant(cell);
    cell->drawables_.Push(drawable);
    cell->IncDrawableCount();
    if (oldOctant)
        oldOctant->RemoveDrawable(drawable, false);
}

void Octant::RemoveDrawable(Drawable* drawable, bool resetOctant)
{
    if (!drawables_.Remove(drawable))
        return;
    if (resetOctant)
        drawable->SetOctant(nullptr);
    DecDrawableCount();
}

void Octant::ResetRoot()
{
    root_ = nullptr;
    for (Drawable* drawable : drawables_)
        drawable->SetOctant(nullptr);
}

void Octant::IncDrawableCount()
{
    for (Octant* cell = this; cell; cell = cell->parent_)
        ++cell->numDrawables_;
}

void Octant::DecDrawableCount()
{
    Octant* cell = this;
    while (cell)
    {
        --cell->numDrawables_;
        Octant* parent = cell->parent_;
        if (parent && !cell->numDrawables_)
            parent->DeleteChild(cell->index_);
        cell = parent;
    }
}

void Octant::GetDrawablesInternal(OctreeQuery& query, bool inside) const
{
    if (parent_)
    {
        Intersection result = query.TestOctant(cullingBox_, inside);
        if (result == INSIDE)
            inside = true;
        else if (result == OUTSIDE)
            return;
    }
    // Cells live apart in memory and a large tree is visited almost entirely from cache misses: ask for every child
    // at once, so that their loads overlap with this cell's drawables and with each other.
    for (Octant* child : children_)
    {
        if (child)
            PrefetchQueriedLines(child);
    }
    if (!drawables_.Empty())
    {
        Drawable** start = const_cast<Drawable**>(&drawables_[0]);
        query.TestDrawables(start, start + drawables_.Size(), inside);
    }
    for (Octant* child : children_)
    {
        if (child)
            child->GetDrawablesInternal(query, inside);
    }
}

void Octant::GetDrawablesInternal(RayOctreeQuery& query) const
{
    float octantDist = query.ray_.HitDistance(cullingBox_);
    if (octantDist >= query.maxDistance_)
        return;
    for (Drawable* drawable : drawables_)
    {
        if ((drawable->GetDrawableFlags() & query.drawableFlags_) && (drawable->GetViewMask() & query.viewMask_))
            drawable->ProcessRayQuery(query, query.result_);
    }
    for (Octant* child : children_)
    {
        if (child)
            child->GetDrawablesInternal(query);
    }
}

void Octant::GetDrawablesOnlyInternal(RayOctreeQuery& query, PODVector<Drawable*>& drawables) const
{
    float octantDist = query.ray_.HitDistance(cullingBox_);
    if (octantDist >= query.maxDistance_)
        return;
    for (Drawable* drawable : drawables_)
    {
        if ((drawable->GetDrawableFlags() & query.drawableFlags_) && (drawable->GetViewMask() & query.viewMask_))
            drawables.Push(drawable);
    }
    for (Octant* child : children_)
    {
        if (child)
            child->GetDrawablesOnlyInternal(query, drawables);
    }
}

Octree::Octree(Context* context)
    : Component(context),
      Octant(BoundingBox(-DEFAULT_OCTREE_SIZE, DEFAULT_OCTREE_SIZE), 0, nullptr, this),
      numLevels_(DEFAULT_OCTREE_LEVELS), updatingDrawables_(false)
{
    // With a graphics device the renderer drives the update.
    if (!GetSubsystem<Graphics>())
        SubscribeToEvent(E_RENDERUPDATE, RUDI3R_HANDLER(Octree, HandleRenderUpdate));
}

Octree::~Octree()
{
    // Nothing moves while the tree is torn down.
    for (Drawable* drawable : drawableUpdates_)
    {
        if (drawable)
            drawable->SetUpdateQueued(false);
    }
    drawableUpdates_.Clear();
    ResetRoot();
    for (void* storage : freeCells_)
        ::operator delete(storage);
    freeCells_.Clear();
}

void* Octree::AcquireCellStorage()
{
    if (freeCells_.Empty())
        return ::operator new(sizeof(Octant));
    void* storage = freeCells_.Back();
    freeCells_.Pop();
    return storage;
}

void Octree::ReleaseCellStorage(Octant* cell)
{
    if (freeCells_.Size() < MAX_FREE_CELLS)
        freeCells_.Push(cell);
    else
        ::operator delete(cell);
}

void Octree::RegisterObject(Context* context)
{
    using ClassName = Octree;
    context->RegisterFactory<Octree>("Subsystem");
    RUDI3R_ATTRIBUTE("Bounding Box Min", VAR_VECTOR3, worldBoundingBox_.min_, Vector3(-DEFAULT_OCTREE_SIZE, -DEFAULT_OCTREE_SIZE, -DEFAULT_OCTREE_SIZE), AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Bounding Box Max", VAR_VECTOR3, worldBoundingBox_.max_, Vector3(DEFAULT_OCTREE_SIZE, DEFAULT_OCTREE_SIZE, DEFAULT_OCTREE_SIZE), AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Number of Levels", VAR_INT, numLevels_, (int)DEFAULT_OCTREE_LEVELS, AM_DEFAULT);
}

void Octree::OnSetAttribute(const AttributeInfo& attr, const Variant& src)
{
    Component::OnSetAttribute(attr, src);
    SetSize(worldBoundingBox_, numLevels_);
}

namespace
{

/// A cell outside the debug view is skipped together with its children.
void DrawOctantDebugGeometry(const Octant* octant, DebugRenderer* debug, bool depthTest)
{
    if (!octant || !debug->IsInside(octant->GetWorldBoundingBox()))
        return;
    debug->AddBoundingBox(octant->GetWorldBoundingBox(), Color(0.25f, 0.25f, 0.25f, 1.0f), depthTest);
    for (unsigned i = 0; i < NUM_OCTANTS; ++i)
        DrawOctantDebugGeometry(octant->GetChild(i), debug, depthTest);
}

}

void Octree::DrawDebugGeometry(DebugRenderer* debug, bool depthTest)
{
    if (debug)
        DrawOctantDebugGeometry(this, debug, depthTest);
}

void Octree::SetSize(const BoundingBox& box, unsigned numLevels)
{
    // The drawables of the deleted cells move to the root list and are queued for re-filing.
    for (unsigned i = 0; i < NUM_OCTANTS; ++i)
        DeleteChild(i);
    Initialize(box);
    numDrawables_ = drawables_.Size();
    numLevels_ = Max(numLevels, 1u);
}

void Octree::Update(const FrameInfo& frame)
{
    if (!Thread::IsMainThread())
    {
        RUDI3R_LOGERROR("Octree::Update() can not be called from worker threads");
        return;
    }

    if (!drawableUpdates_.Empty())
    {
        // One item per thread and one for this one; the engine has no worker threads. Items hold index ranges, so
        // that drawables queued meanwhile may grow the list; those are re-filed below but not updated this time.
        UpdateWork work{&drawableUpdates_, &frame};
        WorkQueue* queue = GetSubsystem<WorkQueue>();
        unsigned numItems = (queue ? queue->GetNumThreads() : 0) + 1;
        unsigned total = drawableUpdates_.Size();
        unsigned perItem = Max(total / numItems, 1u);
        updatingDrawables_ = true;
        unsigned start = 0;
        for (unsigned itemIndex = 0; itemIndex < numItems && start < total; ++itemIndex)
        {
            unsigned end = total;
            if (itemIndex + 1 < numItems && start + perItem < total)
                end = start + perItem;
            WorkItem inlineItem;
            SharedPtr<WorkItem> item(queue ? queue->GetFreeItem() : SharedPtr<WorkItem>());
            WorkItem* target = item ? item.Get() : &inlineItem;
            target->priority_ = M_MAX_UNSIGNED;
            target->workFunction_ = UpdateDrawablesWork;
            target->aux_ = &work;
            target->start_ = reinterpret_cast<void*>((uintptr_t)start);
            target->end_ = reinterpret_cast<void*>((uintptr_t)end);
            if (item)
                queue->AddWorkItem(item);
            else
                UpdateDrawablesWork(target, 0);
            start = end;
        }
        if (queue)
            queue->Complete(M_MAX_UNSIGNED);
        updatingDrawables_ = false;
        // Slots of drawables that left during the items.
        unsigned kept = 0;
        for (unsigned i = 0; i < drawableUpdates_.Size(); ++i)
        {
            if (drawableUpdates_[i])
                drawableUpdates_[kept++] = drawableUpdates_[i];
        }
        drawableUpdates_.Resize(kept);
    }

    if (Scene* scene = GetScene())
    {
        using namespace SceneDrawableUpdateFinished;
        VariantMap& eventData = GetEventDataMap();
        eventData[P_SCENE] = scene;
        eventData[P_TIMESTEP] = frame.timeStep_;
        scene->SendEvent(E_SCENEDRAWABLEUPDATEFINISHED, eventData);
    }

    // Re-file what no longer fits its cell.
    for (unsigned i = 0; i < drawableUpdates_.Size(); ++i)
    {
        Drawable* drawable = drawableUpdates_[i];
        drawable->SetUpdateQueued(false);
        Octant* octant = drawable->GetOctant();
        if (!octant || octant->GetRoot() != this)
            continue;
        const BoundingBox& box = drawable->GetWorldBoundingBox();
        if (!drawable->IsOccludee() || !ContainsBox(octant->GetCullingBox(), box) || !octant->CheckDrawableFit(box))
            InsertDrawable(drawable);
    }
    drawableUpdates_.Clear();
}

void Octree::QueueUpdate(Drawable* drawable)
{
    // The scene has no threaded update phase, so the list is only ever touched from this thread.
    drawableUpdates_.Push(drawable);
    drawable->SetUpdateQueued(true);
}

void Octree::CancelUpdate(Drawable* drawable)
{
    PODVector<Drawable*>::Iterator i = drawableUpdates_.Find(drawable);
    if (i != drawableUpdates_.End())
    {
        // While the items run, the list keeps its shape: they skip the empty slot.
        if (updatingDrawables_)
            *i = nullptr;
        else
            drawableUpdates_.Erase(i);
    }
    drawable->SetUpdateQueued(false);
}

void Octree::AddManualDrawable(Drawable* drawable)
{
    if (!drawable || drawable->GetOctant())
        return;
    drawable->SetOctant(this);
    drawables_.Push(drawable);
    ++numDrawables_;
}

void Octree::RemoveManualDrawable(Drawable* drawable)
{
    if (!drawable)
        return;
    Octant* octant = drawable->GetOctant();
    if (octant && octant->GetRoot() == this)
        octant->RemoveDrawable(drawable);
}

void Octree::GetDrawables(OctreeQuery& query) const
{
    query.result_.Clear();
    GetDrawablesInternal(query, false);
}

void Octree::Raycast(RayOctreeQuery& query) const
{
    query.result_.Clear();
    GetDrawablesInternal(query);
    Sort(query.result_.Begin(), query.result_.End(), CompareRayQueryResults);
}

void Octree::RaycastSingle(RayOctreeQuery& query) const
{
    query.result_.Clear();
    rayQueryDrawables_.Clear();
    GetDrawablesOnlyInternal(query, rayQueryDrawables_);

    for (Drawable* drawable : rayQueryDrawables_)
        drawable->SetSortValue(query.ray_.HitDistance(drawable->GetWorldBoundingBox()));
    Sort(rayQueryDrawables_.Begin(), rayQueryDrawables_.End(), CompareDrawables);

    float closestHit = M_INFINITY;
    for (Drawable* drawable : rayQueryDrawables_)
    {
        if (drawable->GetSortValue() >= Min(closestHit, query.maxDistance_))
            break;
        unsigned oldSize = query.result_.Size();
        drawable->ProcessRayQuery(query, query.result_);
        if (query.result_.Size() > oldSize)
            closestHit = Min(closestHit, query.result_.Back().distance_);
    }

    if (query.result_.Size() > 1)
    {
        Sort(query.result_.Begin(), query.result_.End(), CompareRayQueryResults);
        query.result_.Resize(1);
    }
}

void Octree::HandleRenderUpdate(StringHash eventType, VariantMap& eventData)
{
    Scene* scene = GetScene();
    if (!scene || !scene->IsUpdateEnabled())
        return;
    FrameInfo frame;
    Time* time = GetSubsystem<Time>();
    frame.frameNumber_ = time ? time->GetFrameNumber() : 0;
    const Variant& timeStep = eventData[RenderUpdate::P_TIMESTEP];
    switch (timeStep.GetType())
    {
    case VAR_FLOAT: frame.timeStep_ = timeStep.GetFloat(); break;
    case VAR_DOUBLE: frame.timeStep_ = (float)timeStep.GetDouble(); break;
    case VAR_INT: frame.timeStep_ = (float)timeStep.GetInt(); break;
    default: break;
    }
    Update(frame);
}

void Octree::UpdateDrawablesWork(const WorkItem* item, unsigned threadIndex)
{
    const UpdateWork* work = reinterpret_cast<const UpdateWork*>(item->aux_);
    unsigned start = (unsigned)reinterpret_cast<uintptr_t>(item->start_);
    unsigned end = (unsigned)reinterpret_cast<uintptr_t>(item->end_);
    // Read the list each time: an update may queue more drawables and so move its storage.
    for (unsigned i = start; i < end; ++i)
    {
        if (Drawable* drawable = (*work->drawables)[i])
            drawable->Update(*work->frame);
    }
}

}
