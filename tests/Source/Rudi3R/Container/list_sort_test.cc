// List, SharedArrayPtr, Sort and the field-only swaps.
#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/List.h"
#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Container/Str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Rudi3R;

namespace
{

struct Counted
{
    static int live;
    int value;
    Counted() : value(0) { ++live; }
    Counted(int v) : value(v) { ++live; }
    Counted(const Counted& other) : value(other.value) { ++live; }
    Counted& operator=(const Counted& other) = default;
    ~Counted() { --live; }
    bool operator==(const Counted& other) const { return value == other.value; }
};
int Counted::live = 0;

std::vector<int> Values(const List<Counted>& list)
{
    std::vector<int> values;
    for (List<Counted>::ConstIterator i = list.Begin(); i != list.End(); ++i)
        values.push_back(i->value);
    return values;
}

}

TEST(ListTest, InsertEraseAndTeardown)
{
    {
        List<Counted> list;
        // The sentinel carries a value of its own.
        EXPECT_EQ(1, Counted::live);
        EXPECT_TRUE(list.Erase(list.End()) == list.End());

        list.Push(2);
        list.Push(3);
        list.PushFront(1);
        list.Insert(list.Find(3), 9);
        EXPECT_EQ((std::vector<int>{1, 2, 9, 3}), Values(list));
        EXPECT_EQ(4u, list.Size());

        List<Counted>::Iterator next = list.Erase(list.Find(9));
        EXPECT_EQ(3, next->value);
        list.PopFront();
        EXPECT_EQ((std::vector<int>{2, 3}), Values(list));
        EXPECT_EQ(2, list.Front().value);
        EXPECT_EQ(3, list.Back().value);
        list.PopBack();
        EXPECT_EQ((std::vector<int>{2}), Values(list));

        List<Counted> copy(list);
        copy.Push(4);
        EXPECT_FALSE(copy == list);
        copy = list;
        EXPECT_TRUE(copy == list);

        for (int i = 0; i < 50; ++i)
            list.Push(i);
        list.Clear();
        EXPECT_TRUE(list.Empty());
        EXPECT_TRUE(list.Begin() == list.End());
        list.Push(7);
        EXPECT_EQ((std::vector<int>{7}), Values(list));
    }
    EXPECT_EQ(0, Counted::live);
}

TEST(SharedArrayPtrTest, CountsAndRelease)
{
    Counted::live = 0;
    SharedArrayPtr<Counted> first(new Counted[4]);
    EXPECT_EQ(1, first.Refs());
    EXPECT_EQ(0, first.WeakRefs());
    SharedArrayPtr<Counted> second(first);
    EXPECT_EQ(2, first.Refs());
    second = first;
    EXPECT_EQ(2, first.Refs());

    WeakArrayPtr<Counted> weak(first);
    RefCount* record = first.RefCountPtr();
    second.Reset();
    first.ReleaseRef();
    EXPECT_TRUE(first.Null());
    // The array is gone with the last strong holder; the record waits for the weak one.
    EXPECT_EQ(0, Counted::live);
    EXPECT_TRUE(weak.Expired());
    EXPECT_EQ(nullptr, weak.Get());
    EXPECT_EQ(-1, record->refs_);
    EXPECT_EQ(1, record->weakRefs_);
    weak.Reset();

    SharedArrayPtr<unsigned char> bytes(new unsigned char[8]);
    bytes = new unsigned char[16];
    EXPECT_EQ(1, bytes.Refs());
    SharedArrayPtr<unsigned char> none;
    bytes = none;
    EXPECT_TRUE(bytes.Null());
    EXPECT_EQ(0, bytes.Refs());
}

TEST(SortTest, MatchesStdSortOnRandomAndAdversarialInput)
{
    std::mt19937 random(1234);
    for (int size = 0; size <= 300; size += (size < 40 ? 1 : 37))
    {
        for (int modulus : {3, 1000000})
        {
            PODVector<int> values;
            std::vector<int> reference;
            for (int i = 0; i < size; ++i)
            {
                int value = (int)(random() % modulus);
                values.Push(value);
                reference.push_back(value);
            }
            Sort(values.Begin(), values.End());
            std::sort(reference.begin(), reference.end());
            ASSERT_EQ(reference, std::vector<int>(values.Begin().ptr_, values.End().ptr_)) << size;

            Sort(values.Begin(), values.End(), [](int a, int b) { return a > b; });
            std::reverse(reference.begin(), reference.end());
            ASSERT_EQ(reference, std::vector<int>(values.Begin().ptr_, values.End().ptr_)) << size;
        }
    }

    // Sorted, reversed and all-equal runs terminate and come out ordered.
    PODVector<int> equal;
    for (int i = 0; i < 1000; ++i)
        equal.Push(5);
    Sort(equal.Begin(), equal.End());
    EXPECT_EQ(1000u, equal.Size());
    PODVector<int> reversed;
    for (int i = 1000; i > 0; --i)
        reversed.Push(i);
    Sort(reversed.Begin(), reversed.End());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(i + 1, reversed[i]);
}

