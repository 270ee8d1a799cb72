#pragma once

#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Serializer.h"

namespace Rudi3R
{

/// A stream over an owned, growable byte vector: writing past the end extends it.
class VectorBuffer : public Deserializer, public Serializer
{
public:
    VectorBuffer() {}
    explicit VectorBuffer(const PODVector<unsigned char>& data) { SetData(data); }
    VectorBuffer(const void* data, unsigned size) { SetData(data, size); }
    VectorBuffer(Deserializer& source, unsigned size) { SetData(source, size); }
    VectorBuffer(const VectorBuffer& rhs) : Deserializer(), Serializer() { *this = rhs; }
    VectorBuffer& operator=(const VectorBuffer& rhs)
    {
        buffer_ = rhs.buffer_;
        position_ = rhs.position_;
        size_ = rhs.size_;
        return *this;
    }

    unsigned Read(void* dest, unsigned size) override;
    unsigned Seek(unsigned position) override;
    unsigned Write(const void* data, unsigned size) override;

    void SetData(const PODVector<unsigned char>& data);
    void SetData(const void* data, unsigned size);
    /// Reads up to size bytes from the stream; the buffer keeps what arrived.
    void SetData(Deserializer& source, unsigned size);
    void Clear();
    void Resize(unsigned size);

    const unsigned char* GetData() const { return buffer_.Buffer(); }
    unsigned char* GetModifiableData() { return buffer_.Buffer(); }
    const PODVector<unsigned char>& GetBuffer() const { return buffer_; }

private:
    PODVector<unsigned char> buffer_;
};

}
