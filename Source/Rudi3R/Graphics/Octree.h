#pragma once

// The loose octree that files every drawable of a scene: cells whose culling box is twice their region, created on
// demand down to the level limit and deleted as soon as they hold nothing, with spatial and ray queries and the
// per-frame update and re-filing of the drawables that asked for it.

#include "Rudi3R/Graphics/Drawable.h"

namespace Rudi3R
{

class Octree;
class WorkItem;

static const unsigned NUM_OCTANTS = 8;

/// One cell: its region and culling box, the drawables filed in it, its children (owned) and the count of drawables
/// in its subtree. Child index bits: 1 upper half in X, 2 in Y, 4 in Z. Engine main thread only.
class Octant
{
public:
    Octant(const BoundingBox& box, unsigned level, Octant* parent, Octree* root, unsigned index = M_MAX_UNSIGNED);
    Octant(const Octant&) = delete;
    Octant& operator=(const Octant&) = delete;
    /// Drawables still filed here move to the root cell and are queued for re-filing (once).
    virtual ~Octant();

    Octant* GetOrCreateChild(unsigned index);
    void DeleteChild(unsigned index);
    /// True when a drawable with this box stays in this cell rather than descending.
    bool CheckDrawableFit(const BoundingBox& box) const;
    /// Files a drawable from this cell downward; a drawable already elsewhere moves (added before it is removed).
    void InsertDrawable(Drawable* drawable);
    /// Takes a drawable out of the list; when found, clears its octant pointer (unless it is moving to another cell)
    /// and decrements the counts upward, deleting cells that are left empty. This cell may be deleted by the call.
    void RemoveDrawable(Drawable* drawable, bool resetOctant = true);
    /// Forgets the root and the cell of its drawables; deleting its children then makes each of them do the same
    /// first, so that tearing the tree down moves nothing and walks it once.
    void ResetRoot();

    const BoundingBox& GetWorldBoundingBox() const { return worldBoundingBox_; }
    const BoundingBox& GetCullingBox() const { return cullingBox_; }
    unsigned GetLevel() const { return level_; }
    Octant* GetParent() const { return parent_; }
    Octree* GetRoot() const { return root_; }
    unsigned GetIndex() const { return index_; }
    Octant* GetChild(unsigned index) const { return children_[index]; }
    unsigned GetNumDrawables() const { return numDrawables_; }
    const PODVector<Drawable*>& GetDrawables() const { return drawables_; }

protected:
    void Initialize(const BoundingBox& box);
    void GetDrawablesInternal(OctreeQuery& query, bool inside) const;
    void GetDrawablesInternal(RayOctreeQuery& query) const;
    void GetDrawablesOnlyInternal(RayOctreeQuery& query, PODVector<Drawable*>& drawables) const;
    void IncDrawableCount();
    /// Decrements this cell and its ancestors, deleting cells whose count falls to zero. This cell may be deleted.
    void DecDrawableCount();

    // What a query reads comes first, so that a visit touches as few lines of the cell as it can.
    Octant* parent_;
    BoundingBox cullingBox_;
    PODVector<Drawable*> drawables_;
    Octant* children_[NUM_OCTANTS];
    BoundingBox worldBoundingBox_;
    Vector3 center_;
    Vector3 halfSize_;
    unsigned level_;
    unsigned numDrawables_;
    Octree* root_;
    unsigned index_;
};

/// The scene component holding the tree (it is the root cell). Drawables find it on the scene node. Its Update runs
/// the per-frame Update of queued drawables as one work item over index ranges of the update list (a drawable
/// that leaves meanwhile has its slot cleared and is skipped), then re-files those whose cell no longer fits.
/// Without a graphics device the octree updates itself on "RenderUpdate". Engine main thread only.
class Octree : public Component, public Octant
{
    RUDI3R_OBJECT(Octree, Component)

public:
    explicit Octree(Context* context);
    ~Octree() override;
    /// The factory (category "Subsystem") and "Bounding Box Min", "Bounding Box Max", "Number of Levels".
    static void RegisterObject(Context* context);

    /// Rebuilds the tree after every attribute write.
    void OnSetAttribute(const AttributeInfo& attr, const Variant& src) override;
    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;

    /// Collapses the tree to the root cell with a new region; 0 levels mean 1.
    void SetSize(const BoundingBox& box, unsigned numLevels);
    void Update(const FrameInfo& frame);
    /// Callers check the drawable's queued flag first.
    void QueueUpdate(Drawable* drawable);
    void CancelUpdate(Drawable* drawable);
    /// Files a free drawable at the root cell without a scene or a component behind it.
    void AddManualDrawable(Drawable* drawable);
    void RemoveManualDrawable(Drawable* drawable);

    void GetDrawables(OctreeQuery& query) const;
    /// Every hit, nearest first.
    void Raycast(RayOctreeQuery& query) const;
    /// The nearest hit only; drawables are asked in order of their box distance until one is nearer than the next.
    void RaycastSingle(RayOctreeQuery& query) const;

    unsigned GetNumLevels() const { return numLevels_; }

    // Used by the cells only: storage for a cell, taken from the cells deleted earlier while there are any. Moving
    // drawables delete and create cells every frame; reusing the blocks spares the allocator and keeps them in cache.
    void* AcquireCellStorage();
    void ReleaseCellStorage(Octant* cell);
    /// The drawables queued for the next update.
    const PODVector<Drawable*>& GetUpdateQueue() const { return drawableUpdates_; }

private:
    void HandleRenderUpdate(StringHash eventType, VariantMap& eventData);
    static void UpdateDrawablesWork(const WorkItem* item, unsigned threadIndex);

    PODVector<Drawable*> drawableUpdates_;
    /// Storage of deleted cells (destroyed, not freed), newest last.
    PODVector<void*> freeCells_;
    /// Scratch list of RaycastSingle.
    mutable PODVector<Drawable*> rayQueryDrawables_;
    unsigned numLevels_;
    /// While the update items run: cancelled drawables leave a null slot instead of shifting the list.
    bool updatingDrawables_;
};

}