TEST(SortTest, QuickPassLeavesRunsOfSixteenToTheInsertionPass)
{
    PODVector<int> sixteen;
    for (int i = 16; i > 0; --i)
        sixteen.Push(i);
    PODVector<int> before(sixteen);
    InitialQuickSort(sixteen.Begin(), sixteen.End());
    EXPECT_TRUE(before == sixteen);

    PODVector<int> seventeen;
    for (int i = 17; i > 0; --i)
        seventeen.Push(i);
    before = seventeen;
    InitialQuickSort(seventeen.Begin(), seventeen.End());
    EXPECT_FALSE(before == seventeen);
    InsertionSort(seventeen.Begin(), seventeen.End());
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(i + 1, seventeen[i]);
}

TEST(SortTest, StringsSortByBytes)
{
    Vector<String> strings = {"b", "B", "a", "ab", "\xC3\xA9", "A", "", "abc", "Z", "z", "~", "0"};
    Sort(strings.Begin(), strings.End());
    EXPECT_EQ(String("|0|A|B|Z|a|ab|abc|b|z|~|\xC3\xA9"), String::Joined(strings, "|"));
}

TEST(SwapTest, ContainersExchangeFieldsOnly)
{
    Vector<String> a = {"1", "2"};
    Vector<String> b = {"3"};
    String* aBuffer = a.Buffer();
    a.Swap(b);
    EXPECT_EQ(aBuffer, b.Buffer());
    EXPECT_EQ(1u, a.Size());

    HashMap<int, int> x;
    x[1] = 1;
    HashMap<int, int> y;
    int* value = &x[1];
    Swap(static_cast<HashBase&>(x), static_cast<HashBase&>(y));
    EXPECT_EQ(value, &y[1]);
    EXPECT_EQ(0u, x.Size());

    String s("first string on the heap");
    String t("t");
    const char* sBuffer = s.CString();
    Swap(s, t);
    EXPECT_EQ(sBuffer, t.CString());
    EXPECT_EQ(String("t"), s);

    List<int> l1;
    l1.Push(1);
    List<int> l2;
    Swap(static_cast<ListBase&>(l1), static_cast<ListBase&>(l2));
    EXPECT_EQ(1u, l2.Size());
    EXPECT_TRUE(l1.Empty());
}

// Distances that are NaN make `<` no ordering at all; the engine sorts such lists (drawables by distance), so the
// sort must still stay inside the range and only permute it.
TEST(SortTest, ComparisonsThatAreNoOrderStayInsideTheRange)
{
    std::mt19937 random(5);
    for (int size : {2, 17, 40, 333})
    {
        PODVector<float> values;
        for (int i = 0; i < size; ++i)
            values.Push(random() % 5 ? (float)(random() % 100) : NAN);
        std::vector<float> before(values.Begin().ptr_, values.End().ptr_);
        Sort(values.Begin(), values.End());
        std::vector<float> after(values.Begin().ptr_, values.End().ptr_);
        auto bits = [](std::vector<float> v) {
            std::vector<unsigned> out;
            for (float f : v)
            {
                unsigned u;
                memcpy(&u, &f, 4);
                out.push_back(u);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(bits(before), bits(after)) << size;
    }

    // Sorting Strings moves them between slots; every text must survive whole.
    Vector<String> names;
    std::vector<std::string> reference;
    for (int i = 0; i < 300; ++i)
    {
        std::string name = "Textures/Mask" + std::to_string(random() % 1000) + std::string(random() % 40, 'x');
        names.Push(String(name.c_str()));
        reference.push_back(name);
    }
    Sort(names.Begin(), names.End());
    std::sort(reference.begin(), reference.end());
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(reference[i], std::string(names[i].CString())) << i;
}
