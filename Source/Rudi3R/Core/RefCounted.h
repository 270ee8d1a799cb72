#pragma once

#include "Rudi3R/Container/RefCount.h"

namespace Rudi3R
{

/// Drops one weak reference from a record and frees the record when the object is gone and no weak reference is
/// left.
void ReleaseWeakRef(RefCount* refCount);

/// Base of every reference-counted engine object. The count record is allocated apart from the object and holds
/// one weak reference of the object's own, so it outlives the object while weak pointers remain. Counting is plain
/// arithmetic: an object and its pointers belong to one thread.
class RefCounted
{
public:
    RefCounted() : refCount_(new RefCount())
    {
        // The object's own weak reference.
        ++refCount_->weakRefs_;
    }
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    /// Marks the record expired and drops the object's weak reference; the record goes with the last weak one.
    virtual ~RefCounted();

    void AddRef() { ++refCount_->refs_; }
    /// Deletes the object when the strong count falls to 0.
    void ReleaseRef()
    {
        if (--refCount_->refs_ == 0)
            delete this;
    }
    int Refs() const { return refCount_->refs_; }
    /// Weak references held by pointers (the object's own is not counted).
    int WeakRefs() const { return refCount_->weakRefs_ - 1; }
    RefCount* RefCountPtr() const { return refCount_; }

private:
    RefCount* refCount_;
};

}
