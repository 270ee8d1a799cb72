#pragma once

#include "Rudi3R/Container/Iter.h"
#include "Rudi3R/Container/Swap.h"

#include <utility>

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
/// ordered before the next. compare(a, b) is true when a must come before b.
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

        // Hoare partition: hi walks down from the end, lo up from the start, and out-of-place pairs are swapped.
        // Neither pointer leaves the range: the pivot value stops both scans.
        T pivotValue = *pivot;
        T* lo = first;
        T* hi = first + count;
        for (;;)
        {
            do
                --hi;
            while (compare(pivotValue, *hi));
            while (compare(*lo, pivotValue))
                ++lo;
            if (lo < hi)
            {
                Swap(*lo, *hi);
                ++lo;
            }
            else
                break;
        }

        RandomAccessIterator<T> split(hi + 1);
        InitialQuickSort(begin, split, compare);
        begin = split;
    }
}

/// Second pass of Sort: a strict insertion sort, so equal elements keep their order within it. An element that
/// belongs before the first one is moved there directly; any other stops its shift at the first element at the
/// latest, so the shifting loop needs no test for the start of the range (whatever the comparison function does).
template <class T, class U> void InsertionSort(RandomAccessIterator<T> begin, RandomAccessIterator<T> end, U compare)
{
    T* first = begin.ptr_;
    T* last = end.ptr_;
    if (first == last)
        return;
    for (T* p = first + 1; p < last; ++p)
    {
        // Elements with a cheap move (String) are moved rather than copied; the result is the same.
        T temp = std::move(*p);
        T* q = p;
        if (compare(temp, *first))
        {
            for (; q > first; --q)
                *q = std::move(*(q - 1));
        }
        else
        {
            while (compare(temp, *(q - 1)))
            {
                *q = std::move(*(q - 1));
                --q;
            }
        }
        *q = std::move(temp);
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
