// Growth rules, element lifetimes and the aliasing and overflow guards of Vector and PODVector.
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

using namespace Rudi3R;

namespace
{

// Counts live instances so that growth, insertion and erasure can be checked to leave every element constructed
// exactly once.
struct Tracked
{
    // Shared by all instances, so a test can rely on it only if earlier ones brought it back to 0.
    static int live;
    int value;
    // The value -1 marks elements that were default-constructed, for example by Resize.
    Tracked() : value(-1) { ++live; }
    Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    // Leaves the count alone: assignment needs an object that already lives, so assigning into raw
    // storage would show up as a wrong count.
    Tracked& operator=(const Tracked& other)
    {
        value = other.value;
        return *this;
    }
    ~Tracked() { --live; }
    bool operator==(const Tracked& other) const { return value == other.value; }
};
int Tracked::live = 0;

// Records the capacity after every push, repeats included. The element is built from the index
// through ValueType, so one template serves both containers.
template <class V> std::vector<unsigned> CapacitiesAfterPushes(unsigned count)
{
    V vector;
    std::vector<unsigned> capacities;
    for (unsigned i = 0; i < count; ++i)
    {
        vector.Push(typename V::ValueType(i));
        capacities.push_back(vector.Capacity());
    }
    return capacities;
}

template <class V> std::vector<int> Values(const V& vector)
{
    std::vector<int> values;
    for (unsigned i = 0; i < vector.Size(); ++i)
        values.push_back((int)vector[i]);
    return values;
}

// Tracked has no conversion to int, so it needs this overload, which is preferred to the template
// for the same argument.
std::vector<int> Values(const Vector<Tracked>& vector)
{
    std::vector<int> values;
    for (unsigned i = 0; i < vector.Size(); ++i)
        values.push_back(vector[i].value);
    return values;
}

}

TEST(VectorTest, PushGrowsByHalfAgainFromTheExactFirstSize)
{
    // Half is rounded up: 1+1=2, 2+1=3, 3+2=5, 5+3=8, 8+4=12. Unlike String there is no minimum,
    // so the first push allocates a single element.
    const std::vector<unsigned> expected = {1, 2, 3, 5, 5, 8, 8, 8, 12};
    EXPECT_EQ(expected, CapacitiesAfterPushes<Vector<Tracked>>(9));
    EXPECT_EQ(expected, CapacitiesAfterPushes<PODVector<int>>(9));

    // The distinct capacities of a long run of pushes.
    std::vector<unsigned> distinct;
    for (unsigned capacity : CapacitiesAfterPushes<PODVector<int>>(140))
    {
        if (distinct.empty() || distinct.back() != capacity)
            distinct.push_back(capacity);
    }
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 5, 8, 12, 18, 27, 41, 62, 93, 140}), distinct);
    EXPECT_EQ(0, Tracked::live);
}

TEST(VectorTest, ResizeReserveCopyAndAssignCapacities)
{
    Vector<String> vector;
    // The first allocation is exact; the next one, for 11, takes half again of 10 and gets 15.
    vector.Resize(10);
    EXPECT_EQ(10u, vector.Capacity());
    vector.Resize(11);
    EXPECT_EQ(15u, vector.Capacity());

    // Shrinking and growing back within the capacity keeps the same storage.
    String* storage = vector.Buffer();
    vector.Resize(0);
    vector.Resize(11);
    EXPECT_EQ(storage, vector.Buffer());
    EXPECT_EQ(15u, vector.Capacity());

    // Reserve cannot go below the size, so 3 is raised to the 11 elements while the spare 4 are
    // given up.
    vector.Reserve(3);
    EXPECT_EQ(11u, vector.Capacity());
    storage = vector.Buffer();
    // Asking for the present capacity must not reallocate, so the pointer stays the same.
    vector.Reserve(11);
    EXPECT_EQ(storage, vector.Buffer());

    PODVector<int> empty;
    empty.Reserve(8);
    EXPECT_NE(nullptr, empty.Buffer());
    // With no elements, reserving 0 frees the storage and leaves a null buffer.
    empty.Reserve(0);
    EXPECT_EQ(0u, empty.Capacity());
    EXPECT_EQ(nullptr, empty.Buffer());

    Vector<String> twelve;
    twelve.Reserve(12);
    twelve.Resize(5);
    // A copy is sized to the 5 elements, not to the 12 reserved in the source.
    Vector<String> copy(twelve);
    EXPECT_EQ(5u, copy.Capacity());

    Vector<String> three(3);
    Vector<String> capacityTwo(2);
    capacityTwo = three;
    EXPECT_EQ(3u, capacityTwo.Capacity());
    Vector<String> capacityEight;
    capacityEight.Reserve(8);
    // Assignment reuses storage that is large enough, so the capacity stays 8 although the size
    // becomes 3.
    capacityEight = three;
    EXPECT_EQ(8u, capacityEight.Capacity());
    EXPECT_EQ(3u, capacityEight.Size());

    PODVector<int> podEight;
    podEight.Reserve(8);
    PODVector<int> podThree = {1, 2, 3};
    podEight = podThree;
    EXPECT_EQ(8u, podEight.Capacity());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Values(podEight));
}

