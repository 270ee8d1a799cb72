#pragma once

#include "Rudi3R/Container/Hash.h"
#include "Rudi3R/Container/RefCount.h"

namespace Rudi3R
{

/// Reference-counted owner of an array allocated with new[]. The array is deleted when the last strong holder
/// lets go; the count record stays while weak holders remain.
template <class T> class SharedArrayPtr
{
public:
    SharedArrayPtr() : ptr_(nullptr), refCount_(nullptr) {}
    SharedArrayPtr(const SharedArrayPtr<T>& rhs) : ptr_(rhs.ptr_), refCount_(rhs.refCount_) { AddRef(); }
    explicit SharedArrayPtr(T* ptr) : ptr_(ptr), refCount_(ptr ? new RefCount() : nullptr) { AddRef(); }
    ~SharedArrayPtr() { ReleaseRef(); }

    /// Shares another holder's array. The new reference is taken before the old one is dropped, so a holder that
    /// is only reachable through the old array stays valid while it is read.
    SharedArrayPtr<T>& operator=(const SharedArrayPtr<T>& rhs)
    {
        if (ptr_ == rhs.ptr_)
            return *this;
        T* newPtr = rhs.ptr_;
        RefCount* newRefCount = rhs.refCount_;
        if (newRefCount)
            ++newRefCount->refs_;
        ReleaseRef();
        ptr_ = newPtr;
        refCount_ = newRefCount;
        return *this;
    }
    /// Takes ownership of a new array.
    SharedArrayPtr<T>& operator=(T* ptr)
    {
        if (ptr_ == ptr)
            return *this;
        SharedArrayPtr<T> copy(ptr);
        *this = copy;
        return *this;
    }

    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    T& operator[](int index) const { return ptr_[index]; }
    bool operator==(const SharedArrayPtr<T>& rhs) const { return ptr_ == rhs.ptr_; }
    bool operator!=(const SharedArrayPtr<T>& rhs) const { return ptr_ != rhs.ptr_; }
    bool operator<(const SharedArrayPtr<T>& rhs) const { return ptr_ < rhs.ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    void Reset() { ReleaseRef(); }

    /// Drops this holder's reference: the array goes when the strong count reaches 0, the record when no weak
    /// holder is left. The holder is empty afterwards.
    // GCC cannot see that a record shared by two holders outlives the first release (its counts say so) and
    // warns when both are released in one function; the sanitizer runs check the real lifetimes.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    void ReleaseRef()
    {
        if (refCount_)
        {
            --(refCount_->refs_);
            if (refCount_->refs_ == 0)
            {
                refCount_->refs_ = -1;
                delete[] ptr_;
            }
            if (refCount_->refs_ < 0 && refCount_->weakRefs_ == 0)
                delete refCount_;
        }
        ptr_ = nullptr;
        refCount_ = nullptr;
    }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

    T* Get() const { return ptr_; }
    int Refs() const { return refCount_ ? refCount_->refs_ : 0; }
    int WeakRefs() const { return refCount_ ? refCount_->weakRefs_ : 0; }
    RefCount* RefCountPtr() const { return refCount_; }
    bool Null() const { return ptr_ == nullptr; }
    bool NotNull() const { return ptr_ != nullptr; }
    unsigned ToHash() const { return MakeHash(ptr_); }

private:
    template <class U> friend class WeakArrayPtr;

    void AddRef()
    {
        if (refCount_)
            ++(refCount_->refs_);
    }

    T* ptr_;
    RefCount* refCount_;
};

/// Weak holder of a SharedArrayPtr's array: keeps the count record, not the array.
template <class T> class WeakArrayPtr
{
public:
    WeakArrayPtr() : ptr_(nullptr), refCount_(nullptr) {}
    WeakArrayPtr(const WeakArrayPtr<T>& rhs) : ptr_(rhs.ptr_), refCount_(rhs.refCount_) { AddRef(); }
    explicit WeakArrayPtr(const SharedArrayPtr<T>& rhs) : ptr_(rhs.ptr_), refCount_(rhs.refCount_) { AddRef(); }
    ~WeakArrayPtr() { ReleaseRef(); }

    WeakArrayPtr<T>& operator=(const WeakArrayPtr<T>& rhs)
    {
        if (refCount_ == rhs.refCount_ && ptr_ == rhs.ptr_)
            return *this;
        WeakArrayPtr<T> copy(rhs);
        ReleaseRef();
        ptr_ = copy.ptr_;
        refCount_ = copy.refCount_;
        AddRef();
        return *this;
    }

    /// The array, or null once every strong holder has let go.
    T* Get() const { return Expired() ? nullptr : ptr_; }
    bool Expired() const { return refCount_ ? refCount_->refs_ < 0 : true; }
    int Refs() const { return refCount_ && refCount_->refs_ > 0 ? refCount_->refs_ : 0; }
    int WeakRefs() const { return refCount_ ? refCount_->weakRefs_ : 0; }

    void Reset() { ReleaseRef(); }

private:
    void AddRef()
    {
        if (refCount_)
            ++(refCount_->weakRefs_);
    }
    void ReleaseRef()
    {
        if (refCount_)
        {
            --(refCount_->weakRefs_);
            if (refCount_->refs_ < 0 && refCount_->weakRefs_ == 0)
                delete refCount_;
        }
        ptr_ = nullptr;
        refCount_ = nullptr;
    }

    T* ptr_;
    RefCount* refCount_;
};

}
