/*
 * Computes capacities and supplies the raw storage behind Vector and PODVector through the
 * small-block allocator. Callers must keep the count and element size, because FreeBuffer rebuilds
 * the block's byte size from them.
 */
#include "Rudi3R/Container/VectorBase.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Container/StringBuffer.h"

#include <cstdint>
#include <cstdio>
#include <new>

namespace Rudi3R
{

unsigned VectorBase::GrowCapacity(unsigned capacity, unsigned need)
{
    if (!capacity)
        return need;
    // Rounding the half up lets capacity 1 grow to 2. From 10 with need 20 the steps give 15, then
    // 23; 64 bits leave room to detect a result past the unsigned range.
    uint64_t grown = capacity;
    while (grown < need)
        grown += (grown + 1) >> 1;
    return grown > 0xffffffffu ? need : (unsigned)grown;
}

unsigned char* VectorBase::AllocateBuffer(unsigned count, size_t elementSize)
{
    if (!count)
        return nullptr;
    uint64_t bytes = (uint64_t)count * elementSize;
    if (bytes > 0xffffffffu)
    {
        char message[128];
        snprintf(message, sizeof message, "Vector storage of %u elements of %zu bytes exceeds 4 GiB", count, elementSize);
        WriteLogMessage(LOG_ERROR, message);
        throw std::bad_alloc();
    }
    // Small buffers (a short list, a few elements of a JSON array) are recycled with the other small blocks.
    return static_cast<unsigned char*>(AllocateSmallBlock((size_t)bytes, "a Vector"));
}

void VectorBase::FreeBuffer(unsigned char* buffer, unsigned count, size_t elementSize)
{
    FreeSmallBlock(buffer, (size_t)count * elementSize);
}

}
