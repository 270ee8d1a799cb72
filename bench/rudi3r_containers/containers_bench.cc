// The 3D engine's Vector, HashMap, Sort and String beside std::vector, std::unordered_map, std::sort and
// std::string doing the same work in the same run. Vector reallocates by copying (no moves) and grows by half
// again; HashMap keeps insertion order, hashes String keys with h * 65599 + byte and doubles its buckets only above
// four nodes per bucket; String starts at 8 bytes and grows by half again.
//
// Every pair runs interleaved: each round times one batch of ours and one of the anchor, the order alternating from
// round to round, and the figure is the median of the rounds. A ratio is the anchor's time over ours: 1.00 means
// std's speed, above 1 faster. Where a rule of the engine's containers fixes more work than std does, a second line
// compares against an anchor written with the same rule and says which rule.
//
//   rudi3r_containers_bench [--rounds N] [--filter TEXT]   (TEXT: part of a function name below, e.g. Sort)
#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/StringHash.h"

#include <benchmark/benchmark.h>

#include "pairs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Rudi3R;
using benchmark::DoNotOptimize;

namespace
{

// The seed is fixed, so two calls with the same count return the same keys. The same-rule sort
// relies on this: its anchor draws its keys again and still sorts what the engine side sorts.
// Values span 32 bits and may repeat.
std::vector<unsigned> RandomKeys(size_t count)
{
    std::mt19937 random(42);
    std::vector<unsigned> keys(count);
    for (unsigned& key : keys)
        key = random();
    return keys;
}

// The names are distinct but share the 14 characters of "Materials/Mask", so a comparison of two
// of them has to get past that prefix before it can decide. The shortest is 27 characters long.
std::vector<std::string> Names(size_t count)
{
    std::vector<std::string> names(count);
    for (size_t i = 0; i < count; ++i)
        names[i] = "Materials/Mask" + std::to_string(i) + "/Diffuse.xml";
    return names;
}

// std's hash and bucket policy replaced by the engine's fixed ones: the 65599 byte hash, up to four nodes per bucket
// before the buckets grow, and nodes that keep no copy of their hash (a cheap noexcept hasher is not cached), so a
// chain is walked by comparing keys as HashMap's nodes must.
struct Sdbm65599
{
    size_t operator()(const std::string& text) const noexcept
    {
        unsigned hash = 0;
        for (char c : text)
        {
            // Hashing ends at the first zero byte, as it would for a C string, even if the
            // std::string goes on behind it.
            if (!c)
                break;
            // Unsigned arithmetic wraps modulo 2^32. For "ab" the hash is 97 after the first byte
            // and 97 * 65599 + 98 = 6363201 after the second. The cast through signed char makes
            // bytes from 0x80 up negative, so 0xff subtracts 1 instead of adding 255.
            hash = hash * 65599u + (unsigned)(int)(signed char)c;
        }
        return hash;
    }
};

using namespace bench_pairs;

// ---- String byte append --------------------------------------------------------------------------------------

BenchPair StringAppend(unsigned count)
{
    // Each batch starts from an empty string, so the time includes every reallocation on the way
    // to the full length, and the release at the end. DoNotOptimize on the buffer keeps the
    // compiler from dropping the loop.
    return {"String append byte/" + std::to_string(count), count,
            [count] {
                String text;
                for (unsigned i = 0; i < count; ++i)
                    text += 'x';
                DoNotOptimize(text.CString());
            },
            [count] {
                std::string text;
                for (unsigned i = 0; i < count; ++i)
                    text += 'x';
                DoNotOptimize(text.data());
            },
            "std::string"};
}

// ---- Vector<String> push -------------------------------------------------------------------------------------

BenchPair VectorPushString(unsigned count)
{
    return {"Vector<String> push/" + std::to_string(count), count,
            [count] {
                // Static, so the value is built on the first batch only and later ones time just
                // the pushes. Its 33 characters are too many for the inline buffer of common
                // std::string implementations, so each copy on the anchor side allocates.
                static const String value("a string long enough for the heap");
                Vector<String> vector;
                for (unsigned i = 0; i < count; ++i)
                    vector.Push(value);
                DoNotOptimize(vector.Buffer());
            },
            [count] {
                static const std::string value("a string long enough for the heap");
                std::vector<std::string> vector;
                for (unsigned i = 0; i < count; ++i)
                    vector.push_back(value);
                DoNotOptimize(vector.data());
            },
            "std::vector<std::string>"};
}

// std::string that can only be copied, so std::vector reallocates it by copy-then-destroy as Vector does.
struct CopyOnlyString
{
    CopyOnlyString(const std::string& text) : text_(text) {}
    // Declaring a copy constructor suppresses the implicit move constructor, so a reallocating
    // std::vector has nothing but this copy to call. Adding a move constructor would undo the
    // purpose of the type.
    CopyOnlyString(const CopyOnlyString& rhs) : text_(rhs.text_) {}
    CopyOnlyString& operator=(const CopyOnlyString& rhs)
    {
        text_ = rhs.text_;
        return *this;
    }
    std::string text_;
};

// Takes the plain pair and replaces only its anchor and the anchor's name. The engine side, label
// and operation count stay the same, so the two result lines can be read against each other.
BenchPair VectorPushStringSameRule(unsigned count)
{
    BenchPair pair = VectorPushString(count);
    pair.anchor = [count] {
        static const CopyOnlyString value(std::string("a string long enough for the heap"));
        std::vector<CopyOnlyString> vector;
        for (unsigned i = 0; i < count; ++i)
        {
            // Growing by hand just before the vector is full keeps push_back from applying its own
            // growth factor. The second argument is the size needed, one more than the present
            // size; on the first pass that is a capacity of 0 and a need of 1.
            if (vector.size() == vector.capacity())
                vector.reserve(VectorBase::GrowCapacity((unsigned)vector.capacity(), (unsigned)vector.size() + 1));
            vector.push_back(value);
        }
        DoNotOptimize(vector.data());
    };
    pair.anchorName = "same rule: copy-then-destroy, x1.5 growth";
    return pair;
}

// Neither vector reserves, so growth from empty is part of the time. With int elements there is no
// constructor or destructor work, which leaves the capacity check, the store and the block copies.
BenchPair PODVectorPush(unsigned count)
{
    return {"PODVector<int> push/" + std::to_string(count), count,
            [count] {
                PODVector<int> vector;
                for (unsigned i = 0; i < count; ++i)
                    vector.Push((int)i);
                DoNotOptimize(vector.Buffer());
            },
            [count] {
                std::vector<int> vector;
                for (unsigned i = 0; i < count; ++i)
                    vector.push_back((int)i);
                DoNotOptimize(vector.data());
            },
            "std::vector<int>"};
}

// The vectors live across batches, and each batch returns them to count elements. One operation is
// therefore an insert that shifts all count elements up and an erase that shifts them back. After
// the first insert the anchor has room for the extra element and no longer allocates.
BenchPair VectorInsertEraseFront(unsigned count)
{
    auto ours = std::make_shared<PODVector<int>>();
    for (unsigned i = 0; i < count; ++i)
        ours->Push((int)i);
    // Filled with zeros where the engine side holds 0, 1, 2 and so on. The values play no part,
    // since elements are only moved.
    auto anchor = std::make_shared<std::vector<int>>(count);
    return {"PODVector insert+erase front/" + std::to_string(count), 1,
            [ours] {
                ours->Insert(0, 7);
                ours->Erase(0);
            },
            [anchor] {
                anchor->insert(anchor->begin(), 7);
                anchor->erase(anchor->begin());
            },
            "std::vector<int>"};
}

// ---- Sort ----------------------------------------------------------------------------------------------------

// Both sides copy the unsorted keys before sorting them; the copy is a few percent of the sort at 1k.
BenchPair SortInts(unsigned count)
{
    auto keys = std::make_shared<std::vector<unsigned>>(RandomKeys(count));
    auto ours = std::make_shared<PODVector<unsigned>>(keys->data(), count);
    auto scratch = std::make_shared<PODVector<unsigned>>(*ours);
    // Made at full size here, so the assignment in each batch copies into existing storage and
    // allocates nothing.
    auto anchorScratch = std::make_shared<std::vector<unsigned>>(*keys);
    return {"Sort unsigned/" + std::to_string(count), count,
            [ours, scratch] {
                *scratch = *ours;
                Sort(scratch->Begin(), scratch->End());
                DoNotOptimize(scratch->Buffer());
            },
            [keys, anchorScratch] {
                *anchorScratch = *keys;
                std::sort(anchorScratch->begin(), anchorScratch->end());
                DoNotOptimize(anchorScratch->data());
            },
            "std::sort"};
}

// std::sort's own scheme (pivot moved to the front, unguarded Hoare partition, insertion pass unguarded behind the
// first 16) with the engine's fixed pivot rule in place of the median of three: the middle element, unless the
// first or the last is the median of the three while the middle one is the largest.
template <class T> void SortWithEnginePivot(T* first, T* last)
{
    // Ranges of 16 or fewer elements are left unsorted here; the insertion pass of the caller
    // finishes them. Called alone, this function does not sort.
    while (last - first > 16)
    {
        T* mid = first + (last - first) / 2;
        T* back = last - 1;
        T* pivot = mid;
        // With 5, 9, 3 as first, middle and last, the first is the median and becomes the pivot;
        // with 3, 9, 5 it is the last. With 5, 1, 9 the middle element is not the largest, so 1
        // stays the pivot although 5 is the median.
        if (*first < *mid && *back < *first)
            pivot = first;
        else if (*back < *mid && *first < *back)
            pivot = back;
        // The pivot waits at the front while the rest is partitioned, so both scans can compare
        // against *first without it moving.
        std::iter_swap(first, pivot);
        T* lo = first + 1;
        T* hi = last;
        for (;;)
        {
            // The comparison is strict, so both scans also stop at elements equal to the pivot and
            // swap them. Runs of equal keys are thus spread over both sides instead of piling up
            // on one.
            while (*lo < *first)
                ++lo;
            --hi;
            // This scan needs no bounds check: at the latest it stops at first, because the pivot
            // is not less than itself.
            while (*first < *hi)
                --hi;
            if (!(lo < hi))
                break;
            std::iter_swap(lo, hi);
            ++lo;
        }
        // Elements from lo on are not less than the pivot and those before it are not greater, so
        // lo - 1 is the pivot's final place. On a short example, 5 2 9 7 1 with pivot 5: 9 and 1
        // are swapped, the scans cross with lo at 7, and swapping 5 with 1 gives 1 2 5 7 9.
        std::iter_swap(first, lo - 1);
        // Recurses into the upper part and loops on the lower one. The pivot belongs to neither,
        // so the range shrinks on every pass.
        SortWithEnginePivot(lo, last);
        last = lo - 1;
    }
}

void SortSameRule(std::vector<unsigned>& values)
{
    SortWithEnginePivot(values.data(), values.data() + values.size());
    // Guarded insertion sort over the first 16 elements, or all of them if there are fewer. The
    // names with double underscores are internals of libstdc++, so this code builds only with that
    // library.
    std::__insertion_sort(values.begin(), values.begin() + std::min<size_t>(16, values.size()),
                          __gnu_cxx::__ops::__iter_less_iter());
    // Without a bounds check an element walks left until it meets one that is not greater. The
    // partitioning has left the smallest value among the first 16, already sorted to the front, so
    // that walk ends inside the array. Running this pass before the guarded one would break that.
    if (values.size() > 16)
        std::__unguarded_insertion_sort(values.begin() + 16, values.end(), __gnu_cxx::__ops::__iter_less_iter());
}

BenchPair SortIntsSameRule(unsigned count)
{
    BenchPair pair = SortInts(count);
    auto keys = std::make_shared<std::vector<unsigned>>(RandomKeys(count));
    auto scratch = std::make_shared<std::vector<unsigned>>(*keys);
    // A single untimed run while the pair is being built. If the result is out of order the
    // program exits with 1, so no ratio is reported against an anchor that does less than a full
    // sort.
    SortSameRule(*scratch);
    if (!std::is_sorted(scratch->begin(), scratch->end()))
    {
        fprintf(stderr, "the same-rule sort does not sort\n");
        exit(1);
    }
    pair.anchor = [keys, scratch] {
        *scratch = *keys;
        SortSameRule(*scratch);
        DoNotOptimize(scratch->data());
    };
    pair.anchorName = "same rule: std's scheme, engine pivot";
    return pair;
}

BenchPair SortStrings(unsigned count)
{
    std::vector<std::string> names = Names(count);
    // Names come out in counting order, so they are shuffled, with a fixed seed to give each run
    // the same input. Both sides are then filled from this one shuffled list.
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    auto source = std::make_shared<Vector<String>>();
    for (const std::string& name : names)
        source->Push(String(name.c_str()));
    // Every batch first assigns the unsorted strings over the sorted ones of the batch before.
    // That copy is timed on both sides; without it, later batches would sort sorted input.
    auto scratch = std::make_shared<Vector<String>>(*source);
    auto anchorSource = std::make_shared<std::vector<std::string>>(names);
    auto anchorScratch = std::make_shared<std::vector<std::string>>(names);
    return {"Sort String/" + std::to_string(count), count,
            [source, scratch] {
                *scratch = *source;
                Sort(scratch->Begin(), scratch->End());
                DoNotOptimize(scratch->Buffer());
            },
            [anchorSource, anchorScratch] {
                *anchorScratch = *anchorSource;
                std::sort(anchorScratch->begin(), anchorScratch->end());
                DoNotOptimize(anchorScratch->data());
            },
            "std::sort"};
}

// ---- HashMap -------------------------------------------------------------------------------------------------

struct StringKeyMaps
{
    // All three maps hold the same names with the same values, and the two key lists have the same
    // order, so each side looks up the same sequence. The keys are kept separately so that each
    // side searches with its own string type.
    HashMap<String, unsigned> ours;
    Vector<String> oursKeys;
    std::unordered_map<std::string, unsigned> anchor;
    std::unordered_map<std::string, unsigned, Sdbm65599> sameRule;
    std::vector<std::string> anchorKeys;
};

std::shared_ptr<StringKeyMaps> MakeStringKeyMaps(unsigned count)
{
    auto maps = std::make_shared<StringKeyMaps>();
    maps->anchorKeys = Names(count);
    // Must come before the inserts. std::unordered_map does not give buckets back when the limit
    // is raised later, so it would keep those grown at one node per bucket. At 4.0, 1000 names
    // need at least 250 buckets instead of 1000.
    maps->sameRule.max_load_factor(4.0f);
    for (unsigned i = 0; i < count; ++i)
    {
        maps->oursKeys.Push(String(maps->anchorKeys[i].c_str()));
        maps->ours[maps->oursKeys.Back()] = i;
        maps->anchor[maps->anchorKeys[i]] = i;
        maps->sameRule[maps->anchorKeys[i]] = i;
    }
    return maps;
}

// Shared by both lookup pairs, so their engine side is the same code. The closure holds its own
// reference to the maps, which keeps them alive after the function that built them returns.
Work OursStringLookup(std::shared_ptr<StringKeyMaps> maps)
{
    return [maps] {
        unsigned sum = 0;
        // Every key was inserted, so each search hits and the result is read without comparing it
        // to the end. Removing names from the map but not from the key list would break this.
        for (const String& key : maps->oursKeys)
            sum += maps->ours.Find(key)->second_;
        DoNotOptimize(sum);
    };
}

BenchPair HashMapStringLookup(unsigned count)
{
    auto maps = MakeStringKeyMaps(count);
    return {"HashMap<String> lookup/" + std::to_string(count), count, OursStringLookup(maps),
            [maps] {
                unsigned sum = 0;
                for (const std::string& key : maps->anchorKeys)
                    sum += maps->anchor.find(key)->second;
                DoNotOptimize(sum);
            },
            "std::unordered_map<std::string>"};
}

// Builds a second set of maps with the same contents as the plain lookup; only the map searched by
// the anchor differs.
BenchPair HashMapStringLookupSameRule(unsigned count)
{
    auto maps = MakeStringKeyMaps(count);
    return {"HashMap<String> lookup/" + std::to_string(count), count, OursStringLookup(maps),
            [maps] {
                unsigned sum = 0;
                for (const std::string& key : maps->anchorKeys)
                    sum += maps->sameRule.find(key)->second;
                DoNotOptimize(sum);
            },
            "same rule: 65599 hash, 4/bucket, no stored hash"};
}

// The map is created and destroyed inside the batch, so node allocation and bucket growth are
// timed too. One operation stands for an insert, a find and an erase of one key together.
BenchPair HashMapInsertFindErase(unsigned count)
{
    auto keys = std::make_shared<std::vector<unsigned>>(RandomKeys(count));
    return {"HashMap<unsigned> insert+find+erase/" + std::to_string(count), count,
            [keys] {
                HashMap<unsigned, unsigned> map;
                for (unsigned key : *keys)
                    map[key] = key;
                unsigned found = 0;
                // The comparison adds 1 for each hit. All keys are in the map at this point, so
                // the total ends at count; its purpose is to make the searches count as used.
                for (unsigned key : *keys)
                    found += map.Find(key) != map.End();
                for (unsigned key : *keys)
                    map.Erase(key);
                DoNotOptimize(found);
            },
            [keys] {
                std::unordered_map<unsigned, unsigned> map;
                for (unsigned key : *keys)
                    map[key] = key;
                unsigned found = 0;
                for (unsigned key : *keys)
                    found += map.find(key) != map.end();
                for (unsigned key : *keys)
                    map.erase(key);
                DoNotOptimize(found);
            },
            "std::unordered_map<unsigned>"};
}

// Filling the maps happens here, outside the timed closures, which only walk the entries and add
// up the values. The sum forces each value to be read and may wrap, which does no harm to unsigned
// numbers.
BenchPair HashMapIterate(unsigned count)
{
    auto ours = std::make_shared<HashMap<StringHash, unsigned>>();
    auto anchor = std::make_shared<std::unordered_map<unsigned, unsigned>>();
    for (unsigned key : RandomKeys(count))
    {
        (*ours)[StringHash(key)] = key;
        (*anchor)[key] = key;
    }
    return {"HashMap iterate/" + std::to_string(count), count,
            [ours] {
                unsigned sum = 0;
                for (HashMap<StringHash, unsigned>::ConstIterator i = ours->Begin(); i != ours->End(); ++i)
                    sum += i->second_;
                DoNotOptimize(sum);
            },
            [anchor] {
                unsigned sum = 0;
                for (const auto& pair : *anchor)
                    sum += pair.second;
                DoNotOptimize(sum);
            },
            "std::unordered_map<unsigned>"};
}

// ---- Other String work ---------------------------------------------------------------------------------------

BenchPair StringFind(unsigned length)
{
    // The text is length times 'a' followed by "needle", and the search is for "aaneedle". The
    // match therefore starts at length - 2, for 1048576 at 1048574. Each earlier position matches
    // "aa" and fails on the third character, so a search that stops at the first 'a' gains
    // nothing. length must be at least 2.
    auto ours = std::make_shared<String>(std::string(length, 'a').c_str());
    *ours += "needle";
    auto anchor = std::make_shared<std::string>(length, 'a');
    *anchor += "needle";
    return {"String find/" + std::to_string(length), length,
            [ours] {
                static const String needle("aaneedle");
                DoNotOptimize(ours->Find(needle));
            },
            [anchor] { DoNotOptimize(anchor->find("aaneedle")); }, "std::string"};
}

BenchPair StringFromFloat()
{
    return {"String from float", 1,
            [] {
                // The static carries over from batch to batch, so the numbers formatted run 0.1,
                // 1.35, 2.6 and so on instead of repeating one value. The anchor has its own
                // static with the same start and step, so both sides see the same series.
                static float value = 0.1f;
                String text(value);
                DoNotOptimize(text.CString());
                value += 1.25f;
            },
            [] {
                static float value = 0.1f;
                char buffer[128];
                // %g writes up to six significant digits and drops trailing zeros, so 0.1f prints
                // as 0.1. That is far below the 128 bytes of the buffer.
                snprintf(buffer, sizeof buffer, "%g", value);
                std::string text(buffer);
                DoNotOptimize(text.data());
                value += 1.25f;
            },
            "snprintf %g + std::string"};
}

BenchPair NameHash()
{
    auto names = std::make_shared<std::vector<std::string>>(Names(1024));
    return {"StringHash of a name", 1024,
            [names] {
                // Starts from a bare character pointer, so the end of the name has to be found
                // from its terminator, while std::hash gets the length with the std::string. The
                // 1024 names match the operation count given above; change both together.
                for (const std::string& name : *names)
                    DoNotOptimize(StringHash(name.c_str()).Value());
            },
            [names] {
                std::hash<std::string> hasher;
                for (const std::string& name : *names)
                    DoNotOptimize(hasher(name));
            },
            "std::hash<std::string>"};
}

}

