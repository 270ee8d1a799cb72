#pragma once

#include "Rudi3R/Container/Iter.h"
#include "Rudi3R/Container/Swap.h"

#include <cstddef>

namespace Rudi3R
{

/// Untyped part of Vector and PODVector: size, capacity and the raw buffer.
class VectorBase
{
public:
    VectorBase() : size_(0), capacity_(0), buffer_(nullptr) {}

    /// Exchanges the fields with another vector.
    void Swap(VectorBase& rhs)
    {
        Rudi3R::Swap(size_, rhs.size_);
        Rudi3R::Swap(capacity_, rhs.capacity_);
        Rudi3R::Swap(buffer_, rhs.buffer_);
    }

    /// Capacity after growing from capacity until need fits: exactly need from 0, else half again per step.
    /// Saturates at need when the half-again steps would leave 32 bits.
    static unsigned GrowCapacity(unsigned capacity, unsigned need);

protected:
    /// Raw storage for count elements of elementSize bytes; null for count 0. Sizes of 4 GiB or more, which the
    /// engine's 32-bit byte arithmetic cannot express, fail like an exhausted heap (std::bad_alloc) after a log line.
    static unsigned char* AllocateBuffer(unsigned count, size_t elementSize);
    /// Frees a buffer taken with AllocateBuffer for the same count and element size.
    static void FreeBuffer(unsigned char* buffer, unsigned count, size_t elementSize);

    unsigned size_;
    unsigned capacity_;
    unsigned char* buffer_;
};

}
