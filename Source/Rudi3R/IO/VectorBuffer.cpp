/*
 * Reads, writes and seeks over an owned byte vector, with one position shared by reading and
 * writing. The members here keep position_ at or below size_, so Read can subtract the two without
 * wrapping. Loading new data rewinds to 0, while Write leaves the position after the new bytes, so
 * reading them back needs a Seek first.
 */
#include "Rudi3R/IO/VectorBuffer.h"

namespace Rudi3R
{

unsigned VectorBuffer::Read(void* dest, unsigned size)
{
    // With size_ 10 and position_ 7, a request for 5 bytes yields 3.
    unsigned count = size < size_ - position_ ? size : size_ - position_;
    if (count)
        memcpy(dest, buffer_.Buffer() + position_, count);
    position_ += count;
    return count;
}

unsigned VectorBuffer::Seek(unsigned position)
{
    position_ = position < size_ ? position : size_;
    return position_;
}

unsigned VectorBuffer::Write(const void* data, unsigned size)
{
    if (!size)
        return 0;
    if ((uint64_t)position_ + size > size_)
    {
        size_ = position_ + size;
        buffer_.Resize(size_);
    }
    memcpy(buffer_.Buffer() + position_, data, size);
    position_ += size;
    return size;
}

void VectorBuffer::SetData(const PODVector<unsigned char>& data)
{
    buffer_ = data;
    position_ = 0;
    size_ = data.Size();
}

void VectorBuffer::SetData(const void* data, unsigned size)
{
    if (!data)
        size = 0;
    buffer_.Resize(size);
    if (size)
        memcpy(buffer_.Buffer(), data, size);
    position_ = 0;
    size_ = size;
}

void VectorBuffer::SetData(Deserializer& source, unsigned size)
{
    buffer_.Resize(size);
    // The vector is sized first so that Read has room; if 100 bytes are requested and 40 arrive,
    // it is trimmed to 40.
    unsigned got = size ? source.Read(buffer_.Buffer(), size) : 0;
    if (got < size)
        buffer_.Resize(got);
    position_ = 0;
    size_ = got;
}

void VectorBuffer::Clear()
{
    buffer_.Clear();
    position_ = 0;
    size_ = 0;
}

void VectorBuffer::Resize(unsigned size)
{
    buffer_.Resize(size);
    size_ = size;
    if (position_ > size_)
        position_ = size_;
}

// A variant holds a stream's bytes as a plain Buffer; these members live here so the core library needs no
// stream code.
Variant& Variant::operator=(const VectorBuffer& rhs)
{
    // The position is not stored, so a stream fetched back through GetVectorBuffer starts at 0.
    return *this = rhs.GetBuffer();
}

VectorBuffer Variant::GetVectorBuffer() const
{
    return VectorBuffer(GetBuffer());
}

bool Variant::operator==(const VectorBuffer& rhs) const
{
    return *this == rhs.GetBuffer();
}

}
