/*
 * Keeps elements in separately linked nodes, so inserting or erasing one leaves pointers and
 * iterators to the others valid. The chain ends in a sentinel that exists from construction to
 * destruction; an empty list is one where head and tail are both that sentinel. Insertions all go
 * through InsertNode, which links before a given node, and single erasures through EraseNode,
 * while Clear walks the chain itself. Iterators carry only a node pointer, so they must be used
 * with the list that owns the node.
 */
#pragma once

#include "Rudi3R/Container/ListBase.h"

#include <initializer_list>
#include <new>

namespace Rudi3R
{

/// Doubly linked list whose nodes come from a pool of its own. The end position is a sentinel node.
template <class T> class List : public ListBase
{
public:
    struct Node : public ListNodeBase
    {
        // Builds the sentinel, which carries a T of its own; T must therefore be
        // default-constructible.
        Node() {}
        explicit Node(const T& value) : value_(value) {}

        Node* Next() const { return static_cast<Node*>(next_); }
        Node* Prev() const { return static_cast<Node*>(prev_); }

        T value_;
    };

    struct Iterator : public ListIteratorBase
    {
        Iterator() {}
        explicit Iterator(Node* ptr) : ListIteratorBase(ptr) {}

        // Stepping on from the sentinel gives a null pointer, which no longer equals End, so loops
        // must test for End before each step.
        Iterator& operator++() { GotoNext(); return *this; }
        Iterator operator++(int) { Iterator it = *this; GotoNext(); return it; }
        Iterator& operator--() { GotoPrev(); return *this; }
        Iterator operator--(int) { Iterator it = *this; GotoPrev(); return it; }
        T* operator->() const { return &(static_cast<Node*>(ptr_))->value_; }
        T& operator*() const { return (static_cast<Node*>(ptr_))->value_; }
    };

    struct ConstIterator : public ListIteratorBase
    {
        ConstIterator() {}
        explicit ConstIterator(Node* ptr) : ListIteratorBase(ptr) {}
        ConstIterator(const Iterator& rhs) : ListIteratorBase(rhs.ptr_) {}

        ConstIterator& operator++() { GotoNext(); return *this; }
        ConstIterator operator++(int) { ConstIterator it = *this; GotoNext(); return it; }
        ConstIterator& operator--() { GotoPrev(); return *this; }
        ConstIterator operator--(int) { ConstIterator it = *this; GotoPrev(); return it; }
        const T* operator->() const { return &(static_cast<Node*>(ptr_))->value_; }
        const T& operator*() const { return (static_cast<Node*>(ptr_))->value_; }
    };

    List()
    {
        // The pool has to exist before the sentinel can be reserved from it. The other
        // constructors delegate here for the same reason.
        allocator_ = AllocatorInitialize((unsigned)sizeof(Node));
        head_ = tail_ = ReserveNode();
    }
    List(const List<T>& list) : List() { *this = list; }
    List(std::initializer_list<T> list) : List()
    {
        for (const T& value : list)
            Push(value);
    }
    ~List()
    {
        // Order matters: the elements and then the sentinel are destroyed while their pool still
        // exists, and the pool goes last.
        Clear();
        FreeNode(Tail());
        AllocatorUninitialize(allocator_);
    }

    List& operator=(const List<T>& rhs)
    {
        // Without this test, self-assignment would clear the source before it was copied.
        if (&rhs != this)
        {
            Clear();
            for (ConstIterator i = rhs.Begin(); i != rhs.End(); ++i)
                Push(*i);
        }
        return *this;
    }

    bool operator==(const List<T>& rhs) const
    {
        if (rhs.size_ != size_)
            return false;
        ConstIterator i = Begin();
        ConstIterator j = rhs.Begin();
        // The sizes are equal here, so j cannot run out before i and only one end needs testing.
        while (i != End())
        {
            if (!(*i == *j))
                return false;
            ++i;
            ++j;
        }
        return true;
    }
    bool operator!=(const List<T>& rhs) const { return !(*this == rhs); }

    void Push(const T& value) { InsertNode(Tail(), value); }
    void PushFront(const T& value) { InsertNode(Head(), value); }
    /// Inserts a value before an iterator.
    void Insert(const Iterator& dest, const T& value) { InsertNode(static_cast<Node*>(dest.ptr_), value); }

    /// Erases the element at an iterator and returns the following position; erasing End changes nothing.
    Iterator Erase(Iterator it) { return Iterator(EraseNode(static_cast<Node*>(it.ptr_))); }
    Iterator Erase(const Iterator& start, const Iterator& end)
    {
        Iterator it = start;
        // The End test also ends the loop when end does not lie after start. Erasing End returns
        // End again, so without it the loop would never finish.
        while (it != end && it != End())
            it = Erase(it);
        return it;
    }

    void PopFront()
    {
        if (size_)
            Erase(Begin());
    }
    void PopBack()
    {
        // The sentinel's prev_ is the last element. In an empty list it is null, hence the size
        // test.
        if (size_)
            Erase(--End());
    }

    /// Destroys every element in order; the sentinel and the pool's blocks stay.
    void Clear()
    {
        if (Size())
        {
            for (Iterator i = Begin(); i != End();)
            {
                // The iterator moves on before the node is freed, because the link to the next
                // node lives inside it.
                Node* node = static_cast<Node*>(i++.ptr_);
                FreeNode(node);
                // The following node is now the first. After the last element this resets the
                // sentinel's prev_, so the next insertion does not link to a freed node.
                i.ptr_->prev_ = nullptr;
            }
            head_ = tail_;
            size_ = 0;
        }
    }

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
    bool Contains(const T& value) const { return Find(value) != End(); }

    Iterator Begin() { return Iterator(Head()); }
    ConstIterator Begin() const { return ConstIterator(Head()); }
    Iterator End() { return Iterator(Tail()); }
    ConstIterator End() const { return ConstIterator(Tail()); }
    T& Front() { return *Begin(); }
    const T& Front() const { return *Begin(); }
    // The list must not be empty: stepping back from a lone sentinel yields a null pointer.
    T& Back() { return *(--End()); }
    const T& Back() const { return *(--End()); }

    unsigned Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    Node* Head() const { return static_cast<Node*>(head_); }
    Node* Tail() const { return static_cast<Node*>(tail_); }

    // Links a new node before dest; a null dest is ignored. Pushing A into an empty list finds no
    // predecessor and dest equal to the head, so head_ becomes A. Pushing B then finds A through
    // the sentinel's prev_, links A to B and leaves head_ alone.
    void InsertNode(Node* dest, const T& value)
    {
        if (!dest)
            return;
        Node* newNode = ReserveNode(value);
        Node* prev = dest->Prev();
        newNode->next_ = dest;
        newNode->prev_ = prev;
        if (prev)
            prev->next_ = newNode;
        dest->prev_ = newNode;
        if (dest == Head())
            head_ = newNode;
        ++size_;
    }

    Node* EraseNode(Node* node)
    {
        if (!node || node == tail_)
            return Tail();
        Node* prev = node->Prev();
        Node* next = node->Next();
        if (prev)
            prev->next_ = next;
        else
            head_ = next;
        // next is not null here, since only the sentinel lacks a successor and it was turned away
        // above.
        next->prev_ = prev;
        FreeNode(node);
        --size_;
        return next;
    }

    Node* ReserveNode()
    {
        Node* newNode = static_cast<Node*>(AllocatorReserve(allocator_));
        // The pool supplies storage only, so the node is constructed in place; FreeNode runs the
        // destructor by hand to match.
        new (newNode) Node();
        return newNode;
    }
    Node* ReserveNode(const T& value)
    {
        Node* newNode = static_cast<Node*>(AllocatorReserve(allocator_));
        new (newNode) Node(value);
        return newNode;
    }
    void FreeNode(Node* node)
    {
        node->~Node();
        AllocatorFree(allocator_, node);
    }
};

// Range-based for finds these lower-case functions by argument-dependent lookup, as the class
// itself only has Begin and End.
template <class T> typename List<T>::Iterator begin(List<T>& v) { return v.Begin(); }
template <class T> typename List<T>::Iterator end(List<T>& v) { return v.End(); }
template <class T> typename List<T>::ConstIterator begin(const List<T>& v) { return v.Begin(); }
template <class T> typename List<T>::ConstIterator end(const List<T>& v) { return v.End(); }

}
