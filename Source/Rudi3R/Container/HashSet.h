/*
 * Stores each key once in a pooled node that is linked twice: into a bucket chain for lookup and
 * into a list that keeps insertion order. The list ends in a sentinel node, made by the
 * constructors, which serves as End and holds no element. The bucket array appears with the first
 * insertion, so lookups and erasures test for it before they compute a bucket. Insertion searches
 * the chain, appends the node and may then double the array and rebuild the chains from the list.
 * Nodes stay where they are through all this, so iterators hold until their element is erased or
 * the set cleared.
 */
#pragma once

#include "Rudi3R/Container/HashBase.h"
#include "Rudi3R/Container/Vector.h"

#include <initializer_list>
#include <new>

namespace Rudi3R
{

/// Set of distinct keys with chained hashing over a power-of-two bucket array; iterates in first-insertion order.
template <class T> class HashSet : public HashBase
{
public:
    typedef T KeyType;

    // The sentinel is a full Node too, built with a default key, so T must be default
    // constructible.
    struct Node : public HashNodeBase
    {
        Node() {}
        explicit Node(const T& key) : key_(key) {}

        Node* Next() const { return static_cast<Node*>(next_); }
        Node* Prev() const { return static_cast<Node*>(prev_); }
        Node* Down() const { return static_cast<Node*>(down_); }

        T key_;
    };

    // Gives out keys as const even from a mutable set: a key changed in place would sit in the
    // chain of its old hash and no longer be found.
    struct Iterator : public HashIteratorBase
    {
        Iterator() {}
        explicit Iterator(Node* ptr) : HashIteratorBase(ptr) {}

        Iterator& operator++() { GotoNext(); return *this; }
        Iterator operator++(int) { Iterator it = *this; GotoNext(); return it; }
        Iterator& operator--() { GotoPrev(); return *this; }
        Iterator operator--(int) { Iterator it = *this; GotoPrev(); return it; }
        const T* operator->() const { return &(static_cast<Node*>(ptr_))->key_; }
        const T& operator*() const { return (static_cast<Node*>(ptr_))->key_; }
    };

    struct ConstIterator : public HashIteratorBase
    {
        ConstIterator() {}
        explicit ConstIterator(Node* ptr) : HashIteratorBase(ptr) {}
        ConstIterator(const Iterator& rhs) : HashIteratorBase(rhs.ptr_) {}

        ConstIterator& operator++() { GotoNext(); return *this; }
        ConstIterator operator++(int) { ConstIterator it = *this; GotoNext(); return it; }
        ConstIterator& operator--() { GotoPrev(); return *this; }
        ConstIterator operator--(int) { ConstIterator it = *this; GotoPrev(); return it; }
        const T* operator->() const { return &(static_cast<Node*>(ptr_))->key_; }
        const T& operator*() const { return (static_cast<Node*>(ptr_))->key_; }
    };

    HashSet()
    {
        allocator_ = AllocatorInitialize((unsigned)sizeof(Node));
        // The sentinel uses up the pool's single initial node, so the first insertion already
        // grows the pool.
        head_ = tail_ = ReserveNode();
    }
    HashSet(const HashSet<T>& set)
    {
        // One node more than there are keys leaves room for the sentinel, so filling the copy does
        // not grow the pool.
        allocator_ = AllocatorInitialize((unsigned)sizeof(Node), set.Size() + 1);
        head_ = tail_ = ReserveNode();
        Insert(set);
    }
    HashSet(std::initializer_list<T> list) : HashSet()
    {
        for (const T& key : list)
            Insert(key);
    }
    ~HashSet()
    {
        if (allocator_)
        {
            // Clear walks up to the sentinel and writes to the bucket header, so it has to run
            // before either is released.
            Clear();
            FreeNode(Tail());
            AllocatorUninitialize(allocator_);
        }
        FreeBuckets();
    }

    HashSet& operator=(const HashSet<T>& rhs)
    {
        if (&rhs != this)
        {
            Clear();
            Insert(rhs);
        }
        return *this;
    }
    HashSet& operator+=(const T& rhs)
    {
        Insert(rhs);
        return *this;
    }

    bool operator==(const HashSet<T>& rhs) const
    {
        // Keys are distinct within a set, so with equal sizes it is enough that each key here is
        // found in the other; order plays no part.
        if (rhs.Size() != Size())
            return false;
        for (ConstIterator it = Begin(); it != End(); ++it)
        {
            if (!rhs.Contains(*it))
                return false;
        }
        return true;
    }
    bool operator!=(const HashSet<T>& rhs) const { return !(*this == rhs); }

    /// Inserts a key at the end of the order; an existing key is left where it is and its iterator returned.
    Iterator Insert(const T& key)
    {
        // Starts with 8 buckets, a power of two that later doubling preserves for the mask in
        // Bucket.
        if (!buckets_)
        {
            AllocateBuckets(Size(), MIN_BUCKETS);
            Rehash();
        }
        unsigned bucket = Bucket(key);
        Node* existing = FindNode(key, bucket);
        if (existing)
            return Iterator(existing);
        Node* newNode = ReserveNode(key);
        LinkNode(newNode, bucket);
        if (NeedsMoreBuckets())
        {
            // With 8 buckets the 33rd key is the first to exceed 8 * 4 and doubles them to 16. The
            // bucket index computed above is stale from here on, but the node itself has not
            // moved.
            AllocateBuckets(Size(), NumBuckets() << 1);
            Rehash();
        }
        return Iterator(newNode);
    }
    /// Inserts a key and tells whether it was already present.
    Iterator Insert(const T& key, bool& exists)
    {
        unsigned oldSize = Size();
        Iterator ret = Insert(key);
        // Insert raises the count only for a new key, so an unchanged size means the key was
        // there.
        exists = Size() == oldSize;
        return ret;
    }
    void Insert(const HashSet<T>& set)
    {
        if (&set == this)
            return;
        // Walking the source in its own order lets a copy iterate in that order as well.
        for (ConstIterator it = set.Begin(); it != set.End(); ++it)
            Insert(*it);
    }

    bool Erase(const T& key)
    {
        if (!buckets_)
            return false;
        unsigned bucket = Bucket(key);
        // The predecessor is tracked during the search because chains are singly linked; it stays
        // null when the node heads its chain.
        HashNodeBase* previous = nullptr;
        Node* node = static_cast<Node*>(Ptrs()[bucket]);
        while (node && !(node->key_ == key))
        {
            previous = node;
            node = node->Down();
        }
        if (!node)
            return false;
        UnlinkNode(node, previous, bucket);
        FreeNode(node);
        return true;
    }

    Iterator Erase(const Iterator& it)
    {
        if (!buckets_ || !it.ptr_ || it.ptr_ == tail_)
            return End();
        Node* node = static_cast<Node*>(it.ptr_);
        // Read before the node is freed, since it is the iterator to return.
        Node* next = node->Next();
        unsigned bucket = Bucket(node->key_);
        HashNodeBase* previous;
        // Searches the chain by node address rather than by key; a node that is not in it is left
        // alone and the result is End.
        if (!FindChainPrevious(node, bucket, previous))
            return End();
        UnlinkNode(node, previous, bucket);
        FreeNode(node);
        return Iterator(next);
    }

    void Clear()
    {
        ResetPtrs();
        if (Size())
        {
            for (Iterator i = Begin(); i != End();)
            {
                // The iterator steps on before the node is freed, as its next_ link is gone
                // afterwards.
                Node* node = static_cast<Node*>(i++.ptr_);
                FreeNode(node);
                // Drops the link to the freed node. The last pass does this to the sentinel, whose
                // null prev_ tells LinkNode that no element precedes the new one.
                i.ptr_->prev_ = nullptr;
            }
            head_ = tail_;
            SetSize(0);
        }
    }

    // Expects empty chains, as AllocateBuckets leaves them: pushing a node that is still linked
    // could close a chain into a loop. Old down_ links need no reset, because each push overwrites
    // them.
    void Rehash()
    {
        for (Node* node = Head(); node != Tail(); node = node->Next())
            PushToBucket(node, Bucket(node->key_));
    }

    Iterator Find(const T& key)
    {
        if (!buckets_)
            return End();
        Node* node = FindNode(key, Bucket(key));
        return node ? Iterator(node) : End();
    }
    ConstIterator Find(const T& key) const
    {
        if (!buckets_)
            return End();
        Node* node = FindNode(key, Bucket(key));
        return node ? ConstIterator(node) : End();
    }
    bool Contains(const T& key) const
    {
        if (!buckets_)
            return false;
        return FindNode(key, Bucket(key)) != nullptr;
    }

    Iterator Begin() { return Iterator(Head()); }
    ConstIterator Begin() const { return ConstIterator(Head()); }
    Iterator End() { return Iterator(Tail()); }
    ConstIterator End() const { return ConstIterator(Tail()); }
    const T& Front() const { return *Begin(); }
    // Steps back from the sentinel to the last element, so the set must not be empty.
    const T& Back() const { return *(--End()); }

private:
    Node* Head() const { return static_cast<Node*>(head_); }
    Node* Tail() const { return static_cast<Node*>(tail_); }
    // The mask replaces a modulo because the bucket count is a power of two: hash 29 falls into
    // bucket 5 of 8 (29 & 7) and into bucket 13 of 16 (29 & 15).
    unsigned Bucket(const T& key) const { return MakeHash(key) & (NumBuckets() - 1); }

    Node* FindNode(const T& key, unsigned bucket) const
    {
        for (Node* node = static_cast<Node*>(Ptrs()[bucket]); node; node = node->Down())
        {
            // Start fetching the next node of the chain while this key is compared.
            __builtin_prefetch(node->down_);
            if (node->key_ == key)
                return node;
        }
        return nullptr;
    }

    Node* ReserveNode()
    {
        // The pool returns raw memory, so the node is constructed in place; FreeNode mirrors this
        // by running the destructor before giving the memory back.
        Node* newNode = static_cast<Node*>(AllocatorReserve(allocator_));
        new (newNode) Node();
        return newNode;
    }
    Node* ReserveNode(const T& key)
    {
        Node* newNode = static_cast<Node*>(AllocatorReserve(allocator_));
        new (newNode) Node(key);
        return newNode;
    }
    void FreeNode(Node* node)
    {
        node->~Node();
        AllocatorFree(allocator_, node);
    }
};

template <class T> typename HashSet<T>::Iterator begin(HashSet<T>& v) { return v.Begin(); }
template <class T> typename HashSet<T>::Iterator end(HashSet<T>& v) { return v.End(); }
template <class T> typename HashSet<T>::ConstIterator begin(const HashSet<T>& v) { return v.Begin(); }
template <class T> typename HashSet<T>::ConstIterator end(const HashSet<T>& v) { return v.End(); }

}
