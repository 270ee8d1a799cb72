// Bucket growth, insertion order, node reuse and key hashes of HashMap and HashSet, and the node allocator.
#include "Rudi3R/Container/Allocator.h"
#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Math/StringHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

template <class M> std::vector<std::string> KeysInOrder(const M& map)
{
    std::vector<std::string> keys;
    for (typename M::ConstIterator i = map.Begin(); i != map.End(); ++i)
        keys.push_back(i->first_.CString());
    return keys;
}

template <class T> std::vector<unsigned> BucketsAfterEachInsert(unsigned count)
{
    T container;
    std::vector<unsigned> buckets;
    for (unsigned i = 0; i < count; ++i)
    {
        container.Insert(i * 7919u);
        buckets.push_back(container.NumBuckets());
    }
    return buckets;
}

}

TEST(HashMapTest, BucketsDoubleWhenSizeExceedsFourPerBucket)
{
    for (const std::vector<unsigned>& buckets : {BucketsAfterEachInsert<HashSet<unsigned>>(129)})
    {
        EXPECT_EQ(8u, buckets[0]);
        EXPECT_EQ(8u, buckets[31]);
        EXPECT_EQ(16u, buckets[32]);
        EXPECT_EQ(16u, buckets[63]);
        EXPECT_EQ(32u, buckets[64]);
        EXPECT_EQ(32u, buckets[127]);
        EXPECT_EQ(64u, buckets[128]);
    }

    HashMap<unsigned, int> map;
    EXPECT_EQ(0u, map.NumBuckets());
    EXPECT_TRUE(map.Find(5) == map.End());
    EXPECT_FALSE(map.Contains(5));
    EXPECT_FALSE(map.Erase(5u));
    EXPECT_EQ(0u, map.NumBuckets());
    EXPECT_TRUE(map.Begin() == map.End());
    for (unsigned i = 0; i < 65; ++i)
        map[i] = (int)i;
    EXPECT_EQ(32u, map.NumBuckets());

    // Neither erasing nor clearing gives buckets back.
    for (unsigned i = 0; i < 60; ++i)
        map.Erase(i);
    EXPECT_EQ(32u, map.NumBuckets());
    map.Clear();
    EXPECT_EQ(32u, map.NumBuckets());
    EXPECT_TRUE(map.Begin() == map.End());
    EXPECT_EQ(0u, map.Size());
    map[3] = 4;
    EXPECT_EQ(4, map[3]);
    EXPECT_EQ(1u, map.Size());
}

TEST(HashMapTest, IterationFollowsFirstInsertion)
{
    HashMap<String, int> map;
    map["c"] = 1;
    map["a"] = 2;
    map.Insert(MakePair(String("b"), 3));
    EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), KeysInOrder(map));

    // Overwriting keeps the element's place, whichever way it is done.
    map["c"] = 10;
    map.Insert(MakePair(String("a"), 20));
    map.InsertNode("b", 30);
    EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), KeysInOrder(map));
    EXPECT_EQ(3u, map.Size());
    EXPECT_EQ(10, map["c"]);
    EXPECT_EQ(20, map["a"]);

    // operator[] on a missing key appends a default value.
    EXPECT_EQ(0, map["d"]);
    EXPECT_EQ(4u, map.Size());

    // Erasing and inserting again moves a key to the end.
    EXPECT_TRUE(map.Erase("c"));
    map["c"] = 5;
    EXPECT_EQ((std::vector<std::string>{"a", "b", "d", "c"}), KeysInOrder(map));

    Vector<String> keys = map.Keys();
    EXPECT_EQ(4u, keys.Size());
    EXPECT_EQ(4u, keys.Capacity());
    EXPECT_EQ(String("a"), keys[0]);
    Vector<int> values = map.Values();
    EXPECT_EQ(4u, values.Capacity());
    EXPECT_EQ(5, values[3]);

    HashSet<String> set;
    set.Insert("x");
    set.Insert("y");
    HashSet<String>::Iterator existing = set.Insert("x");
    EXPECT_EQ(String("x"), *existing);
    EXPECT_EQ(2u, set.Size());
    EXPECT_EQ(String("x"), set.Front());
    EXPECT_EQ(String("y"), set.Back());
}

TEST(HashMapTest, EraseByIteratorReturnsTheFollowingElement)
{
    HashMap<int, int> map;
    map[1] = 1;
    map[2] = 2;
    map[3] = 3;
    HashMap<int, int>::Iterator second = map.Find(2);
    HashMap<int, int>::Iterator next = map.Erase(second);
    ASSERT_TRUE(next != map.End());
    EXPECT_EQ(3, next->first_);
    EXPECT_TRUE(map.Erase(next) == map.End());
    EXPECT_TRUE(map.Erase(map.End()) == map.End());
    EXPECT_EQ(1u, map.Size());
    EXPECT_EQ(1, map.Begin()->first_);

    // Erasing while iterating continues from the returned iterator.
    for (int i = 0; i < 100; ++i)
        map[i] = i;
    for (HashMap<int, int>::Iterator i = map.Begin(); i != map.End();)
    {
        if (i->second_ % 3)
            i = map.Erase(i);
        else
            ++i;
    }
    EXPECT_EQ(34u, map.Size());
    int expected = 0;
    for (HashMap<int, int>::Iterator i = map.Begin(); i != map.End(); ++i, expected += 3)
        EXPECT_EQ(expected, i->first_);
}

