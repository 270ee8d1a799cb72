#include "Rudi3R/Container/StableStorage.h"

#include <mutex>
#include <new>
#include <vector>

namespace Rudi3R
{

namespace
{

const unsigned MIN_SIZE_CLASS = 6;
const unsigned NUM_SIZE_CLASSES = 64;

struct StablePool
{
    std::mutex lock_;
    std::vector<void*> free_[NUM_SIZE_CLASSES];
    /// Blocks of each class taken from the heap so far.
    std::size_t issued_[NUM_SIZE_CLASSES] = {};
};

/// Never destroyed: blocks stay reachable (and unreleased) until the process ends, after every static owner.
StablePool& Pool()
{
    static StablePool* pool = new StablePool;
    return *pool;
}

}

void* AcquireStableBlock(std::size_t bytes, unsigned& sizeClass)
{
    sizeClass = MIN_SIZE_CLASS;
    while (sizeClass < NUM_SIZE_CLASSES - 1 && ((std::size_t)1 << sizeClass) < bytes)
        ++sizeClass;
    if (((std::size_t)1 << sizeClass) < bytes)
        throw std::bad_alloc();
    StablePool& pool = Pool();
    {
        std::lock_guard<std::mutex> guard(pool.lock_);
        std::vector<void*>& list = pool.free_[sizeClass];
        if (!list.empty())
        {
            void* block = list.back();
            list.pop_back();
            return block;
        }
        // Room for every issued block's return now, so releasing never allocates (and never throws).
        list.reserve(pool.issued_[sizeClass] + 1);
        void* block = ::operator new((std::size_t)1 << sizeClass);
        ++pool.issued_[sizeClass];
        return block;
    }
}

void ReleaseStableBlock(void* block, unsigned sizeClass)
{
    StablePool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock_);
    pool.free_[sizeClass].push_back(block);
}

}
