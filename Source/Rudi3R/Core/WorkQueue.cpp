/*
 * Runs prioritised work items on the calling thread, in a time slice at each begin-frame event or
 * on demand through Complete. A submitted item sits in two lists: workItems_ holds the owning
 * reference, and queue_ holds a raw pointer in descending priority until the item is run or
 * removed. Both ways of running end in PurgeCompleted, which announces finished items where asked,
 * drops them and recycles those that came from the pool.
 */
#include "Rudi3R/Core/WorkQueue.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Timer.h"

namespace Rudi3R
{

RUDI3R_EVENT(E_BEGINFRAME_WQ, BeginFrame) {}
RUDI3R_EVENT(E_WORKITEMCOMPLETED, WorkItemCompleted)
{
RUDI3R_PARAM(P_ITEM, Item);
}

WorkQueue::WorkQueue(Context* context)
    : Object(context), shutDown_(false), pausing_(false), paused_(false), completing_(false), tolerance_(10),
      lastSize_(0), maxNonThreadedWorkMs_(5)
{
    SubscribeToEvent(E_BEGINFRAME_WQ, RUDI3R_HANDLER(WorkQueue, HandleBeginFrame));
}

WorkQueue::~WorkQueue()
{
    shutDown_ = true;
    // Releases the queue mutex if a Pause is still in force; otherwise this does nothing.
    Resume();
}

void WorkQueue::CreateThreads(unsigned numThreads)
{
    WriteLogMessage(LOG_ERROR, "Can not create worker threads as threading is disabled");
}

SharedPtr<WorkItem> WorkQueue::GetFreeItem()
{
    if (!poolItems_.Empty())
    {
        SharedPtr<WorkItem> item = poolItems_.Front();
        poolItems_.PopFront();
        return item;
    }
    SharedPtr<WorkItem> item(new WorkItem());
    // The mark stays set through every reuse; ReturnToPool takes back only items that carry it.
    item->pooled_ = true;
    return item;
}

void WorkQueue::AddWorkItem(SharedPtr<WorkItem> item)
{
    if (!item)
    {
        WriteLogMessage(LOG_ERROR, "Null work item submitted to the work queue");
        return;
    }
    // The owning reference keeps the raw pointer in queue_ valid until PurgeCompleted or
    // RemoveWorkItem drops it.
    workItems_.Push(item);
    item->completed_ = false;
    for (List<WorkItem*>::Iterator i = queue_.Begin(); i != queue_.End(); ++i)
    {
        // Equal priorities run newest first: with 9, 5, 1 queued, a new 5 goes in ahead of the old
        // 5.
        if ((*i)->priority_ <= item->priority_)
        {
            queue_.Insert(i, item.Get());
            return;
        }
    }
    queue_.Push(item.Get());
}

// Succeeds only for an item still waiting in queue_; one that has started or finished gives false.
// No completion event is sent for a removed item.
bool WorkQueue::RemoveWorkItem(SharedPtr<WorkItem> item)
{
    if (!item)
        return false;
    MutexLock lock(queueMutex_);
    List<WorkItem*>::Iterator queued = queue_.Find(item.Get());
    if (queued == queue_.End())
        return false;
    List<SharedPtr<WorkItem>>::Iterator listed = workItems_.Find(item);
    if (listed == workItems_.End())
        return false;
    queue_.Erase(queued);
    ReturnToPool(item);
    workItems_.Erase(listed);
    return true;
}

unsigned WorkQueue::RemoveWorkItems(const Vector<SharedPtr<WorkItem>>& items)
{
    // RemoveWorkItem locks the same mutex again, so it must allow repeated locking by one thread.
    MutexLock lock(queueMutex_);
    unsigned removed = 0;
    for (const SharedPtr<WorkItem>& item : items)
        removed += RemoveWorkItem(item) ? 1 : 0;
    return removed;
}

void WorkQueue::Pause()
{
    if (!paused_)
    {
        pausing_ = true;
        // The mutex stays held after return, until Resume releases it.
        queueMutex_.Acquire();
        paused_ = true;
        pausing_ = false;
    }
}

void WorkQueue::Resume()
{
    if (paused_)
    {
        queueMutex_.Release();
        paused_ = false;
    }
}

void WorkQueue::Complete(unsigned priority)
{
    completing_ = true;
    // Descending order makes the front item a sufficient test. Items that a work function adds are
    // run too if their priority is high enough.
    while (!queue_.Empty() && queue_.Front()->priority_ >= priority)
    {
        WorkItem* item = queue_.Front();
        queue_.PopFront();
        item->workFunction_(item, 0);
        item->completed_ = true;
    }
    PurgeCompleted(priority);
    completing_ = false;
}

bool WorkQueue::IsCompleted(unsigned priority) const
{
    // This list is in submission order, so it is searched to the end; purged items count as
    // completed.
    for (List<SharedPtr<WorkItem>>::ConstIterator i = workItems_.Begin(); i != workItems_.End(); ++i)
    {
        if ((*i)->priority_ >= priority && !(*i)->completed_)
            return false;
    }
    return true;
}

void WorkQueue::PurgeCompleted(unsigned priority)
{
    for (List<SharedPtr<WorkItem>>::Iterator i = workItems_.Begin(); i != workItems_.End();)
    {
        if ((*i)->completed_ && (*i)->priority_ >= priority)
        {
            if ((*i)->sendEvent_)
            {
                // Sent before ReturnToPool clears the fields, so handlers still see the item's
                // data.
                VariantMap& eventData = GetEventDataMap();
                eventData[WorkItemCompleted::P_ITEM] = static_cast<RefCounted*>(i->Get());
                SendEvent(E_WORKITEMCOMPLETED, eventData);
            }
            ReturnToPool(*i);
            i = workItems_.Erase(i);
        }
        else
            ++i;
    }
}

void WorkQueue::PurgePool()
{
    unsigned currentSize = poolItems_.Size();
    // A drop from 40 to 25 gives 15, above the tolerance of 10, so up to 15 items are freed; a
    // drop to 30 frees none.
    int difference = (int)(lastSize_ - currentSize);
    for (int i = 0; !poolItems_.Empty() && difference > tolerance_ && i < difference; ++i)
        poolItems_.PopFront();
    lastSize_ = currentSize;
}

void WorkQueue::ReturnToPool(SharedPtr<WorkItem>& item)
{
    if (!item->pooled_)
        return;
    item->start_ = nullptr;
    item->end_ = nullptr;
    item->aux_ = nullptr;
    item->workFunction_ = nullptr;
    item->priority_ = 0xffffffffu;
    item->sendEvent_ = false;
    item->completed_ = false;
    poolItems_.Push(item);
}

void WorkQueue::HandleBeginFrame(StringHash eventType, VariantMap& eventData)
{
    if (!queue_.Empty())
    {
        // At least one item runs; the time is tested before each, so the last one may overrun.
        HiresTimer timer;
        while (!queue_.Empty() && timer.GetUSec(false) < maxNonThreadedWorkMs_ * 1000LL)
        {
            WorkItem* item = queue_.Front();
            queue_.PopFront();
            item->workFunction_(item, 0);
            item->completed_ = true;
        }
    }
    PurgeCompleted(0);
    PurgePool();
}

}
