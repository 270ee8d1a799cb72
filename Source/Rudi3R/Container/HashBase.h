#pragma once

#include "Rudi3R/Container/Allocator.h"
#include "Rudi3R/Container/Hash.h"
#include "Rudi3R/Container/Swap.h"

#include <cstddef>

namespace Rudi3R
{

/// Links of a hash node: the bucket chain and the insertion-order list. Key (and value) follow in the typed node.
struct HashNodeBase
{
    HashNodeBase() : down_(nullptr), prev_(nullptr), next_(nullptr) {}

    HashNodeBase* down_;
    HashNodeBase* prev_;
    HashNodeBase* next_;
};

/// Iterator over hash nodes in insertion order.
struct HashIteratorBase
{
    HashIteratorBase() : ptr_(nullptr) {}
    explicit HashIteratorBase(HashNodeBase* ptr) : ptr_(ptr) {}

    bool operator==(const HashIteratorBase& rhs) const { return ptr_ == rhs.ptr_; }
    bool operator!=(const HashIteratorBase& rhs) const { return ptr_ != rhs.ptr_; }
    void GotoNext()
    {
        if (ptr_)
            ptr_ = ptr_->next_;
    }
    void GotoPrev()
    {
        if (ptr_)
            ptr_ = ptr_->prev_;
    }

    HashNodeBase* ptr_;
};

/// Untyped part of HashMap and HashSet: the insertion-order list, the bucket array and the node pool. The bucket
/// array is absent until the first insertion; its header holds the element count and the bucket count.
class HashBase
{
public:
    static constexpr unsigned MIN_BUCKETS = 8;
    static constexpr unsigned MAX_LOAD_FACTOR = 4;

    HashBase() : head_(nullptr), tail_(nullptr), buckets_(nullptr), allocator_(nullptr) {}

    void Swap(HashBase& rhs)
    {
        Rudi3R::Swap(head_, rhs.head_);
        Rudi3R::Swap(tail_, rhs.tail_);
        Rudi3R::Swap(buckets_, rhs.buckets_);
        Rudi3R::Swap(allocator_, rhs.allocator_);
    }

    unsigned Size() const { return buckets_ ? Header()->size_ : 0; }
    unsigned NumBuckets() const { return buckets_ ? Header()->numBuckets_ : 0; }
    bool Empty() const { return Size() == 0; }

protected:
    // The header takes the first pointer-sized slot of the array so the chain heads stay pointer-aligned.
    static constexpr size_t HEADER_SLOT = sizeof(HashNodeBase*);

    struct BucketHeader
    {
        unsigned size_;
        unsigned numBuckets_;
    };

    /// Replaces the bucket array by one of numBuckets empty chains, keeping size as the element count.
    void AllocateBuckets(unsigned size, unsigned numBuckets);
    /// Empties every bucket chain.
    void ResetPtrs();
    void FreeBuckets();
    void SetSize(unsigned size) { Header()->size_ = size; }
    /// True once the element count exceeds four per bucket: the array must double and every node be rehashed.
    bool NeedsMoreBuckets() const { return Size() > NumBuckets() * MAX_LOAD_FACTOR; }

    /// Counts a new node, links it just before the tail (last in iteration order) and pushes it onto the front of
    /// its bucket chain.
    void LinkNode(HashNodeBase* node, unsigned bucket);
    /// Takes a node out of its bucket chain (previous is its predecessor there, null at the chain head) and out of
    /// the iteration order, and uncounts it. The typed container destroys and frees it.
    void UnlinkNode(HashNodeBase* node, HashNodeBase* previous, unsigned bucket);
    /// Finds a node's predecessor in a bucket chain (null when it heads the chain); false when the chain does not
    /// hold the node.
    bool FindChainPrevious(const HashNodeBase* node, unsigned bucket, HashNodeBase*& previous) const;
    /// Pushes a node onto the front of its bucket chain, as insertion and rehashing both do.
    void PushToBucket(HashNodeBase* node, unsigned bucket)
    {
        HashNodeBase** ptrs = Ptrs();
        node->down_ = ptrs[bucket];
        ptrs[bucket] = node;
    }
    HashNodeBase** Ptrs() const
    {
        return buckets_ ? reinterpret_cast<HashNodeBase**>(buckets_ + HEADER_SLOT) : nullptr;
    }
    BucketHeader* Header() const { return reinterpret_cast<BucketHeader*>(buckets_); }
    static size_t BucketBytes(unsigned numBuckets) { return HEADER_SLOT + (size_t)numBuckets * sizeof(HashNodeBase*); }

    HashNodeBase* head_;
    HashNodeBase* tail_;
    unsigned char* buckets_;
    AllocatorBlock* allocator_;
};

}
