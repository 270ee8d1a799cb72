#include "Rudi3R/Container/StringBuffer.h"

#include "Rudi3R/Container/MemoryBudget.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define RUDI3R_RECYCLE_STRING_BUFFERS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUDI3R_RECYCLE_STRING_BUFFERS 0
#endif
#endif
#ifndef RUDI3R_RECYCLE_STRING_BUFFERS
#define RUDI3R_RECYCLE_STRING_BUFFERS 1
#endif

namespace Rudi3R
{

#if RUDI3R_RECYCLE_STRING_BUFFERS

namespace
{

const unsigned CLASS_BYTES = 16;
const unsigned CLASS_COUNT = 16;
const size_t CACHE_LIMIT_BYTES = 8u << 20;

// Freed blocks of one size class, as a stack of pointers: pushing and popping touch only this array, never the
// (likely cold) blocks themselves.
struct ClassStack
{
    char** items_;
    unsigned count_;
    unsigned capacity_;
};

// Plain data so that reaching it costs no initialisation check; state_ tells whether the thread's releaser has been
// set up and whether it has already run (the thread is ending: no more caching).
struct BufferCache
{
    ClassStack stacks_[CLASS_COUNT];
    size_t bytes_;
    int state_;
};

enum
{
    CACHE_UNUSED = 0,
    CACHE_ACTIVE = 1,
    CACHE_RELEASED = 2
};

thread_local BufferCache cache;

void ReleaseCache()
{
    for (unsigned i = 0; i < CLASS_COUNT; ++i)
    {
        ClassStack& stack = cache.stacks_[i];
        for (unsigned j = 0; j < stack.count_; ++j)
            ::operator delete(stack.items_[j]);
        free(stack.items_);
        stack = ClassStack();
    }
    cache.bytes_ = 0;
    cache.state_ = CACHE_RELEASED;
}

// Gives the thread's cached blocks back to the heap when the thread ends.
struct CacheReleaser
{
    CacheReleaser() { cache.state_ = CACHE_ACTIVE; }
    ~CacheReleaser() { ReleaseCache(); }
};

void StartCaching()
{
    static thread_local CacheReleaser releaser;
}

// Makes room for one more pointer; false when the stack cannot grow (the block then goes straight to the heap).
bool GrowStack(ClassStack& stack)
{
    unsigned capacity = stack.capacity_ ? stack.capacity_ * 2 : 64;
    char** items = static_cast<char**>(realloc(stack.items_, capacity * sizeof(char*)));
    if (!items)
        return false;
    stack.items_ = items;
    stack.capacity_ = capacity;
    return true;
}

inline unsigned ClassOf(unsigned capacity)
{
    return (capacity - 1) / CLASS_BYTES;
}

}

static void* AllocateRawBlock(size_t capacity)
{
    if (capacity && capacity <= CLASS_BYTES * CLASS_COUNT)
    {
        unsigned sizeClass = ClassOf((unsigned)capacity);
        ClassStack& stack = cache.stacks_[sizeClass];
        if (stack.count_)
        {
            cache.bytes_ -= (sizeClass + 1) * CLASS_BYTES;
            return stack.items_[--stack.count_];
        }
        return ::operator new((sizeClass + 1) * CLASS_BYTES);
    }
    return ::operator new(capacity);
}

static void FreeRawBlock(void* block, size_t capacity)
{
    char* buffer = static_cast<char*>(block);
    if (buffer && capacity && capacity <= CLASS_BYTES * CLASS_COUNT)
    {
        unsigned sizeClass = ClassOf((unsigned)capacity);
        size_t bytes = (sizeClass + 1) * CLASS_BYTES;
        if (cache.state_ != CACHE_ACTIVE)
        {
            if (cache.state_ == CACHE_RELEASED)
            {
                ::operator delete(buffer);
                return;
            }
            // First buffer this thread keeps: set up the releaser that empties the cache when the thread ends.
            StartCaching();
        }
        ClassStack& stack = cache.stacks_[sizeClass];
        if (cache.bytes_ + bytes <= CACHE_LIMIT_BYTES && (stack.count_ < stack.capacity_ || GrowStack(stack)))
        {
            stack.items_[stack.count_++] = buffer;
            cache.bytes_ += bytes;
            return;
        }
    }
    ::operator delete(buffer);
}

#else

static void* AllocateRawBlock(size_t capacity)
{
    return ::operator new(capacity);
}

static void FreeRawBlock(void* block, size_t)
{
    ::operator delete(block);
}

#endif

namespace
{

// Blocks above the recycled sizes are what a budget counts: the small ones cost a pointer pop, and a thread
// local's read would be most of it.
const size_t SMALLEST_COUNTED = 257;

void* AllocateCounted(size_t capacity, const char* what)
{
    if (capacity >= SMALLEST_COUNTED && GetThreadMemoryBudget())
    {
        // Refused like an exhausted heap: the script engine turns it into a script exception, the renderer into a
        // dropped mask.
        if (!ChargeMemoryBudget(capacity, what))
            throw std::bad_alloc();
        try
        {
            return AllocateRawBlock(capacity);
        }
        catch (...)
        {
            CreditMemoryBudget(capacity);
            throw;
        }
    }
    return AllocateRawBlock(capacity);
}

}

void* AllocateSmallBlock(size_t capacity, const char* what)
{
    return AllocateCounted(capacity, what);
}

void FreeSmallBlock(void* block, size_t capacity)
{
    if (block && capacity >= SMALLEST_COUNTED)
        CreditMemoryBudget(capacity);
    FreeRawBlock(block, capacity);
}

char* AllocateStringBuffer(unsigned capacity)
{
    return static_cast<char*>(AllocateCounted(capacity, "a String"));
}

void FreeStringBuffer(char* buffer, unsigned capacity)
{
    FreeSmallBlock(buffer, capacity);
}

}
