#pragma once

#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Serializer.h"

namespace Rudi3R
{

/// A stream over memory owned elsewhere; its size never changes. Over constant memory it refuses writes.
class MemoryBuffer : public Deserializer, public Serializer
{
public:
    MemoryBuffer(void* data, unsigned size) : Deserializer(data ? size : 0), buffer_((unsigned char*)data), readOnly_(false) {}
    MemoryBuffer(const void* data, unsigned size)
        : Deserializer(data ? size : 0), buffer_((unsigned char*)data), readOnly_(true)
    {
    }
    explicit MemoryBuffer(PODVector<unsigned char>& data)
        : Deserializer(data.Size()), buffer_(data.Buffer()), readOnly_(false)
    {
    }
    explicit MemoryBuffer(const PODVector<unsigned char>& data)
        : Deserializer(data.Size()), buffer_(data.Buffer()), readOnly_(true)
    {
    }

    unsigned Read(void* dest, unsigned size) override;
    unsigned Seek(unsigned position) override;
    /// Within the fixed size only; 0 over constant memory.
    unsigned Write(const void* data, unsigned size) override;

    unsigned char* GetData() { return buffer_; }
    bool IsReadOnly() const { return readOnly_; }

private:
    unsigned char* buffer_;
    bool readOnly_;
};

}
