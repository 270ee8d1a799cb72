#pragma once

#include "Rudi3R/Container/Allocator.h"
#include "Rudi3R/Container/Swap.h"

namespace Rudi3R
{

/// Links of a list node; the element follows in the typed node.
struct ListNodeBase
{
    ListNodeBase() : prev_(nullptr), next_(nullptr) {}

    ListNodeBase* prev_;
    ListNodeBase* next_;
};

/// Iterator over list nodes.
struct ListIteratorBase
{
    ListIteratorBase() : ptr_(nullptr) {}
    explicit ListIteratorBase(ListNodeBase* ptr) : ptr_(ptr) {}

    bool operator==(const ListIteratorBase& rhs) const { return ptr_ == rhs.ptr_; }
    bool operator!=(const ListIteratorBase& rhs) const { return ptr_ != rhs.ptr_; }
    void GotoNext()
    {
        if (ptr_)
            ptr_ = ptr_->next_;
    }
    void GotoPrev()
    {
        if (ptr_)
            ptr_ = ptr_->prev_;
    }

    ListNodeBase* ptr_;
};

/// Untyped part of List: head, sentinel tail, node pool and size.
class ListBase
{
public:
    ListBase() : head_(nullptr), tail_(nullptr), allocator_(nullptr), size_(0) {}

    void Swap(ListBase& rhs)
    {
        Rudi3R::Swap(head_, rhs.head_);
        Rudi3R::Swap(tail_, rhs.tail_);
        Rudi3R::Swap(allocator_, rhs.allocator_);
        Rudi3R::Swap(size_, rhs.size_);
    }

protected:
    ListNodeBase* head_;
    ListNodeBase* tail_;
    AllocatorBlock* allocator_;
    unsigned size_;
};

}
