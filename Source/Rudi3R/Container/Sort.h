#pragma once

#include "Rudi3R/Container/Iter.h"
#include "Rudi3R/Container/Swap.h"

namespace Rudi3R
{

/// Ranges of this many elements or fewer are left to the insertion pass.
static const int QUICKSORT_THRESHOLD = 16;

/// Orders two elements with their own < operator; the comparison of the operator forms of the sort.
template <class T> struct LessThan
{
    bool operator()(const T& lhs, const T& rhs) const { return lhs < rhs; }
};

/// First pass of Sort: partitions until every run of more than 16 elements is split into groups that are each
/// ordered before the next. compare(a, b) is true when a must come before b. Indices, not pointers, walk the range
/// so nothing points before its start.
template <class T, class U> void InitialQuickSort(RandomAccessIterator<T> begin, RandomAccessIterator<T> end, U compare)
{
    while (end - begin > QUICKSORT_THRESHOLD)
    {
        int count = end - begin;
        T* first = begin.ptr_;
        T* mid = first + count / 2;
        T* last = first + count - 1;
        T* pivot = mid;
        if (compare(*first, *mid) && compare(*last, *first))
            pivot = first;
        else if (compare(*last, *mid) && compare(*first, *last))
            pivot = last;

        T pivotValue = *pivot;
        int i = -1;
        int j = count;
        for (;;)
        {
            do
                --j;
            while (compare(pivotValue, first[j]));
            do
                ++i;
            while (compare(first[i], pivotValue));
            if (i < j)
                Swap(first[i], first[j]);
            else
                break;
        }

        InitialQuickSort(begin, begin + (j + 1), compare);
        begin = begin + (j + 1);
    }
}

/// Second pass of Sort: a strict insertion sort, so equal elements keep their order within it.
template <class T, class U> void InsertionSort(RandomAccessIterator<T> begin, RandomAccessIterator<T> end, U compare)
{
    int count = end - begin;
    T* first = begin.ptr_;
    for (int p = 1; p < count; ++p)
    {
        T temp = first[p];
        int q = p;
        while (q > 0 && compare(temp, first[q - 1]))
        {
            first[q] = first[q - 1];
            --q;
        }
        first[q] = temp;
    }
}

/// Sorts with a function that returns true when its first argument must come before its second. Not stable.
template <class T, class U> void Sort(RandomAccessIterator<T> begin, RandomAccessIterator<T> end, U compare)
{
    InitialQuickSort(begin, end, compare);
    InsertionSort(begin, end, compare);
}

/// The two passes and the sort with the elements' < operator.
template <class T> void InitialQuickSort(RandomAccessIterator<T> begin, RandomAccessIterator<T> end)
{
    InitialQuickSort(begin, end, LessThan<T>());
}
template <class T> void InsertionSort(RandomAccessIterator<T> begin, RandomAccessIterator<T> end)
{
    InsertionSort(begin, end, LessThan<T>());
}
/// Sorts with the elements' < operator. Not stable.
template <class T> void Sort(RandomAccessIterator<T> begin, RandomAccessIterator<T> end)
{
    Sort(begin, end, LessThan<T>());
}

}
