// Batches and queues over objects at controlled addresses (one arena, so every identity is known): the sort key's
// bits, the three orders against std::sort with an independent comparison, the two-pass renumbering against a plain
// first-seen table, group distances and instance order around the sorting limit, and the instancing buffer bytes.

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace Rudi3R;

namespace
{

/// Stand-in addresses: the k-th object of a type sits at arena + k * its size, so its identity is base + k. They are
/// only compared and divided, never dereferenced.
struct Arena
{
    alignas(64) unsigned char bytes[1 << 20];

    template <class T> T* At(unsigned k) { return reinterpret_cast<T*>(bytes + (size_t)k * sizeof(T)); }
    // Integer division gives floor(base / size) + k even when the arena's start is not a multiple
    // of sizeof(T), so neighbouring objects have consecutive identities, cut to 32 bits.
    template <class T> uint64_t Id(unsigned k) const
    {
        return ((uintptr_t)(bytes + (size_t)k * sizeof(T)) / sizeof(T)) & 0xffffffffu;
    }
};

Arena* arena()
{
    static Arena* a = new Arena;
    return a;
}

// A plain recipe from which both the batch and its expected key are built. Tests fill it by
// position, so the member order is part of every braced list.
struct Fields
{
    unsigned char order;
    float distance;
    bool base;
    bool alphaMask;
    // Indices into the arena. Light queue 0 stands for a batch without a queue; for the others 0
    // is an ordinary object.
    unsigned vs, ps, lightQueue, material, geometry;
};

// Bits from the top: one for not being a base batch, one for the alpha mask, 14 for the shaders,
// then 16 each for light queue, material and geometry. Render order and distance stay outside the
// key.
uint64_t ExpectedKey(const Fields& f)
{
    Arena* a = arena();
    // The two identities are added before the mask, so a carry past bit 13 is dropped, and
    // swapping the shaders gives the same bits: 1 with 2 and 2 with 1 cannot be told apart by key.
    uint64_t shaders = (a->Id<ShaderVariation>(f.vs) + a->Id<ShaderVariation>(f.ps)) & 0x3fff;
    uint64_t light = f.lightQueue ? (a->Id<LightBatchQueue>(f.lightQueue) & 0xffff) : 0;
    return ((uint64_t)!f.base << 63) | ((uint64_t)f.alphaMask << 62) | (shaders << 48) | (light << 32) |
           ((a->Id<Material>(f.material) & 0xffff) << 16) | (a->Id<Geometry>(f.geometry) & 0xffff);
}

class BatchTest : public ::testing::Test
{
protected:
    BatchTest() : plain_("base"), masked_("alpha")
    {
        masked_.SetAlphaMask(true);
    }

    // CalculateSortKey comes last because the key is derived from the pointers and flags set above
    // it; a test that changes one of them afterwards must call it again.
    Batch Make(const Fields& f)
    {
        Batch batch;
        batch.renderOrder_ = f.order;
        batch.distance_ = f.distance;
        batch.isBase_ = f.base;
        batch.pass_ = f.alphaMask ? &masked_ : &plain_;
        batch.vertexShader_ = arena()->At<ShaderVariation>(f.vs);
        batch.pixelShader_ = arena()->At<ShaderVariation>(f.ps);
        batch.lightQueue_ = f.lightQueue ? arena()->At<LightBatchQueue>(f.lightQueue) : nullptr;
        batch.material_ = arena()->At<Material>(f.material);
        batch.geometry_ = arena()->At<Geometry>(f.geometry);
        batch.CalculateSortKey();
        return batch;
    }

    std::vector<Fields> RandomFields(unsigned count, unsigned seed)
    {
        std::mt19937 random(seed);
        std::vector<Fields> fields;
        for (unsigned i = 0; i < count; ++i)
        {
            Fields f;
            f.order = (unsigned char)(random() % 3 * 64);
            // Few distinct distances, so ties reach the later criteria.
            f.distance = (float)(random() % 50);
            f.base = random() % 4 != 0;
            f.alphaMask = random() % 5 == 0;
            f.vs = random() % 6;
            f.ps = random() % 6;
            f.lightQueue = random() % 4;
            f.material = random() % 9;
            f.geometry = random() % 12;
            fields.push_back(f);
        }
        return fields;
    }

