#pragma once

namespace Rudi3R
{

/// Shared reference-count record of reference-counted objects and arrays: the strong count (−1 once the object is
/// gone) and the weak count.
struct RefCount
{
    RefCount() : refs_(0), weakRefs_(0) {}
    ~RefCount()
    {
        refs_ = -1;
        weakRefs_ = -1;
    }

    int refs_;
    int weakRefs_;
};

}
