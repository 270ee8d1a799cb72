#pragma once

#include "Rudi3R/Container/HashBase.h"
#include "Rudi3R/Container/Pair.h"
#include "Rudi3R/Container/Vector.h"

#include <initializer_list>
#include <new>

namespace Rudi3R
{

/// Map of keys to values with chained hashing over a power-of-two bucket array; iterates in first-insertion order.
/// Nodes never move: references to keys and values stay valid until their element is erased.
template <class T, class U> class HashMap : public HashBase
{
public:
    typedef T KeyType;
    typedef U ValueType;

    class KeyValue
    {
    public:
        KeyValue() : first_(T()) {}
        KeyValue(const T& first, const U& second) : first_(first), second_(second) {}
        KeyValue(const KeyValue& value) : first_(value.first_), second_(value.second_) {}

        bool operator==(const KeyValue& rhs) const { return first_ == rhs.first_ && second_ == rhs.second_; }
        bool operator!=(const KeyValue& rhs) const { return !(*this == rhs); }

        const T first_;
        U second_;

    private:
        KeyValue& operator=(const KeyValue& rhs);
    };

    struct Node : public HashNodeBase
    {
        Node() {}
        Node(const T& key, const U& value) : pair_(key, value) {}

        Node* Next() const { return static_cast<Node*>(next_); }
        Node* Prev() const { return static_cast<Node*>(prev_); }
        Node* Down() const { return static_cast<Node*>(down_); }

        KeyValue pair_;
    };

    struct Iterator : public HashIteratorBase
    {
        Iterator() {}
        explicit Iterator(Node* ptr) : HashIteratorBase(ptr) {}

        Iterator& operator++() { GotoNext(); return *this; }
        Iterator operator++(int) { Iterator it = *this; GotoNext(); return it; }
        Iterator& operator--() { GotoPrev(); return *this; }
        Iterator operator--(int) { Iterator it = *this; GotoPrev(); return it; }
        KeyValue* operator->() const { return &(static_cast<Node*>(ptr_))->pair_; }
        KeyValue& operator*() const { return (static_cast<Node*>(ptr_))->pair_; }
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
        const KeyValue* operator->() const { return &(static_cast<Node*>(ptr_))->pair_; }
        const KeyValue& operator*() const { return (static_cast<Node*>(ptr_))->pair_; }
    };

    HashMap()
    {
        allocator_ = AllocatorInitialize((unsigned)sizeof(Node));
        head_ = tail_ = ReserveNode();
    }
    /// The copy's pool has room for all elements; its bucket count is the one reached by inserting them from 8.
    HashMap(const HashMap<T, U>& map)
    {
        allocator_ = AllocatorInitialize((unsigned)sizeof(Node), map.Size() + 1);
        head_ = tail_ = ReserveNode();
        Insert(map);
    }
    HashMap(std::initializer_list<Pair<T, U>> list) : HashMap()
    {
        for (const Pair<T, U>& pair : list)
            Insert(pair);
    }
    ~HashMap()
    {
        if (allocator_)
        {
            Clear();
            FreeNode(Tail());
            AllocatorUninitialize(allocator_);
        }
        FreeBuckets();
    }

    /// Clears, then inserts the source's elements in its order; assigning a map to itself leaves it unchanged.
    HashMap& operator=(const HashMap<T, U>& rhs)
    {
        if (&rhs != this)
        {
            Clear();
            Insert(rhs);
        }
        return *this;
    }
    HashMap& operator+=(const Pair<T, U>& rhs)
    {
        Insert(rhs);
        return *this;
    }
    HashMap& operator+=(const HashMap<T, U>& rhs)
    {
        Insert(rhs);
        return *this;
    }

    /// Same size, and every key of this map present in the other with an equal value; order does not matter.
    bool operator==(const HashMap<T, U>& rhs) const
    {
        if (rhs.Size() != Size())
            return false;
        for (ConstIterator i = Begin(); i != End(); ++i)
        {
            ConstIterator j = rhs.Find(i->first_);
            if (j == rhs.End() || !(j->second_ == i->second_))
                return false;
        }
        return true;
    }
    bool operator!=(const HashMap<T, U>& rhs) const { return !(*this == rhs); }

    /// The value of a key; an absent key is appended with a default value.
    U& operator[](const T& key)
    {
        if (!buckets_)
            return InsertNode(key, U(), false)->pair_.second_;
        // The key is hashed once: a miss appends into the bucket the search walked.
        unsigned bucket = Bucket(key);
        Node* node = FindNode(key, bucket);
        if (node)
            return node->pair_.second_;
        return AppendNode(key, U(), bucket)->pair_.second_;
    }
    /// The value of a key, or null when it is absent.
    U* operator[](const T& key) const
    {
        Node* node = FindNode(key);
        return node ? &node->pair_.second_ : nullptr;
    }

    Iterator Insert(const Pair<T, U>& pair) { return Iterator(InsertNode(pair.first_, pair.second_)); }
    /// Inserts every element of another map in its order; existing keys get the new value and keep their place.
    void Insert(const HashMap<T, U>& map)
    {
        if (&map == this)
            return;
        for (ConstIterator it = map.Begin(); it != map.End(); ++it)
            InsertNode(it->first_, it->second_);
    }
    Iterator Insert(const ConstIterator& it) { return Iterator(InsertNode(it->first_, it->second_)); }

    /// Inserts a new element at the end of the order, or with findExisting overwrites the value of an existing key
    /// in place.
    Node* InsertNode(const T& key, const U& value, bool findExisting = true)
    {
        if (!buckets_)
        {
            AllocateBuckets(Size(), MIN_BUCKETS);
            Rehash();
        }
        unsigned bucket = Bucket(key);
        if (findExisting)
        {
            Node* existing = FindNode(key, bucket);
            if (existing)
            {
                existing->pair_.second_ = value;
                return existing;
            }
        }
        return AppendNode(key, value, bucket);
    }

    /// Erases a key; false when it is absent.
    bool Erase(const T& key)
    {
        if (!buckets_)
            return false;
        unsigned bucket = Bucket(key);
        HashNodeBase* previous;
        Node* node = FindNode(key, bucket, previous);
        if (!node)
            return false;
        UnlinkNode(node, previous, bucket);
        FreeNode(node);
        return true;
    }

    /// Erases the element at an iterator and returns the following one (End after the last).
    Iterator Erase(const Iterator& it)
    {
        if (!buckets_ || !it.ptr_ || it.ptr_ == tail_)
            return End();
        Node* node = static_cast<Node*>(it.ptr_);
        Node* next = node->Next();
        unsigned bucket = Bucket(node->pair_.first_);
        HashNodeBase* previous;
        if (!FindChainPrevious(node, bucket, previous))
            return End();
        UnlinkNode(node, previous, bucket);
        FreeNode(node);
        return Iterator(next);
    }

    /// Destroys every element; the bucket array keeps its size and the pool keeps its blocks.
    void Clear()
    {
        ResetPtrs();
        if (Size())
        {
            for (Iterator i = Begin(); i != End();)
            {
                Node* node = static_cast<Node*>(i++.ptr_);
                FreeNode(node);
                i.ptr_->prev_ = nullptr;
            }
            head_ = tail_;
            SetSize(0);
        }
    }

    /// Relinks every element into the bucket chains from the list, newest of each chain first.
    void Rehash()
    {
        for (Node* node = Head(); node != Tail(); node = node->Next())
            PushToBucket(node, Bucket(node->pair_.first_));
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
    /// Copies the value of a key into out; false (out untouched) when the key is absent.
    bool TryGetValue(const T& key, U& out) const
    {
        Node* node = FindNode(key);
        if (!node)
            return false;
        out = node->pair_.second_;
        return true;
    }

    /// The keys in insertion order, without spare capacity.
    Vector<T> Keys() const
    {
        Vector<T> result;
        result.Reserve(Size());
        for (ConstIterator i = Begin(); i != End(); ++i)
            result.Push(i->first_);
        return result;
    }
    /// The values in insertion order, without spare capacity.
    Vector<U> Values() const
    {
        Vector<U> result;
        result.Reserve(Size());
        for (ConstIterator i = Begin(); i != End(); ++i)
            result.Push(i->second_);
        return result;
    }

    Iterator Begin() { return Iterator(Head()); }
    ConstIterator Begin() const { return ConstIterator(Head()); }
    Iterator End() { return Iterator(Tail()); }
    ConstIterator End() const { return ConstIterator(Tail()); }
    const KeyValue& Front() const { return *Begin(); }
    const KeyValue& Back() const { return *(--End()); }

private:
    Node* Head() const { return static_cast<Node*>(head_); }
    Node* Tail() const { return static_cast<Node*>(tail_); }

    unsigned Bucket(const T& key) const { return MakeHash(key) & (NumBuckets() - 1); }

    Node* FindNode(const T& key) const
    {
        if (!buckets_)
            return nullptr;
        return FindNode(key, Bucket(key));
    }
    Node* FindNode(const T& key, unsigned bucket) const
    {
        for (Node* node = static_cast<Node*>(Ptrs()[bucket]); node; node = node->Down())
        {
            // Start fetching the next node of the chain while this key is compared (a String key's text lives
            // elsewhere, so a compare is a second memory access).
            __builtin_prefetch(node->down_);
            if (node->pair_.first_ == key)
                return node;
        }
        return nullptr;
    }
    Node* FindNode(const T& key, unsigned bucket, HashNodeBase*& previous) const
    {
        previous = nullptr;
        for (Node* node = static_cast<Node*>(Ptrs()[bucket]); node; node = node->Down())
        {
            if (node->pair_.first_ == key)
                return node;
            previous = node;
        }
        return nullptr;
    }

    Node* ReserveNode()
    {
        Node* newNode = static_cast<Node*>(AllocatorReserve(allocator_));
        new (newNode) Node();
        return newNode;
    }
    Node* ReserveNode(const T& key, const U& value)
    {
        Node* newNode = static_cast<Node*>(AllocatorReserve(allocator_));
        new (newNode) Node(key, value);
        return newNode;
    }
    /// Appends a new element whose key is not in the map, at the end of the order and the front of its bucket
    /// (which the caller has computed), then grows the bucket array when it is due.
    Node* AppendNode(const T& key, const U& value, unsigned bucket)
    {
        Node* newNode = ReserveNode(key, value);
        LinkNode(newNode, bucket);
        if (NeedsMoreBuckets())
        {
            AllocateBuckets(Size(), NumBuckets() << 1);
            Rehash();
        }
        return newNode;
    }

    void FreeNode(Node* node)
    {
        node->~Node();
        AllocatorFree(allocator_, node);
    }
};

template <class T, class U> typename HashMap<T, U>::Iterator begin(HashMap<T, U>& v) { return v.Begin(); }
template <class T, class U> typename HashMap<T, U>::Iterator end(HashMap<T, U>& v) { return v.End(); }
template <class T, class U> typename HashMap<T, U>::ConstIterator begin(const HashMap<T, U>& v) { return v.Begin(); }
template <class T, class U> typename HashMap<T, U>::ConstIterator end(const HashMap<T, U>& v) { return v.End(); }

}
