/*
 * Does the pointer work of the hash containers that needs no key type: the bucket array, the
 * chains through down_ and the order list through prev_ and next_. Callers supply the nodes and
 * the bucket index. The list ends in a sentinel at tail_, and the element count lives in the
 * bucket array's header, so both must exist before LinkNode runs.
 */
#include "Rudi3R/Container/HashBase.h"

#include "Rudi3R/Container/StringBuffer.h"

#include <new>

namespace Rudi3R
{


void HashBase::AllocateBuckets(unsigned size, unsigned numBuckets)
{
    static_assert(sizeof(BucketHeader) <= HEADER_SLOT, "bucket header must fit one pointer slot");
    // The old count goes with the old array, which is why size is passed in. Nodes survive, but no
    // chain reaches them until the caller rehashes.
    FreeBuckets();
    buckets_ = static_cast<unsigned char*>(AllocateSmallBlock(BucketBytes(numBuckets)));
    BucketHeader* header = new (buckets_) BucketHeader();
    header->size_ = size;
    header->numBuckets_ = numBuckets;
    HashNodeBase** ptrs = new (buckets_ + HEADER_SLOT) HashNodeBase*[numBuckets];
    for (unsigned i = 0; i < numBuckets; ++i)
        ptrs[i] = nullptr;
}

void HashBase::ResetPtrs()
{
    if (!buckets_)
        return;
    HashNodeBase** ptrs = Ptrs();
    unsigned numBuckets = NumBuckets();
    for (unsigned i = 0; i < numBuckets; ++i)
        ptrs[i] = nullptr;
}

void HashBase::FreeBuckets()
{
    if (buckets_)
        FreeSmallBlock(buckets_, BucketBytes(NumBuckets()));
    buckets_ = nullptr;
}

void HashBase::LinkNode(HashNodeBase* node, unsigned bucket)
{
    node->prev_ = tail_->prev_;
    node->next_ = tail_;
    if (tail_->prev_)
        tail_->prev_->next_ = node;
    tail_->prev_ = node;
    if (head_ == tail_)
        head_ = node;
    SetSize(Size() + 1);
    PushToBucket(node, bucket);
}

void HashBase::UnlinkNode(HashNodeBase* node, HashNodeBase* previous, unsigned bucket)
{
    if (previous)
        previous->down_ = node->down_;
    else
        Ptrs()[bucket] = node->down_;
    if (node->prev_)
        node->prev_->next_ = node->next_;
    // Needs no null check, because the sentinel follows the last element.
    node->next_->prev_ = node->prev_;
    if (node == head_)
        head_ = node->next_;
    SetSize(Size() - 1);
}

bool HashBase::FindChainPrevious(const HashNodeBase* node, unsigned bucket, HashNodeBase*& previous) const
{
    previous = nullptr;
    for (HashNodeBase* current = Ptrs()[bucket]; current; current = current->down_)
    {
        if (current == node)
            return true;
        previous = current;
    }
    return false;
}

}