int main(int argc, char** argv)
{
    // The entries hold functions, not finished pairs, so building this list creates no test data.
    // Keys and maps for an entry come into being when its function is called.
    PairList pairs = {
        {"StringAppend1k", [] { return StringAppend(1000); }},
        {"StringAppend1M", [] { return StringAppend(1000000); }},
        {"HashMapStringLookup1k", [] { return HashMapStringLookup(1000); }},
        {"HashMapStringLookupSameRule1k", [] { return HashMapStringLookupSameRule(1000); }},
        {"HashMapStringLookup100k", [] { return HashMapStringLookup(100000); }},
        {"HashMapStringLookupSameRule100k", [] { return HashMapStringLookupSameRule(100000); }},
        {"VectorPushString1k", [] { return VectorPushString(1000); }},
        {"VectorPushString100k", [] { return VectorPushString(100000); }},
        {"VectorPushStringSameRule100k", [] { return VectorPushStringSameRule(100000); }},
        {"SortInts1k", [] { return SortInts(1000); }},
        {"SortIntsSameRule1k", [] { return SortIntsSameRule(1000); }},
        {"SortInts1M", [] { return SortInts(1000000); }},
        {"SortStrings10k", [] { return SortStrings(10000); }},
        {"PODVectorPush1k", [] { return PODVectorPush(1000); }},
        {"PODVectorPush1M", [] { return PODVectorPush(1000000); }},
        {"VectorInsertEraseFront10k", [] { return VectorInsertEraseFront(10000); }},
        {"HashMapInsertFindErase1k", [] { return HashMapInsertFindErase(1000); }},
        {"HashMapInsertFindErase100k", [] { return HashMapInsertFindErase(100000); }},
        {"HashMapIterate100k", [] { return HashMapIterate(100000); }},
        {"StringFind1M", [] { return StringFind(1 << 20); }},
        {"StringFromFloat", [] { return StringFromFloat(); }},
        {"NameHash", [] { return NameHash(); }},
    };
    return RunPairs(argc, argv, pairs);
}
