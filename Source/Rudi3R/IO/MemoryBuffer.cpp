/*
 * Copies bytes to and from a fixed block of memory, shortening requests that run past its end.
 */
#include "Rudi3R/IO/MemoryBuffer.h"

namespace Rudi3R
{

unsigned MemoryBuffer::Read(void* dest, unsigned size)
{
    // Relies on the position never passing the size, or the subtraction would wrap. With size 10
    // and position 8, a request for 4 yields 2.
    unsigned count = size < size_ - position_ ? size : size_ - position_;
    if (count)
        memcpy(dest, buffer_ + position_, count);
    position_ += count;
    return count;
}

unsigned MemoryBuffer::Seek(unsigned position)
{
    position_ = position < size_ ? position : size_;
    return position_;
}

unsigned MemoryBuffer::Write(const void* data, unsigned size)
{
    if (readOnly_)
        return 0;
    unsigned count = size < size_ - position_ ? size : size_ - position_;
    if (count)
        memcpy(buffer_ + position_, data, count);
    position_ += count;
    return count;
}

}
