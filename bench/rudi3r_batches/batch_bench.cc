// The two-pass front-to-back sort of a queue of 10,000 batches (60 shader pairs, 4 lights, 200 materials, 300
// geometries, spread distances) beside the same work done with std::sort and std::unordered_map. Both restore the
// unsorted keys first, so each round sorts the same input.

#include "pairs.h"

#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ShaderVariation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

/// Stand-in addresses for the identities; never dereferenced.
template <class T> T* Fake(unsigned k)
{
    // A static in a function template exists once per instantiation, so each T has its own 4 MiB
    // arena, and a material and a geometry with the same k still differ in address. Equal k gives
    // an equal pointer. The largest k used is 299, and k * sizeof(T) must stay inside the arena.
    alignas(64) static unsigned char arena[1 << 22];
    return reinterpret_cast<T*>(arena + (size_t)k * sizeof(T));
}

std::vector<Batch> MakeBatches(unsigned count)
{
    // The fixed seed gives the same batches in every run, so results of separate runs can be
    // compared.
    std::mt19937 random(9);
    std::vector<Batch> batches(count);
    for (Batch& batch : batches)
    {
        batch.renderOrder_ = 128;
        batch.distance_ = (float)(random() % 100000) / 100.0f;
        batch.isBase_ = random() % 3 != 0;
        batch.vertexShader_ = Fake<ShaderVariation>(random() % 10);
        batch.pixelShader_ = Fake<ShaderVariation>(random() % 6);
        batch.lightQueue_ = batch.isBase_ ? nullptr : Fake<LightBatchQueue>(1 + random() % 4);
        batch.material_ = Fake<Material>(random() % 200);
        batch.geometry_ = Fake<Geometry>(random() % 300);
        batch.CalculateSortKey();
    }
    return batches;
}

BenchPair SortPair(unsigned count)
{
    // The closures outlive this call, so their data sits behind shared pointers, which the [=]
    // captures copy.
    auto source = std::make_shared<std::vector<Batch>>(MakeBatches(count));
    auto queue = std::make_shared<BatchQueue>();
    queue->Clear(1000);
    for (const Batch& batch : *source)
        queue->batches_.Push(batch);
    auto copy = std::make_shared<std::vector<Batch>>(*source);
    auto order = std::make_shared<std::vector<Batch*>>();

    BenchPair pair;
    pair.name = "sort front to back " + std::to_string(count);
    pair.ops = count;
    pair.ours = [=]() {
        memcpy(&queue->batches_[0], source->data(), source->size() * sizeof(Batch));
        queue->SortFrontToBack();
    };
    pair.anchor = [=]() {
        memcpy(copy->data(), source->data(), source->size() * sizeof(Batch));
        // Clearing keeps the capacity, so later rounds refill the pointer list without allocating.
        order->clear();
        for (Batch& batch : *copy)
            order->push_back(&batch);
        std::sort(order->begin(), order->end(), CompareBatchesFrontToBack);
        std::unordered_map<uint32_t, uint32_t> shaders;
        std::unordered_map<uint16_t, uint16_t> materials, geometries;
        for (Batch* batch : *order)
        {
            uint32_t upper = (uint32_t)(batch->sortKey_ >> 32);
            // The size is read before emplace inserts, so a new key gets the number of keys seen
            // so far, and a known key keeps its first number. The top two bits are carried over:
            // if 0x80000005 is the third distinct value, it becomes 0x80000002.
            auto s = shaders.emplace(upper, (uint32_t)shaders.size() | (upper & 0xc0000000u)).first->second;
            auto m = materials.emplace((uint16_t)(batch->sortKey_ >> 16), (uint16_t)materials.size()).first->second;
            auto g = geometries.emplace((uint16_t)batch->sortKey_, (uint16_t)geometries.size()).first->second;
            // Shader number in bits 32 to 63, material in 16 to 31, geometry in 0 to 15. Numbers
            // 2, 1 and 3 give 0x0000000200010003. With 200 materials and 300 geometries the 16-bit
            // fields cannot overflow.
            batch->sortKey_ = ((uint64_t)s << 32) | ((uint64_t)m << 16) | g;
        }
        std::sort(order->begin(), order->end(), CompareBatchesState);
    };
    pair.anchorName = "std::sort twice with std::unordered_map renumbering";
    return pair;
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"sort10k", []() { return SortPair(10000); }},
    };
    return RunPairs(argc, argv, pairs);
}
