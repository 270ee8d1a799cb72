#pragma once

// Counts the program's heap allocations through global operator new, for benchmarks that assert a steady state
// allocates nothing. It replaces the global allocation functions: include it in exactly one source of a program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_pairs
{
/// Every operator new of the program since it started.
inline std::atomic<unsigned long> allocations{0};
}

void* operator new(size_t size)
{
    bench_pairs::allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    free(p);
}