TEST(VectorTest, GrowthInsertAndEraseKeepEveryElementConstructedOnce)
{
    {
        Vector<Tracked> vector;
        for (int i = 0; i < 20; ++i)
            vector.Push(Tracked(i));
        // The temporaries passed to Push are gone by now, so only the 20 stored elements may
        // count, in spite of several reallocations.
        EXPECT_EQ(20, Tracked::live);

        vector.Insert(0, Tracked(100));
        // An index past the end appends, as with String.
        vector.Insert(500, Tracked(200));
        EXPECT_EQ(22, Tracked::live);
        EXPECT_EQ(100, vector.Front().value);
        EXPECT_EQ(200, vector.Back().value);

        // Erasing element 0 shifts the others down in order and returns an iterator at the same index.
        Vector<Tracked>::Iterator it = vector.Erase(vector.Begin());
        EXPECT_EQ(0, it->value);
        EXPECT_EQ(21, Tracked::live);
        EXPECT_EQ(vector.End(), vector.Erase(vector.End()));
        // With 21 elements, Begin() + 21 is End itself, and erasing there does nothing.
        EXPECT_EQ(vector.End(), vector.Erase(vector.Begin() + 21));
        EXPECT_EQ(21u, vector.Size());

        // Erasing the last element returns End.
        EXPECT_EQ(vector.End(), vector.Erase(vector.Begin() + 20));
        // Elements are matched with operator==. The second call finds no other 5 and reports it.
        EXPECT_TRUE(vector.Remove(Tracked(5)));
        EXPECT_FALSE(vector.Remove(Tracked(5)));
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), Values(vector));
        EXPECT_EQ(19, Tracked::live);

        // 2 plus 100 exceeds the 19 elements, so the whole request is ignored instead of being cut
        // to the end.
        vector.Erase(2, 100);
        EXPECT_EQ(19u, vector.Size());
        vector.Erase(2, 3);
        EXPECT_EQ((std::vector<int>{0, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), Values(vector));

        // Four elements are added to the 16 present, default-constructed with the value -1.
        vector.Resize(20);
        EXPECT_EQ(-1, vector.Back().value);
        EXPECT_EQ(20, Tracked::live);
        vector.Clear();
        EXPECT_EQ(0, Tracked::live);
    }
    EXPECT_EQ(0, Tracked::live);
}

// A reallocation leaves each string as its copy would: the same text (embedded zero bytes too), a buffer sized to
// the text (at least 8 bytes), and no buffer at all for an empty one, whatever capacity the original had.
TEST(VectorTest, GrowthLeavesStringsAsTheirCopies)
{
    struct Case
    {
        const char* text;
        unsigned length;
        unsigned reserve; // shapes the original's buffer: 0 leaves it as assigned
        bool clear;
        unsigned copiedCapacity;
    };
    // The copied capacity is the length plus the terminator, but at least 8: 34 gives 35, 7 gives
    // 8, 8 gives 9. An empty text gives 0 even when the original still owns a buffer after Clear.
    const std::vector<Case> cases = {
        {"a string sized exactly to its text", 34, 0, false, 35},
        {"abc", 3, 0, false, 8},
        {"", 0, 0, false, 0},
        {"abc", 3, 40, false, 8},
        {"some text", 9, 0, true, 0},
        {"ab\0cd", 5, 0, false, 8},
        {"1234567", 7, 0, false, 8},
        {"12345678", 8, 0, false, 9},
        {"twelve bytes", 12, 64, false, 13},
    };
    // Sized up front, so filling the strings below does not move them and only the growth under
    // test does.
    Vector<String> vector((unsigned)cases.size());
    for (unsigned i = 0; i < cases.size(); ++i)
    {
        const Case& item = cases[i];
        String& original = vector[i];
        original.Append(item.text, item.length);
        if (item.reserve)
            original.Reserve(item.reserve);
        if (item.clear)
            original.Clear();
    }
    // Confirms that these originals do differ from a copy before the growth; otherwise the later
    // capacity checks would prove nothing.
    EXPECT_EQ(40u, vector[3].Capacity());
    EXPECT_NE(0u, vector[4].Capacity());
    // Both ways of growing are run: Reserve to 100, then Resize to 200, which exceeds that and
    // reallocates again.
    for (unsigned round = 0; round < 2; ++round)
    {
        if (round == 0)
            vector.Reserve(100);
        else
            vector.Resize(200);
        for (unsigned i = 0; i < cases.size(); ++i)
        {
            unsigned length = cases[i].clear ? 0 : cases[i].length;
            EXPECT_EQ(length, vector[i].Length()) << i;
            // memcmp looks past embedded zeros, so the "cd" behind the zero byte must have
            // survived too.
            EXPECT_EQ(0, memcmp(cases[i].text, vector[i].CString(), length)) << i;
            EXPECT_EQ(0, vector[i].CString()[length]) << i;
            EXPECT_EQ(cases[i].copiedCapacity, vector[i].Capacity()) << i;
        }
    }
}

