#pragma once

namespace Rudi3R
{

/// Free-list link of a pool node; the payload handed out follows it.
struct AllocatorNode
{
    AllocatorNode* next_;
};

/// One block of pool nodes. The first block of a chain is the allocator handle: its capacity is the total of all
/// blocks and its free pointer heads the free list of the whole pool.
struct AllocatorBlock
{
    unsigned nodeSize_;
    unsigned capacity_;
    AllocatorNode* free_;
    AllocatorBlock* next_;
};

/// Creates a pool for nodes of nodeSize payload bytes with room for initialCapacity nodes (0 counts as 1).
AllocatorBlock* AllocatorInitialize(unsigned nodeSize, unsigned initialCapacity = 1);
/// Frees every block of the pool.
void AllocatorUninitialize(AllocatorBlock* allocator);
/// Returns the payload of a free node, growing the pool by half its size when it is exhausted. Null for a null pool.
void* AllocatorReserve(AllocatorBlock* allocator);
/// Returns a node to the front of the free list, so it is the next one handed out.
void AllocatorFree(AllocatorBlock* allocator, void* ptr);

}
