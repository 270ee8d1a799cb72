#include "Rudi3R/Container/HashBase.h"

#include <new>

namespace Rudi3R
{

namespace
{
// The header takes the first pointer-sized slot of the array so the chain heads stay pointer-aligned.
const size_t HEADER_SLOT = sizeof(HashNodeBase*);
}

HashNodeBase** HashBase::Ptrs() const
{
    return buckets_ ? reinterpret_cast<HashNodeBase**>(buckets_ + HEADER_SLOT) : nullptr;
}

void HashBase::AllocateBuckets(unsigned size, unsigned numBuckets)
{
    static_assert(sizeof(BucketHeader) <= HEADER_SLOT, "bucket header must fit one pointer slot");
    FreeBuckets();
    buckets_ = new unsigned char[HEADER_SLOT + (size_t)numBuckets * sizeof(HashNodeBase*)];
    BucketHeader* header = new (buckets_) BucketHeader();
    header->size_ = size;
    header->numBuckets_ = numBuckets;
    HashNodeBase** ptrs = new (buckets_ + HEADER_SLOT) HashNodeBase*[numBuckets];
    for (unsigned i = 0; i < numBuckets; ++i)
        ptrs[i] = nullptr;
}

void HashBase::ResetPtrs()
{
    if (!buckets_)
        return;
    HashNodeBase** ptrs = Ptrs();
    unsigned numBuckets = NumBuckets();
    for (unsigned i = 0; i < numBuckets; ++i)
        ptrs[i] = nullptr;
}

void HashBase::FreeBuckets()
{
    delete[] buckets_;
    buckets_ = nullptr;
}

}
