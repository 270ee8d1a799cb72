#pragma once

#include "Rudi3R/Container/VectorBase.h"

#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>

namespace Rudi3R
{

/// How Vector carries an element over to new storage when it reallocates. By default it copies the element and then
/// destroys the original. A type may say, per element, that a copy would leave exactly what the element already is
/// (same contents, same capacities, same counts once the original is gone); such an element is carried over by its
/// bytes, which is what the copy-then-destroy would have left, without the work.
template <class T> struct ElementRelocation
{
    static constexpr bool MAY_TAKE_BYTES = false;
    static bool TakesBytes(const T&) { return false; }
};

/// Growable array of elements with constructors, destructors and assignment. Elements are copy-constructed into
/// raw storage, assigned when they shift and destroyed explicitly; reallocation copies and then destroys (or carries
/// the element's bytes over where ElementRelocation says the result is the same).
template <class T> class Vector : public VectorBase
{
public:
    typedef T ValueType;
    typedef RandomAccessIterator<T> Iterator;
    typedef RandomAccessConstIterator<T> ConstIterator;

    Vector() {}
    explicit Vector(unsigned size) { Resize(size, nullptr); }
    Vector(const T* data, unsigned size) { Resize(size, data); }
    Vector(const Vector<T>& vector) { Resize(vector.size_, vector.Buffer()); }
    Vector(std::initializer_list<T> list)
    {
        Reserve((unsigned)list.size());
        for (const T& value : list)
            Push(value);
    }
    ~Vector()
    {
        DestructElements(Buffer(), size_);
        FreeBuffer(buffer_, capacity_, sizeof(T));
    }

    /// Clears, then copies the source's elements; assigning a vector to itself leaves it unchanged.
    Vector<T>& operator=(const Vector<T>& rhs)
    {
        if (&rhs != this)
        {
            Clear();
            Resize(rhs.size_, rhs.Buffer());
        }
        return *this;
    }

    Vector<T>& operator+=(const T& rhs)
    {
        Push(rhs);
        return *this;
    }
    Vector<T>& operator+=(const Vector<T>& rhs)
    {
        Push(rhs);
        return *this;
    }
    Vector<T> operator+(const T& rhs) const
    {
        Vector<T> ret(*this);
        ret.Push(rhs);
        return ret;
    }
    Vector<T> operator+(const Vector<T>& rhs) const
    {
        Vector<T> ret(*this);
        ret.Push(rhs);
        return ret;
    }

    bool operator==(const Vector<T>& rhs) const
    {
        if (rhs.size_ != size_)
            return false;
        const T* lhsBuffer = Buffer();
        const T* rhsBuffer = rhs.Buffer();
        for (unsigned i = 0; i < size_; ++i)
        {
            if (!(lhsBuffer[i] == rhsBuffer[i]))
                return false;
        }
        return true;
    }
    bool operator!=(const Vector<T>& rhs) const { return !(*this == rhs); }

    T& operator[](unsigned index) { return Buffer()[index]; }
    const T& operator[](unsigned index) const { return Buffer()[index]; }
    T& At(unsigned index) { return Buffer()[index]; }
    const T& At(unsigned index) const { return Buffer()[index]; }

    /// Appends a copy of the value (which may be an element of this vector).
    void Push(const T& value) { Resize(size_ + 1, &value); }
    /// Appends copies of another vector's elements (which may be this vector).
    void Push(const Vector<T>& vector)
    {
        if (&vector == this)
        {
            Vector<T> copy(vector);
            Resize(size_ + copy.size_, copy.Buffer());
        }
        else
            Resize(size_ + vector.size_, vector.Buffer());
    }
    /// Removes the last element.
    void Pop()
    {
        if (size_)
            Resize(size_ - 1, nullptr);
    }

    /// Inserts a value at a position; positions past the end append.
    void Insert(unsigned pos, const T& value)
    {
        if (IsElement(&value))
        {
            T copy(value);
            DoInsert(pos, copy);
        }
        else
            DoInsert(pos, value);
    }
    /// Inserts another vector's elements at a position; positions past the end append.
    void Insert(unsigned pos, const Vector<T>& vector)
    {
        if (&vector == this)
        {
            Vector<T> copy(vector);
            DoInsertRange(pos, copy.Buffer(), copy.size_);
        }
        else
            DoInsertRange(pos, vector.Buffer(), vector.size_);
    }
    /// Inserts a value before an iterator and returns an iterator to it.
    Iterator Insert(const Iterator& dest, const T& value)
    {
        unsigned pos = (unsigned)(dest - Begin());
        if (pos > size_)
            pos = size_;
        Insert(pos, value);
        return Begin() + pos;
    }

    /// Erases a range of elements; a range that does not lie inside the vector changes nothing.
    void Erase(unsigned pos, unsigned length = 1)
    {
        if (pos >= size_ || length > size_ - pos || !length)
            return;
        MoveRange(pos, pos + length, size_ - pos - length);
        Resize(size_ - length, nullptr);
    }
    /// Erases the element at an iterator and returns an iterator to the same position (End at or past the end).
    Iterator Erase(const Iterator& it)
    {
        unsigned pos = (unsigned)(it - Begin());
        if (pos >= size_)
            return End();
        Erase(pos);
        return Begin() + pos;
    }
    /// Erases a range between iterators and returns an iterator to its start position.
    Iterator Erase(const Iterator& start, const Iterator& end)
    {
        unsigned pos = (unsigned)(start - Begin());
        if (pos >= size_)
            return End();
        unsigned length = (unsigned)(end - start);
        Erase(pos, length);
        return Begin() + pos;
    }

    /// Erases the first element equal to the value; false when there is none.
    bool Remove(const T& value)
    {
        Iterator i = Find(value);
        if (i == End())
            return false;
        Erase(i);
        return true;
    }

    /// Destroys all elements; the storage stays.
    void Clear() { Resize(0); }

    /// Resizes, default-constructing new elements.
    void Resize(unsigned newSize) { Resize(newSize, nullptr); }

    /// Resizes; new elements are copy-constructed from src[0], src[1], ... when src is given. The source may lie
    /// inside this vector: it is read before the old storage is released.
    void Resize(unsigned newSize, const T* src)
    {
        if (newSize < size_)
            DestructElements(Buffer() + newSize, size_ - newSize);
        else if (newSize > capacity_)
        {
            unsigned newCapacity = GrowCapacity(capacity_, newSize);
            T* newBuffer = reinterpret_cast<T*>(AllocateBuffer(newCapacity, sizeof(T)));
            bool aliased = src && IsElement(src);
            if (aliased)
                ConstructElements(newBuffer + size_, src, newSize - size_);
            RelocateElements(newBuffer, Buffer(), size_);
            FreeBuffer(buffer_, capacity_, sizeof(T));
            buffer_ = reinterpret_cast<unsigned char*>(newBuffer);
            capacity_ = newCapacity;
            if (!aliased)
                ConstructElements(newBuffer + size_, src, newSize - size_);
        }
        else
            ConstructElements(Buffer() + size_, src, newSize - size_);
        size_ = newSize;
    }

    /// Sets the capacity to exactly max(newCapacity, size), reallocating unless it already is that.
    void Reserve(unsigned newCapacity)
    {
        if (newCapacity < size_)
            newCapacity = size_;
        if (newCapacity == capacity_)
            return;
        T* newBuffer = reinterpret_cast<T*>(AllocateBuffer(newCapacity, sizeof(T)));
        RelocateElements(newBuffer, Buffer(), size_);
        FreeBuffer(buffer_, capacity_, sizeof(T));
        buffer_ = reinterpret_cast<unsigned char*>(newBuffer);
        capacity_ = newCapacity;
    }
    /// Shrinks the storage to the size.
    void Compact() { Reserve(size_); }

    Iterator Find(const T& value)
    {
        Iterator it = Begin();
        while (it != End() && !(*it == value))
            ++it;
        return it;
    }
    ConstIterator Find(const T& value) const
    {
        ConstIterator it = Begin();
        while (it != End() && !(*it == value))
            ++it;
        return it;
    }
    unsigned IndexOf(const T& value) const
    {
        ConstIterator it = Find(value);
        return it == End() ? size_ : (unsigned)(it - Begin());
    }
    bool Contains(const T& value) const { return Find(value) != End(); }

    Iterator Begin() { return Iterator(Buffer()); }
    ConstIterator Begin() const { return ConstIterator(Buffer()); }
    Iterator End() { return Iterator(Buffer() + size_); }
    ConstIterator End() const { return ConstIterator(Buffer() + size_); }
    T& Front() { return Buffer()[0]; }
    const T& Front() const { return Buffer()[0]; }
    T& Back() { return Buffer()[size_ - 1]; }
    const T& Back() const { return Buffer()[size_ - 1]; }

    unsigned Size() const { return size_; }
    unsigned Capacity() const { return capacity_; }
    bool Empty() const { return size_ == 0; }
    T* Buffer() const { return reinterpret_cast<T*>(buffer_); }

    /// Shifts count live elements from srcIndex to destIndex by assignment, in the order that never overwrites an
    /// element before it has been read.
    void MoveRange(unsigned destIndex, unsigned srcIndex, unsigned count)
    {
        T* buffer = Buffer();
        if (srcIndex < destIndex)
        {
            for (unsigned i = count; i > 0; --i)
                buffer[destIndex + i - 1] = buffer[srcIndex + i - 1];
        }
        else if (srcIndex > destIndex)
        {
            for (unsigned i = 0; i < count; ++i)
                buffer[destIndex + i] = buffer[srcIndex + i];
        }
    }

    /// Constructs count elements in raw storage, ascending: copies of src[] when given, else default values.
    static void ConstructElements(T* dest, const T* src, unsigned count)
    {
        if (!src)
        {
            for (unsigned i = 0; i < count; ++i)
                new (dest + i) T();
        }
        else
        {
            for (unsigned i = 0; i < count; ++i)
                new (dest + i) T(src[i]);
        }
    }

private:
    static void DestructElements(T* dest, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            (dest + i)->~T();
    }

    /// Carries count live elements over into raw storage, ascending, leaving the source slots raw: all copied and
    /// then all destroyed, or element by element by its bytes where the copy would have left the same.
    static void RelocateElements(T* dest, T* src, unsigned count)
    {
        if constexpr (ElementRelocation<T>::MAY_TAKE_BYTES)
        {
            for (unsigned i = 0; i < count; ++i)
            {
                if (ElementRelocation<T>::TakesBytes(src[i]))
                    memcpy(static_cast<void*>(dest + i), static_cast<const void*>(src + i), sizeof(T));
                else
                {
                    new (dest + i) T(src[i]);
                    (src + i)->~T();
                }
            }
        }
        else
        {
            ConstructElements(dest, src, count);
            DestructElements(src, count);
        }
    }

    bool IsElement(const T* ptr) const
    {
        std::less<const T*> less;
        const T* buffer = Buffer();
        return buffer && !less(ptr, buffer) && less(ptr, buffer + size_);
    }

    void DoInsert(unsigned pos, const T& value)
    {
        unsigned oldSize = size_;
        Resize(size_ + 1, nullptr);
        if (pos > oldSize)
            pos = oldSize;
        MoveRange(pos + 1, pos, oldSize - pos);
        Buffer()[pos] = value;
    }

    void DoInsertRange(unsigned pos, const T* src, unsigned count)
    {
        if (!count)
            return;
        unsigned oldSize = size_;
        Resize(size_ + count, nullptr);
        if (pos > oldSize)
            pos = oldSize;
        MoveRange(pos + count, pos, oldSize - pos);
        for (unsigned i = 0; i < count; ++i)
            Buffer()[pos + i] = src[i];
    }
};

/// Growable array of plain data: never constructs or destroys elements and moves them as bytes.
template <class T> class PODVector : public VectorBase
{
public:
    typedef T ValueType;
    typedef RandomAccessIterator<T> Iterator;
    typedef RandomAccessConstIterator<T> ConstIterator;

    PODVector() {}
    explicit PODVector(unsigned size) { Resize(size); }
    PODVector(const T* data, unsigned size)
    {
        Resize(size);
        CopyElements(Buffer(), data, size);
    }
    PODVector(const PODVector<T>& vector)
    {
        Resize(vector.size_);
        CopyElements(Buffer(), vector.Buffer(), vector.size_);
    }
    PODVector(std::initializer_list<T> list)
    {
        Resize((unsigned)list.size());
        unsigned i = 0;
        for (const T& value : list)
            Buffer()[i++] = value;
    }
    ~PODVector() { FreeBuffer(buffer_, capacity_, sizeof(T)); }

    PODVector<T>& operator=(const PODVector<T>& rhs)
    {
        if (&rhs != this)
        {
            Resize(rhs.size_);
            CopyElements(Buffer(), rhs.Buffer(), rhs.size_);
        }
        return *this;
    }
    PODVector<T>& operator+=(const T& rhs)
    {
        Push(rhs);
        return *this;
    }
    PODVector<T>& operator+=(const PODVector<T>& rhs)
    {
        Push(rhs);
        return *this;
    }
    PODVector<T> operator+(const T& rhs) const
    {
        PODVector<T> ret(*this);
        ret.Push(rhs);
        return ret;
    }

    bool operator==(const PODVector<T>& rhs) const
    {
        if (rhs.size_ != size_)
            return false;
        for (unsigned i = 0; i < size_; ++i)
        {
            if (!(Buffer()[i] == rhs.Buffer()[i]))
                return false;
        }
        return true;
    }
    bool operator!=(const PODVector<T>& rhs) const { return !(*this == rhs); }

    T& operator[](unsigned index) { return Buffer()[index]; }
    const T& operator[](unsigned index) const { return Buffer()[index]; }
    T& At(unsigned index) { return Buffer()[index]; }
    const T& At(unsigned index) const { return Buffer()[index]; }

    /// Appends a value; the value is copied before the storage may move, so it may be an element of this vector.
    void Push(const T& value)
    {
        T copy = value;
        if (size_ < capacity_)
            ++size_;
        else
            Resize(size_ + 1);
        Back() = copy;
    }
    /// Appends another vector's elements (which may be this vector).
    void Push(const PODVector<T>& vector)
    {
        if (&vector == this)
        {
            PODVector<T> copy(vector);
            Push(copy);
            return;
        }
        unsigned oldSize = size_;
        Resize(size_ + vector.size_);
        CopyElements(Buffer() + oldSize, vector.Buffer(), vector.size_);
    }
    void Pop()
    {
        if (size_)
            --size_;
    }

    /// Inserts a value at a position; positions past the end append.
    void Insert(unsigned pos, const T& value)
    {
        T copy = value;
        unsigned oldSize = size_;
        if (pos > oldSize)
            pos = oldSize;
        Resize(size_ + 1);
        MoveRange(pos + 1, pos, oldSize - pos);
        Buffer()[pos] = copy;
    }
    /// Inserts another vector's elements (which may be this vector) at a position; positions past the end append.
    void Insert(unsigned pos, const PODVector<T>& vector)
    {
        if (&vector == this)
        {
            PODVector<T> copy(vector);
            Insert(pos, copy);
            return;
        }
        unsigned oldSize = size_;
        if (pos > oldSize)
            pos = oldSize;
        Resize(size_ + vector.size_);
        MoveRange(pos + vector.size_, pos, oldSize - pos);
        CopyElements(Buffer() + pos, vector.Buffer(), vector.size_);
    }
    Iterator Insert(const Iterator& dest, const T& value)
    {
        unsigned pos = (unsigned)(dest - Begin());
        if (pos > size_)
            pos = size_;
        Insert(pos, value);
        return Begin() + pos;
    }

    /// Erases a range of elements; a range that does not lie inside the vector changes nothing.
    void Erase(unsigned pos, unsigned length = 1)
    {
        if (pos >= size_ || length > size_ - pos || !length)
            return;
        MoveRange(pos, pos + length, size_ - pos - length);
        size_ -= length;
    }
    Iterator Erase(const Iterator& it)
    {
        unsigned pos = (unsigned)(it - Begin());
        if (pos >= size_)
            return End();
        Erase(pos);
        return Begin() + pos;
    }
    Iterator Erase(const Iterator& start, const Iterator& end)
    {
        unsigned pos = (unsigned)(start - Begin());
        if (pos >= size_)
            return End();
        Erase(pos, (unsigned)(end - start));
        return Begin() + pos;
    }
    bool Remove(const T& value)
    {
        Iterator i = Find(value);
        if (i == End())
            return false;
        Erase(i);
        return true;
    }

    void Clear() { Resize(0); }

    /// Resizes; new elements are left uninitialised for the caller to write.
    void Resize(unsigned newSize)
    {
        if (newSize > capacity_)
        {
            unsigned newCapacity = GrowCapacity(capacity_, newSize);
            unsigned char* newBuffer = AllocateBuffer(newCapacity, sizeof(T));
            if (size_)
                memcpy(newBuffer, buffer_, (size_t)size_ * sizeof(T));
            FreeBuffer(buffer_, capacity_, sizeof(T));
            buffer_ = newBuffer;
            capacity_ = newCapacity;
        }
        size_ = newSize;
    }

    void Reserve(unsigned newCapacity)
    {
        if (newCapacity < size_)
            newCapacity = size_;
        if (newCapacity == capacity_)
            return;
        unsigned char* newBuffer = AllocateBuffer(newCapacity, sizeof(T));
        if (size_)
            memcpy(newBuffer, buffer_, (size_t)size_ * sizeof(T));
        FreeBuffer(buffer_, capacity_, sizeof(T));
        buffer_ = newBuffer;
        capacity_ = newCapacity;
    }
    void Compact() { Reserve(size_); }

    Iterator Find(const T& value)
    {
        Iterator it = Begin();
        while (it != End() && !(*it == value))
            ++it;
        return it;
    }
    ConstIterator Find(const T& value) const
    {
        ConstIterator it = Begin();
        while (it != End() && !(*it == value))
            ++it;
        return it;
    }
    unsigned IndexOf(const T& value) const
    {
        ConstIterator it = Find(value);
        return it == End() ? size_ : (unsigned)(it - Begin());
    }
    bool Contains(const T& value) const { return Find(value) != End(); }

    Iterator Begin() { return Iterator(Buffer()); }
    ConstIterator Begin() const { return ConstIterator(Buffer()); }
    Iterator End() { return Iterator(Buffer() + size_); }
    ConstIterator End() const { return ConstIterator(Buffer() + size_); }
    T& Front() { return Buffer()[0]; }
    const T& Front() const { return Buffer()[0]; }
    T& Back() { return Buffer()[size_ - 1]; }
    const T& Back() const { return Buffer()[size_ - 1]; }

    unsigned Size() const { return size_; }
    unsigned Capacity() const { return capacity_; }
    bool Empty() const { return size_ == 0; }
    T* Buffer() const { return reinterpret_cast<T*>(buffer_); }

private:
    /// One overlapping byte move of count elements.
    void MoveRange(unsigned destIndex, unsigned srcIndex, unsigned count)
    {
        if (count)
            memmove(static_cast<void*>(Buffer() + destIndex), static_cast<const void*>(Buffer() + srcIndex), (size_t)count * sizeof(T));
    }
    static void CopyElements(T* dest, const T* src, unsigned count)
    {
        if (count)
            memcpy(static_cast<void*>(dest), static_cast<const void*>(src), (size_t)count * sizeof(T));
    }
};

template <class T> typename Vector<T>::Iterator begin(Vector<T>& v) { return v.Begin(); }
template <class T> typename Vector<T>::Iterator end(Vector<T>& v) { return v.End(); }
template <class T> typename Vector<T>::ConstIterator begin(const Vector<T>& v) { return v.Begin(); }
template <class T> typename Vector<T>::ConstIterator end(const Vector<T>& v) { return v.End(); }
template <class T> typename PODVector<T>::Iterator begin(PODVector<T>& v) { return v.Begin(); }
template <class T> typename PODVector<T>::Iterator end(PODVector<T>& v) { return v.End(); }
template <class T> typename PODVector<T>::ConstIterator begin(const PODVector<T>& v) { return v.Begin(); }
template <class T> typename PODVector<T>::ConstIterator end(const PODVector<T>& v) { return v.End(); }

}
