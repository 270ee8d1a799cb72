#pragma once

#include "Rudi3R/Container/List.h"
#include "Rudi3R/Core/Mutex.h"
#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

/// One piece of work: a function called with the item and a thread index (0, the engine thread), its data
/// pointers and its priority (higher runs first).
class WorkItem : public RefCounted
{
public:
    WorkItem()
        : workFunction_(nullptr), start_(nullptr), end_(nullptr), aux_(nullptr), priority_(0), sendEvent_(false),
          completed_(false), pooled_(false)
    {
    }

    void (*workFunction_)(const WorkItem*, unsigned);
    void* start_;
    void* end_;
    void* aux_;
    unsigned priority_;
    /// Send "WorkItemCompleted" (Item = this item) when purged.
    bool sendEvent_;
    volatile bool completed_;

private:
    friend class WorkQueue;
    bool pooled_;
};

/// Runs work items by priority on the engine thread (the engine has no worker threads): inside Complete, or up to
/// about 5 ms of left-over work at each "BeginFrame". Items taken from GetFreeItem return to a pool when purged.
class WorkQueue : public Object
{
    RUDI3R_OBJECT(WorkQueue, Object)

public:
    explicit WorkQueue(Context* context);
    ~WorkQueue() override;

    /// Refused: threading is disabled (an error line).
    void CreateThreads(unsigned numThreads);
    /// A pooled item (priority 0xFFFFFFFF once reused), or a new one marked for the pool.
    SharedPtr<WorkItem> GetFreeItem();
    /// Queues the item before the first queued one of lower or equal priority.
    void AddWorkItem(SharedPtr<WorkItem> item);
    /// False for an item that already ran or was never added.
    bool RemoveWorkItem(SharedPtr<WorkItem> item);
    unsigned RemoveWorkItems(const Vector<SharedPtr<WorkItem>>& items);
    void Pause();
    void Resume();
    /// Runs the queued items of at least this priority, then purges the completed ones.
    void Complete(unsigned priority);
    bool IsCompleted(unsigned priority) const;
    /// Purges completed items of at least this priority: their event is sent, pooled ones go back to the pool.
    void PurgeCompleted(unsigned priority);
    /// Trims the pool when it holds more than 10 fewer items than at the previous trim.
    void PurgePool();
    unsigned GetNumThreads() const { return 0; }
    unsigned GetNumQueued() const { return queue_.Size(); }
    unsigned GetPoolSize() const { return poolItems_.Size(); }
    void SetNonThreadedWorkMs(int ms) { maxNonThreadedWorkMs_ = ms; }

private:
    void ReturnToPool(SharedPtr<WorkItem>& item);
    void HandleBeginFrame(StringHash eventType, VariantMap& eventData);

    List<SharedPtr<WorkItem>> poolItems_;
    List<SharedPtr<WorkItem>> workItems_;
    List<WorkItem*> queue_;
    Mutex queueMutex_;
    bool shutDown_;
    bool pausing_;
    bool paused_;
    bool completing_;
    int tolerance_;
    unsigned lastSize_;
    int maxNonThreadedWorkMs_;
};

}
