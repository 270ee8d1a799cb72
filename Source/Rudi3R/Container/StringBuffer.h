#pragma once

#include <cstddef>

namespace Rudi3R
{

/// Small blocks of the engine's containers: text buffers of String, the payloads of JSON values, hash bucket arrays
/// and node pool blocks. Blocks of up to 256 bytes are recycled through a stack per thread and per 16-byte size
/// class, holding at most 8 MiB per thread, so copying a short string (as every Vector<String> reallocation does for
/// each element, then destroying the original) or building and dropping a tree of small maps costs a pointer pop
/// rather than a trip through the heap, and freeing many blocks at once leaves the heap's own bins alone. A block
/// may be freed by another thread than the one that took it: every cached block is an ordinary heap block, aligned
/// as operator new aligns, and a thread's stack is given back to the heap when the thread ends. Builds with
/// AddressSanitizer skip the recycling so that misuse of a freed block is still reported.
///
/// Failure to allocate throws std::bad_alloc, as new[] does. Larger blocks are charged to the thread's memory budget
/// (MemoryBudget.h) when one is entered; a block past it is refused the same way, as what.
void* AllocateSmallBlock(size_t capacity, const char* what = "engine storage");
/// Frees a block taken with AllocateSmallBlock for the same capacity.
void FreeSmallBlock(void* block, size_t capacity);

/// A text buffer: a small block of capacity bytes.
char* AllocateStringBuffer(unsigned capacity);
/// Frees a buffer taken with AllocateStringBuffer for the same capacity.
void FreeStringBuffer(char* buffer, unsigned capacity);

}
