#include "Rudi3R/Graphics/Batch.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Zone.h"

#include <cstring>

namespace Rudi3R
{

namespace
{

/// An object's identity for sorting and hashing: its address divided by its type's size, low 32 bits.
template <class T> unsigned Identity(const T* object)
{
    return (unsigned)((size_t)object / sizeof(T));
}

/// The number a state identity was first given in this sort, or the next free one. Flags ride along unchanged.
template <class T> T Renumber(HashMap<T, T>& table, T identity, T flags, T& counter)
{
    typename HashMap<T, T>::Iterator found = table.Find(identity);
    if (found != table.End())
        return found->second_;
    T number = (T)(counter++ | flags);
    table[identity] = number;
    return number;
}

}

void Batch::CalculateSortKey()
{
    unsigned shaderId = (unsigned)(Identity(vertexShader_) + Identity(pixelShader_));
    bool alphaMask = pass_ && pass_->GetAlphaMask();
    uint64_t lightQueueId = lightQueue_ ? (Identity(lightQueue_) & 0xffffu) : 0u;
    uint64_t materialId = Identity(material_) & 0xffffu;
    uint64_t geometryId = Identity(geometry_) & 0xffffu;
    sortKey_ = ((uint64_t)!isBase_ << 63) | ((uint64_t)alphaMask << 62) | ((uint64_t)(shaderId & 0x3fffu) << 48) |
               (lightQueueId << 32) | (materialId << 16) | geometryId;
}

void BatchGroup::SetInstancingData(void* lockedData, unsigned stride, unsigned& freeIndex)
{
    if (geometryType_ != 2)
        return;
    startIndex_ = freeIndex;
    unsigned char* buffer = static_cast<unsigned char*>(lockedData) + (size_t)startIndex_ * stride;
    for (const InstanceData& instance : instances_)
    {
        memcpy(buffer, instance.worldTransform_->Data(), INSTANCE_TRANSFORM_SIZE);
        if (instance.instancingData_ && stride > INSTANCE_TRANSFORM_SIZE)
            memcpy(buffer + INSTANCE_TRANSFORM_SIZE, instance.instancingData_, stride - INSTANCE_TRANSFORM_SIZE);
        buffer += stride;
    }
    freeIndex += instances_.Size();
}

unsigned BatchGroupKey::ToHash() const
{
    return Identity(zone_) + Identity(lightQueue_) + (unsigned)renderOrder_ + Identity(pass_) + Identity(material_) +
           Identity(geometry_);
}

void BatchQueue::Clear(int maxSortedInstances)
{
    batches_.Clear();
    sortedBatches_.Clear();
    sortedBatchGroups_.Clear();
    batchGroups_.Clear();
    maxSortedInstances_ = (unsigned)maxSortedInstances;
}

void BatchQueue::SortBackToFront()
{
    sortedBatches_.Resize(batches_.Size());
    for (unsigned i = 0; i < batches_.Size(); ++i)
        sortedBatches_[i] = &batches_[i];
    Sort(sortedBatches_.Begin(), sortedBatches_.End(), CompareBatchesBackToFront);

    sortedBatchGroups_.Resize(batchGroups_.Size());
    unsigned index = 0;
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
        sortedBatchGroups_[index++] = &i->second_;
    Sort(sortedBatchGroups_.Begin(), sortedBatchGroups_.End(), CompareBatchGroupOrder);
}

void BatchQueue::SortFrontToBack()
{
    sortedBatches_.Clear();
    for (unsigned i = 0; i < batches_.Size(); ++i)
        sortedBatches_.Push(&batches_[i]);
    SortFrontToBack2Pass(sortedBatches_);

    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
    {
        BatchGroup& group = i->second_;
        if (group.instances_.Size() > maxSortedInstances_)
        {
            // Too many to sort each frame: the nearest instance stands for the group.
            group.distance_ = M_INFINITY;
            for (const InstanceData& instance : group.instances_)
                group.distance_ = Min(group.distance_, instance.distance_);
        }
        else
        {
            Sort(group.instances_.Begin(), group.instances_.End(), CompareInstancesFrontToBack);
            if (!group.instances_.Empty())
                group.distance_ = group.instances_[0].distance_;
        }
    }

    // The groups go through the same state sort as their batches.
    PODVector<Batch*> groups;
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
        groups.Push(&i->second_);
    SortFrontToBack2Pass(groups);
    sortedBatchGroups_.Resize(groups.Size());
    for (unsigned i = 0; i < groups.Size(); ++i)
        sortedBatchGroups_[i] = static_cast<BatchGroup*>(groups[i]);
}

void BatchQueue::SortFrontToBack2Pass(PODVector<Batch*>& batches)
{
    Sort(batches.Begin(), batches.End(), CompareBatchesFrontToBack);

    unsigned freeShaderId = 0;
    unsigned short freeMaterialId = 0;
    unsigned short freeGeometryId = 0;
    for (Batch* batch : batches)
    {
        unsigned shaderId = (unsigned)(batch->sortKey_ >> 32);
        unsigned shader = Renumber(shaderRemapping_, shaderId, shaderId & 0xc0000000u, freeShaderId);
        unsigned short material =
            Renumber(materialRemapping_, (unsigned short)(batch->sortKey_ >> 16), (unsigned short)0, freeMaterialId);
        unsigned short geometry =
            Renumber(geometryRemapping_, (unsigned short)batch->sortKey_, (unsigned short)0, freeGeometryId);
        batch->sortKey_ = ((uint64_t)shader << 32) | ((uint64_t)material << 16) | geometry;
    }
    shaderRemapping_.Clear();
    materialRemapping_.Clear();
    geometryRemapping_.Clear();

    Sort(batches.Begin(), batches.End(), CompareBatchesState);
}

unsigned BatchQueue::GetNumInstances() const
{
    unsigned total = 0;
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
    {
        if (i->second_.geometryType_ == 2)
            total += i->second_.instances_.Size();
    }
    return total;
}

void BatchQueue::SetInstancingData(void* lockedData, unsigned stride, unsigned& freeIndex)
{
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
        i->second_.SetInstancingData(lockedData, stride, freeIndex);
}

bool CompareBatchesState(Batch* lhs, Batch* rhs)
{
    if (lhs->renderOrder_ != rhs->renderOrder_)
        return lhs->renderOrder_ < rhs->renderOrder_;
    if (lhs->sortKey_ != rhs->sortKey_)
        return lhs->sortKey_ < rhs->sortKey_;
    return lhs->distance_ < rhs->distance_;
}

bool CompareBatchesFrontToBack(Batch* lhs, Batch* rhs)
{
    if (lhs->renderOrder_ != rhs->renderOrder_)
        return lhs->renderOrder_ < rhs->renderOrder_;
    if (lhs->distance_ != rhs->distance_)
        return lhs->distance_ < rhs->distance_;
    return lhs->sortKey_ < rhs->sortKey_;
}

bool CompareBatchesBackToFront(Batch* lhs, Batch* rhs)
{
    if (lhs->renderOrder_ != rhs->renderOrder_)
        return lhs->renderOrder_ < rhs->renderOrder_;
    if (lhs->distance_ != rhs->distance_)
        return lhs->distance_ > rhs->distance_;
    return lhs->sortKey_ < rhs->sortKey_;
}

bool CompareInstancesFrontToBack(const InstanceData& lhs, const InstanceData& rhs)
{
    return lhs.distance_ < rhs.distance_;
}

bool CompareBatchGroupOrder(BatchGroup* lhs, BatchGroup* rhs)
{
    return lhs->renderOrder_ < rhs->renderOrder_;
}

}
