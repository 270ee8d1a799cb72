#pragma once

// Storage for records that scripts reach through borrowed handles (plain pointers that count no references, such as
// a custom geometry's vertices). Blocks are recycled by size class and never handed back to the heap while the
// process lives, so a handle kept past a resize, a clear or its owner's destruction reads or writes a recycled
// record, never freed memory. Memory stays bounded by the peak use of each size class.
// Any thread: one lock guards the free lists; a StablePODVector itself belongs to its owner's thread.

#include "Rudi3R/Container/Vector.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Rudi3R
{

/// A block of at least bytes (power-of-two sizes); sizeClass receives what ReleaseStableBlock needs back.
/// Throws std::bad_alloc when the heap refuses a new block.
void* AcquireStableBlock(std::size_t bytes, unsigned& sizeClass);
/// Puts the block on its class's free list; it is the next one of that class handed out.
void ReleaseStableBlock(void* block, unsigned sizeClass);

/// A vector of plain records in stable storage, with the part of PODVector's interface its owners use. Growing moves
/// the records to a larger block and recycles the old one; Clear and shrinking keep the block.
template <class T> class StablePODVector
{
    static_assert(std::is_trivially_copyable<T>::value, "stable storage holds plain records");

public:
    StablePODVector() = default;
    StablePODVector(const StablePODVector& other) { CopyFrom(other.data_, other.size_); }
    ~StablePODVector() { Release(); }
    StablePODVector& operator=(const StablePODVector& other)
    {
        if (this != &other)
            CopyFrom(other.data_, other.size_);
        return *this;
    }
    StablePODVector& operator=(const PODVector<T>& other)
    {
        CopyFrom(other.Buffer(), other.Size());
        return *this;
    }

    unsigned Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void Clear() { size_ = 0; }
    /// New records are left as the recycled block holds them: callers initialise them.
    void Resize(unsigned size)
    {
        Reserve(size);
        size_ = size;
    }
    void Push(const T& value)
    {
        // The value may live in this vector: copy it before a growth recycles the block.
        T copy = value;
        Reserve(size_ + 1);
        data_[size_++] = copy;
    }
    T& Back() { return data_[size_ - 1]; }
    T& operator[](unsigned index) { return data_[index]; }
    const T& operator[](unsigned index) const { return data_[index]; }
    T* Buffer() { return data_; }
    const T* Buffer() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    void Reserve(unsigned count)
    {
        if (count <= capacity_)
            return;
        std::size_t wanted = capacity_ ? capacity_ : 8;
        while (wanted < count)
            wanted *= 2;
        unsigned sizeClass = 0;
        T* block = static_cast<T*>(AcquireStableBlock(wanted * sizeof(T), sizeClass));
        unsigned size = size_;
        if (size)
            std::memcpy(static_cast<void*>(block), data_, size * sizeof(T));
        Release();
        data_ = block;
        size_ = size;
        sizeClass_ = sizeClass;
        capacity_ = (unsigned)(((std::size_t)1 << sizeClass) / sizeof(T));
    }
    void CopyFrom(const T* source, unsigned count)
    {
        size_ = 0;
        Reserve(count);
        if (count)
            std::memcpy(static_cast<void*>(data_), source, count * sizeof(T));
        size_ = count;
    }
    void Release()
    {
        if (data_)
            ReleaseStableBlock(data_, sizeClass_);
        data_ = nullptr;
        capacity_ = 0;
        size_ = 0;
    }

    T* data_ = nullptr;
    unsigned size_ = 0;
    unsigned capacity_ = 0;
    unsigned sizeClass_ = 0;
};

}