TEST(HashMapTest, CopiesKeepTheOrderAndGrowTheirOwnBuckets)
{
    HashMap<StringHash, String> map;
    for (int i = 0; i < 40; ++i)
        map[StringHash(String(i))] = String(i);
    HashMap<StringHash, String> copy(map);
    EXPECT_EQ(16u, copy.NumBuckets());
    EXPECT_TRUE(copy == map);
    EXPECT_TRUE(copy.Keys() == map.Keys());

    // A copy's bucket count is the one its size reaches from 8, not the source's.
    HashMap<int, int> grown;
    for (int i = 0; i < 200; ++i)
        grown[i] = i;
    for (int i = 0; i < 190; ++i)
        grown.Erase(i);
    EXPECT_EQ(64u, grown.NumBuckets());
    HashMap<int, int> small(grown);
    EXPECT_EQ(8u, small.NumBuckets());
    EXPECT_EQ(10u, small.Size());

    HashMap<int, int> empty;
    HashMap<int, int> emptyCopy(empty);
    EXPECT_EQ(0u, emptyCopy.NumBuckets());

    // Assignment clears and refills, and keeps its own (larger) bucket array.
    grown = small;
    EXPECT_EQ(64u, grown.NumBuckets());
    EXPECT_TRUE(grown == small);
    grown = grown;
    EXPECT_EQ(10u, grown.Size());

    HashMap<int, int> other;
    other[195] = 195;
    EXPECT_FALSE(other == small);
    small[1000] = 1;
    EXPECT_FALSE(grown == small);
}

TEST(HashMapTest, NodesStayPutAndFreedNodesAreReusedFirst)
{
    HashMap<int, String> map;
    map[0] = "zero";
    String* zero = &map[0];
    for (int i = 1; i < 1000; ++i)
        map[i] = String(i);
    EXPECT_EQ(zero, &map[0]);
    EXPECT_EQ(String("zero"), *zero);

    String* value500 = &map[500];
    String* value7 = &map[7];
    map.Erase(500);
    map.Erase(7);
    EXPECT_EQ(value7, &map[2000]);
    EXPECT_EQ(value500, &map[2001]);

    HashSet<const char*> pointers;
    static const char text[] = "same text";
    std::string otherCopy = text;
    pointers.Insert(text);
    EXPECT_FALSE(pointers.Contains(otherCopy.c_str()));
    EXPECT_TRUE(pointers.Contains(text));
}

TEST(HashMapTest, KeyHashes)
{
    EXPECT_EQ(3u, MakeHash(4294967298LL));
    EXPECT_EQ(3u, MakeHash(4294967298ULL));
    EXPECT_EQ(7u, MakeHash(7));
    EXPECT_EQ(0xffffffffu, MakeHash(-1));
    EXPECT_EQ(0x400u, MakeHash(reinterpret_cast<int*>(0x1000)));
    EXPECT_EQ(0x1000u, MakeHash(reinterpret_cast<const char*>(0x1000)));
    EXPECT_EQ(97u, String("a").ToHash());
    EXPECT_EQ(6363201u, String("ab").ToHash());
    EXPECT_EQ(807794786u, String("abc").ToHash());
    EXPECT_EQ(4294967273u, String("\xE9").ToHash());
    EXPECT_EQ(0u, String().ToHash());
    EXPECT_EQ(807794786u, MakeHash(StringHash("ABC")));
    EXPECT_EQ((6363201u & 0xffffu) | (7u << 16), MakePair(String("ab"), 7).ToHash());
}

TEST(AllocatorTest, BlocksGrowByHalfTheTotalAndFreedNodesComeBackFirst)
{
    AllocatorBlock* allocator = AllocatorInitialize(24, 1);
    std::vector<void*> nodes;
    for (int i = 0; i < 27; ++i)
    {
        void* node = AllocatorReserve(allocator);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(0u, reinterpret_cast<size_t>(node) % 16);
        nodes.push_back(node);
    }
    EXPECT_EQ(27u, allocator->capacity_);
    // Later blocks are linked right behind the first one, so the chain lists them newest first.
    std::vector<unsigned> blocks;
    for (AllocatorBlock* block = allocator->next_; block; block = block->next_)
        blocks.insert(blocks.begin(), block->capacity_);
    EXPECT_EQ((std::vector<unsigned>{1, 1, 2, 3, 4, 6, 9}), blocks);
    EXPECT_EQ(nullptr, allocator->free_);

    AllocatorFree(allocator, nodes[3]);
    AllocatorFree(allocator, nodes[10]);
    EXPECT_EQ(nodes[10], AllocatorReserve(allocator));
    EXPECT_EQ(nodes[3], AllocatorReserve(allocator));

    EXPECT_EQ(nullptr, AllocatorReserve(nullptr));
    AllocatorFree(nullptr, nodes[0]);
    AllocatorFree(allocator, nullptr);
    AllocatorUninitialize(allocator);

    AllocatorBlock* zero = AllocatorInitialize(8, 0);
    EXPECT_EQ(1u, zero->capacity_);
    AllocatorUninitialize(zero);
}
