/*
 * Wraps a raw element pointer in two iterator types, one giving writable access and one giving
 * const access. Stepping, offsets, differences and ordering are plain pointer arithmetic: nothing
 * is checked against the bounds of the buffer, and an iterator is good only while that buffer
 * stays where it is. A writable iterator converts to the const form, but not the reverse.
 */
#pragma once

namespace Rudi3R
{

/// Iterator of Vector, PODVector and String: a wrapped element pointer.
template <class T> struct RandomAccessIterator
{
    // Points at nothing, so it must be assigned before it is dereferenced.
    RandomAccessIterator() : ptr_(nullptr) {}
    explicit RandomAccessIterator(T* ptr) : ptr_(ptr) {}

    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    RandomAccessIterator<T>& operator++() { ++ptr_; return *this; }
    // The copy is taken before the step, so the caller gets the old position while this iterator
    // moves on.
    RandomAccessIterator<T> operator++(int) { RandomAccessIterator<T> it = *this; ++ptr_; return it; }
    RandomAccessIterator<T>& operator--() { --ptr_; return *this; }
    RandomAccessIterator<T> operator--(int) { RandomAccessIterator<T> it = *this; --ptr_; return it; }
    RandomAccessIterator<T>& operator+=(int value) { ptr_ += value; return *this; }
    RandomAccessIterator<T>& operator-=(int value) { ptr_ -= value; return *this; }
    RandomAccessIterator<T> operator+(int value) const { return RandomAccessIterator<T>(ptr_ + value); }
    RandomAccessIterator<T> operator-(int value) const { return RandomAccessIterator<T>(ptr_ - value); }
    // Counts elements, not bytes. Both iterators must point into the same buffer, and the distance
    // has to fit an int. From element 3 to element 20 the result is 17, which InitialQuickSort
    // would still partition because it exceeds its threshold of 16.
    int operator-(const RandomAccessIterator& rhs) const { return (int)(ptr_ - rhs.ptr_); }
    bool operator==(const RandomAccessIterator& rhs) const { return ptr_ == rhs.ptr_; }
    bool operator!=(const RandomAccessIterator& rhs) const { return ptr_ != rhs.ptr_; }
    bool operator<(const RandomAccessIterator& rhs) const { return ptr_ < rhs.ptr_; }
    bool operator>(const RandomAccessIterator& rhs) const { return ptr_ > rhs.ptr_; }
    bool operator<=(const RandomAccessIterator& rhs) const { return ptr_ <= rhs.ptr_; }
    bool operator>=(const RandomAccessIterator& rhs) const { return ptr_ >= rhs.ptr_; }

    // Public because the const form's converting constructor and the sort passes read the raw
    // pointer directly.
    T* ptr_;
};

/// Read-only form of RandomAccessIterator.
template <class T> struct RandomAccessConstIterator
{
    RandomAccessConstIterator() : ptr_(nullptr) {}
    explicit RandomAccessConstIterator(const T* ptr) : ptr_(ptr) {}
    // Left implicit so that a writable iterator can be passed or compared where a const one is
    // expected.
    RandomAccessConstIterator(const RandomAccessIterator<T>& rhs) : ptr_(rhs.ptr_) {}

    const T* operator->() const { return ptr_; }
    const T& operator*() const { return *ptr_; }
    RandomAccessConstIterator<T>& operator++() { ++ptr_; return *this; }
    RandomAccessConstIterator<T> operator++(int) { RandomAccessConstIterator<T> it = *this; ++ptr_; return it; }
    RandomAccessConstIterator<T>& operator--() { --ptr_; return *this; }
    RandomAccessConstIterator<T> operator--(int) { RandomAccessConstIterator<T> it = *this; --ptr_; return it; }
    RandomAccessConstIterator<T>& operator+=(int value) { ptr_ += value; return *this; }
    RandomAccessConstIterator<T>& operator-=(int value) { ptr_ -= value; return *this; }
    RandomAccessConstIterator<T> operator+(int value) const { return RandomAccessConstIterator<T>(ptr_ + value); }
    RandomAccessConstIterator<T> operator-(int value) const { return RandomAccessConstIterator<T>(ptr_ - value); }
    int operator-(const RandomAccessConstIterator& rhs) const { return (int)(ptr_ - rhs.ptr_); }
    bool operator==(const RandomAccessConstIterator& rhs) const { return ptr_ == rhs.ptr_; }
    bool operator!=(const RandomAccessConstIterator& rhs) const { return ptr_ != rhs.ptr_; }
    bool operator<(const RandomAccessConstIterator& rhs) const { return ptr_ < rhs.ptr_; }
    bool operator>(const RandomAccessConstIterator& rhs) const { return ptr_ > rhs.ptr_; }
    bool operator<=(const RandomAccessConstIterator& rhs) const { return ptr_ <= rhs.ptr_; }
    bool operator>=(const RandomAccessConstIterator& rhs) const { return ptr_ >= rhs.ptr_; }

    const T* ptr_;
};

}
