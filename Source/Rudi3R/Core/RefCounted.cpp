/*
 * Frees each count record once both the object and the last weak reference are gone.
 */
#include "Rudi3R/Core/RefCounted.h"

namespace Rudi3R
{

void ReleaseWeakRef(RefCount* refCount)
{
    if (--refCount->weakRefs_ == 0 && refCount->refs_ < 0)
        delete refCount;
}

RefCounted::~RefCounted()
{
    refCount_->refs_ = -1;
    if (--refCount_->weakRefs_ == 0)
        delete refCount_;
    refCount_ = nullptr;
}

}