    Pass plain_;
    Pass masked_;
};

TEST_F(BatchTest, SortKeyBits)
{
    std::vector<Fields> fields = RandomFields(200, 1);
    fields.push_back({0, 0, true, false, 0, 0, 0, 0, 0});
    fields.push_back({0, 0, false, true, 5, 5, 3, 8, 11});
    for (const Fields& f : fields)
        EXPECT_EQ(ExpectedKey(f), Make(f).sortKey_);

    // Otherwise equal, the base batch goes first in state order; a pass-less batch has no alpha-mask bit.
    Batch base = Make({0, 5, true, false, 1, 2, 0, 3, 4});
    Batch lit = Make({0, 5, false, false, 1, 2, 0, 3, 4});
    EXPECT_TRUE(CompareBatchesState(&base, &lit));
    EXPECT_FALSE(CompareBatchesState(&lit, &base));
    // The batch starts with the masked pass, so its first key has bit 62 set; recomputing without
    // a pass has to clear it, which makes the key equal to that of the unmasked base batch.
    Batch noPass = Make({0, 5, true, true, 1, 2, 0, 3, 4});
    noPass.pass_ = nullptr;
    noPass.CalculateSortKey();
    EXPECT_EQ(base.sortKey_, noPass.sortKey_);
}

TEST_F(BatchTest, OrdersMatchAnIndependentComparison)
{
    std::vector<Fields> fields = RandomFields(500, 2);
    std::vector<Batch> batches;
    for (const Fields& f : fields)
        batches.push_back(Make(f));
    using Key = std::tuple<int, uint64_t, float>;
    // Pairs an engine comparison with a key that states the same order as a tuple, compared field
    // by field. For back to front, 1e6 turns the distance around: 49 gives 951000 and 0 gives
    // 1000000, so the farther batch has the smaller key.
    struct Case
    {
        bool (*compare)(Batch*, Batch*);
        Key (*key)(const Batch&);
    } cases[] = {
        {CompareBatchesState, [](const Batch& b) { return Key(b.renderOrder_, b.sortKey_, b.distance_); }},
        {CompareBatchesFrontToBack,
         [](const Batch& b) { return Key(b.renderOrder_, (uint64_t)(b.distance_ * 1000), (float)b.sortKey_); }},
        {CompareBatchesBackToFront,
         [](const Batch& b) { return Key(b.renderOrder_, (uint64_t)(1e6 - b.distance_ * 1000), (float)b.sortKey_); }},
    };
    for (const Case& c : cases)
    {
        PODVector<Batch*> sorted;
        for (Batch& batch : batches)
            sorted.Push(&batch);
        Sort(sorted.Begin(), sorted.End(), c.compare);
        for (unsigned i = 1; i < sorted.Size(); ++i)
        {
            const Batch& a = *sorted[i - 1];
            const Batch& b = *sorted[i];
            // Sort keys as floats lose bits: compare them exactly where the other fields tie.
            Key ka = c.key(a), kb = c.key(b);
            // A float holds 24 significant bits, so keys such as 2^40 and 2^40 + 1 round to the
            // same value. The state order is exempt because its tuple carries the full key in the
            // second field.
            if (std::get<0>(ka) == std::get<0>(kb) && std::get<1>(ka) == std::get<1>(kb) && c.compare != CompareBatchesState)
                EXPECT_LE(a.sortKey_, b.sortKey_) << i;
            else
                EXPECT_LE(ka, kb) << i;
        }
    }

    // Render order beats distance; equal distances fall to the key.
    Batch near = Make({1, 1, true, false, 0, 0, 0, 0, 0});
    Batch far = Make({0, 100, true, false, 0, 0, 0, 0, 0});
    EXPECT_TRUE(CompareBatchesFrontToBack(&far, &near));
    EXPECT_TRUE(CompareBatchesBackToFront(&far, &near));
    Batch a = Make({0, 7, true, false, 0, 0, 0, 1, 0});
    Batch b = Make({0, 7, true, false, 0, 0, 0, 2, 0});
    // Material identities 1 and 2 follow each other, but their low 16 bits can wrap from 0xffff to
    // 0 between them, so the expected result is taken from the keys, not assumed to be true.
    EXPECT_EQ(a.sortKey_ < b.sortKey_, CompareBatchesFrontToBack(&a, &b));
    EXPECT_EQ(a.sortKey_ < b.sortKey_, CompareBatchesBackToFront(&a, &b));
}

TEST_F(BatchTest, TwoPassSortRenumbersByFirstUse)
{
    std::vector<Fields> fields = RandomFields(1000, 3);
    BatchQueue queue;
    queue.Clear(1000);
    for (const Fields& f : fields)
        queue.batches_.Push(Make(f));

    // The reference: front to back with std::stable_sort on a copy, then first-seen numbering in plain maps.
    std::vector<Batch> reference(&queue.batches_[0], &queue.batches_[0] + queue.batches_.Size());
    std::vector<Batch*> order;
    for (Batch& batch : reference)
        order.push_back(&batch);
    std::stable_sort(order.begin(), order.end(), CompareBatchesFrontToBack);
    std::unordered_map<uint32_t, uint32_t> shaders;
    std::unordered_map<uint16_t, uint16_t> materials, geometries;
    for (Batch* batch : order)
    {
        uint32_t upper = (uint32_t)(batch->sortKey_ >> 32);
        uint16_t material = (uint16_t)(batch->sortKey_ >> 16), geometry = (uint16_t)batch->sortKey_;
        // C++17 evaluates the right side of an assignment before the subscript inserts, so
        // numbering starts at 0. Bits 31 and 30 are the key's base and alpha-mask flags and
        // survive: an unmasked lit batch with the fourth new combination gets 3 | 0x80000000 =
        // 0x80000003.
        if (!shaders.count(upper))
            shaders[upper] = (uint32_t)shaders.size() | (upper & 0xc0000000u);
        if (!materials.count(material))
            materials[material] = (uint16_t)materials.size();
        if (!geometries.count(geometry))
            geometries[geometry] = (uint16_t)geometries.size();
        batch->sortKey_ = ((uint64_t)shaders[upper] << 32) | ((uint64_t)materials[material] << 16) | geometries[geometry];
    }
    // A low number now means first met in the front-to-back pass, so this second pass groups equal
    // state while keeping the groups met early in front.
    std::stable_sort(order.begin(), order.end(), CompareBatchesState);

    queue.SortFrontToBack();
    ASSERT_EQ(order.size(), queue.sortedBatches_.Size());
    for (unsigned i = 0; i < order.size(); ++i)
    {
        // The two lists point into different vectors, so values are compared instead of pointers;
        // batches that tie in all three fields are interchangeable.
        EXPECT_EQ(order[i]->sortKey_, queue.sortedBatches_[i]->sortKey_) << i;
        EXPECT_EQ(order[i]->renderOrder_, queue.sortedBatches_[i]->renderOrder_) << i;
        EXPECT_EQ(order[i]->distance_, queue.sortedBatches_[i]->distance_) << i;
    }
    EXPECT_TRUE(queue.shaderRemapping_.Empty() && queue.materialRemapping_.Empty() && queue.geometryRemapping_.Empty());

    // Back to front leaves the keys as they were.
    BatchQueue back;
    back.Clear(1000);
    for (const Fields& f : fields)
        back.batches_.Push(Make(f));
    back.SortBackToFront();
    for (unsigned i = 1; i < back.sortedBatches_.Size(); ++i)
        EXPECT_FALSE(CompareBatchesBackToFront(back.sortedBatches_[i], back.sortedBatches_[i - 1]));
}

TEST_F(BatchTest, GroupsAroundTheSortingLimitAndInstancingBytes)
{
    BatchQueue queue;
    queue.Clear(1000);
    std::mt19937 random(4);
    // Both vectors have their full size before the instances take pointers into them; growing
    // later would leave those pointers dangling. 2001 is 1001 + 1000, one entry per instance in
    // the two groups.
    std::vector<Matrix3x4> transforms(2001);
    std::vector<std::vector<float>> extras(2001, std::vector<float>(4));
    for (unsigned i = 0; i < transforms.size(); ++i)
    {
        float values[12];
        for (float& v : values)
            v = (float)(random() % 10000) / 100.0f;
        transforms[i] = Matrix3x4(values);
        for (float& v : extras[i])
            v = (float)i + 0.25f;
    }
    // The queue was cleared with a limit of 1000, so the first group is one instance over and
    // keeps its order, while the second sits on the limit and is sorted.
    unsigned sizes[] = {1001, 1000};
    std::vector<BatchGroup*> groups;
    unsigned next = 0;
    for (unsigned g = 0; g < 2; ++g)
    {
        Batch batch = Make({0, 0, true, false, 0, 0, 0, g, g});
        batch.geometryType_ = 2;
        BatchGroup& group = queue.batchGroups_[BatchGroupKey(batch)];
        group = BatchGroup(batch);
        EXPECT_EQ(GROUP_NOT_PLACED, group.startIndex_);
        for (unsigned i = 0; i < sizes[g]; ++i, ++next)
            group.instances_.Push(InstanceData(&transforms[next], g ? extras[next].data() : nullptr,
                                               (float)(random() % 100000) / 10.0f + 1.0f));
        groups.push_back(&group);
    }
    // A group that is not instanced writes nothing.
    Batch skinned = Make({0, 0, true, false, 0, 0, 0, 5, 5});
    // With type 1 in place of 2 the group is not instanced: its one instance is left out of the
    // 2001 counted below and its start index stays unplaced.
    skinned.geometryType_ = 1;
    queue.batchGroups_[BatchGroupKey(skinned)] = BatchGroup(skinned);
    queue.batchGroups_[BatchGroupKey(skinned)].instances_.Push(InstanceData(&transforms[0], nullptr, 1.0f));

    std::vector<InstanceData> before(&groups[0]->instances_[0], &groups[0]->instances_[0] + groups[0]->instances_.Size());
    queue.SortFrontToBack();
    float nearest = M_INFINITY;
    for (unsigned i = 0; i < before.size(); ++i)
    {
        // Instances in this group point to separate transforms, so equal pointers at every index
        // show that the order was kept; the group's distance still has to become that of the
        // nearest instance.
        EXPECT_EQ(before[i].worldTransform_, groups[0]->instances_[i].worldTransform_);
        nearest = std::min(nearest, before[i].distance_);
    }
    EXPECT_EQ(nearest, groups[0]->distance_);
    for (unsigned i = 1; i < groups[1]->instances_.Size(); ++i)
        EXPECT_LE(groups[1]->instances_[i - 1].distance_, groups[1]->instances_[i].distance_);
    EXPECT_EQ(groups[1]->instances_[0].distance_, groups[1]->distance_);
    EXPECT_EQ(2001u, queue.GetNumInstances());

    // 48 bytes is the transform alone, 12 floats; 64 leaves 16 more for the four extra floats.
    for (unsigned stride : {48u, 64u})
    {
        std::vector<unsigned char> buffer((2001 + 3) * stride, 0xee);
        // Three rows are treated as already taken. The groups then start at 3 and 3 + 1001 = 1004,
        // and the free index ends at 1004 + 1000 = 2004.
        unsigned freeIndex = 3;
        queue.SetInstancingData(buffer.data(), stride, freeIndex);
        EXPECT_EQ(2004u, freeIndex);
        EXPECT_EQ(3u, groups[0]->startIndex_);
        EXPECT_EQ(1004u, groups[1]->startIndex_);
        EXPECT_EQ(GROUP_NOT_PLACED, queue.batchGroups_[BatchGroupKey(skinned)].startIndex_);
        for (unsigned g = 0; g < 2; ++g)
        {
            for (unsigned i = 0; i < groups[g]->instances_.Size(); ++i)
            {
                const InstanceData& instance = groups[g]->instances_[i];
                const unsigned char* row = buffer.data() + (size_t)(groups[g]->startIndex_ + i) * stride;
                ASSERT_EQ(0, memcmp(row, instance.worldTransform_->Data(), 48)) << g << " " << i;
                if (stride > 48)
                {
                    // Without extra data the tail of the row is left as it was, so the 0xee fill
                    // shows through.
                    if (instance.instancingData_)
                        ASSERT_EQ(0, memcmp(row + 48, instance.instancingData_, stride - 48));
                    else
                        ASSERT_EQ(0xee, row[48]);
                }
            }
        }
        EXPECT_EQ(0xee, buffer[0]);
    }

    // Keys hash as the wrapping sum of the identities plus the render order, and clearing empties everything.
    BatchGroupKey key(Make({7, 0, true, false, 0, 0, 2, 1, 1}));
    key.zone_ = arena()->At<Zone>(3);
    key.pass_ = &plain_;
    // The pass is a fixture member, not an arena object, so its identity is worked out here the
    // same way. The sum is taken in 64 bits and cut to 32, which equals adding with 32-bit
    // wraparound.
    uint64_t sum = arena()->Id<Zone>(3) + arena()->Id<LightBatchQueue>(2) + 7 + ((uintptr_t)&plain_ / sizeof(Pass) & 0xffffffffu) +
                   arena()->Id<Material>(1) + arena()->Id<Geometry>(1);
    EXPECT_EQ((unsigned)sum, key.ToHash());
    queue.Clear(5);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(5u, queue.maxSortedInstances_);
}

}
