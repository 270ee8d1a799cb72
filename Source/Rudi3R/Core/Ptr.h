#pragma once

#include "Rudi3R/Container/Hash.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/RefCounted.h"

#include <cstddef>

namespace Rudi3R
{

/// Strong reference to a RefCounted object; the object is deleted with its last strong reference.
template <class T> class SharedPtr
{
public:
    SharedPtr() noexcept : ptr_(nullptr) {}
    SharedPtr(std::nullptr_t) noexcept : ptr_(nullptr) {}
    SharedPtr(const SharedPtr<T>& rhs) : ptr_(rhs.ptr_) { AddRef(); }
    template <class U> SharedPtr(const SharedPtr<U>& rhs) : ptr_(rhs.Get()) { AddRef(); }
    explicit SharedPtr(T* ptr) : ptr_(ptr) { AddRef(); }
    ~SharedPtr() { ReleaseRef(); }

    /// The new object is referenced before the old one is released, so assigning an object that only the old one
    /// keeps alive (p = p->child) never reads freed memory; the counts end as the release-first order leaves them.
    SharedPtr<T>& operator=(const SharedPtr<T>& rhs) { return Assign(rhs.ptr_); }
    template <class U> SharedPtr<T>& operator=(const SharedPtr<U>& rhs) { return Assign(rhs.Get()); }
    SharedPtr<T>& operator=(T* ptr) { return Assign(ptr); }

    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    T& operator[](int index) { return ptr_[index]; }
    bool operator<(const SharedPtr<T>& rhs) const { return ptr_ < rhs.ptr_; }
    template <class U> bool operator==(const SharedPtr<U>& rhs) const { return ptr_ == rhs.Get(); }
    template <class U> bool operator!=(const SharedPtr<U>& rhs) const { return ptr_ != rhs.Get(); }
    operator T*() const { return ptr_; }

    void Reset() { ReleaseRef(); }
    /// Releases the reference without deleting the object (the caller takes it over with a count of 0 left).
    void Detach()
    {
        if (ptr_)
        {
            RefCount* refCount = RefCountPtr();
            ++refCount->refs_;
            Reset();
            --refCount->refs_;
        }
    }
    /// The same object as a target class when it is one (dynamic_cast), else null.
    template <class U> void DynamicCast(const SharedPtr<U>& rhs) { Assign(dynamic_cast<T*>(rhs.Get())); }
    template <class U> void StaticCast(const SharedPtr<U>& rhs) { Assign(static_cast<T*>(rhs.Get())); }

    bool Null() const { return ptr_ == nullptr; }
    bool NotNull() const { return ptr_ != nullptr; }
    T* Get() const { return ptr_; }
    int Refs() const { return ptr_ ? ptr_->Refs() : 0; }
    int WeakRefs() const { return ptr_ ? ptr_->WeakRefs() : 0; }
    RefCount* RefCountPtr() const { return ptr_ ? ptr_->RefCountPtr() : nullptr; }
    unsigned ToHash() const { return MakeHash(ptr_); }

private:
    SharedPtr<T>& Assign(T* ptr)
    {
        if (ptr_ == ptr)
            return *this;
        if (ptr)
            ptr->AddRef();
        T* old = ptr_;
        ptr_ = ptr;
        if (old)
            old->ReleaseRef();
        return *this;
    }
    void AddRef()
    {
        if (ptr_)
            ptr_->AddRef();
    }
    void ReleaseRef()
    {
        if (ptr_)
        {
            T* old = ptr_;
            ptr_ = nullptr;
            old->ReleaseRef();
        }
    }

    T* ptr_;
};

/// A SharedPtr of the target class to the same object when its class is the target or derives from it, else null.
template <class T, class U> SharedPtr<T> DynamicCast(const SharedPtr<U>& ptr)
{
    SharedPtr<T> ret;
    ret.DynamicCast(ptr);
    return ret;
}

template <class T, class U> SharedPtr<T> StaticCast(const SharedPtr<U>& ptr)
{
    SharedPtr<T> ret;
    ret.StaticCast(ptr);
    return ret;
}

/// Weak reference: holds the object's count record, not the object, and reads as null once the object is gone.
template <class T> class WeakPtr
{
public:
    WeakPtr() noexcept : ptr_(nullptr), refCount_(nullptr) {}
    WeakPtr(std::nullptr_t) noexcept : ptr_(nullptr), refCount_(nullptr) {}
    WeakPtr(const WeakPtr<T>& rhs) : ptr_(rhs.ptr_), refCount_(rhs.refCount_) { AddRef(); }
    template <class U> WeakPtr(const WeakPtr<U>& rhs) : ptr_(rhs.GetRaw()), refCount_(rhs.RefCountPtr()) { AddRef(); }
    WeakPtr(const SharedPtr<T>& rhs) : ptr_(rhs.Get()), refCount_(rhs.RefCountPtr()) { AddRef(); }
    explicit WeakPtr(T* ptr) : ptr_(ptr), refCount_(ptr ? ptr->RefCountPtr() : nullptr) { AddRef(); }
    ~WeakPtr() { ReleaseRef(); }

    WeakPtr<T>& operator=(const WeakPtr<T>& rhs) { return Assign(rhs.ptr_, rhs.refCount_); }
    WeakPtr<T>& operator=(const SharedPtr<T>& rhs) { return Assign(rhs.Get(), rhs.RefCountPtr()); }
    WeakPtr<T>& operator=(T* ptr) { return Assign(ptr, ptr ? ptr->RefCountPtr() : nullptr); }

    /// The object, or null once it is gone.
    T* Get() const { return Expired() ? nullptr : ptr_; }
    SharedPtr<T> Lock() const { return SharedPtr<T>(Get()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    operator T*() const { return Get(); }
    template <class U> bool operator==(const WeakPtr<U>& rhs) const
    {
        return ptr_ == rhs.GetRaw() && refCount_ == rhs.RefCountPtr();
    }
    template <class U> bool operator!=(const WeakPtr<U>& rhs) const { return !(*this == rhs); }

    void Reset() { ReleaseRef(); }
    bool Null() const { return refCount_ == nullptr; }
    bool NotNull() const { return refCount_ != nullptr; }
    bool Expired() const { return refCount_ ? refCount_->refs_ < 0 : true; }
    int Refs() const { return refCount_ && refCount_->refs_ >= 0 ? refCount_->refs_ : 0; }
    int WeakRefs() const
    {
        if (!refCount_)
            return 0;
        return Expired() ? refCount_->weakRefs_ : ptr_->WeakRefs();
    }
    /// The object pointer even when expired (for comparisons only).
    T* GetRaw() const { return ptr_; }
    RefCount* RefCountPtr() const { return refCount_; }
    unsigned ToHash() const { return MakeHash(ptr_); }

private:
    WeakPtr<T>& Assign(T* ptr, RefCount* refCount)
    {
        if (ptr_ == ptr && refCount_ == refCount)
            return *this;
        // Take the new weak reference first: the old record may be the one the new pointer came through.
        if (refCount)
            ++refCount->weakRefs_;
        ReleaseRef();
        ptr_ = ptr;
        refCount_ = refCount;
        return *this;
    }
    void AddRef()
    {
        if (refCount_)
            ++refCount_->weakRefs_;
    }
    /// Drops the weak reference; frees the record when the object is gone and this was the last weak reference.
    void ReleaseRef()
    {
        if (refCount_)
        {
            RefCount* refCount = refCount_;
            ptr_ = nullptr;
            refCount_ = nullptr;
            ReleaseWeakRef(refCount);
        }
        ptr_ = nullptr;
    }

    T* ptr_;
    RefCount* refCount_;
};

/// A reference carried over by its bytes when a Vector reallocates holds the same object with the same counts that
/// copying it and dropping the original would leave.
template <class T> struct ElementRelocation<SharedPtr<T>>
{
    static constexpr bool MAY_TAKE_BYTES = true;
    static bool TakesBytes(const SharedPtr<T>&) { return true; }
};

template <class T> struct ElementRelocation<WeakPtr<T>>
{
    static constexpr bool MAY_TAKE_BYTES = true;
    static bool TakesBytes(const WeakPtr<T>&) { return true; }
};

}
