/*
 * Recycles fixed-size blocks by record pool and size class, so that memory released while a holder
 * is registered stays reserved for records of the same pool. Allocation takes a free block first
 * and turns to the heap otherwise; freeing files the block and lists its pool, and the last
 * holder's release walks that list. One mutex guards the holder count, the list and the free
 * lists.
 */
#include "Rudi3R/Container/StableVector.h"

#include <mutex>

namespace Rudi3R
{

namespace
{

std::mutex& PoolLock()
{
    static std::mutex lock;
    return lock;
}

unsigned holders = 0;
std::vector<StablePool*>& ListedPools()
{
    static std::vector<StablePool*> pools;
    return pools;
}

size_t BlockBytes(const StablePool& pool, unsigned sizeClass)
{
    // With 12-byte records, class 3 gives 12 << 3 = 96 bytes, room for eight records.
    return (size_t)pool.elementSize_ << sizeClass;
}

}

void* AllocateStableBlock(StablePool& pool, unsigned sizeClass)
{
    if (sizeClass >= StablePool::NUM_CLASSES)
        throw std::bad_alloc();
    {
        std::lock_guard<std::mutex> guard(PoolLock());
        std::vector<void*>& free = pool.free_[sizeClass];
        if (!free.empty())
        {
            void* block = free.back();
            free.pop_back();
            return block;
        }
    }
    return ::operator new(BlockBytes(pool, sizeClass));
}

void FreeStableBlock(StablePool& pool, void* block, unsigned sizeClass)
{
    {
        std::lock_guard<std::mutex> guard(PoolLock());
        if (holders)
        {
            // Listed once: the flag stays set after the pools are emptied, because the list keeps
            // its entries too.
            if (!pool.listed_)
            {
                ListedPools().push_back(&pool);
                pool.listed_ = true;
            }
            try
            {
                pool.free_[sizeClass].push_back(block);
                return;
            }
            catch (const std::bad_alloc&)
            {
                // No room to keep it: the heap takes it back.
            }
        }
    }
    ::operator delete(block);
}

void RetainStableStorage()
{
    std::lock_guard<std::mutex> guard(PoolLock());
    ++holders;
}

void ReleaseStableStorage()
{
    std::lock_guard<std::mutex> guard(PoolLock());
    // A release without a holder changes nothing, and earlier releases just lower the count.
    if (!holders || --holders)
        return;
    for (StablePool* pool : ListedPools())
    {
        for (std::vector<void*>& free : pool->free_)
        {
            for (void* block : free)
                ::operator delete(block);
            free.clear();
            free.shrink_to_fit();
        }
    }
}

unsigned GetStableStoragePooledBlocks()
{
    std::lock_guard<std::mutex> guard(PoolLock());
    unsigned count = 0;
    for (StablePool* pool : ListedPools())
        for (const std::vector<void*>& free : pool->free_)
            count += (unsigned)free.size();
    return count;
}

}
