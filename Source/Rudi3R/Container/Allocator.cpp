/*
 * Hands out fixed-size nodes from larger blocks, so that taking or returning one is usually just a
 * move of the free-list head. A node is a link word followed by its payload; callers hold only the
 * payload pointer. The first block is the handle and carries the state of the whole pool, with
 * later blocks chained behind it. An empty free list makes a reserve add a block, and memory goes
 * back only when the pool is uninitialized. Payloads are raw memory, which the caller constructs
 * and destroys.
 */
#include "Rudi3R/Container/Allocator.h"

#include "Rudi3R/Container/StringBuffer.h"

#include <cstddef>
#include <new>

namespace Rudi3R
{

namespace
{

// Payloads stay 16-byte aligned: the block header is 24 bytes, so the first link word sits at 24 and its payload
// at 32, and every node stride is a multiple of 16.
const size_t LINK_SIZE = sizeof(AllocatorNode);
const size_t PAYLOAD_ALIGN = 16;

size_t NodeStride(unsigned nodeSize)
{
    size_t stride = LINK_SIZE + nodeSize;
    // Rounds up to a multiple of 16: a 20-byte payload plus its link is 28 and becomes 32, while a
    // 24-byte one is exactly 32.
    return (stride + PAYLOAD_ALIGN - 1) & ~(PAYLOAD_ALIGN - 1);
}

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= PAYLOAD_ALIGN, "pool blocks rely on operator new's alignment");

size_t BlockBytes(unsigned nodeSize, unsigned capacity)
{
    return sizeof(AllocatorBlock) + NodeStride(nodeSize) * capacity;
}

unsigned char* FirstNode(AllocatorBlock* block)
{
    return reinterpret_cast<unsigned char*>(block) + sizeof(AllocatorBlock);
}

static_assert(sizeof(AllocatorBlock) + sizeof(AllocatorNode) == 32, "pool payload alignment assumes this header size");

AllocatorBlock* AllocatorReserveBlock(AllocatorBlock* allocator, unsigned nodeSize, unsigned capacity)
{
    if (!capacity)
        capacity = 1;
    size_t stride = NodeStride(nodeSize);
    unsigned char* memory = static_cast<unsigned char*>(AllocateSmallBlock(BlockBytes(nodeSize, capacity)));

    AllocatorBlock* newBlock = new (memory) AllocatorBlock();
    newBlock->nodeSize_ = nodeSize;
    newBlock->capacity_ = capacity;
    newBlock->free_ = nullptr;
    newBlock->next_ = nullptr;

    if (!allocator)
        allocator = newBlock;
    else
    {
        // Callers keep the handle's address, so it must stay first and a new block goes in right
        // behind it.
        newBlock->next_ = allocator->next_;
        allocator->next_ = newBlock;
    }

    // Chain the new nodes in address order into the free list.
    unsigned char* nodePtr = FirstNode(newBlock);
    AllocatorNode* first = new (nodePtr) AllocatorNode();
    AllocatorNode* node = first;
    for (unsigned i = 1; i < capacity; ++i)
    {
        AllocatorNode* next = new (nodePtr + stride * i) AllocatorNode();
        node->next_ = next;
        node = next;
    }
    node->next_ = nullptr;
    // This overwrites the list head, so growing is correct only while the free list is empty, as
    // it is in AllocatorReserve.
    allocator->free_ = first;
    return newBlock;
}

}

AllocatorBlock* AllocatorInitialize(unsigned nodeSize, unsigned initialCapacity)
{
    return AllocatorReserveBlock(nullptr, nodeSize, initialCapacity);
}

void AllocatorUninitialize(AllocatorBlock* allocator)
{
    if (!allocator)
        return;
    // The handle's capacity counts every block: its own is what the others leave.
    unsigned ownCapacity = allocator->capacity_;
    // A pool started with 1 node grows by 1, 1, 2 and 3 to a total of 8; taking those four off
    // again leaves the handle's own 1.
    for (AllocatorBlock* block = allocator->next_; block; block = block->next_)
        ownCapacity -= block->capacity_;
    unsigned nodeSize = allocator->nodeSize_;
    unsigned capacity = ownCapacity ? ownCapacity : 1;
    while (allocator)
    {
        AllocatorBlock* next = allocator->next_;
        allocator->~AllocatorBlock();
        FreeSmallBlock(allocator, BlockBytes(nodeSize, capacity));
        allocator = next;
        if (allocator)
            capacity = allocator->capacity_;
    }
}

void* AllocatorReserve(AllocatorBlock* allocator)
{
    if (!allocator)
        return nullptr;
    if (!allocator->free_)
    {
        // Rounding up makes even a pool of one node grow.
        unsigned newCapacity = (allocator->capacity_ + 1) >> 1;
        AllocatorReserveBlock(allocator, allocator->nodeSize_, newCapacity);
        allocator->capacity_ += newCapacity;
    }
    AllocatorNode* freeNode = allocator->free_;
    allocator->free_ = freeNode->next_;
    freeNode->next_ = nullptr;
    return reinterpret_cast<unsigned char*>(freeNode) + LINK_SIZE;
}

void AllocatorFree(AllocatorBlock* allocator, void* ptr)
{
    if (!allocator || !ptr)
        return;
    // The link word is found by stepping back from the payload, so ptr must come from
    // AllocatorReserve on this same pool.
    AllocatorNode* node = reinterpret_cast<AllocatorNode*>(static_cast<unsigned char*>(ptr) - LINK_SIZE);
    node->next_ = allocator->free_;
    allocator->free_ = node;
}

}