// Pushing or inserting an element of the same vector while it reallocates must copy the element before the old
// storage goes (the sanitizer run reports any read of freed memory here).
TEST(VectorTest, ValueFromTheSameVectorSurvivesReallocation)
{
    Vector<String> strings;
    // The first push leaves a capacity of 1, so the very next one has to reallocate while its
    // argument lies in the old storage.
    strings.Push("a long enough string to live on the heap");
    for (int i = 0; i < 12; ++i)
    {
        strings.Push(strings[0]);
        // Inserting at the front also shifts the elements, so the referenced last string moves
        // even when the storage is large enough.
        strings.Insert(0, strings.Back());
    }
    for (unsigned i = 0; i < strings.Size(); ++i)
        EXPECT_EQ(String("a long enough string to live on the heap"), strings[i]);

    Vector<String> doubled;
    doubled.Push("x");
    doubled.Push("y");
    // Doubles "x y" to "x y x y". Inserting that whole list at 1 then splits the source around the
    // gap: x, then x y x y, then y x y.
    doubled.Push(doubled);
    doubled.Insert(1, doubled);
    EXPECT_EQ(String("x x y x y y x y"), String::Joined(doubled, " "));

    PODVector<int> ints = {7};
    for (int i = 0; i < 10; ++i)
        ints.Push(ints[0]);
    ints.Insert(0, ints.Back());
    EXPECT_EQ(12u, ints.Size());
    EXPECT_EQ(7, ints.Front());

    PODVector<int> pair = {1, 2};
    pair.Push(pair);
    pair.Insert(1, pair);
    EXPECT_EQ((std::vector<int>{1, 1, 2, 1, 2, 2, 1, 2}), Values(pair));
    PODVector<int> other = {8, 9};
    pair.Insert(100, other);
    pair.Push(other);
    EXPECT_EQ((std::vector<int>{1, 1, 2, 1, 2, 2, 1, 2, 8, 9, 8, 9}), Values(pair));

    Vector<String> self = {"p", "q"};
    // Self-assignment must not drop the elements before they are copied.
    self = self;
    EXPECT_EQ(2u, self.Size());
    PODVector<int> selfPod = {1, 2};
    selfPod = selfPod;
    EXPECT_EQ((std::vector<int>{1, 2}), Values(selfPod));
}

TEST(VectorTest, PODVectorMovesBytesInOrder)
{
    PODVector<int> vector;
    // Six pushes take the capacity through 1, 2, 3, 5 and 8, and the later erasures do not reduce
    // it.
    for (int i = 0; i < 6; ++i)
        vector.Push(i);
    vector.Erase(vector.Begin());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Values(vector));
    vector.Erase(vector.Begin() + 4);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Values(vector));
    vector.Insert(2, 9);
    vector.Insert(99, 10);
    EXPECT_EQ((std::vector<int>{1, 2, 9, 3, 4, 10}), Values(vector));
    EXPECT_TRUE(vector.Contains(9));
    EXPECT_EQ(2u, vector.IndexOf(9));
    // A miss is reported as the size, an index no element has.
    EXPECT_EQ(vector.Size(), vector.IndexOf(42));
    EXPECT_EQ(8u, vector.Capacity());
}

// Sizes whose byte count no longer fits the 32-bit arithmetic fail like an exhausted heap, never with a short
// buffer.
TEST(VectorTest, StorageOf4GiBOrMoreFailsAsAnAllocationFailure)
{
    // With eight-byte elements, 0x20000000 of them take exactly 2^32 bytes and 0x40000000 take
    // 2^33; both wrap to 0 in 32 bits.
    PODVector<uint64_t> huge;
    EXPECT_THROW(huge.Reserve(0x20000000u), std::bad_alloc);
    EXPECT_THROW(huge.Resize(0x40000000u), std::bad_alloc);
    // The failed calls must leave the vector as it was, without a capacity it has no storage for.
    EXPECT_EQ(0u, huge.Capacity());
    EXPECT_EQ(0u, huge.Size());

    // Half again of 0xf0000000 does not fit 32 bits, so the result is the size asked for and not a
    // wrapped, smaller number.
    EXPECT_EQ(0xf0000001u, VectorBase::GrowCapacity(0xf0000000u, 0xf0000001u));
    EXPECT_EQ(15u, VectorBase::GrowCapacity(10, 11));
    EXPECT_EQ(7u, VectorBase::GrowCapacity(0, 7));
}
