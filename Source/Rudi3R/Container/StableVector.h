#pragma once

// Type-stable storage for records that scripts hold borrowed handles into (billboards of a set, the colour and
// texture frames of a particle effect, the vertices of a custom geometry): a handle is a plain pointer into its owner's array and counts nothing, so
// after the owner resizes or dies the handle still points where the old array was. While any holder (the Script
// subsystem) is alive, the arrays of such records are taken from a pool of their own record type and go back to it,
// never to the heap: a stale handle then reads or writes a record of the same type in a recycled block (a wrong
// record, never freed memory). Blocks are 2^k records; the pool keeps at most as many of a size as were in use at
// once, and gives them all back to the heap when the last holder goes. Without a holder, freed blocks go straight
// back to the heap.
//
// Thread: the pools take one process-wide lock; each vector belongs to its owner's thread.

#include "Rudi3R/Container/Vector.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace Rudi3R
{

/// The free blocks of one record type, by size class (2^class records).
struct StablePool
{
    /// Up to 2^31 records: a custom geometry may hold as many vertices as a GPU buffer takes.
    static const unsigned NUM_CLASSES = 32;

    explicit StablePool(unsigned elementSize) : elementSize_(elementSize) {}

    /// Record size in bytes.
    unsigned elementSize_;
    /// Free blocks per class, kept beside the blocks: a stale write into a free block cannot break the list.
    std::vector<void*> free_[NUM_CLASSES];
    /// Whether the pool is on the list the last release empties.
    bool listed_{false};
};

/// A block for 2^sizeClass records from the pool (recycled when one is free). Throws std::bad_alloc when the heap
/// is exhausted or the class is beyond the pool's largest.
void* AllocateStableBlock(StablePool& pool, unsigned sizeClass);
/// Back to the pool while a holder lives, else to the heap.
void FreeStableBlock(StablePool& pool, void* block, unsigned sizeClass);
/// The Script subsystem holds the pools for its lifetime: while one is alive, freed blocks stay in their pools.
void RetainStableStorage();
/// The last release gives every pooled block back to the heap.
void ReleaseStableStorage();
/// Free blocks the pools keep (for tests and statistics).
unsigned GetStableStoragePooledBlocks();

/// A vector of trivially copyable records in type-stable blocks. Shrinking keeps the block; growing past it moves
/// the records to a larger block of the same pool. New records are value-initialised (T()).
template <class T> class StableVector
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "stable records are copied bytewise");

public:
    using ValueType = T;
    using Iterator = T*;
    using ConstIterator = const T*;

    StableVector() = default;
    StableVector(const StableVector& rhs) { *this = rhs; }
    ~StableVector() { Release(); }

    StableVector& operator=(const StableVector& rhs)
    {
        if (&rhs != this)
            Assign(rhs.buffer_, rhs.size_);
        return *this;
    }
    StableVector& operator=(const Vector<T>& rhs)
    {
        // The source may live in this very buffer only if it is this vector, which Vector never is.
        Assign(rhs.Size() ? &rhs[0] : nullptr, rhs.Size());
        return *this;
    }
    StableVector& operator=(const PODVector<T>& rhs)
    {
        Assign(rhs.Buffer(), rhs.Size());
        return *this;
    }

    unsigned Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    unsigned Capacity() const { return buffer_ ? 1u << sizeClass_ : 0; }

    T& operator[](unsigned index) { return buffer_[index]; }
    const T& operator[](unsigned index) const { return buffer_[index]; }
    T& Back() { return buffer_[size_ - 1]; }
    const T& Back() const { return buffer_[size_ - 1]; }
    T* Buffer() { return buffer_; }
    const T* Buffer() const { return buffer_; }

    T* Begin() { return buffer_; }
    T* End() { return buffer_ + size_; }
    const T* Begin() const { return buffer_; }
    const T* End() const { return buffer_ + size_; }
    T* begin() { return Begin(); }
    T* end() { return End(); }
    const T* begin() const { return Begin(); }
    const T* end() const { return End(); }

    void Resize(unsigned newSize)
    {
        Reserve(newSize);
        for (unsigned i = size_; i < newSize; ++i)
            new (buffer_ + i) T();
        size_ = newSize;
    }

    void Reserve(unsigned capacity)
    {
        if (capacity <= Capacity())
            return;
        unsigned sizeClass = 0;
        while ((1ull << sizeClass) < capacity)
            ++sizeClass;
        T* block = static_cast<T*>(AllocateStableBlock(Pool(), sizeClass));
        if (size_)
            memcpy(static_cast<void*>(block), buffer_, size_ * sizeof(T));
        Release();
        buffer_ = block;
        sizeClass_ = sizeClass;
    }

    /// The value is copied first: it may be one of this vector's own records, which growing moves.
    void Push(const T& value) { Insert(size_, value); }

    void Insert(unsigned index, const T& value)
    {
        T copy = value;
        if (index > size_)
            index = size_;
        Reserve(size_ + 1);
        memmove(static_cast<void*>(buffer_ + index + 1), buffer_ + index, (size_ - index) * sizeof(T));
        buffer_[index] = copy;
        ++size_;
    }

    void Erase(unsigned index)
    {
        if (index >= size_)
            return;
        memmove(static_cast<void*>(buffer_ + index), buffer_ + index + 1, (size_ - index - 1) * sizeof(T));
        --size_;
    }

    void Clear() { size_ = 0; }

private:
    static StablePool& Pool()
    {
        static StablePool pool(sizeof(T));
        return pool;
    }

    void Assign(const T* records, unsigned count)
    {
        if (count > Capacity())
        {
            size_ = 0;
            Reserve(count);
        }
        if (count)
            memmove(static_cast<void*>(buffer_), records, count * sizeof(T));
        size_ = count;
    }

    void Release()
    {
        if (buffer_)
            FreeStableBlock(Pool(), buffer_, sizeClass_);
        buffer_ = nullptr;
        sizeClass_ = 0;
    }

    T* buffer_{nullptr};
    unsigned size_{0};
    unsigned sizeClass_{0};
};

}
