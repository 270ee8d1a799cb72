#pragma once

#include "Rudi3R/Container/Hash.h"

namespace Rudi3R
{

/// Two values; the element of sorted pair lists and a possible hash key.
template <class T, class U> class Pair
{
public:
    Pair() {}
    Pair(const T& first, const U& second) : first_(first), second_(second) {}

    bool operator==(const Pair<T, U>& rhs) const { return first_ == rhs.first_ && second_ == rhs.second_; }
    bool operator!=(const Pair<T, U>& rhs) const { return !(*this == rhs); }
    /// Orders by first, then by second.
    bool operator<(const Pair<T, U>& rhs) const
    {
        if (first_ < rhs.first_)
            return true;
        if (rhs.first_ < first_)
            return false;
        return second_ < rhs.second_;
    }
    bool operator>(const Pair<T, U>& rhs) const { return rhs < *this; }

    unsigned ToHash() const { return (MakeHash(first_) & 0xffffu) | (MakeHash(second_) << 16); }

    T first_;
    U second_;
};

template <class T, class U> Pair<T, U> MakePair(const T& first, const U& second) { return Pair<T, U>(first, second); }

}
