// The 3D engine's Vector, HashMap and String beside std::vector, std::unordered_map and std::string doing the same
// work in the same run. Vector reallocates by copying (no moves) and grows by half again; HashMap keeps insertion
// order and allocates nodes from a pool of its own; String starts at 8 bytes and grows by half again.
#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/StringHash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Rudi3R;

namespace
{

std::vector<unsigned> RandomKeys(size_t count)
{
    std::mt19937 random(42);
    std::vector<unsigned> keys(count);
    for (unsigned& key : keys)
        key = random();
    return keys;
}

std::vector<std::string> Names(size_t count)
{
    std::vector<std::string> names(count);
    for (size_t i = 0; i < count; ++i)
        names[i] = "Materials/Mask" + std::to_string(i) + "/Diffuse.xml";
    return names;
}

void BM_PODVectorPush(benchmark::State& state)
{
    for (auto _ : state)
    {
        PODVector<int> vector;
        for (int i = 0; i < state.range(0); ++i)
            vector.Push(i);
        benchmark::DoNotOptimize(vector.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdVectorPushInt(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<int> vector;
        for (int i = 0; i < state.range(0); ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorPushString(benchmark::State& state)
{
    String value("a string long enough for the heap");
    for (auto _ : state)
    {
        Vector<String> vector;
        for (int i = 0; i < state.range(0); ++i)
            vector.Push(value);
        benchmark::DoNotOptimize(vector.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdVectorPushString(benchmark::State& state)
{
    std::string value("a string long enough for the heap");
    for (auto _ : state)
    {
        std::vector<std::string> vector;
        for (int i = 0; i < state.range(0); ++i)
            vector.push_back(value);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorInsertEraseFront(benchmark::State& state)
{
    PODVector<int> vector;
    for (int i = 0; i < state.range(0); ++i)
        vector.Push(i);
    for (auto _ : state)
    {
        vector.Insert(0, 7);
        vector.Erase(0);
    }
}

void BM_StdVectorInsertEraseFront(benchmark::State& state)
{
    std::vector<int> vector(state.range(0));
    for (auto _ : state)
    {
        vector.insert(vector.begin(), 7);
        vector.erase(vector.begin());
    }
}

void BM_SortInts(benchmark::State& state)
{
    std::vector<unsigned> keys = RandomKeys(state.range(0));
    PODVector<unsigned> vector(keys.data(), (unsigned)keys.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        PODVector<unsigned> copy(vector);
        state.ResumeTiming();
        Sort(copy.Begin(), copy.End());
        benchmark::DoNotOptimize(copy.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdSortInts(benchmark::State& state)
{
    std::vector<unsigned> keys = RandomKeys(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<unsigned> copy(keys);
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashMapInsertFindErase(benchmark::State& state)
{
    std::vector<unsigned> keys = RandomKeys(state.range(0));
    for (auto _ : state)
    {
        HashMap<unsigned, unsigned> map;
        for (unsigned key : keys)
            map[key] = key;
        unsigned found = 0;
        for (unsigned key : keys)
            found += map.Find(key) != map.End();
        for (unsigned key : keys)
            map.Erase(key);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedMapInsertFindErase(benchmark::State& state)
{
    std::vector<unsigned> keys = RandomKeys(state.range(0));
    for (auto _ : state)
    {
        std::unordered_map<unsigned, unsigned> map;
        for (unsigned key : keys)
            map[key] = key;
        unsigned found = 0;
        for (unsigned key : keys)
            found += map.find(key) != map.end();
        for (unsigned key : keys)
            map.erase(key);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashMapStringKeysLookup(benchmark::State& state)
{
    std::vector<std::string> names = Names(state.range(0));
    HashMap<String, unsigned> map;
    Vector<String> keys;
    for (size_t i = 0; i < names.size(); ++i)
    {
        keys.Push(String(names[i].c_str()));
        map[keys.Back()] = (unsigned)i;
    }
    for (auto _ : state)
    {
        unsigned sum = 0;
        for (const String& key : keys)
            sum += map.Find(key)->second_;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedMapStringKeysLookup(benchmark::State& state)
{
    std::vector<std::string> names = Names(state.range(0));
    std::unordered_map<std::string, unsigned> map;
    for (size_t i = 0; i < names.size(); ++i)
        map[names[i]] = (unsigned)i;
    for (auto _ : state)
    {
        unsigned sum = 0;
        for (const std::string& key : names)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashMapIterate(benchmark::State& state)
{
    HashMap<StringHash, unsigned> map;
    for (unsigned key : RandomKeys(state.range(0)))
        map[StringHash(key)] = key;
    for (auto _ : state)
    {
        unsigned sum = 0;
        for (HashMap<StringHash, unsigned>::ConstIterator i = map.Begin(); i != map.End(); ++i)
            sum += i->second_;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedMapIterate(benchmark::State& state)
{
    std::unordered_map<unsigned, unsigned> map;
    for (unsigned key : RandomKeys(state.range(0)))
        map[key] = key;
    for (auto _ : state)
    {
        unsigned sum = 0;
        for (const auto& pair : map)
            sum += pair.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StringAppendBytes(benchmark::State& state)
{
    for (auto _ : state)
    {
        String text;
        for (int i = 0; i < state.range(0); ++i)
            text += 'x';
        benchmark::DoNotOptimize(text.CString());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StdStringAppendBytes(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string text;
        for (int i = 0; i < state.range(0); ++i)
            text += 'x';
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StringFind(benchmark::State& state)
{
    String text(std::string(state.range(0), 'a').c_str());
    text += "needle";
    String needle("aaneedle");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.Find(needle));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StdStringFind(benchmark::State& state)
{
    std::string text(state.range(0), 'a');
    text += "needle";
    std::string needle("aaneedle");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(needle));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StringFromFloat(benchmark::State& state)
{
    float value = 0.1f;
    for (auto _ : state)
    {
        String text(value);
        benchmark::DoNotOptimize(text.CString());
        value += 1.25f;
    }
}

void BM_StdToStringFloat(benchmark::State& state)
{
    float value = 0.1f;
    for (auto _ : state)
    {
        char buffer[128];
        snprintf(buffer, sizeof buffer, "%g", value);
        std::string text(buffer);
        benchmark::DoNotOptimize(text.data());
        value += 1.25f;
    }
}

void BM_StringHashOfName(benchmark::State& state)
{
    std::vector<std::string> names = Names(1024);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(StringHash(names[i++ & 1023].c_str()).Value());
    }
}

void BM_StdHashOfName(benchmark::State& state)
{
    std::vector<std::string> names = Names(1024);
    std::hash<std::string> hasher;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher(names[i++ & 1023]));
}

}

BENCHMARK(BM_PODVectorPush)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StdVectorPushInt)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_VectorPushString)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdVectorPushString)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorInsertEraseFront)->Arg(10000);
BENCHMARK(BM_StdVectorInsertEraseFront)->Arg(10000);
BENCHMARK(BM_SortInts)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StdSortInts)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_HashMapInsertFindErase)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMapInsertFindErase)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashMapStringKeysLookup)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMapStringKeysLookup)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashMapIterate)->Arg(100000);
BENCHMARK(BM_StdUnorderedMapIterate)->Arg(100000);
BENCHMARK(BM_StringAppendBytes)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StdStringAppendBytes)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_StringFind)->Arg(1 << 20);
BENCHMARK(BM_StdStringFind)->Arg(1 << 20);
BENCHMARK(BM_StringFromFloat);
BENCHMARK(BM_StdToStringFloat);
BENCHMARK(BM_StringHashOfName);
BENCHMARK(BM_StdHashOfName);

BENCHMARK_MAIN();
